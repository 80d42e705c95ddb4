// The compile driver: entry point, recovery point, error text, the image
// builder (code up from the bottom, data down from the top), code labels with
// their reference chains, the function table and the link check.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/config.h"
#include "core/report_error.h"
#include "script/compiler/compile_messages.h"
#include "script/compiler/compiler_state.h"
#include "script/vm/context.h"
#include "script/vm/opcodes.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"
#include "script/vm/vm.h"

ImageBuildState g_imageBuild;

namespace compiler {

namespace {

struct CompileAbort {
  int result;  // 1 success, -1 failure
};

constexpr int kErrorTextBytes = 8192;
char* g_errorText = nullptr;  // null: messages are dropped
int g_errorLength = 0;
bool g_abandoned = false;  // the run's stop ended the compile (AbandonCompile)
std::string g_lastText;

enum LabelState : uint8_t { LABEL_FREE, LABEL_PENDING, LABEL_PLACED };
struct Label {
  uint8_t state;
  uint32_t value;
};
// A loop tested at the bottom takes one label more than with its test at
// the top. Those labels do not count against kLabelCount, so every module
// that has room for its labels with each loop tested at the top still
// compiles; each loop has two labels of its own besides, so they are at most
// half as many.
constexpr int32_t kLoopLabels = kLabelCount / 2;
Label g_labels[kLabelCount + kLoopLabels];
int32_t g_nextLabel = 1;
int32_t g_loopLabels = 0;

// The function table. Each row also has an entry jump in script memory,
// "jmp address", through which the modules compiled after it call the
// function: a row forgotten when its image is freed jumps to 0, which the
// machine stops at as a runtime error, so a call compiled while the callee
// lived never runs freed memory. The jumps lie outside every image, so a
// call into another module costs its image no more bytes than a call
// patched with the function's own address.
FunctionEntry g_functions[kFunctionTableRows];
int g_functionCount = 0;
constexpr uint32_t kEntryJumpBytes = InstructionBytes(OP_JMP);
ScriptAddr g_entryJumps = 0;

ScriptAddr EntryJump(int row) { return g_entryJumps + kEntryJumpBytes * static_cast<uint32_t>(row); }

void WriteEntryJump(int row, ScriptAddr address) {
  uint8_t* jump = arena::PtrAs<uint8_t>(EntryJump(row));
  jump[0] = OP_JMP;
  memcpy(jump + 1, &address, 4);
}

void SetRowAddress(int row, ScriptAddr address) {
  g_functions[row].address = address;
  if (g_entryJumps) WriteEntryJump(row, address);
}

bool CheckUndefinedSymbols() {
  bool ok = true;
  for (int i = 0; i < kGlobalSymbols; i++) {
    SymbolEntry& s = g_work->symbols[i];
    if (s.kind == SYMBOL_FUNCTION && s.place > 0 && s.place < g_nextLabel &&
        g_labels[s.place].state == LABEL_PENDING) {
      FunctionEntry* row = FindFunctionRow(s.name);
      if (row && row->address != 0) {
        if (RealCompile()) PatchChain(g_labels[s.place].value, EntryJump(static_cast<int>(row - g_functions)));
      } else {
        AppendErrorText(kUndefinedFunctionFormat, s.name);
        ok = false;
      }
    } else if (s.kind == SYMBOL_LABEL_PENDING) {
      AppendErrorText(kUndefinedLabelFormat, s.name);
      ok = false;
    }
  }
  return ok;
}

void InitCompiler(const char* fileName) {
  g_work = nullptr;
  InitPreprocessor(fileName);  // opens the main file (NO_MEMORY, OPEN_FAILED, READ_FAILED)
  g_work = static_cast<WorkArea*>(calloc(1, sizeof(WorkArea)));
  if (!g_work) ThrowCompileError(COMPILE_ERROR_NO_MEMORY);
  g_textCursor = g_work->text;
  g_argCursor = g_work->args;

  memset(&g_decl, 0, sizeof g_decl);
  g_decl.trapNumber = -1;
  g_tok = TokenState{};
  g_poolBottom = 1;
  g_poolTop = kNodeCells + 1;

  g_imageBuild.codeLength = 0;
  g_imageBuild.dataSize = 0;
  g_imageBuild.externOffset = 0;
  g_codeBytesSaved = 0;
  memset(g_labels, 0, sizeof g_labels);
  g_nextLabel = 1;
  g_loopLabels = 0;
  g_reachable = true;
  g_expressionDepth = 0;
  g_statementDepth = 0;
  ResetRegisterAllocator();

  InitCharClassTable();
  RegisterKeywords();

  if (!g_entryJumps) {
    g_entryJumps = arena::Alloc(kEntryJumpBytes * kFunctionTableRows);
    if (!g_entryJumps) ThrowCompileError(COMPILE_ERROR_NO_MEMORY);
    for (int i = 0; i < kFunctionTableRows; i++) WriteEntryJump(i, i < g_functionCount ? g_functions[i].address : 0);
  }

  int32_t mainLabel = NewLabel();
  SymbolEntry* mainSym = AddGlobalSymbol("main");
  mainSym->kind = SYMBOL_FUNCTION;
  mainSym->info = TYPE_LONG;
  mainSym->place = mainLabel;
  EmitCodeByte(OP_JMP);
  EmitCodeDword(ReferenceLabel(mainLabel));

  NextChar();  // the first line and character
}

int RunCompiler(const char* fileName) {
  int result;
  try {
    InitCompiler(fileName);
    for (;;) {
      // A stopping run does not wait for the rest of a long module.
      if (ScriptStopRequested()) AbandonCompile();
      ClearLocalSymbols();
      g_decl.context = DECL_TOP_LEVEL;
      while (NextToken() == TOK_SEMI) {
      }
      g_decl.context = DECL_GLOBAL;
      g_decl.paramOffset = 0;
      ParseDeclaration();
    }
  } catch (const CompileAbort& abort) {
    result = abort.result;
  }
  FreeSources();
  free(g_work);
  g_work = nullptr;
  return result == 1 ? 1 : 0;
}

}  // namespace

void PatchChain(uint32_t offset, uint32_t value) {
  while (offset != 0) {
    if (offset + 4 > g_imageBuild.capacity) ThrowCompileError(COMPILE_ERROR_INTERNAL);
    uint8_t* p = static_cast<uint8_t*>(arena::Ptr(g_imageBuild.buffer + offset));
    uint32_t next;
    memcpy(&next, p, 4);
    memcpy(p, &value, 4);
    offset = next;
  }
}

// ---------------------------------------------------------------- errors

void AppendErrorRaw(const char* text) {
  if (!g_errorText) return;
  int len = static_cast<int>(strlen(text));
  int room = kErrorTextBytes - 1 - g_errorLength;  // the text stays NUL-terminated
  if (len > room) len = room;
  if (len <= 0) return;
  memcpy(g_errorText + g_errorLength, text, len);
  g_errorLength += len;
  g_errorText[g_errorLength] = 0;
}

void AppendErrorText(const char* format, ...) {
  if (!g_errorText) return;
  char temp[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(temp, sizeof temp, format, ap);
  va_end(ap);
  AppendErrorRaw(temp);
}

void EchoErrorLine() {
  if (g_frame < 0 || g_frames[g_frame].lineNumber == 0) return;
  const char* column = g_macroDepth > 0 ? g_macroErrorColumn : g_cursor;
  const char* line = g_line;
  if (!(column >= line && column <= line + kLineBytes)) column = nullptr;
  char out[4096];
  int n = 0;
  const int limit = static_cast<int>(sizeof out) - 3;  // room for the mark and the NUL
  bool marked = false;
  const char* p = line;
  while (*p && *p != '\r' && *p != '\n' && n < limit) {
    if (p == column && !marked) {
      if (n + 2 > limit) break;
      memcpy(out + n, kErrorMark, 2);
      n += 2;
      marked = true;
    }
    uint8_t c = static_cast<uint8_t>(*p);
    if ((g_charClass[c] & CC_LEAD) && p[1] && p[1] != '\n') {
      if (n + 2 > limit) break;
      out[n++] = p[0];
      out[n++] = p[1];
      p += 2;
    } else if (c == '\t') {
      int spaces = 4 - (n % 4);
      if (n + spaces > limit) break;
      for (int i = 0; i < spaces; i++) out[n++] = ' ';
      p++;
    } else {
      out[n++] = *p++;
    }
  }
  if (!marked) {
    memcpy(out + n, kErrorMark, 2);
    n += 2;
  }
  out[n] = 0;
  AppendErrorRaw(out);
}

void AbandonCompile() {
  g_abandoned = true;
  throw CompileAbort{-1};
}

void ThrowCompileError(int code) {
  if (code == COMPILE_ERROR_UNEXPECTED_EOF && g_decl.context == DECL_TOP_LEVEL && g_work) {
    bool ok = CheckUndefinedSymbols();
    throw CompileAbort{ok ? 1 : -1};
  }
  const char* path = g_frame >= 0 ? g_frames[g_frame].path : "";
  int line = g_frame >= 0 ? g_frames[g_frame].lineNumber : 0;
  AppendErrorText(kErrorLineFormat, path, line, CompileErrorMessage(code));
  EchoErrorLine();
  throw CompileAbort{-1};
}

// ---------------------------------------------------------------- image

void EmitCodeByte(uint32_t b) {
  ImageBuildState& s = g_imageBuild;
  if (RealCompile()) {
    if (uint64_t(s.codeLength) + s.dataSize + 1 > s.capacity)
      ThrowCompileError(COMPILE_ERROR_PROGRAM_FULL);
    *static_cast<uint8_t*>(arena::Ptr(s.buffer + s.codeLength)) = static_cast<uint8_t>(b);
  }
  s.codeLength += 1;
}

void EmitCodeWord(uint32_t w) {
  EmitCodeByte(w & 0xFF);
  EmitCodeByte((w >> 8) & 0xFF);
}

void EmitCodeDword(uint32_t d) {
  EmitCodeWord(d & 0xFFFF);
  EmitCodeWord(d >> 16);
}

ScriptAddr PlaceData(uint32_t n) {
  ImageBuildState& s = g_imageBuild;
  if (uint64_t(s.dataSize) + n > 0x7FFFFFFFu) ThrowCompileError(COMPILE_ERROR_PROGRAM_FULL);
  s.dataSize += n;
  if (RealCompile() && uint64_t(s.codeLength) + s.dataSize > s.capacity)
    ThrowCompileError(COMPILE_ERROR_PROGRAM_FULL);
  return s.buffer + s.capacity - s.dataSize;
}

void WriteImage(ScriptAddr addr, const void* data, uint32_t n) {
  if (!RealCompile() || n == 0) return;
  memcpy(arena::Ptr(addr), data, n);
}

// ---------------------------------------------------------------- labels

bool g_reachable = true;
int32_t g_codeBytesSaved = 0;

int32_t NewLabel() {
  if (g_nextLabel - g_loopLabels >= kLabelCount || g_nextLabel >= kLabelCount + kLoopLabels)
    ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  int32_t n = g_nextLabel++;
  g_labels[n] = {LABEL_PENDING, 0};
  return n;
}

int32_t NewLoopLabel() {
  ++g_loopLabels;
  return NewLabel();
}

int32_t NewLabelHere() {
  if (g_nextLabel - g_loopLabels >= kLabelCount || g_nextLabel >= kLabelCount + kLoopLabels)
    ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  int32_t n = g_nextLabel++;
  g_labels[n] = {LABEL_PLACED, CodeAddress()};
  g_reachable = true;
  return n;
}

uint32_t ReferenceLabelAt(int32_t n, uint32_t offset) {
  if (n <= 0 || n >= g_nextLabel) ThrowCompileError(COMPILE_ERROR_INTERNAL);
  uint32_t result = g_labels[n].value;
  if (g_labels[n].state == LABEL_PENDING) g_labels[n].value = offset;
  return result;
}

uint32_t ReferenceLabel(int32_t n) { return ReferenceLabelAt(n, g_imageBuild.codeLength); }

void DefineLabel(int32_t n) {
  if (n <= 0 || n >= g_nextLabel || g_labels[n].state != LABEL_PENDING)
    ThrowCompileError(COMPILE_ERROR_INTERNAL);
  if (RealCompile()) PatchChain(g_labels[n].value, CodeAddress());
  g_labels[n] = {LABEL_PLACED, CodeAddress()};
  g_reachable = true;
}

bool IsLabelPlaced(int32_t n) { return n > 0 && n < g_nextLabel && g_labels[n].state == LABEL_PLACED; }
uint32_t LabelValue(int32_t n) { return g_labels[n].value; }

// ---------------------------------------------------------------- function table

FunctionEntry* FindFunctionRow(const char* name) {
  for (int i = 0; i < g_functionCount; i++)
    if (strcmp(g_functions[i].name, name) == 0) return &g_functions[i];
  return nullptr;
}

void SetFunctionRow(const char* name, int32_t returnType, ScriptAddr address) {
  FunctionEntry* row = FindFunctionRow(name);
  if (!row) {
    if (strlen(name) > 31 || g_functionCount >= kFunctionTableRows)
      ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    row = &g_functions[g_functionCount++];
    strcpy(row->name, name);
  }
  row->returnType = IsScalarType(returnType) ? returnType : -1;
  SetRowAddress(static_cast<int>(row - g_functions), address);
}

}  // namespace compiler

using namespace compiler;

int CompileScript(const char* fileName, ScriptAddr image, uint32_t capacity) {
  if (g_config.error != 0) g_errorText = static_cast<char*>(calloc(1, kErrorTextBytes));
  g_errorLength = 0;
  g_abandoned = false;
  g_imageBuild.buffer = image;
  g_imageBuild.capacity = image ? capacity : 0;
  int result = RunCompiler(fileName);
  g_lastText = g_errorText ? std::string(g_errorText, g_errorLength) : std::string();
  if (g_errorText && g_errorLength != 0 && !g_abandoned) ReportError(ERROR_LEVEL_RUNTIME, "%s", g_errorText);
  free(g_errorText);
  g_errorText = nullptr;
  return result;
}

const char* LastCompileText() { return g_lastText.c_str(); }

int FunctionTableCount() { return g_functionCount; }
const FunctionEntry* FunctionTableRow(int index) {
  return index >= 0 && index < g_functionCount ? &g_functions[index] : nullptr;
}

void ResetFunctionTable() {
  for (int i = 0; i < g_functionCount; i++) SetRowAddress(i, 0);
  memset(g_functions, 0, sizeof g_functions);
  g_functionCount = 0;
}

void ForgetImageFunctions(ScriptAddr image, uint32_t bytes) {
  for (int i = 0; i < g_functionCount; i++) {
    ScriptAddr a = g_functions[i].address;
    if (a >= image && a - image < bytes) SetRowAddress(i, 0);
  }
}

namespace {
bool CompileModule(const char* fileName, ScriptAddr image, uint32_t capacity, uint32_t* size) {
  int ok = CompileScript(fileName, image, capacity);
  if (size) *size = g_imageBuild.codeLength + g_imageBuild.dataSize;
  return ok == 1;
}
}  // namespace

void RegisterScriptCompiler() {
  SetModuleCompiler(CompileModule);
  RegisterInitStep(INIT_COMPILER, ResetFunctionTable);
  SetImageReleaseHook(ForgetImageFunctions);
}
