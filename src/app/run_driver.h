// The run driver: one analysis run from a complete RunConfig to the exit status.
#pragma once

#include "core/run_config.h"

int run_analysis(const RunConfig& config);
