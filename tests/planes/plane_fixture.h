// Shared helpers of the plane tests: a clean plane table per test, calls
// through the builtin table, and a record of reported errors.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/plane/plane.h"
#include "script/vm/builtins.h"

// Texts passed to ReportError (the tests link their own ReportError).
extern std::vector<std::string> g_reported;

class PlaneTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Calls builtin name with the given argument words.
  static uint32_t Call(const char* name, std::initializer_list<uint32_t> args);
  // A zero-filled script block of n bytes, freed at tear-down.
  ScriptAddr Script(size_t n);

 private:
  std::vector<ScriptAddr> blocks_;
};
