/*
 * Packs a plane's slot and part of its serial into one word, and gives the plane back only while
 * the slot's record still carries that serial.
 */
#include "gfx/p3d/p3d_texture.h"

#include "gfx/plane/plane_handle.h"

namespace {
constexpr int kSlotBits = 11;  // PLANE_TABLE_SIZE + 1 fits
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kSerialMask = 0xFFFFFFFFu >> kSlotBits;
static_assert(PLANE_TABLE_SIZE < (1 << kSlotBits));
}  // namespace

uint32_t P3dTextureHandle(uint32_t planeId) {
  const PlaneHandle held = HoldPlane(planeId);
  if (!held.serial) return 0;
  // Slot 5 with serial 3 gives 3 * 2048 + 6 = 6150.
  return ((held.serial & kSerialMask) << kSlotBits) | (planeId + 1);
}

Plane* P3dResolveTexture(uint32_t handle) {
  const uint32_t slot = handle & kSlotMask;
  if (slot == 0) return nullptr;
  Plane* plane = GetPlane(slot - 1);
  return plane && (plane->serial & kSerialMask) == handle >> kSlotBits ? plane : nullptr;
}
