// Compiles arbitrary source text: a sizing compile and, when that succeeds,
// the real compile into an image of the measured size. Nothing may crash,
// hang or touch memory outside the compiler's buffers and the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"

namespace {

std::string g_path;

bool Setup() {
  arena::Init();
  AllocateScriptHeap(4096);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char pattern[] = "/tmp/kelp-compile-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) abort();
  SetScriptFolder((std::string(dir) + "/").c_str());
  g_path = std::string(dir) + "/main.c";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > 65536) return 0;
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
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
