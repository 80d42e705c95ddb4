// Desktop integration builtins (wallpaper).
#pragma once

#include <cstdint>

// wallpaper (row 272): image path, style. Style bit 0 tiles the picture,
// else bit 1 stretches it, else it is centred. The picture becomes the
// wallpaper of the desktops platform/desktop_wallpaper.h serves; elsewhere,
// and for a path that names no file, nothing changes. The result is always 1.
uint32_t SetWallpaper(const char* cp932Path, int32_t style);

// Binds the handlers of this file in the builtin table.
void RegisterDesktopBuiltins();
