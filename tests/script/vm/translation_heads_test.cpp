// What the translator keeps and what it refuses, counted on the running
// thread (VmTranslationStatsOfThisThread): hot loops and functions that take
// turns keep their translations, two nested loops in every code layout are
// translated once each and then run as host code, a loop holding an opcode
// the translator has no rule or no host code for is refused, and
// KELP_TRANSLATION=0 turns translation off.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script/vm/native/loop_translator.h"
#include "script/vm/translation.h"
#include "tests/script/compiler/script_harness.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

VmTranslationStats operator-(const VmTranslationStats& a, const VmTranslationStats& b) {
  return {a.translations - b.translations, a.refusals - b.refusals,     a.dropped - b.dropped,
          a.entries - b.entries,           a.hostInstructions - b.hostInstructions, a.protectCalls - b.protectCalls};
}

std::string Describe(const VmTranslationStats& s) {
  return "translations " + std::to_string(s.translations) + ", refusals " + std::to_string(s.refusals) +
         ", dropped " + std::to_string(s.dropped) + ", entries " + std::to_string(s.entries) +
         ", host instructions " + std::to_string(s.hostInstructions) + ", mprotect calls " +
         std::to_string(s.protectCalls);
}

struct Counted {
  long slices = 0;
  VmTranslationStats stats{};
};

// The gate of a script thread with nothing else to run: every next slice
// runs at once (up to a hang guard).
bool NextSliceAtOnce(void* arg) {
  Counted* r = static_cast<Counted*>(arg);
  return ++r->slices < 1000000;
}

// Runs the context to its end as a script thread does, counting slices and
// what the translator did meanwhile.
Counted RunCounted(VmContext* c) {
  Counted r;
  VmTranslationStats before = VmTranslationStatsOfThisThread();
  while (c->state == VM_STATE_RUNNING && !ScriptStopRequested() && r.slices < 1000000) {
    RunVmSlices(c, NextSliceAtOnce, &r);
    ++r.slices;
  }
  r.stats = VmTranslationStatsOfThisThread() - before;
  return r;
}

struct TranslationOn : ::testing::Test {
  void SetUp() override {
    SetVmTranslation(true);
    ScriptStopFlag().store(0);
    TakeReports();
  }
  void TearDown() override {
    SetVmTranslation(true);
    ScriptStopFlag().store(0);
  }
};

// ---------------------------------------------------------------------------
// The nested loop of a game, with 0 to 63 statements before the inner loop:
// each layout moves the inner loop's head against the outer one's.

constexpr int kOuterPasses = 1000;
constexpr int kInnerPasses = 40;

std::string NestedLoopSource(int pads) {
  std::string s = "main() {\n  int i, j, s = 0, pad = 0;\n";
  s += "  for (i = 0; i < " + std::to_string(kOuterPasses) + "; i++) {\n";
  for (int k = 0; k < pads; ++k) s += "    pad = pad + 1;\n";
  s += "    for (j = 0; j < " + std::to_string(kInnerPasses) + "; j++) s = s + j;\n  }\n  return s + pad;\n}\n";
  return s;
}

// Each layout: the inner loop and then the outer one translated, once each;
// no more than three mprotect calls per translation (two for its code, one
// when its marks open a new page) and one for the thread's first chunk; about
// one entry per slice; and all but a sliver of the instructions run as host
// code, so no layout runs slower than the interpreter alone, which runs every
// instruction.
TEST_F(TranslationOn, NestedLoopsInEveryLayoutAreTranslatedOnceAndRunAsHostCode) {
  ScriptHarness h;
  for (int pads = 0; pads < 64; ++pads) {
    SCOPED_TRACE("pad statements: " + std::to_string(pads));
    h.Write("main.c", NestedLoopSource(pads));
    std::string messages;
    VmContext* c = h.Load("main.c", &messages);
    ASSERT_NE(c, nullptr) << messages;
    Counted run = RunCounted(c);
    ASSERT_EQ(c->state, VM_STATE_RETURNED);
    EXPECT_EQ(int32_t(c->r[0]), kOuterPasses * (kInnerPasses * (kInnerPasses - 1) / 2) + pads * kOuterPasses);
    FreeVmContext(c);
    const VmTranslationStats& s = run.stats;
    SCOPED_TRACE(Describe(s) + ", slices " + std::to_string(run.slices));
    EXPECT_LE(s.translations, 2u);
    EXPECT_EQ(s.refusals, 0u);
    EXPECT_LE(s.protectCalls, 3 * s.translations + 1);
    EXPECT_LE(s.entries, uint64_t(3 * run.slices));
    uint64_t most = uint64_t(run.slices) * kSliceInstructions;  // every slice but the last is whole
    EXPECT_GE(s.hostInstructions * 10, most * 9) << "instructions the interpreter ran: at most "
                                                 << most - s.hostInstructions;
  }
}

// ---------------------------------------------------------------------------
// Eight hot loops, or eight hot functions, taking turns. Their heads are
// placed where a 64-entry table keyed by Fibonacci hashing (the head times
// 2654435761, top six bits) has one slot for all eight: a table of one head
// per slot undoes one with the next each time.

constexpr uint32_t kTurnImage = 48 * 1024;
constexpr int kTakers = 8;
constexpr int kRounds = 200;
constexpr uint32_t kPassesPerTurn = 64;

uint32_t SharedSlot(uint32_t head) { return (head * 2654435761u) >> 26; }

// Offsets in the image, at least spacing apart and after from, whose
// addresses share one slot.
std::vector<uint32_t> CollidingOffsets(uint32_t image, uint32_t from, uint32_t spacing) {
  std::vector<uint32_t> offsets;
  uint32_t slot = SharedSlot(image + from);
  for (uint32_t o = from; o + spacing < kTurnImage - 256 && offsets.size() < kTakers; ++o) {
    if (SharedSlot(image + o) != slot) continue;
    if (!offsets.empty() && o < offsets.back() + spacing) continue;
    offsets.push_back(o);
  }
  return offsets;
}

enum Takers : uint8_t { TAKERS_LOOPS, TAKERS_FUNCTIONS };

// Each turn: 64 passes of r0 += k + 1. Loops: the driver runs through the
// eight loops in turn (their heads at colliding offsets), jumping over the
// space between them; the driver itself spans too many bytes to be
// translated. Functions: the driver calls eight functions (their entries at
// colliding offsets) through r4, each one turn. (A word is pushed first: a
// return pops the word above the stack pointer, never the stack's last.)
void Turn(Assembler& a, int k) {
  std::string top = "top" + std::to_string(k);
  a.Label(top).RI(OP_ADD_RI, 0, uint32_t(k + 1)).RI(OP_SUB_RI, 1, 1).L(OP_JNE, top);
}

bool BuildTurns(Assembler& a, Takers takers, uint32_t image) {
  std::vector<uint32_t> at = CollidingOffsets(image, 256, kMaxLoopBytes / (kTakers - 1));
  if (at.size() < kTakers) return false;
  a.PushI(0).Mov(0, 0).Mov(2, kRounds).Label("driver");
  if (takers == TAKERS_LOOPS) {
    for (int k = 0; k < kTakers; ++k) {
      std::string top = "top" + std::to_string(k), next = "next" + std::to_string(k);
      a.Mov(1, kPassesPerTurn).L(OP_JMP, top);
      while (a.Here() < at[size_t(k)]) a.Op(OP_NOP);
      Turn(a, k);
      a.L(OP_JMP, next).Label(next);
    }
    a.RI(OP_SUB_RI, 2, 1).L(OP_JNE, "driver");
    return a.Leave(0).Here() < kTurnImage;
  }
  for (int k = 0; k < kTakers; ++k) a.RL(OP_MOVL_RA, 4, "f" + std::to_string(k)).R(OP_CALL_R, 0, 4);
  a.RI(OP_SUB_RI, 2, 1).L(OP_JNE, "driver").Leave(0);
  for (int k = 0; k < kTakers; ++k) {
    while (a.Here() < at[size_t(k)]) a.Op(OP_NOP);
    a.Label("f" + std::to_string(k)).Enter(0).Mov(1, kPassesPerTurn);
    Turn(a, k);
    a.Leave(0).Ret();
  }
  return a.Here() < kTurnImage;
}

class TakingTurns : public TranslationOn, public ::testing::WithParamInterface<Takers> {};

TEST_P(TakingTurns, KeepTheirTranslations) {
  Takers takers = GetParam();
  VmContext* c = CreateVmContext(kTurnImage, 4096);
  ASSERT_NE(c, nullptr);
  Assembler a;
  ASSERT_TRUE(BuildTurns(a, takers, c->image)) << "no room for eight colliding heads";
  a.Place(c->image);
  Counted run = RunCounted(c);
  ASSERT_EQ(c->state, VM_STATE_RETURNED) << ::testing::PrintToString(TakeReports());
  EXPECT_EQ(c->r[0], uint32_t(kRounds) * kPassesPerTurn * 36);  // 1 + ... + 8 per pass
  FreeVmContext(c);
  const VmTranslationStats& s = run.stats;
  SCOPED_TRACE(Describe(s));
  // In 200 rounds of turns, each loop (and each function, and the driver
  // of the calls, until its short runs send it back to the interpreter) is
  // translated once at most (a run repeated in the same place finds them
  // made), and the turns run as host code.
  uint64_t most = takers == TAKERS_LOOPS ? kTakers : 2 * kTakers + 1;
  EXPECT_LE(s.translations, most);
  EXPECT_LE(s.protectCalls, 3 * s.translations + 1);
  uint64_t turnInstructions = uint64_t(kRounds) * kTakers * 3 * kPassesPerTurn;
  EXPECT_GE(s.hostInstructions * 10, turnInstructions * 9);
}

INSTANTIATE_TEST_SUITE_P(Table, TakingTurns, ::testing::Values(TAKERS_LOOPS, TAKERS_FUNCTIONS),
                         [](const ::testing::TestParamInfo<Takers>& info) {
                           return std::string(info.param == TAKERS_LOOPS ? "loops" : "functions");
                         });

// ---------------------------------------------------------------------------
// Refusal: the translator's rule column of the opcode list decides; a loop
// or function holding an opcode without a rule, or with a host-code rule the
// translator writes no code for, is not translated at all.

struct RefusalCase {
  const char* name;
  Opcode op;             // held by the loop (or the function)
  TranslationRule rule;  // the rule the translator is given for it
  bool function;         // a function holding it, not a loop
  bool translated;
};

const RefusalCase kRefusals[] = {
    {"knownOpcodeIsTranslated", OP_XOR, TRANSLATION_HOST, false, true},
    {"opcodeWithoutARuleRefusesTheLoop", OP_XOR, TRANSLATION_NONE, false, false},
    {"opcodeWithoutARuleRefusesTheFunction", OP_XOR, TRANSLATION_NONE, true, false},
    {"hostRuleWithoutHostCodeRefusesTheLoop", OP_FADD, TRANSLATION_HOST, false, false},
    {"opcodeLeftToTheInterpreterIsTranslatedAround", OP_FADD, TRANSLATION_INTERPRETER, false, true},
};

// r0 op= r1, 100 times; or the same in a function that ends in ret.
Assembler HoldingOne(Opcode op, bool function) {
  Assembler a;
  if (function) return a.Enter(0).R(op, 0, 1).Leave(0).Ret();
  a.Mov(1, 100).Label("top").R(op, 0, 1).RI(OP_SUB_RI, 1, 1).Label("jump").L(OP_JNE, "top");
  return a.Leave(0);
}

bool Translates(const Assembler& a, uint32_t image, bool function, const TranslationRule* rules) {
  a.Place(image);
  LoopTranslateEnv env{&ScriptStopFlag(), ScriptStopFlagAddr(), rules};
  uint32_t span = arena::MappedEnd() - arena::kFirstAddr;
  x64::Emitter e;
  std::vector<CodePiece> pieces;
  if (function) return TranslateFunction(arena::Base(), span, image, env, &e, &pieces);
  return TranslateLoop(arena::Base(), span, a.Addr(image, "top"), a.Addr(image, "jump"), env, &e, &pieces) &&
         !e.bytes.empty();
}

class Refusals : public TranslationOn, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, FollowTheRuleColumn) {
  const RefusalCase& k = GetParam();
  VmContext* c = CreateVmContext(4096, 1024);
  ASSERT_NE(c, nullptr);
  TranslationRule rules[kOpcodeCount];
  memcpy(rules, kOpcodeTranslationRules, sizeof rules);
  rules[k.op] = k.rule;
  Assembler a = HoldingOne(k.op, k.function);
  EXPECT_EQ(Translates(a, c->image, k.function, rules), k.translated);
  FreeVmContext(c);
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Every opcode the list gives a host-code rule has host code: a loop holding
// it translates with the list as it is.
TEST_F(TranslationOn, EveryHostRuleHasHostCode) {
  VmContext* c = CreateVmContext(4096, 1024);
  ASSERT_NE(c, nullptr);
  int hostRules = 0;
  for (int op = 0; op < kOpcodeCount; ++op) {
    if (OpcodeTranslationRule(op) != TRANSLATION_HOST) continue;
    ++hostRules;
    Assembler a;
    a.Mov(1, 100).Label("top").Op(Opcode(op));
    for (int k = 1; k < InstructionBytes(op); ++k) a.Byte(k == 1 ? RegPair(2, 3) : 0);
    a.RI(OP_SUB_RI, 1, 1).Label("jump").L(OP_JNE, "top").Leave(0);
    a.Place(c->image);
    LoopTranslateEnv env{&ScriptStopFlag(), ScriptStopFlagAddr(), kOpcodeTranslationRules};
    x64::Emitter e;
    std::vector<CodePiece> pieces;
    EXPECT_TRUE(TranslateLoop(arena::Base(), arena::MappedEnd() - arena::kFirstAddr, a.Addr(c->image, "top"),
                              a.Addr(c->image, "jump"), env, &e, &pieces))
        << "opcode " << op;
  }
  EXPECT_GT(hostRules, 60);
  FreeVmContext(c);
}

// ---------------------------------------------------------------------------
// The switch in the environment.

TEST(TranslationSwitch, OnlyZeroTurnsItOff) {
  struct Value {
    const char* text;
    bool on;
  };
  const Value values[] = {{nullptr, true}, {"", true}, {"1", true}, {"0", false}, {"00", true}, {"off", true}};
  for (const Value& v : values) EXPECT_EQ(TranslationWantedBy(v.text), v.on) << (v.text ? v.text : "(unset)");
}

// With KELP_TRANSLATION=0 read, a hot loop runs without a translation and
// gives the same result; unset again, it is translated.
TEST_F(TranslationOn, KelpTranslationZeroInTheEnvironmentTurnsItOff) {
  const char* old = getenv("KELP_TRANSLATION");
  std::string saved = old ? old : "";
  for (bool off : {true, false}) {
    SCOPED_TRACE(off ? "KELP_TRANSLATION=0" : "KELP_TRANSLATION unset");
    if (off) setenv("KELP_TRANSLATION", "0", 1);
    else unsetenv("KELP_TRANSLATION");
    LoadVmTranslationSetting();
    EXPECT_EQ(VmTranslationOn(), !off);
    VmContext* c = CreateVmContext(4096, 1024);
    ASSERT_NE(c, nullptr);
    Assembler a;
    a.Mov(0, 0).Mov(1, 5000).Label("top").R(OP_ADD_RR, 0, 1).RI(OP_SUB_RI, 1, 1).L(OP_JNE, "top").Leave(0);
    a.Place(c->image);
    Counted run = RunCounted(c);
    EXPECT_EQ(c->r[0], 5000u * 5001u / 2);
    EXPECT_LE(run.stats.translations, off ? 0u : 1u);
    EXPECT_EQ(run.stats.hostInstructions == 0, off);
    FreeVmContext(c);
  }
  if (old) setenv("KELP_TRANSLATION", saved.c_str(), 1);
  LoadVmTranslationSetting();
}

}  // namespace
