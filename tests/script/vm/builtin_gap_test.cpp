// Which builtin rows still lack a handler once every subsystem of this build
// has registered its own. The list is printed so the gap stays visible; a
// row without a handler returns 0 when called.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/subsystems.h"
#include "script/vm/builtins.h"

TEST(BuiltinGap, RowsWithoutAHandlerAreListed) {
  RegisterAllBuiltins();
  std::string missing;
  int count = 0;
  for (int i = 0; i < kBuiltinCount; ++i) {
    if (BuiltinTable[i].handler) continue;
    ++count;
    missing += std::to_string(i) + " " + BuiltinTable[i].name + "\n";
  }
  printf("%d of %d builtins have no handler in this build:\n%s", count, kBuiltinCount, missing.c_str());
  RecordProperty("builtins_without_handler", count);
  // The machine's own rows are always there.
  for (int i = 0; i <= 9; ++i) EXPECT_NE(BuiltinTable[i].handler, nullptr) << BuiltinTable[i].name;
}
