// RotateBlit and BilinearBlit: the turned bounding box, its clipping and the
// 16.16 walk handed to the kernel.
#include "gfx/blit/rotate_blit.h"

#include <cstdlib>
#include <utility>

#include "gfx/blit/blit_common.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"

namespace {

using i128 = __int128;

// What Prepare works out for one turned blit. The rectangles stay in 64 bits here and are narrowed
// to int32 only by the callers, once both have been clipped.
struct Setup {
  WideRect box;  // clipped destination box
  WideRect S;    // clipped source rectangle
  // U runs along the source columns and V along its rows, in 16.16. The x steps are the change per
  // destination column and the y steps per destination row, and start belongs to the top left
  // pixel of the clipped box.
  int32_t startU, startV, stepUx, stepVx, stepUy, stepVy;
};

// The set-up of a turned blit: the rectangles reordered (mirroring an axis
// given reversed), the destination rectangle's box turned by the angle about
// its centre and cut to the destination's clip, the source rectangle cut to
// the source (and mask) plane, and the 16.16 start and steps of the source
// walk. In 64- and 128-bit arithmetic; the 16.16 results are taken to their
// low 32 bits, the width the kernels walk in.
bool Prepare(const Plane* dst, const PlaneRect* dstRect, const Plane* src,
             const PlaneRect* srcRect, const Plane* mask, int32_t angle, Setup* out) {
  WideRect D = dstRect ? Widen(*dstRect) : WideRect{0, 0, GetPlaneWidth(dst), GetPlaneHeight(dst)};
  WideRect S = srcRect ? Widen(*srcRect) : WideRect{0, 0, GetPlaneWidth(src), GetPlaneHeight(src)};
  bool mirrorX = false, mirrorY = false;
  // Each swap flips the flag for its axis, so reversing both rectangles on one axis cancels out.
  // Order matters: IsEmpty sees the rectangles after the swaps, so a reversed one is not mistaken
  // for an empty one.
  if (D.left > D.right) std::swap(D.left, D.right), mirrorX = true;
  if (D.top > D.bottom) std::swap(D.top, D.bottom), mirrorY = true;
  if (S.left > S.right) std::swap(S.left, S.right), mirrorX = !mirrorX;
  if (S.top > S.bottom) std::swap(S.top, S.bottom), mirrorY = !mirrorY;
  if (IsEmpty(D) || IsEmpty(S)) return false;

  const WideRect K = ClipOf(dst);
  // The mask is addressed with source coordinates, so a source pixel beyond the mask's edge has no
  // mask pixel and is left out.
  WideRect B{0, 0, GetPlaneWidth(src), GetPlaneHeight(src)};
  if (mask) B = Intersect(B, WideRect{0, 0, GetPlaneWidth(mask), GetPlaneHeight(mask)});
  if (IsEmpty(B)) return false;

  // Taken before D and S are clipped. The scale is the ratio of the full rectangles, and clipped
  // sizes would change it as soon as an edge was cut.
  const int64_t dW = D.right - D.left, dH = D.bottom - D.top;
  const int64_t sW = S.right - S.left, sH = S.bottom - S.top;

  // Only the low 11 bits count; negated in unsigned arithmetic, so any
  // 32-bit angle is fine.
  const uint32_t a = (mirrorX != mirrorY) ? 0u - uint32_t(angle) : uint32_t(angle);
  const int64_t sn = SineTable[a & 0x7FF];
  // The cosine is the sine a quarter turn on, 512 of 2048 steps. The mask wraps the index: 1792 +
  // 512 = 2304 becomes 256.
  const int64_t cs = SineTable[(a + 512) & 0x7FF];

  // Width and height of the upright box round the turned rectangle, rounded to whole pixels. For a
  // 100 x 40 rectangle with sn = 65536 and cs = 0 this gives 40 x 100.
  const int64_t boxW = (std::llabs(cs * dW) + std::llabs(sn * dH) + 0x8000) >> 16;
  const int64_t boxH = (std::llabs(cs * dH) + std::llabs(sn * dW) + 0x8000) >> 16;
  WideRect box;
  // Keeps the box on the rectangle's centre: a rectangle from 10 to 110 with boxW = 40 gives left
  // = 10 + 50 - 20 = 40 and right = 80.
  box.left = D.left + dW / 2 - boxW / 2;
  box.top = D.top + dH / 2 - boxH / 2;
  box.right = box.left + boxW;
  box.bottom = box.top + boxH;

  // From here on D is the visible part of the box, no longer the caller's rectangle.
  D = Intersect(box, K);
  if (IsEmpty(D)) return false;
  // m and n are the columns and rows the clip took from the side where the source walk begins,
  // which is the right or bottom side on a mirrored axis. cx and cy are then what is left of the
  // way to the box centre.
  const int64_t m = mirrorX ? box.right - D.right : D.left - box.left;
  const int64_t cx = boxW / 2 - m;
  const int64_t n = mirrorY ? box.bottom - D.bottom : D.top - box.top;
  const int64_t cy = boxH / 2 - n;

  S = Intersect(S, B);
  if (IsEmpty(S)) return false;

  const int64_t width = D.right - D.left, height = D.bottom - D.top;
  // Offset of the first pixel from the centre. With boxW = 10 and no clipping, cx is 5: the plain
  // walk goes from -5 up to 4, the mirrored one starts at 10 - 5 - 1 = 4 and goes down to -5,
  // covering the same offsets.
  const int64_t x0 = mirrorX ? width - cx - 1 : -cx;
  const int64_t y0 = mirrorY ? height - cy - 1 : -cy;

  // The offset is turned first and scaled to source size after. The products can pass 64 bits,
  // hence i128. sW / 2 drops half a pixel when sW is odd, and 0x8000 puts it back: 5 gives 2.5.
  const i128 u = i128(x0 * cs - y0 * sn) * sW / dW + (i128(S.left + sW / 2) << 16) +
                 ((sW & 1) ? 0x8000 : 0);
  const i128 v = i128(y0 * cs + x0 * sn) * sH / dH + (i128(S.top + sH / 2) << 16) +
                 ((sH & 1) ? 0x8000 : 0);
  // The same turn and scale for a move of one pixel. With cs = 65536, sW = 50 and dW = 100, stepUx
  // is 32768, half a source pixel per column.
  int64_t stepUx = int64_t(i128(cs) * sW / dW), stepVx = int64_t(i128(sn) * sH / dH);
  int64_t stepUy = -int64_t(i128(sn) * sW / dW), stepVy = int64_t(i128(cs) * sH / dH);
  // A mirrored axis walks backwards from the far-end start chosen in x0 or y0, so start and steps
  // must change together.
  if (mirrorX) stepUx = -stepUx, stepVx = -stepVx;
  if (mirrorY) stepUy = -stepUy, stepVy = -stepVy;

  out->box = D;
  out->S = S;
  out->startU = int32_t(uint32_t(uint64_t(u)));
  out->startV = int32_t(uint32_t(uint64_t(v)));
  out->stepUx = int32_t(uint32_t(uint64_t(stepUx)));
  out->stepVx = int32_t(uint32_t(uint64_t(stepVx)));
  out->stepUy = int32_t(uint32_t(uint64_t(stepUy)));
  out->stepVy = int32_t(uint32_t(uint64_t(stepVy)));
  return true;
}

// The common body of both front ends, which differ only in the tables and lookup pointer they
// pass. Every refusal comes before the kernel call, so a result of 0 means no pixel was written.
int TurnedBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src, const PlaneRect* srcRect,
               const Plane* mask, const BlendRecord* blend, int32_t angle,
               RotateKernelFn (*table)[DEPTH_PAIR_COUNT],
               RotateMaskKernelFn (*maskTable)[DEPTH_PAIR_COUNT], const uint8_t** currentLut) {
  if (!dst || !src) return 0;
  BlendRecord rec = ReadBlendRecord(blend);
  if (!BlendTypeAccepted(rec)) return 0;
  const int32_t pair = DepthPairIndex(GetPlaneDepth(src), GetPlaneDepth(dst));
  if (pair < 0) return 0;

  Setup setup;
  if (!Prepare(dst, dstRect, src, srcRect, mask, angle, &setup)) return 0;

  BlendFold fold{};
  if (!FoldBlendRecord(rec, mask != nullptr, currentLut, &fold)) return 0;

  const int32_t width = int32_t(setup.box.right - setup.box.left);
  const int32_t height = int32_t(setup.box.bottom - setup.box.top);
  uint8_t* dstPixels = GetPixelAddress(dst, int32_t(setup.box.left), int32_t(setup.box.top));
  if (!dstPixels) return 0;
  // The row below lies at minus the pitch, so the kernel starts at the top row and adds a negated
  // pitch for each next one.
  const int32_t dstStep = GetPlaneDepth(dst) / 8, dstRowStep = -dst->pitch;
  const PlaneRect clip{int32_t(setup.S.left), int32_t(setup.S.top), int32_t(setup.S.right),
                       int32_t(setup.S.bottom)};
  const KernelCall call{rec, PlaneColourTable(dst), PlaneColourTable(src), fold.lut};

  // Drawing a plane onto itself: the kernel reads a copy of the source rows.
  HeldPlane heldSource, heldMask;
  const Plane* source = heldSource.Hold(src, src == dst, clip.top, clip.bottom);

  // The fold may find that the mask plays no part. The plain table is used then, though the mask's
  // size has still cut the source rectangle in Prepare.
  if (fold.masked && mask) {
    if (GetPlaneDepth(mask) < 8) return 0;  // no byte per pixel to read
    const Plane* maskPlane = heldMask.Hold(mask, mask == dst, clip.top, clip.bottom);
    // Masked rows are numbered after the plain ones but their table starts at zero, so row
    // MASKED_ROW_FIRST is entry 0.
    RotateMaskKernelFn fn = maskTable[fold.row - MASKED_ROW_FIRST][pair];
    if (fn)
      fn(dstPixels, dstStep, dstRowStep, source, maskPlane, width, height, &clip, setup.startU,
         setup.startV, setup.stepUx, setup.stepVx, setup.stepUy, setup.stepVy, &call);
    return 1;
  }
  RotateKernelFn fn = table[fold.row][pair];
  if (fn)
    fn(dstPixels, dstStep, dstRowStep, source, width, height, &clip, setup.startU, setup.startV,
       setup.stepUx, setup.stepVx, setup.stepUy, setup.stepVy, &call);
  return 1;
}

}  // namespace

int RotateBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src, const PlaneRect* srcRect,
               const Plane* mask, const BlendRecord* blend, int32_t angle) {
  return TurnedBlit(dst, dstRect, src, srcRect, mask, blend, angle, RotateKernelTable,
                    RotateMaskKernelTable, &CurrentRotateLut);
}

int BilinearBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src,
                 const PlaneRect* srcRect, const Plane* mask, const BlendRecord* blend,
                 int32_t angle) {
  return TurnedBlit(dst, dstRect, src, srcRect, mask, blend, angle, BilinearKernelTable,
                    BilinearMaskKernelTable, &CurrentBilinearLut);
}

// Runs the same Prepare as the drawing calls, so the numbers match what a kernel would get. Depths
// and the blend record take no part, and out is left untouched on false.
bool ComputeRotateSetup(const Plane* dst, const PlaneRect* dstRect, const Plane* src,
                        const PlaneRect* srcRect, const Plane* mask, int32_t angle,
                        RotateSetup* out) {
  if (!dst || !src || !out) return false;
  Setup s;
  if (!Prepare(dst, dstRect, src, srcRect, mask, angle, &s)) return false;
  out->box = {int32_t(s.box.left), int32_t(s.box.top), int32_t(s.box.right), int32_t(s.box.bottom)};
  out->srcClip = {int32_t(s.S.left), int32_t(s.S.top), int32_t(s.S.right), int32_t(s.S.bottom)};
  out->startU = s.startU;
  out->startV = s.startV;
  out->stepUx = s.stepUx;
  out->stepVx = s.stepVx;
  out->stepUy = s.stepUy;
  out->stepVy = s.stepVy;
  return true;
}
