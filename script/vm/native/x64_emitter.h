// A small x86-64 instruction writer for the loop translator: the handful of
// forms the translated script instructions need, each written out from its
// opcode, ModRM and SIB bytes. Memory operands are [base + index + disp32]
// (index optional); registers are host register numbers 0..15.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace x64 {

enum Reg : uint8_t {
  RAX = 0, RCX, RDX, RBX, RSP, RBP, RSI, RDI,
  R8, R9, R10, R11, R12, R13, R14, R15,
  NO_REG = 0xFF,
};

// Condition codes, as the low nibble of jcc and setcc.
enum Cond : uint8_t {
  CC_O = 0, CC_NO, CC_B, CC_AE, CC_E, CC_NE, CC_BE, CC_A,
  CC_S, CC_NS, CC_P, CC_NP, CC_L, CC_GE, CC_LE, CC_G,
};
constexpr Cond Invert(Cond c) { return Cond(c ^ 1); }

// The /digit of the 0x81 (r/m32, imm32) group and the opcode of the r/m32, r32 form.
enum AluOp : uint8_t { ALU_ADD = 0, ALU_OR = 1, ALU_AND = 4, ALU_SUB = 5, ALU_XOR = 6, ALU_CMP = 7 };
constexpr uint8_t AluRegOpcode(AluOp op) { return uint8_t(op * 8 + 1); }  // 01 09 21 29 31 39

// /digit of the D3 (shift by cl) group and of the F7 group.
enum ShiftOp : uint8_t { SHIFT_SHL = 4, SHIFT_SHR = 5, SHIFT_SAR = 7 };
enum UnaryOp : uint8_t { UNARY_NOT = 2, UNARY_NEG = 3, UNARY_IDIV = 7 };

// Access widths of loads, stores and memory compares.
enum Width : uint8_t { WIDTH_8 = 1, WIDTH_16 = 2, WIDTH_32 = 4, WIDTH_64 = 8 };

struct Mem {
  Reg base;
  Reg index;  // NO_REG: none
  int32_t disp;
};
inline Mem At(Reg base, int32_t disp = 0) { return {base, NO_REG, disp}; }
inline Mem At(Reg base, Reg index, int32_t disp = 0) { return {base, index, disp}; }

struct Emitter {
  std::vector<uint8_t> bytes;

  size_t Here() const { return bytes.size(); }
  void Byte(uint8_t b) { bytes.push_back(b); }
  void Dword(uint32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void Qword(uint64_t v) {
    Dword(uint32_t(v));
    Dword(uint32_t(v >> 32));
  }
  void PatchRel32(size_t at, size_t target) {
    int32_t rel = int32_t(int64_t(target) - int64_t(at + 4));
    memcpy(bytes.data() + at, &rel, 4);
  }

  // REX prefix for a reg field, an index and a base/rm; written when any bit
  // is set or a byte register above BL is named (force).
  void Rex(bool w, int reg, int index, int rm, bool force = false) {
    uint8_t rex = uint8_t(0x40 | (w ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 |
                          ((rm >> 3) & 1));
    if (rex != 0x40 || force) Byte(rex);
  }
  void ModRmReg(int reg, int rm) { Byte(uint8_t(0xC0 | (reg & 7) << 3 | (rm & 7))); }
  void ModRmMem(int reg, const Mem& m) {
    bool needSib = m.index != NO_REG || (m.base & 7) == RSP;
    bool noDisp = m.disp == 0 && (m.base & 7) != RBP;
    bool disp8 = !noDisp && m.disp >= -128 && m.disp <= 127;
    uint8_t mod = noDisp ? 0x00 : disp8 ? 0x40 : 0x80;
    Byte(uint8_t(mod | (reg & 7) << 3 | (needSib ? 4 : (m.base & 7))));
    if (needSib) Byte(uint8_t(((m.index == NO_REG ? RSP : m.index) & 7) << 3 | (m.base & 7)));
    if (disp8) Byte(uint8_t(int8_t(m.disp)));
    else if (!noDisp) Dword(uint32_t(m.disp));
  }
  int IndexOf(const Mem& m) { return m.index == NO_REG ? 0 : m.index; }

  // op reg, r/m (register form) with optional 0x0F escape. byteRm: the r/m
  // operand is a byte register (spl, bpl, sil and dil need a REX prefix);
  // byteReg: the reg operand is one too.
  void OpRR(bool w, uint8_t opcode, int reg, int rm, bool escape = false, bool byteRm = false,
            bool byteReg = false) {
    Rex(w, reg, 0, rm, (byteRm && rm >= 4) || (byteReg && reg >= 4));
    if (escape) Byte(0x0F);
    Byte(opcode);
    ModRmReg(reg, rm);
  }
  void OpRM(bool w, uint8_t opcode, int reg, const Mem& m, bool escape = false, bool byteReg = false) {
    Rex(w, reg, IndexOf(m), m.base, byteReg && reg >= 4);
    if (escape) Byte(0x0F);
    Byte(opcode);
    ModRmMem(reg, m);
  }

  // --- moves ---
  void Mov32(Reg dst, Reg src) { if (dst != src) OpRR(false, 0x89, src, dst); }
  void Mov64(Reg dst, Reg src) { OpRR(true, 0x89, src, dst); }
  void MovImm32(Reg dst, uint32_t imm) {
    if (imm == 0) {
      OpRR(false, 0x31, dst, dst);  // xor: shorter, and clears like the move
      return;
    }
    Rex(false, 0, 0, dst);
    Byte(uint8_t(0xB8 + (dst & 7)));
    Dword(imm);
  }
  // mov without touching the flags (for a value set between a compare and its jump).
  void MovImm32KeepFlags(Reg dst, uint32_t imm) {
    Rex(false, 0, 0, dst);
    Byte(uint8_t(0xB8 + (dst & 7)));
    Dword(imm);
  }
  void MovImm64(Reg dst, uint64_t imm) {
    Rex(true, 0, 0, dst);
    Byte(uint8_t(0xB8 + (dst & 7)));
    Qword(imm);
  }
  void Load32(Reg dst, const Mem& m) { OpRM(false, 0x8B, dst, m); }
  void Load64(Reg dst, const Mem& m) { OpRM(true, 0x8B, dst, m); }
  void Store32(const Mem& m, Reg src) { OpRM(false, 0x89, src, m); }
  void Store16(const Mem& m, Reg src) {
    Byte(0x66);
    OpRM(false, 0x89, src, m);
  }
  void Store8(const Mem& m, Reg src) { OpRM(false, 0x88, src, m, false, true); }
  void StoreImm32(const Mem& m, uint32_t imm) {
    OpRM(false, 0xC7, 0, m);
    Dword(imm);
  }
  void Store(Width w, const Mem& m, Reg src) {
    if (w == WIDTH_8) Store8(m, src);
    else if (w == WIDTH_16) Store16(m, src);
    else Store32(m, src);
  }
  // Loads of 8 and 16 bits, zero- or sign-extended to 32.
  void LoadZx8(Reg dst, const Mem& m) { OpRM(false, 0xB6, dst, m, true); }
  void LoadZx16(Reg dst, const Mem& m) { OpRM(false, 0xB7, dst, m, true); }
  void LoadSx8(Reg dst, const Mem& m) { OpRM(false, 0xBE, dst, m, true); }
  void LoadSx16(Reg dst, const Mem& m) { OpRM(false, 0xBF, dst, m, true); }
  void Zx8(Reg dst, Reg src) { OpRR(false, 0xB6, dst, src, true, true); }  // movzx r32, r8
  void Zx16(Reg dst, Reg src) { OpRR(false, 0xB7, dst, src, true); }
  void Lea32(Reg dst, const Mem& m) { OpRM(false, 0x8D, dst, m); }
  void Lea64(Reg dst, const Mem& m) { OpRM(true, 0x8D, dst, m); }

  // --- arithmetic ---
  void Alu(AluOp op, Reg dst, Reg src) { OpRR(false, AluRegOpcode(op), src, dst); }
  void Alu64(AluOp op, Reg dst, Reg src) { OpRR(true, AluRegOpcode(op), src, dst); }
  // op r32, dword [m] (the 03/0B/23/2B/33/3B forms)
  void AluLoad(AluOp op, Reg dst, const Mem& m) { OpRM(false, uint8_t(op * 8 + 3), dst, m); }
  // op r32, imm: the sign-extended imm8 form when it fits, else imm32 (in
  // the one-byte-shorter eax form for eax).
  void AluImm(AluOp op, Reg dst, uint32_t imm) {
    if (int32_t(imm) >= -128 && int32_t(imm) <= 127) {
      Rex(false, 0, 0, dst);
      Byte(0x83);
      ModRmReg(op, dst);
      Byte(uint8_t(imm));
    } else if (dst == RAX) {
      Byte(uint8_t(op * 8 + 5));  // 05 0D 25 2D 35 3D
      Dword(imm);
    } else {
      Rex(false, 0, 0, dst);
      Byte(0x81);
      ModRmReg(op, dst);
      Dword(imm);
    }
  }
  // cmp byte [m], imm8
  void CmpByteImm(const Mem& m, uint8_t imm) {
    OpRM(false, 0x80, ALU_CMP, m);
    Byte(imm);
  }
  // cmp {word, dword, qword} [m], sign-extended imm8; cmp byte [m], imm8
  void CmpMemImm8(Width w, const Mem& m, int8_t imm) {
    if (w == WIDTH_8) return CmpByteImm(m, uint8_t(imm));
    if (w == WIDTH_16) Byte(0x66);
    OpRM(w == WIDTH_64, 0x83, ALU_CMP, m);
    Byte(uint8_t(imm));
  }
  // or r8, byte [m]
  void OrByteLoad(Reg dst, const Mem& m) { OpRM(false, 0x0A, dst, m, false, true); }
  void LoadByte(Reg dst, const Mem& m) { OpRM(false, 0x8A, dst, m, false, true); }
  void Test32(Reg a, Reg b) { OpRR(false, 0x85, b, a); }
  void Imul32(Reg dst, Reg src) { OpRR(false, 0xAF, dst, src, true); }
  void ShiftCl(ShiftOp op, Reg dst) { OpRR(false, 0xD3, op, dst); }
  void Unary(UnaryOp op, Reg dst) { OpRR(false, 0xF7, op, dst); }
  void Cdq() { Byte(0x99); }
  void SetccMem(Cond cc, const Mem& m) { OpRM(false, uint8_t(0x90 + cc), 0, m, true); }
  void SetccReg(Cond cc, Reg dst) { OpRR(false, uint8_t(0x90 + cc), 0, dst, true, true); }  // setcc r8

  // --- control ---
  // jcc/jmp with a rel32 to be patched; returns the offset of the field.
  size_t Jcc(Cond cc) {
    Byte(0x0F);
    Byte(uint8_t(0x80 + cc));
    Dword(0);
    return Here() - 4;
  }
  size_t Jmp() {
    Byte(0xE9);
    Dword(0);
    return Here() - 4;
  }
  void JmpReg(Reg target) { OpRR(false, 0xFF, 4, target); }
  void Push(Reg r) {
    Rex(false, 0, 0, r);
    Byte(uint8_t(0x50 + (r & 7)));
  }
  void Pop(Reg r) {
    Rex(false, 0, 0, r);
    Byte(uint8_t(0x58 + (r & 7)));
  }
  void Ret() { Byte(0xC3); }
};

}  // namespace x64
