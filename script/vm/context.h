// Activations, program images and the script heap.
//
// A compiled module lives in one program image: a zero-filled arena block of
// imageSize + 4 bytes. The compiler writes code from offset 0 upwards (first
// a jump to main) and string literals and globals from offset imageSize
// downwards; every address in the code is absolute, so an image is compiled
// in place and never moves. The last word of the block is left unused: the
// image's reference count is kept in native memory (ProgramImage below), out
// of reach of script stores.
//
// Every activation (the entry script, a module entered by jump or call, each
// thd_begin thread) runs in its own VmContext. Contexts are native records;
// their first 16 words are the layout that setjmp copies into a script's
// 64-byte jump buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/arena.h"

enum VmState : uint8_t {
  VM_STATE_RUNNING = 0,
  VM_STATE_RETURNED = 1,  // the activation finished
  VM_STATE_STOPPED = 2,   // a runtime error or the exit builtin
};

// One image shared by a module's contexts.
struct ProgramImage {
  std::atomic<int32_t> refCount;  // contexts using the image
  ScriptAddr image;               // arena block of imageSize + 4 bytes
  uint32_t imageSize;             // capacity without the trailing word
};

struct VmContext {
  // --- the 16-word script-visible record (jump buffers copy these) ---
  uint32_t slot;       // script thread slot (0..31) running the context
  uint8_t state;       // VmState
  uint8_t equal;       // comparison flags, 0 or 1
  uint8_t less;        // signed less than
  uint8_t below;       // unsigned less than
  ScriptAddr ip;       // next instruction
  ScriptAddr refCount; // image + imageSize (where the count word sits); informational
  ScriptAddr image;    // the image block
  ScriptAddr stack;    // this context's stack block
  uint32_t imageSize;
  uint32_t stackSize;
  uint32_t r[8];       // r0 result, r6 frame pointer, r7 stack pointer
  // --- native only ---
  ProgramImage* program;
  uint32_t serial;     // unique per context; setjmp stamps it into the buffer's refCount word
};

constexpr size_t kVmRecordBytes = 64;  // size of a script jump buffer
// Zeroed bytes allocated after every stack block, outside stackSize: a
// builtin reading its fixed argument words after a call that pushed too few
// reads zeros there instead of running off the block.
constexpr uint32_t kStackTailBytes = 64;
static_assert(offsetof(VmContext, r) + 8 * sizeof(uint32_t) == kVmRecordBytes);

// A new context with a new zero-filled image of imageSize (+4) bytes and a
// zero-filled stack; ip at the image start, r7 at the stack end. nullptr when
// memory runs out.
VmContext* CreateVmContext(uint32_t imageSize, uint32_t stackSize);
// A context sharing parent's image with its own stack (stackSize <= 0 takes
// the parent's); ip at the image start. nullptr for a null parent or on
// failure, which leaves the parent's count unchanged.
VmContext* CloneVmContext(VmContext* parent, int32_t stackSize);
// Releases a context and, with its last user, the image. Accepts nullptr.
// Returns 1.
int FreeVmContext(VmContext* context);
// Number of contexts using the context's image (tests and diagnostics).
int32_t ImageRefCount(const VmContext* context);
// Image release hooks: called just before an image block is freed (its last
// context went away), so a subsystem holding something inside it (the
// system-data buffer, the compiler's extern function addresses) can keep a
// copy of the final bytes or forget the addresses. Several subsystems may
// install one each (up to 8; the same function once; nullptr is ignored).
//
// Hooks always run under BuiltinLock. A thread that frees the last context
// of an image without holding the lock and cannot take it at once (a thread
// ending while another waits for it in thd_end holding the lock) leaves the
// image pending; pending images are released by the next builtin call, by
// FlushReleasedImages and at the runtime reset.
using ImageReleaseHook = void (*)(ScriptAddr image, uint32_t bytes);
void SetImageReleaseHook(ImageReleaseHook hook);
void RemoveImageReleaseHook(ImageReleaseHook hook);
// Releases pending images if BuiltinLock can be had without waiting.
void FlushReleasedImages();
// Stack release hook: called with a context's stack block just before
// FreeVmContext frees it (on any thread, no lock held), so the system-data
// block can keep a copy of a buffer that lies there. One hook; nullptr
// removes it.
using StackReleaseHook = void (*)(ScriptAddr stack, uint32_t bytes);
void SetStackReleaseHook(StackReleaseHook hook);

// The block for variables declared extern, shared by every module of a run.
// The compiler gives each extern variable the address base + offset.
struct ScriptHeap {
  ScriptAddr base;  // 0 when there is no heap
  uint32_t size;
};
extern ScriptHeap g_scriptHeap;

// Replaces the heap by a new zero-filled block of bytes (0: no heap).
// Returns 1, or 0 when the allocation fails (size 0 then).
int AllocateScriptHeap(uint32_t bytes);
int FreeScriptHeap();
