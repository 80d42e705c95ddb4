// The script compiler: one source module at a time, straight into the bytes
// of a program image.
//
// A compile is single-pass: the preprocessor feeds characters to the
// tokenizer, declarations and statements are parsed by recursive descent,
// and each statement's expression tree is turned into code at once. Code
// grows from the image's bottom (after a jump to main), string literals and
// globals from its top. A sizing compile (no image) runs the same steps
// without writing, so both compiles of a module give the same layout.
//
// Compiles never overlap (the callers serialise them); the compiler's state
// is process-wide.
#pragma once

#include <cstdint>

#include "platform/arena.h"

enum CompileError {
  COMPILE_ERROR_INTERNAL = 0,
  COMPILE_ERROR_NO_MEMORY,
  COMPILE_ERROR_OPEN_FAILED,
  COMPILE_ERROR_READ_FAILED,
  COMPILE_ERROR_DIRECTIVE,
  COMPILE_ERROR_BAD_INCLUDE_NAME,
  COMPILE_ERROR_INCLUDE_TOO_DEEP,
  COMPILE_ERROR_MACRO_TOO_DEEP,
  COMPILE_ERROR_BAD_DECLARATION,
  COMPILE_ERROR_BAD_EXPRESSION,
  COMPILE_ERROR_DIVIDE_BY_ZERO,
  COMPILE_ERROR_NO_CONSTANT,
  COMPILE_ERROR_SYNTAX,
  COMPILE_ERROR_NO_VARIABLE,
  COMPILE_ERROR_BAD_TYPE,
  COMPILE_ERROR_UNDEFINED_NAME,
  COMPILE_ERROR_STRING_NOT_ON_ONE_LINE,
  COMPILE_ERROR_NO_QUOTE,
  COMPILE_ERROR_TOO_MANY_GLOBALS,
  COMPILE_ERROR_TOO_MANY_LOCALS,
  COMPILE_ERROR_SYMBOL_BUFFER_FULL,
  COMPILE_ERROR_LINE_TOO_LONG,
  COMPILE_ERROR_NODE_HEAP_FULL,
  COMPILE_ERROR_PROGRAM_FULL,
  COMPILE_ERROR_UNEXPECTED_EOF,
  COMPILE_ERROR_COUNT
};

// The message of a code (code page 932), or nullptr.
const char* CompileErrorMessage(int code);

// State of the image being filled; codeLength and dataSize hold the module's
// sizes after a compile.
struct ImageBuildState {
  ScriptAddr buffer;      // the image's first byte, 0 in a sizing compile
  uint32_t capacity;      // image size in bytes
  uint32_t codeLength;    // code bytes emitted so far
  uint32_t dataSize;      // data bytes placed from the top so far
  uint32_t externOffset;  // script-heap bytes handed to extern variables
};
extern ImageBuildState g_imageBuild;

// Compiles fileName (the script folder is put in front of it; the path is
// resolved by the file layer) into the image at image with capacity bytes;
// image 0 is a sizing compile. Returns 1 or 0. The collected messages are
// shown once at the end at ERROR_LEVEL_RUNTIME.
int CompileScript(const char* fileName, ScriptAddr image, uint32_t capacity);

// The folder put in front of the main file and of every included file
// (code page 932, ending with a path separator when not empty; nullptr or ""
// for none). The compiler keeps its own copy of at most 259 bytes.
void SetScriptFolder(const char* folder);

// The compile text of the last compile (kept until the next one), for tests
// and the Debug Output; empty when [General] Error is 0.
const char* LastCompileText();

// Cross-module table of extern functions, kept for the whole run.
constexpr int kFunctionTableRows = 512;
struct FunctionEntry {
  char name[32];
  int32_t returnType;  // scalar return type code (-1..-7), else -1
  ScriptAddr address;  // the function's entry in its module's image; 0: gone
};
int FunctionTableCount();
const FunctionEntry* FunctionTableRow(int index);
// Empties the table (runtime start).
void ResetFunctionTable();
// Forgets the functions whose entry lies in [image, image + bytes): called
// when an image is freed. Calls compiled against them fail with a runtime
// error instead of running freed memory.
void ForgetImageFunctions(ScriptAddr image, uint32_t bytes);

// Installs the compiler into the script machine: the module compiler hook,
// the function-table reset at runtime start, and the image release hook.
void RegisterScriptCompiler();
