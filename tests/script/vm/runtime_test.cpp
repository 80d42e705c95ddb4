// Runtime start and reset: the fixed step order, the trap handler, and a
// release step that runs after the script threads have freed their images.
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <iterator>

#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"
#include "script/vm/vm_messages.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

std::vector<int> g_order;
template <int N> void Step() { g_order.push_back(N); }

template <int... N>
void RegisterResets(std::integer_sequence<int, N...>) {
  (RegisterResetStep(ResetStep(N), Step<N>), ...);
}
template <int... N>
void RegisterInits(std::integer_sequence<int, N...>) {
  (RegisterInitStep(InitStep(N), Step<100 + N>), ...);
}

void ClearSteps() {
  for (int i = 0; i < RESET_STEP_COUNT; ++i) RegisterResetStep(ResetStep(i), nullptr);
  for (int i = 0; i < INIT_STEP_COUNT; ++i) RegisterInitStep(InitStep(i), nullptr);
}

TEST(Runtime, ResetAndInitRunTheirStepsInOrder) {
  RegisterResets(std::make_integer_sequence<int, RESET_STEP_COUNT>());
  RegisterInits(std::make_integer_sequence<int, INIT_STEP_COUNT>());
  RegisterResetStep(RESET_MIDI, nullptr);  // a subsystem that is not built
  g_order.clear();
  EXPECT_EQ(ResetScriptRuntime(), 1);
  std::vector<int> resets;
  for (int i = 0; i < RESET_STEP_COUNT; ++i)
    if (i != RESET_MIDI) resets.push_back(i);
  EXPECT_EQ(g_order, resets);

  g_order.clear();
  EXPECT_EQ(InitScriptRuntime(), 1);
  std::vector<int> all = resets;
  for (int i = 0; i < INIT_STEP_COUNT; ++i) all.push_back(100 + i);
  EXPECT_EQ(g_order, all);
  ClearSteps();
  // The first steps are the sprite reset and the compiler's table; the
  // system-data write-back comes last.
  EXPECT_EQ(RESET_SPRITES, 0);
  EXPECT_EQ(RESET_SYSTEM_DATA, RESET_STEP_COUNT - 1);
  EXPECT_EQ(INIT_COMPILER, 0);
}

TEST(Runtime, InitInstallsDispatchAndTheMachineBuiltins) {
  ScriptStopFlag().store(0);
  TakeReports();
  InitScriptRuntime();
  for (const char* name : {"jump", "call", "exit", "setjmp", "longjmp", "thd_begin", "thd_end", "thd_suspend",
                           "thd_resume", "sleep"})
    EXPECT_NE(BuiltinTable[FindBuiltin(name)].handler, nullptr) << name;
  VmContext* c = CreateVmContext(64, 64);
  Assembler a;
  a.Trap(400);
  a.Place(c->image);
  RunVmSlice(c);
  char expected[64];
  snprintf(expected, sizeof expected, kFormatBadBuiltin, 400);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{expected});
  FreeVmContext(c);
  SetTrapHandler(nullptr);
  ClearScriptThreads();
  EXPECT_FALSE(ScriptStopRequested());
}

// A stand-in for the system-data block: a buffer inside a module's image is
// registered, the release hook keeps a copy of the image's last bytes, and
// the reset writes the copy, after the threads have freed the image.
struct SystemData {
  static inline ScriptAddr buffer = 0;
  static inline uint32_t size = 0;
  static inline std::vector<uint8_t> copy;
  static inline std::string path;
  static void OnImageRelease(ScriptAddr image, uint32_t bytes) {
    if (buffer >= image && buffer + size <= image + bytes)
      copy.assign(arena::PtrAs<uint8_t>(buffer), arena::PtrAs<uint8_t>(buffer) + size);
  }
  static void WriteBack() {
    if (path.empty()) return;
    if (copy.empty() && arena::Check(buffer, size))
      copy.assign(arena::PtrAs<uint8_t>(buffer), arena::PtrAs<uint8_t>(buffer) + size);
    if (FILE* f = fopen(path.c_str(), "wb")) {
      fwrite(copy.data(), 1, copy.size(), f);
      fclose(f);
    }
    path.clear();
  }
};

bool CompileWriter(const char*, ScriptAddr image, uint32_t capacity, uint32_t* size) {
  // main: write "END!" into the image's data area at offset 200, then return.
  Assembler a;
  a.Enter(0).Mov(1, 0x21444E45).SI(OP_MOVL_MR, 1, image + 200).Leave(0);
  *size = 256;
  if (image) a.Place(image);
  return true;
}

TEST(Runtime, ReleaseStepWritesTheScriptsLastBytesAfterTheImageIsGone) {
  ClearScriptThreads();
  InitScriptRuntime();
  SetModuleCompiler(CompileWriter);
  SetImageReleaseHook(SystemData::OnImageRelease);
  RegisterResetStep(RESET_SYSTEM_DATA, SystemData::WriteBack);
  VmContext* c = LoadScriptModule("w.c", 0, 256);
  ASSERT_NE(c, nullptr);
  SystemData::buffer = c->image + 200;
  SystemData::size = 4;
  SystemData::copy.clear();
  SystemData::path = testing::TempDir() + "sysdata.bin";
  int t = StartScriptThread(c, false);
  ASSERT_GE(t, 0);
  for (int i = 0; i < 5000 && !ScriptThreadTable[t].finished.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  StopAllScriptThreads();  // the thread ended on its own and freed the image
  EXPECT_EQ(arena::BlockSize(SystemData::buffer - 200), 0u);
  std::string path = SystemData::path;
  ResetScriptRuntime();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "END!");
  ResetScriptRuntime();  // written once: the name was cleared
  EXPECT_TRUE(SystemData::path.empty());
  std::remove(path.c_str());
  RegisterResetStep(RESET_SYSTEM_DATA, nullptr);
  RemoveImageReleaseHook(SystemData::OnImageRelease);
  SetModuleCompiler(nullptr);
  SetTrapHandler(nullptr);
}

}  // namespace
