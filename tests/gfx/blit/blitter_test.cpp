// The blitter classes: the vector blitter against the plain one and both
// against the row rules; weights, keys and masks at their ends; the holder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gfx/blit/blitter.h"
#include "platform/cpu_info.h"

namespace {

uint32_t Rand(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Rows as the callers pass them: the first pixel at the bottom of the
// block and a negative stride with padding past each row.
struct Block {
  std::vector<uint8_t> bytes;
  int32_t stride;
  uint8_t* first;
  Block(int32_t rowBytes, int32_t height, uint32_t seed) : bytes(size_t(rowBytes + 5) * height) {
    for (uint8_t& b : bytes) b = uint8_t(Rand(seed) >> 7);
    stride = -(rowBytes + 5);
    first = bytes.data() + size_t(rowBytes + 5) * (height - 1);
  }
};

// The row rules, written out per channel.
int Weight(uint32_t v) { return int(v + (v >> 7)); }
uint8_t Mix(int b, int f, int w) { return uint8_t(b + (((f - b) * w) >> 8)); }
uint32_t W5(uint32_t c) { return (c << 3) | (c >> 2); }

// One call of each called family on a block; model: the expected pixel
// given back, fore (or source) and mask bits.
enum Family { OPACITY, OPACITY_KEY, MASK_ALPHA, TINT };
struct Op {
  Family family;
  int bytes;  // 4, 3, 2 (555)
};

void Call(CDxBltMMX& b, Op op, uint32_t v, int32_t w, int32_t h, Block& out, Block& back,
          Block& fore, Block& mask, uint32_t key) {
  const bool same = &out == &back;
  uint8_t* o = out.first;
  const int32_t os = out.stride;
  const uint8_t* bk = same ? o : back.first;
  const int32_t bs = same ? os : back.stride;
  switch (op.family * 3 + (op.bytes == 4 ? 0 : op.bytes == 3 ? 1 : 2)) {
    case 0: b.BlitOpacity32(v, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 1: b.BlitOpacity24(v, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 2: b.BlitOpacity555(v, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 3: b.BlitOpacityKey32(v, w, h, o, os, bk, bs, fore.first, fore.stride, key); break;
    case 4: b.BlitOpacityKey24(v, w, h, o, os, bk, bs, fore.first, fore.stride, key); break;
    case 5: b.BlitOpacityKey555(v, w, h, o, os, bk, bs, fore.first, fore.stride, key); break;
    case 6: b.BlitMaskAlpha32(mask.first, mask.stride, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 7: b.BlitMaskAlpha24(mask.first, mask.stride, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 8: b.BlitMaskAlpha555(mask.first, mask.stride, w, h, o, os, bk, bs, fore.first, fore.stride); break;
    case 9: b.BlitTint32(v, w, h, o, os, fore.first, fore.stride, key); break;
    case 10: b.BlitTint24(v, w, h, o, os, fore.first, fore.stride, key); break;
    default: b.BlitTint555(v, w, h, o, os, fore.first, fore.stride, key); break;
  }
}

// The expected pixel (bytes n) from back, fore/source, mask byte.
void ModelPixel(Op op, uint32_t v, const uint8_t* b, const uint8_t* f, uint8_t m, uint32_t colour,
                uint8_t* out) {
  const int n = op.bytes;
  int w = op.family == MASK_ALPHA ? Weight(m) : Weight(v);
  if (op.family == OPACITY_KEY) {
    bool keyed;
    if (n == 4) keyed = ((f[0] | f[1] << 8 | f[2] << 16) == int(colour & 0xFFFFFF));
    else if (n == 3) keyed = f[0] == (colour & 255) && f[1] == ((colour >> 8) & 255) && f[2] == ((colour >> 16) & 255);
    else keyed = (f[0] | f[1] << 8) == int(colour & 0x7FFF);
    if (keyed) {
      std::memcpy(out, b, n);
      return;
    }
  }
  if (n == 2) {
    const uint32_t bw = b[0] | b[1] << 8, fw = f[0] | f[1] << 8;
    uint32_t r = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t fc = W5((fw >> (5 * k)) & 31);
      uint32_t c;
      if (op.family == TINT) c = (fc * (256 - w) + ((colour >> (8 * k)) & 255) * w) >> 8;
      else c = Mix(int(W5((bw >> (5 * k)) & 31)), int(fc), w);
      r |= (c >> 3) << (5 * k);
    }
    out[0] = uint8_t(r);
    out[1] = uint8_t(r >> 8);
    return;
  }
  for (int k = 0; k < n; ++k)
    out[k] = op.family == TINT ? uint8_t((f[k] * (256 - w) + ((colour >> (8 * k)) & 255) * w) >> 8)
                               : Mix(b[k], f[k], w);
}

const Op kOps[] = {{OPACITY, 4},    {OPACITY, 3},    {OPACITY, 2},    {OPACITY_KEY, 4},
                   {OPACITY_KEY, 3}, {OPACITY_KEY, 2}, {MASK_ALPHA, 4}, {MASK_ALPHA, 3},
                   {MASK_ALPHA, 2}, {TINT, 4},       {TINT, 3},       {TINT, 2}};

// Both blitters give the model's bytes for every width up to past two
// vector blocks, every weight class, with the output apart from the back
// operand and on top of it, and leave the padding alone.
TEST(Blitter, BothClassesFollowTheRowRules) {
  CDxBltMMX vector;
  CDxBltASM plain;
  uint32_t seed = 12345;
  for (const Op& op : kOps)
    for (uint32_t v : {0u, 1u, 100u, 127u, 128u, 200u, 254u, 255u})
      for (int32_t width = 1; width <= 37; width += (width < 18 ? 1 : 7))
        for (bool inPlace : {false, true}) {
          SCOPED_TRACE(testing::Message() << "family " << op.family << " bytes " << op.bytes
                                          << " value " << v << " width " << width
                                          << (inPlace ? " in place" : ""));
          const int32_t height = 3, rowBytes = width * op.bytes;
          Block back(rowBytes, height, Rand(seed)), fore(rowBytes, height, Rand(seed)),
              mask(width, height, Rand(seed)), out(rowBytes, height, Rand(seed));
          // Plant the key in some fore pixels (with its top bits changed
          // where the test must ignore them).
          uint32_t key = Rand(seed) & 0xFFFFFF;
          if (op.bytes == 2) key &= 0x7FFF;
          for (int32_t j = 0; j < height; ++j)
            for (int32_t i = j % 3; i < width; i += 3) {
              uint8_t* f = fore.first + j * fore.stride + i * op.bytes;
              std::memcpy(f, &key, op.bytes == 2 ? 2 : 3);
              if (op.bytes == 4) f[3] = uint8_t(i * 17);
            }
          const uint32_t colour = op.family == TINT ? (Rand(seed) & 0xFFFFFF) : key;
          const uint32_t keyArg = op.family == OPACITY_KEY && op.bytes == 4 ? key | 0xA5000000u : colour;

          Block& target = inPlace ? back : out;
          std::vector<uint8_t> expected = target.bytes;
          const uint8_t* bk0 = back.first;
          for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i) {
              const ptrdiff_t at = (target.first - target.bytes.data()) + j * target.stride + i * op.bytes;
              ModelPixel(op, v, bk0 + j * back.stride + i * op.bytes, fore.first + j * fore.stride + i * op.bytes,
                         mask.first[j * mask.stride + i], colour, expected.data() + at);
            }
          Block backCopy = back, outCopy = out;
          backCopy.first = backCopy.bytes.data() + (back.first - back.bytes.data());
          outCopy.first = outCopy.bytes.data() + (out.first - out.bytes.data());
          Call(vector, op, v, width, height, inPlace ? back : out, back, fore, mask, keyArg);
          Call(plain, op, v, width, height, inPlace ? backCopy : outCopy, backCopy, fore, mask, keyArg);
          EXPECT_EQ((inPlace ? back : out).bytes, expected) << "vector blitter";
          EXPECT_EQ((inPlace ? backCopy : outCopy).bytes, expected) << "plain blitter";
        }
}

// The weight is v + (v >> 7): 128 weighs 129, 100 weighs 100; a mask byte
// of 0 keeps the back pixel, 255 gives the fore pixel exactly.
TEST(Blitter, WeightsAtTheirEnds) {
  CDxBltMMX vector;
  CDxBltASM plain;
  for (CDxBltMMX* b : {&vector, static_cast<CDxBltMMX*>(&plain)}) {
    uint8_t back[4] = {0, 0, 0, 0}, fore[4] = {255, 255, 255, 255}, out[4];
    b->BlitOpacity32(128, 1, 1, out, 4, back, 4, fore, 4);
    EXPECT_EQ(out[0], (255 * 129) >> 8);
    b->BlitOpacity32(100, 1, 1, out, 4, back, 4, fore, 4);
    EXPECT_EQ(out[0], (255 * 100) >> 8);
    const uint8_t masks[2] = {0, 255};
    uint8_t b24[6] = {1, 2, 3, 4, 5, 6}, f24[6] = {200, 150, 100, 50, 25, 0}, o24[6];
    b->BlitMaskAlpha24(masks, 2, 2, 1, o24, 6, b24, 6, f24, 6);
    EXPECT_EQ(std::vector<uint8_t>(o24, o24 + 6), (std::vector<uint8_t>{1, 2, 3, 50, 25, 0}));
  }
}

TEST(Blitter, HolderOwnsTheBlitterChosenAtStart) {
  ASSERT_NE(GlobalBlitter.blitter, nullptr) << "made before main";
  EXPECT_EQ(GlobalBlitter.IsMmxAvailable(), CpuHasMmx());
  const bool plainOnly = dynamic_cast<CDxBltASM*>(GlobalBlitter.blitter) != nullptr;
  EXPECT_EQ(plainOnly, GlobalBlitter.IsMmxAvailable() == 0);
  ShutdownBlitter();
  EXPECT_EQ(GlobalBlitter.blitter, nullptr);
  InitBlitter();
  EXPECT_NE(GlobalBlitter.blitter, nullptr);
}

#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__aarch64__))
// The operations keep their slots in the table of virtual functions (the
// value of a pointer to a virtual member is 1 + its byte offset there).
template <class F>
size_t SlotOf(F pmf) {
  uintptr_t word;
  static_assert(sizeof pmf >= sizeof word);
  std::memcpy(&word, &pmf, sizeof word);
  return (word - 1) / sizeof(void*);
}
TEST(Blitter, CalledOperationsKeepTheirSlots) {
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacityKey32), 0u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitMaskAlpha32), 1u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacity32), 3u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitTint32), 4u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacityKey24), 5u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitMaskAlpha24), 6u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacity24), 8u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitTint24), 9u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacityKey555), 15u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitMaskAlpha555), 16u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitOpacity555), 18u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitTint555), 19u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitSourceKey32), 20u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::Convert555To555), 24u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::Convert32To32), 39u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitDesaturateKey32), 40u);
  EXPECT_EQ(SlotOf(&CDxBltMMX::BlitGreyTint555), 55u);
}
#endif

}  // namespace
