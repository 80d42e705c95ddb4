// The p3d_ builtins: models (p3d_load, p3d_free, p3d_material, p3d_tex),
// the renderer (p3d_init, p3d_uninit, p3d_clear, p3d_view, p3d_env,
// p3d_light) and the frame (p3d_setobj, p3d_render).
#pragma once

// Sets the handlers and the runtime reset's step that ends the renderer.
void RegisterP3dBuiltins();
