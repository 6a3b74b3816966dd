// The diagnostic token dump: a document loaded and extracted as for an
// analysis, then normalised, pre-tokenised and segmented; its ids go to
// standard output on one line. Only the document and the vocabulary path are
// read from the arguments; no option takes effect here.
#include "app/dump_tokens.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "core/output.h"
#include "intake/document.h"
#include "tokenizer/normalize.h"
#include "tokenizer/unigram.h"
#include "tokenizer/vocab.h"

namespace {

constexpr const char* DEFAULT_VOCAB_PATH = "desklib_academic.spm.bin";

bool begins_with_dash(const std::string& arg) {
  return !arg.empty() && arg[0] == '-';
}

// Argument 3 by position, as the option reader would take it: only when
// argument 2 is a path (the model's place) and argument 3 is one too.
std::string vocab_path_from(const std::vector<std::string>& args) {
  if (args.size() >= 4 && !begins_with_dash(args[2]) && !begins_with_dash(args[3])) return args[3];
  return DEFAULT_VOCAB_PATH;
}

}  // namespace

int dump_tokens(const std::vector<std::string>& args) {
  // The option reader enters here only when some argument from 1 on is
  // "--dump-tokens", so argument 1 exists.
  const std::string document_path = args.size() > 1 ? args[1] : std::string();
  const std::string vocab_path = vocab_path_from(args);

  Vocab vocab;
  if (!load_vocab(vocab, vocab_path.c_str())) {
    print_to(stderr, "[dump] vocab load failed: %s\n", vocab_path.c_str());
    return 2;
  }
  const std::string text = load_document(document_path.c_str(), doc_kind_from_path(document_path.c_str()));
  if (text.empty()) {
    print_to(stderr, "[dump] empty/unreadable: %s\n", document_path.c_str());
    return 2;
  }
  const std::vector<int32_t> ids = encode_unigram(vocab, pretokenize(normalize_nfc(text)));
  // The line is "%s%d" per id (no separator before the first, one space
  // before every other), handed to print_out in blocks: a document of a
  // hundred megabytes has tens of millions of ids, and one formatted call
  // per id would take longer than segmenting them.
  constexpr size_t BLOCK_BYTES = 1 << 16;
  std::string block;
  block.reserve(BLOCK_BYTES + 16);
  char digits[16];
  for (size_t k = 0; k < ids.size(); ++k) {
    if (k > 0) block += ' ';
    const auto written = std::to_chars(digits, digits + sizeof digits, ids[k]);
    block.append(digits, written.ptr);
    if (block.size() >= BLOCK_BYTES) {
      print_out("%s", block.c_str());
      block.clear();
    }
  }
  block += '\n';
  print_out("%s", block.c_str());
  return 0;
}
