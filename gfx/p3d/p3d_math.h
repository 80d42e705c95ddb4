// Vectors, 3 x 3 matrices and float-to-integer conversions of the 3-D layer.
//
// Everything is single precision and evaluated exactly in the order written
// (the folder is built without fused multiply-add), because games compare
// rendered pixels frame to frame and a changed rounding moves edges.
// Matrices are row-major and act on row vectors: v' = v M.
#pragma once

#include <cmath>
#include <cstdint>

struct Vec3 {
  float x, y, z;
};

struct Mat3 {
  float m[3][3];
};

// v' = v M: v'[j] = v[0] M[0][j] + v[1] M[1][j] + v[2] M[2][j].
inline Vec3 Vec3Transform(const Vec3& v, const Mat3& a) {
  return {v.x * a.m[0][0] + v.y * a.m[1][0] + v.z * a.m[2][0],
          v.x * a.m[0][1] + v.y * a.m[1][1] + v.z * a.m[2][1],
          v.x * a.m[0][2] + v.y * a.m[1][2] + v.z * a.m[2][2]};
}
inline Vec3 Vec3Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Vec3Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A B: a vector transformed by A B is first transformed by A, then by B.
Mat3 Mat3Multiply(const Mat3& a, const Mat3& b);
// A roll by gamma about z, then a pitch by beta about x, then a yaw by alpha
// about y. Each sine and cosine is taken in double precision from the float
// angle and rounded to float before use.
Mat3 Mat3FromAngles(float alpha, float beta, float gamma);
// The transpose of Mat3FromAngles (the inverse rotation).
Mat3 Mat3ViewFromAngles(float alpha, float beta, float gamma);
// sin and cos of a float angle, rounded to float.
inline float SinF(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float CosF(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// Truncation toward zero. A value outside the integer's range or NaN gives
// the lowest value of the type, as the processor's own conversion does, so
// a hostile model never reaches an undefined conversion.
inline int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int64_t TruncToInt64(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// 32-bit integer arithmetic that wraps, for screen positions, keys and
// 16.16 edges taken from untrusted coordinates.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
