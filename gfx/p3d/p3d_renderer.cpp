/*
 * Holds the renderer's state and the steps around placing and drawing. P3dInit comes first, since
 * it makes the depth buffer; each frame then starts with P3dClear, which empties the lists and the
 * lights. P3dSetView must precede P3dAddLight, because lights are turned into view space when
 * added, and lights must precede the objects they are to light.
 */
#include "gfx/p3d/p3d_renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/p3d/p3d_model.h"
#include "gfx/p3d/p3d_pixels.h"

P3dRenderer g_p3d;

bool P3dSyncDepthBuffer(int32_t width, int32_t height) {
  if (width < 0 || height < 0) width = height = 0;
  if (g_p3d.depthBuffer && g_p3d.depthWidth == width && g_p3d.depthHeight == height) return true;
  // At least one value, so that a started renderer always has a buffer.
  const size_t count = size_t(width) * size_t(height);
  // The new buffer is made before the old one goes, so a failure leaves the old one usable. The
  // zeros from calloc mean farthest, as nearer pixels hold larger values.
  int32_t* buffer = static_cast<int32_t*>(std::calloc(count ? count : 1, sizeof(int32_t)));
  if (!buffer) return false;
  std::free(g_p3d.depthBuffer);
  g_p3d.depthBuffer = buffer;
  g_p3d.depthWidth = width;
  g_p3d.depthHeight = height;
  return true;
}

// Frees all models too, through P3dUninit, so earlier handles die. A plane that does not resolve
// gives size 0 and can still succeed. The near limit test also refuses NaN.
bool P3dInit(uint32_t planeId, float projection, float nearLimit, float spare) {
  // A near limit of 0 or below lets a vertex at z = 0 through to an
  // infinite inverse depth.
  if (!(nearLimit > 0.0f)) return false;
  P3dUninit();
  g_p3d.target = HoldPlane(planeId);
  const Plane* plane = ResolvePlane(g_p3d.target);
  g_p3d.width = plane ? GetPlaneWidth(plane) : 0;
  g_p3d.height = plane ? GetPlaneHeight(plane) : 0;
  g_p3d.projection = projection;
  g_p3d.nearLimit = nearLimit;
  g_p3d.spare = spare;
  if (!P3dSyncDepthBuffer(g_p3d.width, g_p3d.height)) {
    g_p3d.target = {};
    g_p3d.width = g_p3d.height = 0;
    return false;
  }
  return true;
}

void P3dUninit() {
  std::free(g_p3d.depthBuffer);
  g_p3d.depthBuffer = nullptr;
  g_p3d.depthWidth = g_p3d.depthHeight = 0;
  P3dFreeAllModels();
}

bool P3dClear() {
  // Reset before the checks, so the lists are empty even when the call returns false.
  g_p3d.vertexCount = 0;
  g_p3d.faceCount = 0;
  g_p3d.lightCount = 0;
  g_p3d.pointLight = false;
  if (!g_p3d.depthBuffer) return false;
  const Plane* plane = ResolvePlane(g_p3d.target);
  if (!plane) return false;
  // The frame follows the size the target's header gives now (read once,
  // inside the plane as made); a header the plane cannot hold keeps the
  // depth buffer as it is, and the render refuses it.
  P3dSurface surface;
  if (P3dReadSurface(plane, &surface) && !P3dSyncDepthBuffer(surface.width, surface.height)) return false;
  g_p3d.width = g_p3d.depthWidth;
  g_p3d.height = g_p3d.depthHeight;
  std::memset(g_p3d.depthBuffer, 0, size_t(g_p3d.depthWidth) * size_t(g_p3d.depthHeight) * 4);
  return true;
}

void P3dSetView(const Vec3& position, const Vec3& angles) {
  g_p3d.view.position = position;
  g_p3d.view.angles = angles;
  g_p3d.view.matrix = Mat3ViewFromAngles(angles.y, angles.x, angles.z);
}

void P3dSetAmbient(float c0, float c1, float c2) {
  g_p3d.ambient[0] = c0;
  g_p3d.ambient[1] = c1;
  g_p3d.ambient[2] = c2;
}

bool P3dAddLight(uint8_t kind, const float colour[3], float a, float b, float c) {
  if (g_p3d.lightCount >= P3D_MAX_LIGHTS) return false;
  P3dLight& light = g_p3d.lights[g_p3d.lightCount];
  light.kind = kind;
  for (int k = 0; k < 3; ++k) light.colour[k] = colour[k];
  light.vector = {0.0f, 0.0f, 0.0f};
  if (kind == P3D_LIGHT_DIRECTIONAL) {
    // The same as row 2 of Mat3FromAngles(a, b, 0): the way the light travels. Angles of 0 give
    // (0, 0, 1), which lights faces whose normals point towards -z.
    const float sa = SinF(a), ca = CosF(a), sb = SinF(b), cb = CosF(b);
    light.vector = Vec3Transform({sa * cb, -sb, ca * cb}, g_p3d.view.matrix);
  } else if (kind == P3D_LIGHT_POINT) {
    const Vec3 world = {a, b, c};
    light.vector = Vec3Transform(Vec3Sub(world, g_p3d.view.position), g_p3d.view.matrix);
    // Makes ListFace work out the centre of each face it lights.
    g_p3d.pointLight = true;
  }
  ++g_p3d.lightCount;
  return true;
}

void P3dLightVertex(float out[3], const Vec3& normal, const Vec3& position) {
  for (int k = 0; k < 3; ++k) out[k] = g_p3d.ambient[k];
  for (int i = 0; i < g_p3d.lightCount; ++i) {
    const P3dLight& light = g_p3d.lights[i];
    float d;
    if (light.kind == P3D_LIGHT_DIRECTIONAL) {
      d = Vec3Dot(normal, light.vector);
    } else if (light.kind == P3D_LIGHT_POINT) {
      const Vec3 v = Vec3Sub(position, light.vector);
      const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      d = Vec3Dot(normal, {v.x / length, v.y / length, v.z / length});
    } else {
      // A light of any other kind takes up a slot but adds nothing.
      continue;
    }
    // Faces turned away (d >= 0) and non-finite normals add nothing.
    if (d < 0.0f)
      for (int k = 0; k < 3; ++k) out[k] += -d * light.colour[k];
  }
}

// Values above 1 are caught first and skip the integer conversion; 0.5 gives 127, and negatives
// give 0.
uint8_t P3dChannelByte(float channel) {
  if (channel > 1.0f) return 255;
  const int32_t v = TruncToInt32(channel * 255.0f);
  return uint8_t(v < 0 ? 0 : v);
}
