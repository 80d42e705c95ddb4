// Contexts, shared program images and the script heap.
#include "script/vm/context.h"

#include <new>

ScriptHeap g_scriptHeap = {0, 0};

namespace {

std::atomic<void (*)(ScriptAddr, uint32_t)> g_imageReleaseHook{nullptr};

std::atomic<uint32_t> g_nextSerial{0};

VmContext* NewContext() {
  VmContext* c = new (std::nothrow) VmContext{};
  if (c) {
    uint32_t serial;
    do serial = ++g_nextSerial; while (serial == 0);
    c->serial = serial;
  }
  return c;
}

void ReleaseImage(ProgramImage* program) {
  if (!program) return;
  // The count is exact without a lock: every change is an atomic step, and
  // only the context that takes it to 0 frees the image.
  if (program->refCount.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  if (auto hook = g_imageReleaseHook.load()) hook(program->image, program->imageSize + 4);
  arena::Free(program->image);
  delete program;
}

}  // namespace

VmContext* CreateVmContext(uint32_t imageSize, uint32_t stackSize) {
  if (imageSize > arena::kLimitAddr - 4) return nullptr;
  VmContext* c = NewContext();
  if (!c) return nullptr;
  ScriptAddr image = arena::Alloc(size_t(imageSize) + 4);
  ProgramImage* program = image ? new (std::nothrow) ProgramImage{} : nullptr;
  ScriptAddr stack = program ? arena::Alloc(size_t(stackSize) + kStackTailBytes) : 0;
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
  c->refCount = image + imageSize;
  c->imageSize = imageSize;
  c->stack = stack;
  c->stackSize = stackSize;
  c->r[7] = stack + stackSize;
  return c;
}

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
  if (context->stack) arena::Free(context->stack);
  delete context;
  return 1;
}

int32_t ImageRefCount(const VmContext* context) {
  return context && context->program ? context->program->refCount.load() : 0;
}

void SetImageReleaseHook(void (*hook)(ScriptAddr image, uint32_t bytes)) {
  g_imageReleaseHook.store(hook);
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
  FreeScriptHeap();
  if (bytes == 0) return 1;
  ScriptAddr base = arena::Alloc(bytes);
  if (!base) return 0;
  g_scriptHeap = {base, bytes};
  return 1;
}
