// Font slots: 32 script-visible font settings blocks, each with the face it
// was last realised with, the selected slot of every script thread, and the
// tables of smooth text.
//
// A slot's face is made lazily (RealizeFont) and only again when the 48
// settings bytes differ from those it was made with. Faces come from
// fontconfig and FreeType; the face names that games ask for are mapped
// to the Japanese faces installed here (see fonts.cpp).
//
// Everything here runs under BuiltinLock; the globals have no lock of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/plane/plane.h"

constexpr int FONT_SLOT_COUNT = 32;
constexpr int FONT_FACE_BYTES = 32;

enum FontStyle : int32_t {
  FONT_BOLD = 0x01,
  FONT_ITALIC = 0x02,
  FONT_UNDERLINE = 0x04,
  FONT_STRIKEOUT = 0x08,
  FONT_SMOOTH = 0x10,
};

// The 48-byte block that font_set and font_get copy.
struct FontSettings {
  char face[FONT_FACE_BYTES];  // code page 932, zero-terminated
  int32_t height;              // > 0: cell height, < 0: character height (pixels)
  int32_t escapement;          // text angle in tenths of a degree
  int32_t style;               // FontStyle bits
  int32_t weight;              // 0 or less: 400
};
static_assert(sizeof(FontSettings) == 48);

// What a realised face derived from its settings (all in pixels).
struct FontMetrics {
  int32_t ascent;     // baseline below the cell top
  int32_t descent;    // cell bottom below the baseline
  int32_t weight;     // 100..900 after the bold rule
  uint32_t serial;    // differs for every face made during the process
};

// A realised face (native; scripts never see it).
struct FT_FaceRec_;
struct FontFace {
  FT_FaceRec_* face;     // FreeType face at the slot's pixel size
  FontMetrics metrics;
  bool syntheticBold;    // the face found is lighter than asked: embolden
  bool syntheticItalic;  // the face found is upright: slant
  long boldStrength;     // emboldening in 26.6 pixels
};

struct FontSlot {
  FontFace* font;         // null until realised
  FontSettings settings;  // what scripts set
  FontSettings realised;  // the settings font was made from
};

extern FontSlot FontSlots[FONT_SLOT_COUNT];
// Selected slot of each script thread (stored unchecked by font_use).
extern uint8_t ThreadFontSlot[32];

// Smooth text: entry i = 4 x the set bits of i; the Last table has 31 at 255,
// so that a fully covered 8 x 8 cell sums to 255.
extern uint8_t BitCountTable[256];
extern uint8_t BitCountTableLast[256];
// 1-bit work plane of smooth text; grows, freed by ShutdownFonts.
extern Plane* TextWorkPlane;

// Every slot zeroed with face "ＭＳ ゴシック" and height 16; the smooth
// tables built.
void InitFonts();
// Deletes every slot's face and the work plane.
void ShutdownFonts();

// 0 for a null block or slot > 31; else copy 48 bytes into / out of the
// slot's settings and 1. The face is not made here.
int SetFont(uint32_t slot, const void* block);
int GetFont(uint32_t slot, void* block);

// Makes the slot's face when missing or out of date. 1, or 0 (no face).
int RealizeFont(uint32_t slot);

// Null when the slot has no face.
const FontMetrics* GetFontMetrics(uint32_t slot);

// Faces for font_list: outline faces with Japanese glyphs and fixed-width
// ideographs, named as scripts know them (code page 932, at most 31 bytes),
// sorted, without vertical ("@") variants.
std::vector<std::string> ListFontFaces();

// The fontconfig family a code page 932 face name stands for (UTF-8).
std::string MapFaceName(const char* cp932Face);
