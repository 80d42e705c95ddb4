// Shared part of the bytecode fuzz targets: the set-up, a trap handler with
// no side effects, and how an input becomes a context's registers and code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "script/vm/context.h"
#include "script/vm/vm.h"

namespace vm_fuzz {

constexpr uint32_t kImageBytes = 1024;
constexpr uint32_t kStackBytes = 256;

// An input is a mode byte, eight register words, then the code.
constexpr size_t kHeadBytes = 1 + 8 * 4;

// Every builtin call just answers from its id, so runs are repeatable.
inline uint32_t CountingTrap(uint32_t id, VmContext*) { return id & 1; }

inline bool Setup() {
  if (!arena::Init()) return false;
  g_config.error = 0;  // no boxes
  SetTrapHandler(CountingTrap);
  return true;
}

// Lays an input of at least kHeadBytes into a fresh context of kImageBytes
// of image and kStackBytes of stack; returns the code bytes copied. Mode
// bit 0 makes the register words offsets into the image (the stack for r7)
// so that most pointers are near real memory; bit 1 lets the input set r7.
// The other mode bits are the target's own.
inline size_t LayInput(VmContext* c, const uint8_t* data, size_t size) {
  const uint8_t mode = data[0];
  for (int i = 0; i < 8; ++i) {
    uint32_t w;
    memcpy(&w, data + 1 + 4 * i, 4);
    if (mode & 1) w = (i == 7 ? c->stack : c->image) + (w % 1400);
    if (i < 7 || (mode & 2)) c->r[i] = w;
  }
  const size_t code = size - kHeadBytes < kImageBytes ? size - kHeadBytes : kImageBytes;
  memcpy(arena::Ptr(c->image), data + kHeadBytes, code);
  return code;
}

}  // namespace vm_fuzz
