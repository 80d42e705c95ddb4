#include "gfx/draw/quad_map.h"

#include <algorithm>
#include <cstring>

#include "gfx/blit/lookup_tables.h"

namespace {

int32_t Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
// ceil(a / b) for a >= 0, b > 0.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// What every span of one mapping shares.
struct SpanTarget {
  Plane* dst;
  int32_t width, height;  // of the destination
  int32_t bytes;          // per pixel, both planes
  int64_t srcColumns;     // source columns from the rectangle's left to the plane's right edge
  int64_t srcWidthLess1;  // source width - 1
  uint8_t keyBytes[3];
  int32_t keyLength;      // 0: no key
};

// The key in the source's pixel format: the low 24 bits of a 32-bit pixel,
// the three bytes of a 24-bit one, the Rgb555 form at 16 bits, the palette
// index at 8 bits.
void SetKey(SpanTarget& t, uint32_t key) {
  t.keyLength = 0;
  if (key >> 24) return;
  switch (t.bytes) {
    case 4:
    case 3:
      t.keyBytes[0] = uint8_t(key);
      t.keyBytes[1] = uint8_t(key >> 8);
      t.keyBytes[2] = uint8_t(key >> 16);
      t.keyLength = 3;
      break;
    case 2: {
      const uint32_t v = ((key >> 19) & 31) << 10 | ((key >> 11) & 31) << 5 | ((key >> 3) & 31);
      t.keyBytes[0] = uint8_t(v);
      t.keyBytes[1] = uint8_t(v >> 8);
      t.keyLength = 2;
      break;
    }
    default:
      t.keyBytes[0] = uint8_t(key);
      t.keyLength = 1;
      break;
  }
}

void PutPixel(const SpanTarget& t, int64_t x, int64_t y, const uint8_t* src) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  if (t.keyLength && std::memcmp(src, t.keyBytes, size_t(t.keyLength)) == 0) return;
  std::memcpy(PixelAddressUnchecked(t.dst, int32_t(x), int32_t(y)), src, size_t(t.bytes));
}

// One span from (ax, ay) to (bx, by) as a Bresenham line, its pixels taken
// from srcRow onward. The walk is started at the first pixel whose major
// coordinate lies in the plane, with the line's and the source's error terms
// computed for that pixel in closed form, and stops at the last such pixel:
// a span costs at most the plane's width or height, however long it is.
void DrawSpan(const SpanTarget& t, int64_t ax, int64_t ay, int64_t bx, int64_t by, const uint8_t* srcRow) {
  const int64_t dx = Abs(bx - ax), dy = Abs(by - ay);
  const bool xMajor = dx >= dy;
  const int64_t M = xMajor ? dx : dy, N = xMajor ? dy : dx;
  const int64_t m0 = xMajor ? ax : ay, n0 = xMajor ? ay : ax;
  const int32_t sm = Sign(xMajor ? bx - ax : by - ay), sn = Sign(xMajor ? by - ay : bx - ax);
  const int64_t majorLimit = xMajor ? t.width : t.height, minorLimit = xMajor ? t.height : t.width;
  if (M == 0) {
    PutPixel(t, ax, ay, srcRow);
    return;
  }
  const int64_t nEnd = n0 + sn * N;
  if (std::max(n0, nEnd) < 0 || std::min(n0, nEnd) >= minorLimit) return;
  const int64_t i0 = std::max<int64_t>(0, sm > 0 ? -m0 : m0 - (majorLimit - 1));
  const int64_t i1 = std::min<int64_t>(M, sm > 0 ? majorLimit - 1 - m0 : m0);
  if (i0 > i1) return;
  // Minor moves k after i pixels: floor((2Ni + M) / 2M); the error is then
  // -M + 2Ni - 2Mk.
  int64_t k = (2 * N * i0 + M) / (2 * M);
  int64_t error = -M + 2 * N * i0 - 2 * M * k;
  int64_t minor = n0 + sn * k;
  // Source columns c after i pixels: the least c >= 0 with
  // (2i - 1)(w - 1) - 2Mc <= 0.
  const int64_t srcInc = 2 * t.srcWidthLess1;
  int64_t column = i0 == 0 ? 0 : CeilDiv((2 * i0 - 1) * t.srcWidthLess1, 2 * M);
  int64_t srcError = -t.srcWidthLess1 + srcInc * i0 - 2 * M * column;
  for (int64_t i = i0; i <= i1; ++i) {
    const int64_t major = m0 + sm * i;
    if (column < t.srcColumns) {
      const uint8_t* s = srcRow + column * t.bytes;
      if (xMajor)
        PutPixel(t, major, minor, s);
      else
        PutPixel(t, minor, major, s);
    }
    error += 2 * N;
    if (error >= 0) {
      minor += sn;
      error -= 2 * M;
    }
    srcError += srcInc;
    if (srcError > 0) {
      const int64_t q = CeilDiv(srcError, 2 * M);
      column += q;
      srcError -= q * 2 * M;
    }
  }
}

int32_t ClampCoordinate(int32_t v) { return std::clamp(v, -kQuadCoordinateLimit, kQuadCoordinateLimit); }

int32_t ToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void InitQuadEdge(QuadEdgeWalker& w, int32_t startX, int32_t startY, int32_t endX, int32_t endY) {
  w.x = startX;
  w.y = startY;
  w.stepX = Sign(int64_t(endX) - startX);
  w.stepY = Sign(int64_t(endY) - startY);
  const int32_t adx = ToInt32(Abs(int64_t(endX) - startX)), ady = ToInt32(Abs(int64_t(endY) - startY));
  w.length = adx + ady;
  if (adx >= ady) {
    w.yMajor = 0;
    w.error = -adx;
    w.incA = 2 * (adx + ady);
    w.incB = 2 * ady;
  } else {
    w.yMajor = 1;
    w.error = -ady;
    w.incA = 2 * adx;
    w.incB = 2 * (adx + ady);
  }
}

void StepQuadEdge(QuadEdgeWalker& w) {
  if (!w.yMajor) {
    w.error += w.incB;
    if (w.error < 0) {
      w.x += w.stepX;
    } else {
      w.y += w.stepY;
      w.error -= w.incA;
    }
  } else {
    w.error += w.incA;
    if (w.error < 0) {
      w.y += w.stepY;
    } else {
      w.x += w.stepX;
      w.error -= w.incB;
    }
  }
}

int MapPlaneQuad(Plane* dst, const QuadCorners& quad, const Plane* src, const SourceRect& srcRect, uint32_t key) {
  if (!dst || !src || srcRect.width < 1 || srcRect.height < 1) return 0;
  const int32_t bytes = GetPlaneDepth(dst) / 8;
  if (bytes != GetPlaneDepth(src) / 8 || bytes < 1) return 0;
  QuadCorners q = quad;
  for (int i = 0; i < 4; ++i) {
    q.x[i] = ClampCoordinate(q.x[i]);
    q.y[i] = ClampCoordinate(q.y[i]);
  }
  SpanTarget t{dst, GetPlaneWidth(dst), GetPlaneHeight(dst), bytes,
               int64_t(GetPlaneWidth(src)) - srcRect.left, int64_t(srcRect.width) - 1, {0, 0, 0}, 0};
  SetKey(t, key);
  QuadEdgeWalker a, b;
  InitQuadEdge(a, q.x[0], q.y[0], q.x[1], q.y[1]);
  InitQuadEdge(b, q.x[3], q.y[3], q.x[2], q.y[2]);
  const int64_t maxLength = std::max(a.length, b.length), minLength = std::min(a.length, b.length);
  int64_t g = -maxLength;
  int64_t rowError = -(int64_t(srcRect.height) - 1);
  const int64_t rowInc = maxLength ? 2 * (int64_t(srcRect.height) - 1) : 0;
  int64_t row = srcRect.top;
  for (int64_t j = 0; j <= maxLength; ++j) {
    const uint8_t* srcRow = row <= INT32_MAX ? GetPixelAddress(src, srcRect.left, int32_t(row)) : nullptr;
    if (!srcRow) return 0;
    DrawSpan(t, a.x, a.y, b.x, b.y, srcRow);
    rowError += rowInc;
    if (rowError > 0) {
      const int64_t moves = CeilDiv(rowError, 2 * maxLength);
      row += moves;
      rowError -= moves * 2 * maxLength;
    }
    if (a.length > b.length) {
      g += 2 * minLength;
      if (g >= 0) {
        g -= 2 * maxLength;
        StepQuadEdge(b);
      }
      StepQuadEdge(a);
    } else if (b.length > a.length) {
      g += 2 * minLength;
      if (g >= 0) {
        g -= 2 * maxLength;
        StepQuadEdge(a);
      }
      StepQuadEdge(b);
    } else {
      StepQuadEdge(a);
      StepQuadEdge(b);
    }
  }
  return 1;
}

int RotatePlaneRect(Plane* dst, int32_t left, int32_t top, int32_t right, int32_t bottom, const Plane* src,
                    const SourceRect& srcRect, int32_t angle, uint32_t key) {
  const int64_t s = SineTable[uint32_t(angle) & 2047], c = SineTable[(uint32_t(angle) + 512) & 2047];
  const int64_t x0 = left, y0 = top, x1 = right, y1 = bottom;
  const int64_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  auto turnX = [&](int64_t x, int64_t y) { return cx + (((x - cx) * c - (y - cy) * s) >> 16); };
  auto turnY = [&](int64_t x, int64_t y) { return cy + (((x - cx) * s + (y - cy) * c) >> 16); };
  const int64_t X0 = turnX(x0, y0), Y0 = turnY(x0, y0);
  const int64_t X1 = turnX(x0, y1), Y1 = turnY(x0, y1);
  QuadCorners q{};
  q.x[0] = ToInt32(X0), q.y[0] = ToInt32(Y0);
  q.x[1] = ToInt32(X1), q.y[1] = ToInt32(Y1);
  q.x[2] = ToInt32(x0 + x1 - X0), q.y[2] = ToInt32(y0 + y1 - Y0);
  q.x[3] = ToInt32(x0 + x1 - X1), q.y[3] = ToInt32(y0 + y1 - Y1);
  return MapPlaneQuad(dst, q, src, srcRect, key);
}
