// Translated loops and functions per script thread: a table of the loop
// heads and function entries the thread reaches, with their counts (taken
// backward jumps, calls), their translations, and the chunks of host code.
//
// Each OS thread keeps its own table and chunks, so host code is only ever
// written, run and dropped by the thread that made it. A chunk's pages are
// writable only while a translation is copied in, and executable otherwise.
//
// The table holds every head the thread reaches, found by probing from the
// head's hash, so heads never displace each other. When it fills up, the
// heads reached longest ago go (with their translations); when the chunks
// fill up, a new chunk is mapped, and only when there is no room for one the
// translations entered longest ago go. A translation is dropped when its
// code is found changed. A head whose code scripts rewrote kMostRewrites
// times in a row before its translation had run kPaidInstructions stays with
// the interpreter; a head refused for another reason is looked at again
// only when the bytes at it are no longer the ones it was refused with. So
// no loop is translated again and again.
#include "script/vm/native/native_loops.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/arena.h"
#include "platform/code_marks.h"
#include "script/vm/native/loop_translator.h"
#include "script/vm/opcodes.h"
#include "script/vm/translation.h"
#include "script/vm/vm.h"

namespace {

bool ReadTranslationSetting() { return TranslationWantedBy(getenv("KELP_TRANSLATION")); }

std::atomic<bool> g_translationOn{ReadTranslationSetting()};

}  // namespace

void SetVmTranslation(bool on) { g_translationOn.store(on); }
bool VmTranslationOn() { return g_translationOn.load(std::memory_order_relaxed); }
bool TranslationWantedBy(const char* value) { return !(value && strcmp(value, "0") == 0); }
void LoadVmTranslationSetting() { SetVmTranslation(ReadTranslationSetting()); }

#if defined(__x86_64__)

namespace {

// --- code-changed words: one per thread with translations ---

constexpr int kChangeWords = 64;
struct alignas(64) ChangeWord {
  std::atomic<uint32_t> changed{0};
  std::atomic<bool> taken{false};
};
ChangeWord g_changeWords[kChangeWords];

ChangeWord* TakeChangeWord() {
  for (ChangeWord& w : g_changeWords) {
    bool expected = false;
    if (!w.taken.load(std::memory_order_relaxed) && w.taken.compare_exchange_strong(expected, true)) {
      w.changed.store(0);
      return &w;
    }
  }
  return nullptr;
}

// Raises every thread's word, after the store it announces.
void AnnounceCodeWritten() {
  for (ChangeWord& w : g_changeWords)
    if (w.taken.load(std::memory_order_acquire)) w.changed.store(1, std::memory_order_release);
}

// --- heads, translations and chunks ---

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr size_t kMostChunks = 4;
constexpr size_t kCodeAlign = 16;
constexpr size_t kPageBytes = 4096;
constexpr int kHeadBits = 11;
constexpr size_t kHeadSlots = size_t(1) << kHeadBits;
constexpr size_t kMostHeads = kHeadSlots * 3 / 4;
// A run of translated code that leaves for the interpreter after fewer than
// this many instructions (at an instruction it does not handle) is short;
// after kShortRunsToDrop short runs in a row the loop goes back to the
// interpreter for good, since entering costs more than it saves.
constexpr int kShortRunInstructions = 48;
constexpr int kShortRunsToDrop = 16;
// A head whose code scripts rewrote (a store announced the change) this many
// times in a row before its translation had run kPaidInstructions
// instructions is the interpreter's from then on: code a script keeps
// rewriting. A change found unannounced (another module compiled where one
// was) or after the translation paid off does not count.
constexpr int kMostRewrites = 2;
constexpr uint64_t kPaidInstructions = 4096;
// A refused head compares the bytes at it with those it was refused with
// once in this many visits.
constexpr uint32_t kRefusedLooks = 64;
// Slices run one after another inside host code compare its bytes with the
// code at least this often, for a writer that announces nothing (native
// code outside the builtins).
constexpr int kSlicesBetweenByteChecks = 16;

// What a head is: a loop head (reached by a taken backward jump) or a
// function entry (reached by a call). Kept in the key's top bit; script
// addresses never use it.
enum HeadKind : uint8_t { HEAD_LOOP, HEAD_FUNCTION };
constexpr uint32_t kFunctionBit = 0x80000000u;
uint32_t KeyOf(HeadKind kind, uint32_t head) { return head | (kind == HEAD_FUNCTION ? kFunctionBit : 0); }

enum HeadState : uint8_t {
  HEAD_COUNTING,    // counting taken backward jumps to a loop head, or calls of a function
  HEAD_TRANSLATED,  // host code in translations[translation]
  HEAD_REFUSED,     // cannot be translated, does not pay, or keeps being rewritten
};

struct HeadSlot {
  uint32_t key = 0;  // 0: empty
  uint32_t count = 0;
  uint64_t lastUsed = 0;  // the thread's tick when last reached
  int32_t translation = -1;
  HeadState state = HEAD_COUNTING;
  uint8_t rewrites = 0;
  uint64_t refusedBytes = 0;  // HEAD_REFUSED: the first bytes at the head then
};

struct Translation {
  uint32_t key = 0;  // 0: a free entry
  size_t chunk = 0, offset = 0, bytes = 0;
  int shortRuns = 0;
  uint64_t ran = 0;               // instructions it has run
  std::vector<CodePiece> pieces;  // the code as translated
};

struct Chunk {
  uint8_t* bytes = nullptr;
  std::map<size_t, size_t> free;  // offset -> length of each free block
};

using NativeEntry = void (*)(const uint8_t* code, VmContext* c, uint8_t* base, NativeRun* run);

struct ThreadLoops {
  bool failed = false;  // no chunk or word to be had: this thread interprets
  ChangeWord* word = nullptr;
  std::vector<HeadSlot> heads;
  size_t headCount = 0;
  uint64_t tick = 0;
  std::vector<Translation> translations;
  std::vector<int32_t> freeTranslations;
  std::vector<Chunk> chunks;  // the first starts with the entry
  VmTranslationStats stats{};

  ~ThreadLoops() {
    for (Translation& tr : translations)
      if (tr.key)
        for (const CodePiece& p : tr.pieces) code_marks::Unmark(p.start, uint32_t(p.bytes.size()));
    for (Chunk& c : chunks) munmap(c.bytes, kChunkBytes);
    if (word) word->taken.store(false);
  }
};

thread_local ThreadLoops t_loops;

// The code is still the one the pieces were made from.
bool StillTheSame(const std::vector<CodePiece>& pieces, uint32_t span, const uint8_t* base = arena::Base()) {
  for (const CodePiece& p : pieces) {
    uint32_t from = p.start - arena::kFirstAddr;
    if (from >= span || span - from < p.bytes.size()) return false;
    if (memcmp(base + p.start, p.bytes.data(), p.bytes.size()) != 0) return false;
  }
  return true;
}

void Unmark(const std::vector<CodePiece>& pieces, size_t count) {
  for (size_t k = 0; k < count; ++k) code_marks::Unmark(pieces[k].start, uint32_t(pieces[k].bytes.size()));
}

// --- chunks ---

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Maps one more chunk (the first gets the entry at its start).
bool OpenChunk(ThreadLoops& t) {
  if (t.chunks.size() >= kMostChunks) return false;
  void* p = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  Chunk c;
  c.bytes = static_cast<uint8_t*>(p);
  size_t start = 0;
  if (t.chunks.empty()) {
    x64::Emitter e;
    WriteEntry(&e);
    memcpy(c.bytes, e.bytes.data(), e.bytes.size());
    start = RoundUp(e.bytes.size(), kCodeAlign);
  }
  ++t.stats.protectCalls;
  if (mprotect(p, kChunkBytes, PROT_READ | PROT_EXEC) != 0) {
    munmap(p, kChunkBytes);
    return false;
  }
  c.free[start] = kChunkBytes - start;
  t.chunks.push_back(std::move(c));
  return true;
}

bool Allocate(ThreadLoops& t, size_t bytes, size_t* chunk, size_t* offset) {
  for (size_t k = 0; k < t.chunks.size(); ++k) {
    auto& free = t.chunks[k].free;
    for (auto it = free.begin(); it != free.end(); ++it) {
      if (it->second < bytes) continue;
      *chunk = k;
      *offset = it->first;
      size_t rest = it->second - bytes;
      free.erase(it);
      if (rest) free[*offset + bytes] = rest;
      return true;
    }
  }
  return false;
}

void Release(ThreadLoops& t, size_t chunk, size_t offset, size_t bytes) {
  auto& free = t.chunks[chunk].free;
  auto next = free.find(offset + bytes);
  if (next != free.end()) {
    bytes += next->second;
    free.erase(next);
  }
  auto it = free.emplace(offset, bytes).first;
  if (it != free.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second == offset) {
      prev->second += it->second;
      free.erase(it);
    }
  }
}

// Copies code into its place: only the pages it covers are made writable,
// and executable again after.
bool WriteCode(ThreadLoops& t, size_t chunk, size_t offset, const std::vector<uint8_t>& code) {
  uint8_t* bytes = t.chunks[chunk].bytes;
  size_t from = offset / kPageBytes * kPageBytes, to = RoundUp(offset + code.size(), kPageBytes);
  t.stats.protectCalls += 2;
  if (mprotect(bytes + from, to - from, PROT_READ | PROT_WRITE) != 0) return false;
  memcpy(bytes + offset, code.data(), code.size());
  return mprotect(bytes + from, to - from, PROT_READ | PROT_EXEC) == 0;
}

// --- the table of heads ---

inline HeadSlot* FindHead(ThreadLoops& t, uint32_t key, bool insert);
inline size_t Home(uint32_t key);

// Drops a translation: its marks, its code and its entry.
void DropTranslation(ThreadLoops& t, int32_t index) {
  Translation& tr = t.translations[size_t(index)];
  Unmark(tr.pieces, tr.pieces.size());
  Release(t, tr.chunk, tr.offset, RoundUp(tr.bytes, kCodeAlign));
  tr = Translation{};
  t.freeTranslations.push_back(index);
  ++t.stats.dropped;
}

// The first bytes at a head (0 where they are not all mapped).
uint64_t BytesAt(uint32_t head, uint32_t span) {
  uint64_t v = 0;
  if (head - arena::kFirstAddr < span && span - (head - arena::kFirstAddr) >= 8) memcpy(&v, arena::Base() + head, 8);
  return v;
}

void Refuse(HeadSlot& h, uint32_t span) {
  h.state = HEAD_REFUSED;
  h.count = 0;
  h.refusedBytes = BytesAt(h.key & ~kFunctionBit, span);
}

// How a change of a translation's code came to light.
enum ChangeFound : uint8_t {
  CHANGE_ANNOUNCED,  // a script's store announced it
  CHANGE_FOUND,      // the bytes differed when compared
};

// A head whose translation no longer holds: counted again from 0, or, after
// kMostRewrites announced changes in a row that came before the translation
// paid off, the interpreter's.
void CodeChanged(ThreadLoops& t, HeadSlot& h, ChangeFound how, uint32_t span) {
  if (h.translation >= 0) {
    bool paid = t.translations[size_t(h.translation)].ran >= kPaidInstructions;
    if (paid) h.rewrites = 0;
    else if (how == CHANGE_ANNOUNCED) ++h.rewrites;
    DropTranslation(t, h.translation);
  }
  h.translation = -1;
  h.count = 0;
  h.state = HEAD_COUNTING;
  if (h.rewrites >= kMostRewrites) Refuse(h, span);
}

inline size_t Home(uint32_t key) { return size_t((key * 2654435761u) >> (32 - kHeadBits)); }

// The table is full: the half of the heads reached longest ago go, with
// their translations; the rest are placed again.
void ForgetColdHeads(ThreadLoops& t) {
  std::vector<uint64_t> ticks;
  for (const HeadSlot& h : t.heads)
    if (h.key) ticks.push_back(h.lastUsed);
  auto middle = ticks.begin() + ptrdiff_t(ticks.size() / 2);
  std::nth_element(ticks.begin(), middle, ticks.end());
  uint64_t coldest = *middle;
  std::vector<HeadSlot> kept;
  for (HeadSlot& h : t.heads) {
    if (!h.key) continue;
    if (h.lastUsed > coldest) kept.push_back(h);
    else if (h.translation >= 0) DropTranslation(t, h.translation);
  }
  t.heads.assign(kHeadSlots, HeadSlot{});
  t.headCount = 0;
  for (const HeadSlot& h : kept) *FindHead(t, h.key, true) = h;
}

HeadSlot* FindHeadFurther(ThreadLoops& t, uint32_t key, bool insert) {
  if (t.heads.empty()) {
    if (!insert) return nullptr;
    t.heads.assign(kHeadSlots, HeadSlot{});
  }
  for (;;) {
    for (size_t i = Home(key);; i = (i + 1) & (kHeadSlots - 1)) {
      HeadSlot& h = t.heads[i];
      if (h.key == key) return &h;
      if (h.key != 0) continue;
      if (!insert) return nullptr;
      if (t.headCount >= kMostHeads) break;
      h = HeadSlot{};
      h.key = key;
      ++t.headCount;
      return &h;
    }
    ForgetColdHeads(t);
  }
}

// Nearly every head sits at its home slot.
inline HeadSlot* FindHead(ThreadLoops& t, uint32_t key, bool insert) {
  if (!t.heads.empty()) {
    HeadSlot& h = t.heads[Home(key)];
    if (h.key == key) return &h;
  }
  return FindHeadFurther(t, key, insert);
}

// The chunks are full and no more can be mapped: the half of the
// translations entered longest ago go; their heads count again.
void ForgetColdTranslations(ThreadLoops& t) {
  std::vector<std::pair<uint64_t, uint32_t>> live;  // (last used, key)
  for (const Translation& tr : t.translations)
    if (tr.key) live.push_back({FindHead(t, tr.key, false)->lastUsed, tr.key});
  std::sort(live.begin(), live.end());
  for (size_t k = 0; k < (live.size() + 1) / 2; ++k) {
    HeadSlot* h = FindHead(t, live[k].second, false);
    DropTranslation(t, h->translation);
    h->translation = -1;
    h->count = 0;
    h->state = HEAD_COUNTING;
  }
}

// Places code of this many bytes: in free room, else in a new chunk, else
// where cold translations were.
bool Place(ThreadLoops& t, size_t bytes, size_t* chunk, size_t* offset) {
  bytes = RoundUp(bytes, kCodeAlign);
  if (Allocate(t, bytes, chunk, offset)) return true;
  if (OpenChunk(t) && Allocate(t, bytes, chunk, offset)) return true;
  ForgetColdTranslations(t);
  return Allocate(t, bytes, chunk, offset);
}

// An announced change: every translation whose bytes changed is dropped, so
// its marks no longer announce stores.
void TakeCodeChanges(ThreadLoops& t, uint32_t span) {
  t.word->changed.exchange(0);
  for (const Translation& tr : t.translations)
    if (tr.key && !StillTheSame(tr.pieces, span)) CodeChanged(t, *FindHead(t, tr.key, false), CHANGE_ANNOUNCED, span);
}

enum TranslateResult : uint8_t {
  TRANSLATE_MADE,
  TRANSLATE_REFUSED,  // the code cannot be translated
  TRANSLATE_NOT_NOW,  // the code changed meanwhile, or there is no room: count again
};

// Translates the head of slot h; jumpIp: a loop's backward jump.
TranslateResult Translate(ThreadLoops& t, HeadSlot& h, HeadKind kind, uint32_t head, uint32_t jumpIp,
                          uint32_t span) {
  if (!t.word && !(t.word = TakeChangeWord())) return TRANSLATE_REFUSED;
  if (t.chunks.empty() && !OpenChunk(t)) {
    t.failed = true;
    return TRANSLATE_REFUSED;
  }
  x64::Emitter e;
  std::vector<CodePiece> pieces;
  LoopTranslateEnv env{&ScriptStopFlag(), ScriptStopFlagAddr(), kOpcodeTranslationRules};
  bool made = kind == HEAD_LOOP ? TranslateLoop(arena::Base(), span, head, jumpIp, env, &e, &pieces)
                                : TranslateFunction(arena::Base(), span, head, env, &e, &pieces);
  if (!made) {
    ++t.stats.refusals;
    return TRANSLATE_REFUSED;
  }
  // The marks go on before the code is read again: a store the reading
  // misses is one whose thread sees the marks and announces it.
  size_t marked = 0;
  while (marked < pieces.size() &&
         code_marks::Mark(pieces[marked].start, uint32_t(pieces[marked].bytes.size()), &t.stats.protectCalls))
    ++marked;
  if (marked < pieces.size()) {
    Unmark(pieces, marked);
    ++t.stats.refusals;
    return TRANSLATE_REFUSED;
  }
  code_marks::FenceOtherThreads();
  size_t chunk = 0, offset = 0;
  if (!StillTheSame(pieces, span) || !Place(t, e.bytes.size(), &chunk, &offset)) {
    Unmark(pieces, pieces.size());
    return TRANSLATE_NOT_NOW;
  }
  if (!WriteCode(t, chunk, offset, e.bytes)) {
    Release(t, chunk, offset, RoundUp(e.bytes.size(), kCodeAlign));
    Unmark(pieces, pieces.size());
    t.failed = true;
    return TRANSLATE_REFUSED;
  }
  int32_t index;
  if (!t.freeTranslations.empty()) {
    index = t.freeTranslations.back();
    t.freeTranslations.pop_back();
  } else {
    index = int32_t(t.translations.size());
    t.translations.emplace_back();
  }
  Translation& tr = t.translations[size_t(index)];
  tr.key = h.key;
  tr.chunk = chunk;
  tr.offset = offset;
  tr.bytes = e.bytes.size();
  tr.pieces = std::move(pieces);
  h.translation = index;
  h.state = HEAD_TRANSLATED;
  ++t.stats.translations;
  return TRANSLATE_MADE;
}

const uint8_t* CodeOf(const ThreadLoops& t, const Translation& tr) {
  return t.chunks[tr.chunk].bytes + tr.offset;
}

bool RunNative(HeadKind kind, VmContext* c, uint32_t head, uint32_t jumpIp, uint32_t span, int left,
               SliceGate gate, void* gateArg, NativeRun* run) {
  if (!g_translationOn.load(std::memory_order_relaxed) || span < 4) return false;
  ThreadLoops& t = t_loops;
  if (t.failed) return false;
  const uint32_t key = KeyOf(kind, head);
  HeadSlot* h = FindHead(t, key, true);
  h->lastUsed = ++t.tick;
  if (h->state == HEAD_REFUSED) {
    // Other code where refused code was (not code a script keeps
    // rewriting) is counted afresh; the bytes are looked at every
    // kRefusedLooks visits.
    if (h->rewrites >= kMostRewrites || ++h->count % kRefusedLooks != 0 || BytesAt(head, span) == h->refusedBytes)
      return false;
    h->state = HEAD_COUNTING;
    h->count = 0;
  }
  if (h->state == HEAD_COUNTING && ++h->count < uint32_t(kHotBackEdges)) return false;
  // Host code is about to be made or entered: announced changes first (they
  // may drop this head's translation too).
  if (t.word && t.word->changed.load(std::memory_order_acquire)) {
    TakeCodeChanges(t, span);
    if (h->state == HEAD_REFUSED || (h->state == HEAD_COUNTING && h->count < uint32_t(kHotBackEdges)))
      return false;
  }
  uint8_t* const base = arena::Base();
  if (h->state == HEAD_COUNTING) {
    switch (Translate(t, *h, kind, head, jumpIp, span)) {
      case TRANSLATE_MADE: break;
      case TRANSLATE_NOT_NOW: h->count = 0; return false;
      case TRANSLATE_REFUSED: Refuse(*h, span); return false;
    }
  } else if (!StillTheSame(t.translations[size_t(h->translation)].pieces, span, base)) {
    CodeChanged(t, *h, CHANGE_FOUND, span);
    return false;
  }
  const int32_t index = h->translation;
  auto entry = reinterpret_cast<NativeEntry>(t.chunks[0].bytes);
  NativeRun io{head, left, span - 4, NATIVE_EXIT_AT, 0, &t.word->changed};
  const uint8_t* code = CodeOf(t, t.translations[size_t(index)]);
  int64_t granted = left;
  for (int slices = 1;; ++slices) {
    ++t.stats.entries;
    entry(code, c, base, &io);
    if (io.exit != NATIVE_EXIT_SLICE || !gate || !gate(gateArg)) break;
    // The next slice runs at once: an announced change sends the code back
    // to the checks, and so does a change of its bytes found now and then.
    io.left += kSliceInstructions;
    granted += kSliceInstructions;
    if (t.word->changed.load(std::memory_order_acquire)) TakeCodeChanges(t, span);
    const Translation& tr = t.translations[size_t(index)];
    if (tr.key != key || (slices % kSlicesBetweenByteChecks == 0 && !StillTheSame(tr.pieces, span))) {
      io.exit = NATIVE_EXIT_AT;
      break;
    }
    code = CodeOf(t, tr) + io.resume;
  }
  if (io.exit & NATIVE_EXIT_CODE_WRITTEN) {
    AnnounceCodeWritten();
    io.exit &= ~uint32_t(NATIVE_EXIT_CODE_WRITTEN);
  }
  const int64_t ran = granted - io.left;
  t.stats.hostInstructions += uint64_t(ran);
  Translation& tr = t.translations[size_t(index)];
  if (tr.key == key) {
    tr.ran += uint64_t(ran);
    bool shortRun = io.exit == NATIVE_EXIT_AT && ran < kShortRunInstructions;
    tr.shortRuns = shortRun ? tr.shortRuns + 1 : 0;
    if (tr.shortRuns >= kShortRunsToDrop) {
      HeadSlot* slot = FindHead(t, key, false);
      DropTranslation(t, index);
      slot->translation = -1;
      Refuse(*slot, span);
    }
  }
  *run = io;
  return true;
}

}  // namespace

bool RunNativeLoop(VmContext* c, uint32_t head, uint32_t after, uint32_t span, int left, SliceGate gate,
                   void* gateArg, NativeRun* run) {
  return RunNative(HEAD_LOOP, c, head, after - InstructionBytes(OP_JMP), span, left, gate, gateArg, run);
}

bool RunNativeFunction(VmContext* c, uint32_t start, uint32_t span, int left, SliceGate gate, void* gateArg,
                       NativeRun* run) {
  return RunNative(HEAD_FUNCTION, c, start, 0, span, left, gate, gateArg, run);
}

void NoteCodeWritten() { AnnounceCodeWritten(); }

void NoteBuiltinWrites() {
  if (code_marks::TakeHandedOutMarked()) AnnounceCodeWritten();
}

VmTranslationStats VmTranslationStatsOfThisThread() { return t_loops.stats; }

#else  // hosts without a translator: the interpreter runs every loop

bool RunNativeLoop(VmContext*, uint32_t, uint32_t, uint32_t, int, SliceGate, void*, NativeRun*) { return false; }
bool RunNativeFunction(VmContext*, uint32_t, uint32_t, int, SliceGate, void*, NativeRun*) { return false; }
void NoteCodeWritten() {}
void NoteBuiltinWrites() { code_marks::TakeHandedOutMarked(); }
VmTranslationStats VmTranslationStatsOfThisThread() { return {}; }

#endif
