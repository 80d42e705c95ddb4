/*
 * Builds and combines the rotations of the 3-D layer; the view matrix is the transpose of the
 * matrix Mat3FromAngles writes out as one finished product.
 */
#include "gfx/p3d/p3d_math.h"

Mat3 Mat3Multiply(const Mat3& a, const Mat3& b) {
  Mat3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return c;
}

Mat3 Mat3FromAngles(float alpha, float beta, float gamma) {
  const float sa = SinF(alpha), ca = CosF(alpha);
  const float sb = SinF(beta), cb = CosF(beta);
  const float sg = SinF(gamma), cg = CosF(gamma);
  Mat3 r;
  // With alpha at 90 degrees and the others 0, row 2 becomes about (1, 0, 0): the z axis turns to
  // +x.
  r.m[0][0] = sb * sa * sg + ca * cg;
  r.m[0][1] = sg * cb;
  r.m[0][2] = sb * sg * ca - sa * cg;
  r.m[1][0] = sb * sa * cg - sg * ca;
  r.m[1][1] = cb * cg;
  r.m[1][2] = sa * sg + sb * ca * cg;
  r.m[2][0] = sa * cb;
  r.m[2][1] = -sb;
  r.m[2][2] = ca * cb;
  return r;
}

Mat3 Mat3ViewFromAngles(float alpha, float beta, float gamma) {
  const Mat3 r = Mat3FromAngles(alpha, beta, gamma);
  Mat3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = r.m[j][i];
  return t;
}
