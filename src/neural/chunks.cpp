// Chunked scoring: cuts token ids into overlapping windows, runs the session
// once per window over tensors that borrow the program's own arrays, and joins
// the window probabilities. Every tensor value of a window is released before
// the arrays under it are freed, on every path out of the window.
#include "neural/chunks.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/output.h"
#include "neural/onnx_binding.h"

namespace {

const int64_t WINDOW_SHAPE[2] = {1, static_cast<int64_t>(WINDOW_POSITIONS)};

std::unique_ptr<int64_t[]> widen_to_int64(const std::array<int32_t, WINDOW_POSITIONS>& values) {
  std::unique_ptr<int64_t[]> wide(new int64_t[WINDOW_POSITIONS]);
  for (size_t i = 0; i < WINDOW_POSITIONS; ++i) wide[i] = values[i];
  return wide;
}

OrtStatus* create_int64_tensor(int64_t* data, OrtValue** out) {
  return g_ort.api->CreateTensorWithDataAsOrtValue(g_ort.mem_info, data, WINDOW_POSITIONS * sizeof(int64_t),
                                                   WINDOW_SHAPE, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, out);
}

// A query whose failure the caller tolerates: the status is released without
// a message and the value keeps its start value, which then shows in the
// "unexpected output" line.
void release_quietly(OrtStatus* status) {
  if (status != nullptr) g_ort.api->ReleaseStatus(status);
}

// Runs one window and reads its one float. On any failure the message has been
// printed and -1 comes back; the values are the caller's to release.
float run_window(int64_t* ids, int64_t* mask, OrtValue*& ids_value, OrtValue*& mask_value,
                 OrtValue*& out_value) {
  if (!ort_ok(create_int64_tensor(ids, &ids_value), "CreateTensor input_ids")) return -1.0f;
  if (!ort_ok(create_int64_tensor(mask, &mask_value), "CreateTensor attention_mask")) return -1.0f;

  const char* input_names[2] = {g_ort.ids_name.c_str(), g_ort.mask_name.c_str()};
  const OrtValue* inputs[2] = {ids_value, mask_value};
  const char* output_names[1] = {g_ort.out_name.c_str()};
  if (!ort_ok(g_ort.api->Run(g_ort.session, nullptr, input_names, inputs, 2, output_names, 1, &out_value),
              "Run")) {
    return -1.0f;
  }

  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (!ort_ok(g_ort.api->GetTensorTypeAndShape(out_value, &info), "GetTensorTypeAndShape(out)")) return -1.0f;
  int element_type = 0;
  size_t element_count = 0;
  release_quietly(g_ort.api->GetTensorElementType(info, &element_type));
  release_quietly(g_ort.api->GetTensorShapeElementCount(info, &element_count));
  g_ort.api->ReleaseTensorTypeAndShapeInfo(info);
  if (element_type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || element_count != 1) {
    print_to(stderr, "[onnx] unexpected output: dtype=%d count=%zu (want FLOAT, 1)\n", element_type, element_count);
    return -1.0f;
  }

  void* data = nullptr;
  if (!ort_ok(g_ort.api->GetTensorMutableData(out_value, &data), "GetTensorMutableData")) return -1.0f;
  // Taken exactly as the model gives it: the model's output already is the
  // probability, so no squashing or clamping happens here.
  return *static_cast<const float*>(data);
}

float score_window(const Chunk& chunk) {
  // The tensors borrow these arrays, so they must outlive the values.
  std::unique_ptr<int64_t[]> ids = widen_to_int64(chunk.ids);
  std::unique_ptr<int64_t[]> mask = widen_to_int64(chunk.mask);
  OrtValue* ids_value = nullptr;
  OrtValue* mask_value = nullptr;
  OrtValue* out_value = nullptr;
  float probability = run_window(ids.get(), mask.get(), ids_value, mask_value, out_value);
  if (ids_value != nullptr) g_ort.api->ReleaseValue(ids_value);
  if (mask_value != nullptr) g_ort.api->ReleaseValue(mask_value);
  if (out_value != nullptr) g_ort.api->ReleaseValue(out_value);
  mask.reset();
  ids.reset();
  return probability;
}

}  // namespace

std::vector<WindowSpan> window_spans(size_t token_count) {
  std::vector<WindowSpan> spans;
  for (size_t start = 0;; start += WINDOW_STRIDE) {
    size_t end = start + WINDOW_TOKENS < token_count ? start + WINDOW_TOKENS : token_count;
    spans.push_back(WindowSpan{start, end - start});
    if (start + WINDOW_TOKENS >= token_count) break;
  }
  return spans;
}

Chunk frame_window(const int32_t* tokens, size_t length, const Vocab& vocab) {
  Chunk chunk;
  chunk.ids.fill(vocab.pad_id);
  chunk.mask.fill(0);
  chunk.ids[0] = vocab.cls_id;
  for (size_t i = 0; i < length; ++i) chunk.ids[1 + i] = tokens[i];
  chunk.ids[1 + length] = vocab.sep_id;
  for (size_t i = 0; i < length + 2; ++i) chunk.mask[i] = 1;
  return chunk;
}

void summarize_windows(FileResult& result, bool dml) {
  size_t count = 0;
  float sum = 0.0f;
  float lowest = 1.0f;
  float highest = 0.0f;
  // Double precision for the weighted mean only: its products and sums of
  // small weights lose digits in single precision on long documents.
  double weight_sum = 0.0;
  double weighted_sum = 0.0;
  double plain_sum = 0.0;
  for (float p : result.chunks) {
    if (!(p >= 0.0f)) continue;
    ++count;
    sum += p;  // single precision, in window order, so results reproduce exactly
    if (p < lowest) lowest = p;
    if (p > highest) highest = p;
    double weight = std::fabs(static_cast<double>(p) - 0.5);
    weight_sum += weight;
    weighted_sum += static_cast<double>(p) * weight;
    plain_sum += static_cast<double>(p);
  }
  if (count == 0) return;
  result.onnx_min = lowest;
  result.onnx_max = highest;
  result.onnx_mean = sum / static_cast<float>(count);
  // Every probability within rounding of 0.5 leaves no confidence to weigh by.
  double weighted = weight_sum < 1e-9 ? plain_sum / static_cast<double>(count) : weighted_sum / weight_sum;
  result.onnx_weighted = static_cast<float>(weighted);
  result.onnx_used = true;
  result.onnx_dml = dml;
}

void score_chunks(const std::vector<int32_t>& tokens, const Vocab& vocab, FileResult& result) {
  std::vector<WindowSpan> spans = window_spans(tokens.size());
  std::vector<Chunk> chunks;
  chunks.reserve(spans.size());  // each Chunk is 6 KB: no copies while growing
  result.chunks.reserve(result.chunks.size() + spans.size());
  for (const WindowSpan& span : spans) {
    chunks.push_back(frame_window(tokens.data() + span.start, span.length, vocab));
  }
  for (const Chunk& chunk : chunks) result.chunks.push_back(score_window(chunk));
  summarize_windows(result, g_ort.dml);
}
