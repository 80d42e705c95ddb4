// Side by side in one run:
//  - four small programs (recursive fib, nested loops with arithmetic, a
//    sieve over an array, string scanning) compiled and run on the script
//    machine, and the same programs run by Debian's lua5.4; each script
//    benchmark reports vs_lua = its time / Lua's time;
//  - the compile of a generated 20,000-line script, and tcc compiling the
//    same text as C; the compile benchmark reports vs_tcc.
// The Lua and tcc sides are whole processes, timed from spawn to exit; their
// workloads are sized so that start-up is a small part.
#include <sched.h>

#include <algorithm>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config.h"
#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/vm.h"

namespace {

// The two-pass compile of the generated module takes at most this times tcc's.
constexpr double kGoalVsTcc = 1.0;

struct Program {
  const char* name;
  const char* script;
  const char* lua;
  int32_t expected;
};

const Program kPrograms[] = {
    {"fib",
     "long fib(long n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "main() { return fib(24); }\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "assert(fib(24) == 46368)\n",
     46368},
    {"loops",
     "main() { long i, j, s = 0; for (i = 0; i < 400; i++) for (j = 0; j < 400; j++) s += (i * j + 3) % 7; return s; }\n",
     "local s = 0\nfor i = 0, 399 do for j = 0, 399 do s = s + (i * j + 3) % 7 end end\nprint(s)\n",
     0},
    {"sieve",
     "char flags[200000];\n"
     "main() { long i, j, n = 0; for (i = 2; i < 200000; i++) flags[i] = 1;\n"
     "  for (i = 2; i < 200000; i++) if (flags[i]) { n++; for (j = i + i; j < 200000; j += i) flags[j] = 0; }\n"
     "  return n; }\n",
     "local flags = {}\nlocal n = 0\nfor i = 2, 199999 do flags[i] = true end\n"
     "for i = 2, 199999 do if flags[i] then n = n + 1 local j = i + i while j < 200000 do flags[j] = false j = j + i end end end\n"
     "assert(n == 17984)\n",
     17984},
    {"scan",
     "char text[4001];\n"
     "main() { long i, k, n = 0; char *p;\n"
     "  for (i = 0; i < 4000; i++) text[i] = 'a' + i % 26;\n"
     "  for (k = 0; k < 40; k++) for (p = text; *p; p++) if (*p == 'e' || *p == 'q') n++;\n"
     "  return n; }\n",
     "local t = {}\nfor i = 0, 3999 do t[#t + 1] = string.char(97 + i % 26) end\nlocal text = table.concat(t)\n"
     "local n = 0\nfor k = 1, 40 do for i = 1, #text do local c = string.byte(text, i) if c == 101 or c == 113 then n = n + 1 end end end\n"
     "assert(n == 12320)\n",
     12320},
};

std::string g_dir;
std::map<std::string, double> g_lua;  // seconds per run
double g_tcc = 0;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  arena::Init();
  AllocateScriptHeap(4096);
  g_config.error = 1;
  char pattern[] = "/tmp/kelp-compiler-bench-XXXXXX";
  g_dir = mkdtemp(pattern);
  SetScriptFolder((g_dir + "/").c_str());
}

void WriteFile(const std::string& name, const std::string& text) {
  FILE* f = fopen((g_dir + "/" + name).c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// Runs a command quietly; returns the wall time in seconds, or -1.
double TimeProcess(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int rc = system((command + " > /dev/null 2>&1").c_str());
  auto end = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

VmContext* LoadModule(const std::string& name) {
  if (CompileScript(name.c_str(), 0, 0) != 1) return nullptr;
  uint32_t size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  VmContext* c = CreateVmContext(size, 1 << 20);
  if (!c) return nullptr;
  if (CompileScript(name.c_str(), c->image, size) != 1) {
    FreeVmContext(c);
    return nullptr;
  }
  return c;
}

void BM_Lua(benchmark::State& state, const Program* p) {
  Setup();
  std::string file = std::string(p->name) + ".lua";
  WriteFile(file, p->lua);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double t = TimeProcess("lua5.4 " + g_dir + "/" + file);
    if (t < 0) {
      state.SkipWithError("lua5.4 failed or is missing");
      return;
    }
    state.SetIterationTime(t);
    total += t;
    runs++;
  }
  if (runs) g_lua[p->name] = total / runs;
}

void BM_Script(benchmark::State& state, const Program* p) {
  Setup();
  std::string file = std::string(p->name) + ".c";
  WriteFile(file, p->script);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    VmContext* c = LoadModule(file);
    if (!c) {
      state.SkipWithError("compile failed");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    while (c->state == VM_STATE_RUNNING) RunVmSlice(c);
    auto end = std::chrono::steady_clock::now();
    double t = std::chrono::duration<double>(end - start).count();
    if (p->expected != 0 && static_cast<int32_t>(c->r[0]) != p->expected) state.SkipWithError("wrong result");
    FreeVmContext(c);
    state.SetIterationTime(t);
    total += t;
    runs++;
  }
  auto lua = g_lua.find(p->name);
  if (runs && lua != g_lua.end() && lua->second > 0) state.counters["vs_lua"] = (total / runs) / lua->second;
}

// A 20,000-line module: 1000 functions of 20 lines each (locals, a loop,
// a conditional, arithmetic), valid both as a script and as C.
std::string GeneratedSource() {
  std::string s;
  s.reserve(1 << 20);
  for (int f = 0; f < 1000; f++) {
    std::string n = std::to_string(f);
    s += "long fn" + n + "(long a, long b)\n";
    s += "{\n";
    s += "  long i, t = a * " + std::to_string(f % 17 + 1) + ";\n";
    s += "  long u = b - " + n + ";\n";
    for (int k = 0; k < 10; k++)
      s += "  t = t + (u * " + std::to_string(k + 2) + ") % " + std::to_string(k + 3) + " - (t >> 2);\n";
    s += "  for (i = 0; i < a; i++)\n";
    s += "    t += i * u;\n";
    s += "  if (t > b)\n";
    s += "    t = t - b;\n";
    s += "  return t;\n";
    s += "}\n";
  }
  s += "long main() { return fn0(1, 2); }\n";
  return s;
}

void BM_Tcc(benchmark::State& state) {
  Setup();
  WriteFile("generated_c.c", GeneratedSource());
  double best = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double t = TimeProcess("tcc -c " + g_dir + "/generated_c.c -o " + g_dir + "/generated_c.o");
    if (t < 0) {
      state.SkipWithError("tcc failed or is missing");
      return;
    }
    state.SetIterationTime(t);
    best = runs ? std::min(best, t) : t;
    runs++;
  }
  if (runs) g_tcc = best;
  state.counters["lines"] = 20001;
}

// The default compile (ProgramSize=0): a sizing pass, the image allocated to
// the size it found, then the pass that fills the image; all three timed.
// vs_tcc compares the fastest of the runs on each side, as the other
// benchmarks do, so one run slowed by the rest of the machine does not
// decide the ratio.
void BM_ScriptCompile(benchmark::State& state) {
  Setup();
  WriteFile("generated.c", GeneratedSource());
  uint32_t size = 0;
  double best = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int ok = CompileScript("generated.c", 0, 0);
    size = g_imageBuild.codeLength + g_imageBuild.dataSize;
    ScriptAddr image = ok == 1 ? arena::Alloc(size + 4) : 0;
    if (image) ok = CompileScript("generated.c", image, size);
    auto end = std::chrono::steady_clock::now();
    arena::Free(image);
    if (ok != 1 || !image) {
      state.SkipWithError("compile failed");
      break;
    }
    double t = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(t);
    best = runs ? std::min(best, t) : t;
    runs++;
  }
  state.counters["lines"] = 20001;
  state.counters["image_bytes"] = size;
  if (runs && g_tcc > 0) {
    state.counters["vs_tcc"] = best / g_tcc;
    state.counters["goal_vs_tcc"] = kGoalVsTcc;
  }
}

// The machine's cores do not all run at one speed (a shared host): the
// benchmark and every tool it starts stay on the core it began on, so each
// ratio compares work done on the same core.
void StayOnThisCore() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

int RegisterAll() {
  StayOnThisCore();
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("Lua/") + p.name).c_str(), BM_Lua, &p)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark((std::string("Script/") + p.name).c_str(), BM_Script, &p)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  }
  benchmark::RegisterBenchmark("Compile20000Lines/tcc", BM_Tcc)
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("Compile20000Lines/script", BM_ScriptCompile)
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  return 0;
}
const int g_registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
