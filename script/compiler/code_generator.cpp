// Code generation for one expression tree at a time: the register allocator
// with its spill stack, loads and stores, calls, conditions and branches.
#include <cstring>

#include "script/compiler/compiler_state.h"
#include "script/vm/opcodes.h"

namespace compiler {

namespace {

constexpr int kWorkRegisters = 6;
int g_map[kWorkRegisters];
bool g_busy[kWorkRegisters];
int g_current, g_second;
int g_spill[kNodeCells];
int g_spillDepth;
// How many operands that run on one path only enclose the code being
// generated: either value of ?:, the right operand of && and ||. Code there
// must leave every waiting value in the register the allocator records for
// it, because the other path reaches the same join without running it.
int g_oneWayDepth;

struct OneWayPath {
  OneWayPath() { ++g_oneWayDepth; }
  ~OneWayPath() { --g_oneWayDepth; }
  OneWayPath(const OneWayPath&) = delete;
  OneWayPath& operator=(const OneWayPath&) = delete;
};

int AllocateRegister() {
  for (int i = 0; i < kWorkRegisters; i++)
    if (!g_busy[i]) {
      g_busy[i] = true;
      return i;
    }
  return -1;
}

inline int Reg() { return g_map[g_current]; }
// The slot that lives in register reg.
int SlotIn(int reg) {
  int j = 0;
  while (g_map[j] != reg) j++;
  return j;
}
inline int SecondReg() { return g_map[g_second]; }

// An instruction with a register byte: d in the low nibble, s high.
void EmitOpPair(int op, int d, int s) {
  EmitCodeByte(op);
  EmitCodeByte(RegPair(d, s));
}
// One register as both d and s (an instruction that uses only one of them).
void EmitOpReg(int op, int reg) { EmitOpPair(op, reg, reg); }
void EmitOpRegWord(int op, int reg, uint32_t word) {
  EmitOpReg(op, reg);
  EmitCodeDword(word);
}
// A load from or store to the frame: the register byte names the frame register.
void EmitFrameLoad(int op, int reg, int32_t offset) {
  EmitOpPair(op, reg, kFrameRegister);
  EmitCodeDword(static_cast<uint32_t>(offset));
}
void EmitFrameStore(int op, int reg, int32_t offset) {
  EmitOpPair(op, kFrameRegister, reg);
  EmitCodeDword(static_cast<uint32_t>(offset));
}
void EmitPush(int reg) { EmitOpPair(OP_PUSH_R, kStackRegister, reg); }
void EmitLabelOperand(int32_t label) { EmitCodeDword(ReferenceLabel(label)); }

// Before the left operand of a two-operand step: a new working slot, or,
// with every slot busy, the same register, its value pushed. inRegister
// false: the right operand is a constant that was not loaded, so there is
// nothing to push (and ReleaseWorkRegister nothing to pop).
void AcquireWorkRegister(bool inRegister = true) {
  if (g_spillDepth >= kNodeCells) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
  int s = AllocateRegister();
  if (s >= 0) {
    g_spill[g_spillDepth++] = g_current;
    g_current = s;
  } else {
    g_spill[g_spillDepth++] = -1;
    if (inRegister) EmitOpReg(OP_PUSH_R, Reg());
  }
}

void ReleaseWorkRegister(bool inRegister = true) {
  int s = g_spill[--g_spillDepth];
  if (s >= 0) {
    g_busy[g_second] = false;
    g_second = s;
  } else if (inRegister) {
    EmitOpPair(OP_POP, SecondReg(), kStackRegister);
  }
}

void SwapCurrentAndSecond() {
  int t = g_current;
  g_current = g_second;
  g_second = t;
}

// Division and remainder of unsigned values use the signed instructions.
int BinaryOpcode(int32_t kind) {
  switch (kind) {
    case NODE_MUL: case NODE_MUL_UNSIGNED: return OP_MUL;
    case NODE_DIV: case NODE_DIV_UNSIGNED: return OP_DIV;
    case NODE_MOD: case NODE_MOD_UNSIGNED: return OP_MOD;
    case NODE_ADD: return OP_ADD_RR;
    case NODE_SUB: return OP_SUB_RR;
    case NODE_SAR: return OP_SAR;
    case NODE_SHR: return OP_SHR;
    case NODE_SHL: case NODE_SHL_UNSIGNED: return OP_SHL;
    case NODE_AND: return OP_AND;
    case NODE_OR: return OP_OR;
    case NODE_XOR: return OP_XOR;
    case NODE_FMUL: return OP_FMUL;
    case NODE_FDIV: return OP_FDIV;
    case NODE_FMOD: return OP_FMOD;
    case NODE_FADD: return OP_FADD;
    case NODE_FSUB: return OP_FSUB;
    default: ThrowCompileError(COMPILE_ERROR_INTERNAL);
  }
}

// current = current op second
void GenerateBinaryOperation(int32_t kind) {
  EmitCodeByte(BinaryOpcode(kind));
  EmitCodeByte(RegPair(Reg(), SecondReg()));
}

// The right operand first, then the left in a new register; afterwards the
// left is current and the right is second.
void GenerateTwoOperands(int32_t node) {
  GenerateExpression(RightOf(node));
  AcquireWorkRegister();
  GenerateExpression(LeftOf(node));
  ReleaseWorkRegister();
}

// x + c and x - c: the constant rides in the instruction (add and sub with
// an immediate) instead of a load into a register of its own. sub with an
// immediate sets the flags as sub of a register holding c does, so
// comparisons against a constant (a subtraction, then the jump) fold too.
// The allocator takes the same steps as when the constant is loaded first,
// only without the load (and the push and pop when no register is free), so
// every later instruction of the statement stays as it would be and the
// code only gets shorter. Returns false, emitting nothing, when the right
// operand is not a constant.
bool GenerateImmediateOperation(int32_t node) {
  if (!IsConstNode(RightOf(node))) return false;
  AcquireWorkRegister(false);
  const bool noFreeRegister = g_spill[g_spillDepth - 1] < 0;
  GenerateExpression(LeftOf(node));
  ReleaseWorkRegister(false);
  const int op = KindOf(node) == NODE_ADD ? OP_ADD_RI : OP_SUB_RI;
  EmitOpRegWord(op, Reg(), static_cast<uint32_t>(ConstValue(RightOf(node))));
  g_codeBytesSaved += InstructionBytes(OP_MOVL_RI) + InstructionBytes(OP_ADD_RR) - InstructionBytes(op);
  if (noFreeRegister) g_codeBytesSaved += InstructionBytes(OP_PUSH_R) + InstructionBytes(OP_POP);
  return true;
}

void GenerateCondition(int32_t node, bool flag, int32_t label);

void GenerateConditionValue(int32_t node) {
  int32_t t = NewLabel();
  GenerateCondition(node, true, t);
  EmitOpRegWord(OP_MOVL_RI, Reg(), 0);
  int32_t e = NewLabel();
  EmitJump(e);
  DefineLabel(t);
  EmitOpRegWord(OP_MOVL_RI, Reg(), 1);
  DefineLabel(e);
}

void GenerateConditional(int32_t node) {
  int32_t f = NewLabel();
  GenerateCondition(TestOf(node), false, f);
  OneWayPath oneWay;
  GenerateExpression(WhenTrueOf(node));
  int r = Reg();
  int32_t e = NewLabel();
  EmitJump(e);
  DefineLabel(f);
  GenerateExpression(WhenFalseOf(node));
  EmitRegisterMove(r, true);
  DefineLabel(e);
}

// Stores of each width: to an image address, to the frame, through a pointer.
struct StoreOpcodes {
  int toGlobal, toFrame, throughPointer;
};
constexpr StoreOpcodes kByteStore = {OP_MOVB_MR, OP_MOVB_FR, OP_MOVB_PR};
constexpr StoreOpcodes kWordStore = {OP_MOVW_MR, OP_MOVW_FR, OP_MOVW_PR};
constexpr StoreOpcodes kLongStore = {OP_MOVL_MR, OP_MOVL_FR, OP_MOVL_PR};

const StoreOpcodes& StoreFor(NodeKind kind) {
  switch (kind) {
    case NODE_ASSIGN_CHAR: case NODE_ASSIGN_UCHAR: case NODE_COMPOUND_CHAR: case NODE_COMPOUND_UCHAR:
      return kByteStore;
    case NODE_ASSIGN_SHORT: case NODE_ASSIGN_USHORT: case NODE_COMPOUND_SHORT: case NODE_COMPOUND_USHORT:
      return kWordStore;
    default: return kLongStore;
  }
}

// Stores second (the value) at the address in current, then makes the value
// current.
void StoreThroughSecond(int op) {
  EmitOpPair(op, Reg(), SecondReg());
  SwapCurrentAndSecond();
}

void GenerateAssignment(int32_t node) {
  int32_t target = LeftOf(node);
  const StoreOpcodes& store = StoreFor(KindOf(node));
  GenerateExpression(RightOf(node));
  switch (KindOf(target)) {
    case NODE_GLOBAL:
      EmitOpRegWord(store.toGlobal, Reg(), static_cast<uint32_t>(GlobalAddress(target)));
      break;
    case NODE_FRAME:
      EmitFrameStore(store.toFrame, Reg(), FrameOffset(target));
      break;
    default:
      AcquireWorkRegister();
      GenerateExpression(target);
      ReleaseWorkRegister();
      StoreThroughSecond(store.throughPointer);
      break;
  }
}

// Loads of the old value of a compound store, by its kind: from an image
// address, from the frame, through a pointer.
struct CompoundLoadOpcodes {
  int fromGlobal, fromFrame, throughPointer;
};

const CompoundLoadOpcodes& CompoundLoadFor(NodeKind kind) {
  static constexpr CompoundLoadOpcodes kChar = {OP_MOVSBL_RM, OP_MOVSBL_RF, OP_MOVSBL_RP};
  static constexpr CompoundLoadOpcodes kUchar = {OP_MOVBL_RM, OP_MOVBL_RF, OP_MOVBL_RP};
  static constexpr CompoundLoadOpcodes kShort = {OP_MOVSWL_RM, OP_MOVSWL_RF, OP_MOVSWL_RP};
  static constexpr CompoundLoadOpcodes kUshort = {OP_MOVWL_RM, OP_MOVWL_RF, OP_MOVWL_RP};
  static constexpr CompoundLoadOpcodes kLong = {OP_MOVL_RM, OP_MOVL_RF, OP_MOVL_RP};
  switch (kind) {
    case NODE_COMPOUND_CHAR: return kChar;
    case NODE_COMPOUND_UCHAR: return kUchar;
    case NODE_COMPOUND_SHORT: return kShort;
    case NODE_COMPOUND_USHORT: return kUshort;
    default: return kLong;
  }
}

// A compound store to a named variable (t += v, t global or in the frame)
// loads and stores it at its own address: three instructions where going
// through an address register takes five. The value is still computed
// before the old value is loaded, and the allocator takes the same steps as
// through the address register, only without the address loads, so every
// later instruction of the statement stays as it would be. The value the
// store leaves is moved into the register the allocator gives it when no
// register was free (where the address form pushes and pops it).
void GenerateCompoundToVariable(int32_t node) {
  const NodeKind kind = KindOf(node);
  const int32_t target = LeftOf(node);
  const bool global = KindOf(target) == NODE_GLOBAL;
  const CompoundLoadOpcodes& load = CompoundLoadFor(kind);
  const StoreOpcodes& store = StoreFor(kind);
  const int address = global ? OP_MOVL_RA : OP_LEA;
  GenerateExpression(RightOf(node));
  AcquireWorkRegister();
  const int oldOp = global ? load.fromGlobal : load.fromFrame;
  if (global)
    EmitOpRegWord(oldOp, Reg(), static_cast<uint32_t>(GlobalAddress(target)));
  else
    EmitFrameLoad(oldOp, Reg(), FrameOffset(target));
  ReleaseWorkRegister();
  GenerateBinaryOperation(CompoundOperatorOf(node));
  const int storeOp = global ? store.toGlobal : store.toFrame;
  if (global)
    EmitOpRegWord(storeOp, Reg(), static_cast<uint32_t>(GlobalAddress(target)));
  else
    EmitFrameStore(storeOp, Reg(), FrameOffset(target));
  const int result = Reg();
  AcquireWorkRegister(false);
  const bool noFreeRegister = g_spill[g_spillDepth - 1] < 0;
  ReleaseWorkRegister(false);
  if (noFreeRegister) EmitOpPair(OP_MOVL_RR, SecondReg(), result);
  SwapCurrentAndSecond();
  g_codeBytesSaved += 2 * InstructionBytes(address) + InstructionBytes(load.throughPointer) +
                      InstructionBytes(store.throughPointer) - InstructionBytes(oldOp) - InstructionBytes(storeOp);
  if (noFreeRegister)
    g_codeBytesSaved += InstructionBytes(OP_PUSH_R) + InstructionBytes(OP_POP) - InstructionBytes(OP_MOVL_RR);
}

void GenerateCompoundAssignment(int32_t node) {
  NodeKind kind = KindOf(node);
  int32_t target = LeftOf(node);
  if (KindOf(target) == NODE_GLOBAL || KindOf(target) == NODE_FRAME) {
    GenerateCompoundToVariable(node);
    return;
  }
  GenerateExpression(RightOf(node));
  AcquireWorkRegister();
  GenerateExpression(target);
  ReleaseWorkRegister();
  EmitOpReg(CompoundLoadFor(kind).throughPointer, Reg());
  GenerateBinaryOperation(CompoundOperatorOf(node));
  AcquireWorkRegister();
  GenerateExpression(target);
  ReleaseWorkRegister();
  StoreThroughSecond(StoreFor(kind).throughPointer);
}

// Arguments are pushed last to first (the list runs that way), then the
// call; the caller removes its argument words with "add r7, 4 * count",
// which the builtin dispatch also reads to check a builtin's argument count.
void GenerateCall(int32_t node) {
  int32_t callee = CalleeOf(node);
  uint32_t n = 0;
  for (int32_t list = ArgumentsOf(node); list != 0; list = NextArgument(list)) {
    int32_t arg = ArgumentOf(list);
    switch (KindOf(arg)) {
      case NODE_CONST:
        EmitCodeByte(OP_PUSH_I);
        EmitCodeDword(static_cast<uint32_t>(ConstValue(arg)));
        break;
      case NODE_FUNCTION:
        EmitOpReg(OP_MOVL_RA, Reg());
        EmitLabelOperand(g_work->symbols[FunctionSymbol(arg)].place);
        EmitPush(Reg());
        break;
      case NODE_ADDRESS:
        GenerateExpression(OperandOf(arg));
        EmitPush(Reg());
        break;
      default:
        GenerateExpression(arg);
        EmitPush(Reg());
        break;
    }
    n++;
  }
  if (KindOf(callee) != NODE_FUNCTION) GenerateExpression(callee);
  // The value that r0 holds waits in the current register during the call.
  // On a path that runs one way only it goes back to r0 afterwards, so the
  // allocator's record stays true on both paths.
  const int current = Reg();
  const bool giveBack = g_oneWayDepth > 0 && current != R0 && g_busy[SlotIn(R0)];
  EmitRegisterMove(R0, true);
  if (KindOf(callee) == NODE_FUNCTION) {
    EmitCodeByte(OP_CALL_A);
    EmitLabelOperand(g_work->symbols[FunctionSymbol(callee)].place);
  } else {
    EmitOpReg(OP_CALL_R, R0);
  }
  if (n > 0) EmitOpRegWord(OP_ADD_RI, kStackRegister, 4 * n);
  if (giveBack) {
    const uint32_t before = g_imageBuild.codeLength;
    EmitRegisterMove(current, true);
    g_codeBytesSaved -= static_cast<int32_t>(g_imageBuild.codeLength - before);
  }
}

// The operand, then op on its register (in place).
void GenerateUnary(int32_t node, int op) {
  GenerateExpression(OperandOf(node));
  EmitOpReg(op, Reg());
}

void GenerateStringLiteral(int32_t node) {
  uint32_t length = static_cast<uint32_t>(StringLength(node));
  ScriptAddr address = PlaceData(length);
  WriteImage(address, g_work->text + StringTextOffset(node), length);
  EmitOpRegWord(OP_MOVL_RA, Reg(), address);
}

// The jump taken when the comparison is flag, after the subtraction of its
// operands set the flags (a float subtraction sets "less" as a signed one).
int JumpFor(int32_t kind, bool flag) {
  switch (kind) {
    case NODE_GT: case NODE_GT_FLOAT: return flag ? OP_JG : OP_JLE;
    case NODE_GT_UNSIGNED: return flag ? OP_JA : OP_JBE;
    case NODE_GE: case NODE_GE_FLOAT: return flag ? OP_JGE : OP_JL;
    case NODE_GE_UNSIGNED: return flag ? OP_JAE : OP_JB;
    case NODE_LT: case NODE_LT_FLOAT: return flag ? OP_JL : OP_JGE;
    case NODE_LT_UNSIGNED: return flag ? OP_JB : OP_JAE;
    case NODE_LE: case NODE_LE_FLOAT: return flag ? OP_JLE : OP_JG;
    case NODE_LE_UNSIGNED: return flag ? OP_JBE : OP_JA;
    case NODE_EQ: return flag ? OP_JE : OP_JNE;
    default: return flag ? OP_JNE : OP_JE;
  }
}

bool IsComparison(int32_t kind) { return kind >= NODE_GT && kind <= NODE_NE; }
bool IsFloatComparison(int32_t kind) {
  return kind == NODE_GT_FLOAT || kind == NODE_GE_FLOAT || kind == NODE_LT_FLOAT || kind == NODE_LE_FLOAT;
}

void GenerateCondition(int32_t node, bool flag, int32_t label) {
  NodeKind kind = KindOf(node);
  switch (kind) {
    case NODE_LOGICAL_NOT:
      GenerateCondition(OperandOf(node), !flag, label);
      return;
    // a variable tested against zero in memory
    case NODE_LOAD_GLOBAL_LONG: case NODE_LOAD_GLOBAL_CHAR: case NODE_LOAD_GLOBAL_UCHAR:
    case NODE_LOAD_GLOBAL_SHORT: case NODE_LOAD_GLOBAL_USHORT: {
      int op = kind == NODE_LOAD_GLOBAL_LONG ? OP_ZEROL_M
             : (kind == NODE_LOAD_GLOBAL_CHAR || kind == NODE_LOAD_GLOBAL_UCHAR) ? OP_ZEROB_M : OP_ZEROW_M;
      EmitCodeByte(op);
      EmitCodeDword(static_cast<uint32_t>(GlobalAddress(node)));
      EmitConditionalJump(label, flag);
      return;
    }
    case NODE_LOAD_FRAME_LONG: case NODE_LOAD_FRAME_CHAR: case NODE_LOAD_FRAME_UCHAR:
    case NODE_LOAD_FRAME_SHORT: case NODE_LOAD_FRAME_USHORT: {
      int op = kind == NODE_LOAD_FRAME_LONG ? OP_ZEROL_F
             : (kind == NODE_LOAD_FRAME_CHAR || kind == NODE_LOAD_FRAME_UCHAR) ? OP_ZEROB_F : OP_ZEROW_F;
      EmitCodeByte(op);
      EmitCodeDword(static_cast<uint32_t>(FrameOffset(node)));
      EmitConditionalJump(label, flag);
      return;
    }
    case NODE_CONST:
      if ((ConstValue(node) != 0) == flag) EmitJump(label);
      return;
    case NODE_LOGICAL_AND:
      if (flag) {
        int32_t l = NewLabel();
        GenerateCondition(LeftOf(node), false, l);
        OneWayPath oneWay;
        GenerateCondition(RightOf(node), true, label);
        DefineLabel(l);
      } else {
        GenerateCondition(LeftOf(node), false, label);
        OneWayPath oneWay;
        GenerateCondition(RightOf(node), false, label);
      }
      return;
    case NODE_LOGICAL_OR:
      if (flag) {
        GenerateCondition(LeftOf(node), true, label);
        OneWayPath oneWay;
        GenerateCondition(RightOf(node), true, label);
      } else {
        int32_t l = NewLabel();
        GenerateCondition(LeftOf(node), true, l);
        OneWayPath oneWay;
        GenerateCondition(RightOf(node), false, label);
        DefineLabel(l);
      }
      return;
    default:
      break;
  }
  if (IsComparison(kind)) {
    int32_t difference = NewBinary(IsFloatComparison(kind) ? NODE_FSUB : NODE_SUB, LeftOf(node), RightOf(node));
    GenerateExpression(difference);
    EmitCodeByte(JumpFor(kind, flag));
    EmitLabelOperand(label);
    return;
  }
  GenerateExpression(node);
  EmitOpRegWord(OP_CMP_RI, Reg(), 0);
  EmitConditionalJump(label, flag);
}

}  // namespace

int CurrentRegister() { return Reg(); }

void ResetRegisterAllocator() {
  for (int i = 0; i < kWorkRegisters; i++) {
    g_busy[i] = false;
    g_map[i] = i;
  }
  g_spillDepth = 0;
  g_oneWayDepth = 0;
  g_current = AllocateRegister();
  g_second = AllocateRegister();
}

void EmitRegisterMove(int target, bool always) {
  int r = Reg();
  if (r == target) return;
  int j = SlotIn(target);
  if (always || g_busy[j]) {
    EmitOpPair(g_busy[j] ? OP_XCHG : OP_MOVL_RR, target, r);
  }
  g_map[j] = r;
  g_map[g_current] = target;
}

void EmitJump(int32_t label) {
  EmitCodeByte(OP_JMP);
  EmitLabelOperand(label);
  g_reachable = false;
}

void EmitConditionalJump(int32_t label, bool ifTrue) {
  EmitCodeByte(ifTrue ? OP_JNE : OP_JE);
  EmitLabelOperand(label);
}

void EmitCompareImmediate(int32_t value, int reg) { EmitOpRegWord(OP_CMP_RI, reg, static_cast<uint32_t>(value)); }

void GenerateExpression(int32_t node) {
  NodeKind kind = KindOf(node);
  switch (kind) {
    case NODE_STRING: GenerateStringLiteral(node); return;
    case NODE_CALL: GenerateCall(node); return;
    case NODE_GLOBAL: EmitOpRegWord(OP_MOVL_RA, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_LOAD_GLOBAL_LONG: EmitOpRegWord(OP_MOVL_RM, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_LOAD_GLOBAL_CHAR: EmitOpRegWord(OP_MOVSBL_RM, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_LOAD_GLOBAL_UCHAR: EmitOpRegWord(OP_MOVBL_RM, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_LOAD_GLOBAL_SHORT: EmitOpRegWord(OP_MOVSWL_RM, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_LOAD_GLOBAL_USHORT: EmitOpRegWord(OP_MOVWL_RM, Reg(), static_cast<uint32_t>(GlobalAddress(node))); return;
    case NODE_FRAME: EmitFrameLoad(OP_LEA, Reg(), FrameOffset(node)); return;
    case NODE_LOAD_FRAME_LONG: EmitFrameLoad(OP_MOVL_RF, Reg(), FrameOffset(node)); return;
    case NODE_LOAD_FRAME_CHAR: EmitFrameLoad(OP_MOVSBL_RF, Reg(), FrameOffset(node)); return;
    case NODE_LOAD_FRAME_UCHAR: EmitFrameLoad(OP_MOVBL_RF, Reg(), FrameOffset(node)); return;
    case NODE_LOAD_FRAME_SHORT: EmitFrameLoad(OP_MOVSWL_RF, Reg(), FrameOffset(node)); return;
    case NODE_LOAD_FRAME_USHORT: EmitFrameLoad(OP_MOVWL_RF, Reg(), FrameOffset(node)); return;
    case NODE_CONST: EmitOpRegWord(OP_MOVL_RI, Reg(), static_cast<uint32_t>(ConstValue(node))); return;
    case NODE_FUNCTION:
      EmitOpReg(OP_MOVL_RA, Reg());
      EmitLabelOperand(g_work->symbols[FunctionSymbol(node)].place);
      return;
    // the address of the variable is the address expression itself
    case NODE_DEREF: case NODE_ADDRESS: GenerateExpression(OperandOf(node)); return;
    case NODE_LOAD_POINTER_LONG: GenerateUnary(node, OP_MOVL_RP); return;
    case NODE_LOAD_POINTER_CHAR: GenerateUnary(node, OP_MOVSBL_RP); return;
    case NODE_LOAD_POINTER_UCHAR: GenerateUnary(node, OP_MOVBL_RP); return;
    case NODE_LOAD_POINTER_SHORT: GenerateUnary(node, OP_MOVSWL_RP); return;
    case NODE_LOAD_POINTER_USHORT: GenerateUnary(node, OP_MOVWL_RP); return;
    case NODE_NEG: GenerateUnary(node, OP_NEG); return;
    case NODE_LOGICAL_NOT: GenerateUnary(node, OP_SET); return;
    case NODE_BIT_NOT: GenerateUnary(node, OP_NOT); return;
    case NODE_FLOAT_TO_INT: GenerateUnary(node, OP_FTOI); return;
    case NODE_INT_TO_FLOAT: GenerateUnary(node, OP_ITOF); return;
    case NODE_FNEG: GenerateUnary(node, OP_FNEG); return;
    case NODE_POST_ADD: case NODE_PRE_ADD:
      GenerateExpression(LeftOf(node));
      EmitOpRegWord(kind == NODE_POST_ADD ? OP_POSTOP : OP_PREOP, Reg(), static_cast<uint32_t>(StepOf(node)));
      return;
    case NODE_POST_INC_BYTE: GenerateUnary(node, OP_POSTINCB); return;
    case NODE_PRE_INC_BYTE: GenerateUnary(node, OP_PREINCB); return;
    case NODE_POST_DEC_BYTE: GenerateUnary(node, OP_POSTDECB); return;
    case NODE_PRE_DEC_BYTE: GenerateUnary(node, OP_PREDECB); return;
    case NODE_POST_INC_WORD: GenerateUnary(node, OP_POSTINCW); return;
    case NODE_PRE_INC_WORD: GenerateUnary(node, OP_PREINCW); return;
    case NODE_POST_DEC_WORD: GenerateUnary(node, OP_POSTDECW); return;
    case NODE_PRE_DEC_WORD: GenerateUnary(node, OP_PREDECW); return;
    case NODE_ADD: case NODE_SUB:
      if (GenerateImmediateOperation(node)) return;
      GenerateTwoOperands(node);
      GenerateBinaryOperation(kind);
      return;
    case NODE_MUL: case NODE_MUL_UNSIGNED: case NODE_DIV: case NODE_DIV_UNSIGNED: case NODE_MOD:
    case NODE_MOD_UNSIGNED: case NODE_SAR: case NODE_SHR: case NODE_SHL:
    case NODE_SHL_UNSIGNED: case NODE_AND: case NODE_OR: case NODE_XOR:
    case NODE_FMUL: case NODE_FDIV: case NODE_FMOD: case NODE_FADD: case NODE_FSUB:
      GenerateTwoOperands(node);
      GenerateBinaryOperation(kind);
      return;
    case NODE_CONDITIONAL: GenerateConditional(node); return;
    case NODE_ASSIGN_LONG: case NODE_ASSIGN_CHAR: case NODE_ASSIGN_UCHAR: case NODE_ASSIGN_SHORT:
    case NODE_ASSIGN_USHORT:
      GenerateAssignment(node);
      return;
    case NODE_COMPOUND_LONG: case NODE_COMPOUND_CHAR: case NODE_COMPOUND_UCHAR: case NODE_COMPOUND_SHORT:
    case NODE_COMPOUND_USHORT:
      GenerateCompoundAssignment(node);
      return;
    case NODE_COMMA:
      GenerateExpression(LeftOf(node));
      GenerateExpression(RightOf(node));
      return;
    default:
      if (IsComparison(kind) || kind == NODE_LOGICAL_AND || kind == NODE_LOGICAL_OR) {
        GenerateConditionValue(node);
        return;
      }
      ThrowCompileError(COMPILE_ERROR_INTERNAL);
  }
}

int GenerateValue(int32_t node) {
  ResetRegisterAllocator();
  GenerateExpression(node);
  return Reg();
}

void GenerateBranch(int32_t node, bool jumpIfTrue, int32_t label) {
  ResetRegisterAllocator();
  GenerateCondition(node, jumpIfTrue, label);
}

void GenerateTrapStub(int32_t number) {
  EmitCodeByte(OP_TRAP);
  EmitCodeWord(static_cast<uint32_t>(number) & 0xFFFF);
  EmitRegisterMove(R0, true);
  EmitCodeByte(OP_RET);
}

void GenerateLocalStore(int32_t node, int32_t type, int32_t offset) {
  int r = GenerateValue(node);
  int op = (type == TYPE_CHAR || type == TYPE_UCHAR) ? OP_MOVB_FR
         : (type == TYPE_SHORT || type == TYPE_USHORT) ? OP_MOVW_FR : OP_MOVL_FR;
  EmitOpRegWord(op, r, static_cast<uint32_t>(offset));
}

}  // namespace compiler
