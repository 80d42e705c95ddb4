// Desktop integration builtins (wallpaper).
#pragma once

#include <cstdint>

// wallpaper (row 272): image path, style. There is no Linux desktop
// counterpart of the Windows desktop wallpaper settings (the registry values
// TileWallpaper and WallpaperStyle and SystemParametersInfo), so the builtin
// changes nothing and returns 1, the result it has on Windows in every case.
uint32_t SetWallpaper(const char* cp932Path, int32_t style);

// Binds the handlers of this file in the builtin table.
void RegisterDesktopBuiltins();
