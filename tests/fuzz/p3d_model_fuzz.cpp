// The model loader on arbitrary bytes, held in a buffer of exactly their
// size so any read past it shows. A model that loads is checked (every
// index below the vertex count) and its vertices, read as screen positions,
// drive the four triangle fillers into a small plane with a clip rectangle.
#include <cstring>
#include <vector>

#include "core/config.h"
#include "gfx/p3d/p3d_fill.h"
#include "gfx/p3d/p3d_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    g_config.error = 0;
    return arena::Init();
  }();
  if (!ready) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  P3dModel model;
  if (!P3dParseModel(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &model)) return 0;
  for (const P3dFace& f : model.faces)
    for (uint16_t k : f.index)
      if (k >= model.vertices.size()) __builtin_trap();

  static Plane* target = [] {
    Plane* p = CreateDibPlane(24, 16, 32);
    PlaneRect clip = {2, 1, 20, 14};
    SetPlaneClip(p, &clip);
    return p;
  }();
  static Plane* texture = CreateDibPlane(5, 3, 32);
  P3dCanvas canvas{};
  P3dSurface textureSurface{};
  std::vector<int32_t> depth(24 * 16, 0);
  if (!P3dReadSurface(target, &canvas.surface) || !P3dReadSurface(texture, &textureSurface)) return 0;
  canvas.depth = depth.data();

  size_t drawn = 0;
  for (const P3dFace& f : model.faces) {
    if (++drawn > 64) break;
    P3dScreenVertex s[3] = {};
    for (int i = 0; i < 3; ++i) {
      const P3dVertex& v = model.vertices[f.index[i]];
      s[i].x = TruncToInt32(v.position.x);
      s[i].y = TruncToInt32(v.position.y);
      s[i].inverseDepth = v.position.z;
      s[i].colour[0] = uint8_t(f.uv[i][0]);
      s[i].colour[1] = uint8_t(f.uv[i][1]);
      s[i].colour[2] = f.material;
    }
    switch (f.material & 3) {
      case 0: P3dFillFlat(canvas, s[0], s[1], s[2], s[0].colour, f.uv[0][0], f.material & 4); break;
      case 1: P3dFillGouraud(canvas, s[0], s[1], s[2], f.uv[0][1], f.material & 4); break;
      case 2:
        P3dFillTexture(canvas, s[0], s[1], s[2], f.uv, s[1].colour, f.uv[1][0], &textureSurface);
        break;
      default: P3dFillTextureGouraud(canvas, s[0], s[1], s[2], f.uv, f.uv[2][1], &textureSurface);
    }
  }
  return 0;
}
