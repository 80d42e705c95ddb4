// Script memory: every block a script can address lives in one arena.
//
// Script addresses are 32-bit offsets from the arena's base. The arena is one
// reservation of 4 GiB plus a guard region, all inaccessible until handed out.
// The first 64 KiB are never mapped, so address 0 stays null, and nothing is
// handed out at or above 0x80000000 (scripts compare addresses signed and use
// -1 for failure). Blocks are zero-filled, 16-byte aligned and never move.
// The reservation's upper half, beyond every script address, is readable and
// holds the marks of platform/code_marks.h.
//
// Every range Check, CheckString and BytesAvailable hand out is noted for the
// calling thread (code_marks::NoteHandedOut): a builtin writes script memory
// only through them.
#pragma once

#include <cstddef>
#include <cstdint>

using ScriptAddr = uint32_t;

namespace arena {

constexpr uint64_t kReserveBytes = 1ull << 32;
constexpr uint64_t kGuardBytes = 64ull << 20;
constexpr ScriptAddr kFirstAddr = 0x10000;
constexpr ScriptAddr kLimitAddr = 0x80000000u;

// Reserves the arena; idempotent. Returns false when the reservation fails.
bool Init();

// The arena's base. Script address a is at Base() + a.
uint8_t* Base();

// Allocates size bytes (0 is taken as 1), zero-filled. Returns 0 on failure.
ScriptAddr Alloc(size_t size);
// The same for a caller that writes every byte before anything reads one
// (an image decoder filling its plane): a reused block is handed out as it
// is, its pages kept, instead of being cleared first.
ScriptAddr AllocForOverwrite(size_t size);
// Frees a block returned by Alloc; 0 and addresses that are not the start of
// a live block are ignored (returns false for those).
bool Free(ScriptAddr addr);
// Size the caller asked for when the block at addr was allocated, or 0.
size_t BlockSize(ScriptAddr addr);
// Resizes keeping the contents; new bytes are zero. Returns the (maybe new)
// address, or 0 on failure (the old block stays valid then).
ScriptAddr Realloc(ScriptAddr addr, size_t size);

// Unchecked translation, for code that already knows the range is valid.
inline void* Ptr(ScriptAddr addr) { return Base() + addr; }
template <class T> inline T* PtrAs(ScriptAddr addr) { return reinterpret_cast<T*>(Base() + addr); }

// Checked translation of a builtin's address argument: the whole range
// [addr, addr + len) must lie inside one allocated block. Returns nullptr
// otherwise. len 0 checks that addr lies inside (or at the end of) a block.
void* Check(ScriptAddr addr, size_t len);
template <class T> inline T* CheckAs(ScriptAddr addr, size_t count = 1) {
  return static_cast<T*>(Check(addr, sizeof(T) * count));
}
// Checked copies of a word array or a record a script passes: scripts pack
// locals and globals without alignment, so the bytes are copied rather than
// read or written in place through a typed pointer. False (nothing copied)
// when the range is not inside one block.
bool CopyIn(ScriptAddr addr, void* out, size_t bytes);
bool CopyOut(ScriptAddr addr, const void* in, size_t bytes);
inline bool CopyWordsIn(ScriptAddr addr, size_t count, uint32_t* out) {
  return CopyIn(addr, out, count * sizeof(uint32_t));
}
inline bool CopyWordsOut(ScriptAddr addr, const uint32_t* words, size_t count) {
  return CopyOut(addr, words, count * sizeof(uint32_t));
}
template <class T> inline bool ReadRecord(ScriptAddr addr, T* out) { return CopyIn(addr, out, sizeof(T)); }
template <class T> inline bool WriteRecord(ScriptAddr addr, const T& in) { return CopyOut(addr, &in, sizeof(T)); }
// Checked string: addr lies in a block and a NUL occurs before the block ends.
const char* CheckString(ScriptAddr addr);
// Bytes from addr to the end of its block, or 0 when addr is not in a block.
size_t BytesAvailable(ScriptAddr addr);

// Native pointer back to a script address; p must point into the arena.
inline ScriptAddr AddrOf(const void* p) {
  return static_cast<ScriptAddr>(static_cast<const uint8_t*>(p) - Base());
}
bool Contains(const void* p);

// End of the mapped part of the arena: [kFirstAddr, MappedEnd()) is readable
// and writable (allocated or not); everything else faults. Only grows, so a
// stale value is a safe underestimate. For the interpreter's address check.
uint32_t MappedEnd();

// Bytes currently handed out (for tests and leak checks).
size_t BytesInUse();

}  // namespace arena
