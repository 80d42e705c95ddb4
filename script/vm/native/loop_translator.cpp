// Host code for one loop of script bytecode (see loop_translator.h).
#include "script/vm/native/loop_translator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/arena.h"
#include "platform/code_marks.h"
#include "script/vm/context.h"
#include "script/vm/native/native_loops.h"
#include "script/vm/opcodes.h"

using namespace x64;

namespace {

// Fixed host registers of translated code.
constexpr Reg kBase = RBX;      // arena base
constexpr Reg kContext = RBP;   // VmContext*
constexpr Reg kChanged = RSI;   // the thread's code-changed word (its address)
constexpr Reg kLeft = RDI;      // instructions left in the slice
constexpr Reg kAddr = RAX;      // scratch: the script address of an access
constexpr Reg kScratch = RCX;   // scratch
constexpr Reg kValue = RDX;     // scratch
constexpr Reg kFirstScriptReg = R8;

constexpr Reg Host(uint32_t vmReg) { return Reg(kFirstScriptReg + (vmReg & 7)); }
constexpr Reg kFrame = Host(kFrameRegister);
constexpr Reg kStack = Host(kStackRegister);

// The mapped span less 4, in the slot the entry pushed last.
const Mem kSpanLess4 = At(RSP, 0);

Mem ContextField(size_t offset) { return At(kContext, int32_t(offset)); }
const Mem kEqual = At(kContext, int32_t(offsetof(VmContext, equal)));
const Mem kLess = At(kContext, int32_t(offsetof(VmContext, less)));
const Mem kBelow = At(kContext, int32_t(offsetof(VmContext, below)));
Mem ScriptReg(int i) { return ContextField(offsetof(VmContext, r) + 4 * size_t(i)); }

// What the translator does with an instruction.
enum Handling : uint8_t {
  HANDLE_NATIVE,    // host code of its own
  HANDLE_JUMP,      // a jump or conditional jump (ends its group)
  HANDLE_CALL,      // a call whose function is translated with the loop (ends its group)
  HANDLE_RETURN,    // the return of such a function (ends its group)
  HANDLE_LEAVE,     // left to the interpreter: the host code exits before it
  HANDLE_REFUSE,    // no rule: the loop or function holding it is not translated
};

// The handling an opcode's rule gives before calls are linked: a call and a
// return start as the interpreter's. A byte past the opcode list is the
// interpreter's too, which reports it as a bad opcode.
Handling HandlingOf(uint8_t op, const TranslationRule* rules) {
  if (op >= kOpcodeCount) return HANDLE_LEAVE;
  switch (rules[op]) {
    case TRANSLATION_HOST: return HANDLE_NATIVE;
    case TRANSLATION_JUMP: return HANDLE_JUMP;
    case TRANSLATION_CALL: case TRANSLATION_RETURN: case TRANSLATION_INTERPRETER: return HANDLE_LEAVE;
    case TRANSLATION_NONE: break;
  }
  return HANDLE_REFUSE;
}

// The loads, stores and zero tests: how each forms its address and what it
// does with the bytes there.
enum AddressForm : uint8_t {
  FORM_M,  // the absolute address in the instruction
  FORM_F,  // r6 + the displacement in the instruction
  FORM_P,  // the address in a register (s for loads and tests, d for stores)
};
enum AccessKind : uint8_t {
  ACCESS_LOAD,         // rd = the bytes, zero-extended
  ACCESS_LOAD_SIGNED,  // rd = the bytes, sign-extended
  ACCESS_STORE,        // the bytes = rs
  ACCESS_ZERO_TEST,    // equal = (the bytes == 0)
};
struct AccessRow {
  Opcode op;
  AddressForm form;
  AccessKind kind;
  Width width;
};
// clang-format off
constexpr AccessRow kAccessRows[] = {
    {OP_MOVBL_RM,  FORM_M, ACCESS_LOAD,        WIDTH_8},
    {OP_MOVSBL_RM, FORM_M, ACCESS_LOAD_SIGNED, WIDTH_8},
    {OP_MOVWL_RM,  FORM_M, ACCESS_LOAD,        WIDTH_16},
    {OP_MOVSWL_RM, FORM_M, ACCESS_LOAD_SIGNED, WIDTH_16},
    {OP_MOVL_RM,   FORM_M, ACCESS_LOAD,        WIDTH_32},
    {OP_MOVBL_RF,  FORM_F, ACCESS_LOAD,        WIDTH_8},
    {OP_MOVSBL_RF, FORM_F, ACCESS_LOAD_SIGNED, WIDTH_8},
    {OP_MOVWL_RF,  FORM_F, ACCESS_LOAD,        WIDTH_16},
    {OP_MOVSWL_RF, FORM_F, ACCESS_LOAD_SIGNED, WIDTH_16},
    {OP_MOVL_RF,   FORM_F, ACCESS_LOAD,        WIDTH_32},
    {OP_MOVBL_RP,  FORM_P, ACCESS_LOAD,        WIDTH_8},
    {OP_MOVSBL_RP, FORM_P, ACCESS_LOAD_SIGNED, WIDTH_8},
    {OP_MOVWL_RP,  FORM_P, ACCESS_LOAD,        WIDTH_16},
    {OP_MOVSWL_RP, FORM_P, ACCESS_LOAD_SIGNED, WIDTH_16},
    {OP_MOVL_RP,   FORM_P, ACCESS_LOAD,        WIDTH_32},
    {OP_MOVB_MR,   FORM_M, ACCESS_STORE,       WIDTH_8},
    {OP_MOVW_MR,   FORM_M, ACCESS_STORE,       WIDTH_16},
    {OP_MOVL_MR,   FORM_M, ACCESS_STORE,       WIDTH_32},
    {OP_MOVB_FR,   FORM_F, ACCESS_STORE,       WIDTH_8},
    {OP_MOVW_FR,   FORM_F, ACCESS_STORE,       WIDTH_16},
    {OP_MOVL_FR,   FORM_F, ACCESS_STORE,       WIDTH_32},
    {OP_MOVB_PR,   FORM_P, ACCESS_STORE,       WIDTH_8},
    {OP_MOVW_PR,   FORM_P, ACCESS_STORE,       WIDTH_16},
    {OP_MOVL_PR,   FORM_P, ACCESS_STORE,       WIDTH_32},
    {OP_ZEROB_M,   FORM_M, ACCESS_ZERO_TEST,   WIDTH_8},
    {OP_ZEROW_M,   FORM_M, ACCESS_ZERO_TEST,   WIDTH_16},
    {OP_ZEROL_M,   FORM_M, ACCESS_ZERO_TEST,   WIDTH_32},
    {OP_ZEROB_F,   FORM_F, ACCESS_ZERO_TEST,   WIDTH_8},
    {OP_ZEROW_F,   FORM_F, ACCESS_ZERO_TEST,   WIDTH_16},
    {OP_ZEROL_F,   FORM_F, ACCESS_ZERO_TEST,   WIDTH_32},
};
// clang-format on

const AccessRow* AccessOf(uint8_t op) {
  for (const AccessRow& row : kAccessRows)
    if (row.op == op) return &row;
  return nullptr;
}

// One decoded instruction of the loop.
struct Insn {
  uint32_t ip;
  uint8_t op;
  uint8_t d, s;       // register nibbles (& 7)
  uint32_t word;      // the 32-bit operand, if any
  TranslationRule rule;
  Handling handling;
  bool groupStart;    // a group begins here (its count is taken here)
  int groupCount;     // instructions of its group
  int posInGroup;     // 0-based place in its group
  int target;         // a jump's (or translated call's) target as an instruction index, -1 when outside
  int piece;          // the code piece it came from (0: the loop or function translated, then functions it calls)
};

// A span of code the translation was made from, with its instructions.
struct PieceRange {
  uint32_t start, length;
};

// Pending exit: a jump field that goes to code handing the interpreter ip.
struct ExitStub {
  size_t field;
  uint32_t ip;
  int32_t giveBack;   // instructions taken from edi that did not run
  uint32_t kind;      // NativeExit, with NATIVE_EXIT_CODE_WRITTEN or not
  size_t resumeAt;    // NATIVE_EXIT_SLICE: offset in the emitted code to go on at
};

struct Writer {
  Emitter& e;
  const LoopTranslateEnv& env;
  std::vector<Insn>& insns;
  std::vector<std::vector<int>> callsOf;         // per piece: the calls that enter it
  std::vector<size_t> groupOffset;               // per instruction: offset of its group's start (labels)
  std::vector<std::pair<size_t, int>> toLabel;   // jump fields to the group start of an instruction
  std::vector<ExitStub> stubs;

  void Exit(size_t field, uint32_t ip, int32_t giveBack, uint32_t kind, size_t resumeAt = 0) {
    stubs.push_back({field, ip, giveBack, kind, resumeAt});
  }
  // Instructions of the group not yet run when instruction i has not run.
  static int32_t NotRunFrom(const Insn& i) { return i.groupCount - i.posInGroup; }

  // Leaves for the interpreter before instruction i when the condition holds.
  void LeaveBeforeIf(Cond cc, const Insn& i) { Exit(e.Jcc(cc), i.ip, NotRunFrom(i), NATIVE_EXIT_AT); }

  // eax = the access's script address; leaves before i when the n bytes from
  // it are not inside the mapped span (conservatively: any access is checked
  // as 4 bytes, and the interpreter redoes the rare one at the very end).
  void CheckedAddress(const Insn& i) {
    e.Lea32(kScratch, At(kAddr, -int32_t(arena::kFirstAddr)));
    e.AluLoad(ALU_CMP, kScratch, kSpanLess4);
    LeaveBeforeIf(CC_A, i);
  }
  static Mem Bytes() { return At(kBase, kAddr, 0); }

  // One row of the access table: the address into eax, checked, then the
  // load, store or test.
  void Access(const Insn& i, const AccessRow& row) {
    if (row.form == FORM_M) e.MovImm32(kAddr, i.word);
    else if (row.form == FORM_F) e.Lea32(kAddr, At(kFrame, int32_t(i.word)));
    else e.Mov32(kAddr, Host(row.kind == ACCESS_STORE ? i.d : i.s));
    CheckedAddress(i);
    Reg d = row.kind == ACCESS_ZERO_TEST ? kValue : Host(i.d);
    bool sign = row.kind == ACCESS_LOAD_SIGNED;
    switch (row.kind) {
      case ACCESS_STORE:
        e.Store(row.width, Bytes(), Host(i.s));
        CodeWrittenCheck(i, row.width);
        return;
      default:
        if (row.width == WIDTH_8) sign ? e.LoadSx8(d, Bytes()) : e.LoadZx8(d, Bytes());
        else if (row.width == WIDTH_16) sign ? e.LoadSx16(d, Bytes()) : e.LoadZx16(d, Bytes());
        else e.Load32(d, Bytes());
        break;
    }
    if (row.kind == ACCESS_ZERO_TEST) {
      e.Test32(kValue, kValue);
      e.SetccMem(CC_E, kEqual);
    }
  }

  // After a store of n bytes at eax (n 1, 2, 4 or 24): when a mark says
  // host code was made from any of them (this translation's own code or any
  // other thread's), leave after i (at nextIp, as kind) flagged as a write
  // into code: the thread announces it, and the interpreter runs the new
  // bytes. The marks of eax lie at rbx + 2^31 + eax.
  void CodeWrittenCheck(const Insn& i, int n, uint32_t nextIp, NativeExit kind) {
    e.Lea32(kScratch, At(kAddr, int32_t(uint32_t(code_marks::kMarkOffset))));
    if (n <= 4) {
      e.CmpMemImm8(Width(n), At(kBase, kScratch), 0);
      Exit(e.Jcc(CC_NE), nextIp, NotRunFrom(i) - 1, kind | NATIVE_EXIT_CODE_WRITTEN);
      return;
    }
    for (int at = 0; at < n; at += 8) {
      e.CmpMemImm8(WIDTH_64, At(kBase, kScratch, at), 0);
      Exit(e.Jcc(CC_NE), nextIp, NotRunFrom(i) - 1, kind | NATIVE_EXIT_CODE_WRITTEN);
    }
  }
  void CodeWrittenCheck(const Insn& i, int n) {
    CodeWrittenCheck(i, n, i.ip + InstructionBytes(i.op), NATIVE_EXIT_AT);
  }
  // A transfer (a taken jump, a call or a return) reads the stop flag, as the
  // interpreter does, and the thread's code-changed word: either one set
  // leaves with the ip the transfer went to.
  void TransferChecks(uint32_t ip) {
    if (env.stopAddr) {
      e.Load32(kAddr, At(kBase, int32_t(env.stopAddr)));
    } else {
      e.MovImm64(kAddr, reinterpret_cast<uint64_t>(env.stop));
      e.Load32(kAddr, At(kAddr));
    }
    e.AluLoad(ALU_OR, kAddr, At(kChanged));
    Exit(e.Jcc(CC_NE), ip, 0, NATIVE_EXIT_JUMPED);
  }

  // eax = the address in a script register, checked.
  void PointerAddress(const Insn& i, uint32_t reg) {
    e.Mov32(kAddr, Host(reg));
    CheckedAddress(i);
  }

  // Leaves before i unless (addr - stack) + extra, at host width, is below
  // (Cond CC_AE) or at most (CC_A) the stack size: the interpreter's
  // one-comparison tests of a stack word, a pop and a frame.
  void StackCheck(const Insn& i, Reg addr, int32_t extra, Cond fails) {
    e.Mov32(kScratch, addr);
    e.AluLoad(ALU_SUB, kScratch, ContextField(offsetof(VmContext, stack)));
    e.Lea64(kScratch, At(kScratch, extra));
    e.Load32(kValue, ContextField(offsetof(VmContext, stackSize)));
    e.Alu64(ALU_CMP, kScratch, kValue);
    LeaveBeforeIf(fails, i);
  }

  void SetCompareFlags() {
    e.SetccMem(CC_E, kEqual);
    e.SetccMem(CC_L, kLess);
    e.SetccMem(CC_B, kBelow);
  }

  // The stack word below SP: eax = SP - 4, leaving before i unless
  // [eax, eax + 4) lies in the stack block.
  void PushAddress(const Insn& i) {
    e.Lea32(kAddr, At(kStack, -4));
    StackCheck(i, kAddr, 4, CC_A);
  }

  bool Instruction(const Insn& i);
  void Call(const Insn& i);
  void Return(const Insn& i);
  void Jump(const Insn& i, const Insn* previous);
  void TakenJump(const Insn& i);
  void Finish();
};

// False when the writer has no host code for the instruction.
bool Writer::Instruction(const Insn& i) {
  Reg d = Host(i.d), s = Host(i.s);
  if (const AccessRow* row = AccessOf(i.op)) {
    Access(i, *row);
    return true;
  }
  switch (i.op) {
    case OP_NOP: break;
    case OP_XCHG:
      e.Mov32(kValue, d);
      e.Mov32(d, s);
      e.Mov32(s, kValue);
      break;
    case OP_MOVL_RR: e.Mov32(d, s); break;
    case OP_MOVL_RI: case OP_MOVL_RA: e.MovImm32(d, i.word); break;
    case OP_LEA: e.Lea32(d, At(kFrame, int32_t(i.word))); break;
    case OP_PUSH_R:
      PushAddress(i);
      e.Store32(Bytes(), s);  // before SP moves: a push of r7 pushes the old SP
      e.Mov32(kStack, kAddr);
      CodeWrittenCheck(i, 4);
      break;
    case OP_PUSH_I:
      PushAddress(i);
      e.StoreImm32(Bytes(), i.word);
      e.Mov32(kStack, kAddr);
      CodeWrittenCheck(i, 4);
      break;
    case OP_POP:
      // The word at SP and the new SP lie in the block: (SP - stack) + 4 < stackSize.
      e.Mov32(kAddr, kStack);
      StackCheck(i, kAddr, 4, CC_AE);
      e.Load32(kValue, Bytes());
      e.Lea32(kStack, At(kAddr, 4));
      e.Mov32(d, kValue);  // after SP: a pop into r7 keeps the word
      break;
    case OP_PREOP:
      PointerAddress(i, i.s);
      e.Load32(kValue, Bytes());
      e.AluImm(ALU_ADD, kValue, i.word);
      e.Store32(Bytes(), kValue);
      e.Mov32(d, kValue);
      CodeWrittenCheck(i, 4);
      break;
    case OP_POSTOP:
      PointerAddress(i, i.s);
      e.Load32(kValue, Bytes());
      e.Lea32(kScratch, At(kValue, int32_t(i.word)));
      e.Store32(Bytes(), kScratch);
      e.Mov32(d, kValue);
      CodeWrittenCheck(i, 4);
      break;
    case OP_PREINCB: case OP_PREDECB: case OP_PREINCW: case OP_PREDECW: {
      bool byte = i.op == OP_PREINCB || i.op == OP_PREDECB;
      bool up = i.op == OP_PREINCB || i.op == OP_PREINCW;
      PointerAddress(i, i.s);
      byte ? e.LoadZx8(kValue, Bytes()) : e.LoadZx16(kValue, Bytes());
      e.AluImm(ALU_ADD, kValue, up ? 1u : 0xFFFFFFFFu);
      byte ? e.Zx8(kValue, kValue) : e.Zx16(kValue, kValue);
      e.Store(byte ? WIDTH_8 : WIDTH_16, Bytes(), kValue);
      e.Mov32(d, kValue);
      CodeWrittenCheck(i, byte ? 1 : 2);
      break;
    }
    case OP_POSTINCB: case OP_POSTDECB: case OP_POSTINCW: case OP_POSTDECW: {
      bool byte = i.op == OP_POSTINCB || i.op == OP_POSTDECB;
      bool up = i.op == OP_POSTINCB || i.op == OP_POSTINCW;
      PointerAddress(i, i.s);
      byte ? e.LoadZx8(kValue, Bytes()) : e.LoadZx16(kValue, Bytes());
      e.Lea32(kScratch, At(kValue, up ? 1 : -1));
      e.Store(byte ? WIDTH_8 : WIDTH_16, Bytes(), kScratch);
      e.Mov32(d, kValue);
      CodeWrittenCheck(i, byte ? 1 : 2);
      break;
    }
    case OP_ENTER: {
      // The frame's words and the new SP inside the stack block by the
      // interpreter's one-comparison test; anything else it decides itself.
      int32_t drop = int32_t(i.word + kFrameSaveBytes);
      e.Mov32(kAddr, kStack);
      e.Lea32(kValue, At(kAddr, -drop));  // the new SP
      StackCheck(i, kValue, drop, CC_A);
      for (int k = 0; k < 6; ++k)  // r1..r6 below the old SP, r1 lowest
        e.Store32(At(kBase, kAddr, 4 * k - int32_t(kFrameSaveBytes)), Host(uint32_t(1 + k)));
      e.Lea32(kStack, At(kAddr, -drop));
      e.Lea32(kFrame, At(kAddr, -4));
      e.Lea32(kAddr, At(kAddr, -int32_t(kFrameSaveBytes)));
      CodeWrittenCheck(i, int(kFrameSaveBytes));
      break;
    }
    case OP_LEAVE:
      // Saved words below the new SP in the block; the end of an activation
      // and an overrun are the interpreter's.
      e.Lea32(kAddr, At(kStack, int32_t(i.word)));
      StackCheck(i, kAddr, int32_t(kFrameSaveBytes), CC_AE);
      for (int k = 0; k < 6; ++k) e.Load32(Host(uint32_t(1 + k)), At(kBase, kAddr, 4 * k));
      e.Lea32(kStack, At(kAddr, int32_t(kFrameSaveBytes)));
      break;
    case OP_CMPL_RR: e.Alu(ALU_CMP, d, s); SetCompareFlags(); break;
    case OP_CMP_RI: e.AluImm(ALU_CMP, d, i.word); SetCompareFlags(); break;
    case OP_SUB_RR: e.Alu(ALU_SUB, d, s); SetCompareFlags(); break;
    case OP_SUB_RI: e.AluImm(ALU_SUB, d, i.word); SetCompareFlags(); break;
    case OP_SET:
      e.MovImm32(kValue, 0);
      e.Test32(s, s);
      e.SetccReg(CC_E, kValue);
      e.Mov32(d, kValue);
      break;
    case OP_ADD_RR: e.Alu(ALU_ADD, d, s); break;
    case OP_ADD_RI: e.AluImm(ALU_ADD, d, i.word); break;
    case OP_MUL: e.Imul32(d, s); break;
    case OP_DIV: case OP_MOD:
      // A divisor of 0 or -1 goes to the interpreter (its error and its wrap).
      e.Mov32(kScratch, s);
      e.Lea32(kValue, At(kScratch, 1));
      e.AluImm(ALU_CMP, kValue, 1);
      LeaveBeforeIf(CC_BE, i);
      e.Mov32(kAddr, d);
      e.Cdq();
      e.Unary(UNARY_IDIV, kScratch);
      e.Mov32(d, i.op == OP_DIV ? kAddr : kValue);
      break;
    case OP_SHL: case OP_SHR: case OP_SAR:
      e.Mov32(kScratch, s);
      e.ShiftCl(i.op == OP_SHL ? SHIFT_SHL : i.op == OP_SHR ? SHIFT_SHR : SHIFT_SAR, d);
      break;
    case OP_NEG: case OP_NOT:
      e.Mov32(kValue, s);
      e.Unary(i.op == OP_NEG ? UNARY_NEG : UNARY_NOT, kValue);
      e.Mov32(d, kValue);
      break;
    case OP_AND: e.Alu(ALU_AND, d, s); break;
    case OP_OR: e.Alu(ALU_OR, d, s); break;
    case OP_XOR: e.Alu(ALU_XOR, d, s); break;
    default: return false;  // a host-code rule without host code: refused
  }
  return true;
}

// The taken side of a jump (the last instruction of its group): the stop flag
// ends the slice at a taken jump as in the interpreter; inside the loop the
// jump goes to its target's group, anywhere else it leaves.
void Writer::TakenJump(const Insn& i) {
  uint32_t target = i.word;
  if (i.target < 0) {
    Exit(e.Jmp(), target, 0, NATIVE_EXIT_JUMPED);
    return;
  }
  TransferChecks(target);
  toLabel.push_back({e.Jmp(), i.target});
}

// A call of a function translated with the loop: push the return address and
// go on in the function's code.
void Writer::Call(const Insn& i) {
  PushAddress(i);
  e.StoreImm32(Bytes(), i.ip + InstructionBytes(i.op));
  e.Mov32(kStack, kAddr);
  CodeWrittenCheck(i, 4, i.word, NATIVE_EXIT_JUMPED);
  TransferChecks(i.word);
  toLabel.push_back({e.Jmp(), i.target});
}

// The return of such a function: when the word at SP is the address one of
// its calls pushed, pop it and go on after that call; any other leaves for
// the interpreter before the return, which runs it.
void Writer::Return(const Insn& i) {
  e.Mov32(kAddr, kStack);
  StackCheck(i, kAddr, 4, CC_AE);
  e.Load32(kValue, Bytes());
  std::vector<std::pair<size_t, int>> matched;  // jump field, call index
  for (int call : callsOf[size_t(i.piece)]) {
    e.AluImm(ALU_CMP, kValue, insns[size_t(call)].ip + InstructionBytes(insns[size_t(call)].op));
    matched.push_back({e.Jcc(CC_E), call});
  }
  LeaveBeforeIf(CC_NE, i);
  for (auto& [field, call] : matched) {
    e.PatchRel32(field, e.Here());
    e.Lea32(kStack, At(kAddr, 4));
    TransferChecks(insns[size_t(call)].ip + InstructionBytes(insns[size_t(call)].op));
    toLabel.push_back({e.Jmp(), call + 1});
  }
}

// The conditions of the conditional jumps, read from the host flags a compare
// just before left, or from the context's flag bytes.
Cond HostCondition(uint8_t op) {
  switch (op) {
    case OP_JE: return CC_E;
    case OP_JNE: return CC_NE;
    case OP_JG: return CC_G;
    case OP_JGE: return CC_GE;
    case OP_JL: return CC_L;
    case OP_JLE: return CC_LE;
    case OP_JA: return CC_A;
    case OP_JAE: return CC_AE;
    case OP_JB: return CC_B;
    default: return CC_BE;
  }
}

bool IsCompare(uint8_t op) {
  return op == OP_CMPL_RR || op == OP_CMP_RI || op == OP_SUB_RR || op == OP_SUB_RI;
}
bool IsZeroTest(uint8_t op) { return op >= OP_ZEROB_M && op <= OP_ZEROL_F; }

void Writer::Jump(const Insn& i, const Insn* previous) {
  if (i.op == OP_JMP) {
    TakenJump(i);
    return;
  }
  // previous ran just before in the same group: its host flags are still live.
  bool hostFlags = previous && !i.groupStart &&
                   (IsCompare(previous->op) || (IsZeroTest(previous->op) && (i.op == OP_JE || i.op == OP_JNE)));
  if (hostFlags) {
    size_t notTaken = e.Jcc(Invert(HostCondition(i.op)));
    TakenJump(i);
    e.PatchRel32(notTaken, e.Here());
    return;
  }
  std::vector<size_t> taken;
  bool signedKind = i.op == OP_JG || i.op == OP_JGE || i.op == OP_JL || i.op == OP_JLE;
  Mem order = signedKind ? kLess : kBelow;
  switch (i.op) {
    case OP_JE: e.CmpByteImm(kEqual, 0); taken.push_back(e.Jcc(CC_NE)); break;
    case OP_JNE: e.CmpByteImm(kEqual, 0); taken.push_back(e.Jcc(CC_E)); break;
    case OP_JG: case OP_JA:  // neither less/below nor equal
      e.LoadByte(kAddr, order);
      e.OrByteLoad(kAddr, kEqual);
      taken.push_back(e.Jcc(CC_E));
      break;
    case OP_JLE: case OP_JBE:  // less/below or equal
      e.LoadByte(kAddr, order);
      e.OrByteLoad(kAddr, kEqual);
      taken.push_back(e.Jcc(CC_NE));
      break;
    case OP_JL: case OP_JB: {  // less/below and not equal
      e.CmpByteImm(kEqual, 0);
      size_t notTaken = e.Jcc(CC_NE);
      e.CmpByteImm(order, 0);
      taken.push_back(e.Jcc(CC_NE));
      e.PatchRel32(notTaken, e.Here());
      break;
    }
    default:  // JGE, JAE: not less/below, or equal
      e.CmpByteImm(kEqual, 0);
      taken.push_back(e.Jcc(CC_NE));
      e.CmpByteImm(order, 0);
      taken.push_back(e.Jcc(CC_E));
      break;
  }
  size_t notTaken = e.Jmp();
  for (size_t field : taken) e.PatchRel32(field, e.Here());
  TakenJump(i);
  e.PatchRel32(notTaken, e.Here());
}

// The translation's own exit: the script registers back into the context,
// then eax ip, edx the NativeExit, ecx the resume offset and edi the
// instructions left into the NativeRun the entry kept on the stack (under
// the span's slot), and the entry's caller's registers back.
void WriteExit(Emitter& e) {
  for (int i = 0; i < 8; ++i) e.Store32(ScriptReg(i), Host(uint32_t(i)));
  e.Pop(R8);  // the span
  e.Pop(R8);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, ip))), RAX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, exit))), RDX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, resume))), RCX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, left))), kLeft);
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) e.Pop(r);
  e.Ret();
}

void Writer::Finish() {
  for (auto& [field, index] : toLabel) e.PatchRel32(field, groupOffset[size_t(index)]);
  std::vector<size_t> toExit;
  for (const ExitStub& stub : stubs) {
    e.PatchRel32(stub.field, e.Here());
    if (stub.giveBack) e.AluImm(ALU_ADD, kLeft, uint32_t(stub.giveBack));
    e.MovImm32KeepFlags(RAX, stub.ip);
    e.MovImm32KeepFlags(RDX, stub.kind);
    e.MovImm32KeepFlags(RCX, uint32_t(stub.resumeAt));
    toExit.push_back(e.Jmp());
  }
  for (size_t field : toExit) e.PatchRel32(field, e.Here());
  WriteExit(e);
}

}  // namespace

namespace {

// Copies the mapped bytes from start on, at most kMaxLoopBytes.
bool Snapshot(const uint8_t* base, uint32_t span, uint32_t start, std::vector<uint8_t>* bytes) {
  uint32_t from = start - arena::kFirstAddr;
  if (from >= span) return false;
  uint32_t n = std::min<uint32_t>(span - from, kMaxLoopBytes);
  bytes->assign(base + start, base + start + n);
  return true;
}

// Frame counts up to this are opened and closed in host code.
constexpr uint32_t kLargestHostFrame = 0x7FFF0000u;

Insn DecodeAt(const uint8_t* code, uint32_t at, uint32_t start, int piece, const TranslationRule* rules) {
  Insn i{};
  uint8_t op = code[at];
  i.ip = start + at;
  i.op = op;
  i.rule = op < kOpcodeCount ? rules[op] : TRANSLATION_INTERPRETER;
  i.handling = HandlingOf(op, rules);
  i.target = -1;
  i.piece = piece;
  if (op < kOpcodeCount) {
    OperandLayout layout = OpcodeLayout(op);
    const uint8_t* operands = code + at + 1;
    if (layout == OPERANDS_REG || layout == OPERANDS_REG_WORD) {
      i.d = operands[0] & 7;
      i.s = (operands[0] >> 4) & 7;
    }
    if (layout == OPERANDS_WORD) memcpy(&i.word, operands, 4);
    if (layout == OPERANDS_REG_WORD) memcpy(&i.word, operands + 1, 4);
  }
  if ((op == OP_ENTER || op == OP_LEAVE) && i.word > kLargestHostFrame) i.handling = HANDLE_LEAVE;
  return i;
}

uint32_t BytesOf(uint8_t op) { return op < kOpcodeCount ? uint32_t(InstructionBytes(op)) : 1u; }

// The loop: from head up to and including the backward jump at jumpIp.
// False when it is longer than a loop may be or holds an opcode without a
// rule.
bool DecodeLoop(const std::vector<uint8_t>& code, uint32_t head, uint32_t jumpIp, const TranslationRule* rules,
                std::vector<Insn>* insns, uint32_t* length) {
  uint32_t at = 0, n = uint32_t(code.size());
  for (;;) {
    if (at >= n || at + BytesOf(code[at]) > n) return false;
    Insn i = DecodeAt(code.data(), at, head, 0, rules);
    if (i.handling == HANDLE_REFUSE) return false;
    insns->push_back(i);
    at += BytesOf(i.op);
    if (i.ip == jumpIp) break;
    if (i.ip > jumpIp) return false;  // the jump sits inside another instruction
  }
  *length = at;
  return true;
}

// A called function: from its entry to the return or jump that no jump
// before it passes. False when it is longer than a loop may be, does not end
// or holds an opcode without a rule; calls in it are left to the
// interpreter.
bool DecodeFunction(const std::vector<uint8_t>& code, uint32_t start, int piece, const TranslationRule* rules,
                    std::vector<Insn>* insns, uint32_t* length) {
  uint32_t at = 0, n = uint32_t(code.size()), reach = 0;
  size_t first = insns->size();
  for (;;) {
    Insn i{};
    bool fits = at < n && at + BytesOf(code[at]) <= n;
    if (fits) i = DecodeAt(code.data(), at, start, piece, rules);
    if (!fits || i.handling == HANDLE_REFUSE) {
      insns->resize(first);
      return false;
    }
    if (i.rule == TRANSLATION_RETURN) i.handling = HANDLE_RETURN;
    if (i.handling == HANDLE_JUMP && i.word > i.ip && i.word - start < n) reach = std::max(reach, i.word - start);
    insns->push_back(i);
    at += BytesOf(i.op);
    if ((i.rule == TRANSLATION_RETURN || i.op == OP_JMP) && at > reach) break;
  }
  *length = at;
  return true;
}

}  // namespace

namespace {

// Decodes what a translation covers and writes its host code: piece 0 is the
// loop (kind LOOP) or the function (kind FUNCTION) at head; the functions the
// code calls directly follow as pieces of their own, up to kMostFunctions,
// and calls into any translated function stay in host code.
bool Translate(const uint8_t* base, uint32_t span, bool loop, uint32_t head, uint32_t jumpIp,
               const LoopTranslateEnv& env, Emitter* out, std::vector<CodePiece>* pieces) {
  constexpr size_t kMostFunctions = 4;
  std::vector<CodePiece> code(1);
  code[0].start = head;
  if (!Snapshot(base, span, head, &code[0].bytes)) return false;
  std::vector<Insn> insns;
  std::vector<PieceRange> ranges(1);
  ranges[0].start = head;
  bool decoded = loop ? DecodeLoop(code[0].bytes, head, jumpIp, env.rules, &insns, &ranges[0].length)
                      : DecodeFunction(code[0].bytes, head, 0, env.rules, &insns, &ranges[0].length);
  if (!decoded) return false;
  code[0].bytes.resize(ranges[0].length);
  size_t firstPieceInsns = insns.size();

  // Link every call to a function among the pieces, adding the callee as a
  // piece when there is room; a loop's own piece is no function.
  std::vector<int> pieceFirst(1, 0);
  std::vector<std::vector<int>> callsOf(1);
  for (size_t k = 0; k < insns.size(); ++k) {
    if (insns[k].rule != TRANSLATION_CALL) continue;
    if (k + 1 >= insns.size() || insns[k + 1].piece != insns[k].piece) continue;
    uint32_t target = insns[k].word;
    int piece = -1;
    for (size_t p = loop ? 1 : 0; p < code.size(); ++p)
      if (code[p].start == target) piece = int(p);
    if (piece < 0 && code.size() <= kMostFunctions) {
      CodePiece callee;
      callee.start = target;
      uint32_t length = 0;
      size_t first = insns.size();
      if (Snapshot(base, span, target, &callee.bytes) &&
          DecodeFunction(callee.bytes, target, int(code.size()), env.rules, &insns, &length)) {
        callee.bytes.resize(length);
        piece = int(code.size());
        ranges.push_back({target, length});
        code.push_back(std::move(callee));
        pieceFirst.push_back(int(first));
        callsOf.emplace_back();
      }
    }
    if (piece < 0) continue;
    insns[k].handling = HANDLE_CALL;
    insns[k].target = pieceFirst[size_t(piece)];
    callsOf[size_t(piece)].push_back(int(k));
  }
  // Returns with no call to go back to, and calls to no translated
  // function, are the interpreter's.
  for (Insn& i : insns) {
    if (i.rule == TRANSLATION_RETURN && callsOf[size_t(i.piece)].empty()) i.handling = HANDLE_LEAVE;
    if (i.rule == TRANSLATION_CALL && i.handling != HANDLE_CALL) i.handling = HANDLE_LEAVE;
  }

  // Jump targets inside the jump's own piece, on instruction boundaries.
  for (Insn& i : insns) {
    if (i.handling != HANDLE_JUMP) continue;
    const PieceRange& p = ranges[size_t(i.piece)];
    if (i.word < p.start || i.word - p.start >= p.length) continue;
    for (size_t k = 0; k < insns.size(); ++k)
      if (insns[k].piece == i.piece && insns[k].ip == i.word) i.target = int(k);
  }
  if (loop && insns[firstPieceInsns - 1].target != 0) return false;  // the backward jump must close this loop
  std::vector<bool> label(insns.size(), false);
  for (const Insn& i : insns)
    if (i.target >= 0) label[size_t(i.target)] = true;
  for (const auto& calls : callsOf)
    for (int call : calls) label[size_t(call + 1)] = true;

  // Groups: a group begins at the head, at every jump target and place a
  // return goes on at, after every transfer and around every instruction
  // left to the interpreter.
  int groupStart = -1;
  for (size_t k = 0; k < insns.size(); ++k) {
    Insn& i = insns[k];
    bool starts = k == 0 || label[k] || insns[k - 1].piece != i.piece ||
                  insns[k - 1].handling != HANDLE_NATIVE || i.handling == HANDLE_LEAVE;
    if (starts) {
      groupStart = int(k);
      i.groupStart = true;
    }
    Insn& first = insns[size_t(groupStart)];
    i.posInGroup = int(k) - groupStart;
    if (i.handling != HANDLE_LEAVE) first.groupCount = i.posInGroup + 1;
  }
  // Every instruction knows its group's count (an exit inside the group
  // gives back what did not run).
  for (size_t k = 0; k < insns.size(); ++k)
    insns[k].groupCount = insns[k - size_t(insns[k].posInGroup)].groupCount;

  Emitter& e = *out;
  Writer w{e, env, insns, callsOf, std::vector<size_t>(insns.size(), 0), {}, {}};
  for (size_t k = 0; k < insns.size(); ++k) {
    const Insn& i = insns[k];
    if (i.groupStart) {
      w.groupOffset[k] = e.Here();
      if (i.handling == HANDLE_LEAVE) {
        w.Exit(e.Jmp(), i.ip, 0, NATIVE_EXIT_AT);
      } else {
        // Take the group's count; when it does not fit, give it back and
        // leave (a gate may grant the next slice and go on here).
        size_t resumeAt = e.Here();
        e.AluImm(ALU_SUB, kLeft, uint32_t(i.groupCount));
        w.Exit(e.Jcc(CC_L), i.ip, i.groupCount, NATIVE_EXIT_SLICE, resumeAt);
      }
    } else {
      w.groupOffset[k] = w.groupOffset[k - 1];
    }
    if (i.handling == HANDLE_JUMP) w.Jump(i, k > 0 && insns[k - 1].piece == i.piece ? &insns[k - 1] : nullptr);
    else if (i.handling == HANDLE_CALL) w.Call(i);
    else if (i.handling == HANDLE_RETURN) w.Return(i);
    else if (i.handling == HANDLE_NATIVE && !w.Instruction(i)) return false;
    // Past a piece's last instruction: the code after it is the interpreter's.
    bool lastOfPiece = k + 1 == insns.size() || insns[k + 1].piece != i.piece;
    if (lastOfPiece && i.op != OP_JMP && i.handling != HANDLE_RETURN) {
      const PieceRange& p = ranges[size_t(i.piece)];
      w.Exit(e.Jmp(), p.start + p.length, 0, NATIVE_EXIT_AT);
    }
  }
  w.Finish();
  *pieces = std::move(code);
  return true;
}

}  // namespace

bool TranslateLoop(const uint8_t* base, uint32_t span, uint32_t head, uint32_t jumpIp,
                   const LoopTranslateEnv& env, Emitter* out, std::vector<CodePiece>* pieces) {
  return jumpIp >= head && Translate(base, span, true, head, jumpIp, env, out, pieces);
}

bool TranslateFunction(const uint8_t* base, uint32_t span, uint32_t start, const LoopTranslateEnv& env,
                       Emitter* out, std::vector<CodePiece>* pieces) {
  return Translate(base, span, false, start, 0, env, out, pieces);
}


void WriteEntry(Emitter* out) {
  Emitter& e = *out;
  // (rdi code, rsi context, rdx arena base, rcx NativeRun*); the NativeRun
  // pointer stays on the stack for the exit, and above it the span, which
  // the address checks compare with.
  for (Reg r : {RBX, RBP, R12, R13, R14, R15, RCX}) e.Push(r);
  e.Load32(RAX, At(RCX, int32_t(offsetof(NativeRun, spanLess4))));
  e.Push(RAX);
  e.Mov64(RAX, RDI);
  e.Mov64(kBase, RDX);
  e.Mov64(kContext, RSI);
  e.Load64(kChanged, At(RCX, int32_t(offsetof(NativeRun, changed))));
  e.Load32(kLeft, At(RCX, int32_t(offsetof(NativeRun, left))));
  for (int i = 0; i < 8; ++i) e.Load32(Host(uint32_t(i)), ScriptReg(i));
  e.JmpReg(RAX);
}
