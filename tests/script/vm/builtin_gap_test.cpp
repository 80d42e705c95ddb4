// Every builtin row has a handler once the full subsystem table has
// registered its builtins, except the rows of the subsystems still to come.
// A row missing from the table (a linked library whose builtins nobody
// registers) leaves its builtins without a handler and fails here; a
// subsystem that gets built fails here too until it leaves the list below.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/subsystem_table.h"
#include "app/subsystems.h"
#include "script/vm/builtins.h"

namespace {

// The builtins of the subsystems not built yet: drawing primitives and
// filters.
const char* const kStillToCome[] = {
    "gfill",     "gline",     "gpoly",     "freemap",    "smooth",     "rotate",  "tiled",
    "scroll",    "noise",     "slice",     "gradation",  "mosaic",     "monotone", "blur",
    "fire",
};

}  // namespace

TEST(BuiltinGap, EveryBuiltLibraryRegistersItsBuiltins) {
  InstallSubsystems(FullSubsystemTable());
  RegisterAllBuiltins();
  const std::set<std::string> toCome(std::begin(kStillToCome), std::end(kStillToCome));
  int without = 0;
  for (int i = 0; i < kBuiltinCount; ++i) {
    const std::string name = BuiltinTable[i].name;
    if (BuiltinTable[i].handler) {
      EXPECT_EQ(toCome.count(name), 0u) << name << " has a handler now: take it off the list";
    } else {
      ++without;
      EXPECT_EQ(toCome.count(name), 1u) << name << " has no handler: is its subsystem's row missing?";
    }
  }
  printf("%d of %d builtins have no handler in this build\n", without, kBuiltinCount);
  RecordProperty("builtins_without_handler", without);
}
