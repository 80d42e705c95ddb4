/*
 * Pairs a slot id with its record's serial, and checks both against the plane table on use.
 */
#include "gfx/plane/plane_handle.h"

PlaneHandle HoldPlane(uint32_t id) {
  const Plane* plane = GetPlane(id);
  return {id, plane ? plane->serial : 0u};
}

Plane* ResolvePlane(PlaneHandle handle) {
  if (handle.serial == 0) return nullptr;
  Plane* plane = GetPlane(handle.id);
  return plane && plane->serial == handle.serial ? plane : nullptr;
}
