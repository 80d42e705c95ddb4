// Contexts, shared program images and the script heap.
#include "script/vm/context.h"

#include <mutex>
#include <new>
#include <vector>

#include "script/vm/dispatch.h"

// Manages the memory that running scripts use: program images, stacks and one global heap, all
// taken from the arena. Each context owns its stack, while an image is shared by a context and its
// clones and goes away with the last of them. Hooks are told about an image or stack before its
// memory is freed. Freeing an image needs the builtin lock; when that is busy the image is queued,
// and FlushReleasedImages must be called later to finish the job.
ScriptHeap g_scriptHeap = {0, 0};

namespace {

constexpr int kMaxReleaseHooks = 8;
std::atomic<ImageReleaseHook> g_releaseHooks[kMaxReleaseHooks];
std::mutex g_pendingMutex;
std::vector<ProgramImage*> g_pendingImages;
// Mirrors the queue length and changes only under g_pendingMutex, so the flush can check for work
// without locking.
std::atomic<int> g_pendingCount{0};

std::atomic<uint32_t> g_nextSerial{0};
std::atomic<StackReleaseHook> g_stackReleaseHook{nullptr};

VmContext* NewContext() {
  VmContext* c = new (std::nothrow) VmContext{};
  if (c) {
    uint32_t serial;
    // Skips 0 when the counter wraps around, so no context gets serial 0.
    do serial = ++g_nextSerial; while (serial == 0);
    c->serial = serial;
  }
  return c;
}

// Caller holds BuiltinLock.
void FinishRelease(ProgramImage* program) {
  // Hooks run while the block is still allocated, so its addresses cannot yet belong to something
  // else.
  for (auto& slot : g_releaseHooks)
    if (ImageReleaseHook hook = slot.load()) hook(program->image, program->imageSize + 4);
  arena::Free(program->image);
  delete program;
}

void ReleaseImage(ProgramImage* program) {
  if (!program) return;
  // The count is exact without a lock: every change is an atomic step, and
  // only the context that takes it to 0 frees the image.
  if (program->refCount.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  // Does not wait for the lock, so freeing a context cannot block on it.
  if (TryLockBuiltins()) {
    FinishRelease(program);
    UnlockBuiltins();
    return;
  }
  std::lock_guard lock(g_pendingMutex);
  g_pendingImages.push_back(program);
  g_pendingCount.fetch_add(1);
}

}  // namespace

VmContext* CreateVmContext(uint32_t imageSize, uint32_t stackSize) {
  // Leaves room for the 4 bytes added below.
  if (imageSize > arena::kLimitAddr - 4) return nullptr;
  VmContext* c = NewContext();
  if (!c) return nullptr;
  ScriptAddr image = arena::Alloc(size_t(imageSize) + 4);
  ProgramImage* program = image ? new (std::nothrow) ProgramImage{} : nullptr;
  ScriptAddr stack = program ? arena::Alloc(size_t(stackSize) + kStackTailBytes) : 0;
  // Each allocation is tried only if the one before it succeeded, so a zero stack covers a failure
  // of any of the three.
  if (!stack) {
    delete program;
    arena::Free(image);
    delete c;
    return nullptr;
  }
  program->refCount.store(1);
  program->image = image;
  program->imageSize = imageSize;
  c->program = program;
  c->image = image;
  c->ip = image;
  // Here refCount is the address of the 4 extra bytes behind the image; the count that decides its
  // lifetime is program->refCount.
  c->refCount = image + imageSize;
  c->imageSize = imageSize;
  c->stack = stack;
  c->stackSize = stackSize;
  // The register starts at the upper end of the usable stack, with the tail bytes above it.
  c->r[7] = stack + stackSize;
  return c;
}

// The clone shares the parent's image but starts at its beginning with its own stack and fresh
// registers. A stackSize of 0 or less means the parent's size.
VmContext* CloneVmContext(VmContext* parent, int32_t stackSize) {
  if (!parent || !parent->program) return nullptr;
  VmContext* c = NewContext();
  if (!c) return nullptr;
  uint32_t size = stackSize <= 0 ? parent->stackSize : static_cast<uint32_t>(stackSize);
  ScriptAddr stack = arena::Alloc(size_t(size) + kStackTailBytes);
  if (!stack) {
    delete c;
    return nullptr;
  }
  ProgramImage* program = parent->program;
  // Counted only after the stack exists, so the failure path has nothing to undo. The parent must
  // stay alive during the call, as its reference keeps the image valid.
  program->refCount.fetch_add(1, std::memory_order_relaxed);
  c->program = program;
  c->image = program->image;
  c->refCount = program->image + program->imageSize;
  c->imageSize = program->imageSize;
  c->ip = program->image;
  c->stack = stack;
  c->stackSize = size;
  c->r[7] = stack + size;
  return c;
}

int FreeVmContext(VmContext* context) {
  if (!context) return 1;
  ReleaseImage(context->program);
  if (context->stack) {
    if (StackReleaseHook hook = g_stackReleaseHook.load())
      hook(context->stack, static_cast<uint32_t>(arena::BlockSize(context->stack)));
    arena::Free(context->stack);
  }
  delete context;
  return 1;
}

int32_t ImageRefCount(const VmContext* context) {
  return context && context->program ? context->program->refCount.load() : 0;
}

void SetStackReleaseHook(StackReleaseHook hook) { g_stackReleaseHook.store(hook); }

void SetImageReleaseHook(ImageReleaseHook hook) {
  if (!hook) return;
  for (auto& slot : g_releaseHooks)
    if (slot.load() == hook) return;
  for (auto& slot : g_releaseHooks) {
    // The exchange succeeds only on an empty slot, so two threads adding hooks cannot overwrite
    // each other.
    ImageReleaseHook empty = nullptr;
    if (slot.compare_exchange_strong(empty, hook)) return;
  }
}

void RemoveImageReleaseHook(ImageReleaseHook hook) {
  for (auto& slot : g_releaseHooks) {
    ImageReleaseHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void FlushReleasedImages() {
  // If the lock is busy the images stay queued for a later call.
  if (g_pendingCount.load() == 0 || !TryLockBuiltins()) return;
  std::vector<ProgramImage*> pending;
  {
    std::lock_guard lock(g_pendingMutex);
    // Swapping the queue out lets the hooks run without g_pendingMutex held.
    pending.swap(g_pendingImages);
    g_pendingCount.store(0);
  }
  for (ProgramImage* program : pending) FinishRelease(program);
  UnlockBuiltins();
}

int FreeScriptHeap() {
  if (g_scriptHeap.base) {
    ScriptAddr base = g_scriptHeap.base;
    g_scriptHeap = {0, 0};
    arena::Free(base);
  }
  return 1;
}

int AllocateScriptHeap(uint32_t bytes) {
  // The old heap goes first, so its contents are lost even when the new allocation fails and 0 is
  // returned.
  FreeScriptHeap();
  if (bytes == 0) return 1;
  ScriptAddr base = arena::Alloc(bytes);
  if (!base) return 0;
  g_scriptHeap = {base, bytes};
  return 1;
}
