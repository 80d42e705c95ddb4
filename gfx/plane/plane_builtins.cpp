// Plane builtins: every address argument is checked against script memory
// before anything is read or written through it.
#include <algorithm>
#include <cstring>

#include "gfx/plane/fill_rect.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "script/vm/builtins.h"

namespace {

int32_t I(uint32_t w) { return static_cast<int32_t>(w); }

// Colour-table words that a palette copy would touch, so that the script's
// array can be checked for exactly that many.
int32_t PaletteCopyCount(uint32_t id, uint32_t first, int32_t count) {
  // Zero means nothing to copy, and both palette builtins then return before looking at the array
  // address. The limit on first also keeps 256 - first from wrapping.
  if (first > 255 || count <= 0) return 0;
  // This id selects the global palette: first 250 with count 20 gives 6.
  if (id == 0xFFFFFFFFu) return std::min<int32_t>(count, 256 - first);
  const Plane* plane = GetPlane(id);
  if (!plane || GetPlaneDepth(plane) > 8) return 0;
  uint32_t size = std::min<uint32_t>(GetPlaneColourCount(plane), kPlaneColourSlots);
  if (first >= size) return 0;
  // The count is cut to the entries left: size 16, first 10 and count 20 give 6.
  return std::min<int64_t>(count, size - first);
}

// a[0] may be a slot id or a script variable's address; TakePlaneSlot checks the latter, so no
// check is made here.
uint32_t BiGalloc(uint32_t* a) { return CreatePlane(a[0], I(a[1]), I(a[2]), I(a[3])); }
uint32_t BiGfree(uint32_t* a) { return FreePlane(a[0]); }
uint32_t BiGinit(uint32_t*) {
  // Planes in the view and active page slots survive this, though their attachments are dropped.
  FreeAllPlanes();
  return 1;
}

uint32_t BiGclip(uint32_t* a) {
  if (!a[1]) return SetPlaneClip(GetPlane(a[0]), nullptr);
  const PlaneRect* r = arena::CheckAs<PlaneRect>(a[1]);
  if (!r) return 0;
  // memcpy reads the rectangle at whatever alignment the script's address has, and the plane code
  // gets a local copy.
  PlaneRect rect;
  std::memcpy(&rect, r, sizeof rect);
  return SetPlaneClip(GetPlane(a[0]), &rect);
}

// gclear(id, rect or 0, raw colour).
uint32_t BiGclear(uint32_t* a) {
  if (!a[1]) return ClearPlane(a[0], nullptr, a[2]);
  const PlaneRect* r = arena::CheckAs<PlaneRect>(a[1]);
  if (!r) return 0;
  PlaneRect rect;
  std::memcpy(&rect, r, sizeof rect);
  return ClearPlane(a[0], &rect, a[2]);
}

uint32_t BiGattach(uint32_t* a) { return AttachPlane(a[0], a[1]); }
uint32_t BiGdetach(uint32_t* a) { return DetachPlane(a[0]); }

uint32_t BiGsetpal(uint32_t* a) {
  int32_t n = PaletteCopyCount(a[0], a[1], I(a[2]));
  if (!n) return 0;
  uint32_t words[256];
  return arena::CopyWordsIn(a[3], size_t(n), words) ? SetPlanePalette(a[0], a[1], n, words) : 0;
}

uint32_t BiGgetpal(uint32_t* a) {
  int32_t n = PaletteCopyCount(a[0], a[1], I(a[2]));
  if (!n) return 0;
  uint32_t words[256];
  // The check covers n words, not the count asked for: count 1000 from first 0 of the global
  // palette needs only 256 words, 1024 bytes.
  if (!arena::Check(a[3], size_t(n) * sizeof(uint32_t))) return 0;
  const int got = GetPlanePalette(a[0], a[1], n, words);
  arena::CopyWordsOut(a[3], words, size_t(n));
  return got;
}

// 1 always, except that an address outside script memory fails the call.
uint32_t BiGinfo(uint32_t* a) {
  if (!a[1]) return 1;
  void* out = arena::Check(a[1], sizeof(PlaneInfo));
  if (!out) return 0;
  PlaneInfo info;
  // A bad id or an empty slot fills info with zeros, and the call still returns 1.
  GetPlaneInfo(a[0], &info);
  std::memcpy(out, &info, sizeof info);
  return 1;
}

uint32_t BiGetpixel(uint32_t* a) { return GetPixelColour(GetPlane(a[0]), I(a[1]), I(a[2])); }
// Accepted without effect: the arguments are not read.
uint32_t BiSetorg(uint32_t*) { return 1; }

}  // namespace

void RegisterPlaneBuiltins() {
  SetBuiltinHandler("galloc", BiGalloc);
  SetBuiltinHandler("gfree", BiGfree);
  SetBuiltinHandler("ginit", BiGinit);
  SetBuiltinHandler("gclip", BiGclip);
  SetBuiltinHandler("gclear", BiGclear);
  SetBuiltinHandler("gattach", BiGattach);
  SetBuiltinHandler("gdetach", BiGdetach);
  SetBuiltinHandler("gsetpal", BiGsetpal);
  SetBuiltinHandler("ggetpal", BiGgetpal);
  SetBuiltinHandler("ginfo", BiGinfo);
  SetBuiltinHandler("getpixel", BiGetpixel);
  SetBuiltinHandler("setorg", BiSetorg);
}
