// Parts of the kernel template that the copy row does not use: the masked
// samplers, through a probe operation that writes the mask byte it is
// given (each destination pixel must get the mask byte at the same source
// position that the copy row samples), and the mix rules.
#include "blit_fixture.h"
#include "gfx/blit/kernel_template.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"

namespace blit_test {
namespace {

struct MaskProbeOp {
  struct Consts {};
  template <class S, class D>
  static Consts Prepare(const KernelCall&) {
    return {};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts&, const Sample& s, uint8_t* d, const uint32_t*) {
    kernel::Store32(d, s.mask | 0x4D000000u);
  }
};

class MaskedTemplateTest : public BlitTest {
 protected:
  void SetUp() override {
    BlitTest::SetUp();
    kernel::RegisterMaskedRow<MaskProbeOp, kernel::PlainCell>(KERNEL_ROW_ALPHA);
  }
  void TearDown() override {
    ClearKernelTables();
    RegisterBasicKernels();
    BlitTest::TearDown();
  }
};

TEST_F(MaskedTemplateTest, MaskIsSampledWhereTheSourceIs) {
  Plane* src = Make(9, 7, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8 | 0x01000000); });
  Plane* mask = Make(9, 7, 8);
  Fill(mask, [](int x, int y) { return uint32_t(x * 16 + y); });
  const BlendRecord alpha{BLEND_ALPHA, 0, 255, 0, 0, 0};
  const PlaneRect d{20, 1, 2, 23}, s{1, 0, 9, 6};  // mirrored, scaled, cut
  for (int sampler = 0; sampler < 3; ++sampler) {
    Plane* where = Make(24, 24, 32);
    Plane* probe = Make(24, 24, 32);
    auto blit = [&](Plane* to, const BlendRecord* rec) {
      return sampler == 0   ? StretchBlit(to, &d, src, &s, mask, rec)
             : sampler == 1 ? RotateBlit(to, &d, src, &s, mask, rec, 200)
                            : BilinearBlit(to, &d, src, &s, mask, rec, 200);
    };
    ASSERT_EQ(blit(where, nullptr), 1);  // copy row: which source pixel lands where
    ASSERT_EQ(blit(probe, &alpha), 1);   // masked row 7: which mask byte
    int drawn = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint32_t at = Get(where, x, y);
        if (at == 0) {  // not drawn by the copy: not by the masked row either
          ASSERT_EQ(Get(probe, x, y), 0u) << "sampler " << sampler << " at " << x << "," << y;
          continue;
        }
        ++drawn;
        const int sx = at & 255, sy = (at >> 8) & 255;
        ASSERT_EQ(Get(probe, x, y), uint32_t(sx * 16 + sy) | 0x4D000000u)
            << "sampler " << sampler << " at " << x << "," << y;
      }
    EXPECT_GT(drawn, 50) << sampler;
  }
}

// The mix rules floor toward minus infinity, so a result never leaves the
// range between d and s, and the full weight lands exactly on s.
TEST(MixRules, FloorAndReachTheSource) {
  struct Case {
    bool coverage;
    uint32_t d, s;
    int32_t w;
    uint32_t want;
  } cases[] = {
      {true, 200, 0, 127, 100},  {true, 0, 255, 254, 254},  {true, 255, 0, 1, 253},
      {false, 200, 0, 256, 0},   {false, 0, 255, 256, 255}, {false, 10, 20, 2, 10},
      {false, 20, 10, 2, 19},    {false, 20, 10, 0, 20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.coverage ? kernel::MixByCoverage(c.d, c.s, c.w) : kernel::MixByWeight(c.d, c.s, c.w),
              c.want)
        << c.coverage << " " << c.d << " " << c.s << " " << c.w;
}

}  // namespace
}  // namespace blit_test
