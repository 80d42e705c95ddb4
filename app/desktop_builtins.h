// Desktop integration builtins (wallpaper).
#pragma once

#include <cstdint>

// wallpaper (row 272): image path, style. Linux desktops have no one
// wallpaper setting with a tiled and a stretched style, so the builtin
// changes nothing and returns 1, the result scripts always get from it.
uint32_t SetWallpaper(const char* cp932Path, int32_t style);

// Binds the handlers of this file in the builtin table.
void RegisterDesktopBuiltins();
