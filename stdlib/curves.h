// Three-point curves and key-frame tracks in single precision.
#pragma once

#include <cstdint>

// (1 - t)^2 a + 2 t (1 - t) b + t^2 c, rounded once.
float QuadraticBezier(float a, float b, float c, float t);
// The quadratic through (0, a), (0.5, b), (1, c) at t.
float NevilleInterpolate(float a, float b, float c, float t);
// a + (b - a) t, rounded once.
float LinearInterpolate(float a, float b, float t);

// A key as scripts lay it out (16 bytes); arrays are sorted by ascending x.
struct KeyFrame {
  float x;
  float y;
  float coefficient;  // Newton divided difference f[x_0 .. x_i], from PrepareKeyFrames
  float scratch;
};
static_assert(sizeof(KeyFrame) == 16);

enum KeyFrameInterpolation {
  KF_STEP = 0,
  KF_LINEAR = 1,
  KF_QUAD_IN = 2,
  KF_SQRT_OUT = 3,
  KF_NEWTON = 4,
  KF_NEVILLE_OUT = 5,
  KF_NEVILLE_IN = 6,
  KF_BEZIER_OUT = 7,
  KF_BEZIER_IN = 8,
  KF_HERMITE = 9,
};

void SetKeyFrame(KeyFrame* key, float x, float y);
// Fills every key's coefficient; nothing for null keys or count <= 0.
void PrepareKeyFrames(KeyFrame* keys, int32_t count);
// The interval i with x_i <= x < x_(i+1), or -1 (also before the first key,
// at the last key and beyond, and for fewer than two keys).
int32_t FindKeyFrame(const KeyFrame* keys, int32_t count, float x);
// The track's value at x; y_0 before the first key, the last y at or after
// the last key, 0 for no keys, keys out of order or an unknown type.
float EvaluateKeyFrames(const KeyFrame* keys, int32_t count, float x, int32_t type);
