// Tier 2 as the run sees it: start-up (vocabulary, then ONNX Runtime), the
// per-file stage (normalise, pre-tokenise, segment, score in windows) and the
// shut-down that releases everything whatever happened before.
#pragma once

#include <string>
#include <string_view>

#include "core/file_result.h"
#include "core/run_config.h"
#include "tokenizer/vocab.h"

// False when the vocabulary did not load: the run must end with status 2.
// A neural tier that fails to start is not a failure here: the run goes on
// with Tier 1 alone and tier2_ready() stays false.
bool tier2_startup(const RunConfig& config, Vocab& vocab);

bool tier2_ready();

// False when the text gave no token ids (reported here); the file then gets
// no score. Otherwise the Tier 2 fields of the result are filled as far as the
// windows allow.
bool tier2_stage(std::string_view text, const std::string& path, const Vocab& vocab, FileResult& result);

void tier2_shutdown();
