/*
 * Tracks which arena blocks belong to the scripts' malloc heap, using a set of start addresses
 * guarded by one mutex. Allocation adds an address, and free must find and erase it before the
 * release hook and the arena see the block. Realloc is built from those two operations plus a
 * copy.
 */
#include "stdlib/malloc_heap.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

std::mutex g_heapMutex;
std::unordered_set<ScriptAddr> g_blocks;
std::atomic<MallocReleaseHook> g_releaseHook{nullptr};

void BeforeRelease(ScriptAddr addr) {
  if (MallocReleaseHook hook = g_releaseHook.load()) hook(addr, arena::BlockSize(addr));
}

}  // namespace

ScriptAddr MallocHeapAlloc(size_t size) {
  const ScriptAddr addr = arena::Alloc(size);
  if (addr) {
    std::lock_guard lock(g_heapMutex);
    g_blocks.insert(addr);
  }
  return addr;
}

bool IsMallocHeapBlock(ScriptAddr addr) {
  std::lock_guard lock(g_heapMutex);
  return g_blocks.count(addr) != 0;
}

bool MallocHeapFree(ScriptAddr addr) {
  if (!addr) return true;
  {
    std::lock_guard lock(g_heapMutex);
    // Erasing under the lock lets one of two racing frees through. It also precedes arena::Free,
    // so a reused address cannot lose its new entry.
    if (!g_blocks.erase(addr)) return false;
  }
  BeforeRelease(addr);
  arena::Free(addr);
  return true;
}

ScriptAddr MallocHeapRealloc(ScriptAddr addr, size_t size) {
  if (!addr) return MallocHeapAlloc(size);
  if (!IsMallocHeapBlock(addr)) return 0;
  if (size == 0) {
    MallocHeapFree(addr);
    return 0;
  }
  // Always a new block: the old one goes through the release hook like a
  // freed block, so nothing keeps pointing at memory that moved.
  const ScriptAddr moved = MallocHeapAlloc(size);
  if (!moved) return 0;
  const size_t old = arena::BlockSize(addr);
  memcpy(arena::Ptr(moved), arena::Ptr(addr), old < size ? old : size);
  MallocHeapFree(addr);
  return moved;
}

void SetMallocReleaseHook(MallocReleaseHook hook) { g_releaseHook.store(hook); }
