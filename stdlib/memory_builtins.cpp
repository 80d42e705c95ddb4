// malloc ... memswap and mload. Every address argument is checked over the
// whole range the call touches; a range outside allocated script memory
// fails the call (result 0) and touches nothing.
#include <cstring>

#include "files/exp_file.h"
#include "script/vm/builtins.h"
#include "stdlib/malloc_heap.h"
#include "stdlib/stdlib_core.h"

namespace {

uint32_t Malloc(uint32_t* args) { return MallocHeapAlloc(args[0]); }

uint32_t Realloc(uint32_t* args) { return MallocHeapRealloc(args[0], args[1]); }

// 1, or 0 for an address that is not a block of malloc, realloc, strdup or
// mload (freeing it would pull memory from under its owner).
uint32_t Free(uint32_t* args) { return MallocHeapFree(args[0]) ? 1 : 0; }

// memcpy copies as memmove does, so overlapping ranges are safe.
uint32_t MemCopy(uint32_t* args) {
  const uint32_t count = args[2];
  if (count == 0) return 1;
  void* dst = arena::Check(args[0], count);
  const void* src = arena::Check(args[1], count);
  if (!dst || !src) return 0;
  memmove(dst, src, count);
  return 1;
}

uint32_t MemSet(uint32_t* args) {
  const uint32_t count = args[2];
  if (count == 0) return 1;
  void* dst = arena::Check(args[0], count);
  if (!dst) return 0;
  memset(dst, static_cast<uint8_t>(args[1]), count);
  return 1;
}

// Bytes compare unsigned. A bad range compares as equal (0).
uint32_t MemCmp(uint32_t* args) {
  const uint32_t count = args[2];
  if (count == 0) return 0;
  const uint8_t* a = static_cast<const uint8_t*>(arena::Check(args[0], count));
  const uint8_t* b = static_cast<const uint8_t*>(arena::Check(args[1], count));
  if (!a || !b) return 0;
  const int r = memcmp(a, b, count);
  return r < 0 ? static_cast<uint32_t>(-1) : r > 0 ? 1 : 0;
}

// Byte by byte from the start, so overlapping ranges give what the loop gives.
uint32_t MemSwap(uint32_t* args) {
  const int32_t count = static_cast<int32_t>(args[2]);
  if (count <= 0) return 1;
  uint8_t* a = static_cast<uint8_t*>(arena::Check(args[0], count));
  uint8_t* b = static_cast<uint8_t*>(arena::Check(args[1], count));
  if (!a || !b) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
  return 1;
}

// A new malloc-heap block with the file's bytes from offset on. A size of 0
// or less takes the whole file's size (also with an offset); a failed seek
// reads from the start; bytes past the end of the file stay zero.
uint32_t MLoad(uint32_t* args) {
  const char* path = arena::CheckString(args[0]);
  if (!path) return 0;
  const int32_t offset = static_cast<int32_t>(args[1]);
  int32_t size = static_cast<int32_t>(args[2]);
  ExpFile* file = OpenExpFile(path);
  if (!file) return 0;
  if (size <= 0) size = GetExpFileSize(file);
  const ScriptAddr block = size >= 0 ? MallocHeapAlloc(static_cast<size_t>(size)) : 0;
  if (block) {
    if (offset > 0) SeekExpFile(file, offset, 0);
    if (size > 0) ReadExpFile(file, arena::Ptr(block), static_cast<uint32_t>(size), nullptr);
  }
  CloseExpFile(file);
  return block;
}

}  // namespace

void RegisterMemoryBuiltins() {
  SetBuiltinHandler("malloc", Malloc);
  SetBuiltinHandler("realloc", Realloc);
  SetBuiltinHandler("free", Free);
  SetBuiltinHandler("memcpy", MemCopy);
  SetBuiltinHandler("memmove", MemCopy);
  SetBuiltinHandler("memset", MemSet);
  SetBuiltinHandler("memcmp", MemCmp);
  SetBuiltinHandler("memswap", MemSwap);
  SetBuiltinHandler("mload", MLoad);
}
