// The x86-64 writer of the translator on its own: every instruction form it
// writes, across registers, operand widths, memory operands (every base and
// index, displacements of 0, 8 and 32 bits at their edges) and immediates,
// against the bytes the system assembler (binutils `as`) writes for the same
// instruction. The assembler runs here, on a file of the forms in Intel
// syntax, each at its own label, with a table of their lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/vm/native/x64_emitter.h"
#include "tests/support/test_dir.h"

namespace {

using namespace x64;

// The loops below turn a number from 0 to 15 into a Reg with a plain cast and look up the
// operand's name with the same number, so the entries of these four tables must stand in the
// processor's register numbering: entry 4 is rsp, entry 12 is r12.
const char* const kReg64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kReg32[16] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char* const kReg16[16] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
                                "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
// Entries 4 to 7 are the low bytes spl, bpl, sil and dil. They exist only under a REX prefix;
// without one the same numbers mean ah, ch, dh and bh. The byte forms therefore also check that
// the writer adds the prefix for these registers.
const char* const kReg8[16] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil",
                               "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
// The index is the processor's four-bit condition code and is cast to Cond below. Each odd entry
// negates the one before it, as with 4 (e) and 5 (ne).
const char* const kConditions[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                     "s", "ns", "p", "np", "l", "ge", "le", "g"};

struct AluName {
  AluOp op;
  const char* name;
};
constexpr AluName kAluOps[] = {{ALU_ADD, "add"}, {ALU_OR, "or"},   {ALU_AND, "and"},
                               {ALU_SUB, "sub"}, {ALU_XOR, "xor"}, {ALU_CMP, "cmp"}};
struct ShiftName {
  ShiftOp op;
  const char* name;
};
constexpr ShiftName kShifts[] = {{SHIFT_SHL, "shl"}, {SHIFT_SHR, "shr"}, {SHIFT_SAR, "sar"}};
struct UnaryName {
  UnaryOp op;
  const char* name;
};
constexpr UnaryName kUnaries[] = {{UNARY_NOT, "not"}, {UNARY_NEG, "neg"}, {UNARY_IDIV, "idiv"}};
struct WidthName {
  Width width;
  const char* ptr;
};
// A compare of memory with an immediate has no register to show the operand size, so the text must
// name it.
constexpr WidthName kWidths[] = {{WIDTH_8, "byte ptr"}, {WIDTH_16, "word ptr"}, {WIDTH_32, "dword ptr"},
                                 {WIDTH_64, "qword ptr"}};

// Displacements at the edges of the no-displacement, 8-bit and 32-bit forms.
constexpr int32_t kDisplacements[] = {0, 1, -1, 127, -128, 128, -129, INT32_MAX, INT32_MIN};
// Immediates at the edges of the 8-bit and 32-bit forms, as 32-bit words.
constexpr uint32_t kImmediates[] = {0, 1, 0xFFFFFFFFu, 127, 0xFFFFFF80u, 128, 0xFFFFFF7Fu,
                                    0x7FFFFFFFu, 0x80000000u, 0x12345678u};
// All of these, 0 and 1 included, are expected as movabs with a full 8-byte immediate: MovImm64
// does not shorten small values.
constexpr uint64_t kWideImmediates[] = {0, 1, 0xFFFFFFFFu, 0x8000000000000000u, 0x123456789ABCDEF0u};

// Takes 64 bits so that both signed and unsigned operands print unchanged. Callers cast a 32-bit
// word to int32_t first: 0xFFFFFFFF then prints as -1, for which the assembler can pick a
// sign-extended 8-bit immediate.
std::string Signed(int64_t v) { return std::to_string(v); }

// Writes the operand in Intel syntax: At(RBX, RCX, 5) becomes [rbx+rcx*1+5]. The explicit *1 fixes
// which register is the index, since swapping the two would change the bytes. A displacement of 0
// is left out, and a negative one brings its own minus sign, as in [rax-128].
std::string MemText(const Mem& m) {
  std::string s = "[" + std::string(kReg64[m.base]);
  if (m.index != NO_REG) s += std::string("+") + kReg64[m.index] + "*1";
  if (m.disp > 0) s += "+" + Signed(m.disp);
  if (m.disp < 0) s += Signed(m.disp);
  return s + "]";
}

// Every base with each displacement, and every index with bases that need
// encodings of their own (rsp and r12 a SIB byte, rbp and r13 a displacement)
// and plain ones.
std::vector<Mem> MemoryOperands() {
  // The list comes to 16 * 9 = 144 operands without an index and 15 * 7 * 3 = 315 with one, 459
  // together.
  std::vector<Mem> mems;
  for (int base = 0; base < 16; ++base)
    for (int32_t disp : kDisplacements) mems.push_back(At(Reg(base), disp));
  for (int index = 0; index < 16; ++index) {
    if (index == RSP) continue;  // no index register can be rsp
    for (Reg base : {RAX, RBX, RSP, RBP, R12, R13, R15})
      for (int32_t disp : {0, -8, 0x1000}) mems.push_back(At(base, Reg(index), disp));
  }
  return mems;
}

struct Form {
  std::string text;  // for the assembler, in Intel syntax
  std::vector<uint8_t> bytes;  // what the writer wrote
};

struct Forms {
  std::vector<Form> list;
  template <class Write>
  void Add(const std::string& text, Write write) {
    // A fresh emitter for each form leaves nothing but that form in its bytes. The callback runs
    // before Add returns, so callers may capture their loop variables by reference.
    Emitter e;
    write(e);
    list.push_back({text, e.bytes});
  }
};

// A register operand beside each memory operand (the register walks through
// all 16 as the operands go by), and every register beside one operand.
template <class Write>
void RegisterWithMemory(Forms& f, const std::vector<Mem>& mems, const std::string& op,
                        const char* const* regNames, const char* ptr, bool memFirst, Write write) {
  auto add = [&](int r, const Mem& m) {
    // The lea forms pass an empty ptr, as an address calculation has no operand size; the
    // separating space is then dropped too.
    std::string mem = std::string(ptr) + (ptr[0] ? " " : "") + MemText(m);
    std::string text = op + " " + (memFirst ? mem + ", " + regNames[r] : std::string(regNames[r]) + ", " + mem);
    f.Add(text, [&](Emitter& e) { write(e, Reg(r), m); });
  };
  for (size_t k = 0; k < mems.size(); ++k) add(int(k % 16), mems[k]);
  // The fixed operand [rbx+rcx*1+5] needs a SIB byte and an 8-bit displacement, so the register
  // under test has to fit in beside both.
  for (int r = 0; r < 16; ++r) add(r, At(RBX, RCX, 5));
}

// Adds all 256 pairs, a register with itself included. The two name tables are separate because
// movzx reads a narrower source than its destination.
template <class Write>
void RegisterPairs(Forms& f, const std::string& op, const char* const* dstNames, const char* const* srcNames,
                   Write write) {
  for (int d = 0; d < 16; ++d)
    for (int s = 0; s < 16; ++s)
      f.Add(op + " " + dstNames[d] + ", " + srcNames[s], [&](Emitter& e) { write(e, Reg(d), Reg(s)); });
}

Forms AllForms() {
  Forms f;
  const std::vector<Mem> mems = MemoryOperands();

  // Moves between registers and of immediates.
  for (int d = 0; d < 16; ++d)
    for (int s = 0; s < 16; ++s)
      if (d != s) f.Add(std::string("mov ") + kReg32[d] + ", " + kReg32[s], [&](Emitter& e) { e.Mov32(Reg(d), Reg(s)); });
  // Unlike the 32-bit moves above, the pairs of equal registers stay in: Mov64 writes the
  // instruction even then, while Mov32 writes nothing.
  RegisterPairs(f, "mov", kReg64, kReg64, [](Emitter& e, Reg d, Reg s) { e.Mov64(d, s); });
  for (int d = 0; d < 16; ++d) {
    for (uint32_t imm : kImmediates) {
      // A zero is written as the shorter xor, which clears alike.
      std::string text = imm == 0 ? std::string("xor ") + kReg32[d] + ", " + kReg32[d]
                                  : std::string("mov ") + kReg32[d] + ", " + Signed(int32_t(imm));
      // The callback runs MovImm32, whose zero case is the xor chosen above; the other values must
      // come out as the mov with a 32-bit immediate.
      f.Add(text, [&](Emitter& e) { e.MovImm32(Reg(d), imm); });
      // An xor changes the flags and a mov does not, so this variant must stay a mov for 0 as
      // well.
      f.Add(std::string("mov ") + kReg32[d] + ", " + Signed(int32_t(imm)),
            [&](Emitter& e) { e.MovImm32KeepFlags(Reg(d), imm); });
    }
    for (uint64_t imm : kWideImmediates)
      f.Add(std::string("movabs ") + kReg64[d] + ", " + std::to_string(imm),
            [&](Emitter& e) { e.MovImm64(Reg(d), imm); });
  }

  // Loads, stores and addresses.
  RegisterWithMemory(f, mems, "mov", kReg32, "dword ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.Load32(r, m); });
  RegisterWithMemory(f, mems, "mov", kReg64, "qword ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.Load64(r, m); });
  RegisterWithMemory(f, mems, "mov", kReg32, "dword ptr", true, [](Emitter& e, Reg r, const Mem& m) { e.Store32(m, r); });
  RegisterWithMemory(f, mems, "mov", kReg16, "word ptr", true, [](Emitter& e, Reg r, const Mem& m) { e.Store16(m, r); });
  RegisterWithMemory(f, mems, "mov", kReg8, "byte ptr", true, [](Emitter& e, Reg r, const Mem& m) { e.Store8(m, r); });
  RegisterWithMemory(f, mems, "movzx", kReg32, "byte ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.LoadZx8(r, m); });
  RegisterWithMemory(f, mems, "movzx", kReg32, "word ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.LoadZx16(r, m); });
  RegisterWithMemory(f, mems, "movsx", kReg32, "byte ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.LoadSx8(r, m); });
  RegisterWithMemory(f, mems, "movsx", kReg32, "word ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.LoadSx16(r, m); });
  RegisterWithMemory(f, mems, "lea", kReg32, "", false, [](Emitter& e, Reg r, const Mem& m) { e.Lea32(r, m); });
  RegisterWithMemory(f, mems, "lea", kReg64, "", false, [](Emitter& e, Reg r, const Mem& m) { e.Lea64(r, m); });
  // A plain byte mov, unlike the movzx of LoadZx8: it replaces the low 8 bits and leaves the rest
  // of the register as it was.
  RegisterWithMemory(f, mems, "mov", kReg8, "byte ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.LoadByte(r, m); });
  RegisterWithMemory(f, mems, "or", kReg8, "byte ptr", false, [](Emitter& e, Reg r, const Mem& m) { e.OrByteLoad(r, m); });
  // The immediate walks through the ten values as the operands go by, which keeps the list short
  // and still pairs each value with many address forms.
  for (size_t k = 0; k < mems.size(); ++k) {
    uint32_t imm = kImmediates[k % std::size(kImmediates)];
    f.Add("mov dword ptr " + MemText(mems[k]) + ", " + Signed(int32_t(imm)),
          [&](Emitter& e) { e.StoreImm32(mems[k], imm); });
  }
  RegisterPairs(f, "movzx", kReg32, kReg8, [](Emitter& e, Reg d, Reg s) { e.Zx8(d, s); });
  RegisterPairs(f, "movzx", kReg32, kReg16, [](Emitter& e, Reg d, Reg s) { e.Zx16(d, s); });

  // Arithmetic.
  for (const AluName& a : kAluOps) {
    // An operation between two registers has two valid encodings, with either operand in the ModRM
    // register field. Since the bytes are compared, the writer must choose the same one as the
    // assembler; an equivalent instruction is not enough.
    RegisterPairs(f, a.name, kReg32, kReg32, [&](Emitter& e, Reg d, Reg s) { e.Alu(a.op, d, s); });
    RegisterPairs(f, a.name, kReg64, kReg64, [&](Emitter& e, Reg d, Reg s) { e.Alu64(a.op, d, s); });
    RegisterWithMemory(f, mems, a.name, kReg32, "dword ptr", false,
                       [&](Emitter& e, Reg r, const Mem& m) { e.AluLoad(a.op, r, m); });
    // The assembler takes the shortest form, and the writer has to agree. Adding 127 fits a
    // sign-extended byte and takes 3 bytes for eax; 128 does not, and needs a 32-bit immediate.
    // With that immediate eax has a form of its own without a ModRM byte, 5 bytes where ecx takes
    // 6.
    for (int d = 0; d < 16; ++d)
      for (uint32_t imm : kImmediates)
        f.Add(std::string(a.name) + " " + kReg32[d] + ", " + Signed(int32_t(imm)),
              [&](Emitter& e) { e.AluImm(a.op, Reg(d), imm); });
  }
  for (size_t k = 0; k < mems.size(); ++k) {
    for (uint8_t imm : {uint8_t(0), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)})
      f.Add("cmp byte ptr " + MemText(mems[k]) + ", " + Signed(imm), [&](Emitter& e) { e.CmpByteImm(mems[k], imm); });
    for (const WidthName& w : kWidths) {
      // The factor is odd, so the low byte goes through all 256 values within 256 operands. At k =
      // 4 the product 148 becomes -108.
      int8_t imm = int8_t(k * 37);
      // The byte compare prints its immediate as unsigned, 148 for -108, which is the same byte.
      // The wider compares sign-extend the byte, so they must print -108: 148 would make the
      // assembler use a longer immediate.
      f.Add("cmp " + std::string(w.ptr) + " " + MemText(mems[k]) + ", " + Signed(w.width == WIDTH_8 ? uint8_t(imm) : imm),
            [&](Emitter& e) { e.CmpMemImm8(w.width, mems[k], imm); });
    }
    f.Add("set" + std::string(kConditions[k % 16]) + " byte ptr " + MemText(mems[k]),
          [&](Emitter& e) { e.SetccMem(Cond(k % 16), mems[k]); });
  }
  RegisterPairs(f, "test", kReg32, kReg32, [](Emitter& e, Reg a, Reg b) { e.Test32(a, b); });
  RegisterPairs(f, "imul", kReg32, kReg32, [](Emitter& e, Reg d, Reg s) { e.Imul32(d, s); });
  for (int r = 0; r < 16; ++r) {
    for (const ShiftName& s : kShifts)
      f.Add(std::string(s.name) + " " + kReg32[r] + ", cl", [&](Emitter& e) { e.ShiftCl(s.op, Reg(r)); });
    for (const UnaryName& u : kUnaries)
      f.Add(std::string(u.name) + " " + kReg32[r], [&](Emitter& e) { e.Unary(u.op, Reg(r)); });
    for (int cc = 0; cc < 16; ++cc)
      f.Add("set" + std::string(kConditions[cc]) + " " + kReg8[r], [&](Emitter& e) { e.SetccReg(Cond(cc), Reg(r)); });
  }
  f.Add("cdq", [](Emitter& e) { e.Cdq(); });

  // Control. A jump's 32-bit field is written as 0: a jump to the next
  // instruction.
  for (int cc = 0; cc < 16; ++cc)
    f.Add("{disp32} j" + std::string(kConditions[cc]) + " 1f\n1:", [&](Emitter& e) { e.Jcc(Cond(cc)); });
  // Without {disp32} the assembler would shorten so near a jump to its two-byte form. The label 1
  // is defined again in each of these forms, and 1f means the next one, right behind the jump,
  // which gives the distance 0.
  f.Add("{disp32} jmp 1f\n1:", [](Emitter& e) { e.Jmp(); });
  for (int r = 0; r < 16; ++r) {
    f.Add(std::string("jmp ") + kReg64[r], [&](Emitter& e) { e.JmpReg(Reg(r)); });
    f.Add(std::string("push ") + kReg64[r], [&](Emitter& e) { e.Push(Reg(r)); });
    f.Add(std::string("pop ") + kReg64[r], [&](Emitter& e) { e.Pop(Reg(r)); });
  }
  f.Add("ret", [](Emitter& e) { e.Ret(); });
  return f;
}

// Each byte takes two digits and a space, which with the terminating zero fills the four chars of
// b.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x ", p[i]);
    s += b;
  }
  return s;
}

// Assembles the forms; the bytes of each, or an empty list and *error.
std::vector<std::vector<uint8_t>> Assemble(const std::vector<Form>& forms, std::string* error) {
  TestDir dir;
  std::string s = ".intel_syntax noprefix\n.text\n";
  for (size_t k = 0; k < forms.size(); ++k) s += "f" + std::to_string(k) + ":\n" + forms[k].text + "\n";
  // One label more than there are forms, so that the last form also has an end to measure to. The
  // "a" flag makes the length table an allocated section, which objcopy needs to put it into a raw
  // binary.
  s += "f" + std::to_string(forms.size()) + ":\n.section .lengths,\"a\"\n";
  // One byte is enough for a length, because an x86 instruction is at most 15 bytes long.
  for (size_t k = 0; k < forms.size(); ++k) s += ".byte f" + std::to_string(k + 1) + "-f" + std::to_string(k) + "\n";
  std::string source = dir.Put("forms.s", s), object = dir / "forms.o", log = dir / "as.log";
  std::string text = dir / "text.bin", lengths = dir / "lengths.bin";
  // The && chain stops at the first step that fails and hands its status on, so one check covers
  // all three. The log is started by the first step and appended to by the others.
  std::string command = "as --64 -o '" + object + "' '" + source + "' >'" + log + "' 2>&1 && objcopy -O binary -j .text '" +
                        object + "' '" + text + "' >>'" + log + "' 2>&1 && objcopy -O binary -j .lengths '" + object +
                        "' '" + lengths + "' >>'" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    *error = "the assembler failed: " + TestDir::Read(log).substr(0, 4000);
    return {};
  }
  std::string code = TestDir::Read(text), sizes = TestDir::Read(lengths);
  if (sizes.size() != forms.size()) {
    *error = "the assembler's length table has " + std::to_string(sizes.size()) + " entries";
    return {};
  }
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  for (unsigned char n : sizes) {
    // Keeps the slice inside the code when the lengths add up to too much; the check after the
    // loop then reports it. Lengths of 1, 3 and 5 cut 9 bytes of code at 0, 1 and 4.
    if (at + n > code.size()) break;
    out.emplace_back(code.begin() + ptrdiff_t(at), code.begin() + ptrdiff_t(at + n));
    at += n;
  }
  if (at != code.size() || out.size() != forms.size()) *error = "the assembler's code and lengths disagree";
  return out;
}

TEST(X64Emitter, EveryFormAsTheSystemAssemblerWritesIt) {
  Forms f = AllForms();
  // A floor against a list that has lost whole groups of forms, which would otherwise pass with
  // little compared.
  ASSERT_GT(f.list.size(), 10000u);
  std::string error;
  std::vector<std::vector<uint8_t>> expected = Assemble(f.list, &error);
  // This must stop the test: after an error the expected list can be shorter than the forms, and
  // the loop below indexes both with k.
  ASSERT_TRUE(error.empty()) << error;
  int differ = 0;
  for (size_t k = 0; k < f.list.size(); ++k) {
    const Form& form = f.list[k];
    if (form.bytes == expected[k]) continue;
    // Every difference is counted but only the first 30 are printed, since one wrong encoding rule
    // can fail thousands of forms.
    if (++differ <= 30)
      ADD_FAILURE() << form.text << "\n  as:      " << Hex(expected[k].data(), expected[k].size())
                    << "\n  emitter: " << Hex(form.bytes.data(), form.bytes.size());
  }
  EXPECT_EQ(differ, 0) << "of " << f.list.size() << " forms";
}

// A move of a register to itself writes nothing.
TEST(X64Emitter, MoveToItselfWritesNothing) {
  for (int r = 0; r < 16; ++r) {
    Emitter e;
    // A real 32-bit move would clear the upper half of the 64-bit register, so Mov32 onto itself
    // cannot be used for that.
    e.Mov32(Reg(r), Reg(r));
    EXPECT_TRUE(e.bytes.empty()) << kReg32[r];
  }
}

// A patched jump field holds the distance from the field's end.
TEST(X64Emitter, PatchedJumpsReachTheirTargets) {
  Emitter e;
  // Jcc and Jmp return the offset of their 32-bit field, not of the instruction. Here the fields
  // lie at 2 and 8, the ret at 6, and the code ends at 12. The forward distance is 12 - 6 = 6, the
  // backward one 0 - 12 = -12.
  size_t forward = e.Jcc(CC_NE);
  e.Ret();
  size_t back = e.Jmp();
  e.PatchRel32(forward, e.Here());
  e.PatchRel32(back, 0);
  int32_t rel;
  // Copied out because the field need not be aligned for an int32_t.
  memcpy(&rel, e.bytes.data() + forward, 4);
  EXPECT_EQ(int64_t(forward) + 4 + rel, int64_t(e.Here()));
  memcpy(&rel, e.bytes.data() + back, 4);
  EXPECT_EQ(int64_t(back) + 4 + rel, 0);
}

}  // namespace
