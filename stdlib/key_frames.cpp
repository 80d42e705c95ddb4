// Key-frame tracks. Built with -ffp-contract=off: each float expression
// rounds where it is stored into a float.
#include <cmath>

#include "stdlib/curves.h"

// Leaves coefficient and scratch alone, so PrepareKeyFrames must run again after a key changes and
// before KF_NEWTON is evaluated.
void SetKeyFrame(KeyFrame* key, float x, float y) {
  key->x = x;
  key->y = y;
}

// Builds the divided differences in place, one key per round; x values must differ, since their
// differences are divisors. For (0,0), (1,1), (2,4) the coefficients come out as 0, 1, 1.
void PrepareKeyFrames(KeyFrame* keys, int32_t count) {
  if (!keys || count <= 0) return;
  for (int32_t j = 0; j < count; ++j) {
    keys[j].scratch = keys[j].y;
    // Runs downwards because each step needs scratch[k + 1] from this round and scratch[k] from
    // the previous one.
    for (int32_t k = j - 1; k >= 0; --k) {
      const float difference = keys[k + 1].scratch - keys[k].scratch;
      const float denominator = keys[j].x - keys[k].x;
      keys[k].scratch = difference / denominator;
    }
    keys[j].coefficient = keys[0].scratch;
  }
}

int32_t FindKeyFrame(const KeyFrame* keys, int32_t count, float x) {
  // The last candidate is count - 2, which keeps mid + 1 inside the array; with fewer than two
  // keys the loop never runs.
  int32_t lo = 0, hi = count - 2;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (x < keys[mid].x)
      hi = mid - 1;
    else if (x >= keys[mid + 1].x)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

namespace {

float Hermite(const KeyFrame* keys, int32_t count, int32_t i, float f) {
  const float y0 = keys[i].y, y1 = keys[i + 1].y;
  const float dy = y1 - y0;
  const float span = keys[i + 1].x - keys[i].x;
  // Slopes are per interval, not per unit of x. A missing outer neighbour leaves dy; otherwise the
  // slope spans both neighbours: for (0,0), (1,1), (3,5) and i = 1, m0 = 2/3 * (4 + 1) = 3.33 and
  // m1 stays 4.
  float m0 = dy, m1 = dy;
  if (i >= 1) {
    const float ratio = static_cast<float>(static_cast<double>(span) / (static_cast<double>(keys[i + 1].x) - keys[i - 1].x));
    m0 = static_cast<float>(ratio * (static_cast<double>(dy) + (static_cast<double>(y0) - keys[i - 1].y)));
  }
  if (i + 2 < count) {
    const float ratio = static_cast<float>(static_cast<double>(span) / (static_cast<double>(keys[i + 2].x) - keys[i].x));
    m1 = static_cast<float>(ratio * (static_cast<double>(dy) + (static_cast<double>(keys[i + 2].y) - y1)));
  }
  const float f2 = f * f;
  const float f3 = f2 * f;
  const float h01 = static_cast<float>(3.0 * f2 - 2.0 * f3);
  const float h11 = f3 - f2;
  const float h00 = 1.0f - h01;
  const float h10 = static_cast<float>(static_cast<double>(f) + h11 - f2);
  return static_cast<float>(static_cast<double>(h00) * y0 + static_cast<double>(h01) * y1 +
                            static_cast<double>(h10) * m0 + static_cast<double>(h11) * m1);
}

float Newton(const KeyFrame* keys, int32_t count, float x) {
  float r = keys[count - 1].coefficient;
  // Horner's scheme from the last key down. With coefficients 0, 1, 1 at x = 0, 1, 2, x = 1.5
  // gives 1, then 1.5, then 2.25.
  for (int32_t k = count - 2; k >= 0; --k)
    r = static_cast<float>((static_cast<double>(x) - keys[k].x) * r + keys[k].coefficient);
  return r;
}

}  // namespace

float EvaluateKeyFrames(const KeyFrame* keys, int32_t count, float x, int32_t type) {
  if (!keys || count <= 0) return 0.0f;
  if (x <= keys[0].x) return keys[0].y;
  // Together with the test above, this also settles a single-key track, so the search starts with
  // x strictly between the end keys.
  if (x >= keys[count - 1].x) return keys[count - 1].y;
  const int32_t i = FindKeyFrame(keys, count, x);
  if (i < 0) return 0.0f;
  const float y0 = keys[i].y, y1 = keys[i + 1].y;
  // A flat interval gives f = 0, so every type but Newton returns y_i there.
  const float f = y0 == y1 ? 0.0f
                           : static_cast<float>((static_cast<double>(x) - keys[i].x) /
                                                (static_cast<double>(keys[i + 1].x) - keys[i].x));
  const double dy = static_cast<double>(y1) - y0;
  switch (type) {
    case KF_STEP:
      return y0;
    case KF_LINEAR:
      return static_cast<float>(y0 + dy * f);
    case KF_QUAD_IN:
      return static_cast<float>(y0 + dy * f * f);
    case KF_SQRT_OUT:
      return static_cast<float>(y0 + dy * std::sqrt(f));
    case KF_NEWTON:
      return Newton(keys, count, x);
    // Placing y1 at the midpoint too makes the curve overshoot: from 0 to 1, f = 0.75 gives 1.125.
    // The Bezier variant below stays between the two values.
    case KF_NEVILLE_OUT:
      return NevilleInterpolate(y0, y1, y1, f);
    case KF_NEVILLE_IN:
      return NevilleInterpolate(y0, y0, y1, f);
    case KF_BEZIER_OUT:
      return QuadraticBezier(y0, y1, y1, f);
    case KF_BEZIER_IN:
      return QuadraticBezier(y0, y0, y1, f);
    case KF_HERMITE:
      return Hermite(keys, count, i, f);
    default:
      return 0.0f;
  }
}
