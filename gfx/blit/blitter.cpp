// The holder of the blitter object, its start and end, and the plain
// integer blitter.
#include "gfx/blit/blitter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "gfx/blit/blitter_rows.h"
#include "platform/cpu_info.h"

using namespace blitter_rows;

namespace {

// The row number is widened before the multiplication, so a large offset does not overflow 32
// bits. The stride may be negative: with -640, row 3 starts 1920 bytes before p.
inline uint8_t* Row(uint8_t* p, int32_t stride, int32_t j) {
  return p + static_cast<ptrdiff_t>(j) * stride;
}
inline const uint8_t* Row(const uint8_t* p, int32_t stride, int32_t j) {
  return p + static_cast<ptrdiff_t>(j) * stride;
}

// N is the number of bytes per pixel: 4, 3 or 2, where 2 means 555. The weight is the same for the
// whole rectangle, so it is worked out once and the rows are then mixed one by one.
template <int N>
void Opacity(uint32_t opacity, int32_t width, int32_t height, uint8_t* out, int32_t outStride,
             const uint8_t* back, int32_t backStride, const uint8_t* fore, int32_t foreStride) {
  // Only the low byte of the opacity counts. The weight runs from 0 to 256: 127 stays 127, 128
  // becomes 129 and 255 becomes 256, which gives exactly the fore pixel. With back 100, fore 50
  // and opacity 128, the mix is 100 + ((-50 * 129) >> 8) = 100 - 26 = 74.
  const int32_t w = BlitterWeight(opacity & 255);
  for (int32_t j = 0; j < height; ++j)
    OpacityRow<N>(w, 0, width, Row(out, outStride, j), Row(back, backStride, j),
                  Row(fore, foreStride, j));
}

// This works like Opacity, with the key colour handed to the row routine as well, since the choice
// between mixing and skipping is made per pixel.
template <int N>
void OpacityKey(uint32_t opacity, int32_t width, int32_t height, uint8_t* out, int32_t outStride,
                const uint8_t* back, int32_t backStride, const uint8_t* fore, int32_t foreStride,
                uint32_t key) {
  const int32_t w = BlitterWeight(opacity & 255);
  for (int32_t j = 0; j < height; ++j)
    OpacityKeyRow<N>(w, key, 0, width, Row(out, outStride, j), Row(back, backStride, j),
                     Row(fore, foreStride, j));
}

// No weight is prepared here because each pixel takes its own from the mask. The mask has its own
// stride, so its rows need not be laid out like those of the colour planes.
template <int N>
void MaskAlpha(const uint8_t* mask, int32_t maskStride, int32_t width, int32_t height,
               uint8_t* out, int32_t outStride, const uint8_t* back, int32_t backStride,
               const uint8_t* fore, int32_t foreStride) {
  for (int32_t j = 0; j < height; ++j)
    MaskAlphaRow<N>(Row(mask, maskStride, j), 0, width, Row(out, outStride, j),
                    Row(back, backStride, j), Row(fore, foreStride, j));
}

// The source takes the place of the back operand, and the one colour is mixed into it by strength,
// so there is no fore plane to step through.
template <int N>
void Tint(uint32_t strength, int32_t width, int32_t height, uint8_t* out, int32_t outStride,
          const uint8_t* src, int32_t srcStride, uint32_t colour) {
  const int32_t w = BlitterWeight(strength & 255);
  for (int32_t j = 0; j < height; ++j)
    TintRow<N>(w, colour, 0, width, Row(out, outStride, j), Row(src, srcStride, j));
}

// The two process-wide words of the MMX test.
int32_t g_mmxComputed = 0;
// This means something only once g_mmxComputed is 1; until then its 0 does not say that MMX is
// absent.
int32_t g_mmxAvailable = 0;

}  // namespace

// This and the eleven methods after it only pick the pixel size for the shared loops: 32 uses four
// bytes, 24 three and 555 two. Operations not overridden here keep the empty bodies of CDxBltMMX.
void CDxBltASM::BlitOpacityKey32(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                                 const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs,
                                 uint32_t key) {
  OpacityKey<4>(o, w, h, out, os, b, bs, f, fs, key);
}
void CDxBltASM::BlitMaskAlpha32(const uint8_t* m, int32_t ms, int32_t w, int32_t h, uint8_t* out,
                                int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                                int32_t fs) {
  MaskAlpha<4>(m, ms, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitOpacity32(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                              const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs) {
  Opacity<4>(o, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitTint32(uint32_t s, int32_t w, int32_t h, uint8_t* out, int32_t os,
                           const uint8_t* src, int32_t ss, uint32_t colour) {
  Tint<4>(s, w, h, out, os, src, ss, colour);
}
void CDxBltASM::BlitOpacityKey24(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                                 const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs,
                                 uint32_t key) {
  OpacityKey<3>(o, w, h, out, os, b, bs, f, fs, key);
}
void CDxBltASM::BlitMaskAlpha24(const uint8_t* m, int32_t ms, int32_t w, int32_t h, uint8_t* out,
                                int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                                int32_t fs) {
  MaskAlpha<3>(m, ms, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitOpacity24(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                              const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs) {
  Opacity<3>(o, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitTint24(uint32_t s, int32_t w, int32_t h, uint8_t* out, int32_t os,
                           const uint8_t* src, int32_t ss, uint32_t colour) {
  Tint<3>(s, w, h, out, os, src, ss, colour);
}
void CDxBltASM::BlitOpacityKey555(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                                  const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs,
                                  uint32_t key) {
  OpacityKey<2>(o, w, h, out, os, b, bs, f, fs, key);
}
void CDxBltASM::BlitMaskAlpha555(const uint8_t* m, int32_t ms, int32_t w, int32_t h,
                                 uint8_t* out, int32_t os, const uint8_t* b, int32_t bs,
                                 const uint8_t* f, int32_t fs) {
  MaskAlpha<2>(m, ms, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitOpacity555(uint32_t o, int32_t w, int32_t h, uint8_t* out, int32_t os,
                               const uint8_t* b, int32_t bs, const uint8_t* f, int32_t fs) {
  Opacity<2>(o, w, h, out, os, b, bs, f, fs);
}
void CDxBltASM::BlitTint555(uint32_t s, int32_t w, int32_t h, uint8_t* out, int32_t os,
                            const uint8_t* src, int32_t ss, uint32_t colour) {
  Tint<2>(s, w, h, out, os, src, ss, colour);
}

// The object is deleted through CDxBltMMX, whose virtual destructor makes this right for either
// class. Clearing the pointer leaves nothing for a later ShutdownBlitter to delete twice.
CDxBlt0::~CDxBlt0() {
  delete blitter;
  blitter = nullptr;
}

// The answer is kept in process-wide words rather than in the holder, so every holder shares it.
// Both words are constant-initialised, so the call also works from a static initialiser.
int CDxBlt0::IsMmxAvailable() {
  if (!g_mmxComputed) {
    g_mmxAvailable = CpuHasMmx();
    g_mmxComputed = 1;
  }
  return g_mmxAvailable;
}

CDxBlt0 GlobalBlitter;

void InitBlitter() {
  // The old object goes first and the pointer is cleared before the new one is made, so a second
  // call does not leak and the holder never points at freed memory.
  delete GlobalBlitter.blitter;
  GlobalBlitter.blitter = nullptr;
  // The first call comes from a static initialiser, where an escaping exception would end the
  // program. The nothrow form leaves the pointer null instead, so callers must test it before use.
  if (GlobalBlitter.IsMmxAvailable())
    GlobalBlitter.blitter = new (std::nothrow) CDxBltMMX;
  else
    GlobalBlitter.blitter = new (std::nothrow) CDxBltASM;
}

// Calling this twice does no harm, as deleting null does nothing, and InitBlitter can fill the
// holder again afterwards.
void ShutdownBlitter() {
  delete GlobalBlitter.blitter;
  GlobalBlitter.blitter = nullptr;
}

namespace {
// Fills the holder before main; GlobalBlitter is constant-initialised, so it
// exists whatever order the static initialisers run in. Its destructor
// empties it again at exit.
const bool g_blitterStarted = (InitBlitter(), true);
}  // namespace
