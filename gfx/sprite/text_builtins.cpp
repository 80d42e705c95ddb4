/*
 * Script calls arrive as arrays of argument words, and the handlers here turn addresses into
 * pointers through the arena checks before the font and drawing code sees them. font_use only
 * stores a slot number for the calling script thread; gtext and gtextf read it back on each draw.
 * A thread therefore keeps its own choice of slot, which returns to 0 when a thread begins in that
 * place.
 */
#include "gfx/sprite/text_builtins.h"

#include <algorithm>
#include <cstring>

#include "gfx/sprite/fonts.h"
#include "gfx/sprite/text.h"
#include "platform/arena.h"
#include "platform/format.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"

namespace {

// gtextf formats into this many bytes (at most one less of text).
constexpr size_t kFormattedTextBytes = 1024;

// The calling script thread's slot index (0 outside a script thread).
uint32_t CallerThread() {
  const VmContext* context = CurrentVmContext();
  // The bound keeps the result usable as an index into ThreadFontSlot without a further check by
  // the callers.
  return context && context->slot < 32 ? context->slot : 0;
}

// font_list(array of 32-byte names, maximum count): number of names written.
uint32_t BiFontList(uint32_t* a) {
  const int32_t max = static_cast<int32_t>(a[1]);
  if (max <= 0) return 0;
  const std::vector<std::string> names = ListFontFaces();
  const size_t count = std::min<size_t>(names.size(), static_cast<size_t>(max));
  if (count == 0) return 0;
  // The check covers only the names that will be written: with 3 faces and a maximum of 100, the
  // script's array needs 96 bytes.
  char* out = static_cast<char*>(arena::Check(a[0], FONT_FACE_BYTES * count));
  if (!out) return 0;
  for (size_t i = 0; i < count; ++i) {
    char* name = out + FONT_FACE_BYTES * i;
    std::memset(name, 0, FONT_FACE_BYTES);
    // At most 31 bytes are copied over the cleared entry, so a longer name is cut and still ends
    // in a zero.
    std::memcpy(name, names[i].data(), std::min<size_t>(names[i].size(), FONT_FACE_BYTES - 1));
  }
  return static_cast<uint32_t>(count);
}

// font_use(slot): kept unchecked; gtext refuses a slot above 31.
uint32_t BiFontUse(uint32_t* a) {
  ThreadFontSlot[CallerThread()] = static_cast<uint8_t>(a[0]);
  return 1;
}

uint32_t BiFontSet(uint32_t* a) {
  // Address 0 skips the arena check and reaches SetFont as a null block.
  const void* block = a[1] ? arena::Check(a[1], sizeof(FontSettings)) : nullptr;
  return SetFont(a[0], block);
}

uint32_t BiFontGet(uint32_t* a) {
  void* block = a[1] ? arena::Check(a[1], sizeof(FontSettings)) : nullptr;
  return GetFont(a[0], block);
}

// gtext(plane id, x, y, colour word, string).
uint32_t BiGtext(uint32_t* a) {
  const char* text = arena::CheckString(a[4]);
  if (!text) return 0;
  return DrawPlaneText(GetPlane(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(a[2]), text,
                       ThreadFontSlot[CallerThread()], a[3]);
}

// gtextf(plane id, x, y, colour word, format, arguments...).
uint32_t BiGtextf(uint32_t* a) {
  const size_t words = ArgumentWordsAvailable(a);
  // The five fixed words must be present, or words - 5 below would wrap to a huge count; with 7
  // words, 2 go to the formatter.
  if (words < 5) return 0;
  const char* format = arena::CheckString(ArgumentWord(a, 4));
  if (!format) return 0;
  char text[kFormattedTextBytes];
  FormatWords(text, sizeof text, format, a + 5, words - 5);
  return DrawPlaneText(GetPlane(ArgumentWord(a, 0)), static_cast<int32_t>(ArgumentWord(a, 1)),
                       static_cast<int32_t>(ArgumentWord(a, 2)), text, ThreadFontSlot[CallerThread()],
                       ArgumentWord(a, 3));
}

void OnThreadBegin(int slot) {
  if (slot >= 0 && slot < 32) ThreadFontSlot[slot] = 0;
}

}  // namespace

void RegisterTextBuiltins() {
  SetBuiltinHandler("font_list", BiFontList);
  SetBuiltinHandler("font_use", BiFontUse);
  SetBuiltinHandler("font_set", BiFontSet);
  SetBuiltinHandler("font_get", BiFontGet);
  SetBuiltinHandler("gtext", BiGtext);
  SetBuiltinHandler("gtextf", BiGtextf);
  RegisterInitStep(INIT_FONTS, InitFonts);
  RegisterResetStep(RESET_FONTS, ShutdownFonts);
  SetThreadBeginHook(OnThreadBegin);
}
