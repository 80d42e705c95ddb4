// bezier, neville, linear and the kf_ builtins. A key array must lie whole
// in script memory (count keys of 16 bytes); otherwise the call fails.
#include "script/vm/builtins.h"
#include "stdlib/builtin_args.h"
#include "stdlib/curves.h"
#include "stdlib/stdlib_core.h"

namespace {

using stdlib_args::AsFloat;
using stdlib_args::FloatBits;

KeyFrame* Keys(uint32_t addr, int32_t count) { return arena::CheckAs<KeyFrame>(addr, static_cast<size_t>(count)); }

uint32_t Bezier(uint32_t* args) {
  return FloatBits(QuadraticBezier(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]), AsFloat(args[3])));
}

uint32_t Neville(uint32_t* args) {
  return FloatBits(NevilleInterpolate(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]), AsFloat(args[3])));
}

uint32_t Linear(uint32_t* args) { return FloatBits(LinearInterpolate(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]))); }

// Only x and y are written, so 8 bytes must be there.
uint32_t KfSetKey(uint32_t* args) {
  float* key = arena::CheckAs<float>(args[0], 2);
  if (!key) return 0;
  key[0] = AsFloat(args[1]);
  key[1] = AsFloat(args[2]);
  return 1;
}

uint32_t KfCalc(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (!args[0] || count <= 0) return 1;  // nothing to prepare
  KeyFrame* keys = Keys(args[0], count);
  if (!keys) return 0;
  PrepareKeyFrames(keys, count);
  return 1;
}

uint32_t KfGetIndex(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (count < 2) return static_cast<uint32_t>(-1);
  const KeyFrame* keys = Keys(args[0], count);
  if (!keys) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(FindKeyFrame(keys, count, AsFloat(args[2])));
}

uint32_t KfGetKey(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (!args[0] || count <= 0) return FloatBits(0.0f);
  const KeyFrame* keys = Keys(args[0], count);
  if (!keys) return FloatBits(0.0f);
  return FloatBits(EvaluateKeyFrames(keys, count, AsFloat(args[2]), static_cast<int32_t>(args[3])));
}

}  // namespace

void RegisterCurveBuiltins() {
  SetBuiltinHandler("bezier", Bezier);
  SetBuiltinHandler("neville", Neville);
  SetBuiltinHandler("linear", Linear);
  SetBuiltinHandler("kf_setkey", KfSetKey);
  SetBuiltinHandler("kf_calc", KfCalc);
  SetBuiltinHandler("kf_getindex", KfGetIndex);
  SetBuiltinHandler("kf_getkey", KfGetKey);
}
