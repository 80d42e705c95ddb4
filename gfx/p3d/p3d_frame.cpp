/*
 * Places models and draws the finished frame, both through the lists in g_p3d. P3dSetObject
 * appends a model's projected and lit vertices, then entries for the faces that survive the culls;
 * P3dRender orders those entries by key and hands each to a filler. View and lighting are baked in
 * at placement, so both must be set before P3dSetObject, and later changes reach only later
 * placements. Drawing leaves the lists as they are; P3dClear empties them.
 */
#include "gfx/p3d/p3d_frame.h"

#include <utility>

#include "gfx/p3d/p3d_fill.h"
#include "gfx/p3d/p3d_model.h"
#include "gfx/p3d/p3d_renderer.h"
#include "gfx/p3d/p3d_texture.h"

namespace {

void LightBytes(uint8_t out[3], const Vec3& normal, const Vec3& position) {
  float light[3];
  P3dLightVertex(light, normal, position);
  for (int k = 0; k < 3; ++k) out[k] = P3dChannelByte(light[k]);
}

// The whole model lies outside the view's left, right, top or bottom side.
bool OutsideView(const Vec3& c, float r) {
  // Compares p * x with hw * z instead of dividing by z. With p = 256, hw = 160, z = 100 and r =
  // 10, a centre at x = -73 gives -16128 < -16000 and is culled.
  const float p = g_p3d.projection;
  const float hw = float(g_p3d.width / 2), hh = float(g_p3d.height / 2);
  return p * (c.x + r) < -hw * c.z || p * (c.x - r) > hw * c.z || p * (c.y + r) < -hh * c.z ||
         p * (c.y - r) > hh * c.z;
}

void ProjectVertex(const P3dVertex& v, const Mat3& m, const Vec3& c, P3dScreenVertex* s) {
  const Vec3 p = Vec3Add(Vec3Transform(v.position, m), c);
  *s = P3dScreenVertex{};
  s->position = p;
  // Such a vertex gets only its position and the marker; ListFace drops every face that uses it,
  // so its screen coordinates are not needed.
  if (p.z < g_p3d.nearLimit) {
    s->depth = P3D_NEAR_CLIPPED;
    return;
  }
  const int32_t hw = g_p3d.width / 2, hh = g_p3d.height / 2;
  const float q = 1.0f / p.z;
  s->inverseDepth = q * 65536.0f;
  const float scale = q * g_p3d.projection;
  s->x = WrapAdd(hw, TruncToInt32(p.x * scale));
  // Subtracted because view y points up while rows count downwards. With projection 256, p = (0.5,
  // 0.5, 2) gives scale 128, a point 64 right of and 64 above the centre.
  s->y = WrapSub(hh, TruncToInt32(p.y * scale));
  s->depth = TruncToInt32(p.z * 65536.0f);
  if (v.flags & (P3D_FLAG_VERTEX_LIGHT | P3D_FLAG_ENV_UV)) {
    const Vec3 n = Vec3Transform(v.normal, m);
    if (v.flags & P3D_FLAG_VERTEX_LIGHT) LightBytes(s->colour, n, p);
    if (v.flags & P3D_FLAG_ENV_UV) {
      s->envUv[0] = TruncToInt32(32768.0 - double(n.x) * 32767.0);
      s->envUv[1] = TruncToInt32(32768.0 - double(n.y) * 32767.0);
    }
  }
}

// (y2 - y1)(x1 - x0) - (y1 - y0)(x2 - x1) < 0 in wrapping 32-bit arithmetic.
bool FacesAway(const P3dScreenVertex& a, const P3dScreenVertex& b, const P3dScreenVertex& c) {
  // For a = (0, 0), b = (10, 0) and c = (0, 10) the result is 100 and the face stays; with c = (0,
  // -10) it is -100. Zero area does not count as facing away.
  const int32_t cross = WrapSub(WrapMul(WrapSub(c.y, b.y), WrapSub(b.x, a.x)),
                                WrapMul(WrapSub(b.y, a.y), WrapSub(c.x, b.x)));
  return cross < 0;
}

bool OffScreen(const P3dScreenVertex& a, const P3dScreenVertex& b, const P3dScreenVertex& c) {
  const int32_t w = g_p3d.width, h = g_p3d.height;
  return (a.x <= 0 && b.x <= 0 && c.x <= 0) || (a.y <= 0 && b.y <= 0 && c.y <= 0) ||
         (a.x >= w && b.x >= w && c.x >= w) || (a.y >= h && b.y >= h && c.y >= h);
}

void ListFace(const P3dFace& face, int32_t base, const Mat3& m) {
  const P3dScreenVertex* s[3];
  for (int i = 0; i < 3; ++i) s[i] = &g_p3d.vertices[base + face.index[i]];
  for (const P3dScreenVertex* v : s)
    if (v->depth == P3D_NEAR_CLIPPED) return;
  if (!(face.flags & P3D_FLAG_TWO_SIDED) && FacesAway(*s[0], *s[1], *s[2])) return;
  if (OffScreen(*s[0], *s[1], *s[2])) return;
  if (g_p3d.faceCount >= P3D_MAX_FACES) return;

  P3dFaceEntry& e = g_p3d.faces[g_p3d.faceCount];
  e = P3dFaceEntry{};
  for (int i = 0; i < 3; ++i) e.vertex[i] = uint16_t(base + face.index[i]);
  const int32_t sum = WrapAdd(WrapAdd(s[0]->depth, s[1]->depth), s[2]->depth);
  // Ascending keys draw ordinary faces near to far, and DRAW_LAST faces far to near from the top
  // of the range. Three depths of 131072 (z = 2) give 393216, or 2147090431 when drawn last.
  e.key = face.flags & P3D_FLAG_DRAW_LAST
              ? WrapSub(WrapSub(WrapSub(0x7fffffff, s[2]->depth), s[1]->depth), s[0]->depth)
              : sum;
  e.type = face.type;
  if (face.flags & P3D_FLAG_FACE_LIGHT) {
    Vec3 centre{0.0f, 0.0f, 0.0f};
    // P3dLightVertex uses the position for point lights only; without one the zero centre will do.
    if (g_p3d.pointLight) {
      const Vec3 total = Vec3Add(Vec3Add(s[0]->position, s[1]->position), s[2]->position);
      const float third = 0.33333334f;
      centre = {total.x * third, total.y * third, total.z * third};
    }
    LightBytes(e.faceColour, Vec3Transform(face.normal, m), centre);
  }
  e.colour = face.colour;
  if (face.flags & P3D_FLAG_TEXTURE) {
    for (int i = 0; i < 3; ++i) {
      // envUv is filled in because P3dSetMaterial passes each face's flags on to its vertices.
      e.uv[i][0] = face.flags & P3D_FLAG_ENV_UV ? s[i]->envUv[0] : face.uv[i][0];
      e.uv[i][1] = face.flags & P3D_FLAG_ENV_UV ? s[i]->envUv[1] : face.uv[i][1];
    }
    e.texture = face.texture;
  }
  ++g_p3d.faceCount;
}

int32_t KeyAt(int32_t i) { return g_p3d.faces[g_p3d.order[i]].key; }

// The frame's quicksort. Ranges wait on an explicit list instead of the
// call stack, so hostile keys cannot exhaust a script thread's stack; the
// ranges are disjoint, so the order in which they are finished does not
// change the result.
void QuickSortFaces(int32_t first, int32_t last) {
  struct Range {
    int32_t lo, hi;
  };
  // Waiting ranges are disjoint and hold at least two entries each, so P3D_MAX_FACES slots
  // suffice. The array is static, so two sorts must not run at the same time.
  static Range pending[P3D_MAX_FACES];
  int32_t count = 0;
  pending[count++] = {first, last};
  while (count > 0) {
    auto [lo, hi] = pending[--count];
    while (lo < hi) {
      // Rounding down keeps the pivot's place below hi, which makes both parts shorter than the
      // whole. The scans stop at equal keys and so stay inside the range.
      const int32_t pivot = KeyAt(lo + (hi - lo) / 2);
      int32_t i = lo, j = hi;
      for (;;) {
        while (KeyAt(i) < pivot) ++i;
        while (KeyAt(j) > pivot) --j;
        if (i >= j) break;
        std::swap(g_p3d.order[i], g_p3d.order[j]);
        ++i;
        --j;
      }
      // The scans met on an entry equal to the pivot. Stepping past it guarantees progress: keys
      // 1, 2 meet at 0, and without the step lo would stay 0 for ever.
      if (i == j) ++i;
      if (lo < i - 1) pending[count++] = {lo, i - 1};
      lo = i;
    }
  }
}

}  // namespace

// m takes model space straight to view space, and c is the model's origin there. A culled model
// returns true with nothing added.
bool P3dSetObject(uint32_t modelHandle, const Vec3& position, const Vec3& angles) {
  const P3dModel* model = P3dModelAt(modelHandle);
  if (!model) return false;
  const Mat3 m = Mat3Multiply(Mat3FromAngles(angles.y, angles.x, angles.z), g_p3d.view.matrix);
  const Vec3 c = Vec3Transform(Vec3Sub(position, g_p3d.view.position), g_p3d.view.matrix);
  if (OutsideView(c, model->radius)) return true;

  const int32_t base = g_p3d.vertexCount;
  const int32_t count = int32_t(model->vertices.size());
  if (count > P3D_MAX_VERTICES - base) return false;
  for (int32_t k = 0; k < count; ++k)
    ProjectVertex(model->vertices[k], m, c, &g_p3d.vertices[base + k]);
  for (const P3dFace& face : model->faces) ListFace(face, base, m);
  g_p3d.vertexCount = base + count;
  return true;
}

void P3dSortFaces() {
  for (int32_t i = 0; i < g_p3d.faceCount; ++i) g_p3d.order[i] = uint16_t(i);
  if (g_p3d.faceCount > 1) QuickSortFaces(0, g_p3d.faceCount - 1);
}

bool P3dRender() {
  P3dCanvas canvas{};
  if (!g_p3d.depthBuffer || !P3dReadSurface(ResolvePlane(g_p3d.target), &canvas.surface))
    return false;
  // The depth buffer must have the surface's exact size for the fillers. If the size changed since
  // P3dClear, a new zeroed buffer replaces the old one.
  if (!P3dSyncDepthBuffer(canvas.surface.width, canvas.surface.height)) return false;
  canvas.depth = g_p3d.depthBuffer;
  P3dSortFaces();

  // Faces of one model mostly share a texture: resolve each handle once in a row.
  uint32_t lastHandle = 0;
  // Tells the starting value 0 of lastHandle from a face whose handle really is 0.
  bool resolved = false;
  P3dSurface texture{};
  const P3dSurface* lastTexture = nullptr;
  for (int32_t i = 0; i < g_p3d.faceCount; ++i) {
    const P3dFaceEntry& e = g_p3d.faces[g_p3d.order[i]];
    const P3dScreenVertex& s0 = g_p3d.vertices[e.vertex[0]];
    const P3dScreenVertex& s1 = g_p3d.vertices[e.vertex[1]];
    const P3dScreenVertex& s2 = g_p3d.vertices[e.vertex[2]];
    if ((e.type == P3D_FACE_TEXTURE_FLAT || e.type == P3D_FACE_TEXTURE_GOURAUD ||
         e.type == P3D_FACE_TEXTURE_ENVIRONMENT) &&
        (!resolved || e.texture != lastHandle)) {
      lastHandle = e.texture;
      resolved = true;
      lastTexture = P3dReadSurface(P3dResolveTexture(e.texture), &texture) ? &texture : nullptr;
    }
    switch (e.type) {
      case P3D_FACE_FLAT: P3dFillFlat(canvas, s0, s1, s2, e.faceColour, e.colour, false); break;
      case P3D_FACE_GOURAUD: P3dFillGouraud(canvas, s0, s1, s2, e.colour, false); break;
      case P3D_FACE_FLAT_ADDITIVE: P3dFillFlat(canvas, s0, s1, s2, e.faceColour, e.colour, true); break;
      case P3D_FACE_GOURAUD_ADDITIVE: P3dFillGouraud(canvas, s0, s1, s2, e.colour, true); break;
      case P3D_FACE_TEXTURE_FLAT:
        P3dFillTexture(canvas, s0, s1, s2, e.uv, e.faceColour, e.colour, lastTexture);
        break;
      case P3D_FACE_TEXTURE_GOURAUD:
      case P3D_FACE_TEXTURE_ENVIRONMENT:
        P3dFillTextureGouraud(canvas, s0, s1, s2, e.uv, e.colour, lastTexture);
        break;
      default: break;  // types past the table are never drawn
    }
  }
  return true;
}
