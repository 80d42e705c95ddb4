// Temporary folders for tests: a fresh folder removed with everything in it,
// and one that is also the current directory while it lives (game paths are
// relative to the current directory).
#pragma once

#include <optional>
#include <string>

class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The folder's canonical path; empty when it could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes name in the folder and returns its path.
  std::string Put(const std::string& name, const std::string& bytes) const;

  // Whole-file writes and reads of any path. Write says whether the file
  // could be written; TryRead is empty when the file cannot be opened.
  static bool Write(const std::string& file, const std::string& bytes);
  static std::optional<std::string> TryRead(const std::string& file);
  static std::string Read(const std::string& file) { return TryRead(file).value_or(""); }

 private:
  std::string path_;
};

class CurrentTestDir : public TestDir {
 public:
  CurrentTestDir();
  ~CurrentTestDir();  // back to the folder that was current before
  // Whether the folder was made and became the current directory.
  bool entered() const { return entered_; }

 private:
  std::string previous_;
  bool entered_ = false;
};
