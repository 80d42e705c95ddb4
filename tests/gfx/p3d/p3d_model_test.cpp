// Model files, the model table, materials and texture handles.
#include <cmath>

#include "gfx/p3d/p3d_texture.h"
#include "p3d_fixture.h"

namespace p3d_test {
namespace {

constexpr uint32_t kBad = 0xFFFFFFFFu;

// A unit right triangle in the z = 0 plane, material 3.
std::string Triangle(uint8_t material = 3) {
  return ModelFile({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}, {{{0, 1, 2}, {{0, 0}, {1, 0}, {0, 1}}, material}});
}

using ModelTest = P3dTest;

TEST_F(ModelTest, FileFieldsNormalsAndTextureCoordinates) {
  // Two faces, the second naming vertex 0 twice: vertex 0's normal is the
  // mean of three face normals, (n1 + n2 + n2) / 3.
  const std::string bytes = ModelFile(
      {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{{0, 1, 2}, {{0.5f, -0.25f}, {1.0f, 0}, {0, 1.5f}}, 7},
       {{0, 0, 3}, {{0, 0}, {0, 0}, {0, 0}}, 9}});
  P3dModel m;
  ASSERT_TRUE(P3dParseModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m));
  ASSERT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.radius, 100.0f);
  EXPECT_EQ(m.faces[0].material, 7);
  EXPECT_EQ(m.faces[0].uv[0][0], 32768);
  EXPECT_EQ(m.faces[0].uv[0][1], -16384);
  EXPECT_EQ(m.faces[0].uv[1][0], 65536);
  EXPECT_EQ(m.faces[0].uv[2][1], 98304);
  // (Q - P) x (R - Q) = (1, 0, 0) x (-1, -1, 0) = (0, 0, -1).
  EXPECT_EQ(m.faces[0].normal.x, 0.0f);
  EXPECT_EQ(m.faces[0].normal.z, -1.0f);
  // A face with two equal corners has a zero-length normal: not finite.
  EXPECT_TRUE(std::isnan(m.faces[1].normal.x));
  EXPECT_TRUE(std::isnan(m.vertices[0].normal.z));  // shares the degenerate face
  EXPECT_EQ(m.vertices[1].normal.z, -1.0f);         // only the first face
  EXPECT_TRUE(std::isnan(m.vertices[3].normal.z));
}

TEST_F(ModelTest, VertexNormalIsTheMeanOfItsFaceNormals) {
  const std::string bytes = ModelFile(
      {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 1, 0}},
      {{{0, 1, 2}, {}, 0},    // normal (0, 0, -1)
       {{0, 3, 1}, {}, 0}});  // (0, 0, 1) x (1, 0, -1) = (0, 1, 0)
  P3dModel m;
  ASSERT_TRUE(P3dParseModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m));
  EXPECT_EQ(m.faces[1].normal.y, 1.0f);
  // Not renormalised: the mean of two unit normals at right angles.
  EXPECT_EQ(m.vertices[0].normal.y, 0.5f);
  EXPECT_EQ(m.vertices[0].normal.z, -0.5f);
  EXPECT_EQ(m.vertices[3].normal.y, 1.0f);
  EXPECT_TRUE(std::isnan(m.vertices[4].normal.x));  // used by no face
}

TEST_F(ModelTest, TruncatedFilesAndBadIndexesFailCleanly) {
  const std::string good = Triangle();
  P3dModel m;
  // Every cut of the file short of its announced length fails.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(P3dParseModel(reinterpret_cast<const uint8_t*>(good.data()), cut, &m)) << cut;
  // Bytes after the last face are ignored.
  const std::string longer = good + "xyz";
  EXPECT_TRUE(P3dParseModel(reinterpret_cast<const uint8_t*>(longer.data()), longer.size(), &m));

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"index equal to the vertex count",
       ModelFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 3}, {}, 0}})},
      {"index far past the vertex count",
       ModelFile({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{65535, 1, 2}, {}, 0}})},
      {"faces but no vertices", ModelFile({}, {{{0, 0, 0}, {}, 0}})},
      {"counts announcing more than the file holds", [&] {
         std::string b = good;
         b[0] = 50;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(P3dParseModel(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &m))
        << c.what;
    EXPECT_EQ(Load(c.bytes), 0u) << c.what;
  }
  EXPECT_EQ(Call("p3d_load", {ScriptString("missing.p3d")}), 0u);
  EXPECT_EQ(Call("p3d_load", {12345}), 0u);  // not a string in script memory
  // Failed loads leave every slot free: the next load takes slot 1.
  EXPECT_EQ(Load(good), 1u);
}

TEST_F(ModelTest, EmptyModelLoads) {
  EXPECT_EQ(Load(ModelFile({}, {})), 1u);
}

TEST_F(ModelTest, TableOf512SlotsReusesTheLowestFreeSlot) {
  WriteFile("tri.p3d", Triangle());
  const uint32_t path = ScriptString("tri.p3d");
  for (uint32_t i = 1; i <= 512; ++i) ASSERT_EQ(Call("p3d_load", {path}), i);
  EXPECT_EQ(Call("p3d_load", {path}), 0u);  // the 513th
  EXPECT_EQ(Call("p3d_free", {300}), 1u);
  EXPECT_EQ(Call("p3d_free", {17}), 1u);
  EXPECT_EQ(Call("p3d_load", {path}), 17u);
  EXPECT_EQ(Call("p3d_load", {path}), 300u);
  EXPECT_EQ(Call("p3d_load", {path}), 0u);
}

TEST_F(ModelTest, FreeChecksTheHandleAndClearsTheSlot) {
  const uint32_t model = Load(Triangle());
  ASSERT_EQ(model, 1u);
  EXPECT_EQ(Call("p3d_free", {model}), 1u);
  EXPECT_EQ(Call("p3d_free", {model}), kBad);  // a second free fails
  for (uint32_t h : {0u, 513u, 0x80000001u}) EXPECT_EQ(Call("p3d_free", {h}), kBad) << h;
  EXPECT_EQ(SetMaterial(model, 3, 0, P3D_FACE_FLAT), kBad);
  EXPECT_EQ(Place(model, 0, 0, 10), kBad);
}

TEST_F(ModelTest, MaterialSetsFacesAndRecomputesEveryVertexFlag) {
  // Face 0 (material 1) uses vertices 0, 1, 2; face 1 (material 2) uses 2, 3, 0.
  const uint32_t model = Load(ModelFile({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, -1, 0}},
                                        {{{0, 1, 2}, {}, 1}, {{2, 3, 0}, {}, 2}}));
  ASSERT_NE(model, 0u);
  const P3dModel* m = P3dModelAt(model);
  EXPECT_EQ(SetMaterial(model, 1, 0x123456, P3D_FACE_FLAT, 77), 1u);
  EXPECT_EQ(SetMaterial(model, 2, 0, P3D_FACE_TEXTURE_ENVIRONMENT), 1u);
  EXPECT_EQ(m->faces[0].type, P3D_FACE_FLAT);
  EXPECT_EQ(m->faces[0].flags, 0x08);
  EXPECT_EQ(m->faces[0].colour, 0x123456u);
  EXPECT_EQ(m->faces[0].texture, 77u);
  EXPECT_EQ(m->faces[1].flags, 0x13);
  EXPECT_EQ(m->vertices[0].flags, 0x1b);  // shared by both faces
  EXPECT_EQ(m->vertices[1].flags, 0x08);
  EXPECT_EQ(m->vertices[3].flags, 0x13);

  // A material no face carries (also one outside 0..255) changes no face but
  // still recomputes the vertex flags: damage them first to see it.
  for (int32_t material : {5, 256 + 1, -1}) {
    P3dModelAt(model)->vertices[1].flags = 0xff;
    EXPECT_EQ(SetMaterial(model, material, 0xffffff, P3D_FACE_GOURAUD), 1u);
    EXPECT_EQ(m->faces[0].type, P3D_FACE_FLAT);
    EXPECT_EQ(m->vertices[1].flags, 0x08) << material;
  }

  // Types past the flag table give no flags (and are never drawn).
  for (uint8_t type : {7, 8, 255}) {
    EXPECT_EQ(SetMaterial(model, 1, 0, type), 1u);
    EXPECT_EQ(m->faces[0].type, type);
    EXPECT_EQ(m->faces[0].flags, 0);
    EXPECT_EQ(m->vertices[1].flags, 0);
  }
  EXPECT_EQ(Call("p3d_material", {model, 1, 0}), 0u);  // no appearance record
}

TEST_F(ModelTest, TextureHandlesFollowThePlaneRecord) {
  MakePlane(5, 4, 4, 32);
  EXPECT_EQ(Call("p3d_tex", {6}), 0u);     // a free slot
  EXPECT_EQ(Call("p3d_tex", {1024}), 0u);  // past the table
  const uint32_t handle = Call("p3d_tex", {5});
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(P3dResolveTexture(handle), PlaneTable[5].plane);
  EXPECT_EQ(Call("p3d_tex", {5}), handle);
  EXPECT_EQ(P3dResolveTexture(0), nullptr);

  // A new plane in the same slot is another record: the old handle is dead.
  FreeSlot(5);
  EXPECT_EQ(P3dResolveTexture(handle), nullptr);
  MakePlane(5, 4, 4, 32);
  EXPECT_EQ(P3dResolveTexture(handle), nullptr);
  EXPECT_NE(Call("p3d_tex", {5}), handle);
}

TEST_F(ModelTest, InitAndUninitFreeEveryModel) {
  MakePlane(1, 8, 8, 32);
  const uint32_t a = Load(Triangle());
  ASSERT_EQ(Call("p3d_init", {1, Bits(100), Bits(1), Bits(0)}), 1u);
  EXPECT_EQ(P3dModelAt(a), nullptr);
  const uint32_t b = Load(Triangle());
  EXPECT_EQ(b, a);
  EXPECT_EQ(Call("p3d_uninit"), 1u);
  EXPECT_EQ(P3dModelAt(b), nullptr);
  EXPECT_EQ(Call("p3d_uninit"), 1u);  // nothing left to free
}

}  // namespace
}  // namespace p3d_test
