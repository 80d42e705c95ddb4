#include "gfx/blit/saturating_add.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gfx/blit/pixels.h"
#include "platform/cpu_info.h"

namespace pixel {

namespace {

// Single bytes, for the ends of a row.
inline void AddBytes(uint8_t* d, const uint8_t* s, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) d[i] = AddSaturate(d[i], s[i]);
}

// The first index from which d + i lies on an alignment-byte boundary, at
// most n.
inline int32_t AlignedFrom(const uint8_t* d, int32_t n, uintptr_t alignment) {
  const uintptr_t off = (alignment - (reinterpret_cast<uintptr_t>(d) & (alignment - 1))) & (alignment - 1);
  return off < uintptr_t(n) ? int32_t(off) : n;
}

// The rows are longer than the lines the processor fetches ahead on its
// own: asking for the lines this far ahead keeps a plane-sized add from
// waiting on the cache. A hint only, so reaching past the row is harmless.
constexpr int32_t kAheadBytes = 1024;

}  // namespace

void AddSaturateBytesBase(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  const auto at = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto put = [](uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); };
  // Single bytes up to a 16-byte boundary of d, so no store splits a line.
  i = AlignedFrom(d, n, 16);
  AddBytes(d, s, 0, i);
  for (; i + 64 <= n; i += 64) {
    const __m128i a0 = _mm_adds_epu8(at(d + i), at(s + i));
    const __m128i a1 = _mm_adds_epu8(at(d + i + 16), at(s + i + 16));
    const __m128i a2 = _mm_adds_epu8(at(d + i + 32), at(s + i + 32));
    const __m128i a3 = _mm_adds_epu8(at(d + i + 48), at(s + i + 48));
    put(d + i, a0);
    put(d + i + 16, a1);
    put(d + i + 32, a2);
    put(d + i + 48, a3);
  }
  for (; i + 16 <= n; i += 16) put(d + i, _mm_adds_epu8(at(d + i), at(s + i)));
#endif
  AddBytes(d, s, i, n);
}

#if defined(__x86_64__)
namespace {
__attribute__((target("avx2"))) inline __m256i At32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void Put32(uint8_t* p, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
}  // namespace

__attribute__((target("avx2"))) void AddSaturateBytesAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = AlignedFrom(d, n, 32);
  AddBytes(d, s, 0, i);
  for (; i + 128 <= n; i += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(s + i + kAheadBytes), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(s + i + kAheadBytes + 64), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(d + i + kAheadBytes), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(d + i + kAheadBytes + 64), _MM_HINT_T0);
    const __m256i a0 = _mm256_adds_epu8(At32(d + i), At32(s + i));
    const __m256i a1 = _mm256_adds_epu8(At32(d + i + 32), At32(s + i + 32));
    const __m256i a2 = _mm256_adds_epu8(At32(d + i + 64), At32(s + i + 64));
    const __m256i a3 = _mm256_adds_epu8(At32(d + i + 96), At32(s + i + 96));
    Put32(d + i, a0);
    Put32(d + i + 32, a1);
    Put32(d + i + 64, a2);
    Put32(d + i + 96, a3);
  }
  for (; i + 32 <= n; i += 32) Put32(d + i, _mm256_adds_epu8(At32(d + i), At32(s + i)));
  AddBytes(d, s, i, n);
}
#else
void AddSaturateBytesAvx2(uint8_t* d, const uint8_t* s, int32_t n) { AddSaturateBytesBase(d, s, n); }
#endif

void AddSaturateBytes(uint8_t* d, const uint8_t* s, int32_t n) {
  static const bool wide = HostHasVectors(HOST_VECTORS_AVX2);
  if (wide) return AddSaturateBytesAvx2(d, s, n);
  AddSaturateBytesBase(d, s, n);
}

}  // namespace pixel
