// The one renderer of the 3-D layer: target plane, camera, ambient colour,
// lights, depth buffer and the lists of the frame being built.
//
// A frame is p3d_clear, optionally p3d_view, p3d_env and p3d_light, then
// p3d_setobj for each placed model and p3d_render. Lights are turned into
// view space when they are added, so p3d_view goes before the lights.
#pragma once

#include <cstdint>

#include "gfx/p3d/p3d_math.h"
#include "gfx/plane/plane_handle.h"

constexpr int P3D_MAX_LIGHTS = 16;
constexpr int P3D_MAX_VERTICES = 8192;
constexpr int P3D_MAX_FACES = 8192;
constexpr int32_t P3D_NEAR_CLIPPED = -999999;

enum P3dLightKind : uint8_t {
  P3D_LIGHT_DIRECTIONAL = 0,
  P3D_LIGHT_POINT = 1,
};

// Colours are three float intensities in pixel byte order (blue, green,
// red), 1.0 = full.
struct P3dLight {
  uint8_t kind;    // P3dLightKind; other kinds are counted but give no light
  float colour[3];
  Vec3 vector;     // view space: the direction a directional light shines, or a point light's position
};

struct P3dView {
  Vec3 position;  // world space
  Vec3 angles;    // radians: about x, about y, about z
  Mat3 matrix;    // world to view
};

struct P3dScreenVertex {
  int32_t x, y;         // pixel column and row, row 0 at the top
  int32_t depth;        // trunc(z * 65536), or P3D_NEAR_CLIPPED
  float inverseDepth;   // 65536 / z
  Vec3 position;        // view space
  uint8_t colour[3];    // lit colour (vertices with P3D_FLAG_VERTEX_LIGHT)
  int32_t envUv[2];     // 16.16 (vertices with P3D_FLAG_ENV_UV)
};

struct P3dFaceEntry {
  uint16_t vertex[3];     // screen-vertex indices
  int32_t key;            // sort key, ascending
  uint8_t type;           // P3dFaceType
  uint32_t colour;        // first appearance parameter
  uint8_t faceColour[3];  // lit face colour (faces with P3D_FLAG_FACE_LIGHT)
  uint32_t texture;       // texture handle (faces with P3D_FLAG_TEXTURE)
  int32_t uv[3][2];       // texture coordinates, 16.16 (faces with P3D_FLAG_TEXTURE)
};

struct P3dRenderer {
  PlaneHandle target;        // checked each time the frame touches the plane
  int32_t width, height;     // of the target when the frame began
  float projection;          // image-plane distance in pixels
  float nearLimit;           // vertices with view-space z below it are not drawn
  float spare;               // kept, read by nothing
  int32_t* depthBuffer;      // depthWidth x depthHeight values of 65536 / z, 0 = empty
  int32_t depthWidth, depthHeight;
  float ambient[3];
  P3dView view;
  P3dLight lights[P3D_MAX_LIGHTS];
  int32_t lightCount;
  bool pointLight;           // the light list holds a point light
  P3dScreenVertex vertices[P3D_MAX_VERTICES];
  int32_t vertexCount;
  P3dFaceEntry faces[P3D_MAX_FACES];
  int32_t faceCount;
  uint16_t order[P3D_MAX_FACES];  // face entries in drawing order
};

extern P3dRenderer g_p3d;

// Starts the renderer on a target plane (after P3dUninit). Refused (false,
// nothing changed) when the near limit is not above 0 or the depth buffer
// cannot be had. An id without a plane leaves the renderer without a target.
bool P3dInit(uint32_t planeId, float projection, float nearLimit, float spare);
// Frees the depth buffer and every loaded model; target and floats stay.
void P3dUninit();
// Empties the frame: depth buffer, vertex, face and light lists. The depth
// buffer follows the target's current size. false without a live target
// or after P3dUninit.
bool P3dClear();
void P3dSetView(const Vec3& position, const Vec3& angles);
void P3dSetAmbient(float c0, float c1, float c2);
// Adds a light of the given kind and colour; a, b, c are yaw and pitch of a
// directional light or the world position of a point light. false for the
// light past P3D_MAX_LIGHTS.
bool P3dAddLight(uint8_t kind, const float colour[3], float a, float b, float c);
// Ambient plus every light that faces the normal; not clamped.
void P3dLightVertex(float out[3], const Vec3& normal, const Vec3& position);
// A lit channel as a byte: 255 above 1.0, else trunc(channel * 255), 0 below 0.
uint8_t P3dChannelByte(float channel);

// Makes the depth buffer match a target of width x height, cleared when it
// is resized. false when it cannot be allocated.
bool P3dSyncDepthBuffer(int32_t width, int32_t height);
