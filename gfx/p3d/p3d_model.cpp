/*
 * Keeps the loaded models in a fixed table and prepares them for placement. P3dLoadModel reads a
 * file, P3dParseModel turns its bytes into vertices, faces and normals, and the slot number plus
 * one becomes the handle that P3dModelAt resolves for the other calls. A parsed face has no
 * appearance and no flags until P3dSetMaterial reaches its material number, which also passes the
 * flags on to the vertices.
 */
#include "gfx/p3d/p3d_model.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "files/fast_file.h"

// Indexed by type, so the rows must keep the order of the enum.
const uint8_t P3dFaceTypeFlagTable[P3D_FACE_TYPE_COUNT] = {
    /* P3D_FACE_FLAT               */ P3D_FLAG_FACE_LIGHT,
    /* P3D_FACE_GOURAUD            */ P3D_FLAG_VERTEX_LIGHT,
    /* P3D_FACE_FLAT_ADDITIVE      */ P3D_FLAG_TWO_SIDED | P3D_FLAG_DRAW_LAST | P3D_FLAG_FACE_LIGHT,
    /* P3D_FACE_GOURAUD_ADDITIVE   */ P3D_FLAG_TWO_SIDED | P3D_FLAG_DRAW_LAST | P3D_FLAG_VERTEX_LIGHT,
    /* P3D_FACE_TEXTURE_FLAT       */ P3D_FLAG_TEXTURE | P3D_FLAG_FACE_LIGHT,
    /* P3D_FACE_TEXTURE_GOURAUD    */ P3D_FLAG_TEXTURE | P3D_FLAG_VERTEX_LIGHT,
    /* P3D_FACE_TEXTURE_ENVIRONMENT*/ P3D_FLAG_TEXTURE | P3D_FLAG_VERTEX_LIGHT | P3D_FLAG_ENV_UV,
};

uint8_t P3dFlagsOfType(uint32_t type) {
  return type < P3D_FACE_TYPE_COUNT ? P3dFaceTypeFlagTable[type] : 0;
}

namespace {

P3dModel g_models[P3D_MODEL_SLOTS];

// Reads little-endian fields from a buffer whose length the caller checked.
struct Reader {
  // Every read moves p on, so fields must be taken in file order. Values are built from single
  // bytes because 31-byte faces leave them unaligned.
  const uint8_t* p;
  uint16_t U16() {
    const uint16_t v = uint16_t(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  float F32() {
    const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                          (uint32_t(p[3]) << 24);
    p += 4;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  uint8_t U8() { return *p++; }
};

size_t FileBytesFor(uint32_t vertexCount, uint32_t faceCount) {
  // Three vertices and one face need 8 + 36 + 31 = 75 bytes; two counts of 65535 need 2818013,
  // which still fits the int32_t P3dLoadModel passes on.
  return kP3dFileHeaderBytes + kP3dFileVertexBytes * vertexCount + kP3dFileFaceBytes * faceCount;
}

// Unit normal of the face P, Q, R: (Q - P) x (R - Q) over its length.
Vec3 FaceNormal(const Vec3& p, const Vec3& q, const Vec3& r) {
  const Vec3 e1 = Vec3Sub(q, p), e2 = Vec3Sub(r, q);
  const Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A face without area divides by a length of 0; P3dLightVertex adds no light for the normal that
  // results.
  return {n.x / length, n.y / length, n.z / length};
}

// Each vertex's normal is the mean of the normals of the faces around it,
// counted once per corner that names it; faces in file order, corners in
// index order. Not renormalised.
void ComputeVertexNormals(P3dModel* model) {
  std::vector<float> count(model->vertices.size(), 0.0f);
  for (P3dVertex& v : model->vertices) v.normal = {0.0f, 0.0f, 0.0f};
  for (const P3dFace& f : model->faces) {
    for (uint16_t k : f.index) {
      P3dVertex& v = model->vertices[k];
      v.normal = Vec3Add(v.normal, f.normal);
      count[k] += 1.0f;
    }
  }
  for (size_t k = 0; k < model->vertices.size(); ++k) {
    Vec3& n = model->vertices[k].normal;
    // A vertex no face names divides by a count of 0, but its flags stay 0, so ProjectVertex does
    // not use the normal.
    n = {n.x / count[k], n.y / count[k], n.z / count[k]};
  }
}

}  // namespace

bool P3dParseModel(const uint8_t* data, size_t size, P3dModel* out) {
  out->vertices.clear();
  out->faces.clear();
  if (size < kP3dFileHeaderBytes) return false;
  Reader in{data};
  const uint16_t vertexCount = in.U16();
  const uint16_t faceCount = in.U16();
  // This one check covers the reads below, since Reader tests nothing itself.
  if (size < FileBytesFor(vertexCount, faceCount)) return false;
  out->radius = in.F32();

  out->vertices.resize(vertexCount);
  for (P3dVertex& v : out->vertices) {
    v.position.x = in.F32();
    v.position.y = in.F32();
    v.position.z = in.F32();
    v.flags = 0;
  }
  out->faces.resize(faceCount);
  for (P3dFace& f : out->faces) {
    for (uint16_t& k : f.index) k = in.U16();
    for (auto& uv : f.uv) {
      uv[0] = TruncToInt32(double(in.F32()) * 65536.0);
      uv[1] = TruncToInt32(double(in.F32()) * 65536.0);
    }
    f.material = in.U8();
    f.type = P3D_FACE_UNSET;
    f.flags = 0;
    f.colour = 0;
    f.texture = 0;
    // The indices must be checked before FaceNormal and ComputeVertexNormals use them to reach
    // vertices.
    for (uint16_t k : f.index) {
      if (k >= vertexCount) {
        out->vertices.clear();
        out->faces.clear();
        return false;
      }
    }
    f.normal = FaceNormal(out->vertices[f.index[0]].position, out->vertices[f.index[1]].position,
                          out->vertices[f.index[2]].position);
  }
  ComputeVertexNormals(out);
  return true;
}

uint32_t P3dLoadModel(const char* path) {
  int slot = 0;
  while (slot < P3D_MODEL_SLOTS && g_models[slot].inUse) ++slot;
  if (slot == P3D_MODEL_SLOTS) return 0;

  FastFile* file = OpenFastFile(path);
  if (!file) return 0;
  // The header tells how much to read; a shorter file fails the parse.
  uint8_t header[kP3dFileHeaderBytes];
  uint32_t got = 0;
  bool ok = ReadFastFile(file, header, sizeof header, &got) && got == sizeof header;
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  if (ok) {
    const size_t want = FileBytesFor(uint32_t(header[0] | (header[1] << 8)),
                                     uint32_t(header[2] | (header[3] << 8)));
    data.reset(new uint8_t[want]);
    std::memcpy(data.get(), header, sizeof header);
    got = 0;
    ok = ReadFastFile(file, data.get() + sizeof header, int32_t(want - sizeof header), &got);
    size = sizeof header + got;
  }
  CloseFastFile(file);
  P3dModel& model = g_models[slot];
  if (!ok || !P3dParseModel(data.get(), size, &model)) return 0;
  // The slot is claimed only now, so a failed load leaves it free for the next.
  model.inUse = 1;
  return uint32_t(slot) + 1;
}

// Slots are reused, so an old handle names whatever model was loaded there later.
P3dModel* P3dModelAt(uint32_t handle) {
  if (handle == 0 || handle > uint32_t(P3D_MODEL_SLOTS)) return nullptr;
  P3dModel& model = g_models[handle - 1];
  return model.inUse ? &model : nullptr;
}

bool P3dFreeModel(uint32_t handle) {
  P3dModel* model = P3dModelAt(handle);
  if (!model) return false;
  model->vertices = {};
  model->faces = {};
  model->inUse = 0;
  return true;
}

void P3dFreeAllModels() {
  for (uint32_t handle = 1; handle <= uint32_t(P3D_MODEL_SLOTS); ++handle) P3dFreeModel(handle);
}

bool P3dSetMaterial(uint32_t handle, int32_t material, const P3dMaterial& appearance) {
  P3dModel* model = P3dModelAt(handle);
  if (!model) return false;
  const uint8_t flags = P3dFlagsOfType(appearance.type);
  for (P3dFace& f : model->faces) {
    // A number outside 0 to 255 matches no face, yet the call still returns true.
    if (int32_t(f.material) != material) continue;
    f.type = appearance.type;
    f.flags = flags;
    f.colour = appearance.colour;
    f.texture = appearance.texture;
  }
  // Faces of different materials can share vertices, so the flags are rebuilt from all faces, not
  // just the changed ones: a vertex between a FLAT (0x08) and a GOURAUD face (0x02) gets 0x0A.
  // Clearing first drops the flags of a former type.
  for (P3dVertex& v : model->vertices) v.flags = 0;
  for (const P3dFace& f : model->faces)
    for (uint16_t k : f.index) model->vertices[k].flags |= f.flags;
  return true;
}
