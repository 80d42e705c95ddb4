#include "files/lzw.h"

#include <cstdlib>
#include <cstring>

#include "core/report_error.h"
#include "files/file_messages.h"

namespace {

// Encoder dictionary: open addressing with linear probing, at most half
// full. A slot holds the code of its string (0: empty); the string's key,
// (prefix << 8) | character, is kept per code, so the tables the search
// touches stay small enough for the near caches.
constexpr uint32_t kEncodeHashBits = 16;
constexpr uint32_t kEncodeHashSize = 1u << kEncodeHashBits;
static_assert(2 * (LZW_MAX_CODE + 1) <= kEncodeHashSize, "the table stays at most half full");

struct EncodeState {
  uint16_t slots[kEncodeHashSize];
  uint32_t keyOf[LZW_MAX_CODE + 1];
};

// Decoder dictionary, indexed by code. length[] lets a string be written
// straight into its place in the output, last byte first.
struct DecodeState {
  uint16_t prefix[LZW_MAX_CODE + 1];
  uint8_t character[LZW_MAX_CODE + 1];
  uint16_t length[LZW_MAX_CODE + 1];
};

// Codes per dictionary generation: one literal, then one code per new entry.
constexpr uint64_t kCodesPerGeneration = LZW_MAX_CODE + 1 - LZW_FIRST_CODE + 1;

}  // namespace

uint64_t MaxLzwExpansion(uint64_t codeBits) {
  // The k-th code after a reset stands for at most k bytes.
  const uint64_t codes = codeBits / 9;
  const uint64_t full = codes / kCodesPerGeneration;
  const uint64_t rest = codes % kCodesPerGeneration;
  return full * (kCodesPerGeneration * (kCodesPerGeneration + 1) / 2) + rest * (rest + 1) / 2;
}

int LzwEncode(BitStream* s, const uint8_t* data, uint32_t size) {
  if (!s || !data || size == 0) return 0;
  EncodeState* d = static_cast<EncodeState*>(calloc(1, sizeof(EncodeState)));
  if (!d) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgDictionaryFailed);
    return 0;
  }
  // Locals, as the bit writer's byte stores could otherwise alias them.
  uint16_t* const slots = d->slots;
  uint32_t* const keyOf = d->keyOf;
  uint32_t nextCode = LZW_FIRST_CODE, codeWidth = 9, widthLimit = 511;
  int ok = 1;
  uint32_t w = data[0];
  for (uint32_t i = 1; i < size; ++i) {
    const uint8_t k = data[i];
    const uint32_t key = w << 8 | k;
    uint32_t h = (key * 0x9E3779B1u) >> (32 - kEncodeHashBits);
    uint32_t code;
    while ((code = slots[h]) != 0 && keyOf[code] != key) h = (h + 1) & (kEncodeHashSize - 1);
    if (code != 0) {
      w = code;
      continue;
    }
    slots[h] = static_cast<uint16_t>(nextCode);  // an empty slot: the new string
    keyOf[nextCode] = key;
    ++nextCode;
    ok = WriteBits(s, w, codeWidth);
    w = k;
    if (!ok) break;
    if (nextCode > LZW_MAX_CODE) {
      ok = WriteBits(s, LZW_CODE_RESET, codeWidth);
      memset(slots, 0, sizeof d->slots);
      nextCode = LZW_FIRST_CODE;
      codeWidth = 9;
      widthLimit = 511;
    } else if (nextCode > widthLimit) {
      ok = WriteBits(s, LZW_CODE_WIDEN, codeWidth);
      ++codeWidth;
      widthLimit = 2 * widthLimit + 1;
    }
    if (!ok) break;
  }
  if (ok) ok = WriteBits(s, w, codeWidth);
  if (ok) ok = WriteBits(s, LZW_CODE_END, codeWidth);
  free(d);
  return ok;
}

int LzwDecode(BitStream* s, uint8_t* out, uint32_t size) {
  if (!s || !out || size == 0) return 0;
  DecodeState* d = static_cast<DecodeState*>(malloc(sizeof(DecodeState)));
  if (!d) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgDictionaryFailed);
    return 0;
  }
  for (uint32_t c = 0; c < 256; ++c) d->length[c] = 1;

  uint32_t pos = 0;
  int result = 0;
  for (;;) {
    // A new dictionary generation starts with a literal.
    uint32_t width = 9;
    uint32_t nextCode = LZW_FIRST_CODE;
    uint32_t prev;
    if (!ReadBits(s, &prev, 9) || prev == LZW_CODE_END) {
      result = pos == size;
      break;
    }
    if (prev > 255 || pos >= size) break;
    out[pos++] = static_cast<uint8_t>(prev);
    uint8_t first = static_cast<uint8_t>(prev);

    bool reset = false;
    for (;;) {
      uint32_t c;
      if (!ReadBits(s, &c, width) || c == LZW_CODE_END) {
        result = pos == size;
        break;
      }
      if (c == LZW_CODE_WIDEN) {
        if (width == 15) break;
        ++width;
        continue;
      }
      if (c == LZW_CODE_RESET) {
        reset = true;
        break;
      }
      if (c > nextCode || nextCode > LZW_MAX_CODE) break;
      // The string of c; c == nextCode is the string being defined right
      // now: the previous string followed by its own first byte.
      const uint32_t walkFrom = c == nextCode ? prev : c;
      const uint32_t len = d->length[walkFrom] + (c == nextCode ? 1u : 0u);
      if (len > size - pos) break;
      uint8_t* dst = out + pos;
      uint32_t k = d->length[walkFrom];
      if (c == nextCode) dst[len - 1] = first;
      uint32_t code = walkFrom;
      while (code > 255) {
        dst[--k] = d->character[code];
        code = d->prefix[code];
      }
      dst[0] = static_cast<uint8_t>(code);
      first = dst[0];
      d->prefix[nextCode] = static_cast<uint16_t>(prev);
      d->character[nextCode] = first;
      d->length[nextCode] = static_cast<uint16_t>(d->length[prev] + 1);
      ++nextCode;
      prev = c;
      pos += len;
    }
    if (!reset) break;
  }
  free(d);
  return result;
}
