// Every address a builtin takes is checked against script memory, and a
// record is copied out once before it is used: scripts may rewrite their
// records at any time. Numbered model handles that are not live give -1.
#include "gfx/p3d/p3d_builtins.h"

#include <cstring>

#include "gfx/p3d/p3d_frame.h"
#include "gfx/p3d/p3d_model.h"
#include "gfx/p3d/p3d_renderer.h"
#include "gfx/p3d/p3d_texture.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

constexpr uint32_t kBadHandle = 0xFFFFFFFFu;

float AsFloat(uint32_t word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

// Copies size bytes of a script record; false for an address that does not
// hold them.
bool ReadRecord(uint32_t addr, void* out, size_t size) {
  const void* p = arena::Check(addr, size);
  if (!p) return false;
  std::memcpy(out, p, size);
  return true;
}

// A position or angle vector: three floats.
bool ReadVector(uint32_t addr, Vec3* out) {
  float v[3];
  if (!ReadRecord(addr, v, sizeof v)) return false;
  *out = {v[0], v[1], v[2]};
  return true;
}

uint32_t BiTex(uint32_t* a) { return P3dTextureHandle(a[0]); }

uint32_t BiInit(uint32_t* a) {
  return P3dInit(a[0], AsFloat(a[1]), AsFloat(a[2]), AsFloat(a[3])) ? 1 : 0;
}

uint32_t BiUninit(uint32_t*) {
  P3dUninit();
  return 1;
}

uint32_t BiLoad(uint32_t* a) {
  const char* path = arena::CheckString(a[0]);
  return path ? P3dLoadModel(path) : 0;
}

uint32_t BiFree(uint32_t* a) { return P3dFreeModel(a[0]) ? 1 : kBadHandle; }

uint32_t BiClear(uint32_t*) { return P3dClear() ? 1 : 0; }

uint32_t BiView(uint32_t* a) {
  Vec3 position, angles;
  if (!ReadVector(a[0], &position) || !ReadVector(a[1], &angles)) return 0;
  P3dSetView(position, angles);
  return 1;
}

uint32_t BiEnv(uint32_t* a) {
  P3dSetAmbient(AsFloat(a[0]), AsFloat(a[1]), AsFloat(a[2]));
  return 1;
}

// The light record: f32 colour channels 0, 1, 2, then the u8 kind.
uint32_t BiLight(uint32_t* a) {
  uint8_t record[13];
  if (!ReadRecord(a[0], record, sizeof record)) return 0;
  float colour[3];
  std::memcpy(colour, record, sizeof colour);
  return P3dAddLight(record[12], colour, AsFloat(a[1]), AsFloat(a[2]), AsFloat(a[3])) ? 1 : 0;
}

// The appearance record: u32 colour, u32 texture handle, u8 face type.
uint32_t BiMaterial(uint32_t* a) {
  if (!P3dModelAt(a[0])) return kBadHandle;
  uint8_t record[kP3dMaterialBytes];
  if (!ReadRecord(a[2], record, sizeof record)) return 0;
  P3dMaterial appearance;
  std::memcpy(&appearance.colour, record, 4);
  std::memcpy(&appearance.texture, record + 4, 4);
  appearance.type = record[8];
  return P3dSetMaterial(a[0], int32_t(a[1]), appearance) ? 1 : kBadHandle;
}

uint32_t BiSetObject(uint32_t* a) {
  if (!P3dModelAt(a[0])) return kBadHandle;
  Vec3 position, angles;
  if (!ReadVector(a[1], &position) || !ReadVector(a[2], &angles)) return 0;
  return P3dSetObject(a[0], position, angles) ? 1 : 0;
}

uint32_t BiRender(uint32_t*) { return P3dRender() ? 1 : 0; }

}  // namespace

void RegisterP3dBuiltins() {
  static const struct {
    const char* name;
    BuiltinHandler fn;
  } kRows[] = {
      {"p3d_tex", BiTex},           {"p3d_init", BiInit},      {"p3d_uninit", BiUninit},
      {"p3d_load", BiLoad},         {"p3d_free", BiFree},      {"p3d_clear", BiClear},
      {"p3d_view", BiView},         {"p3d_env", BiEnv},        {"p3d_light", BiLight},
      {"p3d_material", BiMaterial}, {"p3d_setobj", BiSetObject}, {"p3d_render", BiRender},
  };
  for (const auto& row : kRows) SetBuiltinHandler(row.name, row.fn);
  RegisterResetStep(RESET_P3D, &P3dUninit);
}
