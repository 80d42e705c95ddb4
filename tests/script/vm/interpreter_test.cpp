// The interpreter on hand-assembled programs.
#include <bit>
#include <functional>
#include <cmath>
#include <cstring>
#include <limits>

#include "script/vm/vm_messages.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

uint32_t FB(float f) { return std::bit_cast<uint32_t>(f); }
constexpr uint32_t kIntMin = 0x80000000u;

// Ends a top-level program: leave at the stack end ends the activation.
Assembler& Halt(Assembler& a) { return a.Leave(0); }

TEST_F(VmFixture, SliceRunsExactly255Instructions) {
  // The zero-filled image is all nop.
  RunVmSlice(c);
  EXPECT_EQ(c->ip, c->image + 255);
  RunVmSlice(c);
  EXPECT_EQ(c->ip, c->image + 510);
  EXPECT_EQ(c->state, VM_STATE_RUNNING);
}

TEST_F(VmFixture, EndlessLoopYieldsEverySlice) {
  Assembler a;
  a.Label("top").RI(OP_ADD_RI, 1, 1).L(OP_JMP, "top");
  a.Place(c->image);
  RunVmSlice(c);
  EXPECT_EQ(c->r[1], 128u);  // 128 adds and 127 jumps
  RunVmSlice(c);
  EXPECT_EQ(c->r[1], 255u);
}

struct BinaryCase {
  Opcode op;
  uint32_t a, b, expected;
};

class IntegerOps : public VmFixture, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(IntegerOps, ComputeWithoutUndefinedBehaviour) {
  const BinaryCase& k = GetParam();
  Assembler a;
  a.Mov(1, k.a).Mov(2, k.b).R(k.op, 1, 2);
  Run(Halt(a));
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(c->r[1], k.expected) << "op " << int(k.op) << " a=" << k.a << " b=" << k.b;
  EXPECT_TRUE(TakeReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerOps,
    ::testing::Values(
        BinaryCase{OP_DIV, uint32_t(-7), 2, uint32_t(-3)}, BinaryCase{OP_MOD, uint32_t(-7), 2, uint32_t(-1)},
        BinaryCase{OP_DIV, 7, uint32_t(-2), uint32_t(-3)}, BinaryCase{OP_MOD, 7, uint32_t(-2), 1},
        BinaryCase{OP_DIV, kIntMin, uint32_t(-1), kIntMin}, BinaryCase{OP_MOD, kIntMin, uint32_t(-1), 0},
        BinaryCase{OP_DIV, 100, uint32_t(-1), uint32_t(-100)},
        BinaryCase{OP_SHL, 1, 33, 2}, BinaryCase{OP_SHL, 1, 31, kIntMin},
        BinaryCase{OP_SHR, kIntMin, 33, 0x40000000u}, BinaryCase{OP_SAR, kIntMin, 33, 0xC0000000u},
        BinaryCase{OP_SAR, kIntMin, 31, 0xFFFFFFFFu}, BinaryCase{OP_SHR, 0xFFFFFFFFu, 32, 0xFFFFFFFFu},
        BinaryCase{OP_MUL, 0x10000, 0x10000, 0}, BinaryCase{OP_MUL, uint32_t(-3), 7, uint32_t(-21)},
        BinaryCase{OP_ADD_RR, 0x7FFFFFFF, 1, kIntMin}, BinaryCase{OP_SUB_RR, 0, 1, 0xFFFFFFFFu},
        BinaryCase{OP_NEG, 0, kIntMin, kIntMin}, BinaryCase{OP_NEG, 0, 5, uint32_t(-5)},
        BinaryCase{OP_NOT, 0, 0, 0xFFFFFFFFu}, BinaryCase{OP_SET, 9, 0, 1}, BinaryCase{OP_SET, 9, 5, 0},
        BinaryCase{OP_AND, 0xF0F0, 0xFF00, 0xF000}, BinaryCase{OP_OR, 0xF0F0, 0xFF00, 0xFFF0},
        BinaryCase{OP_XOR, 0xF0F0, 0xFF00, 0x0FF0}, BinaryCase{OP_MOVL_RR, 1, 2, 2},
        BinaryCase{OP_FADD, FB(1.5f), FB(2.25f), FB(3.75f)}, BinaryCase{OP_FSUB, FB(1.0f), FB(2.5f), FB(-1.5f)},
        BinaryCase{OP_FMUL, FB(-1.5f), FB(4.0f), FB(-6.0f)},
        BinaryCase{OP_FDIV, FB(1.0f), FB(0.0f), FB(std::numeric_limits<float>::infinity())},
        BinaryCase{OP_FMOD, FB(-7.5f), FB(2.0f), FB(-1.5f)}, BinaryCase{OP_FMOD, FB(7.5f), FB(-2.0f), FB(1.5f)},
        BinaryCase{OP_FNEG, 0, FB(0.0f), 0x80000000u}, BinaryCase{OP_FNEG, 0, FB(-2.0f), FB(2.0f)},
        BinaryCase{OP_FTOI, 0, FB(2.9f), 2}, BinaryCase{OP_FTOI, 0, FB(-2.9f), uint32_t(-2)},
        BinaryCase{OP_FTOI, 0, FB(std::nanf("")), kIntMin}, BinaryCase{OP_FTOI, 0, FB(3e9f), kIntMin},
        BinaryCase{OP_FTOI, 0, FB(-3e9f), kIntMin}, BinaryCase{OP_FTOI, 0, FB(-2147483648.0f), kIntMin},
        BinaryCase{OP_FTOI, 0, FB(2147483520.0f), 2147483520u},
        BinaryCase{OP_ITOF, 0, uint32_t(-5), FB(-5.0f)}, BinaryCase{OP_ITOF, 0, 16777217, FB(16777216.0f)}));

TEST_F(VmFixture, XchgSwapsRegisters) {
  Assembler a;
  a.Mov(3, 30).Mov(4, 40).R(OP_XCHG, 3, 4);
  Run(Halt(a));
  EXPECT_EQ(c->r[3], 40u);
  EXPECT_EQ(c->r[4], 30u);
}

TEST_F(VmFixture, DivisionByZeroReportsAndKeepsDestination) {
  for (Opcode op : {OP_DIV, OP_MOD}) {
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    ScriptStopFlag().store(0);
    Assembler a;
    a.Mov(1, 77).Mov(2, 0).R(op, 1, 2).Mov(5, 1);
    Run(Halt(a));
    EXPECT_EQ(c->state, VM_STATE_STOPPED);
    EXPECT_EQ(c->r[1], 77u);
    EXPECT_EQ(c->r[5], 0u);  // nothing after the fault ran
    EXPECT_TRUE(ScriptStopRequested());
    EXPECT_EQ(TakeReports(), std::vector<std::string>{kTextDivideByZero});
  }
}

// Compare (register or immediate form, or subtract) then one conditional jump.
struct JumpCase {
  Opcode compare;
  uint32_t a, b;
  Opcode jump;
  bool taken;
};

class ConditionalJumps : public VmFixture, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(ConditionalJumps, FollowTheFlags) {
  const JumpCase& k = GetParam();
  Assembler a;
  a.Mov(1, k.a).Mov(2, k.b);
  if (k.compare == OP_CMP_RI || k.compare == OP_SUB_RI) a.RI(k.compare, 1, k.b);
  else a.R(k.compare, 1, 2);
  a.L(k.jump, "yes").Mov(0, 0);
  Halt(a).Label("yes").Mov(0, 1);
  Run(Halt(a));
  EXPECT_EQ(c->r[0], k.taken ? 1u : 0u)
      << "compare " << int(k.compare) << " " << int32_t(k.a) << "," << int32_t(k.b) << " jump " << int(k.jump);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConditionalJumps,
    ::testing::Values(
        // -1 against 1: less but not below.
        JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JL, true}, JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JB, false},
        JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JA, true}, JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JG, false},
        JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JLE, true}, JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JAE, true},
        JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JNE, true}, JumpCase{OP_CMPL_RR, uint32_t(-1), 1, OP_JE, false},
        // equal values: every "or equal" jump.
        JumpCase{OP_CMP_RI, 5, 5, OP_JE, true}, JumpCase{OP_CMP_RI, 5, 5, OP_JGE, true},
        JumpCase{OP_CMP_RI, 5, 5, OP_JLE, true}, JumpCase{OP_CMP_RI, 5, 5, OP_JAE, true},
        JumpCase{OP_CMP_RI, 5, 5, OP_JBE, true}, JumpCase{OP_CMP_RI, 5, 5, OP_JG, false},
        JumpCase{OP_CMP_RI, 5, 5, OP_JL, false}, JumpCase{OP_CMP_RI, 5, 5, OP_JA, false},
        JumpCase{OP_CMP_RI, 5, 5, OP_JB, false}, JumpCase{OP_CMP_RI, 5, 5, OP_JNE, false},
        // 0 against 0xFFFFFFFF: below but greater.
        JumpCase{OP_SUB_RR, 0, 0xFFFFFFFFu, OP_JB, true}, JumpCase{OP_SUB_RR, 0, 0xFFFFFFFFu, OP_JG, true},
        JumpCase{OP_SUB_RI, 0, 0xFFFFFFFFu, OP_JBE, true}, JumpCase{OP_SUB_RI, 0, 0xFFFFFFFFu, OP_JL, false},
        // float subtract: less for 1 - 2; with NaN every flag is clear.
        JumpCase{OP_FSUB, FB(1.0f), FB(2.0f), OP_JL, true}, JumpCase{OP_FSUB, FB(1.0f), FB(2.0f), OP_JB, false},
        JumpCase{OP_FSUB, FB(2.0f), FB(2.0f), OP_JE, true},
        JumpCase{OP_FSUB, FB(std::nanf("")), FB(1.0f), OP_JE, false},
        JumpCase{OP_FSUB, FB(std::nanf("")), FB(1.0f), OP_JL, false},
        JumpCase{OP_FSUB, FB(1.0f), FB(std::nanf("")), OP_JG, true}));

TEST_F(VmFixture, FlagWritersAndKeepers) {
  // fsub with NaN clears all three; subtract sets them before subtracting;
  // zero tests touch only equal; add keeps them.
  Assembler a;
  a.Mov(1, uint32_t(-1)).Mov(2, 1).R(OP_CMPL_RR, 1, 2);  // less=1 below=0
  a.R(OP_ADD_RR, 1, 2);                                   // flags unchanged
  a.W(OP_ZEROL_M, c->image + 2048);                       // equal=1 (zero word)
  Run(Halt(a));
  EXPECT_EQ(c->equal, 1);
  EXPECT_EQ(c->less, 1);
  EXPECT_EQ(c->below, 0);

  FreeVmContext(c);
  c = CreateVmContext(4096, 256);
  Assembler b;
  b.Mov(1, 0).Mov(2, 0).R(OP_CMPL_RR, 1, 2).Mov(1, FB(std::nanf(""))).Mov(2, FB(1.0f)).R(OP_FSUB, 1, 2);
  Run(Halt(b));
  EXPECT_EQ(c->equal, 0);
  EXPECT_EQ(c->less, 0);
  EXPECT_EQ(c->below, 0);
}

// Loads of every width and extension from a 16-bit value 0xFF80 in memory,
// through an absolute address (M), the frame pointer (F) and a register (P).
struct LoadCase {
  Opcode op;
  char mode;  // 'M', 'F' or 'P'
  uint32_t expected;
};

class Loads : public VmFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loads, ExtendAsNamed) {
  const LoadCase& k = GetParam();
  uint32_t data = c->image + 2048;
  memcpy(arena::Ptr(data), "\x80\xFF\x12\x34", 4);
  Assembler a;
  a.Mov(6, data - 8).Mov(3, data);
  if (k.mode == 'M') a.RI(k.op, 1, data);
  else if (k.mode == 'F') a.RI(k.op, 1, 8);
  else a.R(k.op, 1, 3);
  Run(Halt(a));
  EXPECT_EQ(c->r[1], k.expected) << "op " << int(k.op);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Loads,
    ::testing::Values(LoadCase{OP_MOVBL_RM, 'M', 0x80}, LoadCase{OP_MOVSBL_RM, 'M', 0xFFFFFF80u},
                      LoadCase{OP_MOVWL_RM, 'M', 0xFF80}, LoadCase{OP_MOVSWL_RM, 'M', 0xFFFFFF80u},
                      LoadCase{OP_MOVL_RM, 'M', 0x3412FF80u}, LoadCase{OP_MOVBL_RF, 'F', 0x80},
                      LoadCase{OP_MOVSBL_RF, 'F', 0xFFFFFF80u}, LoadCase{OP_MOVWL_RF, 'F', 0xFF80},
                      LoadCase{OP_MOVSWL_RF, 'F', 0xFFFFFF80u}, LoadCase{OP_MOVL_RF, 'F', 0x3412FF80u},
                      LoadCase{OP_MOVBL_RP, 'P', 0x80}, LoadCase{OP_MOVSBL_RP, 'P', 0xFFFFFF80u},
                      LoadCase{OP_MOVWL_RP, 'P', 0xFF80}, LoadCase{OP_MOVSWL_RP, 'P', 0xFFFFFF80u},
                      LoadCase{OP_MOVL_RP, 'P', 0x3412FF80u}));

TEST_F(VmFixture, LeaAndAddressMoveGiveAddresses) {
  Assembler a;
  a.Mov(6, 1000).RI(OP_LEA, 1, uint32_t(-8)).RI(OP_MOVL_RA, 2, 0x12345);
  Run(Halt(a));
  EXPECT_EQ(c->r[1], 992u);
  EXPECT_EQ(c->r[2], 0x12345u);
}

TEST_F(VmFixture, StoresWriteOnlyTheirWidth) {
  uint32_t data = c->image + 2048;
  Assembler a;
  a.Mov(1, 0x12345678).Mov(6, data).Mov(4, data + 24);
  a.SI(OP_MOVB_MR, 1, data).SI(OP_MOVW_MR, 1, data + 4).SI(OP_MOVL_MR, 1, data + 8);
  a.SI(OP_MOVB_FR, 1, 12).SI(OP_MOVW_FR, 1, 16).SI(OP_MOVL_FR, 1, 20);
  a.R(OP_MOVB_PR, 4, 1).Mov(4, data + 28).R(OP_MOVW_PR, 4, 1).Mov(4, data + 32).R(OP_MOVL_PR, 4, 1);
  Run(Halt(a));
  const uint32_t* w = arena::PtrAs<uint32_t>(data);
  const uint32_t expected[] = {0x78, 0x5678, 0x12345678, 0x78, 0x5678, 0x12345678, 0x78, 0x5678, 0x12345678};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(w[i], expected[i]) << "word " << i;
}

TEST_F(VmFixture, IncrementsWrapAtTheirWidth) {
  uint32_t data = c->image + 2048;
  auto* b = arena::PtrAs<uint8_t>(data);
  b[0] = 255;                                    // preincb -> 0
  b[1] = 0;                                      // postdecb -> r 0, byte 255
  uint16_t w[2] = {0xFFFF, 0};                   // preincw -> 0; postdecw -> r 0, 0xFFFF
  memcpy(b + 2, w, 4);
  uint32_t v = 10;
  memcpy(b + 8, &v, 4);                          // preop +5 -> 15; postop -3 -> r 15, 12
  Assembler a;
  a.Mov(3, data).R(OP_PREINCB, 1, 3);
  a.Mov(3, data + 1).R(OP_POSTDECB, 2, 3);
  a.Mov(3, data + 2).R(OP_PREINCW, 4, 3);
  a.Mov(3, data + 4).R(OP_POSTDECW, 5, 3);
  a.Mov(3, data + 8).RW(OP_PREOP, 0, 3, 5).RW(OP_POSTOP, 6, 3, uint32_t(-3));
  Run(Halt(a));
  EXPECT_EQ(c->r[1], 0u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(c->r[2], 0u);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(c->r[4], 0u);
  EXPECT_EQ(c->r[5], 0u);
  memcpy(w, b + 2, 4);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 0xFFFF);
  EXPECT_EQ(c->r[0], 15u);
  EXPECT_EQ(c->r[6], 15u);
  memcpy(&v, b + 8, 4);
  EXPECT_EQ(v, 12u);
}

TEST_F(VmFixture, CallWithFrameReturnsResultAndRestoresRegisters) {
  Assembler a;
  a.Enter(8).Mov(1, 111).Mov(5, 555).PushI(4).PushI(3).L(OP_CALL_A, "f").Drop(2).R(OP_MOVL_RR, 3, 0);
  a.Mov(0, 42).Leave(8).Ret();
  a.Label("f").Enter(4).RI(OP_MOVL_RF, 0, 8).RI(OP_MOVL_RF, 2, 12).R(OP_ADD_RR, 0, 2);
  a.Mov(1, 999).Mov(5, 999).SI(OP_MOVL_FR, 0, uint32_t(-24)).Leave(4).Ret();
  Run(a);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);  // at main's leave
  EXPECT_EQ(c->r[3], 7u);
  EXPECT_EQ(c->r[0], 42u);
  EXPECT_EQ(c->r[1], 111u);
  EXPECT_EQ(c->r[5], 555u);
  EXPECT_EQ(c->r[6], c->stack + c->stackSize - 4);  // main's frame pointer was restored
}

TEST_F(VmFixture, EnterCountThatWrapsStillOpensAFrameInTheBlock) {
  // n = 2^32 - 8: the new SP is 16 bytes below the old one, inside the
  // block, and the saved words end at the old SP.
  uint32_t top = c->r[7];
  Assembler a;
  a.Enter(0xFFFFFFF8u).Mov(5, 1);
  a.Place(c->image);
  RunVmSlice(c);
  EXPECT_EQ(c->r[7], top - 16);
  EXPECT_EQ(c->r[6], top - 4);
  EXPECT_EQ(c->r[5], 1u);
  EXPECT_EQ(c->state, VM_STATE_RUNNING);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(VmFixture, ThreadFunctionEndsAtTheSentinel) {
  c->r[7] -= 8;
  uint32_t* sp = arena::PtrAs<uint32_t>(c->r[7]);
  sp[0] = kEndSentinel;
  sp[1] = 21;
  Assembler a;
  a.Enter(0).RI(OP_MOVL_RF, 0, 8).R(OP_ADD_RR, 0, 0).Leave(0).Ret().Mov(0, 0);
  Run(a);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(c->r[0], 42u);
  EXPECT_EQ(c->ip, kEndSentinel);
}

// Programs that must stop with one runtime error.
struct FaultCase {
  const char* name;
  std::function<void(Assembler&, VmContext*)> build;
  const char* text;
};

class Faults : public VmFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, StopTheRunWithTheirText) {
  Assembler a;
  GetParam().build(a, c);
  a.Mov(5, 1);
  Run(Halt(a), 100);
  EXPECT_EQ(c->state, VM_STATE_STOPPED);
  EXPECT_EQ(c->r[5], 0u);
  EXPECT_TRUE(ScriptStopRequested());
  EXPECT_EQ(TakeReports(), std::vector<std::string>{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultCase{"opcode92", [](Assembler& a, VmContext*) { a.Byte(92); }, kTextBadOpcode},
        FaultCase{"opcode255", [](Assembler& a, VmContext*) { a.Byte(255); }, kTextBadOpcode},
        FaultCase{"callThroughZero", [](Assembler& a, VmContext*) { a.Mov(1, 0).R(OP_CALL_R, 0, 1); },
                  kTextProgramOverrun},
        FaultCase{"pushLoop", [](Assembler& a, VmContext*) { a.Label("l").PushI(1).L(OP_JMP, "l"); },
                  kTextStackOverrun},
        FaultCase{"popAtStackEnd", [](Assembler& a, VmContext*) { a.Pop(1); }, kTextStackOverrun},
        FaultCase{"retAtStackEnd", [](Assembler& a, VmContext*) { a.Ret(); }, kTextStackOverrun},
        FaultCase{"enterTooLarge", [](Assembler& a, VmContext*) { a.Enter(1000); }, kTextStackOverrun},
        FaultCase{"pushBelowStack", [](Assembler& a, VmContext* c) { a.Mov(7, c->stack + 2).Push(1); },
                  kTextStackOverrun},
        FaultCase{"popBeforeStack", [](Assembler& a, VmContext* c) { a.Mov(7, c->stack - 2).Pop(1); },
                  kTextStackOverrun},
        FaultCase{"leaveBelowStack",
                  [](Assembler& a, VmContext* c) { a.Mov(7, c->stack - 8).Leave(0); }, kTextStackOverrun},
        FaultCase{"loadNull", [](Assembler& a, VmContext*) { a.RI(OP_MOVL_RM, 1, 0); }, kTextProgramOverrun},
        FaultCase{"loadHigh", [](Assembler& a, VmContext*) { a.RI(OP_MOVL_RM, 1, 0x7FFFFFF0u); },
                  kTextProgramOverrun},
        FaultCase{"storeTop", [](Assembler& a, VmContext*) { a.Mov(2, 0xFFFFFFFEu).R(OP_MOVL_PR, 2, 1); },
                  kTextProgramOverrun},
        FaultCase{"frameStoreWraps", [](Assembler& a, VmContext*) { a.Mov(6, 0xFFFFFFFFu).SI(OP_MOVW_FR, 1, 0); },
                  kTextProgramOverrun},
        FaultCase{"incrementNull", [](Assembler& a, VmContext*) { a.Mov(2, 4).R(OP_PREINCW, 1, 2); },
                  kTextProgramOverrun},
        FaultCase{"jumpToNull", [](Assembler& a, VmContext*) { a.W(OP_JMP, 0x10); }, kTextProgramOverrun},
        FaultCase{"callUnmapped", [](Assembler& a, VmContext*) { a.Mov(1, 0x7FFF0000u).R(OP_CALL_R, 0, 1); },
                  kTextProgramOverrun}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(VmFixture, HighestStackWordIsWritableAndAllOthersToo) {
  Assembler a;
  a.Label("l").PushI(7).L(OP_JMP, "l");
  Run(a);
  EXPECT_EQ(c->r[7], c->stack);  // 64 pushes of the 256-byte stack succeeded
  EXPECT_EQ(*arena::PtrAs<uint32_t>(c->stack + 252), 7u);
  TakeReports();
}

struct TrapLog {
  static inline std::vector<uint32_t> ids;
  static inline uint32_t result = 0;
  static uint32_t Handler(uint32_t id, VmContext*) {
    ids.push_back(id);
    return result;
  }
  static uint32_t Stopper(uint32_t id, VmContext*) {
    RaiseScriptStop();
    return 0;
  }
};

TEST_F(VmFixture, TrapPassesTheNumberAndItsResultDecidesTheSlice) {
  SetTrapHandler(TrapLog::Handler);
  for (uint32_t result : {0u, 1u}) {
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    TrapLog::ids.clear();
    TrapLog::result = result;
    Assembler a;
    a.Trap(0xFFFF).Trap(0).Mov(5, 1);
    a.Place(c->image);
    RunVmSlice(c);
    if (result == 0) {
      EXPECT_EQ(TrapLog::ids, (std::vector<uint32_t>{65535, 0}));
      EXPECT_EQ(c->r[5], 1u);
    } else {
      EXPECT_EQ(TrapLog::ids, (std::vector<uint32_t>{65535}));
      EXPECT_EQ(c->ip, c->image + 3);  // just past the trap
      EXPECT_EQ(c->r[5], 0u);
    }
  }
}

TEST_F(VmFixture, DefaultTrapHandlerEndsTheSlice) {
  Assembler a;
  a.Trap(5).Mov(5, 1);
  a.Place(c->image);
  RunVmSlice(c);
  EXPECT_EQ(c->ip, c->image + 3);
  EXPECT_EQ(c->r[5], 0u);
}

TEST_F(VmFixture, StopFlagEndsTheSliceAfterTheInstruction) {
  SetTrapHandler(TrapLog::Stopper);
  Assembler a;
  a.Trap(1).Mov(5, 1);
  a.Place(c->image);
  RunVmSlice(c);
  EXPECT_EQ(c->ip, c->image + 3);
  EXPECT_EQ(c->r[5], 0u);
  RunVmSlice(c);  // a raised flag runs nothing
  EXPECT_EQ(c->ip, c->image + 3);
  EXPECT_EQ(c->state, VM_STATE_RUNNING);
}

TEST_F(VmFixture, FinishedContextNeverRunsAgain) {
  Assembler a;
  Run(Halt(a));
  ASSERT_EQ(c->state, VM_STATE_RETURNED);
  uint32_t ip = c->ip;
  RunVmSlice(c);
  EXPECT_EQ(c->ip, ip);
}

// The interpreter runs call-then-enter and leave-then-ret as pairs; every
// rule between the two holds as for any two instructions: the slice can end
// between them, the stop flag is read at the call's transfer (not between
// leave and ret, which is no transfer), the second's error is its own, and a
// rewritten second instruction runs as written. The main code opens its own
// frame (a return needs a word above the stack pointer) and ends with a
// top-level leave; f returns 42.
struct PairCase {
  const char* name;
  std::function<void(Assembler&, VmContext*)> main;  // code before the call of f, or the whole main
  std::function<void(Assembler&)> fBody;             // f's code between its enter and leave
  int slices;                                        // slices run (0: to the end)
  const char* ipLabel;                               // where ip stands after them (nullptr: not checked)
  VmState state;
  uint32_t r0;
  const char* text;  // the run's error text (nullptr: none)
};

class Pairs : public VmFixture, public ::testing::WithParamInterface<PairCase> {};

// n instructions that change nothing.
Assembler& Nops(Assembler& a, int n) {
  for (int i = 0; i < n; ++i) a.Op(OP_NOP);
  return a;
}

TEST_P(Pairs, KeepTheRulesOfTwoInstructions) {
  const PairCase& k = GetParam();
  Assembler a;
  a.Enter(0);
  k.main(a, c);
  a.L(OP_CALL_A, "f").Label("back");
  Halt(a);
  a.Label("f").Op(OP_ENTER).Label("fCount").Word(0).Label("fBody");
  k.fBody(a);
  a.Mov(0, 42).Leave(0).Label("fRet").Ret();
  a.Label("g").Mov(0, 7).Ret();  // right after f's ret
  a.Place(c->image);
  if (k.slices == 0) RunToEnd(c);
  for (int i = 0; i < k.slices; ++i) RunVmSlice(c);
  if (k.ipLabel) {
    EXPECT_EQ(c->ip, a.Addr(c->image, k.ipLabel));
  }
  EXPECT_EQ(c->state, k.state);
  EXPECT_EQ(c->r[0], k.r0);
  std::vector<std::string> texts;
  if (k.text) texts.push_back(k.text);
  EXPECT_EQ(TakeReports(), texts);
}

auto NoCode = [](Assembler&) {};
auto NoMain = [](Assembler&, VmContext*) {};
// Stores 1 into the stop flag, as a script can.
auto RaiseStop = [](Assembler& a) { a.Mov(1, 1).SI(OP_MOVL_MR, 1, ScriptStopFlagAddr()); };

INSTANTIATE_TEST_SUITE_P(
    Table, Pairs,
    ::testing::Values(
        PairCase{"bothRun", NoMain, NoCode, 0, nullptr, VM_STATE_RETURNED, 42, nullptr},
        // The call is the slice's 255th instruction: the slice ends before enter.
        PairCase{"callEndsTheSlice", [](Assembler& a, VmContext*) { Nops(a, 253); }, NoCode, 1, "f",
                 VM_STATE_RUNNING, 0, nullptr},
        PairCase{"enterStartsTheNextSlice", [](Assembler& a, VmContext*) { Nops(a, 253); }, NoCode, 2, nullptr,
                 VM_STATE_RETURNED, 42, nullptr},
        // enter, call, enter, 250 nops, mov: the leave is the 255th.
        PairCase{"leaveEndsTheSlice", NoMain, [](Assembler& a) { Nops(a, 250); }, 1, "fRet", VM_STATE_RUNNING, 42,
                 nullptr},
        PairCase{"retStartsTheNextSlice", NoMain, [](Assembler& a) { Nops(a, 250); }, 2, nullptr,
                 VM_STATE_RETURNED, 42, nullptr},
        PairCase{"stopAtTheCallLeavesEnterForLater", [](Assembler& a, VmContext*) { RaiseStop(a); }, NoCode, 1,
                 "f", VM_STATE_RUNNING, 0, nullptr},
        PairCase{"stopBeforeLeaveEndsAfterRet", NoMain, [](Assembler& a) { RaiseStop(a); }, 1, "back",
                 VM_STATE_RUNNING, 42, nullptr},
        PairCase{"enterOverrunsAfterTheCall",
                 [](Assembler& a, VmContext*) { a.Mov(1, 1000).R(OP_MOVL_MR, 0, 1).Ref("fCount"); }, NoCode, 0,
                 nullptr, VM_STATE_STOPPED, 0, kTextStackOverrun},
        // The leave restores the frame from the stack's last words; the ret
        // finds no word left to pop.
        PairCase{"retOverrunsAfterTheLeave",
                 [](Assembler& a, VmContext* c) {
                   a.Mov(7, c->stack + c->stackSize - 4 - kFrameSaveBytes).W(OP_LEAVE, 0).Ret();
                 },
                 NoCode, 0, nullptr, VM_STATE_STOPPED, 0, kTextStackOverrun},
        // f's enter becomes "jmp g" after a first call: the second call runs the jump.
        PairCase{"rewrittenEnterRunsAsWritten",
                 [](Assembler& a, VmContext*) {
                   a.L(OP_CALL_A, "f").Mov(1, OP_JMP).RL(OP_MOVL_RA, 2, "g");
                   a.R(OP_MOVB_MR, 0, 1).Ref("f").R(OP_MOVL_MR, 0, 2).Ref("fCount");
                 },
                 NoCode, 0, nullptr, VM_STATE_RETURNED, 7, nullptr},
        // f's ret becomes a nop after a first call: the second runs on into g.
        PairCase{"rewrittenRetRunsAsWritten",
                 [](Assembler& a, VmContext*) {
                   a.L(OP_CALL_A, "f").Mov(1, OP_NOP).R(OP_MOVB_MR, 0, 1).Ref("fRet");
                 },
                 NoCode, 0, nullptr, VM_STATE_RETURNED, 7, nullptr}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// The compiler's loop test "load a local; sub a constant; conditional jump"
// and loop step "lea; postop; jmp back", the sequences every loop runs: the
// rules hold between their instructions as between any two, however the
// interpreter takes them. The slice can end after any of them, the stop
// flag is read at the jumps only, an error inside stops at that instruction
// with the ones before it done, and code rewritten before it runs runs as
// written. The loop counts a
// frame word from 0 to 3: r1 = word - 3 each time round, r3 = the word
// before the step.
struct SequenceCase {
  const char* name;
  std::function<void(Assembler&, VmContext*)> before;  // code just before the loop
  int slices;                                           // slices run first
  const char* ipLabel;                                  // where ip stands after them (nullptr: not checked)
  uint32_t r1AfterSlices;
  VmState state;  // after running on to the end
  uint32_t r1, r3;
  const char* text;  // the run's error text (nullptr: none)
};

class Sequences : public VmFixture, public ::testing::WithParamInterface<SequenceCase> {};

// Instructions before the case's own code: the moves that set r6 and r3.
constexpr int kSequenceSetup = 2;

TEST_P(Sequences, KeepTheRulesOfSingleInstructions) {
  const SequenceCase& k = GetParam();
  Assembler a;
  a.Mov(6, c->image + 2048).Mov(3, 99);
  k.before(a, c);
  a.Label("load").RW(OP_MOVL_RF, 1, 6, uint32_t(-4));
  a.Label("sub").RI(OP_SUB_RI, 1, 3);
  a.Label("jump").L(OP_JGE, "done");
  a.Label("lea").R(OP_LEA, 2, 6).Label("leaDisplacement").Word(uint32_t(-4));
  a.Label("step").RW(OP_POSTOP, 3, 2, 1);
  a.Label("back").L(OP_JMP, "load");
  a.Label("done");
  Halt(a);
  a.Place(c->image);
  for (int i = 0; i < k.slices; ++i) RunVmSlice(c);
  if (k.ipLabel) {
    EXPECT_EQ(c->ip, a.Addr(c->image, k.ipLabel));
  }
  EXPECT_EQ(c->r[1], k.r1AfterSlices);
  RunToEnd(c);
  EXPECT_EQ(c->state, k.state);
  EXPECT_EQ(c->r[1], k.r1);
  EXPECT_EQ(c->r[3], k.r3);
  std::vector<std::string> texts;
  if (k.text) texts.push_back(k.text);
  EXPECT_EQ(TakeReports(), texts);
}

// n nops, so the loop's first instruction is the slice's (n + 3)th.
auto NopsBefore = [](int n) { return [n](Assembler& a, VmContext*) { Nops(a, n); }; };
// Writes op over the opcode at label, as a script can.
auto RewriteOpcode = [](Opcode op, const char* label) {
  return [op, label](Assembler& a, VmContext*) { a.Mov(4, op).R(OP_MOVB_MR, 0, 4).Ref(label); };
};

INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    ::testing::Values(
        SequenceCase{"loopRuns", NopsBefore(0), 1, nullptr, 0, VM_STATE_RETURNED, 0, 2, nullptr},
        // The slice's 255th instruction is the load, the sub, the jump, the
        // lea, the postop or the jump back.
        SequenceCase{"sliceEndsAfterTheLoad", NopsBefore(255 - kSequenceSetup - 1), 1, "sub", 0, VM_STATE_RETURNED,
                     0, 2, nullptr},
        SequenceCase{"sliceEndsAfterTheSub", NopsBefore(255 - kSequenceSetup - 2), 1, "jump", uint32_t(-3),
                     VM_STATE_RETURNED, 0, 2, nullptr},
        SequenceCase{"sliceEndsAfterTheTest", NopsBefore(255 - kSequenceSetup - 3), 1, "lea", uint32_t(-3),
                     VM_STATE_RETURNED, 0, 2, nullptr},
        SequenceCase{"sliceEndsAfterTheLea", NopsBefore(255 - kSequenceSetup - 4), 1, "step", uint32_t(-3),
                     VM_STATE_RETURNED, 0, 2, nullptr},
        SequenceCase{"sliceEndsAfterTheStep", NopsBefore(255 - kSequenceSetup - 5), 1, "back", uint32_t(-3),
                     VM_STATE_RETURNED, 0, 2, nullptr},
        SequenceCase{"sliceEndsAfterTheJumpBack", NopsBefore(255 - kSequenceSetup - 6), 1, "load", uint32_t(-3),
                     VM_STATE_RETURNED, 0, 2, nullptr},
        // A stop raised before the loop ends the slice at the jump back, the
        // step done; RunToEnd then runs nothing more.
        SequenceCase{"stopEndsTheSliceAtTheJumpBack",
                     [](Assembler& a, VmContext*) { a.Mov(1, 1).SI(OP_MOVL_MR, 1, ScriptStopFlagAddr()); }, 1,
                     "load", uint32_t(-3), VM_STATE_RUNNING, uint32_t(-3), 0, nullptr},
        // ... or at the test's jump when it is taken.
        SequenceCase{"stopEndsTheSliceAtATakenTest",
                     [](Assembler& a, VmContext* c) {
                       a.Mov(1, 5).SI(OP_MOVL_MR, 1, c->image + 2044);
                       a.Mov(1, 1).SI(OP_MOVL_MR, 1, ScriptStopFlagAddr());
                     },
                     1, "done", 2, VM_STATE_RUNNING, 2, 99, nullptr},
        // The lea's displacement rewritten to reach unmapped memory: the
        // postop stops the run after the lea, ip past the postop.
        SequenceCase{"stepFaultsAfterTheLea",
                     [](Assembler& a, VmContext* c) {
                       a.Mov(4, 0x7FFF0000u - (c->image + 2048)).R(OP_MOVL_MR, 0, 4).Ref("leaDisplacement");
                     },
                     1, "back", uint32_t(-3), VM_STATE_STOPPED, uint32_t(-3), 99, kTextProgramOverrun},
        // The sub rewritten to an add: 0 + 3 passes the test at once.
        SequenceCase{"rewrittenSubRunsAsWritten", RewriteOpcode(OP_ADD_RI, "sub"), 1, nullptr, 3, VM_STATE_RETURNED,
                     3, 99, nullptr},
        // The test's jump rewritten to jl: taken at once.
        SequenceCase{"rewrittenTestRunsAsWritten", RewriteOpcode(OP_JL, "jump"), 1, nullptr, uint32_t(-3),
                     VM_STATE_RETURNED, uint32_t(-3), 99, nullptr},
        // The step rewritten to a preop: r3 gets the word after the step.
        SequenceCase{"rewrittenStepRunsAsWritten", RewriteOpcode(OP_PREOP, "step"), 1, nullptr, 0,
                     VM_STATE_RETURNED, 0, 3, nullptr}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(VmFixture, AccessToAnotherArenaBlockWorks) {
  ScriptAddr other = arena::Alloc(64);
  *arena::PtrAs<uint32_t>(other) = 0xCAFE;
  Assembler a;
  a.RI(OP_MOVL_RM, 1, other).RI(OP_ADD_RI, 1, 1).SI(OP_MOVL_MR, 1, other + 4);
  Run(Halt(a));
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(arena::PtrAs<uint32_t>(other)[1], 0xCAFFu);
  arena::Free(other);
}

}  // namespace

namespace {

TEST_F(VmFixture, InstructionEndingAtTheLastMappedByteRuns) {
  // Place a block so that it ends exactly where mapped memory ends, and run a
  // 5-byte leave from its last five bytes.
  ScriptAddr probe = arena::Alloc(16);
  uint32_t end = arena::MappedEnd();
  uint32_t fill = end - (probe + 16);
  ScriptAddr last = fill >= 16 ? arena::Alloc(fill) : 0;
  if (last != probe + 16 || arena::MappedEnd() != end) {
    arena::Free(last);
    arena::Free(probe);
    GTEST_SKIP() << "arena layout did not allow the probe";
  }
  Assembler a;
  a.Leave(0);
  a.Place(end - 5);
  c->ip = end - 5;
  RunVmSlice(c);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_TRUE(TakeReports().empty());
  arena::Free(last);
  arena::Free(probe);
}

// Straight code whose last instruction ends at the last mapped byte, entered
// by a jump or at the start of a slice: it runs whole, with the slice length
// kept, and the fetch after it stops the run instead of reading past the end.
struct MappedEndCase {
  const char* name;
  Opcode op;           // repeated instruction
  int count;           // how many, the last one ending at the mapped end
  bool enterByJump;    // reached by a jump from the image, else c->ip points at it
  int slices;          // slices run
  uint32_t r1;         // r1 afterwards (each add_ri adds 1)
  bool overrun;        // the run stopped with the program-overrun text
};

const MappedEndCase kMappedEndCases[] = {
    {"nopsByJump", OP_NOP, 100, true, 1, 0, true},
    {"nopsAtSliceStart", OP_NOP, 100, false, 1, 0, true},
    {"addsByJump", OP_ADD_RI, 40, true, 1, 40, true},
    {"sliceLengthHolds", OP_NOP, 300, false, 1, 0, false},
    {"secondSliceReachesTheEnd", OP_NOP, 300, false, 2, 0, true},
};

TEST_F(VmFixture, StraightCodeUpToTheMappedEnd) {
  for (const MappedEndCase& k : kMappedEndCases) {
    SCOPED_TRACE(k.name);
    FreeVmContext(c);
    c = CreateVmContext(4096, 256);
    ScriptAddr probe = arena::Alloc(16);
    uint32_t end = arena::MappedEnd();
    uint32_t fill = end - (probe + 16);
    ScriptAddr last = fill >= 16 ? arena::Alloc(fill) : 0;
    uint32_t bytes = uint32_t(k.count) * uint32_t(InstructionBytes(k.op));
    if (last != probe + 16 || arena::MappedEnd() != end || end - probe < bytes) {
      arena::Free(last);
      arena::Free(probe);
      GTEST_SKIP() << "arena layout did not allow the probe";
    }
    uint32_t start = end - bytes;
    Assembler code;
    for (int i = 0; i < k.count; ++i) k.op == OP_NOP ? code.Op(OP_NOP) : code.RI(OP_ADD_RI, 1, 1);
    code.Place(start);
    Assembler jump;
    jump.W(OP_JMP, start);
    jump.Place(c->image);
    c->ip = k.enterByJump ? c->image : start;
    for (int i = 0; i < k.slices; ++i) RunVmSlice(c);
    EXPECT_EQ(c->r[1], k.r1);
    if (k.overrun) {
      EXPECT_EQ(TakeReports(), std::vector<std::string>{kTextProgramOverrun});
      EXPECT_EQ(c->state, VM_STATE_STOPPED);
      EXPECT_EQ(c->ip, end);
      ScriptStopFlag().store(0);
    } else {
      EXPECT_TRUE(TakeReports().empty());
      EXPECT_EQ(c->state, VM_STATE_RUNNING);
      EXPECT_EQ(c->ip, start + uint32_t(kSliceInstructions));
    }
    arena::Free(last);
    arena::Free(probe);
  }
}

}  // namespace

namespace {

// Forms not covered above: each program leaves its answer in r1.
struct FormCase {
  const char* name;
  std::function<void(Assembler&, uint32_t data)> build;
  uint32_t expected;
};

class OtherForms : public VmFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(OtherForms, GiveTheirResult) {
  uint32_t data = c->image + 2048;
  memcpy(arena::Ptr(data), "\x00\x01\xFF\x00\x00\x00\x00\x00\x05\x00\x00\x00", 12);
  Assembler a;
  a.Enter(0);
  GetParam().build(a, data);
  a.Leave(0);
  a.Label("f").Mov(1, 0xF00D).Ret();
  Run(a);
  EXPECT_EQ(c->state, VM_STATE_RETURNED);
  EXPECT_EQ(c->r[1], GetParam().expected);
  EXPECT_TRUE(TakeReports().empty());
}

// equal after a zero test, as r1 (jne skips the move of 1).
void EqualToR1(Assembler& a) { a.Mov(1, 0).L(OP_JNE, "ne").Mov(1, 1).Label("ne"); }

INSTANTIATE_TEST_SUITE_P(
    Table, OtherForms,
    ::testing::Values(
        FormCase{"pushPop", [](Assembler& a, uint32_t) { a.Mov(2, 5).Push(2).PushI(6).Pop(3).Pop(1); }, 5},
        FormCase{"callThroughRegister", [](Assembler& a, uint32_t) { a.RL(OP_MOVL_RA, 4, "f").R(OP_CALL_R, 0, 4); },
                 0xF00D},
        FormCase{"postincb", [](Assembler& a, uint32_t d) { a.Mov(3, d + 2).R(OP_POSTINCB, 1, 3).R(OP_MOVBL_RP, 2, 3).Mov(5, 16).R(OP_SHL, 2, 5).R(OP_ADD_RR, 1, 2); }, 0xFF},
        FormCase{"predecb", [](Assembler& a, uint32_t d) { a.Mov(3, d).R(OP_PREDECB, 1, 3); }, 0xFF},
        FormCase{"postincw", [](Assembler& a, uint32_t d) { a.Mov(3, d + 1).R(OP_POSTINCW, 1, 3).R(OP_MOVWL_RP, 2, 3).Mov(5, 16).R(OP_SHL, 2, 5).R(OP_ADD_RR, 1, 2); },
                 0xFF02FF01u},
        FormCase{"predecw", [](Assembler& a, uint32_t d) { a.Mov(3, d + 4).R(OP_PREDECW, 1, 3); }, 0xFFFF},
        FormCase{"zerobM", [](Assembler& a, uint32_t d) { a.W(OP_ZEROB_M, d); EqualToR1(a); }, 1},
        FormCase{"zerowM", [](Assembler& a, uint32_t d) { a.W(OP_ZEROW_M, d); EqualToR1(a); }, 0},
        FormCase{"zerolM", [](Assembler& a, uint32_t d) { a.W(OP_ZEROL_M, d + 4); EqualToR1(a); }, 1},
        FormCase{"zerobF", [](Assembler& a, uint32_t d) { a.Mov(6, d).W(OP_ZEROB_F, 1); EqualToR1(a); }, 0},
        FormCase{"zerowF", [](Assembler& a, uint32_t d) { a.Mov(6, d).W(OP_ZEROW_F, 2); EqualToR1(a); }, 0},
        FormCase{"zerolF", [](Assembler& a, uint32_t d) { a.Mov(6, d + 8).W(OP_ZEROL_F, uint32_t(-4)); EqualToR1(a); }, 1}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

}  // namespace
