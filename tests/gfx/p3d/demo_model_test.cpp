// The demo game's cube, demo/game/cube.p3d, comes from the generator here:
// the test fails when the committed file differs from what the generator
// writes, and KELP_WRITE_DEMO_MODEL=1 rewrites the file.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "p3d_fixture.h"

namespace p3d_test {
namespace {

const char kCubePath[] = KELP_SOURCE_DIR "/demo/game/cube.p3d";

Vec3 Corner(int i) { return {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f}; }

// A cube of side 2 around the origin: corner i has x, y, z = +1 where bit
// 0, 1, 2 of i is set. Each side is two faces of its own material (0 to 5),
// wound so that (Q - P) x (R - Q) points outwards, which the renderer takes
// as facing the camera.
std::string CubeModel() {
  struct Side {
    int corners[4];  // a cycle around the side
  } sides[] = {{{0, 1, 3, 2}}, {{4, 5, 7, 6}}, {{0, 1, 5, 4}},
               {{2, 3, 7, 6}}, {{0, 2, 6, 4}}, {{1, 3, 7, 5}}};
  std::vector<Vec3> vertices;
  for (int i = 0; i < 8; ++i) vertices.push_back(Corner(i));
  std::vector<FileFace> faces;
  for (uint8_t s = 0; s < 6; ++s) {
    int* c = sides[s].corners;
    const Vec3 p = Corner(c[0]), q = Corner(c[1]), r = Corner(c[2]);
    const Vec3 e1 = Vec3Sub(q, p), e2 = Vec3Sub(r, q);
    const Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (Vec3Dot(n, p) < 0) std::swap(c[1], c[3]);
    faces.push_back({{uint16_t(c[0]), uint16_t(c[1]), uint16_t(c[2])}, {{0, 0}, {1, 0}, {1, 1}}, s});
    faces.push_back({{uint16_t(c[0]), uint16_t(c[2]), uint16_t(c[3])}, {{0, 0}, {1, 1}, {0, 1}}, s});
  }
  return ModelFile(vertices, faces, 1.75f);
}

TEST(DemoModel, CubeFileIsTheGeneratorsAndFacesOutwards) {
  const std::string cube = CubeModel();
  if (const char* write = std::getenv("KELP_WRITE_DEMO_MODEL"); write && write[0] == '1')
    std::ofstream(kCubePath, std::ios::binary) << cube;
  std::ifstream f(kCubePath, std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(committed, cube);

  P3dModel m;
  ASSERT_TRUE(P3dParseModel(reinterpret_cast<const uint8_t*>(cube.data()), cube.size(), &m));
  ASSERT_EQ(m.faces.size(), 12u);
  for (const P3dFace& face : m.faces) {
    const Vec3 centre = Vec3Add(Vec3Add(m.vertices[face.index[0]].position, m.vertices[face.index[1]].position),
                                m.vertices[face.index[2]].position);
    EXPECT_GT(Vec3Dot(face.normal, centre), 0.0f);
  }
}

}  // namespace
}  // namespace p3d_test
