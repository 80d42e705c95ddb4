// Vectors, 3 x 3 matrices and float-to-integer conversions of the 3-D layer.
//
// Everything is single precision and evaluated exactly in the order written
// (the folder is built without fused multiply-add), because games compare
// rendered pixels frame to frame and a changed rounding moves edges.
// Matrices are row-major and act on row vectors: v' = v M.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/wrap_arith.h"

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

