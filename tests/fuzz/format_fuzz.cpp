// Drives the printf-style formatter with an arbitrary format string and
// argument words, some of them addresses of strings in script memory (%s,
// %S) near a block's start and end. Any crash, out-of-bounds access or
// output past its size is a fault; the text is not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/format.h"
#include "tests/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = arena::Init();
  if (!ready || size < 2) return 0;
  FuzzInput in{data, size};
  // The first byte: the output size (0 included) and how many words follow.
  const uint8_t head = in.Byte();
  const size_t outSize = (head & 15) * (head & 16 ? 40 : 1);
  const size_t wordCount = head >> 5;
  // A string block in script memory for %s and %S to read, filled by the
  // input and not always terminated.
  const ScriptAddr block = arena::Alloc(32);
  if (!block) return 0;
  uint8_t* text = static_cast<uint8_t*>(arena::Check(block, 32));
  for (int i = 0; i < 32; ++i) text[i] = in.Byte();
  std::vector<uint32_t> words(wordCount);
  for (uint32_t& w : words) {
    const uint32_t raw = in.Word();
    switch (raw & 3) {
      case 0: w = block + ((raw >> 2) & 31); break;  // inside the string block
      case 1: w = block + 32 - ((raw >> 2) & 7); break;  // at its end
      default: w = raw; break;
    }
  }
  // The rest is the format, terminated.
  std::string format(reinterpret_cast<const char*>(in.p), in.n);
  std::vector<char> out(outSize + 16, '\x7F');
  const int n = FormatWords(out.data(), outSize, format.c_str(), words.data(), words.size());
  if (outSize > 0 && (n < 0 || static_cast<size_t>(n) >= outSize || out[static_cast<size_t>(n)] != 0)) __builtin_trap();
  for (size_t i = outSize; i < out.size(); ++i)
    if (out[i] != '\x7F') __builtin_trap();  // written past its size
  arena::Free(block);
  return 0;
}
