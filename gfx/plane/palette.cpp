// Palettes, colour values, the nearest-colour search, the inverse palette
// map and HSV conversions.
#include "gfx/plane/palette.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint32_t GlobalPalette[256];
RgbQuad ScreenPalette[256];
ColourDistanceTablesT ColourDistanceTables;
uint8_t* InversePaletteMap;
void (*ScreenPaletteChanged)();

// Bits 7-5 are red, 4-2 green and 1-0 blue, each stretched so its top value reaches 255: entry 37
// gives 36, 36 and 85, so 0x242455.
uint32_t ColourCubeEntry(int i) {
  uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 85;
  return (r << 16) | (g << 8) | b;
}

void ResetPalettes() {
  for (int i = 0; i < 256; ++i) {
    uint32_t c = ColourCubeEntry(i);
    GlobalPalette[i] = c;
    ScreenPalette[i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                        static_cast<uint8_t>(c >> 16), 0};
  }
}

// Entry i holds the difference d for which d & 0x7F is i, so lookups need no sign handling: -1
// lands on 127, where red is 900. The largest three-channel sum, 63 * 63 * 4502 = 17868438, fits
// int32_t.
void InitColourDistanceTables() {
  for (int i = 0; i < 128; ++i) {
    int d = i < 64 ? i : i - 128;  // entry 64 is -64, which no difference makes
    int sq = i == 64 ? 0 : d * d;
    ColourDistanceTables.red[i] = 900 * sq;
    ColourDistanceTables.green[i] = 3481 * sq;
    ColourDistanceTables.blue[i] = 121 * sq;
  }
}

namespace {
// Colour conversions work before the screen starts, too.
const bool kStartContents = (ResetPalettes(), InitColourDistanceTables(), true);
}  // namespace

uint32_t ColourToRgb(uint32_t colour) {
  if (colour & COLOUR_INDEX_FLAG) {
    uint32_t word;
    std::memcpy(&word, &ScreenPalette[colour & 0xFF], 4);
    return word;
  }
  return colour & 0xFFFFFF;
}

uint32_t ColourToPaletteIndex(uint32_t colour) {
  if (colour & COLOUR_INDEX_FLAG) return colour;
  return FindNearestPaletteEntry(ScreenPalette, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                                 colour & 0xFF);
}

int FindNearestPaletteEntry(const RgbQuad* palette, int red, int green, int blue) {
  const ColourDistanceTablesT& t = ColourDistanceTables;
  const int r6 = red >> 2, g6 = green >> 2, b6 = blue >> 2;
  int32_t best = 0x7FFFFFFF;
  int result = 0;
  for (int i = 0; i < 256; ++i) {
    // Green weighs most, so adding it first drops poor entries after one lookup; a partial sum
    // cannot shrink again. Ties are dropped too, which leaves the lowest index.
    int32_t sum = t.green[((palette[i].rgbGreen >> 2) - g6) & 0x7F];
    if (sum >= best) continue;
    sum += t.red[((palette[i].rgbRed >> 2) - r6) & 0x7F];
    if (sum >= best) continue;
    sum += t.blue[((palette[i].rgbBlue >> 2) - b6) & 0x7F];
    if (sum >= best) continue;
    if (sum == 0) return i;
    best = sum;
    result = i;
  }
  return result;
}

// Grows regions outward from the cells of entries 1 to 255, using a first-in first-out queue
// threaded through link. A neighbouring cell changes hands when it is empty or the region's entry
// is nearer. As 0 marks an empty cell, entry 0 is not seeded, and the flood leaves no cell at 0.
int BuildInversePaletteMap(uint8_t* map, const uint32_t* palette) {
  if (!map || !palette) return 0;
  constexpr int32_t kCells = 32768;
  constexpr int32_t kNotQueued = -1;
  constexpr int32_t kEnd = -2;
  const ColourDistanceTablesT& t = ColourDistanceTables;

  int R6[256], G6[256], B6[256];
  for (int i = 0; i < 256; ++i) {
    R6[i] = (palette[i] >> 18) & 0x3F;
    G6[i] = (palette[i] >> 10) & 0x3F;
    B6[i] = (palette[i] >> 2) & 0x3F;
  }
  auto distance = [&](int e, int32_t cell) {
    int r = cell >> 10, g = (cell >> 5) & 31, b = cell & 31;
    return t.red[(R6[e] - 2 * r) & 0x7F] + t.green[(G6[e] - 2 * g) & 0x7F] +
           t.blue[(B6[e] - 2 * b) & 0x7F];
  };

  std::memset(map, 0, kCells);
  std::vector<int32_t> link(kCells, kNotQueued);
  int32_t head = kEnd, tail = kEnd;
  auto append = [&](int32_t cell) {
    // A waiting cell stays queued once; a changed owner still spreads, because the owner is read
    // when the cell's turn comes.
    if (link[cell] != kNotQueued) return;
    link[cell] = kEnd;
    if (tail == kEnd) {
      head = cell;
    } else {
      link[tail] = cell;
    }
    tail = cell;
  };

  for (int i = 1; i < 256; ++i) {
    // Colour 0x00FF8000 has six-bit channels 63, 32 and 0, halved to 31, 16 and 0, so it seeds
    // cell 31744 + 512 = 32256.
    int32_t cell = ((R6[i] >> 1) << 10) | ((G6[i] >> 1) << 5) | (B6[i] >> 1);
    if (link[cell] != kNotQueued) continue;  // the lower index keeps it
    map[cell] = static_cast<uint8_t>(i);
    append(cell);
  }

  auto claim = [&](int32_t n, int e) {
    int o = map[n];
    if (o == e) return;
    // An owned cell goes only to a strictly nearer entry, so each change of owner lowers its
    // distance; that is what makes the loop end.
    if (o != 0 && distance(e, n) >= distance(o, n)) return;
    map[n] = static_cast<uint8_t>(e);
    append(n);
  };
  auto claimEmpty = [&](int32_t n, int e) {
    if (map[n] != 0) return;
    map[n] = static_cast<uint8_t>(e);
    append(n);
  };

  uint32_t taken = 0;
  for (int32_t c = head; c != kEnd;) {
    const int e = map[c];
    const int r = c >> 10, g = (c >> 5) & 31, b = c & 31;
    ++taken;
    // The edge tests keep a step inside its channel: at blue 31, c + 1 would carry into green.
    if (b < 31) claim(c + 1, e);
    if (b > 0) claim(c - 1, e);
    if (r < 31) claim(c + 1024, e);
    if (r > 0) claim(c - 1024, e);
    if (g < 31) claim(c + 32, e);
    if (g > 0) claim(c - 32, e);
    // Run step: spread sideways from the blue neighbour when it shares the
    // owner (odd cells look at blue - 1, even ones at blue + 1).
    const bool odd = taken & 1;
    if (odd ? b > 0 : b < 31) {
      const int32_t m = odd ? c - 1 : c + 1;
      if (map[m] == e) {
        if (r > 0) claimEmpty(m - 1024, e);
        if (r < 31) claimEmpty(m + 1024, e);
        if (g > 0) claimEmpty(m - 32, e);
        if (g < 31) claimEmpty(m + 32, e);
      }
    }
    // Read the link only after the claims: when c is the tail, new cells are chained to it, and an
    // earlier read would end the loop too soon. Unmarking c lets a later change of owner queue it
    // again.
    const int32_t next = link[c];
    link[c] = kNotQueued;
    if (next == kEnd) tail = kEnd;
    c = next;
  }
  return 1;
}

uint32_t RgbToHsv(uint32_t rgb) {
  const int R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, B = rgb & 0xFF;
  const int V = std::max({R, G, B}), m = std::min({R, G, B}), delta = V - m;
  const int S = V > 0 ? delta * 255 / V : 0;
  int H = 0;
  // S is 0 exactly when delta is 0, because V is at most 255, so this test also guards the
  // divisions by delta.
  if (S != 0) {
    const int rc = (V - R) * 255 / delta, gc = (V - G) * 255 / delta, bc = (V - B) * 255 / delta;
    if (R == V) {
      H = bc - gc;
    } else if (G == V) {
      H = rc - bc + 512;
    } else {
      H = gc - rc + 1024;
    }
    // Hue runs from 0 to 1535 in six sectors of 256; reds leaning to blue come out negative and
    // wrap. 0xFF8000 gives H 128, scaled to 170, and a result of 0xAAFFFF.
    if (H < 0) H += 1536;
  }
  const uint32_t H2 = static_cast<uint32_t>(H) * 2048 / 1536;
  return (H2 << 16) | (S << 8) | V;
}

uint32_t HsvToRgb(uint32_t hsv) {
  const int V = hsv & 0xFF, S = (hsv >> 8) & 0xFF, H = (hsv >> 16) & 0x7FF;
  if (S == 0) return (V << 16) | (V << 8) | V;
  // Undoes the 2048 scaling; h is at most 1535, so sector is 0 to 5. For 0xAAFFFF, h and t are
  // both 127, giving 0xFF7F00: integer division can cost a round trip one step.
  const int h = H * 1536 / 2048, sector = h >> 8, f = h & 0xFF;
  const int p = (255 - S) * V / 255;
  const int q = (255 - S * f / 255) * V / 255;
  const int t = (255 - (255 - f) * S / 255) * V / 255;
  int R, G, B;
  switch (sector) {
    case 0: R = V; G = t; B = p; break;
    case 1: R = q; G = V; B = p; break;
    case 2: R = p; G = V; B = t; break;
    case 3: R = p; G = q; B = V; break;
    case 4: R = t; G = p; B = V; break;
    default: R = V; G = p; B = q; break;
  }
  return (R << 16) | (G << 8) | B;
}

int LoadGlobalPaletteFromPlane(uint32_t id, uint32_t first, uint32_t sourceIndex, int32_t count) {
  if (id >= PLANE_TABLE_SIZE || first > 255) return 0;
  // A negative count or an empty slot is left to GetPlaneColours, which then copies nothing and
  // returns 0.
  return GetPlaneColours(GetPlane(id), sourceIndex, std::min<int32_t>(count, 256 - first),
                         GlobalPalette + first);
}

int SetGlobalPaletteEntry(uint32_t index, uint32_t colour) {
  if (index > 255) return 0;
  GlobalPalette[index] = colour;
  return 1;
}

uint32_t GetGlobalPaletteEntry(uint32_t index) { return index < 256 ? GlobalPalette[index] : 0; }

int SetGlobalPaletteRange(uint32_t first, int32_t count, const uint32_t* array) {
  if (first > 255 || count <= 0) return 0;
  // A range running past entry 255 is cut, yet still returns 1: first 250 with count 20 copies six
  // words.
  std::memcpy(GlobalPalette + first, array, std::min<int32_t>(count, 256 - first) * 4u);
  return 1;
}

int GetGlobalPaletteRange(uint32_t first, int32_t count, uint32_t* array) {
  if (first > 255 || count <= 0) return 0;
  std::memcpy(array, GlobalPalette + first, std::min<int32_t>(count, 256 - first) * 4u);
  return 1;
}

int ApplyGlobalPalette() {
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = GlobalPalette[i];
    // The reserved byte is left at the 0 ResetPalettes gave it; ColourToRgb returns that byte as
    // the top of its word.
    ScreenPalette[i].rgbBlue = static_cast<uint8_t>(c);
    ScreenPalette[i].rgbGreen = static_cast<uint8_t>(c >> 8);
    ScreenPalette[i].rgbRed = static_cast<uint8_t>(c >> 16);
  }
  const Plane* view = GetPlane(PageState.viewPage);
  if (view && GetPlaneDepth(view) == 8 && ScreenPaletteChanged) ScreenPaletteChanged();
  return 1;
}
