// Palettes and colour values.
//
// A ColourValue is 0x00RRGGBB, or, with COLOUR_INDEX_FLAG set, a palette
// index in its low byte. The GlobalPalette is what scripts edit; the
// ScreenPalette is in force (8-bit view pages, index colours, text colours)
// and changes only through ApplyGlobalPalette (pal_change).
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

constexpr uint32_t COLOUR_INDEX_FLAG = 0x01000000u;

// Entries are RGBQUAD-ordered words: 0x00RRGGBB, byte 3 stored as written.
extern uint32_t GlobalPalette[256];
extern RgbQuad ScreenPalette[256];

// Weighted distance of 6-bit channel differences d (taken d & 0x7F):
// red 900 d^2, green 3481 d^2, blue 121 d^2; entry 64 is 0.
struct ColourDistanceTablesT {
  int32_t red[128];
  int32_t green[128];
  int32_t blue[128];
};
extern ColourDistanceTablesT ColourDistanceTables;
void InitColourDistanceTables();

// The inverse palette map (32768 palette indexes, one per Rgb555 cell). Its
// storage belongs to the lookup tables (InitBlitTables sets this pointer);
// null until they are built.
extern uint8_t* InversePaletteMap;

// Sets the GlobalPalette and the ScreenPalette to the 3-3-2 colour cube
// (screen start-up).
void ResetPalettes();
// The 3-3-2 cube entry i as 0x00RRGGBB.
uint32_t ColourCubeEntry(int i);

uint32_t ColourToRgb(uint32_t colour);
uint32_t ColourToPaletteIndex(uint32_t colour);
int FindNearestPaletteEntry(const RgbQuad* palette, int red, int green, int blue);
// Builds map (32768 bytes) from a 256-word palette; 1, or 0 for a null pointer.
int BuildInversePaletteMap(uint8_t* map, const uint32_t* palette);

uint32_t RgbToHsv(uint32_t rgb);
uint32_t HsvToRgb(uint32_t hsv);

int LoadGlobalPaletteFromPlane(uint32_t id, uint32_t first, uint32_t sourceIndex, int32_t count);
int SetGlobalPaletteEntry(uint32_t index, uint32_t colour);
uint32_t GetGlobalPaletteEntry(uint32_t index);
int SetGlobalPaletteRange(uint32_t first, int32_t count, const uint32_t* array);
int GetGlobalPaletteRange(uint32_t first, int32_t count, uint32_t* array);

// Copies the GlobalPalette's colour bytes into the ScreenPalette, then calls
// ScreenPaletteChanged when set (the presentation repaints an 8-bit view).
int ApplyGlobalPalette();
extern void (*ScreenPaletteChanged)();

// pal_map, pal_load, pal_set, pal_get, pal_sets, pal_gets, pal_change,
// rgbtohsv, hsvtorgb.
void RegisterPaletteBuiltins();
