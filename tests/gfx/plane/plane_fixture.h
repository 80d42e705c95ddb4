// Shared helpers of the plane tests: a clean plane table per test and calls
// through the builtin table. Reports are recorded (TakeReports).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/plane/plane.h"
#include "script/vm/builtins.h"

#include "tests/support/report_capture.h"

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
