// load_vocab on arbitrary files. A file that loads must give a consistent
// trie, and segmenting text made of its own pieces must agree with the plain
// reference segmentation, whatever scores, types and duplicates it holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tokenizer/unigram.h"
#include "tokenizer/vocab.h"
#include "vocab_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::write_memory_file(data, size);
  Vocab vocab;
  if (!load_vocab(vocab, path.c_str())) return 0;
  fuzz::check_vocab_index(vocab);

  // The pieces in reverse order, then the file's last bytes: text that the
  // pieces cover, runs they only partly cover, and bytes no piece starts.
  constexpr size_t TEXT_CAP = 512;
  std::string text;
  for (size_t id = vocab.pieces.size(); id-- > 0 && text.size() < TEXT_CAP;) text += vocab.pieces[id].piece;
  const size_t tail = size < 64 ? size : 64;
  text.append(reinterpret_cast<const char*>(data + size - tail), tail);
  if (text.size() > TEXT_CAP + 64) text.resize(TEXT_CAP + 64);

  const std::vector<int32_t> ids = encode_unigram(vocab, text);
  fuzz::check_segmentation(vocab, text, ids);
  FUZZ_CHECK(ids == fuzz::reference_encode(vocab, fuzz::make_reference(vocab, text.size()), text));
  return 0;
}
