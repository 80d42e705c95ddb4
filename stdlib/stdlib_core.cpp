/*
 * Runs each family's registrar in turn; a new family joins here.
 */
#include "stdlib/stdlib_core.h"

void RegisterStdlibCoreBuiltins() {
  RegisterIniBuiltins();
  RegisterStdioBuiltins();
  RegisterMemoryBuiltins();
  RegisterSystemDataBuiltins();
  RegisterMathsBuiltins();
  RegisterCurveBuiltins();
}
