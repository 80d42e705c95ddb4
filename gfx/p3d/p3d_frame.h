// Placing models into the frame and drawing it.
#pragma once

#include <cstdint>

#include "gfx/p3d/p3d_math.h"

// Transforms a model into view space, culls it by its bounding sphere,
// projects and lights its vertices and lists its visible faces with their
// sort keys. false for a handle that is not live, and for a placement whose
// vertices no longer fit the frame's list (nothing is added then). Faces
// past the face list's end are dropped.
bool P3dSetObject(uint32_t modelHandle, const Vec3& position, const Vec3& angles);
// Orders the frame's face entries by key, ascending, with the frame's own
// quicksort: faces of equal key come out in the order it leaves them.
void P3dSortFaces();
// Sorts the faces and draws each with the filler of its type. false, with
// nothing drawn, when the target plane is gone or the renderer is not started.
bool P3dRender();
