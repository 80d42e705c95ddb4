// Pack handles: scripts read game files by handle 1..16 (slot + 1) and write
// LZW-compressed files. The runtime reset empties the table.
#pragma once

#include <cstdint>

constexpr int kPackSlots = 16;

// Slot operations (slot = script handle - 1).
int32_t OpenPack(const char* path);  // slot 0..15, or -1
int ClosePack(uint32_t slot);        // 1 (also for a free slot), 0 for a slot >= 16
int32_t ReadPack(uint32_t slot, void* buffer, uint32_t count);  // bytes read, or -1
int32_t SeekPack(uint32_t slot, int32_t distance, uint32_t method);
int32_t GetPackSize(uint32_t slot);
int CloseAllPacks();  // closes every slot; 1
int ResetPacks();     // 1

// Binds pack_save, pack_open, pack_close, pack_read, pack_seek and pack_size,
// and puts ResetPacks and CloseAllPacks into the runtime's init and reset.
void RegisterPackBuiltins();
