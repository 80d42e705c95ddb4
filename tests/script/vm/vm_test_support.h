// Shared helpers of the script machine tests: captured error reports and a
// context with code placed in its image.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/context.h"
#include "script/vm/vm.h"
#include "tests/script/vm/assembler.h"
#include "tests/support/report_capture.h"

// Runs slices until the context stops running (at most maxSlices).
inline int RunToEnd(VmContext* c, int maxSlices = 1000) {
  int n = 0;
  while (c->state == VM_STATE_RUNNING && !ScriptStopRequested() && n < maxSlices) {
    RunVmSlice(c);
    ++n;
  }
  return n;
}

struct VmFixture : ::testing::Test {
  VmContext* c = nullptr;
  void SetUp() override {
    ScriptStopFlag().store(0);
    TakeReports();
    c = CreateVmContext(4096, 256);
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    FreeVmContext(c);
    ScriptStopFlag().store(0);
    SetTrapHandler(nullptr);
  }
  // Places the code at the image start and runs it to its end.
  void Run(const Assembler& a, int maxSlices = 1000) {
    a.Place(c->image);
    RunToEnd(c, maxSlices);
  }
};
