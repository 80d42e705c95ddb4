// Built with -ffp-contract=off (see CMakeLists.txt): every float step rounds
// where the comments say, never fused.
#include "stdlib/curves.h"

#include <cmath>

float QuadraticBezier(float a, float b, float c, float t) {
  const double u = 1.0 - t;
  return static_cast<float>(u * u * a + 2.0 * t * u * b + static_cast<double>(t) * t * c);
}

float NevilleInterpolate(float a, float b, float c, float t) {
  const float s = 2.0f * t;
  const double sd = s;
  const float p1 = static_cast<float>(b + (static_cast<double>(b) - a) * (sd - 1.0));
  const float p2 = static_cast<float>(c + (static_cast<double>(c) - b) * (sd - 2.0));
  return static_cast<float>(p2 + (static_cast<double>(p2) - p1) * (sd - 2.0) * 0.5);
}

float LinearInterpolate(float a, float b, float t) {
  return static_cast<float>(a + (static_cast<double>(b) - a) * t);
}
