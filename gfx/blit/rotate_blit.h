// The rotated blit front ends: RotateBlit samples the nearest source pixel,
// BilinearBlit uses the 2 x 2 kernels; both share one set-up.
#pragma once

#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/plane/plane.h"

// Draws srcRect of src into dstRect of dst turned by angle (2048 steps per
// turn, low 11 bits) about the destination rectangle's centre and scaled to
// its size; null rectangles are whole planes, reversed ones mirror. mask is
// the source's mask plane or null. 0 when refused or nothing is left after
// clipping, else 1 (also for an empty kernel cell).
int RotateBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src, const PlaneRect* srcRect,
               const Plane* mask, const BlendRecord* blend, int32_t angle);
int BilinearBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src,
                 const PlaneRect* srcRect, const Plane* mask, const BlendRecord* blend,
                 int32_t angle);

// The values the front end hands to the kernel, for checks of the set-up.
struct RotateSetup {
  PlaneRect box;      // clipped destination box
  PlaneRect srcClip;  // clipped source rectangle
  int32_t startU, startV, stepUx, stepVx, stepUy, stepVy;
};
// Computes the set-up of RotateBlit without drawing; false when the call
// would be refused or clip to nothing.
bool ComputeRotateSetup(const Plane* dst, const PlaneRect* dstRect, const Plane* src,
                        const PlaneRect* srcRect, const Plane* mask, int32_t angle,
                        RotateSetup* out);
