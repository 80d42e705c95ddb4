/*
 * Binds seven builtin families, then registers their reset and init steps.
 */
#include "stdlib/stdlib_text.h"

#include "script/vm/runtime.h"

void RegisterStdlibTextBuiltins() {
  RegisterRectBuiltins();
  RegisterStringBuiltins();
  RegisterChecksumBuiltins();
  RegisterRegexBuiltins();
  RegisterFileBuiltins();
  RegisterSystemBuiltins();
  RegisterDllBuiltins();
  RegisterResetStep(RESET_REGEX, ResetRegex);
  // The lambda drops FreeAllDlls' int result, matching the void steps.
  RegisterResetStep(RESET_DLLS, [] { FreeAllDlls(); });
  RegisterInitStep(INIT_DLLS, ResetDlls);
}
