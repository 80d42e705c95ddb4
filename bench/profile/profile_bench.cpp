// Profiles that hold a game's saves grow to megabytes, and a game reads them
// key by key. Two waits a player sees:
// - a game's start and exit (the real runtime, headless, an entry script that
//   exits at once) with a 5 MB game.cfg, beside the same game with a
//   game.cfg of one line. Goal: at most 0.2 s more.
// - one ini_geti of a key in a 1 MB profile (the profile function behind the
//   builtin, in this process, the file unchanged between reads), beside the
//   same read in a profile of one section. Goal: under 50 us.
// Each figure is the fastest of several runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ini.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartRuns = 5;
constexpr double kStartGoalSeconds = 0.2;
constexpr size_t kLargeStartProfile = 5u << 20;
constexpr size_t kLargeReadProfile = 1u << 20;
constexpr int kReadsPerRound = 2000;
constexpr int kReadRounds = 20;
constexpr double kReadGoalMicroseconds = 50;

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A profile as a game that keeps its saves in it makes one: the game's own
// settings, then save slots of flags and texts (at least one), until it is
// bytes long. The key the benchmark reads is the last one of the last slot.
std::string ProfileText(size_t bytes) {
  std::string out = "[General]\r\nInheritance=0\r\n";
  for (int slot = 0; slot == 0 || out.size() < bytes; ++slot) {
    out += "[Save" + std::to_string(slot) + "]\r\n";
    for (int i = 0; i < 64; ++i) out += "Flag" + std::to_string(i) + "=" + std::to_string(slot * 64 + i) + "\r\n";
    out += "Title=\x8F\x49\x8F\xCD chapter " + std::to_string(slot) + "\r\n";
    out += "Last=" + std::to_string(slot) + "\r\n";
  }
  return out;
}

// Runs the game in dir to its exit; seconds of wall time, or -1 on failure.
double RunGame(const fs::path& dir) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  for (const char* kv : {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}) envText.emplace_back(kv);
  envText.push_back("HOME=" + (dir / "home").string());
  envText.push_back("XDG_CONFIG_HOME=" + (dir / "home" / ".config").string());
  envText.push_back("XDG_DATA_HOME=" + (dir / "home" / ".local" / "share").string());
  envText.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
  std::vector<char*> envp;
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = (dir / "game.run").string();
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A game folder whose entry script exits at once, with game.cfg holding
// profile.
fs::path MakeGame(const std::string& profile) {
  char pattern[] = "/tmp/kelp-profile-bench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  for (const char* sub : {"home/.config", "home/Documents", "run", "game"}) fs::create_directories(dir / sub);
  fs::create_symlink(KELP_BINARY, dir / "game.run");
  fs::copy_file(fs::path(KELP_SOURCE_DIR) / "demo" / "game" / "builtins.h", dir / "game" / "builtins.h");
  WriteFile(dir / "game" / "main.c", "#include \"builtins.h\"\nint main() {\n  exit();\n}\n");
  WriteFile(dir / "game.cfg", profile);
  return dir;
}

double FastestStart(const fs::path& dir) {
  double best = -1;
  for (int i = 0; i < kStartRuns; ++i) {
    const double t = RunGame(dir);
    if (t < 0) return -1;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// Microseconds of one read of the last key, the fastest round of
// kReadsPerRound reads; -1 when the read gives a wrong value.
double ReadMicroseconds(const fs::path& file, const std::string& section, int32_t expected) {
  const std::string path = file.string();
  if (ReadProfileInt(section.c_str(), "Last", -1, path.c_str()) != expected) return -1;
  double best = 1e300;
  for (int round = 0; round < kReadRounds; ++round) {
    const auto start = Clock::now();
    int32_t sum = 0;
    for (int i = 0; i < kReadsPerRound; ++i) sum += ReadProfileInt(section.c_str(), "Last", -1, path.c_str());
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReadsPerRound;
    if (sum != expected * kReadsPerRound) return -1;
    best = std::min(best, us);
  }
  return best;
}

}  // namespace

int main() {
  int failures = 0;
  printf("%-40s %12s %12s %12s  %s\n", "case", "large", "small", "difference", "goal");

  const fs::path emptyGame = MakeGame("[General]\r\nInheritance=0\r\n");
  const fs::path largeGame = MakeGame(ProfileText(kLargeStartProfile));
  const double small = FastestStart(emptyGame);
  const double large = FastestStart(largeGame);
  if (small < 0 || large < 0) {
    printf("start and exit: the game did not run\n");
    ++failures;
  } else {
    printf("%-40s %10.3f s %10.3f s %10.3f s  <= %.1f s %s\n", "start to exit, 5 MB game.cfg", large, small,
           large - small, kStartGoalSeconds, large - small <= kStartGoalSeconds ? "ok" : "ABOVE");
  }

  const fs::path readFolder = MakeGame("");
  const std::string largeText = ProfileText(kLargeReadProfile);
  const std::string smallText = ProfileText(1);
  // The last slot of each profile: "[SaveN]" ... "Last=N".
  auto lastSlot = [](const std::string& text) {
    const size_t at = text.rfind("Last=");
    return std::stoi(text.substr(at + 5));
  };
  WriteFile(readFolder / "large.ini", largeText);
  WriteFile(readFolder / "small.ini", smallText);
  const int32_t largeSlot = lastSlot(largeText), smallSlot = lastSlot(smallText);
  const double largeRead =
      ReadMicroseconds(readFolder / "large.ini", "Save" + std::to_string(largeSlot), largeSlot);
  const double smallRead =
      ReadMicroseconds(readFolder / "small.ini", "Save" + std::to_string(smallSlot), smallSlot);
  if (largeRead < 0 || smallRead < 0) {
    printf("ini_geti: a read gave a wrong value\n");
    ++failures;
  } else {
    printf("%-40s %9.2f us %9.2f us %9.2f us  < %.0f us %s\n", "ini_geti of one key, 1 MB profile", largeRead,
           smallRead, largeRead - smallRead, kReadGoalMicroseconds, largeRead < kReadGoalMicroseconds ? "ok" : "ABOVE");
  }

  std::error_code ignored;
  for (const fs::path& dir : {emptyGame, largeGame, readFolder}) fs::remove_all(dir, ignored);
  return failures == 0 ? 0 : 1;
}
