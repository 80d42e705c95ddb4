// Host code for one loop of script bytecode (see loop_translator.h).
#include "script/vm/native/loop_translator.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/arena.h"
#include "script/vm/context.h"
#include "script/vm/native/native_loops.h"
#include "script/vm/opcodes.h"

using namespace x64;

namespace {

// Fixed host registers of translated code.
constexpr Reg kBase = RBX;      // arena base
constexpr Reg kContext = RBP;   // VmContext*
constexpr Reg kSpan = RSI;      // mapped span less 4
constexpr Reg kLeft = RDI;      // instructions left in the slice
constexpr Reg kAddr = RAX;      // scratch: the script address of an access
constexpr Reg kScratch = RCX;   // scratch
constexpr Reg kValue = RDX;     // scratch
constexpr Reg kFirstScriptReg = R8;

constexpr Reg Host(uint32_t vmReg) { return Reg(kFirstScriptReg + (vmReg & 7)); }
constexpr Reg kFrame = Host(kFrameRegister);
constexpr Reg kStack = Host(kStackRegister);

Mem ContextField(size_t offset) { return At(kContext, int32_t(offset)); }
const Mem kEqual = At(kContext, int32_t(offsetof(VmContext, equal)));
const Mem kLess = At(kContext, int32_t(offsetof(VmContext, less)));
const Mem kBelow = At(kContext, int32_t(offsetof(VmContext, below)));
Mem ScriptReg(int i) { return ContextField(offsetof(VmContext, r) + 4 * size_t(i)); }

// What the translator does with an instruction.
enum Handling : uint8_t {
  HANDLE_NATIVE,    // host code of its own
  HANDLE_JUMP,      // a jump or conditional jump (ends its group)
  HANDLE_LEAVE,     // left to the interpreter: the host code exits before it
};

Handling HandlingOf(uint8_t op) {
  switch (op) {
    case OP_JMP: case OP_JE: case OP_JNE: case OP_JG: case OP_JGE: case OP_JL:
    case OP_JLE: case OP_JA: case OP_JAE: case OP_JB: case OP_JBE:
      return HANDLE_JUMP;
    case OP_TRAP: case OP_ENTER: case OP_LEAVE: case OP_CALL_A: case OP_CALL_R: case OP_RET:
    case OP_FTOI: case OP_ITOF: case OP_FADD: case OP_FSUB: case OP_FMUL: case OP_FDIV:
    case OP_FMOD: case OP_FNEG:
      return HANDLE_LEAVE;
    default:
      return op < kOpcodeCount ? HANDLE_NATIVE : HANDLE_LEAVE;
  }
}

// One decoded instruction of the loop.
struct Insn {
  uint32_t ip;
  uint8_t op;
  uint8_t d, s;       // register nibbles (& 7)
  uint32_t word;      // the 32-bit operand, if any
  Handling handling;
  bool groupStart;    // a group begins here (its count is taken here)
  int groupCount;     // at a group start: instructions of the group
  int posInGroup;     // 0-based place in its group
  int target;         // a jump's target as an instruction index, -1 when outside the loop
};

// Pending exit: a jump field that goes to code handing the interpreter ip.
struct ExitStub {
  size_t field;
  uint32_t ip;
  int32_t giveBack;   // instructions taken from edi that did not run
  NativeExit kind;
  size_t resumeAt;    // NATIVE_EXIT_SLICE: offset in the emitted code to go on at
};

struct Writer {
  Emitter& e;
  const LoopTranslateEnv& env;
  uint32_t head, length;
  std::vector<Insn>& insns;
  std::vector<size_t> groupOffset;               // per instruction: offset of its group's start (labels)
  std::vector<std::pair<size_t, int>> toLabel;   // jump fields to the group start of an instruction
  std::vector<ExitStub> stubs;

  void Exit(size_t field, uint32_t ip, int32_t giveBack, NativeExit kind, size_t resumeAt = 0) {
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
    e.Alu(ALU_CMP, kScratch, kSpan);
    LeaveBeforeIf(CC_A, i);
  }
  void AddressM(const Insn& i) {
    e.MovImm32(kAddr, i.word);
    CheckedAddress(i);
  }
  void AddressF(const Insn& i) {
    e.Lea32(kAddr, At(kFrame, int32_t(i.word)));
    CheckedAddress(i);
  }
  void AddressP(const Insn& i, uint32_t reg) {
    e.Mov32(kAddr, Host(reg));
    CheckedAddress(i);
  }
  static Mem Access() { return At(kBase, kAddr, 0); }

  // After a store of n bytes at eax: when it wrote into the loop's own code,
  // leave for the interpreter after i, which then runs the new bytes.
  void StoreIntoLoopCheck(const Insn& i, int n) {
    e.Lea32(kScratch, At(kAddr, int32_t(uint32_t(n - 1) - head)));
    e.AluImm(ALU_CMP, kScratch, length + uint32_t(n) - 1);
    Exit(e.Jcc(CC_B), i.ip + InstructionBytes(i.op), NotRunFrom(i) - 1, NATIVE_EXIT_AT);
  }

  void Load(const Insn& i, int width, bool signExtend) {
    Reg d = Host(i.d);
    if (width == 1) signExtend ? e.LoadSx8(d, Access()) : e.LoadZx8(d, Access());
    else if (width == 2) signExtend ? e.LoadSx16(d, Access()) : e.LoadZx16(d, Access());
    else e.Load32(d, Access());
  }
  void Store(const Insn& i, int width, Reg src) {
    e.Store(Width(width), Access(), src);
    StoreIntoLoopCheck(i, width);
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
    e.Mov32(kScratch, kAddr);
    e.AluLoad(ALU_SUB, kScratch, ContextField(offsetof(VmContext, stack)));
    e.Lea64(kScratch, At(kScratch, 4));
    e.Load32(kValue, ContextField(offsetof(VmContext, stackSize)));
    e.Alu64(ALU_CMP, kScratch, kValue);
    LeaveBeforeIf(CC_A, i);
  }

  void Instruction(const Insn& i);
  void Jump(const Insn& i, const Insn* previous);
  void TakenJump(const Insn& i);
  void Finish();
};

void Writer::Instruction(const Insn& i) {
  Reg d = Host(i.d), s = Host(i.s);
  switch (i.op) {
    case OP_NOP: break;
    case OP_XCHG:
      e.Mov32(kValue, d);
      e.Mov32(d, s);
      e.Mov32(s, kValue);
      break;
    case OP_MOVL_RR: e.Mov32(d, s); break;
    case OP_MOVL_RI: case OP_MOVL_RA: e.MovImm32(d, i.word); break;
    case OP_MOVBL_RM: AddressM(i); Load(i, 1, false); break;
    case OP_MOVSBL_RM: AddressM(i); Load(i, 1, true); break;
    case OP_MOVWL_RM: AddressM(i); Load(i, 2, false); break;
    case OP_MOVSWL_RM: AddressM(i); Load(i, 2, true); break;
    case OP_MOVL_RM: AddressM(i); Load(i, 4, false); break;
    case OP_LEA: e.Lea32(d, At(kFrame, int32_t(i.word))); break;
    case OP_MOVBL_RF: AddressF(i); Load(i, 1, false); break;
    case OP_MOVSBL_RF: AddressF(i); Load(i, 1, true); break;
    case OP_MOVWL_RF: AddressF(i); Load(i, 2, false); break;
    case OP_MOVSWL_RF: AddressF(i); Load(i, 2, true); break;
    case OP_MOVL_RF: AddressF(i); Load(i, 4, false); break;
    case OP_MOVBL_RP: AddressP(i, i.s); Load(i, 1, false); break;
    case OP_MOVSBL_RP: AddressP(i, i.s); Load(i, 1, true); break;
    case OP_MOVWL_RP: AddressP(i, i.s); Load(i, 2, false); break;
    case OP_MOVSWL_RP: AddressP(i, i.s); Load(i, 2, true); break;
    case OP_MOVL_RP: AddressP(i, i.s); Load(i, 4, false); break;
    case OP_MOVB_MR: AddressM(i); Store(i, 1, s); break;
    case OP_MOVW_MR: AddressM(i); Store(i, 2, s); break;
    case OP_MOVL_MR: AddressM(i); Store(i, 4, s); break;
    case OP_MOVB_FR: AddressF(i); Store(i, 1, s); break;
    case OP_MOVW_FR: AddressF(i); Store(i, 2, s); break;
    case OP_MOVL_FR: AddressF(i); Store(i, 4, s); break;
    case OP_MOVB_PR: AddressP(i, i.d); Store(i, 1, s); break;
    case OP_MOVW_PR: AddressP(i, i.d); Store(i, 2, s); break;
    case OP_MOVL_PR: AddressP(i, i.d); Store(i, 4, s); break;
    case OP_PUSH_R:
      PushAddress(i);
      e.Store32(Access(), s);  // before SP moves: a push of r7 pushes the old SP
      e.Mov32(kStack, kAddr);
      StoreIntoLoopCheck(i, 4);
      break;
    case OP_PUSH_I:
      PushAddress(i);
      e.StoreImm32(Access(), i.word);
      e.Mov32(kStack, kAddr);
      StoreIntoLoopCheck(i, 4);
      break;
    case OP_POP:
      // The word at SP and the new SP lie in the block: (SP - stack) + 4 < stackSize.
      e.Mov32(kAddr, kStack);
      e.Mov32(kScratch, kAddr);
      e.AluLoad(ALU_SUB, kScratch, ContextField(offsetof(VmContext, stack)));
      e.Lea64(kScratch, At(kScratch, 4));
      e.Load32(kValue, ContextField(offsetof(VmContext, stackSize)));
      e.Alu64(ALU_CMP, kScratch, kValue);
      LeaveBeforeIf(CC_AE, i);
      e.Load32(kValue, Access());
      e.Lea32(kStack, At(kAddr, 4));
      e.Mov32(d, kValue);  // after SP: a pop into r7 keeps the word
      break;
    case OP_PREOP:
      AddressP(i, i.s);
      e.Load32(kValue, Access());
      e.AluImm(ALU_ADD, kValue, i.word);
      e.Store32(Access(), kValue);
      e.Mov32(d, kValue);
      StoreIntoLoopCheck(i, 4);
      break;
    case OP_POSTOP:
      AddressP(i, i.s);
      e.Load32(kValue, Access());
      e.Lea32(kScratch, At(kValue, int32_t(i.word)));
      e.Store32(Access(), kScratch);
      e.Mov32(d, kValue);
      StoreIntoLoopCheck(i, 4);
      break;
    case OP_PREINCB: case OP_PREDECB: case OP_PREINCW: case OP_PREDECW: {
      bool byte = i.op == OP_PREINCB || i.op == OP_PREDECB;
      bool up = i.op == OP_PREINCB || i.op == OP_PREINCW;
      AddressP(i, i.s);
      byte ? e.LoadZx8(kValue, Access()) : e.LoadZx16(kValue, Access());
      e.AluImm(ALU_ADD, kValue, up ? 1u : 0xFFFFFFFFu);
      byte ? e.Zx8(kValue, kValue) : e.Zx16(kValue, kValue);
      e.Store(byte ? WIDTH_8 : WIDTH_16, Access(), kValue);
      e.Mov32(d, kValue);
      StoreIntoLoopCheck(i, byte ? 1 : 2);
      break;
    }
    case OP_POSTINCB: case OP_POSTDECB: case OP_POSTINCW: case OP_POSTDECW: {
      bool byte = i.op == OP_POSTINCB || i.op == OP_POSTDECB;
      bool up = i.op == OP_POSTINCB || i.op == OP_POSTINCW;
      AddressP(i, i.s);
      byte ? e.LoadZx8(kValue, Access()) : e.LoadZx16(kValue, Access());
      e.Lea32(kScratch, At(kValue, up ? 1 : -1));
      e.Store(byte ? WIDTH_8 : WIDTH_16, Access(), kScratch);
      e.Mov32(d, kValue);
      StoreIntoLoopCheck(i, byte ? 1 : 2);
      break;
    }
    case OP_ZEROB_M: case OP_ZEROW_M: case OP_ZEROL_M:
    case OP_ZEROB_F: case OP_ZEROW_F: case OP_ZEROL_F: {
      bool frame = i.op >= OP_ZEROB_F;
      int width = (i.op == OP_ZEROB_M || i.op == OP_ZEROB_F) ? 1 : (i.op == OP_ZEROW_M || i.op == OP_ZEROW_F) ? 2 : 4;
      frame ? AddressF(i) : AddressM(i);
      if (width == 1) e.LoadZx8(kValue, Access());
      else if (width == 2) e.LoadZx16(kValue, Access());
      else e.Load32(kValue, Access());
      e.Test32(kValue, kValue);
      e.SetccMem(CC_E, kEqual);
      break;
    }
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
    default: break;  // not reached: HandlingOf sends every other opcode elsewhere
  }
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
  e.MovImm64(kAddr, reinterpret_cast<uint64_t>(env.stop));
  e.CmpDwordImm8(At(kAddr), 0);
  Exit(e.Jcc(CC_NE), target, 0, NATIVE_EXIT_JUMPED);
  toLabel.push_back({e.Jmp(), i.target});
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

void Writer::Finish() {
  for (auto& [field, index] : toLabel) e.PatchRel32(field, groupOffset[size_t(index)]);
  for (const ExitStub& stub : stubs) {
    e.PatchRel32(stub.field, e.Here());
    if (stub.giveBack) e.AluImm(ALU_ADD, kLeft, uint32_t(stub.giveBack));
    e.MovImm32KeepFlags(RAX, stub.ip);
    e.MovImm32KeepFlags(RDX, stub.kind);
    e.MovImm32KeepFlags(RCX, uint32_t(env.place + stub.resumeAt));
    size_t field = e.Jmp();
    int32_t rel = int32_t(int64_t(env.exitOffset) - int64_t(env.place + field + 4));
    memcpy(e.bytes.data() + field, &rel, 4);
  }
}

}  // namespace

bool TranslateLoop(const uint8_t* code, uint32_t n, uint32_t head, uint32_t jumpIp,
                   const LoopTranslateEnv& env, Emitter* out, uint32_t* length) {
  if (jumpIp < head || jumpIp - head >= n) return false;
  // Decode the run from head up to and including the backward jump.
  std::vector<Insn> insns;
  uint32_t at = 0;
  for (;;) {
    if (at >= n) return false;
    uint8_t op = code[at];
    uint32_t bytes = op < kOpcodeCount ? uint32_t(InstructionBytes(op)) : 1u;
    if (at + bytes > n) return false;
    Insn i{};
    i.ip = head + at;
    i.op = op;
    i.handling = HandlingOf(op);
    i.target = -1;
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
    insns.push_back(i);
    at += bytes;
    if (i.ip == jumpIp) break;
    if (i.ip > jumpIp) return false;  // the jump sits inside another instruction
  }
  uint32_t loopBytes = at;

  // Jump targets inside the loop, on instruction boundaries.
  for (Insn& i : insns) {
    if (i.handling != HANDLE_JUMP || i.word < head || i.word - head >= loopBytes) continue;
    for (size_t k = 0; k < insns.size(); ++k)
      if (insns[k].ip == i.word) i.target = int(k);
  }
  if (insns.back().target != 0) return false;  // the backward jump must close this loop
  std::vector<bool> label(insns.size(), false);
  for (const Insn& i : insns)
    if (i.target >= 0) label[size_t(i.target)] = true;

  // Groups: a group begins at the loop head, at every jump target, after every
  // jump and around every instruction left to the interpreter.
  int groupStart = -1;
  for (size_t k = 0; k < insns.size(); ++k) {
    Insn& i = insns[k];
    bool starts = k == 0 || label[k] || insns[k - 1].handling != HANDLE_NATIVE || i.handling == HANDLE_LEAVE;
    if (starts) {
      groupStart = int(k);
      i.groupStart = true;
    }
    Insn& first = insns[size_t(groupStart)];
    i.posInGroup = int(k) - groupStart;
    if (i.handling != HANDLE_LEAVE) first.groupCount = i.posInGroup + 1;
  }

  Emitter& e = *out;
  Writer w{e, env, head, loopBytes, insns, std::vector<size_t>(insns.size(), 0), {}, {}};
  for (size_t k = 0; k < insns.size(); ++k) {
    const Insn& i = insns[k];
    if (i.groupStart) {
      w.groupOffset[k] = e.Here();
      if (i.handling == HANDLE_LEAVE) {
        w.Exit(e.Jmp(), i.ip, 0, NATIVE_EXIT_AT);
        continue;
      }
      // Take the group's count; when it does not fit, give it back and leave
      // (a gate may grant the next slice and go on here).
      size_t resumeAt = e.Here();
      e.AluImm(ALU_SUB, kLeft, uint32_t(i.groupCount));
      w.Exit(e.Jcc(CC_L), i.ip, i.groupCount, NATIVE_EXIT_SLICE, resumeAt);
    } else {
      w.groupOffset[k] = w.groupOffset[k - 1];
    }
    const Insn* previous = k > 0 ? &insns[k - 1] : nullptr;
    if (i.handling == HANDLE_JUMP) w.Jump(i, previous);
    else w.Instruction(i);
  }
  // Past the backward jump: the loop is done.
  if (insns.back().op != OP_JMP) w.Exit(e.Jmp(), head + loopBytes, 0, NATIVE_EXIT_AT);
  w.Finish();
  *length = loopBytes;
  return true;
}

size_t WriteEntryAndExit(Emitter* out) {
  Emitter& e = *out;
  // Entry: (rdi code, rsi context, rdx arena base, rcx NativeRun*).
  for (Reg r : {RBX, RBP, R12, R13, R14, R15, RCX}) e.Push(r);
  e.Mov64(RAX, RDI);
  e.Mov64(kBase, RDX);
  e.Mov64(kContext, RSI);
  e.Load32(kSpan, At(RCX, int32_t(offsetof(NativeRun, spanLess4))));
  e.Load32(kLeft, At(RCX, int32_t(offsetof(NativeRun, left))));
  for (int i = 0; i < 8; ++i) e.Load32(Host(uint32_t(i)), ScriptReg(i));
  e.JmpReg(RAX);
  // Exit: eax ip, edx NativeExit, ecx resume offset.
  size_t exitOffset = e.Here();
  for (int i = 0; i < 8; ++i) e.Store32(ScriptReg(i), Host(uint32_t(i)));
  e.Pop(R8);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, ip))), RAX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, exit))), RDX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, resume))), RCX);
  e.Store32(At(R8, int32_t(offsetof(NativeRun, left))), kLeft);
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) e.Pop(r);
  e.Ret();
  return exitOffset;
}
