// Process entry: prepare the output channels, take the arguments as UTF-8,
// read the options, and run whatever they ask for.
#include "app/options.h"
#include "app/run_driver.h"
#include "core/output.h"
#include "core/terminal.h"

int main(int argc, char** argv) {
  init_output_channels();
  OptionsOutcome outcome = read_options(utf8_arguments(argc, argv));
  if (!outcome.config) return outcome.status;
  return run_analysis(*outcome.config);
}
