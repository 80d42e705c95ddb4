// Two nested hot loops in every code layout: the time a player waits for
//   for (i = 0; i < 20000; i++) { <N statements pad = pad + 1;>
//                                 for (j = 0; j < 40; j++) s = s + j; }
// with N = 0 to 63 pad statements, which moves the inner loop's head against
// the outer one's by the pad's bytes. Each layout runs with translation on
// and, as the reference, with it off (the interpreter alone). The figure is
// the thread's CPU time of the run, the best of kRuns; the goal: translation
// on takes at most kGoal of the time with it off in every layout, so no
// layout pays for being translated.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/translation.h"
#include "script/vm/vm.h"

namespace {

constexpr int kLayouts = 64;
constexpr int kRuns = 3;
constexpr double kGoal = 1.0;

std::string Source(int pads) {
  std::string s = "main() {\n  int i, j, s = 0, pad = 0;\n  for (i = 0; i < 20000; i++) {\n";
  for (int k = 0; k < pads; ++k) s += "    pad = pad + 1;\n";
  s += "    for (j = 0; j < 40; j++) s = s + j;\n  }\n  return s + pad;\n}\n";
  return s;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Compiles main.c of folder into a new context (nullptr on failure).
VmContext* Load() {
  if (CompileScript("main.c", 0, 0) != 1) return nullptr;
  uint32_t size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  VmContext* c = CreateVmContext(size, 65536);
  if (c && CompileScript("main.c", c->image, size) != 1) {
    FreeVmContext(c);
    return nullptr;
  }
  return c;
}

// The best CPU time of kRuns runs of a fresh context; *result: main's.
double BestRun(bool translation, int32_t* result) {
  SetVmTranslation(translation);
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    VmContext* c = Load();
    if (!c) return -1;
    double start = ThreadSeconds();
    while (c->state == VM_STATE_RUNNING && !ScriptStopRequested()) RunVmSlice(c);
    best = std::min(best, ThreadSeconds() - start);
    *result = int32_t(c->r[0]);
    FreeVmContext(c);
  }
  return best;
}

}  // namespace

int main() {
  if (!arena::Init()) return 1;
  g_config.error = 1;
  AllocateScriptHeap(4096);
  ResetFunctionTable();
  char pattern[] = "/tmp/kelp-nested-bench-XXXXXX";
  std::string folder = mkdtemp(pattern);
  SetScriptFolder((folder + "/").c_str());

  printf("nested hot loops, 20000 x 40 passes: CPU ms with translation off and on, best of %d\n", kRuns);
  printf("%4s %10s %10s %8s\n", "pads", "off ms", "on ms", "on/off");
  double worst = 0, sumRatio = 0;
  int worstPads = 0, failed = 0;
  for (int pads = 0; pads < kLayouts; ++pads) {
    std::string path = folder + "/main.c";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::string text = Source(pads);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    int32_t off = 0, on = 0;
    double offSeconds = BestRun(false, &off);
    double onSeconds = BestRun(true, &on);
    if (offSeconds < 0 || onSeconds < 0 || off != on) {
      printf("%4d  failed (results %d and %d)\n", pads, off, on);
      ++failed;
      continue;
    }
    double ratio = onSeconds / offSeconds;
    sumRatio += ratio;
    if (ratio > worst) worst = ratio, worstPads = pads;
    printf("%4d %10.2f %10.2f %8.3f%s\n", pads, offSeconds * 1e3, onSeconds * 1e3, ratio,
           ratio > kGoal ? "  over the goal" : "");
  }
  printf("mean on/off %.3f, worst %.3f at %d pads; goal: at most %.1f in every layout: %s\n",
         sumRatio / std::max(1, kLayouts - failed), worst, worstPads, kGoal,
         worst <= kGoal && failed == 0 ? "met" : "NOT met");
  std::string cmd = "rm -rf '" + folder + "'";
  if (system(cmd.c_str()) != 0) return 1;
  return failed == 0 ? 0 : 1;
}
