// A temporary game folder with the runtime linked in as game.run, and a way to
// run it headless with extra environment settings and read what it wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_dir.h"

struct GameRun {
  int exitCode = -1;    // -1: killed by a signal or timed out
  int signal = 0;
  std::string stderrText;
};

// The entry script every game folder starts with (game/main.c): it only
// makes the folder kEntryStartedFile, or kEntryStartedAgain when that is
// there, so a test sees when (and whether twice) a start reached its script.
// One call each: a close that comes at any moment leaves nothing open. Tests
// write their own script over it.
constexpr const char* kEntryStartedFile = "entry-started";
constexpr const char* kEntryStartedAgain = "entry-started-again";

class GameFolder {
 public:
  GameFolder();
  const std::string& dir() const { return dir_; }
  const std::string& home() const { return home_; }
  // Writes a file below the folder (CRLF is up to the caller).
  void Write(const std::string& relPath, const std::string& content) const;
  std::string Read(const std::string& relPath) const;  // absolute paths too
  bool Exists(const std::string& relPath) const;
  void Remove(const std::string& relPath) const;
  // Waits until the entry script has run (at most timeoutMs).
  bool WaitForEntryScript(int timeoutMs) const;
  // Starts the runtime through a link of this name in the folder instead of
  // game.run (the name picks the configuration and the entry script).
  void UseProgramName(const std::string& name);

  using Env = std::vector<std::pair<std::string, std::string>>;
  // Starts game.run; returns the child's pid and its stderr pipe. Headless
  // (SDL's dummy video) unless env sets DISPLAY.
  int Start(const Env& env, int* stderrFd) const;
  // Waits for a started run (at most timeoutMs, then kills it).
  static GameRun Finish(int pid, int stderrFd, int timeoutMs);
  GameRun Run(const Env& env, int timeoutMs = 15000) const;

 private:
  TestDir folder_;
  std::string dir_ = folder_.path();
  std::string home_;
  std::string program_ = "game.run";
};

// Reads from fd until text appears or timeoutMs pass; what was read is
// appended to *seen. Returns whether the text appeared.
bool ReadUntil(int fd, const std::string& text, int timeoutMs, std::string* seen);
int CountOf(const std::string& haystack, const std::string& needle);

// Prototypes of the builtins in table order, each after its own #trap line,
// from the first row up to the row named last (every row when last is null).
// The rows that take any number of arguments are declared without
// parameters.
std::string BuiltinPrototypes(const char* last = nullptr);
