// Drives the code page 932 path functions with arbitrary bytes: both
// conversions, the separator rule, the wildcard matcher, and the resolver and
// FileExists over a small folder that holds UTF-8 names, raw code page 932
// names and case variants. Any crash or out-of-bounds access is a fault, and
// so is a conversion to UTF-8 longer than three bytes a byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "tests/support/fuzz_input.h"

namespace {

std::string g_folder;

void Touch(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "wb")) fclose(f);
}

bool Setup() {
  char folder[] = "/tmp/kelp-paths-fuzz-XXXXXX";
  if (!mkdtemp(folder)) return false;
  g_folder = folder;
  mkdir((g_folder + "/Data").c_str(), 0700);
  mkdir((g_folder + "/\x95\x5C" "dir").c_str(), 0700);                // raw "表dir"
  mkdir((g_folder + "/\xE8\xA1\xA8" "Dir").c_str(), 0700);            // UTF-8 "表Dir"
  Touch(g_folder + "/Data/Save.DAT");
  Touch(g_folder + "/Data/save.dat");
  Touch(g_folder + "/Data/\x83\x41.txt");                            // raw "ア.txt"
  Touch(g_folder + "/\x95\x5C" "dir/\x83\x5C" "A.bmp");              // raw "ソA.bmp"
  Touch(g_folder + "/\xE8\xA1\xA8" "Dir/\xE3\x82\xA2.txt");           // UTF-8 "ア.txt"
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 1) return 0;
  FuzzInput in{data, size};
  const uint8_t mode = in.Byte();
  // The rest splits at its first zero byte into a name and a pattern.
  std::string rest(reinterpret_cast<const char*>(in.p), in.n);
  const size_t zero = rest.find('\0');
  const std::string name = rest.substr(0, zero);
  const std::string pattern = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  const std::string utf8 = Cp932ToUtf8(name);
  if (utf8.size() > 3 * name.size()) __builtin_trap();
  Utf8ToCp932(utf8);
  Utf8ToCp932(name);
  HostNameToCp932(name);
  if (ToSlashPath(name).size() != name.size()) __builtin_trap();
  MatchesWildcard(name, pattern);

  // Paths below the folder (relative ones too, from the folder) and absolute
  // ones as the input gives them.
  const std::string prefix = (mode & 1) ? g_folder + "\\" : std::string();
  ResolvePath(prefix + name);
  FileExists((prefix + name).c_str());
  if (mode & 2) FileExists((prefix + name + "\\" + pattern).c_str());
  return 0;
}
