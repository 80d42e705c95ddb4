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
// with ADD_RI r7, imm32 = 4 * argument count (nothing follows a call without
// arguments); the debug check of a builtin's argument count reads that
// instruction at the return address. Results come back in r0.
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

// Operand layout of an instruction (what follows the opcode byte).
enum OperandLayout : uint8_t {
  OPERANDS_NONE,    // 1 byte in all
  OPERANDS_ID16,    // 3 bytes: id16
  OPERANDS_REG,     // 2 bytes: R
  OPERANDS_WORD,    // 5 bytes: imm32 / addr32 / disp32 / cnt32
  OPERANDS_REG_WORD // 6 bytes: R, then a 32-bit word
};

// What the translator of hot loops (script/vm/native) does with an opcode.
// A loop or function holding an opcode whose rule is TRANSLATION_NONE is
// not translated at all: a new row starts there until the translator learns
// it, so an instruction it does not know can never turn into no host code.
enum TranslationRule : uint8_t {
  TRANSLATION_NONE,         // no rule: a loop or function holding it is refused
  TRANSLATION_HOST,         // host code of its own
  TRANSLATION_JUMP,         // a jump: inside the loop it stays in host code, elsewhere it leaves
  TRANSLATION_CALL,         // host code when its function is translated with the loop, else left
  TRANSLATION_RETURN,       // host code when it returns to such a call, else left
  TRANSLATION_INTERPRETER,  // left to the interpreter: host code hands over before it
};

// The opcode list, one row per opcode in opcode-number order:
// X(name, operand layout, translation rule), then the operands and the
// effect. It feeds the Opcode enum, the operand layouts and translation
// rules below and the interpreter's dispatch labels, so a row added or moved
// changes them all together. The numbers are the bytecode's: rows are never
// reordered.
// clang-format off
#define VM_OPCODE_TABLE(X)                                                                    \
  X(NOP,       NONE,     HOST)         /* -           nothing                                */ \
  X(TRAP,      ID16,     INTERPRETER)  /* id16        call builtin id16                      */ \
  X(XCHG,      REG,      HOST)         /* R           swap rd, rs                            */ \
  X(MOVL_RR,   REG,      HOST)         /* R           rd = rs                                */ \
  X(MOVL_RI,   REG_WORD, HOST)         /* R(d) imm32  rd = imm32                             */ \
  X(MOVL_RA,   REG_WORD, HOST)         /* R(d) addr32 rd = addr32 (address constant)         */ \
  X(MOVBL_RM,  REG_WORD, HOST)         /* R(d) addr32 rd = M8 zero-extended                  */ \
  X(MOVSBL_RM, REG_WORD, HOST)         /* R(d) addr32 rd = M8 sign-extended                  */ \
  X(MOVWL_RM,  REG_WORD, HOST)         /* R(d) addr32 rd = M16 zero-extended                 */ \
  X(MOVSWL_RM, REG_WORD, HOST)         /* R(d) addr32 rd = M16 sign-extended                 */ \
  X(MOVL_RM,   REG_WORD, HOST)         /* R(d) addr32 rd = M32                               */ \
  X(LEA,       REG_WORD, HOST)         /* R(d) disp32 rd = r6 + disp32                       */ \
  X(MOVBL_RF,  REG_WORD, HOST)         /* R(d) disp32 rd = F8 zero-extended                  */ \
  X(MOVSBL_RF, REG_WORD, HOST)         /* R(d) disp32 rd = F8 sign-extended                  */ \
  X(MOVWL_RF,  REG_WORD, HOST)         /* R(d) disp32 rd = F16 zero-extended                 */ \
  X(MOVSWL_RF, REG_WORD, HOST)         /* R(d) disp32 rd = F16 sign-extended                 */ \
  X(MOVL_RF,   REG_WORD, HOST)         /* R(d) disp32 rd = F32                               */ \
  X(MOVBL_RP,  REG,      HOST)         /* R           rd = byte at rs, zero-extended         */ \
  X(MOVSBL_RP, REG,      HOST)         /* R           rd = byte at rs, sign-extended         */ \
  X(MOVWL_RP,  REG,      HOST)         /* R           rd = word16 at rs, zero-extended       */ \
  X(MOVSWL_RP, REG,      HOST)         /* R           rd = word16 at rs, sign-extended       */ \
  X(MOVL_RP,   REG,      HOST)         /* R           rd = word32 at rs                      */ \
  X(MOVB_MR,   REG_WORD, HOST)         /* R(s) addr32 M8 = rs                                */ \
  X(MOVW_MR,   REG_WORD, HOST)         /* R(s) addr32 M16 = rs                               */ \
  X(MOVL_MR,   REG_WORD, HOST)         /* R(s) addr32 M32 = rs                               */ \
  X(MOVB_FR,   REG_WORD, HOST)         /* R(s) disp32 F8 = rs                                */ \
  X(MOVW_FR,   REG_WORD, HOST)         /* R(s) disp32 F16 = rs                               */ \
  X(MOVL_FR,   REG_WORD, HOST)         /* R(s) disp32 F32 = rs                               */ \
  X(MOVB_PR,   REG,      HOST)         /* R           byte at rd = rs                        */ \
  X(MOVW_PR,   REG,      HOST)         /* R           word16 at rd = rs                      */ \
  X(MOVL_PR,   REG,      HOST)         /* R           word32 at rd = rs                      */ \
  X(PUSH_R,    REG,      HOST)         /* R(s)        SP -= 4; [SP] = rs                     */ \
  X(PUSH_I,    WORD,     HOST)         /* imm32       SP -= 4; [SP] = imm32                  */ \
  X(POP,       REG,      HOST)         /* R(d)        SP += 4; rd = [SP - 4]                 */ \
  X(ENTER,     WORD,     HOST)         /* cnt32       open a frame (see above)               */ \
  X(LEAVE,     WORD,     HOST)         /* cnt32       close a frame (see above)              */ \
  X(CALL_A,    WORD,     CALL)         /* addr32      push next ip; ip = addr32              */ \
  X(CALL_R,    REG,      INTERPRETER)  /* R(s)        as CALL_A with target rs (0: error)    */ \
  X(RET,       NONE,     RETURN)       /* -           pop ip; -1 ends the activation         */ \
  X(PREOP,     REG_WORD, HOST)         /* R imm32     word32 at rs += imm32; rd = it         */ \
  X(POSTOP,    REG_WORD, HOST)         /* R imm32     rd = word32 at rs; it += imm32         */ \
  X(PREINCB,   REG,      HOST)         /* R           ++byte at rs; rd = it                  */ \
  X(POSTINCB,  REG,      HOST)         /* R           rd = byte at rs; it++                  */ \
  X(PREDECB,   REG,      HOST)         /* R           --byte at rs; rd = it                  */ \
  X(POSTDECB,  REG,      HOST)         /* R           rd = byte at rs; it--                  */ \
  X(PREINCW,   REG,      HOST)         /* R           as PREINCB on word16                   */ \
  X(POSTINCW,  REG,      HOST)         /* R           as POSTINCB on word16                  */ \
  X(PREDECW,   REG,      HOST)         /* R           as PREDECB on word16                   */ \
  X(POSTDECW,  REG,      HOST)         /* R           as POSTDECB on word16                  */ \
  X(ZEROB_M,   WORD,     HOST)         /* addr32      equal = (M8 == 0)                      */ \
  X(ZEROW_M,   WORD,     HOST)         /* addr32      equal = (M16 == 0)                     */ \
  X(ZEROL_M,   WORD,     HOST)         /* addr32      equal = (M32 == 0)                     */ \
  X(ZEROB_F,   WORD,     HOST)         /* disp32      equal = (F8 == 0)                      */ \
  X(ZEROW_F,   WORD,     HOST)         /* disp32      equal = (F16 == 0)                     */ \
  X(ZEROL_F,   WORD,     HOST)         /* disp32      equal = (F32 == 0)                     */ \
  X(CMPL_RR,   REG,      HOST)         /* R           flags of rd against rs                 */ \
  X(CMP_RI,    REG_WORD, HOST)         /* R(d) imm32  flags of rd against imm32              */ \
  X(SET,       REG,      HOST)         /* R           rd = (rs == 0)                         */ \
  X(ADD_RR,    REG,      HOST)         /* R           rd += rs                               */ \
  X(ADD_RI,    REG_WORD, HOST)         /* R(d) imm32  rd += imm32                            */ \
  X(SUB_RR,    REG,      HOST)         /* R           flags as CMPL_RR; rd -= rs             */ \
  X(SUB_RI,    REG_WORD, HOST)         /* R(d) imm32  flags as CMP_RI; rd -= imm32           */ \
  X(MUL,       REG,      HOST)         /* R           rd *= rs (low 32 bits)                 */ \
  X(DIV,       REG,      HOST)         /* R           rd /= rs signed (0: error)             */ \
  X(MOD,       REG,      HOST)         /* R           rd %= rs signed (0: error)             */ \
  X(SHL,       REG,      HOST)         /* R           rd <<= rs & 31                         */ \
  X(SHR,       REG,      HOST)         /* R           rd >>= rs & 31 (logical)               */ \
  X(SAR,       REG,      HOST)         /* R           rd >>= rs & 31 (arithmetic)            */ \
  X(NEG,       REG,      HOST)         /* R           rd = 0 - rs                            */ \
  X(NOT,       REG,      HOST)         /* R           rd = ~rs                               */ \
  X(AND,       REG,      HOST)         /* R           rd &= rs                               */ \
  X(OR,        REG,      HOST)         /* R           rd |= rs                               */ \
  X(XOR,       REG,      HOST)         /* R           rd ^= rs                               */ \
  X(JMP,       WORD,     JUMP)         /* addr32      ip = addr32                            */ \
  X(JE,        WORD,     JUMP)         /* addr32      when equal                             */ \
  X(JNE,       WORD,     JUMP)         /* addr32      when !equal                            */ \
  X(JG,        WORD,     JUMP)         /* addr32      when !less && !equal                   */ \
  X(JGE,       WORD,     JUMP)         /* addr32      when !less || equal                    */ \
  X(JL,        WORD,     JUMP)         /* addr32      when less && !equal                    */ \
  X(JLE,       WORD,     JUMP)         /* addr32      when less || equal                     */ \
  X(JA,        WORD,     JUMP)         /* addr32      when !below && !equal                  */ \
  X(JAE,       WORD,     JUMP)         /* addr32      when !below || equal                   */ \
  X(JB,        WORD,     JUMP)         /* addr32      when below && !equal                   */ \
  X(JBE,       WORD,     JUMP)         /* addr32      when below || equal                    */ \
  X(FTOI,      REG,      INTERPRETER)  /* R           rd = (int)float(rs), truncated         */ \
  X(ITOF,      REG,      INTERPRETER)  /* R           rd = float(int rs)                     */ \
  X(FADD,      REG,      INTERPRETER)  /* R           rd = rd + rs                           */ \
  X(FSUB,      REG,      INTERPRETER)  /* R           flags (NaN: all 0); rd = rd - rs       */ \
  X(FMUL,      REG,      INTERPRETER)  /* R           rd = rd * rs                           */ \
  X(FDIV,      REG,      INTERPRETER)  /* R           rd = rd / rs (IEEE, no check)          */ \
  X(FMOD,      REG,      INTERPRETER)  /* R           rd = fmod(rd, rs)                      */ \
  X(FNEG,      REG,      INTERPRETER)  /* R           rd = -rs                               */ \
  /* end of the opcode list */
// clang-format on

enum Opcode : uint8_t {
#define VM_OPCODE_ENUM(name, layout, rule) OP_##name,
  VM_OPCODE_TABLE(VM_OPCODE_ENUM)
#undef VM_OPCODE_ENUM
};

inline constexpr OperandLayout kOpcodeLayouts[] = {
#define VM_OPCODE_LAYOUT(name, layout, rule) OPERANDS_##layout,
    VM_OPCODE_TABLE(VM_OPCODE_LAYOUT)
#undef VM_OPCODE_LAYOUT
};

inline constexpr TranslationRule kOpcodeTranslationRules[] = {
#define VM_OPCODE_RULE(name, layout, rule) TRANSLATION_##rule,
    VM_OPCODE_TABLE(VM_OPCODE_RULE)
#undef VM_OPCODE_RULE
};

constexpr int kOpcodeCount = sizeof kOpcodeLayouts / sizeof kOpcodeLayouts[0];
static_assert(kOpcodeCount == 92 && OP_FNEG == 91, "the opcode numbers are the bytecode's");

constexpr int OperandBytes(OperandLayout layout) {
  return layout == OPERANDS_NONE ? 0
       : layout == OPERANDS_ID16 ? 2
       : layout == OPERANDS_REG  ? 1
       : layout == OPERANDS_WORD ? 4
                                 : 5;
}

// Layout of an opcode (0 .. kOpcodeCount - 1).
constexpr OperandLayout OpcodeLayout(int op) { return kOpcodeLayouts[op]; }

// What the translator does with an opcode (0 .. kOpcodeCount - 1).
constexpr TranslationRule OpcodeTranslationRule(int op) { return kOpcodeTranslationRules[op]; }

// Whole instruction length in bytes.
constexpr int InstructionBytes(int op) { return 1 + OperandBytes(OpcodeLayout(op)); }

// Register byte of a two-register instruction: d (0..15) in the low nibble,
// s (0..15) high.
constexpr uint8_t RegPair(int d, int s) { return static_cast<uint8_t>(d | (s << 4)); }

enum VmRegister : uint8_t { R0 = 0, R1, R2, R3, R4, R5, R6, R7 };
constexpr int kFrameRegister = 6;
constexpr int kStackRegister = 7;
// Bytes enter adds below the locals for the saved r1..r6.
constexpr uint32_t kFrameSaveBytes = 24;
// Return address that ends an activation at its ret.
constexpr uint32_t kEndSentinel = 0xFFFFFFFFu;
