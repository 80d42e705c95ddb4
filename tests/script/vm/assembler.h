// A tiny bytecode assembler for tests: emits instructions per opcodes.h,
// with named labels resolved to absolute script addresses.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script/vm/opcodes.h"

template <class Self>
struct BasicAssembler {
  Self& S() { return static_cast<Self&>(*this); }

  std::vector<uint8_t> code;
  std::map<std::string, uint32_t> labels;              // name -> offset
  std::vector<std::pair<uint32_t, std::string>> refs;  // word offset -> label

  uint32_t Here() const { return static_cast<uint32_t>(code.size()); }
  Self& Byte(uint8_t b) { code.push_back(b); return S(); }
  Self& Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) code.push_back(uint8_t(w >> (8 * i)));
    return S();
  }
  Self& Ref(const std::string& label) {
    refs.push_back({Here(), label});
    return Word(0);
  }
  Self& Label(const std::string& name) { labels[name] = Here(); return S(); }

  // Instruction forms by operand layout.
  Self& Op(Opcode op) { return Byte(op); }                                  // no operands
  Self& Trap(uint16_t id) { Byte(OP_TRAP); Byte(uint8_t(id)); return Byte(uint8_t(id >> 8)); }
  Self& R(Opcode op, int d, int s = 0) { Byte(op); return Byte(RegPair(d, s)); }
  Self& RW(Opcode op, int d, int s, uint32_t w) { R(op, d, s); return Word(w); }
  Self& RI(Opcode op, int d, uint32_t w) { return RW(op, d, 0, w); }        // R(d), word
  Self& SI(Opcode op, int s, uint32_t w) { return RW(op, 0, s, w); }        // R(s), word
  Self& RL(Opcode op, int d, const std::string& label) { R(op, d); return Ref(label); }
  Self& W(Opcode op, uint32_t w) { Byte(op); return Word(w); }
  Self& L(Opcode op, const std::string& label) { Byte(op); return Ref(label); }

  // Common sequences.
  Self& Mov(int d, uint32_t imm) { return RI(OP_MOVL_RI, d, imm); }
  Self& Push(int s) { return R(OP_PUSH_R, 0, s); }
  Self& PushI(uint32_t imm) { return W(OP_PUSH_I, imm); }
  Self& Pop(int d) { return R(OP_POP, d); }
  Self& Enter(uint32_t n) { return W(OP_ENTER, n); }
  Self& Leave(uint32_t n) { return W(OP_LEAVE, n); }
  Self& Ret() { return Op(OP_RET); }
  // Removes pushed arguments: add r7 with register byte 0x77.
  Self& Drop(uint32_t words) { return words ? RW(OP_ADD_RI, 7, 7, 4 * words) : S(); }
  // A builtin stub call the way compiled code makes one: push the arguments
  // last to first, call a stub "trap id; ret", remove the arguments.
  Self& CallBuiltin(const std::string& stub, std::initializer_list<uint32_t> args) {
    std::vector<uint32_t> v(args);
    for (auto it = v.rbegin(); it != v.rend(); ++it) PushI(*it);
    L(OP_CALL_A, stub);
    return Drop(static_cast<uint32_t>(v.size()));
  }
  Self& Stub(const std::string& name, uint16_t id) { Label(name); Trap(id); return Ret(); }

  // Bytes for an image at script address base.
  std::vector<uint8_t> Link(uint32_t base) const {
    std::vector<uint8_t> out = code;
    for (auto& [at, label] : refs) {
      uint32_t a = base + labels.at(label);
      // Little-endian bytes, one at a time (the reference sits inside code).
      for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(a >> (8 * i));
    }
    return out;
  }
  // Writes the linked code to script address base.
  void Place(uint32_t base) const {
    auto bytes = Link(base);
    memcpy(arena::Ptr(base), bytes.data(), bytes.size());
  }
  uint32_t Addr(uint32_t base, const std::string& label) const { return base + labels.at(label); }
};

struct Assembler : BasicAssembler<Assembler> {};
