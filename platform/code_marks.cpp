// Marks on script memory (see code_marks.h).
//
// The mark region is mapped readable (zero pages) by the arena; a page of it
// is opened for writing the first time a mark lands in it and stays open.
// Beside the mark bytes each script page keeps the number of marks in it,
// and a sticky flag once one of its bytes has reached kStickyMark, so a
// range test skips unmarked pages without reading their marks.
#include "platform/code_marks.h"

#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace code_marks {
namespace {

constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kPages = arena::kLimitAddr >> kPageShift;

// Per script page: marks counted in it, whether its mark page is open for
// writing, and whether one of its marks is sticky.
std::atomic<uint32_t> g_pageMarks[kPages];
std::atomic<uint64_t> g_openPages[kPages / 64];
std::atomic<uint64_t> g_stickyPages[kPages / 64];

bool Bit(const std::atomic<uint64_t>* bits, uint32_t page) {
  return (bits[page / 64].load(std::memory_order_acquire) >> (page % 64)) & 1;
}
void SetBit(std::atomic<uint64_t>* bits, uint32_t page) {
  bits[page / 64].fetch_or(uint64_t(1) << (page % 64));
}

uint8_t* MarkAt(ScriptAddr a) { return arena::Base() + kMarkOffset + a; }

// Opens the mark pages of script pages [first, last] for writing.
bool OpenPages(uint32_t first, uint32_t last, uint64_t* protectCalls) {
  uint32_t p = first;
  while (p <= last) {
    if (Bit(g_openPages, p)) {
      ++p;
      continue;
    }
    uint32_t end = p;
    while (end + 1 <= last && !Bit(g_openPages, end + 1)) ++end;
    if (protectCalls) ++*protectCalls;
    if (mprotect(MarkAt(p << kPageShift), size_t(end - p + 1) << kPageShift, PROT_READ | PROT_WRITE) != 0)
      return false;
    for (uint32_t q = p; q <= end; ++q) SetBit(g_openPages, q);
    p = end + 1;
  }
  return true;
}

bool InRange(ScriptAddr a, uint64_t n) { return a >= arena::kFirstAddr && a + n <= arena::kLimitAddr; }

// Steps the marks of [a, a + n) by +1 or -1 (a sticky mark stays) and each
// page's count with them.
void Step(ScriptAddr a, uint32_t n, int step) {
  uint8_t* m = MarkAt(a);
  uint32_t page = a >> kPageShift;
  int32_t pageDelta = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = a + i;
    if ((at >> kPageShift) != page) {
      g_pageMarks[page].fetch_add(uint32_t(pageDelta));
      page = at >> kPageShift;
      pageDelta = 0;
    }
    std::atomic_ref<uint8_t> mark(m[i]);
    uint8_t v = mark.load(std::memory_order_relaxed);
    for (;;) {
      if (v == kStickyMark || (step < 0 && v == 0)) break;
      uint8_t next = uint8_t(v + step);
      if (mark.compare_exchange_weak(v, next)) {
        pageDelta += step;
        if (next == kStickyMark) SetBit(g_stickyPages, page);
        break;
      }
    }
  }
  g_pageMarks[page].fetch_add(uint32_t(pageDelta));
}

}  // namespace

bool AnyMarked(ScriptAddr a, uint64_t n) {
  if (n == 0 || !arena::Base()) return false;
  uint64_t from = std::max<uint64_t>(a, arena::kFirstAddr);
  uint64_t to = std::min<uint64_t>(uint64_t(a) + n, arena::kLimitAddr);
  while (from < to) {
    uint32_t page = uint32_t(from >> kPageShift);
    uint64_t pageEnd = std::min<uint64_t>(uint64_t(page + 1) << kPageShift, to);
    if (g_pageMarks[page].load(std::memory_order_acquire) != 0 || Bit(g_stickyPages, page)) {
      const uint8_t* m = MarkAt(ScriptAddr(from));
      size_t count = size_t(pageEnd - from), i = 0;
      for (; i + 8 <= count; i += 8) {
        uint64_t w;
        memcpy(&w, m + i, 8);
        if (w) return true;
      }
      for (; i < count; ++i)
        if (m[i]) return true;
    }
    from = pageEnd;
  }
  return false;
}

bool Mark(ScriptAddr a, uint32_t n, uint64_t* protectCalls) {
  if (n == 0) return true;
  if (!arena::Base() || !InRange(a, n)) return false;
  if (!OpenPages(a >> kPageShift, (a + n - 1) >> kPageShift, protectCalls)) return false;
  Step(a, n, +1);
  return true;
}

void Unmark(ScriptAddr a, uint32_t n) {
  if (n == 0 || !arena::Base() || !InRange(a, n)) return;
  Step(a, n, -1);
}

void FenceOtherThreads() {
  // The kernel's barrier on every CPU running a thread of the process; where
  // it is missing, taking write access away from a page another CPU may
  // cache makes the kernel interrupt each such CPU, which fences it too.
  enum Way { FENCE_MEMBARRIER, FENCE_PROTECT };
  static const Way way = [] {
    long cmds = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
      return FENCE_MEMBARRIER;
    return FENCE_PROTECT;
  }();
  if (way == FENCE_MEMBARRIER && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  static std::mutex lock;
  static void* page = mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::lock_guard guard(lock);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (page == MAP_FAILED) return;
  mprotect(page, kPageBytes, PROT_READ | PROT_WRITE);
  *static_cast<volatile uint64_t*>(page) = 0;
  mprotect(page, kPageBytes, PROT_READ);
}

namespace {

// The ranges this thread was handed since it last asked; when the list is
// full a new range widens the one it lies nearest to.
struct HandedOut {
  static constexpr int kRanges = 16;
  int count = 0;
  uint64_t from[kRanges], to[kRanges];
};
thread_local HandedOut t_handedOut;

}  // namespace

void NoteHandedOut(ScriptAddr a, uint64_t n) {
  HandedOut& h = t_handedOut;
  uint64_t from = a, to = uint64_t(a) + n;
  if (h.count < HandedOut::kRanges) {
    h.from[h.count] = from;
    h.to[h.count] = to;
    ++h.count;
    return;
  }
  int best = 0;
  uint64_t bestGrowth = UINT64_MAX;
  for (int i = 0; i < h.count; ++i) {
    uint64_t growth = (h.from[i] > from ? h.from[i] - from : 0) + (to > h.to[i] ? to - h.to[i] : 0);
    if (growth < bestGrowth) best = i, bestGrowth = growth;
  }
  h.from[best] = std::min(h.from[best], from);
  h.to[best] = std::max(h.to[best], to);
}

bool TakeHandedOutMarked() {
  HandedOut& h = t_handedOut;
  bool marked = false;
  for (int i = 0; i < h.count && !marked; ++i)
    marked = h.to[i] > h.from[i] && AnyMarked(ScriptAddr(h.from[i]), h.to[i] - h.from[i]);
  h.count = 0;
  return marked;
}

}  // namespace code_marks
