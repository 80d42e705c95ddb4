// Calls handlers the way the dispatcher does: the argument words sit at the
// top of a real script context's stack, the word below them is the return
// address into the caller's code, and that code starts with the instruction
// that removes the arguments ("add r7, 4 * count").
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "stdlib/stdlib_text.h"
#include "tests/stdlib/stdlib_fixture.h"

inline ScriptAddr ScriptBlock(size_t bytes) { return arena::Alloc(bytes); }
inline std::string Text(ScriptAddr a) { return arena::PtrAs<char>(a); }

class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    arena::Init();
    RegisterStdlibTextBuiltins();
  }
  void SetUp() override {
    context_ = CreateVmContext(256, 1024);
    ASSERT_NE(context_, nullptr);
    SetCurrentVmContext(context_);
  }
  void TearDown() override {
    SetCurrentVmContext(nullptr);
    FreeVmContext(context_);
  }

  // Calls a builtin with these argument words. cleanupWords: the count the
  // caller's clean-up instruction names (-1: no such instruction).
  uint32_t CallWith(const char* name, const std::vector<uint32_t>& words, int cleanupWords) {
    const int row = FindBuiltin(name);
    if (row < 0 || !BuiltinTable[row].handler) {
      ADD_FAILURE() << name << " has no handler";
      return 0xDEADBEEF;
    }
    ScriptAddr code = arena::Alloc(8);
    uint8_t* c = arena::PtrAs<uint8_t>(code);
    if (cleanupWords >= 0) {
      c[0] = 0x3B;
      c[1] = 0x77;
      int32_t bytes = cleanupWords * 4;
      memcpy(c + 2, &bytes, 4);
    }
    // Arguments at the very end of the stack, the return address below.
    ScriptAddr top = context_->stack + context_->stackSize;
    ScriptAddr args = top - 4 * uint32_t(words.size() ? words.size() : 1);
    uint32_t* p = arena::PtrAs<uint32_t>(args);
    p[-1] = code;
    for (size_t i = 0; i < words.size(); ++i) p[i] = words[i];
    uint32_t r = BuiltinTable[row].handler(p);
    arena::Free(code);
    return r;
  }
  uint32_t Call(const char* name, std::initializer_list<uint32_t> words) {
    return CallWith(name, std::vector<uint32_t>(words), int(words.size()));
  }

  VmContext* context_ = nullptr;
};

// The text builtins with the scratch folder.
class FolderTest : public TextTest, protected ScratchFolder {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ASSERT_TRUE(folder_.entered());
  }
};
