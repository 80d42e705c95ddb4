// Code another thread rewrites, while a hot loop runs as host code: thread
// B stores a new value into code thread A runs, then sets a flag word; A's
// loop reads the flag and, after its next taken jump or call, must run the
// new code, as the interpreter (which fetches code as plain loads) does.
// The rewritten code is a callee's return value, or an immediate of the
// loop itself; B writes it from interpreted code, from its own hot loop
// running as host code, or through a builtin. Each case runs 100 times
// with fresh threads, and must never show a pass that saw the flag and ran
// the old code.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/arena.h"
#include "script/vm/translation.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

constexpr uint32_t kImageBytes = 4096;
constexpr uint32_t kDataOffset = 2048;
constexpr uint32_t kStackBytes = 1024;
constexpr uint32_t kOldValue = 111, kNewValue = 222;
// B acts after A has run this many passes: long after A's loop and its
// callee run as host code.
constexpr uint32_t kPassesBeforeTheWrite = 2000;
constexpr int kRuns = 100;
constexpr long kMostSlices = 20000000;  // a hang guard

enum Rewritten : uint8_t {
  REWRITTEN_CALLEE_RESULT,   // the immediate f loads into r0 before it returns
  REWRITTEN_LOOP_IMMEDIATE,  // the immediate the loop loads into r3 each pass
};
enum Writer : uint8_t {
  WRITER_INTERPRETED,  // B's store after its waiting loop
  WRITER_HOST_CODE,    // B's store inside its hot waiting loop
  WRITER_BUILTIN,      // a builtin B calls writes the bytes it is handed
};

constexpr uint16_t kWriteBuiltin = 7;  // writes r2 to the word at r1

// A's data: the flag B sets and the passes A has run.
struct Shared {
  ScriptAddr flag, passes;
};

// A: r1 counts passes (stored at passes), r4 is the flag as read, r5 counts
// the passes that saw the flag and still got the old value. The loop ends
// at the first pass after the flag was seen.
void BuildReader(Assembler& a, Rewritten rewritten, const Shared& s) {
  a.PushI(0).Mov(5, 0).Mov(1, 0).Mov(4, 0).Label("top");
  if (rewritten == REWRITTEN_CALLEE_RESULT) {
    // Flag, then a call: the call is the transfer after the flag.
    a.RI(OP_MOVL_RM, 4, s.flag).L(OP_CALL_A, "f").R(OP_MOVL_RR, 3, 0);
    a.RI(OP_CMP_RI, 4, 0).L(OP_JE, "goOn");
  } else {
    // The immediate, with the flag of the pass before: the jump back was
    // the transfer after the flag.
    a.R(OP_MOVL_RI, 3).Label("value").Word(kOldValue);
    a.RI(OP_CMP_RI, 4, 0).L(OP_JE, "read");
  }
  a.RI(OP_CMP_RI, 3, kNewValue).L(OP_JE, "done").RI(OP_ADD_RI, 5, 1).L(OP_JMP, "done");
  if (rewritten == REWRITTEN_LOOP_IMMEDIATE) a.Label("read").RI(OP_MOVL_RM, 4, s.flag);
  a.Label("goOn").RI(OP_ADD_RI, 1, 1).SI(OP_MOVL_MR, 1, s.passes).L(OP_JMP, "top");
  a.Label("done").Leave(0);
  a.Label("f").Enter(0).R(OP_MOVL_RI, 0).Label("result").Word(kOldValue).Leave(0).Ret();
}

// B: waits for A's passes, writes the new value at target, then sets the
// flag.
void BuildWriter(Assembler& a, Writer writer, const Shared& s, ScriptAddr target) {
  auto write = [&] {
    if (writer == WRITER_BUILTIN) a.Mov(1, target).Mov(2, kNewValue).Trap(kWriteBuiltin);
    else a.Mov(3, kNewValue).SI(OP_MOVL_MR, 3, target);
    a.Mov(3, 1).SI(OP_MOVL_MR, 3, s.flag).Leave(0);
  };
  a.Label("wait").RI(OP_MOVL_RM, 2, s.passes).RI(OP_CMP_RI, 2, kPassesBeforeTheWrite);
  if (writer == WRITER_HOST_CODE) {
    // The stores lie inside the loop, between its head and its jump back.
    a.L(OP_JB, "again");
    write();
    a.Label("again").L(OP_JMP, "wait");
  } else {
    a.L(OP_JAE, "out").L(OP_JMP, "wait").Label("out");
    write();
  }
}

uint32_t WriteBuiltin(uint32_t id, VmContext* c) {
  if (id == kWriteBuiltin) {
    if (void* p = arena::Check(c->r[1], 4)) memcpy(p, &c->r[2], 4);
  }
  return 0;
}

bool YesGate(void* arg) { return ++*static_cast<long*>(arg) < kMostSlices; }

struct ThreadRun {
  long slices = 0;
  VmTranslationStats stats{};
};

// Runs the context to its end as a script thread does.
void RunAsScriptThread(VmContext* c, ThreadRun* run) {
  while (c->state == VM_STATE_RUNNING && !ScriptStopRequested() && run->slices < kMostSlices) {
    RunVmSlices(c, YesGate, &run->slices);
    ++run->slices;
  }
  run->stats = VmTranslationStatsOfThisThread();
}

struct RewriteCase {
  const char* name;
  Rewritten rewritten;
  Writer writer;
};

const RewriteCase kCases[] = {
    {"calleeResultByInterpretedCode", REWRITTEN_CALLEE_RESULT, WRITER_INTERPRETED},
    {"calleeResultByHostCode", REWRITTEN_CALLEE_RESULT, WRITER_HOST_CODE},
    {"calleeResultByABuiltin", REWRITTEN_CALLEE_RESULT, WRITER_BUILTIN},
    {"loopImmediateByInterpretedCode", REWRITTEN_LOOP_IMMEDIATE, WRITER_INTERPRETED},
    {"loopImmediateByHostCode", REWRITTEN_LOOP_IMMEDIATE, WRITER_HOST_CODE},
    {"loopImmediateByABuiltin", REWRITTEN_LOOP_IMMEDIATE, WRITER_BUILTIN},
};

struct Outcome {
  bool ran = false;
  uint32_t stalePasses = 0, passes = 0;
  VmState readerState = VM_STATE_RUNNING, writerState = VM_STATE_RUNNING;
  uint64_t readerHostInstructions = 0;
};

Outcome RunOnce(const RewriteCase& k) {
  Outcome o;
  VmContext* reader = CreateVmContext(kImageBytes, kStackBytes);
  VmContext* writer = CreateVmContext(kImageBytes, kStackBytes);
  if (reader && writer) {
    Shared s{reader->image + kDataOffset, reader->image + kDataOffset + 4};
    Assembler a, b;
    BuildReader(a, k.rewritten, s);
    a.Place(reader->image);
    ScriptAddr target = a.Addr(reader->image, k.rewritten == REWRITTEN_CALLEE_RESULT ? "result" : "value");
    BuildWriter(b, k.writer, s, target);
    b.Place(writer->image);
    ThreadRun readerRun, writerRun;
    std::thread threadA(RunAsScriptThread, reader, &readerRun);
    std::thread threadB(RunAsScriptThread, writer, &writerRun);
    threadA.join();
    threadB.join();
    o.ran = true;
    o.stalePasses = reader->r[5];
    o.passes = reader->r[1];
    o.readerState = VmState(reader->state);
    o.writerState = VmState(writer->state);
    o.readerHostInstructions = readerRun.stats.hostInstructions;
  }
  FreeVmContext(reader);
  FreeVmContext(writer);
  return o;
}

class OtherThreadsRewrite : public ::testing::TestWithParam<RewriteCase> {
 protected:
  void SetUp() override {
    ScriptStopFlag().store(0);
    TakeReports();
    SetTrapHandler(WriteBuiltin);
  }
  void TearDown() override {
    SetTrapHandler(nullptr);
    SetVmTranslation(true);
    ScriptStopFlag().store(0);
  }
};

TEST_P(OtherThreadsRewrite, NoPassAfterTheFlagRunsTheOldCode) {
  const RewriteCase& k = GetParam();
  // The interpreter, the reference: the pass after the flag gets the new value.
  SetVmTranslation(false);
  Outcome reference = RunOnce(k);
  ASSERT_TRUE(reference.ran);
  ASSERT_EQ(reference.readerState, VM_STATE_RETURNED);
  ASSERT_EQ(reference.writerState, VM_STATE_RETURNED);
  ASSERT_EQ(reference.stalePasses, 0u);
  SetVmTranslation(true);
  int stale = 0;
  for (int run = 0; run < kRuns; ++run) {
    Outcome o = RunOnce(k);
    ASSERT_TRUE(o.ran);
    ASSERT_EQ(o.readerState, VM_STATE_RETURNED) << "run " << run;
    ASSERT_EQ(o.writerState, VM_STATE_RETURNED) << "run " << run;
    EXPECT_GE(o.passes, kPassesBeforeTheWrite);
    EXPECT_GT(o.readerHostInstructions, uint64_t(o.passes)) << "the reader's loop must run as host code";
    if (o.stalePasses) ++stale;
  }
  EXPECT_EQ(stale, 0) << "runs with a pass that saw the flag and ran the old code, of " << kRuns;
  EXPECT_TRUE(TakeReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, OtherThreadsRewrite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

}  // namespace
