// The system-data block: one script buffer bound to one file by sysfile,
// read and written by sysio, and written back when the run ends.
//
// The buffer often lies in a module's globals or on a script thread's stack,
// which are freed when the module's last context or the thread ends, possibly
// before the write-back. So when the memory that holds the buffer is released
// (a program image, a context's stack, or a malloc block freed or moved) the
// block keeps a native copy of the buffer's bytes and goes on from that copy. Every write goes to a temporary file beside the
// target that is renamed over it, so a failed write keeps the old file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/arena.h"

struct SysFileBlock {
  char fileName[260];  // code page 932; empty: no block registered
  ScriptAddr buffer;
  uint32_t size;
};

// sysfile: registers the block and reads the file into the buffer. 1 when
// the file was read; 0 otherwise (the block stays registered when only the
// file is missing). A null name, a name of 260 bytes or more, a buffer that
// is not size bytes of script memory or a size of 0 changes nothing.
int RegisterSystemData(const char* fileName, ScriptAddr buffer, uint32_t size);
// sysio: direction 0 reads the file into the buffer, any other writes it.
// 1 when the file was opened and transferred (a short file still counts as
// read); 0 with no block, a file that does not open or a failed write.
int TransferSystemData(int32_t direction);
// The write-back of the runtime reset: writes the block when one is
// registered (silently keeping the old file on failure) and unregisters it.
void WriteBackSystemData();
// The current registration (tests).
SysFileBlock CurrentSystemData();
// Whether the buffer's memory has gone and the block works on its copy.
bool SystemDataDetached();

