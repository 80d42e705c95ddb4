// The bytecode of the script machine: opcode numbers and their encodings.
//
// Every instruction is one opcode byte followed by its operands, little-endian
// and unaligned. Operand kinds:
//   R      one register byte: low nibble = destination register d,
//          high nibble = source register s. Only registers 0..7 exist; the
//          interpreter uses (nibble & 7), so nibbles 8..15 alias r0..r7.
//   imm32  a 32-bit value
//   addr32 a 32-bit absolute script address (arena offset)
//   disp32 a signed 32-bit displacement added to r6 (frame pointer)
//   cnt32  a 32-bit byte count
//   id16   the 16-bit builtin number of trap
// "M" is memory at an addr32, "F" memory at r6 + disp32, "P" memory at the
// address held in a register.
//
// Registers: r0 result, r6 frame pointer, r7 stack pointer (grows down).
//
// Calls: the caller pushes arguments last to first, calls, then removes them
// with OP_ADD_RI, register byte 0x77, imm32 = 4 * argument count (nothing
// follows a call without arguments). Results come back in r0.
// enter n: SP' = SP - n - 24 (bound check); r1..r6 stored at SP'+n .. SP'+n+20
//          (r1 lowest); r6 = SP' + n + 20. From r6: saved r6 at +0, return
//          address at +4, first argument at +8, saved r1..r5 at -20..-4, the
//          n bytes of locals below.
// leave n: T = SP + n; if (T + 24 - stack) < stackSize (unsigned) reload
//          r1..r6 from T..T+20 and SP = T + 24, else the activation ends
//          (state RETURNED): a module's main has no caller frame.
// ret:     pops the return address; -1 (0xFFFFFFFF) ends the activation.
#pragma once

#include <cstdint>

enum Opcode : uint8_t {
  //                          bytes  operands          effect
  OP_NOP = 0,              //  1   -                  nothing
  OP_TRAP = 1,             //  3   id16               call builtin id16
  OP_XCHG = 2,             //  2   R                  swap rd, rs
  OP_MOVL_RR = 3,          //  2   R                  rd = rs
  OP_MOVL_RI = 4,          //  6   R(d) imm32         rd = imm32
  OP_MOVL_RA = 5,          //  6   R(d) addr32        rd = addr32 (address constant)
  OP_MOVBL_RM = 6,         //  6   R(d) addr32        rd = M8 zero-extended
  OP_MOVSBL_RM = 7,        //  6   R(d) addr32        rd = M8 sign-extended
  OP_MOVWL_RM = 8,         //  6   R(d) addr32        rd = M16 zero-extended
  OP_MOVSWL_RM = 9,        //  6   R(d) addr32        rd = M16 sign-extended
  OP_MOVL_RM = 10,         //  6   R(d) addr32        rd = M32
  OP_LEA = 11,             //  6   R(d) disp32        rd = r6 + disp32
  OP_MOVBL_RF = 12,        //  6   R(d) disp32        rd = F8 zero-extended
  OP_MOVSBL_RF = 13,       //  6   R(d) disp32        rd = F8 sign-extended
  OP_MOVWL_RF = 14,        //  6   R(d) disp32        rd = F16 zero-extended
  OP_MOVSWL_RF = 15,       //  6   R(d) disp32        rd = F16 sign-extended
  OP_MOVL_RF = 16,         //  6   R(d) disp32        rd = F32
  OP_MOVBL_RP = 17,        //  2   R                  rd = byte at rs, zero-extended
  OP_MOVSBL_RP = 18,       //  2   R                  rd = byte at rs, sign-extended
  OP_MOVWL_RP = 19,        //  2   R                  rd = word16 at rs, zero-extended
  OP_MOVSWL_RP = 20,       //  2   R                  rd = word16 at rs, sign-extended
  OP_MOVL_RP = 21,         //  2   R                  rd = word32 at rs
  OP_MOVB_MR = 22,         //  6   R(s) addr32        M8 = rs
  OP_MOVW_MR = 23,         //  6   R(s) addr32        M16 = rs
  OP_MOVL_MR = 24,         //  6   R(s) addr32        M32 = rs
  OP_MOVB_FR = 25,         //  6   R(s) disp32        F8 = rs
  OP_MOVW_FR = 26,         //  6   R(s) disp32        F16 = rs
  OP_MOVL_FR = 27,         //  6   R(s) disp32        F32 = rs
  OP_MOVB_PR = 28,         //  2   R                  byte at rd = rs
  OP_MOVW_PR = 29,         //  2   R                  word16 at rd = rs
  OP_MOVL_PR = 30,         //  2   R                  word32 at rd = rs
  OP_PUSH_R = 31,          //  2   R(s)               SP -= 4; [SP] = rs
  OP_PUSH_I = 32,          //  5   imm32              SP -= 4; [SP] = imm32
  OP_POP = 33,             //  2   R(d)               SP += 4; rd = [SP - 4]
  OP_ENTER = 34,           //  5   cnt32              open a frame (see above)
  OP_LEAVE = 35,           //  5   cnt32              close a frame (see above)
  OP_CALL_A = 36,          //  5   addr32             push next ip; ip = addr32
  OP_CALL_R = 37,          //  2   R(s)               as 36 with target rs (0: error)
  OP_RET = 38,             //  1   -                  pop ip; -1 ends the activation
  OP_PREOP = 39,           //  6   R imm32            word32 at rs += imm32; rd = it
  OP_POSTOP = 40,          //  6   R imm32            rd = word32 at rs; it += imm32
  OP_PREINCB = 41,         //  2   R                  ++byte at rs; rd = it
  OP_POSTINCB = 42,        //  2   R                  rd = byte at rs; it++
  OP_PREDECB = 43,         //  2   R                  --byte at rs; rd = it
  OP_POSTDECB = 44,        //  2   R                  rd = byte at rs; it--
  OP_PREINCW = 45,         //  2   R                  as 41 on word16
  OP_POSTINCW = 46,        //  2   R                  as 42 on word16
  OP_PREDECW = 47,         //  2   R                  as 43 on word16
  OP_POSTDECW = 48,        //  2   R                  as 44 on word16
  OP_ZEROB_M = 49,         //  5   addr32             equal = (M8 == 0)
  OP_ZEROW_M = 50,         //  5   addr32             equal = (M16 == 0)
  OP_ZEROL_M = 51,         //  5   addr32             equal = (M32 == 0)
  OP_ZEROB_F = 52,         //  5   disp32             equal = (F8 == 0)
  OP_ZEROW_F = 53,         //  5   disp32             equal = (F16 == 0)
  OP_ZEROL_F = 54,         //  5   disp32             equal = (F32 == 0)
  OP_CMPL_RR = 55,         //  2   R                  flags of rd against rs
  OP_CMP_RI = 56,          //  6   R(d) imm32         flags of rd against imm32
  OP_SET = 57,             //  2   R                  rd = (rs == 0)
  OP_ADD_RR = 58,          //  2   R                  rd += rs
  OP_ADD_RI = 59,          //  6   R(d) imm32         rd += imm32
  OP_SUB_RR = 60,          //  2   R                  flags as 55; rd -= rs
  OP_SUB_RI = 61,          //  6   R(d) imm32         flags as 56; rd -= imm32
  OP_MUL = 62,             //  2   R                  rd *= rs (low 32 bits)
  OP_DIV = 63,             //  2   R                  rd /= rs signed (0: error)
  OP_MOD = 64,             //  2   R                  rd %= rs signed (0: error)
  OP_SHL = 65,             //  2   R                  rd <<= rs & 31
  OP_SHR = 66,             //  2   R                  rd >>= rs & 31 (logical)
  OP_SAR = 67,             //  2   R                  rd >>= rs & 31 (arithmetic)
  OP_NEG = 68,             //  2   R                  rd = 0 - rs
  OP_NOT = 69,             //  2   R                  rd = ~rs
  OP_AND = 70,             //  2   R                  rd &= rs
  OP_OR = 71,              //  2   R                  rd |= rs
  OP_XOR = 72,             //  2   R                  rd ^= rs
  OP_JMP = 73,             //  5   addr32             ip = addr32
  OP_JE = 74,              //  5   addr32             equal
  OP_JNE = 75,             //  5   addr32             !equal
  OP_JG = 76,              //  5   addr32             !less && !equal
  OP_JGE = 77,             //  5   addr32             !less || equal
  OP_JL = 78,              //  5   addr32             less && !equal
  OP_JLE = 79,             //  5   addr32             less || equal
  OP_JA = 80,              //  5   addr32             !below && !equal
  OP_JAE = 81,             //  5   addr32             !below || equal
  OP_JB = 82,              //  5   addr32             below && !equal
  OP_JBE = 83,             //  5   addr32             below || equal
  OP_FTOI = 84,            //  2   R                  rd = (int)float(rs), truncated
  OP_ITOF = 85,            //  2   R                  rd = float(int rs)
  OP_FADD = 86,            //  2   R                  rd = rd + rs
  OP_FSUB = 87,            //  2   R                  flags (NaN: all 0); rd = rd - rs
  OP_FMUL = 88,            //  2   R                  rd = rd * rs
  OP_FDIV = 89,            //  2   R                  rd = rd / rs (IEEE, no check)
  OP_FMOD = 90,            //  2   R                  rd = fmod(rd, rs)
  OP_FNEG = 91,            //  2   R                  rd = -rs
};

constexpr int kOpcodeCount = 92;

// Operand layout of an instruction (what follows the opcode byte).
enum OperandLayout : uint8_t {
  OPERANDS_NONE,    // 1 byte in all
  OPERANDS_ID16,    // 3 bytes: id16
  OPERANDS_REG,     // 2 bytes: R
  OPERANDS_WORD,    // 5 bytes: imm32 / addr32 / disp32 / cnt32
  OPERANDS_REG_WORD // 6 bytes: R, then a 32-bit word
};

constexpr int OperandBytes(OperandLayout layout) {
  return layout == OPERANDS_NONE ? 0
       : layout == OPERANDS_ID16 ? 2
       : layout == OPERANDS_REG  ? 1
       : layout == OPERANDS_WORD ? 4
                                 : 5;
}

// Layout of each opcode, indexed by opcode number.
constexpr OperandLayout OpcodeLayout(int op) {
  if (op == OP_NOP || op == OP_RET) return OPERANDS_NONE;
  if (op == OP_TRAP) return OPERANDS_ID16;
  if ((op >= OP_MOVL_RI && op <= OP_MOVL_RF) || (op >= OP_MOVB_MR && op <= OP_MOVL_FR) ||
      op == OP_PREOP || op == OP_POSTOP || op == OP_CMP_RI || op == OP_ADD_RI || op == OP_SUB_RI)
    return OPERANDS_REG_WORD;
  if (op == OP_PUSH_I || op == OP_ENTER || op == OP_LEAVE || op == OP_CALL_A ||
      (op >= OP_ZEROB_M && op <= OP_ZEROL_F) || (op >= OP_JMP && op <= OP_JBE))
    return OPERANDS_WORD;
  return OPERANDS_REG;
}

// Whole instruction length in bytes.
constexpr int InstructionBytes(int op) { return 1 + OperandBytes(OpcodeLayout(op)); }

// Register byte of a two-register instruction: d in the low nibble, s high.
constexpr uint8_t RegPair(int d, int s) { return static_cast<uint8_t>((d & 15) | ((s & 15) << 4)); }

enum VmRegister : uint8_t { R0 = 0, R1, R2, R3, R4, R5, R6, R7 };
constexpr int kFrameRegister = 6;
constexpr int kStackRegister = 7;
// Bytes enter adds below the locals for the saved r1..r6.
constexpr uint32_t kFrameSaveBytes = 24;
// Return address that ends an activation at its ret.
constexpr uint32_t kEndSentinel = 0xFFFFFFFFu;
