// Joins the neural tier to the run and to each file. The statistical tier has
// already read the same extracted text, unnormalised, before the stage runs.
#include "analysis/tier2.h"

#include "core/output.h"
#include "neural/chunks.h"
#include "neural/onnx_binding.h"
#include "tokenizer/normalize.h"
#include "tokenizer/unigram.h"

bool tier2_startup(const RunConfig& config, Vocab& vocab) {
  if (!load_vocab(vocab, config.vocab_path.c_str())) {
    print_to(stderr, "[err ] Failed to load vocab: %s\n", config.vocab_path.c_str());
    vocab = Vocab{};
    return false;
  }
  onnx_init(config.model_path, config.cpu, config.gpu_index);
  return true;
}

bool tier2_ready() { return g_ort.ready; }

bool tier2_stage(std::string_view text, const std::string& path, const Vocab& vocab, FileResult& result) {
  std::vector<int32_t> tokens;
  {
    // The intermediate texts can each be as large as the document: keep them
    // only as long as the next step needs them.
    std::string marked = pretokenize(normalize_nfc(text));
    tokens = encode_unigram(vocab, marked);
  }
  if (tokens.empty()) {
    print_to(stderr, "[err ] tokenisation produced no tokens: %s\n", path.c_str());
    return false;
  }
  score_chunks(tokens, vocab, result);
  return true;
}

void tier2_shutdown() { onnx_shutdown(); }
