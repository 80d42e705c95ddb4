// ini_seti, ini_sets, ini_geti, ini_gets over the profile functions. A null
// file argument names the configuration's save path.
#include <cstdio>

#include "core/config.h"
#include "platform/ini.h"
#include "stdlib/builtin_args.h"
#include "stdlib/stdlib_core.h"
#include "script/vm/builtins.h"

namespace {

using stdlib_args::OptionalString;

// A bad address also yields the save path, because OptionalString returns null for it just as for
// address 0. Only *ok tells the two apart, so callers must test it before they use the result.
const char* FileOrSavePath(uint32_t addr, bool* ok) {
  const char* file = OptionalString(addr, ok);
  return file ? file : g_config.savePath;
}

uint32_t IniSetI(uint32_t* args) {
  bool ok = true;
  const char* section = OptionalString(args[0], &ok);
  const char* key = OptionalString(args[1], &ok);
  const char* file = FileOrSavePath(args[3], &ok);
  // One test covers all three strings: OptionalString only ever clears ok, so a later good
  // argument can't hide an earlier bad one.
  if (!ok) return 0;
  // The longest value, -2147483648, takes 11 characters plus the terminator, so it fits.
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int32_t>(args[2]));
  return WriteProfileString(section, key, text, file) ? 1 : 0;
}

uint32_t IniSetS(uint32_t* args) {
  bool ok = true;
  const char* section = OptionalString(args[0], &ok);
  const char* key = OptionalString(args[1], &ok);
  const char* value = OptionalString(args[2], &ok);  // null deletes the key
  const char* file = FileOrSavePath(args[3], &ok);
  if (!ok) return 0;
  return WriteProfileString(section, key, value, file) ? 1 : 0;
}

uint32_t IniGetI(uint32_t* args) {
  const int32_t fallback = static_cast<int32_t>(args[2]);
  bool ok = true;
  const char* section = OptionalString(args[0], &ok);
  const char* key = OptionalString(args[1], &ok);
  const char* file = FileOrSavePath(args[3], &ok);
  // A bad address gives back the script's own default, not the 0 that the setters return on
  // failure.
  if (!ok) return static_cast<uint32_t>(fallback);
  return static_cast<uint32_t>(ReadProfileInt(section, key, fallback, file));
}

uint32_t IniGetS(uint32_t* args) {
  bool ok = true;
  const char* section = OptionalString(args[0], &ok);
  const char* key = OptionalString(args[1], &ok);
  const char* fallback = OptionalString(args[2], &ok);
  const char* file = FileOrSavePath(args[5], &ok);
  const uint32_t size = args[4];
  // All size bytes must lie in script memory before anything is written. Size 0 is refused below,
  // so the reader has room for at least one byte.
  char* buffer = static_cast<char*>(arena::Check(args[3], size));
  if (!ok || !buffer || size == 0) return 0;
  return ReadProfileString(section, key, fallback, buffer, size, file);
}

}  // namespace

void RegisterIniBuiltins() {
  SetBuiltinHandler("ini_seti", IniSetI);
  SetBuiltinHandler("ini_sets", IniSetS);
  SetBuiltinHandler("ini_geti", IniGetI);
  SetBuiltinHandler("ini_gets", IniGetS);
}
