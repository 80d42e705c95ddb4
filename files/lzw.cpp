#include "files/lzw.h"

#include <cstdlib>
#include <cstring>

#include "core/report_error.h"
#include "files/file_messages.h"

namespace {

// Encoder dictionary: open addressing on (prefix, character).
struct EncodeEntry {
  int32_t code;  // -1: empty
  int32_t prefix;
  uint8_t character;
};

struct EncodeState {
  EncodeEntry entries[LZW_DICTIONARY_SIZE];
  uint32_t nextCode;
  uint32_t codeWidth;
  uint32_t widthLimit;
};

void ResetEncoder(EncodeState* d) {
  for (auto& e : d->entries) e.code = -1;
  d->nextCode = LZW_FIRST_CODE;
  d->codeWidth = 9;
  d->widthLimit = 511;
}

// h = prefix ^ (character << 7) stays below the table size since codes stay
// below 32768; the probe walks down by 35023 - h (1 from 0).
uint32_t FindEntry(const EncodeState* d, uint32_t prefix, uint8_t character) {
  int32_t h = static_cast<int32_t>(prefix ^ (uint32_t(character) << 7));
  const int32_t step = h == 0 ? 1 : int32_t(LZW_DICTIONARY_SIZE) - h;
  for (;;) {
    const EncodeEntry& e = d->entries[h];
    if (e.code == -1 || (e.prefix == int32_t(prefix) && e.character == character)) return uint32_t(h);
    h -= step;
    if (h < 0) h += LZW_DICTIONARY_SIZE;
  }
}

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
  EncodeState* d = static_cast<EncodeState*>(malloc(sizeof(EncodeState)));
  if (!d) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgDictionaryFailed);
    return 0;
  }
  ResetEncoder(d);
  int ok = 1;
  uint32_t w = data[0];
  for (uint32_t i = 1; i < size && ok; ++i) {
    const uint8_t k = data[i];
    EncodeEntry& e = d->entries[FindEntry(d, w, k)];
    if (e.code != -1) {
      w = uint32_t(e.code);
      continue;
    }
    e = EncodeEntry{int32_t(d->nextCode), int32_t(w), k};
    ++d->nextCode;
    ok = WriteBits(s, w, d->codeWidth);
    w = k;
    if (!ok) break;
    if (d->nextCode > LZW_MAX_CODE) {
      ok = WriteBits(s, LZW_CODE_RESET, d->codeWidth);
      ResetEncoder(d);
    } else if (d->nextCode > d->widthLimit) {
      ok = WriteBits(s, LZW_CODE_WIDEN, d->codeWidth);
      ++d->codeWidth;
      d->widthLimit = 2 * d->widthLimit + 1;
    }
  }
  if (ok) ok = WriteBits(s, w, d->codeWidth);
  if (ok) ok = WriteBits(s, LZW_CODE_END, d->codeWidth);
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
