#include "gfx/sprite/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/blit/pixels.h"
#include "gfx/plane/fill_rect.h"
#include "gfx/plane/palette.h"
#include "gfx/sprite/fonts.h"
#include "platform/paths.h"

namespace {

// One glyph of a laid-out string: its index and its pen position along the
// baseline (26.6 pixels from the text origin).
struct PlacedGlyph {
  FT_UInt index;
  FT_Pos pen;
};

struct Layout {
  std::vector<PlacedGlyph> glyphs;
  int32_t cx = 0;  // advance width of the whole string
  int32_t cy = 0;  // cell height
};

// Next code point of UTF-8 text; malformed bytes give U+FFFD.
uint32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
  uint32_t c = *p++;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && extra == 0) return 0xFFFD;
  c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
  for (int i = 0; i < extra; ++i) {
    if (p >= end || (*p & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (*p++ & 0x3F);
  }
  return c;
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;

// Loads a glyph's outline, emboldened when the face asks for it; false when
// it has no outline.
bool LoadOutline(const FontFace& f, FT_UInt index) {
  if (FT_Load_Glyph(f.face, index, kLoadFlags) != 0) return false;
  FT_GlyphSlot g = f.face->glyph;
  if (g->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (f.syntheticBold) FT_Outline_Embolden(&g->outline, f.boldStrength);
  return true;
}

// Control characters (below 0x20) take no room and draw nothing.
Layout LayOut(const FontFace& f, const char* text) {
  Layout out;
  out.cy = f.metrics.ascent + f.metrics.descent;
  const std::string utf8 = Cp932ToUtf8(text);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  FT_Pos pen = 0;
  while (p < end) {
    uint32_t c = NextCodePoint(p, end);
    if (c < 0x20) continue;
    FT_UInt index = FT_Get_Char_Index(f.face, c);
    if (FT_Load_Glyph(f.face, index, kLoadFlags) != 0) continue;
    out.glyphs.push_back({index, pen});
    pen += f.face->glyph->advance.x;
    if (f.syntheticBold) pen += f.boldStrength;
  }
  out.cx = static_cast<int32_t>((pen + 32) >> 6);
  return out;
}

// The angle of an escapement, exact at the quarter turns.
void AngleOf(int32_t escapement, double* c, double* s) {
  int32_t e = escapement % 3600;
  if (e < 0) e += 3600;
  switch (e) {
    case 0: *c = 1; *s = 0; return;
    case 900: *c = 0; *s = 1; return;
    case 1800: *c = -1; *s = 0; return;
    case 2700: *c = 0; *s = -1; return;
    default: break;
  }
  const double t = escapement * M_PI / 1800.0;
  *c = std::cos(t);
  *s = std::sin(t);
}

TextBox BoxOf(const Layout& layout, int32_t escapement, bool italic) {
  int32_t cx = layout.cx, cy = layout.cy;
  if (italic) cx += cy / 4 + 1;
  const int32_t e = escapement;
  if (e == 0) return {0, 0, cx, cy};
  if (e == 2700) return {-cy, 0, 0, cx};
  double s, k;
  AngleOf(e, &k, &s);
  auto T = [](double v) { return static_cast<int32_t>(v); };
  if (e > 0 && e < 900) return {0, T(-cx * s), T(s * cy + k * cx), T(k * cy)};
  if (e >= 900 && e < 1800) return {T(k * cx), T(k * cy - cx * s), T(cy * s), 0};
  if (e >= 1800 && e < 2700) return {T(cy * s + k * cx), T(k * cy), 0, T(-s * cx)};
  return {T(cy * s), 0, T(k * cx), T(k * cy - s * cx)};
}

// Where pixels go: a clip rectangle and a function that sets one pixel.
template <class Put>
struct Sink {
  int32_t left, top, right, bottom;  // exclusive right and bottom
  Put put;
};

// Fills the layout rectangle [u0, u1) x [v0, v1) (pixels along and down the
// text from its origin) turned by the text angle, the origin at (ox, oy).
template <class Put>
void FillLayoutRect(Sink<Put>& sink, double ox, double oy, double c, double s, double u0, double v0, double u1,
                    double v1) {
  if (u1 <= u0 || v1 <= v0) return;
  double xs[4], ys[4];
  const double us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    xs[i] = ox + us[i] * c + vs[i] * s;
    ys[i] = oy - us[i] * s + vs[i] * c;
  }
  // Cut to the sink in floating point, so that far-off text never converts
  // out of range.
  auto cut = [](double v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<double>(v, lo, std::max(lo, hi)));
  };
  const int32_t x0 = cut(std::floor(*std::min_element(xs, xs + 4)), sink.left, sink.right);
  const int32_t x1 = cut(std::ceil(*std::max_element(xs, xs + 4)), sink.left, sink.right);
  const int32_t y0 = cut(std::floor(*std::min_element(ys, ys + 4)), sink.top, sink.bottom);
  const int32_t y1 = cut(std::ceil(*std::max_element(ys, ys + 4)), sink.top, sink.bottom);
  if (x1 <= x0 || y1 <= y0) return;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
      const double u = dx * c - dy * s, v = dx * s + dy * c;
      if (u >= u0 && u < u1 && v >= v0 && v < v1) sink.put(x, y);
    }
  }
}

// Draws the glyphs (one bit per pixel) with the text origin at (ox, oy),
// turned by the angle; then underline and strikeout.
template <class Put>
void RenderLayout(const FontFace& f, const Layout& layout, double ox, double oy, int32_t escapement,
                  Sink<Put>& sink) {
  double c, s;
  AngleOf(escapement, &c, &s);
  // Outline space has y upwards; the screen has it downwards. Slant first
  // (x += 0.2 y, upright glyphs leaning right), then turn counter-clockwise.
  const double shear = f.syntheticItalic ? 0.2 : 0.0;
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(std::lround(c * 65536));
  m.xy = static_cast<FT_Fixed>(std::lround((c * shear - s) * 65536));
  m.yx = static_cast<FT_Fixed>(std::lround(s * 65536));
  m.yy = static_cast<FT_Fixed>(std::lround((s * shear + c) * 65536));
  const double ascent = f.metrics.ascent;
  for (const PlacedGlyph& pg : layout.glyphs) {
    if (!LoadOutline(f, pg.index)) continue;
    FT_GlyphSlot g = f.face->glyph;
    const double u = pg.pen / 64.0;
    const double gx = ox + u * c + ascent * s, gy = oy - u * s + ascent * c;
    const int64_t gx26 = std::llround(gx * 64), gy26 = std::llround(gy * 64);
    const int64_t ix = gx26 >> 6, iy = gy26 >> 6;
    FT_Outline_Transform(&g->outline, &m);
    FT_Outline_Translate(&g->outline, static_cast<FT_Pos>(gx26 & 63), -static_cast<FT_Pos>(gy26 & 63));
    FT_BBox box;
    FT_Outline_Get_CBox(&g->outline, &box);
    if (ix + (box.xMax + 63) / 64 < sink.left || ix + box.xMin / 64 - 1 >= sink.right ||
        iy - (box.yMax + 63) / 64 >= sink.bottom || iy - box.yMin / 64 + 1 < sink.top)
      continue;
    if (FT_Render_Glyph(g, FT_RENDER_MODE_MONO) != 0) continue;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) continue;
    const int64_t left = ix + g->bitmap_left, top = iy - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int64_t y = top + row;
      if (y < sink.top || y >= sink.bottom) continue;
      const unsigned char* src =
          bm.pitch >= 0 ? bm.buffer + row * bm.pitch : bm.buffer + (bm.rows - 1 - row) * static_cast<size_t>(-bm.pitch);
      for (unsigned col = 0; col < bm.width; ++col) {
        const int64_t x = left + col;
        if (x < sink.left || x >= sink.right) continue;
        if (src[col >> 3] & (0x80 >> (col & 7))) sink.put(static_cast<int32_t>(x), static_cast<int32_t>(y));
      }
    }
  }
}

// Underline and strikeout bars of the layout, in pixels down from the cell top.
void LineBars(const FontFace& f, bool underline, bool strikeout, double* bars /* 4 values */, int* count) {
  *count = 0;
  const FT_Fixed yScale = f.face->size->metrics.y_scale;
  const double ascent = f.metrics.ascent;
  if (underline) {
    double pos = FT_MulFix(f.face->underline_position, yScale) / 64.0;
    double thick = std::max(1.0, std::round(FT_MulFix(f.face->underline_thickness, yScale) / 64.0));
    double top = std::round(ascent - pos - thick / 2);
    bars[(*count)++] = top;
    bars[(*count)++] = top + thick;
  }
  if (strikeout) {
    double pos = 0, thick = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2)); os2 && os2->yStrikeoutSize > 0) {
      pos = FT_MulFix(os2->yStrikeoutPosition, yScale) / 64.0;
      thick = FT_MulFix(os2->yStrikeoutSize, yScale) / 64.0;
    } else {
      pos = ascent * 0.3;
      thick = FT_MulFix(f.face->underline_thickness, yScale) / 64.0;
    }
    thick = std::max(1.0, std::round(thick));
    double top = std::round(ascent - pos);
    bars[(*count)++] = top;
    bars[(*count)++] = top + thick;
  }
}

template <class Put>
void RenderText(const FontFace& f, const FontSettings& set, const Layout& layout, double ox, double oy,
                Sink<Put>& sink) {
  RenderLayout(f, layout, ox, oy, set.escapement, sink);
  double bars[4];
  int n = 0;
  LineBars(f, set.style & FONT_UNDERLINE, set.style & FONT_STRIKEOUT, bars, &n);
  double c, s;
  AngleOf(set.escapement, &c, &s);
  // The bars stay inside the cell, like the glyphs' cell background.
  for (int i = 0; i < n; i += 2) {
    const double bottom = std::min<double>(bars[i + 1], layout.cy);
    const double top = std::max(0.0, std::min(bars[i], bottom - 1));
    FillLayoutRect(sink, ox, oy, c, s, 0, top, layout.cx, bottom);
  }
}

uint16_t ToRgb555(RgbQuad q) {
  return static_cast<uint16_t>(pixel::Pack555({q.rgbBlue, q.rgbGreen, q.rgbRed, 0}));
}

uint32_t ToWord(RgbQuad q) { return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue; }

// Nearest entry of a plane's own colour table (planes below 8 bits).
uint32_t NearestPlaneIndex(const Plane* plane, RgbQuad q) {
  const uint32_t* table = PlaneColourTable(plane);
  const uint32_t count = std::min<uint32_t>(std::max<uint32_t>(GetPlaneColourCount(plane), 1), 1u << GetPlaneDepth(plane));
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const int dr = int((table[i] >> 16) & 0xFF) - q.rgbRed, dg = int((table[i] >> 8) & 0xFF) - q.rgbGreen,
              db = int(table[i] & 0xFF) - q.rgbBlue;
    const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The raw pixel value plain text writes for a palette index on this plane.
uint32_t PlainPixel(const Plane* plane, uint8_t index) {
  const RgbQuad q = ScreenPalette[index];
  switch (GetPlaneDepth(plane)) {
    case 8: return index;
    case 16: return ToRgb555(q);
    case 24:
    case 32: return ToWord(q);
    default: return NearestPlaneIndex(plane, q);
  }
}

void WritePixel(Plane* plane, int32_t x, int32_t y, uint32_t v) {
  uint8_t* p = PixelAddressUnchecked(plane, x, y);
  switch (GetPlaneDepth(plane)) {
    case 1: {
      const uint8_t bit = 0x80 >> (x & 7);
      *p = (v & 1) ? (*p | bit) : (*p & ~bit);
      break;
    }
    case 4:
      *p = (x & 1) ? ((*p & 0xF0) | (v & 0x0F)) : ((*p & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8: *p = static_cast<uint8_t>(v); break;
    case 16: std::memcpy(p, &v, 2); break;  // little-endian low half
    case 24:
      p[0] = v & 0xFF;
      p[1] = (v >> 8) & 0xFF;
      p[2] = (v >> 16) & 0xFF;
      break;
    case 32: std::memcpy(p, &v, 4); break;
    default: break;
  }
}

// The plane's clip rectangle cut to the plane.
PlaneRect ClipOf(const Plane* plane) {
  PlaneRect r = plane->clip;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, GetPlaneWidth(plane));
  r.bottom = std::min(r.bottom, GetPlaneHeight(plane));
  return r;
}

// Plain text ignores the clip rectangle: games draw labels onto planes whose
// clip they narrowed for sprites and expect the whole text. It stays inside
// the plane.
int DrawPlain(Plane* plane, int32_t x, int32_t y, const FontFace& f, const FontSettings& set, const char* text,
              uint32_t word) {
  const Layout layout = LayOut(f, text);
  const TextBox box = BoxOf(layout, set.escapement, set.style & FONT_ITALIC);
  const PlaneRect clip{0, 0, GetPlaneWidth(plane), GetPlaneHeight(plane)};
  if (clip.right <= clip.left || clip.bottom <= clip.top) return 1;
  const double ox = double(x) - box.left, oy = double(y) - box.top;
  double c, s;
  AngleOf(set.escapement, &c, &s);
  if (word & TEXT_OPAQUE) {
    const uint32_t back = PlainPixel(plane, (word >> 8) & 0xFF);
    auto put = [&](int32_t px, int32_t py) { WritePixel(plane, px, py, back); };
    Sink<decltype(put)> sink{clip.left, clip.top, clip.right, clip.bottom, put};
    FillLayoutRect(sink, ox, oy, c, s, 0, 0, layout.cx, layout.cy);
  }
  const uint32_t fore = PlainPixel(plane, word & 0xFF);
  auto put = [&](int32_t px, int32_t py) { WritePixel(plane, px, py, fore); };
  Sink<decltype(put)> sink{clip.left, clip.top, clip.right, clip.bottom, put};
  RenderText(f, set, layout, ox, oy, sink);
  return 1;
}

// Makes sure the work plane is at least w x h; false when it cannot be made.
bool EnsureWorkPlane(int32_t w, int32_t h) {
  if (TextWorkPlane && GetPlaneWidth(TextWorkPlane) >= w && GetPlaneHeight(TextWorkPlane) >= h) return true;
  if (TextWorkPlane) {
    w = std::max(w, GetPlaneWidth(TextWorkPlane));
    h = std::max(h, GetPlaneHeight(TextWorkPlane));
    DestroyPlane(TextWorkPlane);
  }
  TextWorkPlane = CreateDibPlane(w, h, 1);
  if (!TextWorkPlane) return false;
  uint32_t* table = PlaneColourTable(TextWorkPlane);
  table[0] = 0x000000;
  table[1] = 0xFFFFFF;
  return true;
}

void WriteCoverage(Plane* plane, int32_t px, int32_t py, uint32_t c, uint32_t word) {
  uint8_t* p = PixelAddressUnchecked(plane, px, py);
  const RgbQuad q = ScreenPalette[word & 0xFF];
  switch (GetPlaneDepth(plane)) {
    case 8: *p = static_cast<uint8_t>(c); break;
    case 16: {
      using namespace pixel;
      const uint32_t text = ToRgb555(q);
      uint32_t v = text;
      if (c != 255) {
        const uint32_t old = Load16(p);
        v = Join555(MixByProducts(Red5(old), Red5(text), c), MixByProducts(Green5(old), Green5(text), c),
                    MixByProducts(Blue5(old), Blue5(text), c));
      }
      Store16(p, v);
      break;
    }
    case 24:
    case 32: {
      if (word & TEXT_ALPHA) {
        if (GetPlaneDepth(plane) == 32) {
          pixel::Store32(p, (c << 24) + ToWord(q));
        } else {
          pixel::Store16(p, ToRgb555(q));
          p[2] = static_cast<uint8_t>(c);
        }
        break;
      }
      const uint8_t text[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>(c == 255 ? text[i] : pixel::MixByProducts(p[i], text[i], c));
      break;
    }
    default: break;  // planes below 8 bits take no smooth text
  }
}

int DrawSmooth(Plane* plane, int32_t x, int32_t y, const FontFace& f, const FontSettings& set, const char* text,
               uint32_t word) {
  const Layout layout = LayOut(f, text);
  const TextBox b = BoxOf(layout, set.escapement, set.style & FONT_ITALIC);
  const int64_t workW = ((int64_t(b.right) - b.left + 7) & ~int64_t(7)) + 8;
  const int64_t workH = int64_t(b.bottom) - b.top + 8;
  // The target: one pixel per 8 x 8 work cell but the last column and row
  // (the work area's margin), cut to the clip.
  const PlaneRect clip = ClipOf(plane);
  const int64_t tx0 = std::max<int64_t>(x, clip.left), ty0 = std::max<int64_t>(y, clip.top);
  const int64_t tx1 = std::min<int64_t>(int64_t(x) + workW / 8 - 1, clip.right);
  const int64_t ty1 = std::min<int64_t>(int64_t(y) + workH / 8 - 1, clip.bottom);
  if (tx1 <= tx0 || ty1 <= ty0) return 0;
  const int32_t tw = static_cast<int32_t>(tx1 - tx0), th = static_cast<int32_t>(ty1 - ty0);

  // Only the cells that reach the target are drawn: the work plane holds the
  // part of the eight-times text from cell (tx0 - x, ty0 - y) on.
  if (!EnsureWorkPlane(tw * 8, th * 8)) return 1;
  Plane* work = TextWorkPlane;
  const int32_t rowBytes = (tw * 8 + 7) / 8;
  for (int32_t r = 0; r < th * 8; ++r) std::memset(PixelAddressUnchecked(work, 0, r), 0, rowBytes);
  const double ox = -double(b.left) - 8.0 * double(tx0 - x), oy = -double(b.top) - 8.0 * double(ty0 - y);
  auto put = [&](int32_t px, int32_t py) { *PixelAddressUnchecked(work, px, py) |= uint8_t(0x80 >> (px & 7)); };
  Sink<decltype(put)> sink{0, 0, tw * 8, th * 8, put};
  RenderText(f, set, layout, ox, oy, sink);

  if (word & TEXT_OPAQUE) {
    const uint8_t back = (word >> 8) & 0xFF;
    const uint32_t colour = GetPlaneDepth(plane) == 8 ? back : ToWord(ScreenPalette[back]);
    FillPlaneRect(plane, static_cast<int32_t>(tx0), static_cast<int32_t>(ty0), tw, th, colour);
  }
  for (int32_t v = 0; v < th; ++v) {
    const uint8_t* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = PixelAddressUnchecked(work, 0, v * 8 + r);
    for (int32_t u = 0; u < tw; ++u) {
      uint32_t c = BitCountTableLast[rows[7][u]];
      for (int r = 0; r < 7; ++r) c += BitCountTable[rows[r][u]];
      if (c) WriteCoverage(plane, static_cast<int32_t>(tx0) + u, static_cast<int32_t>(ty0) + v, c, word);
    }
  }
  return 1;
}

}  // namespace

TextBox MeasureTextBox(const char* text, uint32_t slot) {
  if (slot >= FONT_SLOT_COUNT || !FontSlots[slot].font || !text) return {0, 0, 0, 0};
  const FontSlot& s = FontSlots[slot];
  return BoxOf(LayOut(*s.font, text), s.realised.escapement, s.realised.style & FONT_ITALIC);
}

int DrawPlaneText(Plane* plane, int32_t x, int32_t y, const char* text, uint32_t slot, uint32_t colourWord) {
  if (!plane || !text || slot >= FONT_SLOT_COUNT) return 0;
  if (!RealizeFont(slot)) return 0;
  const FontSlot& s = FontSlots[slot];
  if (s.realised.style & FONT_SMOOTH) return DrawSmooth(plane, x, y, *s.font, s.realised, text, colourWord);
  return DrawPlain(plane, x, y, *s.font, s.realised, text, colourWord);
}
