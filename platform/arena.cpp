// Script-memory arena: one address-space reservation, a best-fit allocator
// over it, and the checked translation of script addresses.
//
// The allocator keeps its bookkeeping outside the arena (scripts can write
// anywhere inside their own blocks, never into our records):
//   live      start -> {capacity, requested size} of every handed-out block
//   freeAddr  start -> capacity of every free block (for coalescing)
//   freeSize  (capacity, start) of every free block (for best fit)
// Memory above `top` has never been handed out and is still zero; it is made
// accessible in 4 MiB steps as `top` grows. Reused memory is zeroed when it
// is handed out again.
#include "platform/arena.h"

#include <sys/mman.h>

#include "platform/code_marks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace arena {
namespace {

struct LiveBlock {
  uint32_t capacity;
  uint32_t size;
};

constexpr uint32_t kAlign = 16;
constexpr uint32_t kCommitStep = 4u << 20;
constexpr size_t kPage = 4096;
constexpr uint32_t kMadviseThreshold = 256u << 10;

uint8_t* g_base = nullptr;
std::once_flag g_initOnce;
std::shared_mutex g_lock;
std::map<ScriptAddr, LiveBlock> g_live;
std::map<ScriptAddr, uint32_t> g_freeAddr;
std::set<std::pair<uint32_t, ScriptAddr>> g_freeSize;
uint64_t g_top = kFirstAddr;
// Bytes from g_top up to here may still hold what freed blocks held; above
// it the bump region is zero. A freed top block is left as it is, so the
// next block carved there (an image of the same size loaded again) keeps its
// pages instead of taking a fault on each; only a dirty tail longer than
// kDirtyTailLimit is handed back to the kernel at once.
uint64_t g_dirtyEnd = kFirstAddr;
constexpr uint64_t kDirtyTailLimit = 64u << 20;
uint64_t g_committed = kFirstAddr;
std::atomic<uint32_t> g_mappedEnd{kFirstAddr};  // g_committed, published
size_t g_inUse = 0;

// The reservation; its upper half, where no script address reaches, is
// made readable for the marks of code_marks.h (zero pages until marked).
void Reserve() {
  void* p = mmap(nullptr, kReserveBytes + kGuardBytes, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  uint8_t* base = static_cast<uint8_t*>(p);
  static_assert(code_marks::kMarkOffset + kLimitAddr <= kReserveBytes);
  if (mprotect(base + code_marks::kMarkOffset, kLimitAddr, PROT_READ) != 0) {
    munmap(p, kReserveBytes + kGuardBytes);
    return;
  }
  g_base = base;
}

void AddFree(ScriptAddr start, uint32_t cap) {
  g_freeAddr[start] = cap;
  g_freeSize.insert({cap, start});
}

void RemoveFree(std::map<ScriptAddr, uint32_t>::iterator it) {
  g_freeSize.erase({it->second, it->first});
  g_freeAddr.erase(it);
}

// Zero a reused range; large interiors are handed back to the kernel, which
// gives fresh zero pages on the next touch.
void ZeroRange(ScriptAddr start, uint32_t len) {
  uint8_t* p = g_base + start;
  if (len >= kMadviseThreshold) {
    uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + len) & ~(kPage - 1);
    if (hi > lo && madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) {
      memset(p, 0, lo - reinterpret_cast<uintptr_t>(p));
      memset(reinterpret_cast<void*>(hi), 0, reinterpret_cast<uintptr_t>(p) + len - hi);
      return;
    }
  }
  memset(p, 0, len);
}

// Carve a block of cap bytes; called with the lock held. Returns 0 on failure
// and sets *dirty to how many of its first bytes were handed out before (and
// are not zero).
ScriptAddr Carve(uint32_t cap, uint32_t* dirty) {
  auto fit = g_freeSize.lower_bound({cap, 0});
  if (fit != g_freeSize.end()) {
    ScriptAddr start = fit->second;
    uint32_t have = fit->first;
    RemoveFree(g_freeAddr.find(start));
    if (have - cap >= kAlign) AddFree(start + cap, have - cap);
    else cap = have;
    g_live[start] = {cap, 0};
    *dirty = cap;
    return start;
  }
  if (g_top + cap > kLimitAddr) return 0;
  uint64_t end = g_top + cap;
  if (end > g_committed) {
    uint64_t newCommitted = std::min<uint64_t>((end + kCommitStep - 1) / kCommitStep * kCommitStep,
                                               kLimitAddr);
    if (mprotect(g_base + g_committed, newCommitted - g_committed, PROT_READ | PROT_WRITE) != 0)
      return 0;
    g_committed = newCommitted;
    g_mappedEnd.store(static_cast<uint32_t>(newCommitted), std::memory_order_release);
  }
  ScriptAddr start = static_cast<ScriptAddr>(g_top);
  *dirty = g_dirtyEnd > g_top ? static_cast<uint32_t>(std::min(end, g_dirtyEnd) - g_top) : 0;
  g_top = end;
  g_live[start] = {cap, 0};
  return start;
}

}  // namespace

bool Init() {
  std::call_once(g_initOnce, Reserve);
  return g_base != nullptr;
}

uint8_t* Base() {
  if (!g_base) Init();
  return g_base;
}

namespace {

ScriptAddr AllocBlock(size_t size, bool clear) {
  if (!Init()) return 0;
  if (size == 0) size = 1;
  if (size > kLimitAddr - kFirstAddr) return 0;
  uint32_t cap = static_cast<uint32_t>((size + kAlign - 1) & ~size_t(kAlign - 1));
  uint32_t dirty = 0;
  ScriptAddr start;
  {
    std::unique_lock lock(g_lock);
    start = Carve(cap, &dirty);
    if (!start) return 0;
    g_live[start].size = static_cast<uint32_t>(size);
    g_inUse += size;
  }
  // The block is ours alone now; zero it outside the lock.
  if (dirty > 0 && clear) ZeroRange(start, std::min(dirty, static_cast<uint32_t>(size)));
  return start;
}

}  // namespace

ScriptAddr Alloc(size_t size) { return AllocBlock(size, true); }
ScriptAddr AllocForOverwrite(size_t size) { return AllocBlock(size, false); }

bool Free(ScriptAddr addr) {
  if (!addr || !g_base) return false;
  std::unique_lock lock(g_lock);
  auto it = g_live.find(addr);
  if (it == g_live.end()) return false;
  uint32_t cap = it->second.capacity;
  g_inUse -= it->second.size;
  g_live.erase(it);
  ScriptAddr start = addr;
  // Coalesce with the free neighbours.
  auto next = g_freeAddr.find(start + cap);
  if (next != g_freeAddr.end()) {
    cap += next->second;
    RemoveFree(next);
  }
  auto prev = g_freeAddr.lower_bound(start);
  if (prev != g_freeAddr.begin()) {
    --prev;
    if (prev->first + prev->second == start) {
      start = prev->first;
      cap += prev->second;
      RemoveFree(prev);
    }
  }
  if (start + uint64_t(cap) == g_top) {
    g_top = start;  // give the tail back to the bump region; zeroed on reuse above
    g_dirtyEnd = std::max(g_dirtyEnd, start + uint64_t(cap));
    if (g_dirtyEnd - g_top > kDirtyTailLimit) {
      ZeroRange(static_cast<ScriptAddr>(g_top), static_cast<uint32_t>(g_dirtyEnd - g_top));
      g_dirtyEnd = g_top;
    }
  } else {
    AddFree(start, cap);
  }
  return true;
}

size_t BlockSize(ScriptAddr addr) {
  std::shared_lock lock(g_lock);
  auto it = g_live.find(addr);
  return it == g_live.end() ? 0 : it->second.size;
}

ScriptAddr Realloc(ScriptAddr addr, size_t size) {
  if (!addr) return Alloc(size);
  size_t old = BlockSize(addr);
  if (!old) return 0;
  ScriptAddr fresh = Alloc(size);
  if (!fresh) return 0;
  memcpy(g_base + fresh, g_base + addr, std::min(old, size));
  Free(addr);
  return fresh;
}

void* Check(ScriptAddr addr, size_t len) {
  if (!g_base || addr < kFirstAddr) return nullptr;
  std::shared_lock lock(g_lock);
  auto it = g_live.upper_bound(addr);
  if (it == g_live.begin()) return nullptr;
  --it;
  uint64_t end = uint64_t(it->first) + it->second.size;
  if (uint64_t(addr) + len > end) return nullptr;
  code_marks::NoteHandedOut(addr, len);
  return g_base + addr;
}

size_t BytesAvailable(ScriptAddr addr) {
  if (!g_base || addr < kFirstAddr) return 0;
  std::shared_lock lock(g_lock);
  auto it = g_live.upper_bound(addr);
  if (it == g_live.begin()) return 0;
  --it;
  uint64_t end = uint64_t(it->first) + it->second.size;
  if (addr >= end) return 0;
  code_marks::NoteHandedOut(addr, end - addr);
  return static_cast<size_t>(end - addr);
}

bool CopyIn(ScriptAddr addr, void* out, size_t bytes) {
  const void* p = Check(addr, bytes);
  if (!p) return false;
  memcpy(out, p, bytes);
  return true;
}

bool CopyOut(ScriptAddr addr, const void* in, size_t bytes) {
  void* p = Check(addr, bytes);
  if (!p) return false;
  memcpy(p, in, bytes);
  return true;
}

const char* CheckString(ScriptAddr addr) {
  size_t avail = BytesAvailable(addr);
  if (!avail) return nullptr;
  const char* p = reinterpret_cast<const char*>(g_base + addr);
  return memchr(p, 0, avail) ? p : nullptr;
}

bool Contains(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return g_base && b >= g_base && b < g_base + kReserveBytes;
}

uint32_t MappedEnd() { return g_mappedEnd.load(std::memory_order_acquire); }

size_t BytesInUse() {
  std::shared_lock lock(g_lock);
  return g_inUse;
}

}  // namespace arena
