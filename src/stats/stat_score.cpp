// Ramps from the raw measures to sub-scores, their mean, and the Tier 1 run
// over one text. Ramps divide by their float constants rather than multiply
// by reciprocals, so scores land on the same float everywhere.
#include "stats/stat_score.h"

#include "core/score.h"
#include "stats/segment.h"

namespace {

constexpr float NEUTRAL = 0.5f;

}  // namespace

float mattr_sub_score(std::optional<float> mattr) {
  if (!mattr) return NEUTRAL;
  return clamp_unit((0.8f - *mattr) / 0.3f);
}

float burstiness_sub_score(std::optional<float> cv) {
  if (!cv) return NEUTRAL;
  return clamp_unit((1.0f - *cv) / 0.8f);
}

float zipf_sub_score(ZipfFit fit) {
  switch (fit.kind) {
    case ZipfKind::Absent: return NEUTRAL;
    // Equal counts are as far from Zipf's law as a frequency list can be.
    case ZipfKind::Flat: return 1.0f;
    case ZipfKind::Fitted: break;
  }
  return clamp_unit((fit.r + 0.95f) / 0.15f);
}

float repetition_sub_score(std::optional<float> share) {
  if (!share) return NEUTRAL;
  return clamp_unit((*share - 0.02f) / 0.13f);
}

float combine_sub_scores(float mattr, float burstiness, float zipf_deviation, float repetition) {
  return (((mattr + burstiness) + zipf_deviation) + repetition) * 0.25f;
}

void run_stat_tier(std::string_view text, FileResult& result) {
  const TextSegments segments = segment_text(text);
  const size_t distinct = segments.vocab.distinct_count();

  const Burstiness burstiness = measure_burstiness(segments.sentence_lengths);
  result.mattr = mattr_sub_score(measure_mattr(segments.words, distinct));
  result.burstiness = burstiness_sub_score(burstiness.cv);
  result.zipf_deviation = zipf_sub_score(measure_zipf(segments.vocab.counts, segments.words.size()));
  result.repetition = repetition_sub_score(measure_repetition(segments.words, distinct));
  result.char_entropy = measure_char_entropy(text);
  result.avg_sentence_len = burstiness.avg_sentence_len;
  // Texts reach Tier 1 capped at 100 MiB, so both counts fit 32 bits.
  result.word_count = static_cast<int32_t>(segments.words.size());
  result.sentence_count = static_cast<int32_t>(segments.sentence_lengths.size());
  result.stat_score =
      combine_sub_scores(result.mattr, result.burstiness, result.zipf_deviation, result.repetition);
}

const char* stat_tag(bool blend_stat, bool onnx_used) {
  // Advisory only when Tier 2's score stands alone as the final score.
  if (!blend_stat && onnx_used) return "[advisory]";
  return "[blended]";
}
