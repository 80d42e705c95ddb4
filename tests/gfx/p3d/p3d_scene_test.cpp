// Whole frames through the builtins: camera, lights, placing, culling, the
// sort and the fillers together, and the renderer's bounds and failures.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "gfx/p3d/p3d_frame.h"
#include "p3d_fixture.h"
#include "script/vm/runtime.h"

namespace p3d_test {
namespace {

constexpr uint32_t kBad = 0xFFFFFFFFu;
constexpr uint8_t kDirectional = P3D_LIGHT_DIRECTIONAL;

// At projection 100 and z = 10 one model unit is ten pixels; with a 64 x 64
// target the view's centre is pixel (32, 32). The triangle (0, 0), (1, 0),
// (0, -1) lands on (32, 32), (42, 32), (32, 42) and faces the camera.
const Vec3 kA = {0, 0, 0}, kB = {1, 0, 0}, kC = {0, -1, 0};

class SceneTest : public P3dTest {
 protected:
  // Target plane 1, camera at the origin looking along +z, a cleared frame.
  Plane* Start(int w = 64, int h = 64, int depth = 32) {
    Plane* target = MakePlane(1, w, h, depth);
    EXPECT_EQ(Call("p3d_init", {1, Bits(100), Bits(1), Bits(0)}), 1u);
    EXPECT_EQ(Call("p3d_view", {ScriptVector(0, 0, 0), ScriptVector(0, 0, 0)}), 1u);
    EXPECT_EQ(Call("p3d_clear"), 1u);
    return target;
  }
  uint32_t Model(const std::vector<Vec3>& v, const std::vector<FileFace>& f, uint8_t type,
                 uint32_t colour, float radius = 100.0f) {
    const uint32_t model = Load(ModelFile(v, f, radius), "m" + std::to_string(++files_) + ".p3d");
    EXPECT_NE(model, 0u);
    bool done[256] = {};
    for (const FileFace& face : f)
      if (!done[face.material]) done[face.material] = SetMaterial(model, face.material, colour, type) == 1;
    return model;
  }
  uint32_t FullLight() {
    return Call("p3d_light", {ScriptLight(1, 1, 1, kDirectional), Bits(0), Bits(0), Bits(0)});
  }
  int files_ = 0;
};

TEST_F(SceneTest, ExactTriangleWithFlatColourUnderFullLightAndAmbientOnly) {
  Plane* target = Start();
  struct Case {
    const char* what;
    float ambient;
    bool light;
    uint32_t pixel;
  } cases[] = {
      {"full light gives the colour itself", 0.0f, true, 0xFFC08040u},
      {"ambient 0.5 darkens by 128", 0.5f, false, 0xFF400000u},
      {"ambient 2 saturates the light", 2.0f, false, 0xFFC08040u},
  };
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xC08040);
  for (const Case& c : cases) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) Put(target, x, y, 0);
    ASSERT_EQ(Call("p3d_clear"), 1u);
    Call("p3d_env", {Bits(c.ambient), Bits(c.ambient), Bits(c.ambient)});
    if (c.light) {
      ASSERT_EQ(FullLight(), 1u);
    }
    ASSERT_EQ(Place(model, 0, 0, 10), 1u);
    ASSERT_EQ(Call("p3d_render"), 1u);
    EXPECT_EQ(CountNot(target, 0), 55) << c.what;
    int right = 0;
    for (int y = 32; y < 42; ++y)
      for (int x = 32; x < 42 - (y - 32); ++x) right += Get(target, x, y) == c.pixel;
    EXPECT_EQ(right, 55) << c.what;
  }
  // A second render without p3d_clear draws nothing new where depths were written.
  Put(target, 33, 33, 0x12345678);
  ASSERT_EQ(Call("p3d_render"), 1u);
  EXPECT_EQ(Get(target, 33, 33), 0x12345678u);
}

TEST_F(SceneTest, BackFacesAreCulledUnlessTwoSided) {
  Plane* target = Start();
  Call("p3d_env", {Bits(1), Bits(1), Bits(1)});
  struct Case {
    const char* what;
    uint16_t order[3];
    uint8_t type;
    int pixels;
  } cases[] = {
      {"front face", {0, 1, 2}, P3D_FACE_FLAT, 55},
      {"back face", {0, 2, 1}, P3D_FACE_FLAT, 0},
      {"back face, two-sided additive", {0, 2, 1}, P3D_FACE_FLAT_ADDITIVE, 55},
      {"back face, Gouraud", {0, 2, 1}, P3D_FACE_GOURAUD, 0},
      {"back face, two-sided Gouraud additive", {0, 2, 1}, P3D_FACE_GOURAUD_ADDITIVE, 55},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) Put(target, x, y, 0);
    ASSERT_EQ(Call("p3d_clear"), 1u);
    const uint32_t model =
        Model({kA, kB, kC}, {{{c.order[0], c.order[1], c.order[2]}, {}, 0}}, c.type, 0xC08040);
    ASSERT_EQ(Place(model, 0, 0, 10), 1u);
    ASSERT_EQ(Call("p3d_render"), 1u);
    EXPECT_EQ(CountNot(target, 0), c.pixels) << c.what;
    Call("p3d_free", {model});
  }
}

TEST_F(SceneTest, EqualKeysDrawInTheQuicksortsOrder) {
  Plane* target = Start();
  Call("p3d_env", {Bits(1), Bits(1), Bits(1)});
  // Faces in list order: red at z = 10, green at z = 5 elsewhere, blue on
  // the red one's very pixels at z = 10. The keys are K, K / 2, K: the
  // quicksort leaves green, blue, red, so blue wins the equal depths; a
  // stable sort would draw red first.
  const uint32_t model = Load(ModelFile(
      {{0, 0, 10}, {1, 0, 10}, {0, -1, 10}, {-1, 0, 5}, {-0.5f, 0, 5}, {-1, -0.5f, 5}},
      {{{0, 1, 2}, {}, 0}, {{3, 4, 5}, {}, 1}, {{0, 1, 2}, {}, 2}}));
  SetMaterial(model, 0, 0xFF0000, P3D_FACE_FLAT);
  SetMaterial(model, 1, 0x00FF00, P3D_FACE_FLAT);
  SetMaterial(model, 2, 0x0000FF, P3D_FACE_FLAT);
  ASSERT_EQ(Place(model, 0, 0, 0), 1u);
  ASSERT_EQ(g_p3d.faceCount, 3);
  EXPECT_EQ(g_p3d.faces[0].key, 3 * 10 * 65536);
  EXPECT_EQ(g_p3d.faces[1].key, 3 * 5 * 65536);
  ASSERT_EQ(Call("p3d_render"), 1u);
  EXPECT_EQ(std::vector<int>(g_p3d.order, g_p3d.order + 3), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(Get(target, 33, 33), 0xFF0000FFu);
  EXPECT_EQ(Get(target, 13, 33), 0xFF00FF00u);
}

TEST_F(SceneTest, QuickSortOrdersAnyKeysAscending) {
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 3, 17, 1000, P3D_MAX_FACES}) {
    for (int spread : {1, 3, 1 << 30}) {
      g_p3d.faceCount = n;
      for (int i = 0; i < n; ++i)
        g_p3d.faces[i].key = int32_t(random() % uint32_t(spread)) - spread / 2;
      P3dSortFaces();
      std::vector<int> seen(g_p3d.order, g_p3d.order + n);
      for (int i = 1; i < n; ++i)
        ASSERT_LE(g_p3d.faces[g_p3d.order[i - 1]].key, g_p3d.faces[g_p3d.order[i]].key) << n;
      std::sort(seen.begin(), seen.end());
      for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
    }
  }
}

TEST_F(SceneTest, DrawLastFacesSortAfterOrdinaryOnes) {
  Start();
  const uint32_t model = Load(ModelFile({{0, 0, 100}, {1, 0, 100}, {0, -1, 100}, {0, 0, 2}, {1, 0, 2}, {0, -1, 2}},
                                        {{{0, 1, 2}, {}, 0}, {{3, 4, 5}, {}, 1}}));
  SetMaterial(model, 0, 0xffffff, P3D_FACE_FLAT);           // far
  SetMaterial(model, 1, 0xffffff, P3D_FACE_FLAT_ADDITIVE);  // near, drawn last
  ASSERT_EQ(Place(model, 0, 0, 0), 1u);
  ASSERT_EQ(g_p3d.faceCount, 2);
  EXPECT_EQ(g_p3d.faces[1].key, 0x7fffffff - 3 * 2 * 65536);
  P3dSortFaces();
  EXPECT_EQ(g_p3d.order[0], 0);
  EXPECT_EQ(g_p3d.order[1], 1);
}

TEST_F(SceneTest, CameraAnglesAndLights) {
  // Angles (0, pi/2, 0) look along world +x: (10, 0, 0) is straight ahead.
  P3dSetView({0, 0, 0}, {0, float(M_PI / 2), 0});
  const Vec3 v = Vec3Transform({10, 0, 0}, g_p3d.view.matrix);
  EXPECT_NEAR(v.x, 0.0f, 1e-5f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 10.0f);

  P3dSetView({0, 0, 0}, {0, 0, 0});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(g_p3d.view.matrix.m[i][j], i == j ? 1.0f : 0.0f);
  const float white[3] = {1, 0.5f, 0.25f};
  ASSERT_TRUE(P3dAddLight(P3D_LIGHT_DIRECTIONAL, white, 0, 0, 0));
  float out[3];
  P3dLightVertex(out, {0, 0, -1}, {0, 0, 0});
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 0.25f);
  P3dLightVertex(out, {1, 0, 0}, {0, 0, 0});  // perpendicular: nothing
  EXPECT_EQ(out[0], 0.0f);
  P3dLightVertex(out, {0, 0, 1}, {0, 0, 0});  // facing away: nothing
  EXPECT_EQ(out[0], 0.0f);

  // A point light at (0, 0, -5) lights a normal facing it at the origin;
  // at its own position it gives nothing (no direction).
  g_p3d.lightCount = 0;
  ASSERT_TRUE(P3dAddLight(P3D_LIGHT_POINT, white, 0, 0, -5));
  EXPECT_TRUE(g_p3d.pointLight);
  P3dLightVertex(out, {0, 0, -1}, {0, 0, 0});
  EXPECT_EQ(out[0], 1.0f);
  P3dLightVertex(out, {0, 0, -1}, {0, 0, -5});
  EXPECT_EQ(out[0], 0.0f);

  struct Byte {
    float channel;
    uint8_t byte;
  } bytes[] = {{2.0f, 255}, {1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.5f, 0}, {NAN, 0}, {-INFINITY, 0}};
  for (const Byte& b : bytes) EXPECT_EQ(P3dChannelByte(b.channel), b.byte) << b.channel;
}

TEST_F(SceneTest, LightListHoldsSixteen) {
  Start();
  for (int i = 0; i < P3D_MAX_LIGHTS; ++i) ASSERT_EQ(FullLight(), 1u);
  EXPECT_EQ(FullLight(), 0u);
  EXPECT_EQ(g_p3d.lightCount, P3D_MAX_LIGHTS);
  EXPECT_EQ(Call("p3d_light", {0, 0, 0, 0}), 0u);  // no record
  ASSERT_EQ(Call("p3d_clear"), 1u);
  EXPECT_EQ(g_p3d.lightCount, 0);
  EXPECT_EQ(FullLight(), 1u);
}

TEST_F(SceneTest, NearLimit) {
  MakePlane(1, 64, 64, 32);
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  // A near limit of 0 or below (or not a number) is refused and changes nothing.
  for (float bad : {0.0f, -0.0f, -1.0f, float(NAN)})
    EXPECT_EQ(Call("p3d_init", {1, Bits(100), Bits(bad), Bits(0)}), 0u) << bad;
  EXPECT_NE(P3dModelAt(model), nullptr);

  struct Case {
    float nearLimit, z;
    int faces;
  } cases[] = {{10, 10, 1}, {10.5f, 10, 0}, {1, 10, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(Call("p3d_init", {1, Bits(100), Bits(c.nearLimit), Bits(0)}), 1u);
    Call("p3d_view", {ScriptVector(0, 0, 0), ScriptVector(0, 0, 0)});
    Call("p3d_clear");
    const uint32_t m = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
    ASSERT_EQ(Place(m, 0, 0, c.z), 1u);
    EXPECT_EQ(g_p3d.faceCount, c.faces) << c.nearLimit;
    EXPECT_EQ(g_p3d.vertexCount, 3);
    EXPECT_EQ(g_p3d.vertices[0].depth == P3D_NEAR_CLIPPED, c.faces == 0);
  }
  // One vertex behind the near limit drops the whole face.
  const uint32_t m = Model({{0, 0, 0}, {1, 0, 0}, {0, -1, -12}}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  Call("p3d_clear");
  ASSERT_EQ(Place(m, 0, 0, 10), 1u);
  EXPECT_EQ(g_p3d.faceCount, 0);
}

TEST_F(SceneTest, SphereCullingAndOffScreenFaces) {
  Start();
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff, 1.0f);
  // Left of the view: 100 (x + 1) < -32 z with x = -20, z = 10.
  ASSERT_EQ(Place(model, -20, 0, 10), 1u);
  EXPECT_EQ(g_p3d.vertexCount, 0);
  EXPECT_EQ(g_p3d.faceCount, 0);

  // Screen x of -3.25 is 0, of -3.125 is 1: a face with every x at 0 is
  // dropped, one with x = 0, 1, 0 stays.
  const uint32_t edge = Model({{-3.25f, 0, 0}, {-3.125f, 0, 0}, {-3.25f, -1, 0}, {-3.25f, -0.5f, 0}},
                              {{{0, 3, 2}, {}, 0}, {{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  ASSERT_EQ(Place(edge, 0, 0, 10), 1u);
  EXPECT_EQ(g_p3d.vertices[0].x, 0);
  EXPECT_EQ(g_p3d.vertices[1].x, 1);
  ASSERT_EQ(g_p3d.faceCount, 1);
  EXPECT_EQ(g_p3d.faces[0].vertex[1], 1);
}

TEST_F(SceneTest, FrameListsAreBounded) {
  Start();
  Call("p3d_env", {Bits(1), Bits(1), Bits(1)});
  // 8193 vertices never fit; 65535 neither; nothing is added for them.
  for (int count : {P3D_MAX_VERTICES + 1, 65535}) {
    const uint32_t big = Model(std::vector<Vec3>(size_t(count), Vec3{0, 0, 0}), {}, P3D_FACE_FLAT, 0);
    EXPECT_EQ(Place(big, 0, 0, 10), 0u) << count;
    EXPECT_EQ(g_p3d.vertexCount, 0);
    Call("p3d_free", {big});
  }
  const uint32_t exact = Model(std::vector<Vec3>(P3D_MAX_VERTICES - 3, Vec3{0, 0, 0}), {}, P3D_FACE_FLAT, 0);
  const uint32_t tri = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  EXPECT_EQ(Place(exact, 0, 0, 10), 1u);
  EXPECT_EQ(Place(tri, 0, 0, 10), 1u);  // exactly fills the list
  EXPECT_EQ(g_p3d.vertexCount, P3D_MAX_VERTICES);
  EXPECT_EQ(Place(tri, 0, 0, 10), 0u);
  EXPECT_EQ(g_p3d.faceCount, 1);

  // More faces than the list holds: the rest are dropped, the frame draws.
  Call("p3d_clear");
  const uint32_t many =
      Model({kA, kB, kC}, std::vector<FileFace>(P3D_MAX_FACES + 5, FileFace{{0, 1, 2}, {}, 0}),
            P3D_FACE_FLAT_ADDITIVE, 0x010101);
  EXPECT_EQ(Place(many, 0, 0, 10), 1u);
  EXPECT_EQ(Place(many, 0, 0, 10), 1u);
  EXPECT_EQ(g_p3d.faceCount, P3D_MAX_FACES);
  EXPECT_EQ(Call("p3d_render"), 1u);
}

TEST_F(SceneTest, GoneOrMissingPlanesFailCleanly) {
  // No p3d_init yet: nothing to draw into.
  EXPECT_EQ(Call("p3d_clear"), 0u);
  EXPECT_EQ(Call("p3d_render"), 0u);
  // An id without a plane: started, but without a target.
  EXPECT_EQ(Call("p3d_init", {7, Bits(100), Bits(1), Bits(0)}), 1u);
  EXPECT_EQ(Call("p3d_clear"), 0u);
  EXPECT_EQ(Call("p3d_render"), 0u);

  // The target freed after p3d_init.
  Start();
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  ASSERT_EQ(Place(model, 0, 0, 10), 1u);
  FreeSlot(1);
  EXPECT_EQ(Call("p3d_render"), 0u);
  EXPECT_EQ(Call("p3d_clear"), 0u);
  MakePlane(1, 64, 64, 32);  // a new plane in the same slot is not the target
  EXPECT_EQ(Call("p3d_clear"), 0u);
  EXPECT_EQ(Call("p3d_render"), 0u);
  FreeSlot(1);

  // After p3d_uninit there is no depth buffer until the next p3d_init.
  Start();
  Call("p3d_uninit");
  EXPECT_EQ(Call("p3d_clear"), 0u);
  EXPECT_EQ(Call("p3d_render"), 0u);
}

TEST_F(SceneTest, TexturesFreedBeforeRenderingDrawNothing) {
  Plane* target = Start();
  Call("p3d_env", {Bits(1), Bits(1), Bits(1)});
  MakePlane(2, 8, 8, 32, 0xFF336699);
  const uint32_t texture = Call("p3d_tex", {2});
  const uint32_t model = Load(ModelFile({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}));
  SetMaterial(model, 0, 0xffffff, P3D_FACE_TEXTURE_FLAT, texture);
  ASSERT_EQ(Place(model, 0, 0, 10), 1u);
  ASSERT_EQ(Call("p3d_render"), 1u);
  EXPECT_EQ(Get(target, 33, 33), 0xFF336699u);

  Call("p3d_clear");
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) Put(target, x, y, 0);
  ASSERT_EQ(Place(model, 0, 0, 10), 1u);
  FreeSlot(2);
  MakePlane(2, 8, 8, 32, 0xFFFFFFFF);
  ASSERT_EQ(Call("p3d_render"), 1u);
  EXPECT_EQ(CountNot(target, 0), 0);
}

TEST_F(SceneTest, DepthBufferFollowsTheTargetsHeader) {
  Plane* target = Start(16, 16);
  Call("p3d_env", {Bits(1), Bits(1), Bits(1)});
  // A script narrows the plane through its header: the frame follows.
  target->info->biWidth = 8;
  ASSERT_EQ(Call("p3d_clear"), 1u);
  EXPECT_EQ(g_p3d.depthWidth, 8);
  const uint32_t model = Model({{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  ASSERT_EQ(Place(model, 0, 0, 2), 1u);
  ASSERT_EQ(Call("p3d_render"), 1u);
  target->info->biWidth = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_EQ(Get(target, x, y), 0u) << x << "," << y;
  EXPECT_GT(CountNot(target, 0), 0);
  // A header promising more rows than the pixel block holds is refused.
  target->info->biHeight = 1000;
  EXPECT_EQ(Call("p3d_render"), 0u);
  EXPECT_EQ(Call("p3d_clear"), 1u);  // the frame empties; the depth buffer waits
  EXPECT_EQ(Call("p3d_render"), 0u);
  target->info->biHeight = 16;
}

TEST_F(SceneTest, BadAddressesFailTheCall) {
  Start();
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  const uint32_t v = ScriptVector(0, 0, 10);
  const uint32_t shortBlock = ScriptBytes("abcdefgh", 8);
  EXPECT_EQ(Call("p3d_view", {0, v}), 0u);
  EXPECT_EQ(Call("p3d_view", {v, shortBlock}), 0u);
  EXPECT_EQ(Call("p3d_setobj", {model, v, 12}), 0u);
  EXPECT_EQ(Call("p3d_setobj", {model, shortBlock, v}), 0u);
  EXPECT_EQ(Call("p3d_setobj", {999, v, v}), kBad);
  EXPECT_EQ(Call("p3d_light", {shortBlock, 0, 0, 0}), 0u);
  EXPECT_EQ(Call("p3d_material", {model, 0, shortBlock}), 0u);
  EXPECT_EQ(g_p3d.vertexCount, 0);
}

TEST_F(SceneTest, RuntimeResetEndsTheRenderer) {
  Start();
  const uint32_t model = Model({kA, kB, kC}, {{{0, 1, 2}, {}, 0}}, P3D_FACE_FLAT, 0xffffff);
  ASSERT_NE(P3dModelAt(model), nullptr);
  ResetScriptRuntime();
  EXPECT_EQ(P3dModelAt(model), nullptr);
  EXPECT_EQ(g_p3d.depthBuffer, nullptr);
}

}  // namespace
}  // namespace p3d_test
