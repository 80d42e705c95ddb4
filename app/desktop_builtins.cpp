/*
 * Turns a script's wallpaper call into a desktop change: the path address is checked, the path
 * resolved to an existing host file and the style bits mapped to a placement.
 */
#include "app/desktop_builtins.h"

#include <string>

#include "platform/arena.h"
#include "platform/desktop_wallpaper.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"

namespace {

constexpr int32_t kStyleTile = 1;
constexpr int32_t kStyleStretch = 2;

// Tile is tested first, so style 3 tiles; with neither bit set, as in 0 or 4, the picture is
// centred.
WallpaperPlacement PlacementOf(int32_t style) {
  if (style & kStyleTile) return WALLPAPER_TILED;
  if (style & kStyleStretch) return WALLPAPER_STRETCHED;
  return WALLPAPER_CENTRED;
}

// Arguments: image path (script address), style. A bad path address changes
// nothing.
uint32_t WallpaperBuiltin(uint32_t* args) {
  const uint32_t path = ArgumentWord(args, 0);
  return SetWallpaper(path ? arena::CheckString(path) : nullptr, int32_t(ArgumentWord(args, 1)));
}

}  // namespace

uint32_t SetWallpaper(const char* cp932Path, int32_t style) {
  std::string hostPath;
  if (cp932Path && ResolveExistingPath(cp932Path, &hostPath)) SetDesktopWallpaper(hostPath, PlacementOf(style));
  return 1;
}

void RegisterDesktopBuiltins() { SetBuiltinHandler("wallpaper", WallpaperBuiltin); }
