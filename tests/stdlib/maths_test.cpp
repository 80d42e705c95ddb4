// Maths builtins: the Mersenne Twister against the standard library's
// engine, table trigonometry, integer edge values and float results.
#include <cmath>
#include <random>
#include <sstream>

#include "gfx/blit/lookup_tables.h"
#include "stdlib/maths.h"
#include "stdlib/random.h"
#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

// Adds the blit lookup tables to the suite set-up. The static function hides the one in CoreTest,
// so the base has to be called by name, and it runs first.
class MathsTest : public CoreTest {
 protected:
  static void SetUpTestSuite() {
    CoreTest::SetUpTestSuite();
    ASSERT_TRUE(InitBlitTables());
  }
};

// std::mt19937 loaded with the state the 1998 seeding makes.
std::mt19937 ReferenceEngine(uint32_t seed) {
  // The engine's own seeding differs from the old one, so the state goes in through its stream
  // operator, as text: 624 words, then a position.
  std::ostringstream state;
  uint32_t x = seed;
  for (int i = 0; i < 624; ++i) {
    // Each state word joins the upper halves of two successive generator values. Seed 4357 is
    // below 65536, so its upper half is 0; the next value is 300933634, whose upper half is 4591,
    // and the first word is therefore 4591.
    uint32_t word = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    word |= x >> 16;
    x = 69069u * x + 1u;
    state << word << ' ';
  }
  // Position 624 marks every word as used, so the first draw generates a fresh block, as it does
  // after seeding.
  state << 624;
  std::mt19937 engine;
  std::istringstream in(state.str());
  in >> engine;
  return engine;
}

TEST_F(MathsTest, GeneratorMatchesMt19937AfterTheOldSeeding) {
  // 2000 draws run through more than three blocks of 624 words, so regenerating the state is
  // tested as well as the first block. Both sides restart for each seed.
  for (uint32_t seed : {4357u, 1u, 0xFFFFFFFFu, 20261217u}) {
    std::mt19937 reference = ReferenceEngine(seed);
    SeedRandom(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextRandom(), reference()) << "seed " << seed << " draw " << i;
  }
  // rand clears the top bit; srand returns 1.
  EXPECT_EQ(Call("srand", {4357}), 1u);
  // srand has restarted the generator, so the reference must start again from its first draw too.
  std::mt19937 reference = ReferenceEngine(4357);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Call("rand", {}), reference() & 0x7FFFFFFFu);
}

TEST_F(MathsTest, UnseededGeneratorStartsAsSeed4357) {
  // A fresh process (re-executed, not forked): the generator has never been seeded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first draw has to come before any srand in the child process. Only the exit code gets back
  // to the parent, so both comparisons are folded into it: 0 when the unseeded draw equals the
  // seeded one and the reference.
  EXPECT_EXIT(
      {
        const uint32_t first = Call("rand", {});
        Call("srand", {4357});
        exit(first == Call("rand", {}) && first == (ReferenceEngine(4357)() & 0x7FFFFFFFu) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MathsTest, SeedZeroTakesTheClock) {
  EXPECT_EQ(Call("srand", {0}), 1u);
  // The reference is seeded with a literal 0, the sequence srand(0) must not give. One differing
  // draw out of four is enough, since a single draw could agree by chance.
  std::mt19937 zero = ReferenceEngine(0);
  bool differs = false;
  for (int i = 0; i < 4; ++i) differs |= NextRandom() != zero();
  EXPECT_TRUE(differs);
}

TEST_F(MathsTest, RandomFloatIsUnitRangeAndCanReachOne) {
  EXPECT_EQ(UnitFloatFromRandom(0), 0.0f);
  EXPECT_EQ(UnitFloatFromRandom(0x7FFFFFFFu), 1.0f);
  EXPECT_EQ(UnitFloatFromRandom(0xFFFFFFFFu), 1.0f) << "the top bit is cleared first";
  // 0x40000000 is half of the 31-bit range to within single precision, so the result is exactly
  // 0.5.
  EXPECT_EQ(UnitFloatFromRandom(0x40000000u), 0.5f);
  Call("srand", {99});
  for (int i = 0; i < 1000; ++i) {
    // The builtin returns the float's bit pattern in an integer word, so it is turned back before
    // comparing. The upper bound is inclusive because 1.0 can occur.
    const float f = Float(Call("random", {}));
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

TEST_F(MathsTest, IntegerBuiltins) {
  struct Case {
    const char* name;
    std::vector<uint32_t> args;
    int32_t want;
  };
  const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  // A full turn is 2048 steps and 65536 stands for 1.0, so tsin(512) is a quarter turn and gives
  // 65536; 512 + 2048 * 5 wraps to the same angle. tatan takes x before y: {0, 1} points straight
  // up, 512. abs of INT32_MIN stays as it is because its positive value does not fit. In the last
  // case the slope is 1/128, about 2.5 steps, and the result is 2.
  const Case cases[] = {
      {"abs", {u(-7)}, 7},          {"abs", {u(INT32_MIN)}, INT32_MIN}, {"abs", {0}, 0},
      {"sgn", {u(-7)}, -1},         {"sgn", {0}, 0},                    {"sgn", {u(INT32_MIN)}, -1},
      {"sgn", {12}, 1},             {"tsin", {512}, 65536},             {"tsin", {0}, 0},
      {"tsin", {1536}, -65536},     {"tsin", {512 + 2048 * 5}, 65536},  {"tcos", {0}, 65536},
      {"tcos", {1024}, -65536},     {"tcos", {u(-512)}, 0},             {"tatan", {1, 0}, 0},
      {"tatan", {0, 1}, 512},       {"tatan", {u(-1), 0}, 1024},        {"tatan", {0, u(-1)}, 1536},
      {"tatan", {3, 3}, 256},       {"tatan", {u(-3), u(-3)}, 1280},    {"tatan", {0, 0}, 0},
      {"tatan", {u(-3), 3}, 768},   {"tatan", {3, u(-3)}, 1792},
      // Beyond 2^23 the product by 256 needs more than 32 bits.
      {"tatan", {1 << 30, 1 << 30}, 256}, {"tatan", {u(INT32_MIN), 0}, 1024},
      {"tatan", {u(INT32_MIN), u(INT32_MIN)}, 1280}, {"tatan", {0x7FFFFFFF, 1 << 24}, 2},
  };
  for (const Case& c : cases) {
    // A braced argument list has a fixed length, so cases with one and two arguments need separate
    // calls.
    const uint32_t got = c.args.size() == 1 ? Call(c.name, {c.args[0]}) : Call(c.name, {c.args[0], c.args[1]});
    EXPECT_EQ(static_cast<int32_t>(got), c.want) << c.name << "(" << static_cast<int32_t>(c.args[0]) << ")";
  }
  EXPECT_EQ(Call("tcos", {u(-512)}), Call("tcos", {1536}));
}

TEST_F(MathsTest, AtanIsTheInverseOfTheSineTableWithinTwoSteps) {
  for (uint32_t angle = 0; angle < 2048; angle += 7) {
    // Cosine is sine a quarter turn ahead. The index runs past 2047 for the last angles, so
    // TableSine has to wrap it.
    const int32_t x = TableSine(angle + 512), y = TableSine(angle);
    const int32_t back = TableAtan2(x, y);
    const int32_t diff = ((back - static_cast<int32_t>(angle)) + 1024) % 2048 - 1024;
    ASSERT_LE(std::abs(diff), 2) << angle;  // the table steps by 1/256 of the slope
  }
}

TEST_F(MathsTest, FloatFunctionsRoundToSingle) {
  struct Case {
    const char* name;
    float x, y;
    float want;
  };
  // Expected values are computed in double and then narrowed to float, which is the rounding the
  // builtins must match. Functions of one argument leave y at 0.
  const Case cases[] = {
      {"fabs", -2.5f, 0, 2.5f},  {"sqrt", 2.0f, 0, static_cast<float>(std::sqrt(2.0))},
      {"pow", 2.0f, 10.0f, 1024.0f}, {"log", 1.0f, 0, 0.0f},
      {"exp", 1.0f, 0, static_cast<float>(std::exp(1.0))}, {"floor", -1.5f, 0, -2.0f},
      {"ceil", -1.5f, 0, -1.0f},  {"sin", 0.5f, 0, static_cast<float>(std::sin(0.5))},
      {"cos", 0.0f, 0, 1.0f},      {"tan", 0.25f, 0, static_cast<float>(std::tan(0.25))},
      {"asin", 1.0f, 0, static_cast<float>(std::asin(1.0))}, {"acos", 1.0f, 0, 0.0f},
      {"atan", 1.0f, 0, static_cast<float>(std::atan(1.0))},
      {"log", 0.0f, 0, -INFINITY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.name, {Bits(c.x), Bits(c.y)}), Bits(c.want)) << c.name << "(" << c.x << ")";
  // NaN has many bit patterns, so these two results cannot go through the exact bit comparison
  // above.
  EXPECT_TRUE(std::isnan(Float(Call("sqrt", {Bits(-1.0f)}))));
  EXPECT_TRUE(std::isnan(Float(Call("asin", {Bits(2.0f)}))));
}

TEST_F(MathsTest, FtoaFormatsWithPercentFWithinTheBlock) {
  const ScriptAddr buf = arena::Alloc(32);
  EXPECT_EQ(Call("ftoa", {buf, Bits(1.5f)}), 1u);
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "1.500000");
  EXPECT_EQ(Call("ftoa", {buf, Bits(-0.1f)}), 1u);
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "-0.100000") << "widened to double, rounded at six places";
  // 3.4e38 needs 46 bytes: the text is cut at the block's end, not beyond it.
  const ScriptAddr small = arena::Alloc(16);
  // A neighbour to catch an overrun: if the arena places it right after the small block, text
  // written too far would show in its first byte.
  const ScriptAddr after = arena::Alloc(16);
  EXPECT_EQ(Call("ftoa", {small, Bits(3.4e38f)}), 1u);
  // 16 bytes hold 15 characters and the terminator. The call still returns 1, so a cut text is not
  // reported as a failure.
  EXPECT_EQ(strlen(reinterpret_cast<char*>(At(small))), 15u);
  EXPECT_EQ(At(after)[0], 0);
  EXPECT_EQ(Call("ftoa", {0x7FFF0000u, Bits(1.0f)}), 0u);
  arena::Free(buf);
  arena::Free(small);
  arena::Free(after);
}

}  // namespace
