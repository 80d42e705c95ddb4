// Model files written byte by byte, planes in table slots, and calls of the
// p3d_ builtins with argument words, for the 3-D layer's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/p3d/p3d_builtins.h"
#include "gfx/p3d/p3d_model.h"
#include "gfx/p3d/p3d_renderer.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace p3d_test {

// One face of a model file: three vertex indices, a (u, v) pair per
// corner, the material byte.
struct FileFace {
  uint16_t index[3];
  float uv[3][2];
  uint8_t material;
};

inline void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 255));
  out.push_back(char(v >> 8));
}
inline void PutF32(std::string& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 255));
}

// The file image: u16 V, u16 F, f32 radius, V x (x, y, z), F x 31-byte faces.
inline std::string ModelFile(const std::vector<Vec3>& vertices, const std::vector<FileFace>& faces,
                             float radius = 100.0f) {
  std::string out;
  PutU16(out, uint16_t(vertices.size()));
  PutU16(out, uint16_t(faces.size()));
  PutF32(out, radius);
  for (const Vec3& v : vertices) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
  }
  for (const FileFace& f : faces) {
    for (uint16_t k : f.index) PutU16(out, k);
    for (const auto& uv : f.uv) {
      PutF32(out, uv[0]);
      PutF32(out, uv[1]);
    }
    out.push_back(char(f.material));
  }
  return out;
}

inline uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

class P3dTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(arena::Init());
    RegisterP3dBuiltins();
  }
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelp-p3d-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    P3dUninit();
    std::memset(&g_p3d, 0, sizeof g_p3d);
  }
  void TearDown() override {
    P3dUninit();
    for (uint32_t id : slots_) FreeSlot(id);
    for (uint32_t addr : blocks_) arena::Free(addr);
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldDir_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A builtin called with its argument words.
  static uint32_t Call(const char* name, std::vector<uint32_t> args = {}) {
    const int row = FindBuiltin(name);
    EXPECT_GE(row, 0) << name;
    if (row < 0 || !BuiltinTable[row].handler) return 0xDEADBEEFu;
    args.resize(4, 0);
    return BuiltinTable[row].handler(args.data());
  }

  // Bytes copied into a new block of script memory; its address.
  uint32_t ScriptBytes(const void* data, size_t size) {
    const uint32_t addr = arena::Alloc(size);
    std::memcpy(arena::Ptr(addr), data, size);
    blocks_.push_back(addr);
    return addr;
  }
  uint32_t ScriptString(const std::string& s) { return ScriptBytes(s.c_str(), s.size() + 1); }
  uint32_t ScriptVector(float x, float y, float z) {
    const float v[3] = {x, y, z};
    return ScriptBytes(v, sizeof v);
  }
  // The light record: three f32 colour channels and the u8 kind.
  uint32_t ScriptLight(float c0, float c1, float c2, uint8_t kind) {
    uint8_t record[13];
    const float c[3] = {c0, c1, c2};
    std::memcpy(record, c, 12);
    record[12] = kind;
    return ScriptBytes(record, sizeof record);
  }
  // The appearance record: u32 colour, u32 texture, u8 type.
  uint32_t ScriptMaterial(uint32_t colour, uint32_t texture, uint8_t type) {
    uint8_t record[9];
    std::memcpy(record, &colour, 4);
    std::memcpy(record + 4, &texture, 4);
    record[8] = type;
    return ScriptBytes(record, sizeof record);
  }

  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
  }
  // Writes a model file and loads it with p3d_load.
  uint32_t Load(const std::string& bytes, const std::string& name = "model.p3d") {
    WriteFile(name, bytes);
    return Call("p3d_load", {ScriptString(name)});
  }
  uint32_t SetMaterial(uint32_t model, int32_t material, uint32_t colour, uint8_t type,
                       uint32_t texture = 0) {
    return Call("p3d_material", {model, uint32_t(material), ScriptMaterial(colour, texture, type)});
  }
  uint32_t Place(uint32_t model, float x, float y, float z, float ax = 0, float ay = 0, float az = 0) {
    return Call("p3d_setobj", {model, ScriptVector(x, y, z), ScriptVector(ax, ay, az)});
  }

  // A plane of the given depth in slot id, every pixel value fill.
  Plane* MakePlane(uint32_t id, int w, int h, int depth, uint32_t fill = 0) {
    Plane* p = CreateDibPlane(w, h, depth);
    EXPECT_NE(p, nullptr);
    PlaneTable[id].plane = p;
    slots_.push_back(id);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(p, x, y, fill);
    return p;
  }
  static void FreeSlot(uint32_t id) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id] = PlaneSlot{};
  }
  static uint32_t Get(const Plane* p, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, PixelAddressUnchecked(p, x, y), GetPlaneDepth(p) / 8);
    return v;
  }
  static void Put(Plane* p, int x, int y, uint32_t v) {
    std::memcpy(PixelAddressUnchecked(p, x, y), &v, GetPlaneDepth(p) / 8);
  }
  // Pixels of p whose value is not background.
  static int CountNot(const Plane* p, uint32_t background) {
    int n = 0;
    for (int y = 0; y < GetPlaneHeight(p); ++y)
      for (int x = 0; x < GetPlaneWidth(p); ++x) n += Get(p, x, y) != background;
    return n;
  }

  std::string dir_, oldDir_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> blocks_;
};

}  // namespace p3d_test
