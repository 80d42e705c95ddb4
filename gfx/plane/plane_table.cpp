// The plane table: 1024 slots addressed by plane id, with mask attachments
// and the two page ids that freeing never destroys.
#include <algorithm>
#include <cstring>

#include "core/report_error.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "gfx/plane/plane_messages.h"

PlaneSlot PlaneTable[PLANE_TABLE_SIZE];
PageIds PageState;

Plane* GetPlane(uint32_t id) {
  return id < PLANE_TABLE_SIZE ? PlaneTable[id].plane : nullptr;
}

// The link names a slot, not a plane, so a mask replaced after AttachPlane is picked up here, and
// a freed one gives null.
Plane* GetAttachedPlane(uint32_t id) {
  if (id >= PLANE_TABLE_SIZE || !PlaneTable[id].attached) return nullptr;
  return PlaneTable[id].attached->plane;
}

int32_t FindFreePlaneSlot() {
  // Searches downwards, so an empty table yields 1023 first and low ids are handed out last.
  for (int32_t i = PLANE_TABLE_SIZE - 1; i >= 0; --i) {
    if (!PlaneTable[i].plane) return i;
  }
  return -1;
}

int32_t TakePlaneSlot(uint32_t idOrAddress) {
  if (idOrAddress < PLANE_TABLE_SIZE) {
    PlaneSlot& slot = PlaneTable[idOrAddress];
    // The old plane goes before the new one is made, so a failed CreatePlane leaves the slot
    // empty. Page slots get no exemption here, unlike in FreePlane, and the slot's attachment
    // stays.
    DestroyPlane(slot.plane);
    slot.plane = nullptr;
    return static_cast<int32_t>(idOrAddress);
  }
  // Any other value is taken as the address of the script variable that
  // receives the slot chosen; nothing is written unless it is one.
  uint32_t* variable = arena::CheckAs<uint32_t>(idOrAddress);
  if (!variable) return -1;
  int32_t id = FindFreePlaneSlot();
  // A full table stores -1 in the variable. The id is stored before the plane exists, so it stays
  // there even when CreateDibPlane then fails.
  std::memcpy(variable, &id, 4);
  return id;
}

int CreatePlane(uint32_t idOrAddress, int32_t width, int32_t height, int32_t depth) {
  int32_t id = TakePlaneSlot(idOrAddress);
  if (id < 0) return 0;
  Plane* plane = CreateDibPlane(width, height, depth);
  if (!plane) return ReportFailure(kMsgCreatePlaneFailed);
  PlaneTable[id].plane = plane;
  return 1;
}

int FreePlane(uint32_t id) {
  if (id >= PLANE_TABLE_SIZE) return 0;
  PlaneSlot& slot = PlaneTable[id];
  // A page slot keeps its plane but still loses its attachment, and the call returns 1 all the
  // same.
  if (id != PageState.viewPage && id != PageState.activePage) {
    DestroyPlane(slot.plane);
    slot.plane = nullptr;
  }
  // Only this slot's own link is cut; slots that use it as their mask keep pointing here.
  slot.attached = nullptr;
  return 1;
}

void FreeAllPlanes() {
  for (uint32_t id = 0; id < PLANE_TABLE_SIZE; ++id) FreePlane(id);
}

int AttachPlane(uint32_t id, uint32_t maskId) {
  if (id >= PLANE_TABLE_SIZE || maskId >= PLANE_TABLE_SIZE) return 0;
  PlaneTable[id].attached = &PlaneTable[maskId];
  return 1;
}

int DetachPlane(uint32_t id) {
  if (id >= PLANE_TABLE_SIZE) return 0;
  PlaneTable[id].attached = nullptr;
  return 1;
}

int SetPlanePalette(uint32_t id, uint32_t first, int32_t count, const uint32_t* array) {
  if (first > 255 || count <= 0) return 0;
  if (id == 0xFFFFFFFFu) {
    int32_t n = std::min<int32_t>(count, 256 - first);
    std::memcpy(GlobalPalette + first, array, n * 4u);
    return n;
  }
  return SetPlaneColours(GetPlane(id), first, count, array);
}

int GetPlanePalette(uint32_t id, uint32_t first, int32_t count, uint32_t* array) {
  if (first > 255 || count <= 0) return 0;
  if (id == 0xFFFFFFFFu) {
    int32_t n = std::min<int32_t>(count, 256 - first);
    std::memcpy(array, GlobalPalette + first, n * 4u);
    return n;
  }
  return GetPlaneColours(GetPlane(id), first, count, array);
}

void GetPlaneInfo(uint32_t id, PlaneInfo* out) {
  *out = {};
  const Plane* plane = GetPlane(id);
  if (!plane) return;
  out->width = plane->width;
  out->height = plane->height;
  out->depth = plane->depth;
  if (plane->width && plane->height) {
    // Rows are stored bottom up, so the top one is last: height 480 and pitch 640 put it 306560
    // bytes past bitsAddr, and the negative rowStep leads down the picture. With a zero width or
    // height topRow stays 0.
    out->topRow = plane->bitsAddr + static_cast<uint32_t>(plane->height - 1) * plane->pitch;
  }
  out->rowStep = -plane->pitch;
  out->colourTable = plane->infoAddr + kPlaneInfoBytes;
}

int ReportFailure(const char* text) {
  ReportError(ERROR_LEVEL_RUNTIME, "%s", text);
  return 0;
}
