// encode_unigram on arbitrary bytes with a vocabulary trained by
// SentencePiece, both on the raw bytes and on the text as the analysis hands
// it over (NFC, then word-boundary marks). The ids must be those of the plain
// whole-text reference, and normalize_nfc must equal one utf8proc call over
// the whole text (or give the text back when that call refuses it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include "fuzz_support.h"
#include "tokenizer/normalize.h"
#include "tokenizer/unigram.h"
#include "tokenizer/vocab.h"
#include "vocab_checks.h"

namespace {

struct Loaded {
  Vocab vocab;
  fuzz::ReferenceVocab reference;
};

const Loaded& loaded() {
  static const Loaded once = [] {
    Loaded made;
    const char* path = getenv("QUORVANE_FUZZ_VOCAB");
    if (!path) path = QUORVANE_FUZZ_VOCAB;
    if (!load_vocab(made.vocab, path)) {
      fprintf(stderr, "fuzz_encode_unigram: cannot load the vocabulary %s\n", path);
      abort();
    }
    made.reference = fuzz::make_reference(made.vocab, SIZE_MAX);
    return made;
  }();
  return once;
}

std::string whole_text_nfc(std::string_view text) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::string out = length < 0 || !mapped ? std::string(text)
                                          : std::string(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
  free(mapped);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Loaded& in = loaded();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  const std::vector<int32_t> raw_ids = encode_unigram(in.vocab, raw);
  fuzz::check_segmentation(in.vocab, raw, raw_ids);
  FUZZ_CHECK(raw_ids == fuzz::reference_encode(in.vocab, in.reference, raw));
  // The unknown piece is always within reach, so any text has a segmentation.
  FUZZ_CHECK(raw.empty() || !raw_ids.empty());

  const std::string normalized = normalize_nfc(raw);
  FUZZ_CHECK(normalized == whole_text_nfc(raw));
  const std::string marked = pretokenize(normalized);
  const std::vector<int32_t> ids = encode_unigram(in.vocab, marked);
  fuzz::check_segmentation(in.vocab, marked, ids);
  FUZZ_CHECK(ids == fuzz::reference_encode(in.vocab, in.reference, marked));
  return 0;
}
