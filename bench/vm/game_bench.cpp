// Whole game runs: the time a player waits for a script's work. Each program
// runs as the entry script of a headless game (the real runtime, started as
// game.run in a temporary game folder; the script writes its result and calls
// exit), beside lua5.4 and `tcc -run` running the same algorithm. Each tool's
// start-up and shutdown, measured on a trivial program, is subtracted. Every
// process runs kRuns times and the fastest run counts; wall time is what the
// player waits for, CPU time (user + system) is the steadier figure on a busy
// machine. The goal: the game's time at most 1.0 x Lua's on every program.
//
// Each program is a function work() in the three languages, which a driver
// calls a number of times (its repeats) and whose last result it prints.
// The repeats are found first, on the game: more repeats until the game's
// net time is at least kMinGameSeconds and kNoiseFactor times the swing of
// its start-up runs, which is subtracted from it (a program the translator
// turns into a few milliseconds of machine code would otherwise print 0.000
// s and a ratio of 0.00). Lua and tcc then run the same repeats. A net time
// under kNoiseFactor times its tool's start-up swing is shown but not
// divided: every ratio printed is a measurement.
// The 10^7-element array mostly measures Lua's table growth (its allocator);
// the loops over small arrays, grids, bytes and records, which stay in the
// cache, are the fair comparison of the two interpreters.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr int kTimeoutSeconds = 600;
constexpr double kGoalVsLua = 1.0;
// The game's net time each program is scaled to reach, and the time the
// calibration aims at so that the fastest of kRuns still reaches it.
constexpr double kMinGameSeconds = 0.5;
constexpr double kCalibrationTarget = 0.8;
constexpr long kMaxRepeats = 1L << 20;
// A net time counts as a measurement when it is at least this many times
// the swing of its tool's start-up runs (slowest minus fastest).
constexpr double kNoiseFactor = 4.0;

// One algorithm in the three languages, each a function work() that returns
// (C, the script) or gives back (Lua) the result. A program whose C text is
// the script's own leaves c null.
struct Program {
  const char* name;
  const char* script;
  const char* lua;
  const char* c;
  const char* expected;  // work()'s result, as printed
};

// The sums over a[0..999] 10^5 times: the rest of work() after a's
// declaration, and the Lua twin's body after the table's.
#define SUM_OF_A                                  \
  "  int i, k, t = 0;\n"                          \
  "  for (i = 0; i < 1000; i++) a[i] = i;\n"      \
  "  for (k = 0; k < 100000; k++)\n"              \
  "    for (i = 0; i < 1000; i++) t += a[i];\n"   \
  "  return t;\n"                                 \
  "}\n"
#define LUA_SUM_OF_A                                                     \
  "  for i = 1, 1000 do a[i] = i - 1 end\n  local t = 0\n"                \
  "  for k = 1, 100000 do for i = 1, 1000 do t = t + a[i] end end\n"      \
  "  return t\nend\n"

const Program kPrograms[] = {
    {"fib(30) x10",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "int work() { int i, s = 0; for (i = 0; i < 10; i++) s += fib(30); return s; }\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "local function work()\n  local s = 0\n  for i = 1, 10 do s = s + fib(30) end\n  return s\nend\n",
     nullptr, "8320400"},
    {"sieve 10^7",
     "int work() {\n"
     "  char *flags = malloc(10000001);\n"
     "  int i, j, n = 0;\n"
     "  for (i = 2; i <= 10000000; i++) flags[i] = 1;\n"
     "  for (i = 2; i <= 10000000; i++)\n"
     "    if (flags[i]) { n++; for (j = i + i; j <= 10000000; j += i) flags[j] = 0; }\n"
     "  free(flags);\n"
     "  return n;\n"
     "}\n",
     "local function work()\n"
     "  local N = 10000000\n  local flags = {}\n  for i = 2, N do flags[i] = true end\n  local n = 0\n"
     "  for i = 2, N do if flags[i] then n = n + 1 for j = i + i, N, i do flags[j] = false end end end\n"
     "  return n\nend\n",
     "#include <stdlib.h>\n"
     "int work(void) {\n"
     "  char *flags = malloc(10000001);\n"
     "  int i, j, n = 0;\n"
     "  for (i = 2; i <= 10000000; i++) flags[i] = 1;\n"
     "  for (i = 2; i <= 10000000; i++)\n"
     "    if (flags[i]) { n++; for (j = i + i; j <= 10000000; j += i) flags[j] = 0; }\n"
     "  free(flags);\n"
     "  return n;\n"
     "}\n",
     "664579"},
    {"array sum 10^7",
     "int work() {\n"
     "  int *a = malloc(40000000);\n"
     "  int i, s = 0;\n"
     "  for (i = 0; i < 10000000; i++) a[i] = i;\n"
     "  for (i = 0; i < 10000000; i++) s += a[i];\n"
     "  free(a);\n"
     "  return s;\n"
     "}\n",
     "local function work()\n"
     "  local N = 10000000\n  local a = {}\n  for i = 0, N - 1 do a[i] = i end\n"
     "  local s = 0\n  for i = 0, N - 1 do s = s + a[i] end\n"
     "  return s\nend\n",
     "#include <stdlib.h>\n"
     "int work(void) {\n"
     "  int *a = malloc(40000000);\n"
     "  unsigned i, s = 0;\n"
     "  for (i = 0; i < 10000000; i++) a[i] = i;\n"
     "  for (i = 0; i < 10000000; i++) s += a[i];\n"
     "  free(a);\n"
     "  return (int)s;\n"
     "}\n",
     "-2014260032"},
    {"sprintf 10^6",
     "int work() {\n"
     "  char buf[64];\n"
     "  int i, n = 0;\n"
     "  for (i = 0; i < 1000000; i++) n += sprintf(buf, \"item %d of %d\", i, 1000000);\n"
     "  return n;\n"
     "}\n",
     "local function work()\n"
     "  local n = 0\n  for i = 0, 999999 do n = n + #string.format(\"item %d of %d\", i, 1000000) end\n"
     "  return n\nend\n",
     "#include <stdio.h>\n"
     "int work(void) {\n"
     "  char buf[64];\n"
     "  int i, n = 0;\n"
     "  for (i = 0; i < 1000000; i++) n += sprintf(buf, \"item %d of %d\", i, 1000000);\n"
     "  return n;\n"
     "}\n",
     "21888890"},
    // The loops a game runs every frame over data that stays in the cache:
    // the fair measure of the interpreter beside Lua's.
    {"global sum 10^8", "int a[1000];\nint work() {\n" SUM_OF_A, "local a = {}\nlocal function work()\n" LUA_SUM_OF_A,
     nullptr, "-1589607552"},
    {"local sum 10^8", "int work() {\n  int a[1000];\n" SUM_OF_A, "local function work()\n  local a = {}\n" LUA_SUM_OF_A,
     nullptr, "-1589607552"},
    {"pointer walk 10^8",
     "int a[1000];\n"
     "int work() {\n"
     "  int *p, *e;\n"
     "  int i, k, t = 0;\n"
     "  for (i = 0; i < 1000; i++) a[i] = i;\n"
     "  e = a + 1000;\n"
     "  for (k = 0; k < 100000; k++)\n"
     "    for (p = a; p < e; p++) t += *p;\n"
     "  return t;\n"
     "}\n",
     "local function work()\n  local a = {}\n" LUA_SUM_OF_A, nullptr, "-1589607552"},
    {"grid 100x100 10^4",
     "int g[10000];\n"
     "int work() {\n"
     "  int k, x, y, t = 0;\n"
     "  for (k = 0; k < 10000; k++) g[k] = k;\n"
     "  for (k = 0; k < 10000; k++)\n"
     "    for (y = 0; y < 100; y++)\n"
     "      for (x = 0; x < 100; x++) t += g[y * 100 + x];\n"
     "  return t;\n"
     "}\n",
     "local function work()\n"
     "  local g = {}\n  for i = 1, 10000 do g[i] = i - 1 end\n  local t = 0\n"
     "  for k = 1, 10000 do for y = 0, 99 do for x = 0, 99 do t = t + g[y * 100 + x + 1] end end end\n"
     "  return t\nend\n",
     nullptr, "1733793664"},
    {"bytes 64 10^6",
     "int work() {\n"
     "  char s[64], d[64];\n"
     "  int i, k, n = 0;\n"
     "  for (i = 0; i < 64; i++) { s[i] = i * 7; d[i] = 0; }\n"
     "  for (k = 0; k < 1000000; k++) {\n"
     "    for (i = 0; i < 64; i++) d[i] = s[i];\n"
     "    i = 0;\n"
     "    while (i < 64 && d[i] == s[i]) i++;\n"
     "    n += i;\n"
     "  }\n"
     "  return n;\n"
     "}\n",
     "local function work()\n"
     "  local s, d = {}, {}\n  for i = 1, 64 do s[i] = (i - 1) * 7 & 255 d[i] = 0 end\n  local n = 0\n"
     "  for k = 1, 1000000 do\n"
     "    for i = 1, 64 do d[i] = s[i] end\n"
     "    local i = 1\n"
     "    while i <= 64 and d[i] == s[i] do i = i + 1 end\n"
     "    n = n + i - 1\n"
     "  end\n  return n\nend\n",
     nullptr, "64000000"},
    {"records 10^7",
     "struct Rec { int x; int y; int vx; int vy; };\n"
     "struct Rec r[1000];\n"
     "int work() {\n"
     "  int i, k, t = 0;\n"
     "  struct Rec *e;\n"
     "  for (i = 0; i < 1000; i++) { r[i].x = i + 1; r[i].y = 0; r[i].vx = 1; r[i].vy = 2; }\n"
     "  for (k = 0; k < 10000; k++)\n"
     "    for (i = 0; i < 1000; i++) {\n"
     "      e = &r[i];\n"
     "      e->x += e->vx;\n"
     "      e->y += e->vy;\n"
     "      e->vx++;\n"
     "      e->vy--;\n"
     "    }\n"
     "  for (i = 0; i < 1000; i++) t += r[i].x + r[i].y + r[i].vx + r[i].vy;\n"
     "  return t;\n"
     "}\n",
     "local function work()\n"
     "  local r = {}\n  for i = 1, 1000 do r[i] = {x = i, y = 0, vx = 1, vy = 2} end\n"
     "  for k = 1, 10000 do\n"
     "    for i = 1, 1000 do\n"
     "      local e = r[i]\n"
     "      e.x = e.x + e.vx\n"
     "      e.y = e.y + e.vy\n"
     "      e.vx = e.vx + 1\n"
     "      e.vy = e.vy - 1\n"
     "    end\n"
     "  end\n"
     "  local t = 0\n  for i = 1, 1000 do local e = r[i] t = t + e.x + e.y + e.vx + e.vy end\n"
     "  return t\nend\n",
     nullptr, "30503500"},
    {"while && || 10^7",
     "int inside(int x) { return x >= 0; }\n"
     "int work() {\n"
     "  int i = 0, n = 0;\n"
     "  while (i < 10000000 && inside(i) && (n >= 0 || i == 0)) { n += i & 3; i++; }\n"
     "  return n;\n"
     "}\n",
     "local function inside(x) return x >= 0 end\n"
     "local function work()\n"
     "  local i, n = 0, 0\n"
     "  while i < 10000000 and inside(i) and (n >= 0 or i == 0) do n = n + (i & 3) i = i + 1 end\n"
     "  return n\nend\n",
     nullptr, "15000000"},
};

// The C twin's work(): its own text, or the script's.
std::string CWork(const Program& p) { return p.c ? p.c : p.script; }

// The start-up programs: work() returning 0, called once by the same
// drivers, so they make the same output the timed ones make.
const char* const kTrivialScript = "int work() { return 0; }\n";
const char* const kTrivialLua = "local function work() return 0 end\n";
const char* const kTrivialC = "int work(void) { return 0; }\n";

// The drivers: work() called repeats times, its last result printed.
// The game's entry script writes it to result.txt, then exit closes the
// program without asking.
std::string GameScript(const std::string& work, long repeats) {
  return "#include \"builtins.h\"\n" + work +
         "int main() {\n"
         "  char text[32];\n"
         "  int f, k, r;\n"
         "  for (k = 0; k < " + std::to_string(repeats) + "; k++) r = work();\n"
         "  sprintf(text, \"%d\", r);\n"
         "  f = fopen(\"result.txt\", \"wb\");\n"
         "  fputs(text, f);\n"
         "  fclose(f);\n"
         "  exit();\n"
         "}\n";
}

// Lua's integers are 64-bit: the result is folded to the script's 32 bits
// before printing (the programs only add, so the low 32 bits agree).
std::string LuaProgram(const std::string& work, long repeats) {
  return work + "local r\nfor _ = 1, " + std::to_string(repeats) + " do r = work() end\n" +
         "r = r & 0xFFFFFFFF\nif r >= 0x80000000 then r = r - 0x100000000 end\nio.write(r)\n";
}

std::string CProgram(const std::string& work, long repeats) {
  return "#include <stdio.h>\n" + work +
         "int main(void) {\n"
         "  int k, r = 0;\n"
         "  for (k = 0; k < " + std::to_string(repeats) + "; k++) r = work();\n"
         "  printf(\"%d\", r);\n  return 0;\n}\n";
}

struct Timing {
  bool ok = false;
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
};

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs argv with stdout to outFile (and stderr to /dev/null), in dir, with
// extra environment settings; kills it after kTimeoutSeconds.
Timing RunOnce(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& outFile,
               const std::vector<std::string>& env) {
  Timing t;
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  for (const std::string& kv : env) envText.push_back(kv);
  std::vector<char*> envp, args;
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = argv;
  for (std::string& s : argText) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string cwd = fs::current_path().string();
  fs::current_path(dir);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  fs::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return t;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kTimeoutSeconds)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return t;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  auto end = std::chrono::steady_clock::now();
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  t.wall = std::chrono::duration<double>(end - start).count();
  t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return t;
}

// A tool: how to run one program and where its printed result lands.
struct Tool {
  const char* name;
  bool available;
  // Writes the program (work() and the driver) for this tool into dir;
  // returns the command line.
  std::vector<std::string> (*prepare)(const fs::path& dir, const std::string& work, long repeats);
  // The file holding the result (relative to dir).
  const char* resultFile;
};

std::vector<std::string> PrepareGame(const fs::path& dir, const std::string& work, long repeats) {
  WriteFile(dir / "game" / "main.c", GameScript(work, repeats));
  fs::remove(dir / "result.txt");
  return {(dir / "game.run").string()};
}

std::vector<std::string> PrepareLua(const fs::path& dir, const std::string& work, long repeats) {
  WriteFile(dir / "program.lua", LuaProgram(work, repeats));
  return {"lua5.4", (dir / "program.lua").string()};
}

std::vector<std::string> PrepareTcc(const fs::path& dir, const std::string& work, long repeats) {
  WriteFile(dir / "program.c", CProgram(work, repeats));
  return {"tcc", "-run", (dir / "program.c").string()};
}

bool CommandWorks(const std::string& command) {
  return system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The fastest of runs runs (wall and CPU each) and the spread of the wall
// times; not ok when a run failed or printed something else than expected.
struct Measured {
  Timing best;
  double wallSpread = 0;  // slowest minus fastest wall time
};

Measured Measure(const Tool& tool, const fs::path& dir, const std::string& work, long repeats,
                 const char* expected, int runs = kRuns) {
  Measured m;
  double slowest = 0;
  for (int i = 0; i < runs; ++i) {
    std::vector<std::string> argv = tool.prepare(dir, work, repeats);
    fs::path out = dir / "stdout.txt";
    std::vector<std::string> env = {"HOME=" + (dir / "home").string(),
                                    "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
                                    "XDG_DATA_HOME=" + (dir / "home" / ".local" / "share").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                    "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    Timing t = RunOnce(argv, dir, out, env);
    std::string result = ReadFile(dir / tool.resultFile);
    if (!t.ok || result != expected) {
      fprintf(stderr, "  %s: %s (printed \"%s\", expected \"%s\")\n", tool.name,
              t.ok ? "wrong result" : "failed", result.c_str(), expected);
      return Measured{};
    }
    if (!m.best.ok || t.wall < m.best.wall) m.best.wall = t.wall;
    if (!m.best.ok || t.cpu < m.best.cpu) m.best.cpu = t.cpu;
    slowest = std::max(slowest, t.wall);
    m.best.ok = true;
  }
  m.wallSpread = slowest - m.best.wall;
  return m;
}

// The net time the game must reach: kMinGameSeconds, and kNoiseFactor
// times its start-up swing.
double NeededGameSeconds(const Measured& startup) {
  return std::max(kMinGameSeconds, kNoiseFactor * startup.wallSpread);
}

// repeats scaled so that a net time of net becomes target: by the shortfall,
// at least twice and at most 16 times (a short run's net time is mostly
// noise).
long ScaledRepeats(long repeats, double net, double target) {
  const double factor = net > 0 ? std::ceil(target / net) : 16.0;
  return std::min(kMaxRepeats, long(double(repeats) * std::clamp(factor, 2.0, 16.0)));
}

// The game's row: first single runs with more repeats until one reaches
// kCalibrationTarget (or twice the needed time), then kRuns runs; when
// their fastest still falls short of the needed time, more repeats and
// kRuns runs again, a few times. *repeats receives the count used.
Measured MeasureGame(const Tool& game, const fs::path& dir, const Program& p, const Measured& startup,
                     long* repeats) {
  const double need = NeededGameSeconds(startup);
  const double target = std::max(kCalibrationTarget, 2 * need);
  long r = 1;
  for (;;) {
    const Measured m = Measure(game, dir, p.script, r, p.expected, 1);
    if (!m.best.ok) return m;
    const double net = m.best.wall - startup.best.wall;
    if (net >= target || r >= kMaxRepeats) break;
    r = ScaledRepeats(r, net, target);
  }
  Measured m;
  for (int attempt = 0;; ++attempt) {
    m = Measure(game, dir, p.script, r, p.expected);
    const double net = m.best.wall - startup.best.wall;
    if (!m.best.ok || net >= need || attempt == 3 || r >= kMaxRepeats) break;
    r = ScaledRepeats(r, net, target);
  }
  *repeats = r;
  return m;
}

fs::path MakeGameFolder() {
  char pattern[] = "/tmp/kelp-vm-game-bench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "home" / "Documents");
  fs::create_directories(dir / "home" / ".config");
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "game");
  fs::create_symlink(KELP_BINARY, dir / "game.run");
  WriteFile(dir / "game.cfg", "[General]\r\nInheritance=0\r\n");
  fs::copy_file(fs::path(KELP_SOURCE_DIR) / "demo" / "game" / "builtins.h", dir / "game" / "builtins.h");
  return dir;
}

}  // namespace

int main() {
  fs::path dir = MakeGameFolder();
  Tool tools[] = {
      {"game", true, PrepareGame, "result.txt"},
      {"lua5.4", CommandWorks("lua5.4 -e ''"), PrepareLua, "stdout.txt"},
      {"tcc -run", CommandWorks("echo 'int main(void){return 0;}' | tcc -run -"), PrepareTcc, "stdout.txt"},
  };
  constexpr int kTools = sizeof tools / sizeof tools[0];
  enum { GAME, LUA, TCC };
  for (const Tool& t : tools)
    if (!t.available) printf("note: %s cannot be run here; its column is left empty\n", t.name);

  // Start-up and shutdown of each tool, subtracted from every program; the
  // spread of its runs is the noise a net time must stand clear of.
  Measured startup[kTools];
  const char* trivial[kTools] = {kTrivialScript, kTrivialLua, kTrivialC};
  printf("start-up (trivial program, fastest of %d, swing in brackets):", kRuns);
  for (int k = 0; k < kTools; ++k) {
    if (tools[k].available) startup[k] = Measure(tools[k], dir, trivial[k], 1, "0");
    if (startup[k].best.ok)
      printf("  %s %.3f s wall (%.3f) / %.3f s cpu", tools[k].name, startup[k].best.wall, startup[k].wallSpread,
             startup[k].best.cpu);
  }
  if (startup[GAME].best.ok)
    printf("\nEach program runs its work() repeats times in every tool, so that the game's net time is at "
           "least %.2f s.\n",
           NeededGameSeconds(startup[GAME]));
  printf("\n%-18s %8s %-10s %12s %12s\n", "program", "repeats", "tool", "wall s", "cpu s");
  int failures = 0;
  if (!startup[GAME].best.ok) ++failures;
  for (const Program& p : kPrograms) {
    if (!startup[GAME].best.ok) break;
    long repeats = 0;
    const Measured game = MeasureGame(tools[GAME], dir, p, startup[GAME], &repeats);
    if (!game.best.ok) {
      ++failures;
      printf("%-18s the game failed\n\n", p.name);
      continue;
    }
    const std::string works[kTools] = {p.script, p.lua, CWork(p)};
    Timing net[kTools];
    bool clear[kTools] = {};  // the net time stands clear of the tool's start-up swing
    for (int k = 0; k < kTools; ++k) {
      if (!tools[k].available || !startup[k].best.ok) continue;
      const Measured m = k == GAME ? game : Measure(tools[k], dir, works[k], repeats, p.expected);
      if (!m.best.ok) {
        ++failures;
        continue;
      }
      net[k] = {true, std::max(0.0, m.best.wall - startup[k].best.wall),
                std::max(0.0, m.best.cpu - startup[k].best.cpu)};
      clear[k] = net[k].wall > 0 && net[k].cpu > 0 && net[k].wall >= kNoiseFactor * startup[k].wallSpread;
      printf("%-18s %8ld %-10s %12.3f %12.3f%s\n", p.name, repeats, tools[k].name, net[k].wall, net[k].cpu,
             clear[k] ? "" : "   (within the start-up's swing: not compared)");
    }
    const bool gameClear = net[GAME].ok && clear[GAME] && net[GAME].wall >= kMinGameSeconds;
    if (net[GAME].ok && !gameClear)
      printf("%-18s the game's net time stayed under %.2f s: not compared\n", p.name,
             NeededGameSeconds(startup[GAME]));
    if (gameClear && net[LUA].ok && clear[LUA])
      printf("%-18s game / lua5.4: %.2f x wall, %.2f x cpu   (goal: at most %.1f x)\n", p.name,
             net[GAME].wall / net[LUA].wall, net[GAME].cpu / net[LUA].cpu, kGoalVsLua);
    if (gameClear && net[TCC].ok && clear[TCC])
      printf("%-18s game / tcc -run: %.2f x wall, %.2f x cpu\n", p.name, net[GAME].wall / net[TCC].wall,
             net[GAME].cpu / net[TCC].cpu);
    printf("\n");
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return failures == 0 ? 0 : 1;
}
