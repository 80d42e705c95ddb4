// The desktop wallpaper, on the Linux desktops that keep it in GSettings:
// GNOME and its family (XDG_CURRENT_DESKTOP naming GNOME, Unity, Budgie or
// Pantheon), Cinnamon and MATE. On any other desktop, or where the desktop's
// settings schema is not installed, nothing changes.
#pragma once

#include <string>

enum WallpaperPlacement {
  WALLPAPER_CENTRED,
  WALLPAPER_TILED,
  WALLPAPER_STRETCHED,
};

// Makes the picture at hostPath (absolute, or relative to the current
// folder) the wallpaper of the desktop that runs, placed as asked. A path
// that does not name a regular file changes nothing. Returns whether a
// desktop's settings took it.
bool SetDesktopWallpaper(const std::string& hostPath, WallpaperPlacement placement);
