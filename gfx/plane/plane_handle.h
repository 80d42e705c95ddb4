// Checked references to plane records kept across builtin calls.
//
// A layer that draws into or reads from a plane later than the call that
// named it keeps a PlaneHandle instead of a Plane pointer: the slot id and
// the record's serial. The handle resolves only while that same record still
// sits in that slot, so a plane freed or replaced in the meantime is noticed
// instead of read through a stale pointer.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

struct PlaneHandle {
  uint32_t id;      // plane slot
  uint32_t serial;  // serial of the record held; 0: no plane
};

// The handle of the plane now in slot id; serial 0 for a bad id or an empty slot.
PlaneHandle HoldPlane(uint32_t id);
// The plane the handle was taken from, or null when it is gone.
Plane* ResolvePlane(PlaneHandle handle);
