// Scores live in [0, 1]; both the sub-scores and the final score are clamped
// the same way: 1 at 1 or above, 0 at 0 or below (NaN passes through).
#pragma once

inline float clamp_unit(float x) {
  if (x >= 1.0f) return 1.0f;
  if (x <= 0.0f) return 0.0f;
  return x;
}
