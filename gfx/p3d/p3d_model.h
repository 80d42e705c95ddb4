// Polygon models: the model file, the table of 512 loaded models, face and
// vertex normals, and the appearance a script gives to the faces of one
// material number.
//
// Model file (little-endian, no magic): u16 vertex count V, u16 face count F,
// f32 bounding radius, V vertices of three f32 (x, y, z), then F faces of 31
// bytes packed without padding: u16 i0, i1, i2, three (f32 u, f32 v) pairs in
// the order of the indices (1.0 = the whole texture), u8 material number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/p3d/p3d_math.h"

constexpr int P3D_MODEL_SLOTS = 512;
constexpr size_t kP3dFileHeaderBytes = 8;
constexpr size_t kP3dFileVertexBytes = 12;
constexpr size_t kP3dFileFaceBytes = 31;

enum P3dFaceType : uint8_t {
  P3D_FACE_FLAT = 0,
  P3D_FACE_GOURAUD = 1,
  P3D_FACE_FLAT_ADDITIVE = 2,
  P3D_FACE_GOURAUD_ADDITIVE = 3,
  P3D_FACE_TEXTURE_FLAT = 4,
  P3D_FACE_TEXTURE_GOURAUD = 5,
  P3D_FACE_TEXTURE_ENVIRONMENT = 6,
  P3D_FACE_TYPE_COUNT = 7,
  // The type of a face no p3d_material has reached yet: placed, never drawn.
  P3D_FACE_UNSET = 0xFF,
};

enum P3dFaceFlags : uint8_t {
  P3D_FLAG_ENV_UV = 0x01,        // texture coordinates from the view-space vertex normals
  P3D_FLAG_VERTEX_LIGHT = 0x02,  // light each vertex
  P3D_FLAG_FACE_LIGHT = 0x08,    // light the face once from its face normal
  P3D_FLAG_TEXTURE = 0x10,       // textured
  P3D_FLAG_DRAW_LAST = 0x20,     // sorted after all other faces
  P3D_FLAG_TWO_SIDED = 0x40,     // no back-face test
};

// The flags a face of each type receives; a type past the table gets none.
extern const uint8_t P3dFaceTypeFlagTable[P3D_FACE_TYPE_COUNT];
uint8_t P3dFlagsOfType(uint32_t type);

struct P3dVertex {
  Vec3 position;  // model space
  Vec3 normal;    // mean of the face normals around it, not renormalised
  uint8_t flags;  // OR of the flags of every face that uses the vertex
};

struct P3dFace {
  uint8_t type;  // P3dFaceType
  uint8_t flags;
  uint16_t index[3];     // vertex indices, each below the vertex count
  int32_t uv[3][2];      // texture coordinates, 16.16 (65536 = the whole texture)
  Vec3 normal;           // unit face normal
  uint32_t colour;       // first appearance parameter: bytes 0..2 blue, green, red
  uint32_t texture;      // second appearance parameter: a texture handle
  uint8_t material;      // from the file
};

struct P3dModel {
  uint8_t inUse;
  float radius;
  std::vector<P3dVertex> vertices;
  std::vector<P3dFace> faces;
};

// The appearance record a script passes to p3d_material (script layout).
struct P3dMaterial {
  uint32_t colour;   // bytes 0, 1, 2 in pixel byte order
  uint32_t texture;  // texture handle (textured types only)
  uint8_t type;      // P3dFaceType
};
constexpr size_t kP3dMaterialBytes = 9;

// Builds a model from a whole file image. false, with out left empty, when
// the data is shorter than its counts announce or a face names a vertex
// index of V or more. Bytes after the last face are ignored.
bool P3dParseModel(const uint8_t* data, size_t size, P3dModel* out);

// Loads a model file through the game's file layer into the lowest free
// slot; its handle (never 0), or 0 when the table is full or the file cannot
// be opened or is malformed.
uint32_t P3dLoadModel(const char* path);
// The model of a live handle, or null.
P3dModel* P3dModelAt(uint32_t handle);
// Frees a live model and clears its slot; false for any other handle.
bool P3dFreeModel(uint32_t handle);
// Frees every model in use.
void P3dFreeAllModels();
// Gives the faces of one material number an appearance, then recomputes
// every vertex's flags. false for a handle that is not live.
bool P3dSetMaterial(uint32_t handle, int32_t material, const P3dMaterial& appearance);
