/*
 * Draws text and filled rectangles straight into a window's SDL surface, using one font face that
 * is found on first use and kept. Drawing and measuring share Walk, which decodes the UTF-8, loads
 * each glyph and advances a pen; given no surface it only adds up the advances. Nothing appears on
 * the screen until ShowWindowDrawing pushes the surface out.
 */
#include "platform/window_text.h"

#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>

#include "platform/window_sdl.h"

namespace {

// Fetched anew for each call, because SDL invalidates a window's surface when the window is
// resized.
SDL_Surface* SurfaceOf(WindowId window) {
  SDL_Window* sdl = GetSdlWindow(window);
  return sdl ? SDL_GetWindowSurface(sdl) : nullptr;
}

// Guards the face, whose pixel size and glyph slot change with each use; Walk therefore holds it
// for a whole string.
std::mutex g_mutex;
FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
bool g_tried = false;

// Loads the face once; false when there is none.
bool EnsureFace() {
  if (g_tried) return g_face != nullptr;
  // Set before the attempt, so a failed search is not repeated for each string.
  g_tried = true;
  if (FT_Init_FreeType(&g_library) != 0) return false;
  if (!FcInit()) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // file points into match, so the face must be opened before match is destroyed.
    if (FT_New_Face(g_library, reinterpret_cast<const char*>(file), index, &g_face) != 0) g_face = nullptr;
  }
  FcPatternDestroy(match);
  return g_face != nullptr;
}

// Next code point of UTF-8 text; malformed bytes come out as U+FFFD.
uint32_t NextCodePoint(const unsigned char*& p) {
  // The lead byte gives the number of continuation bytes: E3 81 82 has two and yields 0x3042.
  uint32_t c = *p++;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && extra == 0) return 0xFFFD;
  c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
  for (int i = 0; i < extra; ++i) {
    // The offending byte is not consumed, so text cut off in mid-character still ends at its
    // terminating zero.
    if ((*p & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (*p++ & 0x3F);
  }
  return c;
}

void BlendPixel(SDL_Surface* s, int x, int y, uint32_t rgb, uint8_t coverage) {
  uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
  uint32_t* px = reinterpret_cast<uint32_t*>(row) + x;
  uint8_t r, g, b;
  SDL_GetRGB(*px, s->format, &r, &g, &b);
  auto mix = [&](uint8_t under, uint8_t over) {
    // Adding 127 rounds to nearest: white over black at coverage 128 gives (32640 + 127) / 255 =
    // 128. Coverage 255 gives exactly the text colour.
    return static_cast<uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
  };
  *px = SDL_MapRGB(s->format, mix(r, (rgb >> 16) & 0xFF), mix(g, (rgb >> 8) & 0xFF), mix(b, rgb & 0xFF));
}

int Walk(SDL_Surface* s, int x, int y, int clipRight, int clipBottom, const char* utf8, uint32_t rgb,
         int pixelSize) {
  std::lock_guard lock(g_mutex);
  if (!EnsureFace() || !utf8) return 0;
  FT_Set_Pixel_Sizes(g_face, 0, pixelSize);
  // FreeType metrics are in 1/64 pixel, hence the shift by 6 here and for the advance. The
  // ascender places the baseline below y, so y is the top of the line.
  int ascender = static_cast<int>(g_face->size->metrics.ascender >> 6);
  bool draw = s && s->format->BytesPerPixel == 4;
  if (draw && SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  int penX = x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    uint32_t c = NextCodePoint(p);
    // A glyph that fails to load is skipped and adds no width.
    if (FT_Load_Char(g_face, c, draw ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
    FT_GlyphSlot g = g_face->glyph;
    if (draw) {
      int left = penX + g->bitmap_left, top = y + ascender - g->bitmap_top;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        int py = top + static_cast<int>(row);
        // Tests both the caller's clip and the surface itself, so a clip larger than the window
        // cannot write outside its pixels.
        if (py < y || py >= clipBottom || py < 0 || py >= s->h) continue;
        const uint8_t* src = g->bitmap.buffer + row * g->bitmap.pitch;
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          int px = left + static_cast<int>(col);
          if (px < x || px >= clipRight || px < 0 || px >= s->w || !src[col]) continue;
          BlendPixel(s, px, py, rgb, src[col]);
        }
      }
    }
    penX += static_cast<int>(g->advance.x >> 6);
  }
  if (draw && SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return penX - x;
}

}  // namespace

bool CanDrawInWindow(WindowId window) { return SurfaceOf(window) != nullptr; }

void FillWindowRect(WindowId window, const WindowRect* rect, uint32_t rgb) {
  SDL_Surface* s = SurfaceOf(window);
  if (!s) return;
  const SDL_Rect px = rect ? SDL_Rect{rect->x, rect->y, rect->w, rect->h} : SDL_Rect{0, 0, s->w, s->h};
  SDL_FillRect(s, &px, SDL_MapRGB(s->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

int DrawWindowText(WindowId window, int x, int y, int clipRight, int clipBottom, const char* utf8, uint32_t rgb,
                   int pixelSize) {
  SDL_Surface* s = SurfaceOf(window);
  return s ? Walk(s, x, y, clipRight, clipBottom, utf8, rgb, pixelSize) : 0;
}

void ShowWindowDrawing(WindowId window) {
  if (SDL_Window* sdl = GetSdlWindow(window)) SDL_UpdateWindowSurface(sdl);
}

int MeasureWindowText(const char* utf8, int pixelSize) {
  // The null surface turns drawing off while the pen moves as in DrawWindowText.
  return Walk(nullptr, 0, 0, 0, 0, utf8, 0, pixelSize);
}
