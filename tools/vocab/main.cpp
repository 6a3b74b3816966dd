// quorvane-vocab MODEL.model OUT.bin: converts a SentencePiece Unigram model
// into the flat vocabulary file of quorvane. The output appears complete or
// not at all; the exit status is 0 on success, 1 for usage, 2 for a failure.
#include <cstdio>
#include <string>
#include <vector>

#include "core/terminal.h"
#include "intake/open_file.h"
#include "model_proto.h"
#include "replace_file.h"

namespace {

// A real model is a few megabytes; this bound only keeps a wrong argument
// (a disk image, say) from being read into memory whole.
constexpr long long MAX_MODEL_BYTES = 1LL << 30;

bool read_model(const char* path, std::string& bytes) {
  FILE* file = open_utf8(path, "rb");
  if (!file) {
    fprintf(stderr, "quorvane-vocab: cannot open %s\n", path);
    return false;
  }
  long long size = -1;
  if (seek_end_64(file) == 0) size = tell_64(file);
  if (size < 0 || size > MAX_MODEL_BYTES || fseek(file, 0, SEEK_SET) != 0) {
    fprintf(stderr, "quorvane-vocab: %s is not a readable file of at most 1 GiB\n", path);
    fclose(file);
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  const size_t got = fread(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  if (got != bytes.size()) {
    fprintf(stderr, "quorvane-vocab: read error on %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The paths as UTF-8 on every platform, as quorvane itself receives them.
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  if (args.size() != 3) {
    fprintf(stderr, "Usage: quorvane-vocab MODEL.model OUT.bin\n"
                    "  Converts a SentencePiece Unigram model into quorvane's vocabulary file.\n");
    return 1;
  }
  const char* model_path = args[1].c_str();
  const char* out_path = args[2].c_str();
  std::string bytes;
  std::vector<ModelPiece> pieces;
  if (!read_model(model_path, bytes) || !parse_model_pieces(bytes, model_path, pieces) ||
      !check_model_pieces(pieces, model_path) || !replace_file(out_path, spmu_bytes(pieces))) {
    return 2;
  }
  printf("quorvane-vocab: wrote %zu pieces to %s\n", pieces.size(), out_path);
  return 0;
}
