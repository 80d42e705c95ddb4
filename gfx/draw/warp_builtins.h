// The ef_ builtins: warp effects in eight slots (ef_init, ef_free, ef_copy,
// ef_info) and the deformations that fill an effect's grid and draw it
// (ef_rotate, ef_land, ef_ball, ef_whirl, ef_raster, ef_water) or raise a
// ripple (ef_blob).
#pragma once

// Sets the handlers and the runtime reset's step that frees every effect.
void RegisterWarpBuiltins();
