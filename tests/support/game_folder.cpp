/*
 * Builds a scratch game folder, runs the runtime in it as a child process and collects its exit
 * state and error output. Start forks and returns the process id and the read end of a pipe on the
 * child's standard error; Finish takes both, closes the pipe and reaps the child. Run does the two
 * in turn. Between them a test can call WaitForEntryScript, which polls for the folder the default
 * script creates, or ReadUntil, which takes text from the same pipe that Finish will then no
 * longer see.
 */
#include "tests/support/game_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "script/vm/builtins.h"

namespace fs = std::filesystem;

namespace {
// A path below the folder, or an absolute path as it is.
fs::path PathOf(const std::string& dir, const std::string& relPath) {
  // An empty path is allowed: its first character reads as zero, and the result is the folder
  // itself.
  return relPath[0] == '/' ? fs::path(relPath) : fs::path(dir) / relPath;
}
}  // namespace

// The default script creates kEntryStartedFile, and kEntryStartedAgain when that dir_create
// returns 0, so a later run in the same folder can leave a mark of its own.
GameFolder::GameFolder() {
  home_ = dir_ + "/home";
  fs::create_directories(home_ + "/Documents");
  fs::create_directories(home_ + "/.config");
  fs::create_directories(dir_ + "/run");
  fs::create_symlink(KELP_BINARY, dir_ + "/game.run");
  // A run needs an entry script to end well; this one leaves its mark, which
  // tests read as the sign that start-up is complete.
  Write("game/main.c", BuiltinPrototypes() + "int main() {\n  if (!dir_create(\"" + kEntryStartedFile +
                           "\")) dir_create(\"" + kEntryStartedAgain + "\");\n}\n");
}

void GameFolder::Write(const std::string& relPath, const std::string& content) const {
  const fs::path p = PathOf(dir_, relPath);
  // Parent folders are made first, so a test can write to a deep path directly.
  fs::create_directories(p.parent_path());
  TestDir::Write(p.string(), content);
}

std::string GameFolder::Read(const std::string& relPath) const {
  const fs::path p = PathOf(dir_, relPath);
  return TestDir::Read(p.string());
}

bool GameFolder::Exists(const std::string& relPath) const {
  const fs::path p = PathOf(dir_, relPath);
  return fs::exists(p);
}

void GameFolder::Remove(const std::string& relPath) const { fs::remove(PathOf(dir_, relPath)); }

// The earlier link stays in place, and a name that already exists in the folder throws.
void GameFolder::UseProgramName(const std::string& name) {
  fs::create_symlink(KELP_BINARY, dir_ + "/" + name);
  program_ = name;
}

// The marker is looked for before the clock, so even a zero timeout gets one look. A marker left
// by an earlier run counts at once; remove it before waiting for a second run.
bool GameFolder::WaitForEntryScript(int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Exists(kEntryStartedFile)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
  return true;
}

int GameFolder::Start(const Env& env, int* stderrFd) const {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the runtime. Only the copy that dup2 puts on
  // descriptor 2 stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    // Settings from the environment of the test program must not reach the run; those a test wants
    // come back through env below.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR", "KELP_MSGBOX_ANSWER",
                          "KELP_TEST_FOCUS", "KELP_TEST_CLOSE_AFTER_MS", "KELP_TEST_QUIT_AFTER_MS",
                          "KELP_TEST_CLOCK_OFFSET_MS", "KELP_TEST_DATA_DISC", "KELP_TEST_REPORT", "KELP_TEST_LOG",
                          "KELP_TEST_NO_SYSTEM_BOX", "KELP_TEST_HOLD_READS"})
      unsetenv(v);
    // Headless unless the run names a display of its own.
    bool display = false;
    for (const auto& kv : env) display = display || kv.first == "DISPLAY";
    if (display)
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    // On a real display SDL's X11 driver and D-Bus keep blocks to the end of
    // the process, in libraries it loads and unloads itself; leak checks of
    // such runs would only report those.
    setenv("ASAN_OPTIONS", "detect_leaks=0", display ? 1 : 0);
    // Applied last, so a test's own values win over the defaults above.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    // Started from elsewhere: the runtime must go by its own path.
    if (chdir("/") != 0) _exit(126);
    std::string exe = dir_ + "/" + program_;
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output copied from the test program. 127 marks a
    // failed exec, 126 a failed chdir.
    _exit(127);
  }
  // The parent has to drop its write end, or reading would never reach end of file after the child
  // exits.
  close(fds[1]);
  *stderrFd = fds[0];
  return pid;
}

GameRun GameFolder::Finish(int pid, int fd, int timeoutMs) {
  GameRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    // The time left is worked out anew on each pass, so the timeout covers the whole run and not
    // each wait.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      // A run that timed out is then reported by waitpid with SIGKILL in run.signal, which is how
      // a test can tell it from a normal exit.
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file comes once each copy of the write end is closed, normally when the child exits.
    if (n <= 0) break;
    run.stderrText.append(buf, n);
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

GameRun GameFolder::Run(const Env& env, int timeoutMs) const {
  int fd = -1;
  int pid = Start(env, &fd);
  return Finish(pid, fd, timeoutMs);
}

bool ReadUntil(int fd, const std::string& text, int timeoutMs, std::string* seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[1024];
  // The search covers all text gathered so far, so a match split over two reads is found, and text
  // already in seen succeeds without reading.
  while (seen->find(text) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return seen->find(text) != std::string::npos;
    seen->append(buf, n);
  }
  return true;
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string BuiltinPrototypes(const char* last) {
  // The list runs up to and including last; a negative row, for a name not found, gives an empty
  // text.
  const int lastRow = last ? FindBuiltin(last) : kBuiltinCount - 1;
  std::string out;
  for (int row = 0; row <= lastRow; ++row) {
    out += "#trap\nint ";
    out += BuiltinTable[row].name;
    out += "(";
    // Two arguments give "int a0, int a1".
    for (int a = 0; a < BuiltinTable[row].argCount; ++a) out += (a ? ", int a" : "int a") + std::to_string(a);
    out += ");\n";
  }
  return out;
}
