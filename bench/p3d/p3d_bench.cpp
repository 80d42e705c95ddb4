// Frames per second of the 3-D layer on one thread, into a 640 x 480
// 32-bit target: a full-screen textured quad (two faces, perspective
// texture filler over every pixel), and a frame of 8,192 small Gouraud
// faces (placing, the quicksort and the fills).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "gfx/p3d/p3d_frame.h"
#include "gfx/p3d/p3d_model.h"
#include "gfx/p3d/p3d_renderer.h"
#include "gfx/p3d/p3d_texture.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 640, kH = 480;

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

struct Face {
  uint16_t index[3];
  float uv[3][2];
};

// A model file image from vertices and faces (material 0 for all).
std::string ModelFile(const std::vector<Vec3>& vertices, const std::vector<Face>& faces) {
  std::string out;
  const uint16_t counts[2] = {uint16_t(vertices.size()), uint16_t(faces.size())};
  const float radius = 1000.0f;
  Put(out, counts, 4);
  Put(out, &radius, 4);
  for (const Vec3& v : vertices) Put(out, &v, 12);
  for (const Face& f : faces) {
    Put(out, f.index, 6);
    Put(out, f.uv, 24);
    out.push_back(0);
  }
  return out;
}

uint32_t LoadModel(const std::string& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kelp-p3d-bench-" + std::to_string(getpid()) + ".p3d")).string();
  { std::ofstream(path, std::ios::binary) << bytes; }
  const uint32_t model = P3dLoadModel(path.c_str());
  std::filesystem::remove(path);
  return model;
}

// Target plane 1 and a 256 x 256 texture in plane 2; camera at the origin.
void Start() {
  static bool once = [] {
    g_config.error = 0;
    arena::Init();
    PlaneTable[1].plane = CreateDibPlane(kW, kH, 32);
    Plane* texture = CreateDibPlane(256, 256, 32);
    for (int i = 0; i < 256 * 256 * 4; ++i) texture->bits[i] = uint8_t(i * 2654435761u >> 11);
    PlaneTable[2].plane = texture;
    return true;
  }();
  (void)once;
  P3dInit(1, 320.0f, 0.5f, 0.0f);
  P3dSetView({0, 0, 0}, {0, 0, 0});
  P3dSetAmbient(0.3f, 0.3f, 0.3f);
}

void Frames(benchmark::State& state) {
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FullScreenTexturedQuad(benchmark::State& state) {
  Start();
  // At z = 1 and projection 320 the quad x in [-1, 1], y in [-0.75, 0.75]
  // covers the whole 640 x 480 target.
  const uint32_t model = LoadModel(ModelFile(
      {{-1, 0.75f, 0}, {1, 0.75f, 0}, {1, -0.75f, 0}, {-1, -0.75f, 0}},
      {{{0, 1, 2}, {{0, 0}, {4, 0}, {4, 3}}}, {{0, 2, 3}, {{0, 0}, {4, 3}, {0, 3}}}}));
  const P3dMaterial look = {0xffffff, P3dTextureHandle(2), P3D_FACE_TEXTURE_FLAT};
  P3dSetMaterial(model, 0, look);
  for (auto _ : state) {
    P3dClear();
    P3dSetObject(model, {0, 0, 1}, {0, 0, 0});
    P3dRender();
  }
  Frames(state);
  P3dUninit();
}
BENCHMARK(BM_FullScreenTexturedQuad)->Unit(benchmark::kMillisecond);

void BM_Frame8192Faces(benchmark::State& state) {
  Start();
  // A 64 x 64 grid of quads, two faces each, turned a little each frame.
  constexpr int kCells = 64;
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
  for (int y = 0; y <= kCells; ++y)
    for (int x = 0; x <= kCells; ++x)
      vertices.push_back({(x - kCells / 2) * 0.05f, (y - kCells / 2) * 0.05f,
                          0.1f * float((x * 7 + y * 13) % 5)});
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x) {
      const uint16_t a = uint16_t(y * (kCells + 1) + x), b = uint16_t(a + 1);
      const uint16_t c = uint16_t(a + kCells + 1), d = uint16_t(c + 1);
      faces.push_back({{a, c, b}, {}});
      faces.push_back({{b, c, d}, {}});
    }
  const uint32_t model = LoadModel(ModelFile(vertices, faces));
  const P3dMaterial look = {0x80c0ff, 0, P3D_FACE_GOURAUD_ADDITIVE};
  P3dSetMaterial(model, 0, look);
  const float white[3] = {1, 1, 1};
  float angle = 0;
  for (auto _ : state) {
    P3dClear();
    P3dAddLight(P3D_LIGHT_DIRECTIONAL, white, 0.3f, 0.2f, 0);
    P3dSetObject(model, {0, 0, 3}, {0.4f, angle, 0.1f});
    P3dRender();
    angle = angle > 0.5f ? 0.0f : angle + 0.01f;  // the same work every frame
  }
  state.counters["faces"] = g_p3d.faceCount;
  Frames(state);
  P3dUninit();
}
BENCHMARK(BM_Frame8192Faces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
