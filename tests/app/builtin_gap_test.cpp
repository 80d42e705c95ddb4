// Every builtin row has a handler once the full subsystem table has
// registered its builtins. A row missing from the table (a linked library
// whose builtins nobody registers) leaves its builtins without a handler and
// fails here, naming each one.
#include <gtest/gtest.h>

#include <string>

#include "app/subsystem_table.h"
#include "app/subsystems.h"
#include "script/vm/builtins.h"

TEST(BuiltinGap, EveryBuiltinHasAHandler) {
  InstallSubsystems(FullSubsystemTable());
  RegisterAllBuiltins();
  for (int i = 0; i < kBuiltinCount; ++i)
    EXPECT_NE(BuiltinTable[i].handler, nullptr)
        << BuiltinTable[i].name << " has no handler: is its subsystem's row missing?";
}
