// Shared libraries that scripts load and call: 256 slots, the script's handle
// being the slot index (-1 for failure). A looked-up function stays native:
// dll_proc hands out a small handle for it, and the handles of a library end
// when it is unloaded, so a call through a stale one fails instead of jumping
// into unmapped code. Calls pass any number of 32-bit words through libffi.
#include <ffi.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/handles.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "stdlib/stdlib_text.h"

namespace {

constexpr int kSlots = 256;

struct Proc {
  void* fn;
  int slot;
};

SharedLibrary* g_slots[kSlots];
std::vector<uint32_t> g_slotProcs[kSlots];
HandleTable<Proc> g_procs;

bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return tail == ".dll";
}

SharedLibrary* OpenLibrary(const std::string& cp932Name) {
  std::string host = ResolvePath(cp932Name);
  FileInfo info;
  if (GetFileInfo(host, LinkMode::kFollow, &info) && info.kind == FileKind::kFile) {
    if (host.find('/') == std::string::npos) host = "./" + host;
    return OpenSharedLibrary(host);
  }
  // A bare name is looked up on the system's library path.
  if (cp932Name.find_first_of("\\/") == std::string::npos) return OpenSharedLibrary(Cp932ToUtf8(cp932Name));
  return nullptr;
}

void Unload(int slot) {
  for (uint32_t h : g_slotProcs[slot]) delete g_procs.Remove(h);
  g_slotProcs[slot].clear();
  CloseSharedLibrary(g_slots[slot]);
  g_slots[slot] = nullptr;
}

uint32_t DllLoad(uint32_t* a) {
  const char* name = a[0] ? arena::CheckString(a[0]) : nullptr;
  if (!name) return uint32_t(-1);
  return uint32_t(LoadDll(name));
}

uint32_t DllUnload(uint32_t* a) { return uint32_t(FreeDll(a[0])); }

uint32_t DllProc(uint32_t* a) {
  uint32_t slot = a[0];
  if (slot >= uint32_t(kSlots) || !g_slots[slot]) return 0;
  const char* name = a[1] ? arena::CheckString(a[1]) : nullptr;
  if (!name) return 0;
  void* fn = FindLibrarySymbol(g_slots[slot], name);
  if (!fn) return 0;
  // The same function keeps its handle.
  for (uint32_t h : g_slotProcs[slot]) {
    if (Proc* p = g_procs.Get(h); p && p->fn == fn) return h;
  }
  Proc* p = new Proc{fn, int(slot)};
  uint32_t h = g_procs.Add(p);
  if (!h) {
    delete p;
    return 0;
  }
  g_slotProcs[slot].push_back(h);
  return h;
}

// Number of words the caller passed after the function handle: the
// instruction at the return address removes 4 * (count + 1) bytes
// ("add r7, imm32": 0x3B 0x77 imm32). -1 when there is no such instruction.
int32_t CallerExtraWords(const uint32_t* args) {
  if (!arena::Contains(args)) return -1;
  const uint32_t* ret = arena::CheckAs<uint32_t>(arena::AddrOf(args) - 4);
  if (!ret) return -1;
  const uint8_t* code = static_cast<const uint8_t*>(arena::Check(ArgumentWord(ret, 0), 6));
  if (!code || code[0] != 0x3B || code[1] != 0x77) return -1;
  int32_t bytes;
  memcpy(&bytes, code + 2, 4);
  return bytes / 4 - 1;
}

uint32_t DllCall(uint32_t* a) {
  int32_t n = CallerExtraWords(a);
  const uint32_t handle = ArgumentWord(a, 0);
  if (n < 0 || !handle) return 0;
  // Never read past the calling stack.
  size_t available = ArgumentWordsAvailable(a);
  if (available == 0 || size_t(n) > available - 1) return 0;
  Proc* p = g_procs.Get(handle);
  if (!p) return 0;
  std::vector<ffi_type*> types(static_cast<size_t>(n), &ffi_type_uint32);
  std::vector<uint32_t> words(static_cast<size_t>(n));
  std::vector<void*> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    words[size_t(i)] = ArgumentWord(a, 1 + size_t(i));
    values[size_t(i)] = &words[size_t(i)];
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(n), &ffi_type_uint32, types.data()) != FFI_OK) return 0;
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(p->fn), &result, values.data());
  return uint32_t(result);
}

}  // namespace

int32_t LoadDll(const char* cp932Name) {
  int slot = 0;
  while (slot < kSlots && g_slots[slot]) ++slot;
  if (slot == kSlots || !cp932Name) return -1;
  std::string name = cp932Name;
  SharedLibrary* lib = OpenLibrary(name);
  if (!lib && EndsWithDll(name)) lib = OpenLibrary(name.substr(0, name.size() - 4) + ".so");
  if (!lib) return -1;
  g_slots[slot] = lib;
  return slot;
}

int32_t FreeDll(uint32_t handle) {
  if (handle >= uint32_t(kSlots) || !g_slots[handle]) return 0;
  Unload(int(handle));
  return 1;
}

int FreeAllDlls() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i]) Unload(i);
  }
  return 1;
}

void ResetDlls() { FreeAllDlls(); }

void RegisterDllBuiltins() {
  SetBuiltinHandler("dll_load", DllLoad);
  SetBuiltinHandler("dll_unload", DllUnload);
  SetBuiltinHandler("dll_proc", DllProc);
  SetBuiltinHandler("dll_call", DllCall);
}
