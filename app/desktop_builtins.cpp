#include "app/desktop_builtins.h"

#include "script/vm/builtins.h"

// Changing the wallpaper of whatever Linux desktop runs (GNOME, KDE, a bare X server or
// none at all) is not something a game should do behind the player's back,
// and there is no one setting that stands for "tiled" and "stretched" on all
// of them, so the call is accepted and does nothing.
uint32_t SetWallpaper(const char* cp932Path, int32_t style) {
  (void)cp932Path;
  (void)style;
  return 1;
}

namespace {

// Arguments: image path (script address), style. Neither is read, so a bad
// address cannot matter.
uint32_t WallpaperBuiltin(uint32_t* args) {
  (void)args;
  return SetWallpaper(nullptr, 0);
}

}  // namespace

void RegisterDesktopBuiltins() { SetBuiltinHandler("wallpaper", WallpaperBuiltin); }
