// freemap and rotate: a source rectangle mapped forward onto a
// quadrilateral of a destination plane, with integer error accumulators.
// Two edge walkers run down two opposite edges of the quadrilateral; each of
// their steps draws one span between them with pixels taken along one source
// row. Pixels are copied (with an optional colour key), never blended.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// Four corners: corner 0 receives the source's top-left pixel, corner 1 its
// bottom-left, corner 2 its bottom-right and corner 3 its top-right.
struct QuadCorners {
  int32_t x[4], y[4];
};

// A source rectangle as left, top, width, height.
struct SourceRect {
  int32_t left, top, width, height;
};

// A key with any of bits 24 to 31 set is no key.
constexpr uint32_t kNoQuadKey = 0xFFFFFFFFu;

// Walks one edge of the quadrilateral, one coordinate per step: length
// steps in all, adx of them in x and ady in y.
struct QuadEdgeWalker {
  uint16_t yMajor;       // non-zero when the edge is taller than wide
  int32_t x, y;          // current point
  int32_t incA, incB;
  int32_t stepX, stepY;  // -1, 0 or +1
  int32_t error;
  int32_t length;        // |dx| + |dy|
};

// Corners are clamped to +-kQuadCoordinateLimit, so a walker is never longer
// than 4 * kQuadCoordinateLimit steps and no script value makes the mapping
// run for billions of steps.
constexpr int32_t kQuadCoordinateLimit = 32767;

void InitQuadEdge(QuadEdgeWalker& walker, int32_t startX, int32_t startY, int32_t endX, int32_t endY);
void StepQuadEdge(QuadEdgeWalker& walker);

// Draws the source rectangle onto the corners. Destination pixels outside
// the plane are skipped one by one (the clip rectangle is not used); source
// pixels outside the source plane's columns are not drawn. Returns 0 when a
// plane is missing, the source rectangle is empty, the planes differ in
// bytes per pixel or are below 8 bits, or when a span's source row lies
// outside the source plane (what was drawn before stays); 1 otherwise. A
// source pixel equal to a valid key (compared in the source's format) is not
// drawn.
int MapPlaneQuad(Plane* dst, const QuadCorners& quad, const Plane* src, const SourceRect& srcRect, uint32_t key);

// Turns the destination rectangle (left, top) to (right, bottom), both
// inclusive, by angle (2048 steps per turn, clockwise with y growing
// downward) about its centre and maps the source rectangle onto it. Returns
// what MapPlaneQuad returns.
int RotatePlaneRect(Plane* dst, int32_t left, int32_t top, int32_t right, int32_t bottom, const Plane* src,
                    const SourceRect& srcRect, int32_t angle, uint32_t key);
