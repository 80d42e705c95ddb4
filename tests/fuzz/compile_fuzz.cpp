// Compiles arbitrary source text spread over several files: a sizing compile
// and, when that succeeds, the real compile into an image of the measured
// size. Nothing may crash, hang or touch memory outside the compiler's
// buffers and the image.
//
// Input: two bytes of include plan, then the texts of main.c, a.h, b.h and
// sub/c.h separated by NUL bytes (missing texts are empty files). Bit
// 4 * i + j of the plan puts #include of file j at the top of file i, so
// nesting, repeated includes, depth beyond the limit and cycles (a file that
// includes itself or one of its includers) are all reached from the start;
// the texts may hold includes of their own.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"

namespace {

constexpr int kFileCount = 4;
const char* const kFileNames[kFileCount] = {"main.c", "a.h", "b.h", "sub/c.h"};
constexpr size_t kPlanBytes = 2;

std::string g_folder;

bool Setup() {
  arena::Init();
  AllocateScriptHeap(4096);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char pattern[] = "/tmp/kelp-compile-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) abort();
  g_folder = std::string(dir) + "/";
  if (mkdir((g_folder + "sub").c_str(), 0700) != 0) abort();
  SetScriptFolder(g_folder.c_str());
  return true;
}

// Every file is written on every input, so nothing of an earlier input stays.
bool WriteFile(int index, const std::string& text) {
  FILE* f = fopen((g_folder + kFileNames[index]).c_str(), "wb");
  if (!f) return false;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < kPlanBytes || size > 65536) return 0;
  const uint32_t plan = data[0] | uint32_t(data[1]) << 8;
  std::string texts[kFileCount];
  int part = 0;
  for (size_t i = kPlanBytes; i < size; i++) {
    if (data[i] == 0 && part + 1 < kFileCount) {
      part++;
      continue;
    }
    texts[part] += static_cast<char>(data[i]);
  }
  for (int i = 0; i < kFileCount; i++) {
    std::string head;
    for (int j = 0; j < kFileCount; j++)
      if (plan & (1u << (4 * i + j))) head += std::string("#include \"") + kFileNames[j] + "\"\n";
    if (!WriteFile(i, head + texts[i])) return 0;
  }
  ResetFunctionTable();
  // collect the compile text for one input in four (shown on stderr without
  // a display; all of them would drown the fuzzer's own output)
  g_config.error = (size & 3) == 0 ? 1 : 0;
  if (CompileScript("main.c", 0, 0) == 1) {
    uint32_t n = g_imageBuild.codeLength + g_imageBuild.dataSize;
    if (n <= (1u << 20)) {
      ScriptAddr image = arena::Alloc(n + 4);
      if (image) {
        CompileScript("main.c", image, n);
        arena::Free(image);
      }
    }
  }
  return 0;
}
