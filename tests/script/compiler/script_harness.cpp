/*
 * Compiles test scripts in a temporary folder and runs them in VM contexts, handing code bytes,
 * messages, results and trapped values back to the tests. Text crosses between UTF-8 in the tests
 * and CP932 in the script files and compiler messages. Load and Run compile twice, first with no
 * image to learn the size and then into a context of that size, while CompileInto compiles once
 * into a capacity the test picks. The sizes come from g_imageBuild, which must be read before
 * another compile.
 */
#include "tests/script/compiler/script_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

#include "core/config.h"
#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/vm.h"

namespace {

// Set only while Execute runs; when null, trapped values are dropped.
std::vector<int32_t>* g_out = nullptr;

// Takes the word just above the one r7 points at as the argument, or 0 if that address fails the
// check, and puts it in r0 as the call's result.
uint32_t RecordTrap(uint32_t id, VmContext* context) {
  uint32_t arg = 0;
  // locals are packed, so the stack need not be aligned
  if (const void* p = arena::Check(context->r[7] + 4, 4)) memcpy(&arg, p, 4);
  if (g_out) g_out->push_back(static_cast<int32_t>(arg));
  context->r[0] = arg;
  return 0;
}

// Returns the input unchanged if the converter cannot be opened. Four output bytes per input byte
// leave room for the growth from CP932 to UTF-8.
std::string Convert(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return in;
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    // On failure iconv has already moved both pointers past what it converted, so src stands at
    // the offending byte.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == (size_t)-1) {
      // keep a byte that does not convert and go on
      *dst++ = *src++;
      srcLeft--;
      dstLeft--;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

std::string ToCp932(const std::string& utf8) { return Convert(utf8, "CP932", "UTF-8"); }
std::string FromCp932(const std::string& cp932) { return Convert(cp932, "UTF-8", "CP932"); }

ScriptHarness::ScriptHarness() {
  // compile messages go to a box; without a display it is written to stderr
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  arena::Init();
  g_config.error = 1;
  AllocateScriptHeap(4096);
  ResetFunctionTable();
  char pattern[] = "/tmp/kelp-compiler-XXXXXX";
  folder_ = mkdtemp(pattern);
  SetScriptFolder((folder_ + "/").c_str());
  SetTrapHandler(RecordTrap);
}

ScriptHarness::~ScriptHarness() {
  SetTrapHandler(nullptr);
  std::string cmd = "rm -rf '" + folder_ + "'";
  if (system(cmd.c_str()) != 0) {
  }
  SetScriptFolder(nullptr);
}

void ScriptHarness::Write(const std::string& name, const std::string& source) {
  std::string path = folder_ + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  std::string text = ToCp932(source);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

RunResult ScriptHarness::CompileInto(const std::string& name, uint32_t capacity) {
  RunResult r;
  VmContext* context = CreateVmContext(capacity, 4096);
  r.compiled = CompileScript(name.c_str(), context->image, capacity) == 1;
  r.messages = FromCp932(LastCompileText());
  r.size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  r.image = context->image;
  // The code is copied out before the context is freed; r.image stays as a plain number for
  // working out jump targets.
  if (r.compiled) {
    const uint8_t* p = static_cast<const uint8_t*>(arena::Ptr(context->image));
    r.code.assign(p, p + g_imageBuild.codeLength);
  }
  FreeVmContext(context);
  return r;
}

// The caller frees the returned context.
VmContext* ScriptHarness::Load(const std::string& name, std::string* messages) {
  if (CompileScript(name.c_str(), 0, 0) != 1) {
    if (messages) *messages = FromCp932(LastCompileText());
    return nullptr;
  }
  uint32_t size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  VmContext* context = CreateVmContext(size, 65536);
  bool ok = CompileScript(name.c_str(), context->image, size) == 1;
  if (messages) *messages = FromCp932(LastCompileText());
  if (!ok) {
    FreeVmContext(context);
    return nullptr;
  }
  return context;
}

int32_t ScriptHarness::Execute(VmContext* context, bool* finished, std::vector<int32_t>* out) {
  g_out = out;
  // Cleared before and after, so a stop in one run does not end the next. The slice limit ends a
  // script that loops forever, with finished false.
  ScriptStopFlag().store(0);
  for (long slice = 0; slice < 2000000 && context->state == VM_STATE_RUNNING; slice++) {
    RunVmSlice(context);
    if (ScriptStopRequested()) break;
  }
  g_out = nullptr;
  ScriptStopFlag().store(0);
  if (finished) *finished = context->state == VM_STATE_RETURNED;
  return static_cast<int32_t>(context->r[0]);
}

RunResult ScriptHarness::Run(const std::string& name, uint32_t stackSize) {
  RunResult r;
  if (CompileScript(name.c_str(), 0, 0) != 1) {
    r.messages = FromCp932(LastCompileText());
    return r;
  }
  uint32_t size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  VmContext* context = CreateVmContext(size, stackSize);
  r.compiled = CompileScript(name.c_str(), context->image, size) == 1;
  r.messages = FromCp932(LastCompileText());
  r.size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  if (r.compiled) r.value = Execute(context, &r.finished, &r.out);
  FreeVmContext(context);
  return r;
}
