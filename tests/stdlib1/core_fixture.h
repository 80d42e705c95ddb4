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

inline uint32_t Bits(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}
inline float Float(uint32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}

// A zero-filled script block holding text and its terminator.
inline ScriptAddr ScriptString(const std::string& text) {
  const ScriptAddr a = arena::Alloc(text.size() + 1);
  memcpy(arena::Ptr(a), text.c_str(), text.size() + 1);
  return a;
}
inline ScriptAddr ScriptBytes(const std::vector<uint8_t>& bytes) {
  const ScriptAddr a = arena::Alloc(bytes.size());
  if (!bytes.empty()) memcpy(arena::Ptr(a), bytes.data(), bytes.size());
  return a;
}
inline uint8_t* At(ScriptAddr a) { return arena::PtrAs<uint8_t>(a); }

// The arena and the handlers, plus a scratch folder that is the current
// directory while a test runs (game paths are relative to it).
class CoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    arena::Init();
    RegisterStdlibCoreBuiltins();
  }
  void SetUp() override {
    char pattern[] = "/tmp/kelp-stdlib1-XXXXXX";
    dir_ = mkdtemp(pattern);
    char cwd[4096];
    oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(oldCwd_.c_str()) != 0) {
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  void WriteFile(const std::string& name, const std::string& content) {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  std::string ReadFile(const std::string& name) {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  std::string dir_;
  std::string oldCwd_;
};
