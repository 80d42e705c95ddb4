// Compiles script sources written to a scratch folder and runs them on the
// script machine; scripts report values through the builtin bound by the
// first #trap line of a module (out), which the harness records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
  bool compiled = false;
  bool finished = false;          // the activation returned
  int32_t value = 0;              // main's result (r0)
  std::vector<int32_t> out;       // values passed to out()
  std::string messages;           // the compile text, converted to UTF-8
  uint32_t size = 0;              // code length + data size
  std::vector<uint8_t> code;      // the code bytes (CompileInto)
  uint32_t image = 0;             // the image's script address (CompileInto)
};

struct VmContext;

class ScriptHarness {
 public:
  ScriptHarness();
  ~ScriptHarness();
  // Writes a source file (UTF-8 text is converted to code page 932).
  void Write(const std::string& name, const std::string& source);
  // Sizing compile then real compile of name; runs main when both succeed.
  RunResult Run(const std::string& name, uint32_t stackSize = 65536);
  // One compile into an image of exactly capacity bytes (no run).
  RunResult CompileInto(const std::string& name, uint32_t capacity);
  // Sizing and real compile into a new context (nullptr on failure); the
  // caller frees it with FreeVmContext.
  VmContext* Load(const std::string& name, std::string* messages = nullptr);
  // Runs a loaded context to its end; the result of main, with *finished.
  int32_t Execute(VmContext* context, bool* finished, std::vector<int32_t>* out = nullptr);
  // Writes main.c with source and runs it.
  RunResult RunSource(const std::string& source) {
    Write("main.c", source);
    return Run("main.c");
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// UTF-8 <-> code page 932 for test texts.
std::string ToCp932(const std::string& utf8);
std::string FromCp932(const std::string& cp932);
