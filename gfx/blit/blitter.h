// The blitter classes: whole-rectangle row operations on raw pixel rows for
// the unscaled opacity, tint and mask-alpha paths.
//
// CDxBltMMX declares 56 operations in a fixed order (blends by a constant
// opacity or by a mask, tints, colour keys, depth conversions, desaturation
// and grey tints, for 32-bit, 24-bit, RGB565 and RGB555 pixels), which
// blitter_test's CalledOperationsKeepTheirSlots pins. Twelve have bodies and
// are called: BlitOpacity, BlitOpacityKey, BlitMaskAlpha and BlitTint for
// 32, 24 and 555; the others do nothing. CDxBltMMX does packed work with
// SSE2 on x86-64; CDxBltASM does the same arithmetic with plain integer
// code. Both give identical bytes.
//
// Rows: each operand is a pointer to its first pixel and a stride, the
// signed byte distance from one row's start to the next (callers pass minus
// the plane's pitch). Width and height are at least 1; the output may be
// the same memory as the back operand.
//
// Weight of an opacity, strength or mask byte v: BlitterWeight (pixels.h),
// w = v + (v >> 7), which differs from the kernels' and the unscaled
// routines' weights; blitter_test's WeightsAtTheirEnds pins it.
// mix(b, f, w) = b + (((f - b) * w) >> 8) per 8-bit channel (arithmetic
// shift), MixByWeight. 555 channels widen by (c << 3) | (c >> 2), are mixed, and narrow
// to their top five bits; bit 15 is written 0.
#pragma once

#include <cstdint>

class CDxBltMMX {
 public:
  // Slots 0..19: per depth 32, 24, 565, 555 the five blends.
  virtual void BlitOpacityKey32(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                                int32_t outStride, const uint8_t* back, int32_t backStride,
                                const uint8_t* fore, int32_t foreStride, uint32_t key);
  virtual void BlitMaskAlpha32(const uint8_t* mask, int32_t maskStride, int32_t width,
                               int32_t height, uint8_t* out, int32_t outStride,
                               const uint8_t* back, int32_t backStride, const uint8_t* fore,
                               int32_t foreStride);
  virtual void BlitMaskTint32() {}
  virtual void BlitOpacity32(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                             int32_t outStride, const uint8_t* back, int32_t backStride,
                             const uint8_t* fore, int32_t foreStride);
  virtual void BlitTint32(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                          int32_t outStride, const uint8_t* src, int32_t srcStride,
                          uint32_t colour);
  virtual void BlitOpacityKey24(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                                int32_t outStride, const uint8_t* back, int32_t backStride,
                                const uint8_t* fore, int32_t foreStride, uint32_t key);
  virtual void BlitMaskAlpha24(const uint8_t* mask, int32_t maskStride, int32_t width,
                               int32_t height, uint8_t* out, int32_t outStride,
                               const uint8_t* back, int32_t backStride, const uint8_t* fore,
                               int32_t foreStride);
  virtual void BlitMaskTint24() {}
  virtual void BlitOpacity24(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                             int32_t outStride, const uint8_t* back, int32_t backStride,
                             const uint8_t* fore, int32_t foreStride);
  virtual void BlitTint24(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                          int32_t outStride, const uint8_t* src, int32_t srcStride,
                          uint32_t colour);
  virtual void BlitOpacityKey565() {}
  virtual void BlitMaskAlpha565() {}
  virtual void BlitMaskTint565() {}
  virtual void BlitOpacity565() {}
  virtual void BlitTint565() {}
  virtual void BlitOpacityKey555(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                                 int32_t outStride, const uint8_t* back, int32_t backStride,
                                 const uint8_t* fore, int32_t foreStride, uint32_t key);
  virtual void BlitMaskAlpha555(const uint8_t* mask, int32_t maskStride, int32_t width,
                                int32_t height, uint8_t* out, int32_t outStride,
                                const uint8_t* back, int32_t backStride, const uint8_t* fore,
                                int32_t foreStride);
  virtual void BlitMaskTint555() {}
  virtual void BlitOpacity555(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                              int32_t outStride, const uint8_t* back, int32_t backStride,
                              const uint8_t* fore, int32_t foreStride);
  virtual void BlitTint555(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                           int32_t outStride, const uint8_t* src, int32_t srcStride,
                           uint32_t colour);
  // Slots 20..23: source keys.
  virtual void BlitSourceKey32() {}
  virtual void BlitSourceKey24() {}
  virtual void BlitSourceKey565() {}
  virtual void BlitSourceKey555() {}
  // Slots 24..39: conversions, source and destination in the order 555,
  // 565, 24, 32.
  virtual void Convert555To555() {}
  virtual void Convert555To565() {}
  virtual void Convert555To24() {}
  virtual void Convert555To32() {}
  virtual void Convert565To555() {}
  virtual void Convert565To565() {}
  virtual void Convert565To24() {}
  virtual void Convert565To32() {}
  virtual void Convert24To555() {}
  virtual void Convert24To565() {}
  virtual void Convert24To24() {}
  virtual void Convert24To32() {}
  virtual void Convert32To555() {}
  virtual void Convert32To565() {}
  virtual void Convert32To24() {}
  virtual void Convert32To32() {}
  // Slots 40..55: desaturation and grey tints, keyed and plain.
  virtual void BlitDesaturateKey32() {}
  virtual void BlitDesaturate32() {}
  virtual void BlitDesaturateKey24() {}
  virtual void BlitDesaturate24() {}
  virtual void BlitDesaturateKey565() {}
  virtual void BlitDesaturate565() {}
  virtual void BlitDesaturateKey555() {}
  virtual void BlitDesaturate555() {}
  virtual void BlitGreyTintKey32() {}
  virtual void BlitGreyTint32() {}
  virtual void BlitGreyTintKey24() {}
  virtual void BlitGreyTint24() {}
  virtual void BlitGreyTintKey565() {}
  virtual void BlitGreyTint565() {}
  virtual void BlitGreyTintKey555() {}
  virtual void BlitGreyTint555() {}
  // Declared after the 56 operations so that it takes no slot among them;
  // the holder deletes the object through this class.
  virtual ~CDxBltMMX() = default;
};

// The same operations in plain integer code, for processors without the
// vector instructions.
class CDxBltASM : public CDxBltMMX {
 public:
  void BlitOpacityKey32(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                        int32_t outStride, const uint8_t* back, int32_t backStride,
                        const uint8_t* fore, int32_t foreStride, uint32_t key) override;
  void BlitMaskAlpha32(const uint8_t* mask, int32_t maskStride, int32_t width, int32_t height,
                       uint8_t* out, int32_t outStride, const uint8_t* back, int32_t backStride,
                       const uint8_t* fore, int32_t foreStride) override;
  void BlitOpacity32(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                     int32_t outStride, const uint8_t* back, int32_t backStride,
                     const uint8_t* fore, int32_t foreStride) override;
  void BlitTint32(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                  int32_t outStride, const uint8_t* src, int32_t srcStride,
                  uint32_t colour) override;
  void BlitOpacityKey24(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                        int32_t outStride, const uint8_t* back, int32_t backStride,
                        const uint8_t* fore, int32_t foreStride, uint32_t key) override;
  void BlitMaskAlpha24(const uint8_t* mask, int32_t maskStride, int32_t width, int32_t height,
                       uint8_t* out, int32_t outStride, const uint8_t* back, int32_t backStride,
                       const uint8_t* fore, int32_t foreStride) override;
  void BlitOpacity24(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                     int32_t outStride, const uint8_t* back, int32_t backStride,
                     const uint8_t* fore, int32_t foreStride) override;
  void BlitTint24(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                  int32_t outStride, const uint8_t* src, int32_t srcStride,
                  uint32_t colour) override;
  void BlitOpacityKey555(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                         int32_t outStride, const uint8_t* back, int32_t backStride,
                         const uint8_t* fore, int32_t foreStride, uint32_t key) override;
  void BlitMaskAlpha555(const uint8_t* mask, int32_t maskStride, int32_t width, int32_t height,
                        uint8_t* out, int32_t outStride, const uint8_t* back, int32_t backStride,
                        const uint8_t* fore, int32_t foreStride) override;
  void BlitOpacity555(uint32_t opacity, int32_t width, int32_t height, uint8_t* out,
                      int32_t outStride, const uint8_t* back, int32_t backStride,
                      const uint8_t* fore, int32_t foreStride) override;
  void BlitTint555(uint32_t strength, int32_t width, int32_t height, uint8_t* out,
                   int32_t outStride, const uint8_t* src, int32_t srcStride,
                   uint32_t colour) override;
};

// Holder of the one blitter object chosen at start.
class CDxBlt0 {
 public:
  constexpr CDxBlt0() = default;
  virtual ~CDxBlt0();
  // 1 when the processor reports MMX (CPUID leaf 1, EDX bit 23); worked out
  // on the first call and kept.
  int IsMmxAvailable();

  CDxBltMMX* blitter = nullptr;  // owned; null when none could be made
};

// The single holder. It is filled by InitBlitter before main runs and
// emptied by ShutdownBlitter at process exit.
extern CDxBlt0 GlobalBlitter;

// Deletes any object the holder owns and makes a CDxBltMMX when MMX is
// available, else a CDxBltASM (null when the allocation fails).
void InitBlitter();
// Deletes the owned object and leaves the holder empty.
void ShutdownBlitter();
