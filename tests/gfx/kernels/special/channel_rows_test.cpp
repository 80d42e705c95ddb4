// Rows 22 (channel copy) and 23 (alpha transfer) of the three resampling
// samplers against a model of the rules: every cell and the selectors that
// show the mask rule, scaled, mirrored and turned; the Bilinear cells
// sample by point; refused selectors; threads.
#include "special_fixture.h"

namespace colour_test {
namespace {

// The channels of a selector: blue, green, red and (bit 3) the fourth byte
// of a colour word, or the fields of an Rgb555 word.
uint32_t Mask32(uint32_t bits) {
  return (bits & 1 ? 0xFFu : 0) | (bits & 2 ? 0xFF00u : 0) | (bits & 4 ? 0xFF0000u : 0) |
         (bits & 8 ? 0xFF000000u : 0);
}
uint32_t Mask16(uint32_t bits) {
  return (bits & 1 ? 0x1Fu : 0) | (bits & 2 ? 0x3E0u : 0) | (bits & 4 ? 0x7C00u : 0);
}

// R = (S & M) | (D & ~M): into a 16-bit destination on Rgb555 words (a
// 16-bit source as its bits), otherwise on colour words, the fourth byte
// taking part only from a 32-bit source into a 32- or 8-bit destination;
// an 8-bit destination is written through the inverse map.
uint32_t ModelChannel(int sd, int dd, uint32_t s, uint32_t d, uint32_t selector,
                      const uint32_t* sPal, const uint32_t* dPal) {
  if (dd == 16) {
    const uint32_t m = Mask16(selector & 7);
    const uint32_t sw = sd == 16 ? s : To555(ColourOf(sd, s, sPal));
    return ((sw & m) | (d & ~m)) & 0xFFFF;
  }
  const uint32_t m = Mask32(selector & (sd == 32 && (dd == 32 || dd == 8) ? 15 : 7));
  const uint32_t sw = sd == 32 ? s : ColourOf(sd, s, sPal);
  const uint32_t dw = dd == 8 ? dPal[d] : d;
  const uint32_t r = (sw & m) | (dw & ~m);
  if (dd == 8) return InversePaletteMap[To555(r & 0xFFFFFF)];
  return dd == 24 ? r & 0xFFFFFF : r;
}

// The source's top byte written over the destination's top byte.
uint32_t ModelTopByte(int sd, int dd, uint32_t s, uint32_t d) {
  const uint32_t top = (s >> (sd - 8)) & 255;
  const int at = dd - 8;
  return (d & ~(0xFFu << at)) | top << at;
}

class ChannelRowsTest : public SpecialKernelTest {};

TEST_F(ChannelRowsTest, EveryCellFollowsTheModel) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const PlaneRect d{13, 1, 1, 10}, s{0, 0, 7, 5};  // mirrored, scaled up
  const int angle = 300;
  struct Use {
    uint8_t type, selector;
  } uses[] = {{BLEND_CHANNEL_COPY, 1}, {BLEND_CHANNEL_COPY, 6}, {BLEND_CHANNEL_COPY, 7},
              {BLEND_CHANNEL_COPY, 8}, {BLEND_CHANNEL_COPY, 9}, {BLEND_CHANNEL_COPY, 0xFD},
              {BLEND_ALPHA_TRANSFER, 0}};
  for (const Use& use : uses)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true})  // never read by these rows
        for (Sampler k : {STRETCH, ROTATE}) {
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          SCOPED_TRACE(testing::Message() << "type " << int(use.type) << " selector " << int(use.selector)
                                          << " s" << sd << "d" << dd << (mapping ? " mapped" : "")
                                          << " sampler " << k);
          ColourMappingFlag = mapping;
          const BlendRecord rec{use.type, use.selector, 0, 0, 0, 0};  // opacity 0 still draws
          Plane* src = Make(7, 5, sd);
          Plane* dst = Make(14, 11, dd);
          FillNoise(src, 1);
          FillNoise(dst, 2);
          int drawn = 0;
          ASSERT_NO_FATAL_FAILURE(
              ExpectPointSampled(k, dst, &d, src, &s, rec, angle, &drawn, [&](uint32_t sp, uint32_t old) {
                return use.type == BLEND_ALPHA_TRANSFER
                           ? ModelTopByte(sd, dd, sp, old)
                           : ModelChannel(sd, dd, sp, old, use.selector, PlaneColourTable(src), PlaneColourTable(dst));
              }));
          EXPECT_GT(drawn, 40);
        }
}

// Neither row is filtered: BilinearBlit draws what RotateBlit draws.
TEST_F(ChannelRowsTest, BilinearDrawsAsRotate) {
  const PlaneRect d{2, 1, 15, 12}, s{0, 0, 6, 5};
  for (const BlendRecord& rec : {BlendRecord{BLEND_CHANNEL_COPY, 15, 0, 0, 0, 0},
                                 BlendRecord{BLEND_ALPHA_TRANSFER, 0, 0, 0, 0, 0}})
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      Plane* src = Make(6, 5, kDepths[pair / 4]);
      Plane* a = Make(16, 13, kDepths[pair % 4]);
      Plane* b = Make(16, 13, kDepths[pair % 4]);
      FillNoise(src, 3);
      FillNoise(a, 4);
      FillNoise(b, 4);
      ASSERT_EQ(RotateBlit(a, &d, src, &s, nullptr, &rec, 170), 1);
      ASSERT_EQ(BilinearBlit(b, &d, src, &s, nullptr, &rec, 170), 1);
      EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "type " << int(rec.type) << " pair " << pair;
    }
}

// Single pixels worked out by hand.
TEST_F(ChannelRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    uint8_t type, selector;
    uint32_t src, dst, want;
  } cases[] = {
      {"selector 7 s24d32 keeps the fourth byte", 24, 32, BLEND_CHANNEL_COPY, 7, 0x123456, 0xAB000000, 0xAB123456},
      {"selector 15 s32d32 copies all four bytes", 32, 32, BLEND_CHANNEL_COPY, 15, 0x11223344, 0xAABBCCDD, 0x11223344},
      {"selector 8 s32d32 copies the fourth byte", 32, 32, BLEND_CHANNEL_COPY, 8, 0x11223344, 0xAABBCCDD, 0x11BBCCDD},
      {"selector 8 s24d32 copies nothing", 24, 32, BLEND_CHANNEL_COPY, 8, 0x112233, 0xAABBCCDD, 0xAABBCCDD},
      {"selector 1 s16d16 keeps bit 15 and red, green", 16, 16, BLEND_CHANNEL_COPY, 1, 0x801F, 0xFFE0, 0xFFFF},
      {"selector 4 s16d16 takes red only", 16, 16, BLEND_CHANNEL_COPY, 4, 0xFFFF, 0x0000, 0x7C00},
      {"alpha transfer s32d32 moves only byte 3", 32, 32, BLEND_ALPHA_TRANSFER, 0, 0x7F000000, 0x00FFFFFF, 0x7FFFFFFF},
      {"alpha transfer s32d8 writes the alpha as index", 32, 8, BLEND_ALPHA_TRANSFER, 0, 0x42123456, 0x07, 0x42},
      {"alpha transfer s8d32 writes the index into byte 3", 8, 32, BLEND_ALPHA_TRANSFER, 0, 0x99, 0x00123456, 0x99123456},
      {"alpha transfer s24d16 writes the high byte", 24, 16, BLEND_ALPHA_TRANSFER, 0, 0xC00000, 0x1234, 0xC034},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      const BlendRecord rec{c.type, c.selector, 0, 0, 0, 0};
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, rec, c.want, c.what));
    }
}

// 8-bit into 8-bit goes through the colours for a channel copy and copies
// the index for an alpha transfer, whatever ColourMappingFlag holds.
TEST_F(ChannelRowsTest, EightBitPairs) {
  for (bool mapping : {false, true}) {
    ColourMappingFlag = mapping;
    Plane* src = Make(1, 1, 8);
    Plane* dst = Make(1, 1, 8);
    FillNoise(src, 9);
    FillNoise(dst, 10);
    Put(src, 0, 0, 200);
    Put(dst, 0, 0, 3);
    const BlendRecord copy{BLEND_CHANNEL_COPY, 7, 0, 0, 0, 0};
    ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &copy), 1);
    EXPECT_EQ(Get(dst, 0, 0), InversePaletteMap[To555(PlaneColourTable(src)[200])]);
    const BlendRecord transfer{BLEND_ALPHA_TRANSFER, 0, 0, 0, 0, 0};
    ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &transfer), 1);
    EXPECT_EQ(Get(dst, 0, 0), 200u);
  }
}

TEST_F(ChannelRowsTest, SelectorWithoutChannelsDrawsNothing) {
  for (uint8_t selector : {0, 16, 0xF0}) {
    Plane* src = Make(3, 3, 32);
    Plane* dst = Make(3, 3, 32);
    FillNoise(src, 11);
    FillNoise(dst, 12);
    const std::vector<uint8_t> before = Bytes(dst, true);
    const BlendRecord rec{BLEND_CHANNEL_COPY, selector, 255, 0, 0, 0};
    for (Sampler k : {STRETCH, ROTATE, BILINEAR})
      EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 0), 0) << int(selector) << " sampler " << k;
    EXPECT_EQ(Bytes(dst, true), before);
  }
}

TEST_F(ChannelRowsTest, ThreadCountNeverChangesTheResult) {
  for (const BlendRecord& rec : {BlendRecord{BLEND_CHANNEL_COPY, 13, 0, 0, 0, 0},
                                 BlendRecord{BLEND_ALPHA_TRANSFER, 0, 0, 0, 0, 0}})
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE}) {
        SCOPED_TRACE(testing::Message() << "type " << int(rec.type) << " pair " << pair << " sampler " << k);
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec, [](Plane* p) { FillNoise(p, 7); },
            [](Plane* p) { FillNoise(p, 8); }));
      }
}

}  // namespace
}  // namespace colour_test
