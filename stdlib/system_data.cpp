#include "stdlib/system_data.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"
#include "script/vm/context.h"
#include "script/vm/runtime.h"
#include "script/vm/vm.h"
#include "stdlib/malloc_heap.h"
#include "stdlib/stdlib_core.h"

namespace {

// Held by sysfile and sysio across their file's read or write. A thread the
// close left behind in a read that hangs keeps holding it, so once the run
// stops, the reset's write-back and its releases of script memory wait for
// it only kStoppedRunWait.
std::timed_mutex g_mutex;
constexpr auto kStoppedRunWait = std::chrono::milliseconds(100);
// The write-back runs on the GUI thread during the close, which ends within
// two seconds: it waits this long for the replace lock that another writer
// of the folder holds (a profile write whose read hangs, left behind by the
// close, holds it for as long as the disk likes).
constexpr int kWriteBackLockWaitMs = 300;
SysFileBlock g_block{};

bool g_detached = false;       // the buffer's memory went away: use g_kept
std::vector<uint8_t> g_kept;

// Takes g_mutex: at once while the run goes on, within kStoppedRunWait once
// it stops. Returns false when the lock was not had.
bool TakeBlockLock(std::unique_lock<std::timed_mutex>* lock) {
  if (!ScriptStopRequested()) {
    lock->lock();
    return true;
  }
  return lock->try_lock_for(kStoppedRunWait);
}

// The bytes the block works on, or nullptr when they are gone. Under g_mutex.
uint8_t* BlockBytes() {
  if (g_detached) return g_kept.data();
  return static_cast<uint8_t*>(arena::Check(g_block.buffer, g_block.size));
}

void Unregister() {
  g_block = SysFileBlock{};
  g_detached = false;
  g_kept.clear();
  g_kept.shrink_to_fit();
}

// Memory [start, start + bytes) is about to be released: keep the buffer's
// bytes when it lies there.
void KeepBufferFrom(ScriptAddr start, size_t bytes) {
  std::unique_lock lock(g_mutex, std::defer_lock);
  if (!TakeBlockLock(&lock)) return;  // the thread holding it owns the block
  if (!g_block.fileName[0] || g_detached) return;
  const uint64_t bufferStart = g_block.buffer, bufferEnd = bufferStart + g_block.size;
  const uint64_t end = static_cast<uint64_t>(start) + bytes;
  if (bufferEnd <= start || bufferStart >= end) return;
  const uint8_t* bytesNow = BlockBytes();
  if (bytesNow)
    g_kept.assign(bytesNow, bytesNow + g_block.size);
  else
    g_kept.assign(g_block.size, 0);  // never readable: nothing true to keep
  g_detached = true;
}

void OnImageReleased(ScriptAddr image, uint32_t bytes) { KeepBufferFrom(image, bytes); }
void OnMallocReleased(ScriptAddr block, size_t bytes) { KeepBufferFrom(block, bytes); }
void OnStackReleased(ScriptAddr stack, uint32_t bytes) { KeepBufferFrom(stack, bytes); }

bool ReadInto(const char* cp932Name, uint8_t* data, size_t size) {
  const FileHandle file = OpenFileForReading(ResolvePath(cp932Name));
  if (file == kNoFile) return false;
  size_t got = 0;
  ReadFromFile(file, data, size, &got);  // a short file leaves the rest of the buffer as it was
  CloseFile(file);
  return true;
}

uint32_t SysFileBuiltin(uint32_t* args) {
  const char* name = args[0] ? arena::CheckString(args[0]) : nullptr;
  return static_cast<uint32_t>(RegisterSystemData(name, args[1], args[2]));
}

uint32_t SysIoBuiltin(uint32_t* args) { return static_cast<uint32_t>(TransferSystemData(static_cast<int32_t>(args[0]))); }

}  // namespace

int RegisterSystemData(const char* fileName, ScriptAddr buffer, uint32_t size) {
  if (!fileName || !buffer || size == 0) return 0;
  if (strlen(fileName) >= sizeof g_block.fileName) return 0;
  std::lock_guard lock(g_mutex);
  uint8_t* data = static_cast<uint8_t*>(arena::Check(buffer, size));
  if (!data) return 0;
  Unregister();
  strcpy(g_block.fileName, fileName);
  g_block.buffer = buffer;
  g_block.size = size;
  return ReadInto(g_block.fileName, data, size) ? 1 : 0;
}

int TransferSystemData(int32_t direction) {
  std::lock_guard lock(g_mutex);
  if (!g_block.fileName[0]) return 0;
  uint8_t* data = BlockBytes();
  if (!data) return 0;
  if (direction == 0) return ReadInto(g_block.fileName, data, g_block.size) ? 1 : 0;
  return WriteFileAtomically(ResolvePath(g_block.fileName), data, g_block.size) ? 1 : 0;
}

void WriteBackSystemData() {
  std::unique_lock lock(g_mutex, std::defer_lock);
  if (!TakeBlockLock(&lock)) {
    // A sysfile or sysio still reads or writes the file: the buffer holds
    // what that read has got so far, so the file keeps its own bytes.
    fprintf(stderr, "kelp: the system data was not written back: its file did not answer\n");
    return;
  }
  if (!g_block.fileName[0]) return;
  const uint8_t* data = BlockBytes();
  if (data && !WriteFileAtomically(ResolvePath(g_block.fileName), data, g_block.size, kWriteBackLockWaitMs))
    fprintf(stderr, "kelp: the system data was not written back to %s\n", Cp932ToUtf8(g_block.fileName).c_str());
  Unregister();
}

SysFileBlock CurrentSystemData() {
  std::lock_guard lock(g_mutex);
  return g_block;
}

bool SystemDataDetached() {
  std::lock_guard lock(g_mutex);
  return g_detached;
}

void RegisterSystemDataBuiltins() {
  SetBuiltinHandler("sysfile", SysFileBuiltin);
  SetBuiltinHandler("sysio", SysIoBuiltin);
  SetImageReleaseHook(OnImageReleased);
  SetMallocReleaseHook(OnMallocReleased);
  SetStackReleaseHook(OnStackReleased);
  RegisterResetStep(RESET_SYSTEM_DATA, WriteBackSystemData);
}
