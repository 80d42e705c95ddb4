// Builtins of the machine itself: jump, call, exit, setjmp, longjmp and the
// thread builtins (rows 0 to 9). They run under BuiltinLock.
#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "script/vm/threads.h"
#include "script/vm/vm.h"

namespace {

// Word offsets in a 16-word jump buffer (the VmContext record layout).
enum JumpBufferWord {
  JB_SLOT = 0,
  JB_FLAGS = 1,   // state, equal, less, below
  JB_IP = 2,
  JB_SERIAL = 3,  // the context's serial, in the record's refCount word
  JB_IMAGE = 4,
  JB_STACK = 5,
  JB_R0 = 8,
  JB_R7 = 15,
};

uint32_t ConfigSize(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

uint32_t BuiltinJump(uint32_t* args) {
  const char* name = arena::CheckString(args[0]);
  VmContext* self = CurrentVmContext();
  if (!name || !self) return 0;
  VmContext* c = LoadScriptModule(name, ConfigSize(g_config.programSize), ConfigSize(g_config.stackSize));
  if (!c) return 0;
  if (!ReplaceThreadFrame(static_cast<int>(self->slot), c)) {
    FreeVmContext(c);
    return 0;
  }
  return 1;
}

uint32_t BuiltinCall(uint32_t* args) {
  const char* name = arena::CheckString(args[0]);
  VmContext* self = CurrentVmContext();
  if (!name || !self) return 0;
  VmContext* c = LoadScriptModule(name, ConfigSize(g_config.programSize), ConfigSize(g_config.stackSize));
  if (!c) return 0;
  if (!PushThreadFrame(static_cast<int>(self->slot), c)) {
    FreeVmContext(c);
    return 0;
  }
  return 1;
}

uint32_t BuiltinExit(uint32_t*) {
  if (VmContext* self = CurrentVmContext()) self->state = VM_STATE_STOPPED;
  return 0;
}

// The jump buffer is script memory that may start at any byte address
// (globals are packed): it is read and written whole, through a copy.
constexpr size_t kJumpBufferWords = kVmRecordBytes / 4;

uint32_t BuiltinSetjmp(uint32_t* args) {
  VmContext* self = CurrentVmContext();
  void* buffer = arena::Check(args[0], kVmRecordBytes);
  const void* sp = self ? arena::Check(self->r[7], 4) : nullptr;
  if (!buffer || !sp) return 0;
  int slot = static_cast<int>(self->slot);
  int32_t top = (slot >= 0 && slot < kScriptThreadCount) ? ScriptThreadTable[slot].top : 0;
  uint32_t jb[kJumpBufferWords];
  memcpy(jb, self, kVmRecordBytes);
  memcpy(&jb[JB_IP], sp, 4);  // return address into the function that called setjmp
  jb[JB_SERIAL] = self->serial;
  jb[JB_R0] = static_cast<uint32_t>(top);
  jb[JB_R7] = self->r[7] + 4;
  memcpy(buffer, jb, kVmRecordBytes);
  return 0;
}

// Resumes the activation saved by setjmp. The buffer is script memory, so
// only ip, the flags and the registers are taken from it; it must name a
// live frame of this thread (same slot, depth, image, stack and context
// serial) whose function has not returned.
uint32_t BuiltinLongjmp(uint32_t* args) {
  VmContext* self = CurrentVmContext();
  const void* buffer = arena::Check(args[0], kVmRecordBytes);
  if (!self || !buffer) return 0;
  uint32_t jb[kJumpBufferWords];
  memcpy(jb, buffer, kVmRecordBytes);
  int slot = static_cast<int>(self->slot);
  if (jb[JB_SLOT] != self->slot || slot < 0 || slot >= kScriptThreadCount) return 0;
  ScriptThreadSlot& s = ScriptThreadTable[slot];
  int32_t depth = static_cast<int32_t>(jb[JB_R0]);
  if (depth < 0 || depth > s.top || s.frames[s.top] != self) return 0;
  VmContext* target = s.frames[depth];
  if (!target || target->image != jb[JB_IMAGE] || target->stack != jb[JB_STACK] ||
      target->serial != jb[JB_SERIAL])
    return 0;
  if (static_cast<int32_t>(jb[JB_R7]) < static_cast<int32_t>(target->r[7])) return 0;
  if (jb[JB_R7] - target->stack > target->stackSize) return 0;
  uint32_t value = args[1] ? args[1] : 1;
  while (s.top > depth) {
    FreeVmContext(s.frames[s.top]);
    s.frames[s.top] = nullptr;
    --s.top;
  }
  uint8_t flags[4];
  memcpy(flags, &jb[JB_FLAGS], 4);
  target->equal = flags[1] != 0;
  target->less = flags[2] != 0;
  target->below = flags[3] != 0;
  target->ip = jb[JB_IP];
  memcpy(target->r, &jb[JB_R0], sizeof target->r);
  SetCurrentVmContext(target);
  return value;
}

uint32_t BuiltinThdBegin(uint32_t* args) {
  VmContext* self = CurrentVmContext();
  if (!self) return uint32_t(-1);
  int32_t size = static_cast<int32_t>(args[3]);
  if (size > 0 && size < 1024) size = 1024;
  int index = BeginScriptThread(self, args[0], args[1], args[2] != 0, size);
  if (index >= 0)
    if (auto hook = ThreadBeginHook()) hook(index);
  return static_cast<uint32_t>(index);
}

uint32_t BuiltinThdEnd(uint32_t* args) { return uint32_t(EndScriptThread(int32_t(args[0]))); }
uint32_t BuiltinThdSuspend(uint32_t* args) { return uint32_t(SuspendScriptThread(int32_t(args[0]))); }
uint32_t BuiltinThdResume(uint32_t* args) { return uint32_t(ResumeScriptThread(int32_t(args[0]))); }

uint32_t BuiltinSleep(uint32_t* args) {
  VmContext* self = CurrentVmContext();
  if (!self) return 0;
  return uint32_t(SleepScriptThread(static_cast<int>(self->slot), args[0]));
}

}  // namespace

void RegisterVmBuiltins() {
  SetBuiltinHandler("jump", BuiltinJump);
  SetBuiltinHandler("call", BuiltinCall);
  SetBuiltinHandler("exit", BuiltinExit);
  SetBuiltinHandler("setjmp", BuiltinSetjmp);
  SetBuiltinHandler("longjmp", BuiltinLongjmp);
  SetBuiltinHandler("thd_begin", BuiltinThdBegin);
  SetBuiltinHandler("thd_end", BuiltinThdEnd);
  SetBuiltinHandler("thd_suspend", BuiltinThdSuspend);
  SetBuiltinHandler("thd_resume", BuiltinThdResume);
  SetBuiltinHandler("sleep", BuiltinSleep);
}
