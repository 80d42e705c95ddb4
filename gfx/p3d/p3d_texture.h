// Texture handles: what p3d_tex gives a script for a plane, kept in the
// faces of the models and resolved when the frame is drawn.
//
// A handle names the plane record, not its slot: the slot id in the low 11
// bits (plus one, so a handle is never 0) and the low 21 bits of the
// record's serial above them. A plane freed or replaced since p3d_tex no
// longer resolves.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// The handle of the plane in slot id, or 0 for an id above 1023 or an empty slot.
uint32_t P3dTextureHandle(uint32_t planeId);
// The plane a handle was made for, or null when it is gone (or for 0).
Plane* P3dResolveTexture(uint32_t handle);
