// Script threads, modules, jump, call, setjmp/longjmp, exit and sleep, run on
// real script threads with modules from a stand-in compiler.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "core/config.h"
#include "platform/messages.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"
#include "script/vm/vm_messages.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

using namespace std::chrono_literals;

enum Builtin : uint16_t { JUMP, CALL, EXIT, SETJMP, LONGJMP, THD_BEGIN, THD_END, THD_SUSPEND, THD_RESUME, SLEEP };

ScriptAddr g_out = 0;  // 256 words the scripts write their results to
uint32_t Out(int k) { return g_out + 4 * k; }
uint32_t& OutWord(int k) { return *arena::PtrAs<uint32_t>(Out(k)); }

// The label of row i's stub: "s" and the number (built by inserting the
// letter, which the release build's string checks take without a warning).
std::string StubName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 's');
  return name;
}

// A module: jump to main, the stubs of rows 0 to 9, main with a frame.
struct Module : BasicAssembler<Module> {
  Module() {
    L(OP_JMP, "main");
    for (int i = 0; i <= SLEEP; ++i) Stub(StubName(i), uint16_t(i));
    Label("main").Enter(16);
  }
  struct Arg {
    uint32_t value = 0;
    const char* label = nullptr;
    Arg(uint32_t v) : value(v) {}
    Arg(int v) : value(uint32_t(v)) {}
    Arg(const char* l) : label(l) {}
  };
  // Calls builtin id with the arguments; the result is in r0.
  Module& B(Builtin id, std::vector<Arg> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (it->label) Byte(OP_PUSH_I).Ref(it->label);
      else PushI(it->value);
    }
    L(OP_CALL_A, StubName(int(id)));
    Drop(uint32_t(args.size()));
    return *this;
  }
  Module& Store(int k, int reg = 0) { SI(OP_MOVL_MR, reg, Out(k)); return *this; }
  Module& Load(int reg, int k) { RI(OP_MOVL_RM, reg, Out(k)); return *this; }
  Module& Count(int k) { Mov(3, Out(k)); RW(OP_PREOP, 3, 3, 1); return *this; }
  // Sleeps 1 ms at a time until out[k] is not zero.
  Module& WaitFor(int k) {
    std::string l = "wait" + std::to_string(Here());
    Label(l);
    B(SLEEP, {1});
    W(OP_ZEROL_M, Out(k));
    L(OP_JE, l);
    return *this;
  }
  Module& End() { Leave(16); return Ret(); }
  Module& Str(const char* label, const char* text) {
    Label(label);
    for (const char* p = text; *p; ++p) Byte(uint8_t(*p));
    return Byte(0);
  }
};

std::map<std::string, std::function<void(Module&)>> g_modules;

bool FakeCompile(const char* name, ScriptAddr image, uint32_t capacity, uint32_t* size) {
  auto it = g_modules.find(name);
  if (it == g_modules.end()) return false;
  Module m;
  it->second(m);
  *size = m.Here();
  if (!image) return true;
  if (m.Here() > capacity) return false;
  m.Place(image);
  return true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool AllThreadsEnded() {
  for (ScriptThreadSlot& s : ScriptThreadTable)
    if (s.thread && !s.finished.load()) return false;
  return true;
}

struct ThreadFixture : ::testing::Test {
  size_t bytesBefore = 0;
  void SetUp() override {
    g_config.debugMode = 0;
    g_config.programSize = 0;
    g_config.stackSize = 4096;
    g_config.confirmation = 1;
    ClearScriptThreads();
    InitScriptRuntime();
    SetModuleCompiler(FakeCompile);
    g_modules.clear();
    g_out = arena::Alloc(1024);
    TakeReports();
    bytesBefore = arena::BytesInUse();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil(AllThreadsEnded)) << "script threads still running";
    if (!AllThreadsEnded()) StopAllScriptThreads();
    ClearScriptThreads();
    // Every context, image and stack went back to the arena.
    EXPECT_EQ(arena::BytesInUse(), bytesBefore);
    arena::Free(g_out);
    SetModuleCompiler(nullptr);
    SetExitHandler(nullptr);
    SetScriptTickSource(nullptr);
    SetTrapHandler(nullptr);
    ClearScriptThreads();
  }
  int Start(const char* name) {
    VmContext* c = LoadScriptModule(name, 0, 4096);
    if (!c) return -1;
    int index = StartScriptThread(c, false);
    if (index < 0) FreeVmContext(c);
    return index;
  }
  void RunModule(const char* name) {
    ASSERT_GE(Start(name), 0);
    ASSERT_TRUE(WaitUntil(AllThreadsEnded));
  }
};

TEST_F(ThreadFixture, ModuleNamesNeedTheCExtension) {
  for (const char* name : {"m.c", "m.C", "dir.x/m.c", "m.cpp", "m.c.bak", "m", "m.h"})
    g_modules[name] = [](Module& m) { m.End(); };
  struct Case {
    const char* name;
    bool loads;
  };
  for (Case k : {Case{"m.c", true}, Case{"m.C", true}, Case{"dir.x/m.c", true}, Case{"m.cpp", false},
                 Case{"m.c.bak", false}, Case{"m", false}, Case{"m.h", false}, Case{"missing.c", false}}) {
    VmContext* c = LoadScriptModule(k.name, 0, 1024);
    EXPECT_EQ(c != nullptr, k.loads) << k.name;
    if (c) {  // program size 0: the image is exactly what the sizing pass measured
      uint32_t measured = 0;
      FakeCompile(k.name, 0, 0, &measured);
      EXPECT_EQ(c->imageSize, measured);
    }
    FreeVmContext(c);
  }
  std::string longName(300, 'a');
  longName += ".c";
  g_modules[longName] = [](Module& m) { m.End(); };
  EXPECT_EQ(LoadScriptModule(longName.c_str(), 0, 1024), nullptr);
  // A fixed program size is used as given.
  VmContext* c = LoadScriptModule("m.c", 5000, 1024);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->imageSize, 5000u);
  FreeVmContext(c);
}

// Sizes no context can be made with (a negative [Script] value arrives as a
// huge one) fail the load with a report naming the module and both sizes.
TEST_F(ThreadFixture, SizesThatCannotBeMadeAreReported) {
  g_modules["m.c"] = [](Module& m) { m.End(); };
  struct Case {
    uint32_t programSize, stackSize;
    const char* sizes;  // as the report shows them
  };
  for (Case k : {Case{0xFFFFFFFFu, 1024, "ProgramSize -1, StackSize 1024"},
                 Case{5000, 0xFFFFFF00u, "ProgramSize 5000, StackSize -256"},
                 Case{0, 0x80000000u, "ProgramSize 0, StackSize -2147483648"}}) {
    TakeReports();
    EXPECT_EQ(LoadScriptModule("m.c", k.programSize, k.stackSize), nullptr) << k.sizes;
    std::vector<std::string> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u) << k.sizes;
    EXPECT_NE(reports[0].find(std::string("m.c (") + k.sizes + ")"), std::string::npos) << reports[0];
  }
  VmContext* c = LoadScriptModule("m.c", 5000, 1024);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{});
  FreeVmContext(c);
}

TEST_F(ThreadFixture, CallReturnsTheModuleResultAndNestsTo32Frames) {
  g_modules["main.c"] = [](Module& m) {
    m.B(CALL, {"callee"}).Store(0).B(CALL, {"missing"}).Store(1).End().Str("callee", "callee.c").Str("missing", "none.c");
  };
  g_modules["callee.c"] = [](Module& m) { m.Mov(0, 77).End(); };
  // Each level counts itself, calls the next and returns that result + 1.
  g_modules["rec.c"] = [](Module& m) {
    m.Count(2).B(CALL, {"self"}).RI(OP_ADD_RI, 0, 1).Store(3).End().Str("self", "rec.c");
  };
  RunModule("main.c");
  EXPECT_EQ(OutWord(0), 77u);
  EXPECT_EQ(OutWord(1), 0u);
  ClearScriptThreads();
  RunModule("rec.c");
  EXPECT_EQ(OutWord(2), 32u);  // 32 frames ran; the 32nd frame's call failed
  EXPECT_EQ(OutWord(3), 32u);
}

TEST_F(ThreadFixture, JumpReplacesTheCallingModule) {
  g_modules["j1.c"] = [](Module& m) { m.B(JUMP, {"next"}).Mov(1, 1).Store(0, 1).End().Str("next", "j2.c"); };
  g_modules["j2.c"] = [](Module& m) { m.Mov(1, 2).Store(1, 1).Mov(0, 9).End(); };
  g_modules["c1.c"] = [](Module& m) {
    m.B(JUMP, {"bad"}).Store(3).B(CALL, {"c2"}).Store(2).End().Str("c2", "c2.c").Str("bad", "x.cpp");
  };
  g_modules["c2.c"] = [](Module& m) { m.B(JUMP, {"c3"}).End().Str("c3", "c3.c"); };
  g_modules["c3.c"] = [](Module& m) { m.Mov(0, 55).End(); };
  RunModule("j1.c");
  EXPECT_EQ(OutWord(0), 0u);  // the code after a successful jump never runs
  EXPECT_EQ(OutWord(1), 2u);
  ClearScriptThreads();
  OutWord(3) = 99;
  RunModule("c1.c");
  EXPECT_EQ(OutWord(3), 0u);   // a refused jump returns 0 and the caller goes on
  EXPECT_EQ(OutWord(2), 55u);  // the jumped-to module's result reached the caller of call
}

TEST_F(ThreadFixture, LongjmpReturnsItsValueAlsoFromACalledModule) {
  ScriptAddr jb = arena::Alloc(64);
  g_modules["sj.c"] = [jb](Module& m) {
    m.B(SETJMP, {jb});
    // out[1 + n] = result, n = out[0]++
    m.Load(1, 0).Mov(2, 2).R(OP_SHL, 1, 2).RI(OP_ADD_RI, 1, Out(1)).R(OP_MOVL_PR, 1, 0);
    m.Count(0).Load(1, 0);
    m.RI(OP_CMP_RI, 1, 1).L(OP_JE, "again0").RI(OP_CMP_RI, 1, 2).L(OP_JE, "again5").End();
    m.Label("again0").B(LONGJMP, {jb, 0}).Mov(1, 99).Store(9, 1).End();
    m.Label("again5").B(CALL, {"lj"}).Mov(1, 99).Store(10, 1).End().Str("lj", "lj.c");
  };
  g_modules["lj.c"] = [jb](Module& m) { m.B(LONGJMP, {jb, 5}).Mov(1, 99).Store(11, 1).End(); };
  RunModule("sj.c");
  EXPECT_EQ(OutWord(0), 3u);
  EXPECT_EQ(OutWord(1), 0u);
  EXPECT_EQ(OutWord(2), 1u);
  EXPECT_EQ(OutWord(3), 5u);
  EXPECT_EQ(OutWord(9), 0u);
  EXPECT_EQ(OutWord(10), 0u);
  EXPECT_EQ(OutWord(11), 0u);
  arena::Free(jb);
}

TEST_F(ThreadFixture, LongjmpRefusesDeadForeignAndForgedBuffers) {
  ScriptAddr jb = arena::Alloc(64);
  ScriptAddr forged = arena::Alloc(64);
  // f calls setjmp and returns, so the buffer names a finished function.
  g_modules["stale.c"] = [jb, forged](Module& m) {
    m.L(OP_CALL_A, "f").B(LONGJMP, {jb, 7}).RI(OP_ADD_RI, 0, 100).Store(0);
    m.B(LONGJMP, {forged, 7}).RI(OP_ADD_RI, 0, 100).Store(1);
    // A buffer saved by another thread.
    m.B(THD_BEGIN, {"g", 0, 0, 0}).WaitFor(3).B(LONGJMP, {jb, 7}).RI(OP_ADD_RI, 0, 100).Store(2).End();
    m.Label("f").Enter(0).B(SETJMP, {jb}).Leave(0).Ret();
    m.Label("g").Enter(0).B(SETJMP, {jb}).Mov(1, 1).Store(3, 1).Leave(0).Ret();
  };
  uint32_t* w = arena::PtrAs<uint32_t>(forged);
  for (int i = 0; i < 16; ++i) w[i] = 0x01010101u * i;
  RunModule("stale.c");
  EXPECT_EQ(OutWord(0), 100u);
  EXPECT_EQ(OutWord(1), 100u);
  EXPECT_EQ(OutWord(2), 100u);
  arena::Free(jb);
  arena::Free(forged);
}

TEST_F(ThreadFixture, ThreadStackSizesAndSlots) {
  // Four suspended threads with stack sizes 100, 0, -5 and 5000; main waits
  // until the test looked at them, then ends them.
  g_modules["ts.c"] = [](Module& m) {
    int k = 0;
    for (int32_t size : {100, 0, -5, 5000}) m.B(THD_BEGIN, {"fn", 0, 1, uint32_t(size)}).Store(k++);
    m.WaitFor(9);
    for (int i = 0; i < 4; ++i) m.Load(1, i).Push(1).L(OP_CALL_A, "s6").Drop(1).Store(10 + i);
    m.B(THD_END, {32}).Store(14).B(THD_SUSPEND, {32}).Store(15).B(SLEEP, {uint32_t(-1)}).Store(16).End();
    m.Label("fn").Enter(0).Mov(1, 1).Store(20, 1).Leave(0).Ret();
  };
  ASSERT_GE(Start("ts.c"), 0);
  ASSERT_TRUE(WaitUntil([] { return OutWord(3) != 0; }));
  uint32_t expected[] = {1024, 4096, 4096, 5000};
  for (int i = 0; i < 4; ++i) {
    int index = int(OutWord(i));
    EXPECT_EQ(index, i + 1);
    EXPECT_EQ(ScriptThreadTable[index].frames[0]->stackSize, expected[i]);
    EXPECT_EQ(ScriptThreadTable[index].suspendCount.load(), 1);
  }
  OutWord(9) = 1;
  ASSERT_TRUE(WaitUntil(AllThreadsEnded));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(OutWord(10 + i), 1u);
  EXPECT_EQ(OutWord(14), 0u);
  EXPECT_EQ(OutWord(15), uint32_t(-1));
  EXPECT_EQ(OutWord(20), 0u);  // the suspended functions never ran
}

TEST_F(ThreadFixture, ThirtyTwoThreadsThenSlotsAreReused) {
  // main holds slot 0; 31 more fit, the 32nd thd_begin fails. Function i
  // marks out[64 + i], waits for the release, marks out[128 + i] and returns;
  // afterwards a new thread gets a reclaimed slot.
  g_modules["many.c"] = [](Module& m) {
    for (int i = 0; i < 32; ++i) m.B(THD_BEGIN, {"fn", uint32_t(i), 0, 0}).Store(i);
    m.WaitFor(40);
    for (int i = 0; i < 31; ++i) m.WaitFor(128 + i);
    m.B(SLEEP, {50});  // ended threads keep their slots for a few milliseconds
    m.B(THD_BEGIN, {"fn2", 0, 0, 0}).Store(34).End();
    auto mark = [&m](uint32_t base) {
      m.RI(OP_MOVL_RF, 1, 8).Mov(2, 2).R(OP_SHL, 1, 2).RI(OP_ADD_RI, 1, base).Mov(2, 1).R(OP_MOVL_PR, 1, 2);
    };
    m.Label("fn").Enter(0);
    mark(Out(64));
    m.WaitFor(40);
    mark(Out(128));
    m.Leave(0).Ret();
    m.Label("fn2").Enter(0).Mov(1, 1).Store(35, 1).Leave(0).Ret();
  };
  ASSERT_GE(Start("many.c"), 0);
  ASSERT_TRUE(WaitUntil([] {
    if (!OutWord(31)) return false;
    for (int i = 0; i < 31; ++i)
      if (!OutWord(64 + i)) return false;
    return true;
  }));
  for (int i = 0; i < 31; ++i) EXPECT_EQ(OutWord(i), uint32_t(i + 1));
  EXPECT_EQ(OutWord(31), uint32_t(-1));
  OutWord(40) = 1;
  ASSERT_TRUE(WaitUntil(AllThreadsEnded));
  EXPECT_GE(int32_t(OutWord(34)), 1);
  EXPECT_LE(int32_t(OutWord(34)), 31);
  EXPECT_EQ(OutWord(35), 1u);
}

TEST_F(ThreadFixture, SuspendCountsNestAndResumeNeverGoesBelowZero) {
  g_modules["count.c"] = [](Module& m) { m.Label("l").Count(0).L(OP_JMP, "l"); };
  int t = Start("count.c");
  ASSERT_GE(t, 0);
  ASSERT_TRUE(WaitUntil([] { return OutWord(0) > 0; }));
  EXPECT_EQ(ResumeScriptThread(t), 0);
  EXPECT_EQ(SuspendScriptThread(t), 1);
  EXPECT_EQ(SuspendScriptThread(t), 2);
  EXPECT_EQ(ResumeScriptThread(t), 1);
  // A slice that was running when the count rose finishes first.
  uint32_t held = OutWord(0);
  ASSERT_TRUE(WaitUntil([&held] {
    uint32_t before = OutWord(0);
    std::this_thread::sleep_for(30ms);
    held = OutWord(0);
    return held == before;
  }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(OutWord(0), held);
  EXPECT_EQ(ResumeScriptThread(t), 0);
  EXPECT_TRUE(WaitUntil([held] { return OutWord(0) > held; }));
  for (int bad : {-1, 32, t + 1}) {
    EXPECT_EQ(SuspendScriptThread(bad), -1);
    EXPECT_EQ(ResumeScriptThread(bad), -1);
    EXPECT_EQ(SleepScriptThread(bad, 1), 0);
    EXPECT_EQ(EndScriptThread(bad), 0);
  }
  EXPECT_EQ(EndScriptThread(t), 1);
  EXPECT_EQ(ScriptThreadTable[t].thread, nullptr);
  EXPECT_EQ(EndScriptThread(t), 0);
}

class SleepAcrossTicks : public ThreadFixture, public ::testing::WithParamInterface<uint32_t> {};

uint32_t g_tickOffset = 0;
uint32_t OffsetTick() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + g_tickOffset;
}

TEST_P(SleepAcrossTicks, HoldsTheThreadForTheTime) {
  g_tickOffset = GetParam() - OffsetTick();  // the tick starts here
  SetScriptTickSource(OffsetTick);
  g_modules["sl.c"] = [](Module& m) { m.B(SLEEP, {0}).Store(1).B(SLEEP, {100}).Mov(1, 1).Store(0, 1).End(); };
  auto start = std::chrono::steady_clock::now();
  RunModule("sl.c");
  EXPECT_EQ(OutWord(1), 1u);
  EXPECT_EQ(OutWord(0), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

INSTANTIATE_TEST_SUITE_P(Ticks, SleepAcrossTicks, ::testing::Values(1000u, 0xFFFFFFFFu - 40));

TEST_F(ThreadFixture, ThdEndOnItselfEndsWithoutWaiting) {
  g_modules["self.c"] = [](Module& m) { m.B(THD_END, {0}).Mov(1, 1).Store(0, 1).End(); };
  RunModule("self.c");
  EXPECT_EQ(OutWord(0), 0u);
}

uint32_t SlowBuiltin(uint32_t*) {
  std::this_thread::sleep_for(2ms);
  return 0;
}

TEST_F(ThreadFixture, ThdEndWhileTheTargetWaitsForTheBuiltinLock) {
  // The target spends its time in a slow builtin, so when thd_end takes the
  // lock the target is usually waiting for it.
  SetBuiltinHandler("fps", SlowBuiltin);
  uint16_t fps = uint16_t(FindBuiltin("fps"));
  g_modules["end.c"] = [fps](Module& m) {
    for (int i = 0; i < 5; ++i) {
      m.B(THD_BEGIN, {"busy", 0, 0, 0}).Store(1).Count(2).B(SLEEP, {10});
      m.Load(1, 1).Push(1).L(OP_CALL_A, "s6").Drop(1).Store(3 + i);
    }
    m.End();
    m.Label("busy").Enter(0).Label("loop").L(OP_CALL_A, "fps").L(OP_JMP, "loop");
    m.Label("fps").Trap(fps).Ret();
  };
  RunModule("end.c");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(OutWord(3 + i), 1u);
  SetBuiltinHandler("fps", nullptr);
}

TEST_F(ThreadFixture, RuntimeErrorInOneThreadEndsEveryThread) {
  g_modules["err.c"] = [](Module& m) {
    m.B(THD_BEGIN, {"spin", 0, 0, 0}).B(THD_BEGIN, {"spin", 0, 1, 0}).B(SLEEP, {20});
    m.Mov(1, 1).Mov(2, 0).R(OP_DIV, 1, 2).End();
    m.Label("spin").Enter(0).Label("l").Count(0).L(OP_JMP, "l");
  };
  RunModule("err.c");
  EXPECT_TRUE(ScriptStopRequested());
  EXPECT_EQ(TakeReports(), std::vector<std::string>{kTextDivideByZero});
  VmContext* late = CreateVmContext(16, 64);
  EXPECT_EQ(StartScriptThread(late, false), -1);  // nothing starts while stopped
  FreeVmContext(late);
}

TEST_F(ThreadFixture, ExitClosesWithoutTheQuestion) {
  static std::atomic<int> exits{0};
  exits = 0;
  SetExitHandler([] { ++exits; });
  g_modules["exit.c"] = [](Module& m) {
    m.B(THD_BEGIN, {"spin", 0, 0, 0}).B(EXIT, {}).Mov(1, 1).Store(1, 1).End();
    m.Label("spin").Enter(0).Label("l").Count(0).L(OP_JMP, "l");
  };
  RunModule("exit.c");
  EXPECT_EQ(exits.load(), 1);
  EXPECT_EQ(g_config.confirmation, 0);
  EXPECT_TRUE(ScriptStopRequested());
  EXPECT_EQ(OutWord(1), 0u);
  EXPECT_TRUE(TakeReports().empty());
}

std::atomic<int> g_sends{0};
WindowId g_window = 0;
intptr_t CountingProc(WindowId, uint32_t, uintptr_t, intptr_t) { return ++g_sends; }
// A device builtin: asks the GUI thread while it holds BuiltinLock.
uint32_t SendingBuiltin(uint32_t*) { return uint32_t(SendGuiMessage(g_window, WM_USER + 1, 0, 0)); }

TEST_F(ThreadFixture, ShutdownServesSendsOfThreadsItWaitsFor) {
  InitGuiThread();
  g_window = CreateWindowRecord(CountingProc);
  g_sends = 0;
  SetBuiltinHandler("fps", SendingBuiltin);
  uint16_t fps = uint16_t(FindBuiltin("fps"));
  g_modules["dev.c"] = [fps](Module& m) {
    m.B(THD_BEGIN, {"fn", 0, 0, 0}).Label("l").L(OP_CALL_A, "fps").L(OP_JMP, "l");
    m.Label("fn").Enter(0).Label("k").L(OP_CALL_A, "fps").L(OP_JMP, "k");
    m.Label("fps").Trap(fps).Ret();
  };
  ASSERT_GE(Start("dev.c"), 0);
  // The threads are stuck in their sends until this thread serves them.
  WaitServingSends([] { return g_sends.load() >= 10; });
  StopAllScriptThreads();
  EXPECT_TRUE(AllThreadsEnded());
  EXPECT_FALSE(ScriptStopRequested());
  SetBuiltinHandler("fps", nullptr);
  DestroyWindowRecord(g_window);
}

// A builtin that does not return until released, as opening a FIFO that
// nobody writes to does.
std::atomic<bool> g_blockEntered{false};
std::atomic<bool> g_blockRelease{false};
uint32_t BlockingBuiltin(uint32_t*) {
  g_blockEntered = true;
  while (!g_blockRelease) std::this_thread::sleep_for(1ms);
  return 0;
}

TEST_F(ThreadFixture, ShutdownLeavesABlockedBuiltinBehindAfterASecond) {
  g_blockEntered = false;
  g_blockRelease = false;
  SetBuiltinHandler("fps", BlockingBuiltin);
  uint16_t fps = uint16_t(FindBuiltin("fps"));
  g_modules["block.c"] = [fps](Module& m) {
    m.Label("l").L(OP_CALL_A, "fps").L(OP_JMP, "l");
    m.Label("fps").Trap(fps).Ret();
  };
  ASSERT_GE(Start("block.c"), 0);
  ASSERT_TRUE(WaitUntil([] { return g_blockEntered.load(); }));
  auto start = std::chrono::steady_clock::now();
  StopAllScriptThreads();
  // About a second; a few are allowed for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // The thread keeps its slot and the flag stays raised, so it stops as soon
  // as its call returns.
  EXPECT_TRUE(ScriptStopRequested());
  EXPECT_FALSE(AllThreadsEnded());
  g_blockRelease = true;
  EXPECT_TRUE(WaitUntil(AllThreadsEnded));
  ClearScriptThreads();
  EXPECT_FALSE(ScriptStopRequested());
  for (ScriptThreadSlot& s : ScriptThreadTable) EXPECT_EQ(s.thread, nullptr);
  SetBuiltinHandler("fps", nullptr);
}

TEST_F(ThreadFixture, ShutdownEndsASuspendedThread) {
  g_modules["idle.c"] = [](Module& m) { m.Label("l").Count(0).L(OP_JMP, "l"); };
  int t = Start("idle.c");
  ASSERT_GE(t, 0);
  SuspendScriptThread(t);
  SuspendScriptThread(t);
  auto start = std::chrono::steady_clock::now();
  StopAllScriptThreads();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(ScriptStopRequested());
  for (ScriptThreadSlot& s : ScriptThreadTable) EXPECT_EQ(s.thread, nullptr);
  // Nothing running: the flag ends cleared as well.
  StopAllScriptThreads();
  EXPECT_FALSE(ScriptStopRequested());
}

}  // namespace
