// The malloc heap of the scripts: the blocks of malloc, realloc, strdup and
// mload. They live in the arena like every script block, but only blocks
// handed out here may be resized or freed by a script, so free() of a plane's
// pixels or of a program image is refused instead of pulling memory from
// under its owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/arena.h"

// A zero-filled block of size bytes (0 is taken as 1), or 0.
ScriptAddr MallocHeapAlloc(size_t size);
// realloc: address 0 allocates; size 0 frees and returns 0; otherwise the
// (maybe moved) block, or 0 with the old block kept. An address that is not
// a malloc-heap block gives 0 and changes nothing.
ScriptAddr MallocHeapRealloc(ScriptAddr addr, size_t size);
// Frees a malloc-heap block. 0 is accepted (true); any other address that is
// not the start of a live malloc-heap block is refused (false).
bool MallocHeapFree(ScriptAddr addr);
// Whether addr is the start of a live malloc-heap block.
bool IsMallocHeapBlock(ScriptAddr addr);

// Called with a block's address and size just before free or realloc gives
// the block up (the system-data block keeps a copy of its buffer from it).
using MallocReleaseHook = void (*)(ScriptAddr block, size_t bytes);
void SetMallocReleaseHook(MallocReleaseHook hook);
