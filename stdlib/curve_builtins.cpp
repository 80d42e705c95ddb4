// bezier, neville, linear and the kf_ builtins. A key array must lie whole
// in script memory (count keys of 16 bytes); otherwise the call fails.
// Script globals are packed, so a key array may start at any byte: such an
// array is worked on as an aligned copy.
#include <cstring>
#include <vector>

#include "script/vm/builtins.h"
#include "stdlib/builtin_args.h"
#include "stdlib/curves.h"
#include "stdlib/stdlib_core.h"

namespace {

using stdlib_args::AsFloat;
using stdlib_args::FloatBits;

// The keys at addr, aligned: in place, or copied into *copy.
KeyFrame* Keys(uint32_t addr, int32_t count, std::vector<KeyFrame>* copy) {
  void* p = arena::Check(addr, sizeof(KeyFrame) * static_cast<size_t>(count));
  if (!p) return nullptr;
  if (addr % alignof(KeyFrame) == 0) return static_cast<KeyFrame*>(p);
  copy->resize(static_cast<size_t>(count));
  memcpy(copy->data(), p, sizeof(KeyFrame) * copy->size());
  return copy->data();
}

uint32_t Bezier(uint32_t* args) {
  return FloatBits(QuadraticBezier(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]), AsFloat(args[3])));
}

uint32_t Neville(uint32_t* args) {
  return FloatBits(NevilleInterpolate(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]), AsFloat(args[3])));
}

uint32_t Linear(uint32_t* args) { return FloatBits(LinearInterpolate(AsFloat(args[0]), AsFloat(args[1]), AsFloat(args[2]))); }

// Only x and y are written, so 8 bytes must be there.
uint32_t KfSetKey(uint32_t* args) {
  uint8_t* key = static_cast<uint8_t*>(arena::Check(args[0], 8));
  if (!key) return 0;
  memcpy(key, &args[1], 4);  // the bits of x and y as they came
  memcpy(key + 4, &args[2], 4);
  return 1;
}

uint32_t KfCalc(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (!args[0] || count <= 0) return 1;  // nothing to prepare
  std::vector<KeyFrame> copy;
  KeyFrame* keys = Keys(args[0], count, &copy);
  if (!keys) return 0;
  PrepareKeyFrames(keys, count);
  if (!copy.empty()) memcpy(arena::Ptr(args[0]), copy.data(), sizeof(KeyFrame) * copy.size());
  return 1;
}

uint32_t KfGetIndex(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (count < 2) return static_cast<uint32_t>(-1);
  std::vector<KeyFrame> copy;
  const KeyFrame* keys = Keys(args[0], count, &copy);
  if (!keys) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(FindKeyFrame(keys, count, AsFloat(args[2])));
}

uint32_t KfGetKey(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[1]);
  if (!args[0] || count <= 0) return FloatBits(0.0f);
  std::vector<KeyFrame> copy;
  const KeyFrame* keys = Keys(args[0], count, &copy);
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
