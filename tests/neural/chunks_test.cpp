// Window arithmetic, framing and the joined figures of chunked scoring: the
// parts that need no ONNX Runtime. Scoring through a real session is covered
// end to end in tests/e2e/test_neural.py.
#include "neural/chunks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Vocab special_ids() {
  Vocab vocab;
  vocab.pad_id = 0;
  vocab.cls_id = 1;
  vocab.sep_id = 2;
  vocab.unk_id = 3;
  return vocab;
}

TEST(WindowSpans, CountsAndSpans) {
  struct Row {
    size_t tokens;
    std::vector<WindowSpan> spans;
  };
  const Row rows[] = {
      {1, {{0, 1}}},
      {766, {{0, 766}}},
      {767, {{0, 766}, {383, 384}}},
      {1149, {{0, 766}, {383, 766}}},
      {1150, {{0, 766}, {383, 766}, {766, 384}}},
      {1532, {{0, 766}, {383, 766}, {766, 766}}},
      {1533, {{0, 766}, {383, 766}, {766, 766}, {1149, 384}}},
  };
  for (const Row& row : rows) {
    std::vector<WindowSpan> spans = window_spans(row.tokens);
    ASSERT_EQ(row.spans.size(), spans.size()) << "tokens=" << row.tokens;
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(row.spans[i].start, spans[i].start) << "tokens=" << row.tokens << " window " << i;
      EXPECT_EQ(row.spans[i].length, spans[i].length) << "tokens=" << row.tokens << " window " << i;
    }
  }
}

// Every token lands in some window, windows never run past the end, and the
// count follows 1 + ceil((n - 766) / 383) above one window.
TEST(WindowSpans, CoverEveryTokenForManyLengths) {
  for (size_t n = 1; n <= 4000; ++n) {
    std::vector<WindowSpan> spans = window_spans(n);
    size_t want = n <= 766 ? 1 : 1 + (n - 766 + 382) / 383;
    ASSERT_EQ(want, spans.size()) << "tokens=" << n;
    ASSERT_EQ(n, spans.back().start + spans.back().length) << "tokens=" << n;
    for (const WindowSpan& span : spans) {
      ASSERT_GE(span.length, n <= 766 ? n : 384u) << "tokens=" << n;
      ASSERT_LE(span.length, 766u) << "tokens=" << n;
    }
  }
}

TEST(FrameWindow, SingleTokenIsClsTokenSepThenPadding) {
  const int32_t token = 4242;
  Chunk chunk = frame_window(&token, 1, special_ids());
  EXPECT_EQ(1, chunk.ids[0]);
  EXPECT_EQ(token, chunk.ids[1]);
  EXPECT_EQ(2, chunk.ids[2]);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(1, chunk.mask[i]) << "position " << i;
  for (size_t i = 3; i < WINDOW_POSITIONS; ++i) {
    ASSERT_EQ(0, chunk.ids[i]) << "position " << i;
    ASSERT_EQ(0, chunk.mask[i]) << "position " << i;
  }
}

TEST(FrameWindow, FullWindowHasNoPadding) {
  std::vector<int32_t> tokens(WINDOW_TOKENS);
  for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<int32_t>(100 + i);
  Chunk chunk = frame_window(tokens.data(), tokens.size(), special_ids());
  EXPECT_EQ(1, chunk.ids[0]);
  for (size_t i = 0; i < tokens.size(); ++i) ASSERT_EQ(tokens[i], chunk.ids[1 + i]) << "position " << 1 + i;
  EXPECT_EQ(2, chunk.ids[767]);
  for (size_t i = 0; i < WINDOW_POSITIONS; ++i) ASSERT_EQ(1, chunk.mask[i]) << "position " << i;
}

// Special ids are taken from the vocabulary, not assumed.
TEST(FrameWindow, UsesTheVocabularysSpecialIds) {
  Vocab vocab;
  vocab.pad_id = 9;
  vocab.cls_id = 7;
  vocab.sep_id = 8;
  const int32_t tokens[2] = {-5, 70000};
  Chunk chunk = frame_window(tokens, 2, vocab);
  EXPECT_EQ(7, chunk.ids[0]);
  EXPECT_EQ(-5, chunk.ids[1]);
  EXPECT_EQ(70000, chunk.ids[2]);
  EXPECT_EQ(8, chunk.ids[3]);
  EXPECT_EQ(9, chunk.ids[4]);
  EXPECT_EQ(9, chunk.ids[767]);
}

TEST(SummarizeWindows, Figures) {
  struct Row {
    const char* name;
    std::vector<float> chunks;
    float min, mean, max, weighted;
  };
  const Row rows[] = {
      {"0.9 and 0.6", {0.9f, 0.6f}, 0.6f, 0.75f, 0.9f, 0.84f},
      {"all undecided", {0.5f, 0.5f, 0.5f}, 0.5f, 0.5f, 0.5f, 0.5f},
      {"one window", {0.25f}, 0.25f, 0.25f, 0.25f, 0.25f},
      {"failed window left out", {0.9f, -1.0f, 0.6f}, 0.6f, 0.75f, 0.9f, 0.84f},
      // Confident windows outweigh undecided ones: 0.1 and 0.52 weigh 0.4 and 0.02.
      {"weight by distance from 0.5", {0.1f, 0.52f}, 0.1f, 0.31f, 0.52f, 0.12f},
      {"exact ends", {0.0f, 1.0f}, 0.0f, 0.5f, 1.0f, 0.5f},
      // Outputs are taken unclamped, and the lowest starts from 1, so a
      // model that strays above 1 shows in max and the means but not in min.
      {"above one", {1.5f}, 1.0f, 1.5f, 1.5f, 1.5f},
  };
  for (const Row& row : rows) {
    FileResult result;
    result.chunks = row.chunks;
    summarize_windows(result, true);
    EXPECT_TRUE(result.onnx_used) << row.name;
    EXPECT_TRUE(result.onnx_dml) << row.name;
    EXPECT_FLOAT_EQ(row.min, result.onnx_min) << row.name;
    EXPECT_FLOAT_EQ(row.mean, result.onnx_mean) << row.name;
    EXPECT_FLOAT_EQ(row.max, result.onnx_max) << row.name;
    EXPECT_NEAR(row.weighted, result.onnx_weighted, 5e-6) << row.name;
    EXPECT_EQ(row.chunks.size(), result.chunks.size()) << row.name;
  }
}

TEST(SummarizeWindows, AllFailedLeavesTheFiguresAtZero) {
  FileResult result;
  result.chunks = {-1.0f, -1.0f};
  summarize_windows(result, true);
  EXPECT_FALSE(result.onnx_used);
  EXPECT_FALSE(result.onnx_dml);
  EXPECT_EQ(0.0f, result.onnx_min);
  EXPECT_EQ(0.0f, result.onnx_mean);
  EXPECT_EQ(0.0f, result.onnx_max);
  EXPECT_EQ(0.0f, result.onnx_weighted);
  EXPECT_EQ(2u, result.chunks.size());
}

// The mean is a single-precision sum in window order divided in single
// precision, which is what the CSV's four decimals are computed from.
TEST(SummarizeWindows, MeanIsSinglePrecisionInWindowOrder) {
  FileResult result;
  float sum = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    float p = static_cast<float>(i % 97) / 97.0f;
    result.chunks.push_back(p);
    sum += p;
  }
  summarize_windows(result, false);
  EXPECT_EQ(sum / 1000.0f, result.onnx_mean);
}

}  // namespace
