// The unscaled colour-key, opacity and tint routines.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/blitter.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/kernels/basic/colour_kernels.h"

namespace {

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline uint32_t Load24(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The clipped rectangle of an unscaled routine: first pixels and row steps
// (downwards) of both planes, and its size.
struct Unscaled {
  uint8_t* dst;
  ptrdiff_t dstRowStep;
  const uint8_t* src;
  ptrdiff_t srcRowStep;
  int32_t width, height;
  int32_t dBytes, sBytes;
  std::vector<uint8_t> held;  // the source rows, when the source is the destination
};

// Clips as FastCopy does: (x, y, x + w, y + h) to the destination's clip
// rectangle, the matching source rectangle to the source plane, the
// destination corner following the source corner. False when nothing is
// left or a plane is missing or below 8 bits.
bool ClipUnscaled(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, Unscaled* out) {
  if (!dst || !src) return false;
  const int32_t dDepth = GetPlaneDepth(dst), sDepth = GetPlaneDepth(src);
  if (dDepth < 8 || sDepth < 8) return false;
  const PlaneRect& k = dst->clip;
  int64_t dl = std::max<int64_t>({x, k.left, 0});
  int64_t dt = std::max<int64_t>({y, k.top, 0});
  const int64_t dr = std::min<int64_t>({int64_t(x) + w, k.right, GetPlaneWidth(dst)});
  const int64_t db = std::min<int64_t>({int64_t(y) + h, k.bottom, GetPlaneHeight(dst)});
  if (dl >= dr || dt >= db) return false;
  const int64_t a = int64_t(sx) + dl - x, b = int64_t(sy) + dt - y;
  const int64_t sl = std::max<int64_t>(a, 0), st = std::max<int64_t>(b, 0);
  const int64_t sr = std::min<int64_t>(int64_t(sx) + dr - x, GetPlaneWidth(src));
  const int64_t sb = std::min<int64_t>(int64_t(sy) + db - y, GetPlaneHeight(src));
  if (sl >= sr || st >= sb) return false;
  dl += sl - a;
  dt += st - b;
  out->width = int32_t(sr - sl);
  out->height = int32_t(sb - st);
  out->dst = GetPixelAddress(dst, int32_t(dl), int32_t(dt));
  out->src = GetPixelAddress(src, int32_t(sl), int32_t(st));
  if (!out->dst || !out->src) return false;
  out->dstRowStep = -ptrdiff_t(dst->pitch);
  out->srcRowStep = -ptrdiff_t(src->pitch);
  out->dBytes = dDepth / 8;
  out->sBytes = sDepth / 8;
  if (src == dst) {
    // Read the source as it was, whatever order the rows are drawn in.
    const size_t rowBytes = size_t(out->width) * out->sBytes;
    out->held.resize(rowBytes * out->height);
    for (int32_t j = 0; j < out->height; ++j)
      std::memcpy(out->held.data() + j * rowBytes, out->src + j * out->srcRowStep, rowBytes);
    out->src = out->held.data();
    out->srcRowStep = ptrdiff_t(rowBytes);
  }
  return true;
}

// The one row loop of the unscaled routines: pixel(d, s) for every pixel,
// rows split over the workers.
template <int SB, int DB, class PixelFn>
void UnscaledRows(const Unscaled& r, PixelFn pixel) {
  ParallelRows(r.height, [&](int32_t j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    for (int32_t i = 0; i < r.width; ++i, d += DB, s += SB) pixel(d, s);
  });
}

// Runs the loop of fn for the pair of r's bytes per pixel. The pairs are
// s32d32, s24d32, s24d24, s32d24, s16d16, s8d8, s8d24, s8d32; fn gets the
// two sizes as template arguments. False for any other pair.
template <class Fn>
bool ForPair(const Unscaled& r, Fn fn) {
  switch (r.sBytes * 10 + r.dBytes) {
    case 44: fn.template operator()<4, 4>(); return true;
    case 34: fn.template operator()<3, 4>(); return true;
    case 33: fn.template operator()<3, 3>(); return true;
    case 43: fn.template operator()<4, 3>(); return true;
    case 22: fn.template operator()<2, 2>(); return true;
    case 11: fn.template operator()<1, 1>(); return true;
    case 13: fn.template operator()<1, 3>(); return true;
    case 14: fn.template operator()<1, 4>(); return true;
    default: return false;
  }
}

// The source's colour table as 0x00RRGGBB, copied once before the rows
// start (all 256 slots of storage).
std::vector<uint32_t> CopyPalette(const Plane* p) {
  const uint32_t* t = PlaneColourTable(p);
  std::vector<uint32_t> rgb(kPlaneColourSlots);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = t[i] & 0xFFFFFFu;
  return rgb;
}

inline uint32_t Key555(uint32_t key) {
  return (((key >> 19) & 31) << 10) | (((key >> 11) & 31) << 5) | ((key >> 3) & 31);
}
inline bool NoKey(uint32_t key) { return (key >> 24) != 0; }

inline uint8_t Mix(uint32_t d, uint32_t s, int32_t w) {
  return uint8_t(int32_t(d) + ((int32_t(s) - int32_t(d)) * w >> 8));
}

CDxBltMMX* BlitterInUse() {
  return MmxFlag.load(std::memory_order_relaxed) != 0 ? GlobalBlitter.blitter : nullptr;
}

// Copies (source key) or writes onto matching destination pixels (dest
// key). The colour bytes of a source pixel as the pair writes them.
template <bool sourceSide>
int KeyedCopy(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
              int32_t w, int32_t h, uint32_t key) {
  Unscaled r;
  if (!ClipUnscaled(dst, x, y, src, sx, sy, w, h, &r)) return 0;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Key555(key);
  std::vector<uint32_t> pal;
  if (r.sBytes == 1 && r.dBytes >= 3) pal = CopyPalette(src);
  const uint32_t* colours = pal.data();
  const bool drawn = ForPair(r, [&]<int SB, int DB>() {
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      // Does the tested pixel match the key?
      const uint8_t* t = sourceSide ? s : d;
      constexpr int TB = sourceSide ? SB : DB;
      bool match;
      if constexpr (TB == 1) match = t[0] == key8;
      else if constexpr (TB == 2) match = (Load16(t) & 0x7FFFu) == key555;
      else match = Load24(t) == key24;
      if (match == sourceSide) return;
      if constexpr (SB == 4 && DB == 4) Store32(d, Load32(s));
      else if constexpr (SB == 3 && DB == 4) Store32(d, Load24(s) | 0xFF000000u);
      else if constexpr (SB >= 3) Store24(d, Load24(s));
      else if constexpr (SB == 2) Store16(d, Load16(s));
      else if constexpr (DB == 1) d[0] = s[0];
      else Store24(d, colours[s[0]]);
    });
  });
  return drawn ? 1 : 0;
}

}  // namespace

int FastSourceKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, uint32_t key) {
  return KeyedCopy<true>(dst, x, y, src, sx, sy, w, h, key);
}

int FastDestKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, uint32_t key) {
  return KeyedCopy<false>(dst, x, y, src, sx, sy, w, h, key);
}

int FastOpacity(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, int32_t opacity, uint32_t key) {
  if (!dst || !src) return 0;
  if (opacity > 255) opacity = 255;
  if (opacity <= 0) return 1;
  Unscaled r;
  if (!ClipUnscaled(dst, x, y, src, sx, sy, w, h, &r)) return 0;
  const bool keyed = !NoKey(key);
  const int32_t wt = opacity + 1, w5 = (opacity + 1) >> 3;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Key555(key);

  // Equal depths of 32, 24 and 16 bits: the whole rectangle to the blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const uint32_t o = uint32_t(opacity);
    switch (r.sBytes * 2 + keyed) {
      case 8: b->BlitOpacity32(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); break;
      case 9: b->BlitOpacityKey32(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss, key); break;
      case 6: b->BlitOpacity24(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); break;
      case 7: b->BlitOpacityKey24(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss, key); break;
      case 4: b->BlitOpacity555(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); break;
      default:
        b->BlitOpacityKey555(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss, key555);
        break;
    }
    return 1;
  }

  std::vector<uint32_t> pal;
  if (r.sBytes == 1) pal = CopyPalette(src);
  const uint32_t* colours = pal.data();
  ForPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled opacity
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      if constexpr (SB == 4 && DB == 4) {
        const uint32_t sp = Load32(s);
        if (keyed && (sp & 0xFFFFFFu) == key24) return;
        Store32(d, LerpPixel32(Load32(d), sp, uint32_t(wt)));
      } else if constexpr (SB == 2) {
        const uint32_t sp = Load16(s), dp = Load16(d);
        if (keyed && (sp & 0x7FFFu) == key555) return;
        uint32_t out = 0;
        for (int shift : {0, 5, 10}) {
          const uint32_t dc = (dp >> shift) & 31, sc = (sp >> shift) & 31;
          out |= (((dc * uint32_t(32 - w5)) >> 5) + ((sc * uint32_t(w5)) >> 5)) << shift;
        }
        Store16(d, out);
      } else {
        uint32_t sp;
        if constexpr (SB == 1) {
          if (keyed && s[0] == key8) return;
          sp = colours[s[0]];
        } else {
          sp = Load24(s);
          if (keyed && sp == key24) return;
        }
        for (int k = 0; k < 3; ++k) d[k] = Mix(d[k], (sp >> (8 * k)) & 255, wt);
      }
    });
  });
  return 1;
}

int FastTint(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h, int32_t strength, uint32_t tint, uint32_t key) {
  if (!dst || !src) return 0;
  strength = std::clamp(strength, 0, 255);
  Unscaled r;
  if (!ClipUnscaled(dst, x, y, src, sx, sy, w, h, &r)) return 0;
  const bool keyed = !NoKey(key);
  const uint32_t wt = uint32_t(strength) + 1, w5 = wt >> 3;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Key555(key);

  // Unkeyed equal depths of 32, 24 and 16 bits: the whole rectangle to the
  // blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && !keyed && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const uint32_t st = uint32_t(strength);
    if (r.sBytes == 4) b->BlitTint32(st, r.width, r.height, r.dst, ds, r.src, ss, tint);
    else if (r.sBytes == 3) b->BlitTint24(st, r.width, r.height, r.dst, ds, r.src, ss, tint);
    else b->BlitTint555(st, r.width, r.height, r.dst, ds, r.src, ss, tint);
    return 1;
  }

  // The tint's products with the weight, once per call.
  uint32_t tw[4], t5w[3];
  for (int k = 0; k < 4; ++k) tw[k] = ((tint >> (8 * k)) & 255) * wt;
  for (int k = 0; k < 3; ++k) t5w[k] = ((tint >> (8 * k + 3)) & 31) * w5;
  std::vector<uint32_t> pal;
  if (r.sBytes == 1) pal = CopyPalette(src);
  const uint32_t* colours = pal.data();
  ForPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled tint
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      if constexpr (SB == 4 && DB == 4) {
        const uint32_t sp = Load32(s);
        if (keyed && (sp & 0xFFFFFFu) == key24) return;
        for (int k = 0; k < 4; ++k) d[k] = uint8_t((s[k] * (256 - wt) + tw[k]) >> 8);
      } else if constexpr (SB == 2) {
        const uint32_t sp = Load16(s);
        if (keyed && (sp & 0x7FFFu) == key555) return;
        uint32_t out = 0;
        for (int k = 0; k < 3; ++k)
          out |= ((((sp >> (5 * k)) & 31) * (32 - w5) + t5w[k]) >> 5) << (5 * k);
        Store16(d, out);
      } else {
        uint32_t sp;
        if constexpr (SB == 1) {
          if (keyed && s[0] == key8) return;
          sp = colours[s[0]];
        } else {
          sp = Load24(s);
          if (keyed && sp == key24) return;
        }
        for (int k = 0; k < 3; ++k) d[k] = uint8_t((((sp >> (8 * k)) & 255) * (256 - wt) + tw[k]) >> 8);
      }
    });
  });
  return 1;
}
