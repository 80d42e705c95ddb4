// What the standard-library tests share: strings and float words as scripts
// pass them, and a scratch folder that is the current directory while a test
// runs (game paths are relative to it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/arena.h"
#include "tests/support/test_dir.h"

// A script block holding text and its terminator.
inline ScriptAddr ScriptString(const std::string& text) {
  const ScriptAddr a = arena::Alloc(text.size() + 1);
  memcpy(arena::Ptr(a), text.c_str(), text.size() + 1);
  return a;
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

class ScratchFolder {
 protected:
  void WriteFile(const std::string& name, const std::string& content) {
    ASSERT_TRUE(TestDir::Write(dir_ + "/" + name, content)) << name;
  }
  // The file's bytes, or "<missing>" when it cannot be opened.
  std::string ReadFile(const std::string& name) { return TestDir::TryRead(dir_ + "/" + name).value_or("<missing>"); }

  CurrentTestDir folder_;
  const std::string dir_ = folder_.path();
};
