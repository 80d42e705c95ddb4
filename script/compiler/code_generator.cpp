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

int AllocateRegister() {
  for (int i = 0; i < kWorkRegisters; i++)
    if (!g_busy[i]) {
      g_busy[i] = true;
      return i;
    }
  return -1;
}

inline int Reg() { return g_map[g_current]; }
inline int SecondReg() { return g_map[g_second]; }

void EmitOpReg(int op, int reg) {
  EmitCodeByte(op);
  EmitCodeByte((reg << 4) | reg);
}
void EmitOpRegWord(int op, int reg, uint32_t word) {
  EmitOpReg(op, reg);
  EmitCodeDword(word);
}
void EmitFrame(int op, int regByte, int32_t offset) {
  EmitCodeByte(op);
  EmitCodeByte(regByte);
  EmitCodeDword(static_cast<uint32_t>(offset));
}
void EmitLabelOperand(int32_t label) { EmitCodeDword(ReferenceLabel(label)); }

void AcquireWorkRegister() {
  if (g_spillDepth >= kNodeCells) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
  int s = AllocateRegister();
  if (s >= 0) {
    g_spill[g_spillDepth++] = g_current;
    g_current = s;
  } else {
    g_spill[g_spillDepth++] = -1;
    EmitOpReg(OP_PUSH_R, Reg());
  }
}

void ReleaseWorkRegister() {
  int s = g_spill[--g_spillDepth];
  if (s >= 0) {
    g_busy[g_second] = false;
    g_second = s;
  } else {
    EmitCodeByte(OP_POP);
    EmitCodeByte(0x70 | SecondReg());
  }
}

void SwapCurrentAndSecond() {
  int t = g_current;
  g_current = g_second;
  g_second = t;
}

int BinaryOpcode(int32_t kind) {
  switch (kind) {
    case 37: case 38: return OP_MUL;
    case 39: case 40: return OP_DIV;
    case 41: case 42: return OP_MOD;
    case 43: return OP_ADD_RR;
    case 44: return OP_SUB_RR;
    case 45: return OP_SAR;
    case 46: return OP_SHR;
    case 47: case 48: return OP_SHL;
    case 63: return OP_AND;
    case 64: return OP_OR;
    case 65: return OP_XOR;
    case 92: return OP_FMUL;
    case 93: return OP_FDIV;
    case 94: return OP_FMOD;
    case 95: return OP_FADD;
    case 96: return OP_FSUB;
    default: ThrowCompileError(COMPILE_ERROR_INTERNAL);
  }
}

void GenerateBinaryOperation(int32_t kind) {
  EmitCodeByte(BinaryOpcode(kind));
  EmitCodeByte((SecondReg() << 4) | Reg());
}

void GenerateTwoOperands(int32_t node) {
  GenerateExpression(Cell(node, 2));
  AcquireWorkRegister();
  GenerateExpression(Cell(node, 1));
  ReleaseWorkRegister();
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
  GenerateCondition(Cell(node, 1), false, f);
  GenerateExpression(Cell(node, 2));
  int r = Reg();
  int32_t e = NewLabel();
  EmitJump(e);
  DefineLabel(f);
  GenerateExpression(Cell(node, 3));
  EmitRegisterMove(r, true);
  DefineLabel(e);
}

int StoreWidth(int32_t kind) {  // 0 byte, 1 word, 2 long
  switch (kind) {
    case 70: case 71: case 75: case 76: return 0;
    case 72: case 73: case 77: case 78: return 1;
    default: return 2;
  }
}

void GenerateAssignment(int32_t node) {
  int32_t kind = Cell(node, 0), target = Cell(node, 1);
  int width = StoreWidth(kind);
  GenerateExpression(Cell(node, 2));
  switch (Cell(target, 0)) {
    case 1:
      EmitOpRegWord(OP_MOVB_MR + width, Reg(), static_cast<uint32_t>(Cell(target, 1)));
      break;
    case 7:
      EmitFrame(OP_MOVB_FR + width, (Reg() << 4) | 6, Cell(target, 1));
      break;
    default:
      AcquireWorkRegister();
      GenerateExpression(target);
      ReleaseWorkRegister();
      EmitCodeByte(OP_MOVB_PR + width);
      EmitCodeByte((SecondReg() << 4) | Reg());
      SwapCurrentAndSecond();
      break;
  }
}

void GenerateCompoundAssignment(int32_t node) {
  int32_t kind = Cell(node, 0), target = Cell(node, 1);
  GenerateExpression(Cell(node, 2));
  AcquireWorkRegister();
  GenerateExpression(target);
  ReleaseWorkRegister();
  int load;
  switch (kind) {
    case 75: load = OP_MOVSBL_RP; break;
    case 76: load = OP_MOVBL_RP; break;
    case 77: load = OP_MOVSWL_RP; break;
    case 78: load = OP_MOVWL_RP; break;
    default: load = OP_MOVL_RP; break;
  }
  EmitOpReg(load, Reg());
  GenerateBinaryOperation(Cell(node, 3));
  AcquireWorkRegister();
  GenerateExpression(target);
  ReleaseWorkRegister();
  EmitCodeByte(OP_MOVB_PR + StoreWidth(kind));
  EmitCodeByte((SecondReg() << 4) | Reg());
  SwapCurrentAndSecond();
}

void GenerateCall(int32_t node) {
  int32_t callee = Cell(node, 1);
  uint32_t n = 0;
  for (int32_t list = Cell(node, 2); list != 0; list = Cell(list, 1)) {
    int32_t arg = Cell(list, 0);
    switch (Cell(arg, 0)) {
      case 13:
        EmitCodeByte(OP_PUSH_I);
        EmitCodeDword(static_cast<uint32_t>(Cell(arg, 1)));
        break;
      case 14:
        EmitOpReg(OP_MOVL_RA, Reg());
        EmitLabelOperand(g_work->symbols[Cell(arg, 1)].place);
        EmitCodeByte(OP_PUSH_R);
        EmitCodeByte((Reg() << 4) | 7);
        break;
      case 21:
        GenerateExpression(Cell(arg, 1));
        EmitCodeByte(OP_PUSH_R);
        EmitCodeByte((Reg() << 4) | 7);
        break;
      default:
        GenerateExpression(arg);
        EmitCodeByte(OP_PUSH_R);
        EmitCodeByte((Reg() << 4) | 7);
        break;
    }
    n++;
  }
  if (Cell(callee, 0) == 14) {
    EmitRegisterMove(0, true);
    EmitCodeByte(OP_CALL_A);
    EmitLabelOperand(g_work->symbols[Cell(callee, 1)].place);
  } else {
    GenerateExpression(callee);
    EmitRegisterMove(0, true);
    EmitOpReg(OP_CALL_R, 0);
  }
  if (n > 0) {
    EmitCodeByte(OP_ADD_RI);
    EmitCodeByte(0x77);
    EmitCodeDword(4 * n);
  }
}

void GenerateStringLiteral(int32_t node) {
  uint32_t length = static_cast<uint32_t>(Cell(node, 2));
  ScriptAddr address = PlaceData(length);
  WriteImage(address, g_work->text + Cell(node, 1), length);
  EmitOpRegWord(OP_MOVL_RA, Reg(), address);
}

int JumpFor(int32_t kind, bool flag) {
  switch (kind) {
    case 49: case 51: return flag ? OP_JG : OP_JLE;
    case 50: return flag ? OP_JA : OP_JBE;
    case 52: case 54: return flag ? OP_JGE : OP_JL;
    case 53: return flag ? OP_JAE : OP_JB;
    case 55: case 57: return flag ? OP_JL : OP_JGE;
    case 56: return flag ? OP_JB : OP_JAE;
    case 58: case 60: return flag ? OP_JLE : OP_JG;
    case 59: return flag ? OP_JBE : OP_JA;
    case 61: return flag ? OP_JE : OP_JNE;
    default: return flag ? OP_JNE : OP_JE;
  }
}

void GenerateCondition(int32_t node, bool flag, int32_t label) {
  int32_t kind = Cell(node, 0);
  switch (kind) {
    case 23:
      GenerateCondition(Cell(node, 1), !flag, label);
      return;
    case 2: case 3: case 4: case 5: case 6: {
      int op = kind == 2 ? OP_ZEROL_M : (kind <= 4 ? OP_ZEROB_M : OP_ZEROW_M);
      EmitCodeByte(op);
      EmitCodeDword(static_cast<uint32_t>(Cell(node, 1)));
      EmitConditionalJump(label, flag);
      return;
    }
    case 8: case 9: case 10: case 11: case 12: {
      int op = kind == 8 ? OP_ZEROL_F : (kind <= 10 ? OP_ZEROB_F : OP_ZEROW_F);
      EmitCodeByte(op);
      EmitCodeDword(static_cast<uint32_t>(Cell(node, 1)));
      EmitConditionalJump(label, flag);
      return;
    }
    case 13:
      if ((Cell(node, 1) != 0) == flag) EmitJump(label);
      return;
    case 66:
      if (flag) {
        int32_t l = NewLabel();
        GenerateCondition(Cell(node, 1), false, l);
        GenerateCondition(Cell(node, 2), true, label);
        DefineLabel(l);
      } else {
        GenerateCondition(Cell(node, 1), false, label);
        GenerateCondition(Cell(node, 2), false, label);
      }
      return;
    case 67:
      if (flag) {
        GenerateCondition(Cell(node, 1), true, label);
        GenerateCondition(Cell(node, 2), true, label);
      } else {
        int32_t l = NewLabel();
        GenerateCondition(Cell(node, 1), true, l);
        GenerateCondition(Cell(node, 2), false, label);
        DefineLabel(l);
      }
      return;
    default:
      break;
  }
  if (kind >= 49 && kind <= 62) {
    bool isFloat = kind == 51 || kind == 54 || kind == 57 || kind == 60;
    int32_t difference = NewNode(3, isFloat ? 96 : 44, Cell(node, 1), Cell(node, 2));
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
  g_current = AllocateRegister();
  g_second = AllocateRegister();
}

void EmitRegisterMove(int target, bool always) {
  int r = Reg();
  if (r == target) return;
  int j = 0;
  while (g_map[j] != target) j++;
  if (always || g_busy[j]) {
    EmitCodeByte(g_busy[j] ? OP_XCHG : OP_MOVL_RR);
    EmitCodeByte((r << 4) | target);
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
  int32_t kind = Cell(node, 0);
  switch (kind) {
    case -31: GenerateStringLiteral(node); return;
    case -12: GenerateCall(node); return;
    case 1: EmitOpRegWord(OP_MOVL_RA, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 2: EmitOpRegWord(OP_MOVL_RM, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 3: EmitOpRegWord(OP_MOVSBL_RM, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 4: EmitOpRegWord(OP_MOVBL_RM, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 5: EmitOpRegWord(OP_MOVSWL_RM, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 6: EmitOpRegWord(OP_MOVWL_RM, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 7: EmitFrame(OP_LEA, 0x60 | Reg(), Cell(node, 1)); return;
    case 8: EmitFrame(OP_MOVL_RF, 0x60 | Reg(), Cell(node, 1)); return;
    case 9: EmitFrame(OP_MOVSBL_RF, 0x60 | Reg(), Cell(node, 1)); return;
    case 10: EmitFrame(OP_MOVBL_RF, 0x60 | Reg(), Cell(node, 1)); return;
    case 11: EmitFrame(OP_MOVSWL_RF, 0x60 | Reg(), Cell(node, 1)); return;
    case 12: EmitFrame(OP_MOVWL_RF, 0x60 | Reg(), Cell(node, 1)); return;
    case 13: EmitOpRegWord(OP_MOVL_RI, Reg(), static_cast<uint32_t>(Cell(node, 1))); return;
    case 14:
      EmitOpReg(OP_MOVL_RA, Reg());
      EmitLabelOperand(g_work->symbols[Cell(node, 1)].place);
      return;
    case 15: case 21: GenerateExpression(Cell(node, 1)); return;
    case 16: case 17: case 18: case 19: case 20: {
      static const int kLoads[] = {OP_MOVL_RP, OP_MOVSBL_RP, OP_MOVBL_RP, OP_MOVSWL_RP, OP_MOVWL_RP};
      GenerateExpression(Cell(node, 1));
      EmitOpReg(kLoads[kind - 16], Reg());
      return;
    }
    case 22: case 23: case 24: case 90: case 91: case 97: {
      GenerateExpression(Cell(node, 1));
      int op = kind == 22 ? OP_NEG : kind == 23 ? OP_SET : kind == 24 ? OP_NOT
             : kind == 90 ? OP_FTOI : kind == 91 ? OP_ITOF : OP_FNEG;
      EmitOpReg(op, Reg());
      return;
    }
    case 27: case 28:
      GenerateExpression(Cell(node, 1));
      EmitOpRegWord(kind == 27 ? OP_POSTOP : OP_PREOP, Reg(), static_cast<uint32_t>(Cell(node, 2)));
      return;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: {
      static const int kSteps[] = {OP_POSTINCB, OP_PREINCB, OP_POSTDECB, OP_PREDECB,
                                   OP_POSTINCW, OP_PREINCW, OP_POSTDECW, OP_PREDECW};
      GenerateExpression(Cell(node, 1));
      EmitOpReg(kSteps[kind - 29], Reg());
      return;
    }
    case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46:
    case 47: case 48: case 63: case 64: case 65: case 92: case 93: case 94: case 95: case 96:
      GenerateTwoOperands(node);
      GenerateBinaryOperation(kind);
      return;
    case 68: GenerateConditional(node); return;
    case 69: case 70: case 71: case 72: case 73: GenerateAssignment(node); return;
    case 74: case 75: case 76: case 77: case 78: GenerateCompoundAssignment(node); return;
    case 79:
      GenerateExpression(Cell(node, 1));
      GenerateExpression(Cell(node, 2));
      return;
    default:
      if ((kind >= 49 && kind <= 62) || kind == 66 || kind == 67) {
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
  EmitRegisterMove(0, true);
  EmitCodeByte(OP_RET);
}

void GenerateLocalStore(int32_t node, int32_t type, int32_t offset) {
  int r = GenerateValue(node);
  int op = (type == TYPE_CHAR || type == TYPE_UCHAR) ? OP_MOVB_FR
         : (type == TYPE_SHORT || type == TYPE_USHORT) ? OP_MOVW_FR : OP_MOVL_FR;
  EmitFrame(op, (r << 4) | r, offset);
}

}  // namespace compiler
