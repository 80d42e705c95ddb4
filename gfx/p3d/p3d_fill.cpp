#include "gfx/p3d/p3d_fill.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

enum P3dFillKind { FILL_FLAT, FILL_GOURAUD, FILL_TEXTURE, FILL_TEXTURE_GOURAUD };

template <P3dFillKind K>
struct FillTraits {
  // Flat and Gouraud step integers only; the texture fillers step floats.
  static constexpr bool kIntDepth = K == FILL_FLAT || K == FILL_GOURAUD;
  static constexpr bool kShades = K == FILL_GOURAUD || K == FILL_TEXTURE_GOURAUD;
  static constexpr bool kTexture = K == FILL_TEXTURE || K == FILL_TEXTURE_GOURAUD;
};

// What a filler interpolates, per vertex, as floats: the inverse depth, the
// three 8.8 colour or shade channels, u / z and v / z.
enum VertexValue { VALUE_DEPTH, VALUE_SHADE0, VALUE_SHADE1, VALUE_SHADE2, VALUE_UZ, VALUE_VZ,
                   VALUE_COUNT };
struct VertexValues {
  float q[VALUE_COUNT];
};

// The same values as a filler carries them along an edge and a row. The
// shade accumulators are 16-bit: only their low 16 bits are ever read.
struct Values {
  int32_t depth;
  int32_t shade[3];
  float iz, uz, vz;
};

// Integer values take trunc(x): the depth as 32 bits, a shade as 16 bits.
int32_t ShadeOf(float x) { return int16_t(TruncToInt32(x)); }

template <P3dFillKind K>
Values FromFloats(const float q[VALUE_COUNT]) {
  Values v{};
  if constexpr (FillTraits<K>::kIntDepth) v.depth = TruncToInt32(q[VALUE_DEPTH]);
  if constexpr (FillTraits<K>::kShades)
    for (int k = 0; k < 3; ++k) v.shade[k] = ShadeOf(q[VALUE_SHADE0 + k]);
  if constexpr (FillTraits<K>::kTexture) {
    v.iz = q[VALUE_DEPTH];
    v.uz = q[VALUE_UZ];
    v.vz = q[VALUE_VZ];
  }
  return v;
}
// The value at a: the start of an edge.
template <P3dFillKind K>
Values StartAt(const VertexValues& a) {
  return FromFloats<K>(a.q);
}
// (b - a) / rows: the step per row along an edge from a to b.
template <P3dFillKind K>
Values RowStep(const VertexValues& a, const VertexValues& b, float rows) {
  float q[VALUE_COUNT];
  for (int i = 0; i < VALUE_COUNT; ++i) q[i] = (b.q[i] - a.q[i]) / rows;
  return FromFloats<K>(q);
}
// -(qT + f (qB - qT) - qM) / w: the step per pixel leftwards.
template <P3dFillKind K>
Values PixelStep(const VertexValues& t, const VertexValues& m, const VertexValues& b, float f,
                 float w) {
  float q[VALUE_COUNT];
  for (int i = 0; i < VALUE_COUNT; ++i) q[i] = -(t.q[i] + f * (b.q[i] - t.q[i]) - m.q[i]) / w;
  return FromFloats<K>(q);
}

template <P3dFillKind K>
void Advance(Values& v, const Values& step) {
  if constexpr (FillTraits<K>::kIntDepth) v.depth = WrapAdd(v.depth, step.depth);
  if constexpr (FillTraits<K>::kShades)
    for (int k = 0; k < 3; ++k) v.shade[k] = WrapAdd(v.shade[k], step.shade[k]);
  if constexpr (FillTraits<K>::kTexture) {
    v.iz += step.iz;
    v.uz += step.uz;
    v.vz += step.vz;
  }
}
// n steps at once (integers wrap as n single steps would).
template <P3dFillKind K>
void AdvanceBy(Values& v, const Values& step, int64_t n) {
  const int32_t times = int32_t(uint32_t(uint64_t(n)));
  if constexpr (FillTraits<K>::kIntDepth) v.depth = WrapAdd(v.depth, WrapMul(step.depth, times));
  if constexpr (FillTraits<K>::kShades)
    for (int k = 0; k < 3; ++k) v.shade[k] = WrapAdd(v.shade[k], WrapMul(step.shade[k], times));
  if constexpr (FillTraits<K>::kTexture) {
    const float count = float(n);
    v.iz += step.iz * count;
    v.uz += step.uz * count;
    v.vz += step.vz * count;
  }
}

// What a setup routine hands to its span routine.
struct Raster {
  const P3dCanvas* canvas;
  int32_t left, leftStep;    // 16.16 edges, wrapping as 32-bit values
  int32_t right, rightStep;
  Values values;             // at the rightmost pixel of the current row
  Values rowStep, pixelStep;
  uint8_t colour[4];         // flat colour, or the face's texture shade
  bool additive;
  const P3dSurface* texture;
};

template <P3dFillKind K>
void AdvanceRows(Raster& r, int64_t n) {
  const int32_t times = int32_t(uint32_t(uint64_t(n)));
  r.left = WrapAdd(r.left, WrapMul(r.leftStep, times));
  r.right = WrapAdd(r.right, WrapMul(r.rightStep, times));
  AdvanceBy<K>(r.values, r.rowStep, n);
}

// The shade bytes of the interpolated accumulators: bits 8 to 15.
inline void ShadeBytes(const Values& v, uint8_t fourth, uint8_t out[4]) {
  for (int k = 0; k < 3; ++k) out[k] = uint8_t(v.shade[k] >> 8);
  out[3] = fourth;
}

// The texel under u / z, v / z: only the fraction of the coordinate counts,
// so textures repeat across a face.
template <int Bytes>
inline const uint8_t* TexelAt(const P3dSurface& t, const Values& v) {
  const int64_t tu = TruncToInt64(v.uz / v.iz);
  const int64_t tv = TruncToInt64(v.vz / v.iz);
  const int32_t column = int32_t((uint64_t(tu & 0xffff) * uint32_t(t.width)) >> 16);
  const int32_t row = int32_t((uint64_t(tv & 0xffff) * uint32_t(t.height)) >> 16);
  return P3dPixelAt(t, column, row);
}

template <P3dFillKind K, int Bytes>
inline void DrawPixel(const Raster& r, const Values& v, uint8_t* p) {
  if constexpr (K == FILL_FLAT) {
    if (r.additive) P3dAddColour<Bytes>(p, r.colour);
    else P3dPutColour<Bytes>(p, r.colour);
  } else if constexpr (K == FILL_GOURAUD) {
    uint8_t c[4];
    ShadeBytes(v, 255, c);
    if (r.additive) P3dAddColour<Bytes>(p, c);
    else P3dPutColour<Bytes>(p, c);
  } else if constexpr (K == FILL_TEXTURE) {
    P3dPutShadedTexel<Bytes>(p, TexelAt<Bytes>(*r.texture, v), r.colour);
  } else {
    uint8_t shade[4];
    ShadeBytes(v, 0, shade);
    P3dPutShadedTexel<Bytes>(p, TexelAt<Bytes>(*r.texture, v), shade);
  }
}

// Draws rows y .. y + rows - 1 between the edges, right to left, inside
// the clip rectangle, advancing the raster state row by row.
template <P3dFillKind K, int Bytes>
void Spans(Raster& r, int64_t y, int64_t rows) {
  const P3dSurface& s = r.canvas->surface;
  const PlaneRect& clip = s.clip;
  if (y < clip.top) {
    const int64_t skip = std::min<int64_t>(clip.top - y, rows);
    AdvanceRows<K>(r, skip);
    y += skip;
    rows -= skip;
  }
  rows = std::min<int64_t>(rows, clip.bottom - y);
  for (; rows > 0; --rows, ++y) {
    const int32_t xl = std::max(r.left >> 16, clip.left);
    int32_t xr = r.right >> 16;
    Values v = r.values;
    if (xr > clip.right) {
      AdvanceBy<K>(v, r.pixelStep, int64_t(xr) - clip.right);
      xr = clip.right;
    }
    int32_t* depthRow = r.canvas->depth + y * s.width;
    uint8_t* pixelRow = P3dPixelAt(s, 0, int32_t(y));
    for (int32_t x = xr - 1; x >= xl; --x) {
      int32_t d;
      if constexpr (FillTraits<K>::kIntDepth) d = v.depth;
      else d = TruncToInt32(v.iz);
      if (depthRow[x] < d) {
        depthRow[x] = d;
        DrawPixel<K, Bytes>(r, v, pixelRow + int64_t(x) * Bytes);
      }
      Advance<K>(v, r.pixelStep);
    }
    r.left = WrapAdd(r.left, r.leftStep);
    r.right = WrapAdd(r.right, r.rightStep);
    Advance<K>(r.values, r.rowStep);
  }
}

using SpanRoutine = void (*)(Raster&, int64_t, int64_t);

template <P3dFillKind K>
SpanRoutine SpansFor(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return Spans<K, 1>;
    case 2: return Spans<K, 2>;
    case 3: return Spans<K, 3>;
    case 4: return Spans<K, 4>;
    default: return nullptr;
  }
}

// 16.16 step of an edge dx wide over rows rows: trunc(dx * 65536 / rows).
int32_t EdgeStep(int64_t dx, int64_t rows) { return int32_t(uint32_t(uint64_t(dx * 65536 / rows))); }

// The common setup: orders the vertices by row, finds on which side the
// long edge T-B lies, sets up edges and values and has the span routine
// draw the upper (T to M) and lower (M to B) part.
template <P3dFillKind K>
void Fill(Raster& r, const P3dScreenVertex* vertex[3], VertexValues value[3]) {
  const SpanRoutine spans = SpansFor<K>(r.canvas->surface.bytesPerPixel);
  if (!spans) return;
  int o[3] = {0, 1, 2};
  if (vertex[o[0]]->y > vertex[o[1]]->y) std::swap(o[0], o[1]);
  if (vertex[o[0]]->y > vertex[o[2]]->y) std::swap(o[0], o[2]);
  if (vertex[o[1]]->y > vertex[o[2]]->y) std::swap(o[1], o[2]);
  const P3dScreenVertex &T = *vertex[o[0]], &M = *vertex[o[1]], &B = *vertex[o[2]];
  const VertexValues &qT = value[o[0]], &qM = value[o[1]], &qB = value[o[2]];

  const int64_t h = int64_t(B.y) - T.y;
  if (h == 0) return;
  const int64_t hu = int64_t(M.y) - T.y, hl = int64_t(B.y) - M.y;
  const float f = float(hu) / float(h);
  const float w = float(T.x) + f * float(int64_t(B.x) - T.x) - float(M.x);
  if (std::fabs(w) < 1.0f) return;

  const PlaneRect& clip = r.canvas->surface.clip;
  r.pixelStep = PixelStep<K>(qT, qM, qB, f, w);
  const int32_t longStep = EdgeStep(int64_t(B.x) - T.x, h);
  r.left = r.right = WrapMul(T.x, 65536);
  int64_t y = T.y;
  if (w > 0) {
    // The long edge is on the right and carries the values.
    r.rightStep = longStep;
    r.values = StartAt<K>(qT);
    r.rowStep = RowStep<K>(qT, qB, float(h));
    if (hu > 0) {
      if (clip.top < M.y) {
        r.leftStep = EdgeStep(int64_t(M.x) - T.x, hu);
        spans(r, y, hu);
      } else {
        r.right = WrapAdd(r.right, WrapMul(r.rightStep, int32_t(uint32_t(uint64_t(hu)))));
        AdvanceBy<K>(r.values, r.rowStep, hu);
      }
      y = M.y;
    }
    if (y < clip.bottom && hl > 0) {
      r.left = WrapMul(M.x, 65536);
      r.leftStep = EdgeStep(int64_t(B.x) - M.x, hl);
      spans(r, y, hl);
    }
  } else {
    // The long edge is on the left; the short edges carry the values.
    r.leftStep = longStep;
    if (hu > 0) {
      if (clip.top < M.y) {
        r.rightStep = EdgeStep(int64_t(M.x) - T.x, hu);
        r.values = StartAt<K>(qT);
        r.rowStep = RowStep<K>(qT, qM, float(hu));
        spans(r, y, hu);
      } else {
        r.left = WrapAdd(r.left, WrapMul(r.leftStep, int32_t(uint32_t(uint64_t(hu)))));
      }
      y = M.y;
    }
    if (y < clip.bottom && hl > 0) {
      r.right = WrapMul(M.x, 65536);
      r.rightStep = EdgeStep(int64_t(B.x) - M.x, hl);
      r.values = StartAt<K>(qM);
      r.rowStep = RowStep<K>(qM, qB, float(hl));
      spans(r, y, hl);
    }
  }
}

uint8_t ChannelOf(uint32_t colour, int k) { return uint8_t(colour >> (8 * k)); }

// A vertex's depth and, for textured faces, u / z and v / z; coordinates
// are taken as unsigned 16.16 values.
VertexValues DepthAndTexture(const P3dScreenVertex& s, const int32_t* uv) {
  VertexValues v{};
  v.q[VALUE_DEPTH] = s.inverseDepth;
  if (uv) {
    v.q[VALUE_UZ] = float(uint32_t(uv[0])) * s.inverseDepth;
    v.q[VALUE_VZ] = float(uint32_t(uv[1])) * s.inverseDepth;
  }
  return v;
}

// An 8.8 channel squeezed into 8.0 .. 247.1: byte * 240 + 2048.
float Squeezed(int32_t byte) { return float(pixel::ClampByte(byte) * 240 + 2048); }

bool TextureFits(const P3dCanvas& canvas, const P3dSurface* texture) {
  return texture && texture->bitsPerPixel == canvas.surface.bitsPerPixel && texture->width > 0 &&
         texture->height > 0;
}

}  // namespace

void P3dFillFlat(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                 const P3dScreenVertex& s2, const uint8_t faceColour[3], uint32_t colour,
                 bool additive) {
  Raster r{};
  r.canvas = &canvas;
  r.additive = additive;
  for (int k = 0; k < 3; ++k) r.colour[k] = pixel::ClampByte(faceColour[k] + ChannelOf(colour, k) - 255);
  r.colour[3] = 255;
  const P3dScreenVertex* vertex[3] = {&s0, &s1, &s2};
  VertexValues value[3];
  for (int i = 0; i < 3; ++i) value[i] = DepthAndTexture(*vertex[i], nullptr);
  Fill<FILL_FLAT>(r, vertex, value);
}

void P3dFillGouraud(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                    const P3dScreenVertex& s2, uint32_t colour, bool additive) {
  Raster r{};
  r.canvas = &canvas;
  r.additive = additive;
  const P3dScreenVertex* vertex[3] = {&s0, &s1, &s2};
  VertexValues value[3];
  for (int i = 0; i < 3; ++i) {
    value[i] = DepthAndTexture(*vertex[i], nullptr);
    for (int k = 0; k < 3; ++k)
      value[i].q[VALUE_SHADE0 + k] = Squeezed(ChannelOf(colour, k) + vertex[i]->colour[k] - 255);
  }
  Fill<FILL_GOURAUD>(r, vertex, value);
}

void P3dFillTexture(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                    const P3dScreenVertex& s2, const int32_t uv[3][2], const uint8_t faceColour[3],
                    uint32_t colour, const P3dSurface* texture) {
  if (!TextureFits(canvas, texture)) return;
  Raster r{};
  r.canvas = &canvas;
  r.texture = texture;
  for (int k = 0; k < 3; ++k) r.colour[k] = pixel::ClampByte(255 - faceColour[k] - ChannelOf(colour, k));
  r.colour[3] = 0;
  const P3dScreenVertex* vertex[3] = {&s0, &s1, &s2};
  VertexValues value[3];
  for (int i = 0; i < 3; ++i) value[i] = DepthAndTexture(*vertex[i], uv[i]);
  Fill<FILL_TEXTURE>(r, vertex, value);
}

void P3dFillTextureGouraud(const P3dCanvas& canvas, const P3dScreenVertex& s0,
                           const P3dScreenVertex& s1, const P3dScreenVertex& s2,
                           const int32_t uv[3][2], uint32_t colour, const P3dSurface* texture) {
  if (!TextureFits(canvas, texture)) return;
  Raster r{};
  r.canvas = &canvas;
  r.texture = texture;
  const P3dScreenVertex* vertex[3] = {&s0, &s1, &s2};
  VertexValues value[3];
  for (int i = 0; i < 3; ++i) {
    value[i] = DepthAndTexture(*vertex[i], uv[i]);
    for (int k = 0; k < 3; ++k)
      value[i].q[VALUE_SHADE0 + k] = Squeezed(255 - ChannelOf(colour, k) - vertex[i]->colour[k]);
  }
  Fill<FILL_TEXTURE_GOURAUD>(r, vertex, value);
}
