// System values, starting programs, and the window-facing builtins without a
// window.
#include "core/app_state.h"
#include "core/config.h"
#include "platform/cpu_info.h"
#include "gfx/blit/blend.h"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using SystemTest = TextTest;

// Unknown and null names are covered as well: reading one gives 0, and setting one is refused with
// 0.
TEST_F(SystemTest, NamesCompareWithoutCase) {
  g_appState.fullScreen.store(1);
  EXPECT_EQ(Call("getsystem", {ScriptString("FullScreen")}), 1u);
  g_appState.fullScreen.store(0);
  EXPECT_EQ(Call("getsystem", {ScriptString("fullscreen")}), 0u);
  EXPECT_EQ(Call("getsystem", {ScriptString("nothing")}), 0u);
  EXPECT_EQ(Call("getsystem", {0}), 0u);
  EXPECT_EQ(Call("setsystem", {ScriptString("nothing"), 1}), 0u);
  EXPECT_EQ(Call("setsystem", {0, 1}), 0u);
  EXPECT_EQ(Call("getsystem", {ScriptString("os_platform")}), 2u);
}

TEST_F(SystemTest, SetsOnlyWhatCanBeSet) {
  // Read-only values refuse a write and keep their value.
  for (const char* name : {"width", "height", "depth", "cpu_vender", "os_major", "sp_count"}) {
    // The value depends on the machine, so it is compared with itself before and after the write,
    // not with a constant.
    uint32_t before = Call("getsystem", {ScriptString(name)});
    EXPECT_EQ(Call("setsystem", {ScriptString(name), 800}), 0u) << name;
    EXPECT_EQ(Call("getsystem", {ScriptString(name)}), before) << name;
  }
  struct Case {
    const char* name;
    int32_t* field;
  } cases[] = {{"smoothing", &g_config.smoothing}, {"global_focus", &g_config.globalFocus},
               {"GLOBAL_SOUND", &g_config.globalSound}};
  // Each field starts at 1, so the 0 found afterwards must come from setsystem. Both the field and
  // getsystem are checked, which shows that they share one value.
  for (const Case& c : cases) {
    *c.field = 1;
    EXPECT_EQ(Call("setsystem", {ScriptString(c.name), 0}), 1u) << c.name;
    EXPECT_EQ(*c.field, 0) << c.name;
    EXPECT_EQ(Call("getsystem", {ScriptString(c.name)}), 0u) << c.name;
  }
  ColourMappingFlag.store(0);
  EXPECT_EQ(Call("setsystem", {ScriptString("Color_Mapping"), 1}), 1u);
  EXPECT_EQ(ColourMappingFlag.load(), 1u);
  EXPECT_EQ(Call("getsystem", {ScriptString("color_mapping")}), 1u);
  // The flag is global and outlives the test, so it is put back to 0.
  ColourMappingFlag.store(0);
  // The current full-screen state changes nothing and sends nothing.
  g_appState.fullScreen.store(0);
  EXPECT_EQ(Call("setsystem", {ScriptString("fullscreen"), 0}), 0u);
}

// A result of 1 means the program was started, and 0 that it could not be, so a failed start has
// to be reported back to the caller.
TEST_F(SystemTest, ProgramsStartOrReportFailure) {
  EXPECT_EQ(Call("exec", {ScriptString("/bin/true")}), 1u);
  // A bare name is looked up without a folder, and the quotes keep "two words" together as one
  // argument.
  EXPECT_EQ(Call("exec", {ScriptString("true --ignored \"two words\"")}), 1u);
  EXPECT_EQ(Call("exec", {ScriptString("/nonexistent/program.exe")}), 0u);
  EXPECT_EQ(Call("exec", {ScriptString("no-such-program-kelp")}), 0u);
  EXPECT_EQ(Call("exec", {ScriptString("   ")}), 0u);
  // The command line is not a shell command: this names one odd program.
  EXPECT_EQ(Call("exec", {ScriptString("true;false")}), 0u);
  EXPECT_EQ(Call("shell", {ScriptString("open"), ScriptString("no-such-file.txt"), 0}), 0u);
  // A null verb is accepted like "open". The next call names the same program with "print" and is
  // refused, so there it is the verb that decides.
  EXPECT_EQ(Call("shell", {0, ScriptString("/bin/true"), ScriptString("a b")}), 1u);
  EXPECT_EQ(Call("shell", {ScriptString("print"), ScriptString("/bin/true"), 0}), 0u);
  EXPECT_EQ(Call("shell", {0, 0, 0}), 0u);
}

TEST_F(SystemTest, ProcessorValues) {
  DetectCpu();
  uint32_t features[4];
  // The array holds EAX first and EDX last, which is why the checks below use elements 0 and 3.
  GetCpuFeatures(features);
  EXPECT_EQ(Call("getsystem", {ScriptString("cpu_vender")}), uint32_t(GetCpuVendor()));
  EXPECT_EQ(Call("getsystem", {ScriptString("cpu_feature_edx")}), features[3]);
  EXPECT_EQ(Call("getsystem", {ScriptString("CPU_FEATURE_EAX")}), features[0]);
  // The clock is counted over one second; 0 without a time-stamp counter.
  auto start = std::chrono::steady_clock::now();
  uint32_t clock = Call("getsystem", {ScriptString("cpu_clock")});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (features[3] & CPU_FEATURE_EDX_TSC) {
    // 900 rather than 1000 leaves some slack around the one-second count.
    EXPECT_GE(ms, 900);
    EXPECT_GT(clock, 0u);
  } else {
    EXPECT_EQ(clock, 0u);
  }
}

using SpawnTest = FolderTest;

// A started program gets standard input, output and error only, not the
// runtime's open files.
TEST_F(SpawnTest, ProgramsInheritNoOtherFiles) {
  // Opened without O_CLOEXEC, so the handle would survive into a started program by default. If it
  // were 3 and leaked, the folder handle of ls would become 4 and the listing would gain a line.
  int held = open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  // The list is written under another name and then renamed, so the loop below cannot read a
  // half-written file.
  EXPECT_EQ(Call("exec", {ScriptString("/bin/sh -c \"ls /proc/self/fd > fds.tmp && mv fds.tmp fds.txt\"")}), 1u);
  std::string listing = "<missing>";
  // The test polls for the program's result, for about two seconds at most: 200 rounds of 10 ms.
  for (int i = 0; i < 200 && listing == "<missing>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listing = ReadFile("fds.txt");
  }
  close(held);
  EXPECT_EQ(listing, "0\n1\n2\n3\n");  // 3: the listing's own folder handle
}

TEST_F(SystemTest, CaptionNeedsTheFrameWindow) {
  EXPECT_EQ(Call("caption", {ScriptString("title")}), 0u);
  // A title at a bad address must also give 0 and not crash.
  EXPECT_EQ(Call("caption", {0x7FFF0000u}), 0u);
}

}  // namespace
