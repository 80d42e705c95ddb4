// Builtin dispatch: numbers, DebugMode argument counts, yield flags, results.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "core/config.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"
#include "script/vm/vm_messages.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

TEST(BuiltinTable, YieldFlagsAndVariadicRows) {
  std::set<int> noYield;
  std::set<std::string> variadic;
  for (int i = 0; i < kBuiltinCount; ++i) {
    if (!BuiltinTable[i].yield) noYield.insert(i);
    if (BuiltinTable[i].argCount < 0) variadic.insert(BuiltinTable[i].name);
  }
  std::set<int> expected = {56, 59, 61, 62, 63, 64, 66, 67, 69};
  for (int i = 192; i <= 220; ++i) expected.insert(i);
  for (int i = 224; i <= 257; ++i) expected.insert(i);
  EXPECT_EQ(noYield, expected);
  EXPECT_EQ(variadic, (std::set<std::string>{"gtextf", "sprintf", "dll_call", "log_out"}));
  // Spot checks of the numbering other subsystems bind by.
  EXPECT_EQ(FindBuiltin("jump"), 0);
  EXPECT_EQ(FindBuiltin("gcopy"), 30);
  EXPECT_EQ(FindBuiltin("strlen"), 234);
  EXPECT_EQ(FindBuiltin("log_out"), 316);
  EXPECT_EQ(FindBuiltin("nonesuch"), -1);
  EXPECT_FALSE(SetBuiltinHandler("nonesuch", nullptr));
}

struct DispatchFixture : VmFixture {
  void SetUp() override {
    VmFixture::SetUp();
    SetTrapHandler(DispatchBuiltin);
    g_config.debugMode = 0;
  }
  void TearDown() override {
    g_config.debugMode = 0;
    for (const char* name : {"strlen", "gcopy", "log_out", "gfill", "fps", "sqrt"}) SetBuiltinHandler(name, nullptr);
    VmFixture::TearDown();
  }
  static inline std::vector<uint32_t> seen;
  static uint32_t Record(uint32_t* args) {
    seen.assign(args, args + 3);
    return 0x1234;
  }
  static uint32_t Sqrt(uint32_t* args) { return std::bit_cast<uint32_t>(std::sqrt(std::bit_cast<float>(args[0]))); }
};

TEST_F(DispatchFixture, HandlerGetsArgumentsAndResultLandsInR0) {
  SetBuiltinHandler("gfill", Record);
  Assembler a;
  a.Enter(0).CallBuiltin("stub", {11, 22, 33}).R(OP_MOVL_RR, 4, 0);
  a.Leave(0).Stub("stub", uint16_t(FindBuiltin("gfill")));
  Run(a);
  EXPECT_EQ(seen, (std::vector<uint32_t>{11, 22, 33}));
  EXPECT_EQ(c->r[4], 0x1234u);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(c->r[7], c->stack + c->stackSize - 24);  // main's frame, arguments removed
}

TEST_F(DispatchFixture, FloatResultBitsArriveUnchanged) {
  SetBuiltinHandler("sqrt", Sqrt);
  Assembler a;
  a.Enter(0).CallBuiltin("stub", {std::bit_cast<uint32_t>(2.25f)}).Leave(0).Stub("stub", uint16_t(FindBuiltin("sqrt")));
  Run(a);
  EXPECT_EQ(c->r[0], std::bit_cast<uint32_t>(1.5f));
}

TEST_F(DispatchFixture, RowWithoutHandlerReturnsZero) {
  Assembler a;
  a.Enter(0).Mov(0, 99).CallBuiltin("stub", {}).Leave(0).Stub("stub", 316);
  Run(a);
  EXPECT_EQ(c->r[0], 0u);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

TEST_F(DispatchFixture, NumberOutsideTheTableStopsTheRun) {
  Assembler a;
  a.Enter(0).CallBuiltin("stub", {}).Mov(5, 1).Leave(0).Stub("stub", 317);
  Run(a);
  EXPECT_EQ(c->state, VM_STATE_STOPPED);
  EXPECT_EQ(c->r[5], 0u);
  EXPECT_TRUE(ScriptStopRequested());
  char expected[64];
  snprintf(expected, sizeof expected, kFormatBadBuiltin, 317);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{expected});
}

TEST_F(DispatchFixture, YieldFlagDecidesWhetherTheSliceGoesOn) {
  // strlen (no yield) continues the slice, gcopy (yield) ends it.
  struct Case {
    const char* name;
    bool continues;
  };
  for (Case k : {Case{"strlen", true}, Case{"gcopy", false}}) {
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    SetBuiltinHandler(k.name, Record);
    Assembler a;
    a.Trap(uint16_t(FindBuiltin(k.name))).Mov(5, 1);
    a.Place(c->image);
    RunVmSlice(c);
    EXPECT_EQ(c->r[5], k.continues ? 1u : 0u) << k.name;
    EXPECT_EQ(c->r[0], 0x1234u) << k.name;
  }
}

// DebugMode: the caller's clean-up instruction tells how many words it pushed.
struct CountCase {
  const char* name;   // a builtin with a handler installed for the test
  int pushed;
  bool accepted;
};

class ArgumentCounts : public DispatchFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ArgumentCounts, AreComparedOnlyInDebugMode) {
  const CountCase& k = GetParam();
  for (int debug : {0, 1}) {
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    ScriptStopFlag().store(0);
    g_config.debugMode = debug;
    SetBuiltinHandler(k.name, Record);
    Assembler a;
    a.Enter(0);
    std::vector<uint32_t> args(k.pushed, 7);
    for (uint32_t v : args) a.PushI(v);
    a.L(OP_CALL_A, "stub").Drop(k.pushed).Mov(5, 1).Leave(0).Stub("stub", uint16_t(FindBuiltin(k.name)));
    Run(a);
    bool ok = debug == 0 || k.accepted;
    EXPECT_EQ(c->r[5], ok ? 1u : 0u) << k.name << " debug " << debug;
    auto reports = TakeReports();
    if (ok) {
      EXPECT_TRUE(reports.empty());
    } else {
      char expected[128];
      snprintf(expected, sizeof expected, kFormatArgumentCount, k.name);
      EXPECT_EQ(reports, std::vector<std::string>{expected});
      EXPECT_EQ(c->state, VM_STATE_STOPPED);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentCounts,
                         ::testing::Values(CountCase{"gcopy", 6, true}, CountCase{"gcopy", 5, false},
                                           CountCase{"strlen", 2, false}, CountCase{"fps", 0, true},
                                           CountCase{"fps", 1, false}, CountCase{"log_out", 0, true},
                                           CountCase{"log_out", 9, true}));

TEST_F(DispatchFixture, ArgumentsOutsideTheStackStopTheRun) {
  // A script that moved its stack pointer away cannot make a handler read
  // unmapped memory: the call is refused with the stack error.
  SetBuiltinHandler("gfill", Record);
  struct Case {
    uint32_t sp;
    bool runs;
  };
  uint32_t end = c->stack + c->stackSize;
  // gfill reads 6 words from SP + 4; the 64-byte tail after the stack counts.
  for (Case k : {Case{0, false}, Case{0xFFFFFFF0u, false}, Case{end - 8, true}, Case{end + 64 - 28, true},
                 Case{end + 64 - 24, false}, Case{c->stack - 4, false}}) {
    c->state = VM_STATE_RUNNING;
    ScriptStopFlag().store(0);
    seen.clear();
    Assembler a;
    a.Mov(7, k.sp).Trap(uint16_t(FindBuiltin("gfill")));
    a.Place(c->image);
    c->ip = c->image;
    RunVmSlice(c);
    EXPECT_EQ(!seen.empty(), k.runs) << std::hex << k.sp;
    EXPECT_EQ(c->state, k.runs ? VM_STATE_RUNNING : VM_STATE_STOPPED);
    EXPECT_EQ(TakeReports().size(), k.runs ? 0u : 1u);
  }
}

// A frame of packed locals (char b[3]) leaves the stack pointer odd, so the
// argument words and the return address lie at odd addresses; the handler
// still gets its words and DebugMode still reads the caller's count.
TEST_F(DispatchFixture, ArgumentsAtAnOddStackAddress) {
  for (int debug : {0, 1}) {
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    ScriptStopFlag().store(0);
    g_config.debugMode = debug;
    seen.clear();
    SetBuiltinHandler("gcopy", Record);  // six words, Record keeps three
    Assembler a;
    a.Enter(3).CallBuiltin("stub", {11, 22, 33, 44, 55, 66}).Mov(5, 1).Leave(3);
    a.Stub("stub", uint16_t(FindBuiltin("gcopy")));
    Run(a);
    EXPECT_EQ(seen, (std::vector<uint32_t>{11, 22, 33})) << "debug " << debug;
    EXPECT_EQ(c->r[5], 1u) << "debug " << debug;
    EXPECT_EQ(c->state, VM_STATE_RETURNED);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
  }
}

TEST_F(DispatchFixture, VariadicHandlersSeeHowManyWordsTheyMayRead) {
  static size_t available = 0;
  SetBuiltinHandler("log_out", [](uint32_t* args) -> uint32_t {
    available = ArgumentWordsAvailable(args);
    return 0;
  });
  Assembler a;
  a.Enter(0).CallBuiltin("stub", {1, 2}).Leave(0).Stub("stub", 316);
  Run(a);
  // main's frame (24 bytes) and two arguments lie above the stub's return
  // address, then the 64-byte tail.
  EXPECT_EQ(available, (24 + 8 + 64) / 4u);
  SetBuiltinHandler("log_out", nullptr);
}

// A handler that waits without the lock lets another thread's builtin run
// meanwhile (it takes the lock and leaves another running context behind),
// and its own result still lands in its caller's r0.
TEST_F(DispatchFixture, AWaitWithoutTheLockLetsOtherBuiltinsRun) {
  static bool otherRan;
  otherRan = false;
  SetBuiltinHandler("gfill", [](uint32_t*) -> uint32_t {
    const bool kept = RunWithoutBuiltinLock([] {
      std::thread other([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!TryLockBuiltins())
          if (std::chrono::steady_clock::now() > until) return;
        SetCurrentVmContext(nullptr);
        otherRan = true;
        UnlockBuiltins();
      });
      other.join();
    });
    return kept ? 0x5678 : 0;
  });
  Assembler a;
  a.Enter(0).CallBuiltin("stub", {1, 2, 3}).R(OP_MOVL_RR, 4, 0);
  a.Leave(0).Stub("stub", uint16_t(FindBuiltin("gfill")));
  Run(a);
  EXPECT_TRUE(otherRan);
  EXPECT_EQ(c->r[4], 0x5678u);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  // Outside a handler the wait only runs.
  bool ran = false;
  EXPECT_TRUE(RunWithoutBuiltinLock([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(DispatchFixture, LockIsRecursiveForHandlersThatCallBack) {
  BuiltinLockGuard outer;
  {
    BuiltinLockGuard inner;
  }
  SUCCEED();
}

}  // namespace
