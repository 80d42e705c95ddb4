// Calls the standard library's handlers the way the dispatcher does: the
// arguments are 32-bit words, addresses are script addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_core.h"
#include "tests/stdlib/stdlib_fixture.h"

inline uint32_t Call(const char* name, std::initializer_list<uint32_t> words) {
  const int row = FindBuiltin(name);
  EXPECT_GE(row, 0) << name;
  if (row < 0 || !BuiltinTable[row].handler) {
    ADD_FAILURE() << name << " has no handler";
    return 0xDEADBEEF;
  }
  std::vector<uint32_t> args(words);
  args.resize(8, 0);
  return BuiltinTable[row].handler(args.data());
}

inline ScriptAddr ScriptBytes(const std::vector<uint8_t>& bytes) {
  const ScriptAddr a = arena::Alloc(bytes.size());
  if (!bytes.empty()) memcpy(arena::Ptr(a), bytes.data(), bytes.size());
  return a;
}
inline uint8_t* At(ScriptAddr a) { return arena::PtrAs<uint8_t>(a); }

// The arena and the handlers, plus the scratch folder.
class CoreTest : public ::testing::Test, protected ScratchFolder {
 protected:
  static void SetUpTestSuite() {
    arena::Init();
    RegisterStdlibCoreBuiltins();
  }
  void SetUp() override { ASSERT_TRUE(folder_.entered()); }
};
