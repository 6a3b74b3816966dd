// The ramps from measures to sub-scores, their combination, the whole Tier 1
// run on small texts, and the tag. Expected floats that are not exact by
// construction were computed with numpy.float32 in /usr/bin/python3, step by
// step as defined, e.g. for the MATTR ramp:
//   c((np.float32(0.8) - np.float32(m)) / np.float32(0.3))
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "stats/stat_score.h"

namespace {

struct RampCase {
  std::optional<float> measure;
  float expected;
};

using Ramp = float (*)(std::optional<float>);

void expect_ramp(const char* name, Ramp ramp, std::initializer_list<RampCase> cases) {
  size_t row = 0;
  for (const RampCase& c : cases) {
    EXPECT_EQ(ramp(c.measure), c.expected) << name << " row " << row;
    ++row;
  }
}

TEST(SubScores, MattrRamp) {
  expect_ramp("mattr", mattr_sub_score,
              {{std::nullopt, 0.5f},
               {0.0f, 1.0f},
               {0.01f, 1.0f},
               {0.4f, 1.0f},
               {0.8f, 0.0f},
               {1.0f, 0.0f},
               {0.65f, 0.5000001f},
               // Division by 0.3f; multiplying by its reciprocal gives 0.12075126f.
               {0.76377463f, 0.120751254f}});
}

TEST(SubScores, BurstinessRamp) {
  expect_ramp("burstiness", burstiness_sub_score,
              {{std::nullopt, 0.5f},
               {0.0f, 1.0f},
               {0.1f, 1.0f},
               {1.0f, 0.0f},
               {2.5f, 0.0f},
               {0.6f, 0.49999997f},
               {0.4082483f, 0.7396896f},
               // Division by 0.8f; the reciprocal would give 0.70904124f.
               {0.43276706f, 0.7090412f}});
}

TEST(SubScores, RepetitionRamp) {
  expect_ramp("repetition", repetition_sub_score,
              {{std::nullopt, 0.5f},
               {0.0f, 0.0f},
               {0.02f, 0.0f},
               {0.15f, 1.0f},
               {1.0f, 1.0f},
               {0.085f, 0.5f},
               // Division by 0.13f; the reciprocal would give 0.48641643f.
               {0.08323414f, 0.48641646f}});
}

TEST(SubScores, ZipfRamp) {
  const struct {
    ZipfFit fit;
    float expected;
  } cases[] = {
      {{ZipfKind::Absent, 0}, 0.5f},
      {{ZipfKind::Flat, 0}, 1.0f},
      {{ZipfKind::Flat, -1.0f}, 1.0f},  // r means nothing when flat
      {{ZipfKind::Fitted, -1.0f}, 0.0f},
      {{ZipfKind::Fitted, -0.95f}, 0.0f},
      {{ZipfKind::Fitted, -0.5f}, 1.0f},
      {{ZipfKind::Fitted, 1.0f}, 1.0f},
      {{ZipfKind::Fitted, -0.875f}, 0.4999999f},
      // Division by 0.15f; the reciprocal would give 0.90142727f.
      {{ZipfKind::Fitted, -0.8147859f}, 0.9014272f},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(zipf_sub_score(cases[k].fit), cases[k].expected) << "row " << k;
  }
}

TEST(SubScores, CombinationAddsInOrder) {
  EXPECT_EQ(combine_sub_scores(0.5f, 0.5f, 0.5f, 0.5f), 0.5f);
  EXPECT_EQ(combine_sub_scores(1.0f, 0.5f, 0.5f, 1.0f), 0.75f);
  EXPECT_EQ(combine_sub_scores(0, 0, 0, 0), 0.0f);
  EXPECT_EQ(combine_sub_scores(1, 1, 1, 1), 1.0f);
  // ((a + b) + c) + d = 0.5256248f; a + (b + (c + d)) and (a + b) + (c + d)
  // both give 0.52562475f.
  EXPECT_EQ(combine_sub_scores(0.8364614f, 0.4763532f, 0.6390681f, 0.15061642f), 0.5256248f);
}

FileResult stat_tier(const std::string& text) {
  FileResult result;
  run_stat_tier(text, result);
  return result;
}

TEST(RunStatTier, OneWordRepeated) {
  std::string text;
  for (int k = 0; k < 150; ++k) text += "word ";
  const FileResult r = stat_tier(text);
  EXPECT_EQ(r.mattr, 1.0f);  // MATTR 0.01
  EXPECT_EQ(r.burstiness, 0.5f);  // one sentence
  EXPECT_EQ(r.zipf_deviation, 0.5f);  // one distinct word
  EXPECT_EQ(r.repetition, 1.0f);  // one trigram, 148 times
  EXPECT_EQ(r.stat_score, 0.75f);
  EXPECT_NEAR(r.char_entropy, 2.321928, 1e-6);  // five equally frequent bytes
  EXPECT_EQ(r.word_count, 150);
  EXPECT_EQ(r.sentence_count, 1);
  EXPECT_EQ(r.avg_sentence_len, 0.0f);
}

TEST(RunStatTier, TooFewWordsIsNeutral) {
  // Over 100 bytes, 9 words, 2 sentences: every measure absent.
  const std::string text =
      "Seven -- well, actually nine -- words; then punctuation!   ***   ...   ###   ,,,   "
      "------------ And  done.";
  ASSERT_GE(text.size(), 100u);
  const FileResult r = stat_tier(text);
  EXPECT_EQ(r.word_count, 9);
  EXPECT_EQ(r.sentence_count, 2);
  EXPECT_EQ(r.mattr, 0.5f);
  EXPECT_EQ(r.burstiness, 0.5f);
  EXPECT_EQ(r.zipf_deviation, 0.5f);
  EXPECT_EQ(r.repetition, 0.5f);
  EXPECT_EQ(r.stat_score, 0.5f);
  EXPECT_EQ(r.avg_sentence_len, 0.0f);
  EXPECT_GT(r.char_entropy, 0.0f);
}

TEST(RunStatTier, EveryWordOnce) {
  std::string text;
  for (int k = 0; k < 60; ++k) {
    text += "word";
    text += std::to_string(k);
    text += ' ';
  }
  const FileResult r = stat_tier(text);
  EXPECT_EQ(r.word_count, 60);
  EXPECT_EQ(r.mattr, 0.0f);           // type-token ratio 1
  EXPECT_EQ(r.burstiness, 0.5f);      // one sentence
  EXPECT_EQ(r.zipf_deviation, 1.0f);  // flat counts
  EXPECT_EQ(r.repetition, 0.0f);      // no trigram recurs
  EXPECT_EQ(r.stat_score, 0.375f);
}

TEST(RunStatTier, ThreeSentences) {
  // Lengths 2, 4 and 6: mean 4, cv 0.4082483, burstiness 0.7396896.
  const FileResult r = stat_tier("One two. Three four five six! Seven eight nine ten eleven twelve?");
  EXPECT_EQ(r.word_count, 12);
  EXPECT_EQ(r.sentence_count, 3);
  EXPECT_EQ(r.avg_sentence_len, 4.0f);
  EXPECT_EQ(r.burstiness, 0.7396896f);
  EXPECT_EQ(r.mattr, 0.0f);  // 12 distinct of 12
  EXPECT_EQ(r.zipf_deviation, 0.5f);  // under 50 words
  EXPECT_EQ(r.repetition, 0.5f);  // under 20 words
  EXPECT_EQ(r.stat_score, combine_sub_scores(0.0f, 0.7396896f, 0.5f, 0.5f));
}

TEST(RunStatTier, NoWords) {
  const FileResult r = stat_tier(std::string(120, '.'));
  EXPECT_EQ(r.word_count, 0);
  EXPECT_EQ(r.sentence_count, 0);
  EXPECT_EQ(r.avg_sentence_len, 0.0f);
  EXPECT_EQ(r.stat_score, 0.5f);
  EXPECT_EQ(r.char_entropy, 0.0f);  // one byte value only
}

TEST(StatTag, Table) {
  const struct {
    bool blend_stat;
    bool onnx_used;
    const char* tag;
  } cases[] = {
      {true, true, "[blended]"},
      {true, false, "[blended]"},
      {false, true, "[advisory]"},
      {false, false, "[blended]"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(stat_tag(c.blend_stat, c.onnx_used), c.tag) << c.blend_stat << ' ' << c.onnx_used;
  }
}

}  // namespace
