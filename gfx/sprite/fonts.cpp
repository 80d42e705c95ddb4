#include "gfx/sprite/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "platform/paths.h"

FontSlot FontSlots[FONT_SLOT_COUNT];
uint8_t ThreadFontSlot[32];
uint8_t BitCountTable[256];
uint8_t BitCountTableLast[256];
Plane* TextWorkPlane = nullptr;

namespace {

FT_Library g_library = nullptr;
uint32_t g_faceSerial = 0;

// The face names that games ask for, and the installed faces drawn for
// them (fonts-ipafont: fixed-width and proportional gothic and mincho).
// The first row naming a family is also the name font_list reports for it.
struct FaceNameMap {
  const char* requestedName;  // UTF-8
  const char* family;
};
constexpr FaceNameMap kFaceNames[] = {
    {"ＭＳ ゴシック", "IPAGothic"},   {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},    {"MS UI Gothic", "IPAPGothic"},     {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},     {"MS Mincho", "IPAMincho"},         {"MS PMincho", "IPAPMincho"},
};

// Character height used for a height of 0 (the system's default size).
constexpr int kDefaultPixelHeight = 12;
// Larger heights are cut to this before the smooth style multiplies them by 8,
// so that a script's wild value neither overflows nor asks for glyph bitmaps
// of gigabytes.
constexpr int kMaxPixelHeight = 1024;

bool EnsureLibrary() {
  if (g_library) return true;
  if (FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    return false;
  }
  return true;
}

void DeleteFace(FontFace* font) {
  if (!font) return;
  if (font->face) FT_Done_Face(font->face);
  delete font;
}

// The face name of a settings block, at most 31 bytes even when a script
// left no terminator in the 32.
std::string FaceOf(const FontSettings& s) { return std::string(s.face, strnlen(s.face, FONT_FACE_BYTES)); }

// Finds the font file for the settings. What fontconfig reports about the
// match is not taken as the face's style: its configuration marks a regular
// face as bold or oblique when that was asked for (leaving the emboldening
// and slant to the renderer), so the face itself is asked (FaceIsBold,
// FaceIsItalic).
bool FindFontFile(const FontSettings& s, int weight, std::string* file, int* index) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string family = MapFaceName(FaceOf(s).c_str());
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, (s.style & FONT_ITALIC) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (ok) {
    *file = reinterpret_cast<const char*>(path);
    *index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, index);
  }
  FcPatternDestroy(match);
  return ok;
}

// Whether the face's own design is bold: its style flags, or an OS/2 weight
// class of 600 and up.
bool FaceIsBold(FT_Face face) {
  if (face->style_flags & FT_STYLE_FLAG_BOLD) return true;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 && os2->version != 0xFFFF && os2->usWeightClass >= 600;
}

bool FaceIsItalic(FT_Face face) { return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

// Makes a face for the settings; null on failure.
FontFace* MakeFace(const FontSettings& s) {
  if (!EnsureLibrary()) return nullptr;
  // In 64 bits: a script's weight near the top of the range plus bold's 300
  // must not overflow.
  int64_t wideWeight = s.weight <= 0 ? 400 : s.weight;
  if (s.style & FONT_BOLD) wideWeight += 300;
  const int weight = static_cast<int>(std::min<int64_t>(wideWeight, 900));

  std::string file;
  int index = 0;
  if (!FindFontFile(s, weight, &file, &index)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(g_library, file.c_str(), index, &face) != 0) return nullptr;

  const int scale = (s.style & FONT_SMOOTH) ? 8 : 1;
  int64_t height = std::clamp<int64_t>(s.height, -kMaxPixelHeight, kMaxPixelHeight);
  FT_Error err;
  if (height < 0) {
    err = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(-height * scale));
  } else if (height > 0) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_CELL;
    req.height = static_cast<FT_Long>(height * scale) << 6;
    err = FT_Request_Size(face, &req);
  } else {
    err = FT_Set_Pixel_Sizes(face, 0, kDefaultPixelHeight);
  }
  if (err != 0) {
    FT_Done_Face(face);
    return nullptr;
  }

  FontFace* font = new FontFace{};
  font->face = face;
  // The baseline sits at the face's ascender rounded to whole pixels.
  const FT_Fixed yScale = face->size->metrics.y_scale;
  font->metrics.ascent = static_cast<int32_t>((FT_MulFix(face->ascender, yScale) + 32) >> 6);
  font->metrics.descent = static_cast<int32_t>((FT_MulFix(-face->descender, yScale) + 32) >> 6);
  // A positive height is the whole cell.
  if (height > 0) font->metrics.descent = static_cast<int32_t>(height * scale) - font->metrics.ascent;
  if (font->metrics.descent < 0) font->metrics.descent = 0;
  font->metrics.weight = weight;
  font->metrics.serial = ++g_faceSerial;
  font->syntheticBold = weight >= 600 && !FaceIsBold(face);
  font->syntheticItalic = (s.style & FONT_ITALIC) && !FaceIsItalic(face);
  // Synthetic bold widens strokes by about a twenty-fourth of the em.
  font->boldStrength = std::max<FT_Pos>(64, FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24);
  return font;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y)) continue;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string MapFaceName(const char* cp932Face) {
  std::string utf8 = Cp932ToUtf8(cp932Face ? cp932Face : "");
  if (utf8.empty()) return "IPAGothic";
  for (const FaceNameMap& m : kFaceNames)
    if (EqualsIgnoringAsciiCase(utf8, m.requestedName)) return m.family;
  return utf8;
}

void InitFonts() {
  const std::string face = Utf8ToCp932(kFaceNames[0].requestedName);  // ＭＳ ゴシック
  for (FontSlot& slot : FontSlots) {
    DeleteFace(slot.font);
    std::memset(&slot, 0, sizeof slot);
    std::memcpy(slot.settings.face, face.data(), std::min<size_t>(face.size(), FONT_FACE_BYTES - 1));
    slot.settings.height = 16;
  }
  std::memset(ThreadFontSlot, 0, sizeof ThreadFontSlot);
  for (int i = 0; i < 256; ++i) {
    BitCountTable[i] = static_cast<uint8_t>(4 * __builtin_popcount(i));
    BitCountTableLast[i] = BitCountTable[i];
  }
  BitCountTableLast[255] = 31;
}

void ShutdownFonts() {
  if (TextWorkPlane) DestroyPlane(TextWorkPlane);
  TextWorkPlane = nullptr;
  for (FontSlot& slot : FontSlots) {
    DeleteFace(slot.font);
    slot.font = nullptr;
  }
}

int SetFont(uint32_t slot, const void* block) {
  if (!block || slot >= FONT_SLOT_COUNT) return 0;
  std::memcpy(&FontSlots[slot].settings, block, sizeof(FontSettings));
  return 1;
}

int GetFont(uint32_t slot, void* block) {
  if (!block || slot >= FONT_SLOT_COUNT) return 0;
  std::memcpy(block, &FontSlots[slot].settings, sizeof(FontSettings));
  return 1;
}

int RealizeFont(uint32_t slot) {
  if (slot >= FONT_SLOT_COUNT) return 0;
  FontSlot& s = FontSlots[slot];
  if (s.font && std::memcmp(&s.settings, &s.realised, sizeof(FontSettings)) == 0) return 1;
  DeleteFace(s.font);
  s.font = MakeFace(s.settings);
  if (!s.font) return 0;
  s.realised = s.settings;
  return 1;
}

const FontMetrics* GetFontMetrics(uint32_t slot) {
  if (slot >= FONT_SLOT_COUNT || !FontSlots[slot].font) return nullptr;
  return &FontSlots[slot].font->metrics;
}

std::vector<std::string> ListFontFaces() {
  std::vector<std::string> names;
  if (!FcInit()) return names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_OUTLINE, FC_LANG, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
  std::set<std::string> seen;
  const FcChar8* ja = reinterpret_cast<const FcChar8*>("ja");
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcBool outline = FcFalse;
    int spacing = FC_PROPORTIONAL;
    FcLangSet* langs = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
    // Fixed-width: ideographs and kana all one width (fontconfig's dual or mono spacing).
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_DUAL) continue;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || FcLangSetHasLang(langs, ja) != FcLangEqual)
      continue;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    std::string utf8 = reinterpret_cast<const char*>(family);
    for (const FaceNameMap& m : kFaceNames) {
      if (utf8 == m.family) {
        utf8 = m.requestedName;
        break;
      }
    }
    std::string name = Utf8ToCp932(utf8);
    if (name.empty() || name[0] == '@') continue;
    // Cut to 31 bytes without splitting a double-byte character.
    size_t end = 0;
    while (end < name.size()) {
      size_t step = IsCp932LeadByte(static_cast<unsigned char>(name[end])) ? 2 : 1;
      if (end + step > FONT_FACE_BYTES - 1) break;
      end += step;
    }
    name.resize(std::min(end, name.size()));
    seen.insert(name);
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  names.assign(seen.begin(), seen.end());
  return names;
}
