// srand ... ftoa: integer maths, random numbers, table trigonometry in 2048
// steps per turn, and the single-precision library functions (computed in
// double, rounded to single on return).
#include <cmath>
#include <cstring>

#include "gfx/blit/lookup_tables.h"
#include "platform/format.h"
#include "script/vm/builtins.h"
#include "stdlib/builtin_args.h"
#include "stdlib/maths.h"
#include "stdlib/random.h"
#include "stdlib/stdlib_core.h"

using stdlib_args::AsFloat;
using stdlib_args::FloatBits;

// The smaller magnitude times 256 over the larger gives a table index of 0..256, which covers an
// eighth of a turn; the subtraction from 512 and the two mirrors by sign extend it to the full
// circle. For (-5, 5) the index is 256, the x mirror takes that entry from 1024, and the positive
// y leaves the result there.
int32_t TableAtan2(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 0;
  // 64-bit magnitudes: |INT32_MIN| and the product by 256 both fit.
  const int64_t ax = x < 0 ? -int64_t{x} : x;
  const int64_t ay = y < 0 ? -int64_t{y} : y;
  const int32_t* atan = AtanTable;
  if (!atan) return 0;
  // Dividing by the larger magnitude keeps the divisor above zero, since (0, 0) has already
  // returned.
  int32_t d = ax >= ay ? atan[(ay * 256) / ax] : 512 - atan[(ax * 256) / ay];
  if (x <= 0) d = 1024 - d;
  if (y <= 0) d = 2048 - d;
  // On the +x axis y is 0 and takes the second mirror, so a table entry of 0 becomes 2048 here;
  // the mask turns it back into 0.
  return d & 2047;
}

int32_t TableSine(uint32_t angle) { return SineTable ? SineTable[angle & 2047] : 0; }

namespace {

uint32_t SRand(uint32_t* args) {
  SeedRandom(args[0]);
  return 1;
}

// Clearing the top bit keeps the result non-negative when a script reads it as a signed integer.
uint32_t Rand(uint32_t*) { return NextRandom() & 0x7FFFFFFFu; }

// -2147483648 stays itself.
uint32_t Abs(uint32_t* args) {
  const int32_t x = static_cast<int32_t>(args[0]);
  // Negated as unsigned, because signed negation of the most negative value would overflow.
  return x > 0 ? args[0] : 0u - args[0];
}

uint32_t Sgn(uint32_t* args) {
  const int32_t x = static_cast<int32_t>(args[0]);
  return static_cast<uint32_t>(x > 0 ? 1 : x < 0 ? -1 : 0);
}

uint32_t TSin(uint32_t* args) { return static_cast<uint32_t>(TableSine(args[0])); }
// Cosine is sine a quarter turn ahead, 512 of 2048 steps. The sum may wrap at 32 bits, as 2^32 is
// a multiple of 2048.
uint32_t TCos(uint32_t* args) { return static_cast<uint32_t>(TableSine(args[0] + 512)); }
uint32_t TAtan(uint32_t* args) {
  return static_cast<uint32_t>(TableAtan2(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])));
}

uint32_t Random(uint32_t*) { return FloatBits(UnitFloatFromRandom(NextRandom())); }

// Each instantiation is a separate handler with the plain builtin signature, so the function to
// call needs no runtime lookup.
template <double (*Fn)(double)>
uint32_t Unary(uint32_t* args) {
  return FloatBits(static_cast<float>(Fn(static_cast<double>(AsFloat(args[0])))));
}

// The std functions are overloaded; these wrappers fix the double version and give Unary one
// unambiguous function to take as its argument.
double Fabs(double x) { return std::fabs(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Log(double x) { return std::log(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }

uint32_t Pow(uint32_t* args) {
  return FloatBits(static_cast<float>(std::pow(static_cast<double>(AsFloat(args[0])), static_cast<double>(AsFloat(args[1])))));
}

// "%f" of the value widened to double, cut at the end of the script block
// that holds the buffer.
uint32_t FtoA(uint32_t* args) {
  const size_t room = arena::BytesAvailable(args[0]);
  char* out = room ? static_cast<char*>(arena::Check(args[0], room)) : nullptr;
  if (!out) return 0;
  const double value = AsFloat(args[1]);
  uint32_t words[2];
  // FormatWords takes its arguments as 32-bit words, so the double is passed as its two halves.
  memcpy(words, &value, sizeof words);
  FormatWords(out, room, "%f", words, 2);
  return 1;
}

}  // namespace

void RegisterMathsBuiltins() {
  SetBuiltinHandler("srand", SRand);
  SetBuiltinHandler("rand", Rand);
  SetBuiltinHandler("abs", Abs);
  SetBuiltinHandler("sgn", Sgn);
  SetBuiltinHandler("tsin", TSin);
  SetBuiltinHandler("tcos", TCos);
  SetBuiltinHandler("tatan", TAtan);
  SetBuiltinHandler("random", Random);
  SetBuiltinHandler("fabs", Unary<Fabs>);
  SetBuiltinHandler("sqrt", Unary<Sqrt>);
  SetBuiltinHandler("pow", Pow);
  SetBuiltinHandler("log", Unary<Log>);
  SetBuiltinHandler("exp", Unary<Exp>);
  SetBuiltinHandler("floor", Unary<Floor>);
  SetBuiltinHandler("ceil", Unary<Ceil>);
  SetBuiltinHandler("sin", Unary<Sin>);
  SetBuiltinHandler("cos", Unary<Cos>);
  SetBuiltinHandler("tan", Unary<Tan>);
  SetBuiltinHandler("asin", Unary<Asin>);
  SetBuiltinHandler("acos", Unary<Acos>);
  SetBuiltinHandler("atan", Unary<Atan>);
  SetBuiltinHandler("ftoa", FtoA);
}
