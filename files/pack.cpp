/*
 * Lets scripts save, open, read, seek and close files through small integer handles. A handle is a
 * table slot plus one, so 0 can mean a failed open. The script-facing functions check addresses in
 * script memory and turn handles back into slots, then call the slot functions, which pass the
 * work to the ExpFile layer. The table owns its open files until they are closed one by one or all
 * together at init and reset.
 */
#include "files/pack.h"

#include "files/exp_file.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

ExpFile* g_packTable[kPackSlots];

ExpFile* UsedSlot(uint32_t slot) { return slot < kPackSlots ? g_packTable[slot] : nullptr; }

// Script handles are slot + 1; the unsigned subtraction sends 0 to a bad slot.
uint32_t SlotOf(uint32_t handle) { return handle - 1; }

uint32_t PackSave(uint32_t* args) {
  const char* path = arena::CheckString(args[0]);
  const int32_t size = static_cast<int32_t>(args[2]);
  if (!path || size <= 0) return 0;
  // The size must be known positive here, since -1 cast to unsigned would ask for 4294967295
  // bytes.
  const void* data = arena::Check(args[1], static_cast<uint32_t>(size));
  if (!data) return 0;
  return static_cast<uint32_t>(SavePackFile(path, data, size));
}

uint32_t PackOpen(uint32_t* args) {
  const char* path = arena::CheckString(args[0]);
  if (!path) return 0;
  // A failed open returns -1, which becomes handle 0; slot 0 becomes handle 1.
  return static_cast<uint32_t>(OpenPack(path) + 1);
}

uint32_t PackClose(uint32_t* args) { return static_cast<uint32_t>(ClosePack(SlotOf(args[0]))); }

uint32_t PackRead(uint32_t* args) {
  const uint32_t slot = SlotOf(args[0]);
  if (!UsedSlot(slot)) return static_cast<uint32_t>(-1);
  // The read stops at the end of the script block that holds the buffer; a
  // negative count reads whatever is left of the file.
  const ScriptAddr buffer = args[1];
  const size_t room = arena::BytesAvailable(buffer);
  uint32_t count = args[2];
  if (count > room) count = static_cast<uint32_t>(room);
  // With nothing to read, the address check alone decides between 0 bytes and -1.
  if (count == 0) return arena::Check(buffer, 0) ? 0 : static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(ReadPack(slot, arena::Check(buffer, count), count));
}

uint32_t PackSeek(uint32_t* args) {
  return static_cast<uint32_t>(SeekPack(SlotOf(args[0]), static_cast<int32_t>(args[1]), args[2]));
}

uint32_t PackSize(uint32_t* args) { return static_cast<uint32_t>(GetPackSize(SlotOf(args[0]))); }

}  // namespace

int32_t OpenPack(const char* path) {
  for (int slot = 0; slot < kPackSlots; ++slot) {
    if (g_packTable[slot]) continue;
    g_packTable[slot] = OpenExpFile(path);
    // A failed open leaves null in the slot, so the next open can use it again.
    return g_packTable[slot] ? slot : -1;
  }
  return -1;
}

int ClosePack(uint32_t slot) {
  if (slot >= kPackSlots) return 0;
  CloseExpFile(g_packTable[slot]);
  // Clearing the slot keeps a second close from freeing the same file twice; closing an empty slot
  // in range still returns 1.
  g_packTable[slot] = nullptr;
  return 1;
}

int32_t ReadPack(uint32_t slot, void* buffer, uint32_t count) {
  ExpFile* file = UsedSlot(slot);
  if (!file) return -1;
  uint32_t got = 0;
  // A failed read returns -1 even if some bytes arrived before the failure.
  if (!ReadExpFile(file, buffer, count, &got)) return -1;
  return static_cast<int32_t>(got);
}

int32_t SeekPack(uint32_t slot, int32_t distance, uint32_t method) {
  ExpFile* file = UsedSlot(slot);
  return file ? SeekExpFile(file, distance, method) : -1;
}

int32_t GetPackSize(uint32_t slot) {
  ExpFile* file = UsedSlot(slot);
  return file ? GetExpFileSize(file) : -1;
}

int CloseAllPacks() {
  for (uint32_t slot = 0; slot < kPackSlots; ++slot) ClosePack(slot);
  return 1;
}

int ResetPacks() { return CloseAllPacks(); }

void RegisterPackBuiltins() {
  SetBuiltinHandler("pack_save", PackSave);
  SetBuiltinHandler("pack_open", PackOpen);
  SetBuiltinHandler("pack_close", PackClose);
  SetBuiltinHandler("pack_read", PackRead);
  SetBuiltinHandler("pack_seek", PackSeek);
  SetBuiltinHandler("pack_size", PackSize);
  // Handles never outlive a run.
  RegisterInitStep(INIT_PACKS, [] { ResetPacks(); });
  RegisterResetStep(RESET_PACKS, [] { CloseAllPacks(); });
}
