// Source files and the preprocessor: whole files read through the file
// layer, logical lines, the directives in column one (define, include, trap,
// asm, endasm, "# " comments) and macro expansion.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "files/exp_file.h"
#include "script/compiler/compiler_state.h"
#include "script/vm/threads.h"
#include "script/vm/vm.h"

namespace compiler {

SourceFrame g_frames[kIncludeDepth];
int g_frame = -1;
char g_line[kLineBytes + 8];
const char* g_cursor = g_line;
int g_curChar = 0;
int g_commentDepth = 0;
int g_macroDepth = 0;
const char* g_macroErrorColumn = nullptr;

namespace {

// The folder put in front of every source file name (code page 932, ending
// with a path separator when not empty); the shell sets it once the script
// folder of the game is known.
char g_scriptFolder[kSourcePathBytes];

constexpr int kIncludedNameBytes = 4096;
char g_includedNames[kIncludedNameBytes];
int g_includedLength = 0;
bool g_directivesEnabled = true;
bool g_asmOpen = false;

struct MacroEntry {
  const char* resume;
  char* argCursor;
  int resumeChar;
};
MacroEntry g_macroStack[kMacroDepth];

// While a call's arguments are collected, expansions that end must not hand
// their argument space back (the new arguments are being written there);
// the lowest such cursor is handed back when the new expansion ends.
bool g_collectingArguments = false;
char* g_lowestArgCursor = nullptr;

bool IsIdentStart(int c) { return (g_charClass[c & 0xFF] & (CC_IDENT | CC_LEAD)) != 0; }
bool IsIdentChar(int c) { return (g_charClass[c & 0xFF] & (CC_IDENT | CC_DIGIT | CC_LEAD)) != 0; }

int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool SameNameIgnoringCase(const char* a, const char* b) {
  while (*a && *b) {
    if (AsciiLower(static_cast<uint8_t>(*a)) != AsciiLower(static_cast<uint8_t>(*b))) return false;
    a++, b++;
  }
  return *a == *b;
}

void AddIncludedName(const char* name) {
  int len = static_cast<int>(strlen(name));
  if (g_includedLength + len + 2 > kIncludedNameBytes) ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  memcpy(g_includedNames + g_includedLength, name, len + 1);
  g_includedLength += len + 1;
  g_includedNames[g_includedLength] = 0;
}

bool WasIncluded(const char* name) {
  for (const char* p = g_includedNames; *p; p += strlen(p) + 1)
    if (SameNameIgnoringCase(p, name)) return true;
  return false;
}

// The largest source file a compile takes.
constexpr size_t kLargestSource = 0x7FFFFFF0;

void OpenSourceFile(const char* name) {
  SourceFrame& f = g_frames[g_frame];
  std::vector<uint8_t>().swap(f.text);
  f.readPosition = f.size = 0;
  f.lineNumber = 0;
  size_t folderLen = strlen(g_scriptFolder), nameLen = strlen(name);
  if (folderLen + nameLen >= sizeof f.path) {
    snprintf(f.path, sizeof f.path, "%s", name);
    ThrowCompileError(COMPILE_ERROR_OPEN_FAILED);
  }
  memcpy(f.path, g_scriptFolder, folderLen);
  memcpy(f.path + folderLen, name, nameLen + 1);
  AddIncludedName(name);
  // The script thread that reads may wait here as long as a stalled disk
  // likes; a close does not wait for it, and the compile ends once it
  // returns into a stopping run.
  WholeFileRead read = WholeFileRead::kRead;
  std::vector<uint8_t> text;
  RunModuleRead([&read, &text, &f] { read = ReadExpFileContents(f.path, &text, &ScriptStopFlag()); });
  if (ScriptStopRequested()) AbandonCompile();
  if (read == WholeFileRead::kOpenFailed) ThrowCompileError(COMPILE_ERROR_OPEN_FAILED);
  if (read == WholeFileRead::kReadFailed || text.size() > kLargestSource) ThrowCompileError(COMPILE_ERROR_READ_FAILED);
  try {
    text.push_back('\n');
  } catch (const std::bad_alloc&) {
    read = WholeFileRead::kNoMemory;
  }
  if (read == WholeFileRead::kNoMemory) ThrowCompileError(COMPILE_ERROR_NO_MEMORY);
  f.size = uint32_t(text.size());
  f.text = std::move(text);
}

void EmptyLine() {
  g_line[0] = 0;
  g_cursor = g_line;
}

bool MatchDirectiveWord(const char* word) {
  size_t n = strlen(word);
  if (strncmp(g_cursor, word, n) != 0) return false;
  g_cursor += n;
  return true;
}

// Reads an identifier from the text at p into out (bounded); returns the
// position after it.
const char* ScanIdentifier(const char* p, char* out, int outSize) {
  int n = 0;
  while (IsIdentChar(static_cast<uint8_t>(*p))) {
    bool lead = g_charClass[static_cast<uint8_t>(*p)] & CC_LEAD;
    int take = lead && p[1] ? 2 : 1;
    for (int i = 0; i < take; i++) {
      if (n < outSize - 1) out[n++] = *p;
      p++;
    }
  }
  out[n] = 0;
  return p;
}

const char* SkipLineBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Reads the bytes of the next line of the current file into the line buffer.
// Returns false when the main file is exhausted before any byte was read.
bool ReadLineBytes() {
  while (g_frame > 0 && g_frames[g_frame].readPosition >= g_frames[g_frame].size) {
    std::vector<uint8_t>().swap(g_frames[g_frame].text);
    g_frame--;
  }
  SourceFrame& f = g_frames[g_frame];
  if (f.readPosition >= f.size) return false;
  f.lineNumber++;
  int n = 0;
  while (f.readPosition < f.size) {
    uint8_t c = static_cast<uint8_t>(f.text[f.readPosition++]);
    if (c == '\r') continue;
    if (c == '\n') {
      g_line[n++] = '\n';
      break;
    }
    g_line[n] = 0;  // an error raised here echoes what was read
    if (n >= kLineBytes - 2) ThrowCompileError(COMPILE_ERROR_LINE_TOO_LONG);
    g_line[n++] = static_cast<char>(c);
    g_line[n] = 0;
    if (g_charClass[c] & CC_LEAD) {
      if (f.readPosition >= f.size) ThrowCompileError(COMPILE_ERROR_UNEXPECTED_EOF);
      if (n >= kLineBytes - 2) ThrowCompileError(COMPILE_ERROR_LINE_TOO_LONG);
      g_line[n++] = static_cast<char>(f.text[f.readPosition++]);
    }
  }
  g_line[n] = 0;
  g_cursor = g_line;
  return true;
}

void ReadMacroDefinition() {
  int32_t savedContext = g_decl.context;
  g_decl.context = DECL_GLOBAL;
  g_directivesEnabled = false;
  const char* p = SkipLineBlanks(g_cursor);
  if (!IsIdentStart(static_cast<uint8_t>(*p))) ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
  char name[kMaxTokenText + 1];
  p = ScanIdentifier(p, name, sizeof name);
  SymbolEntry* macro = AddGlobalSymbol(name);
  if (macro->kind != SYMBOL_NEW) ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
  macro->kind = SYMBOL_MACRO;
  macro->info = 0;
  if (*p == '(') {
    const char* params[kMaxMacroParams];
    int count = 0;
    p = SkipLineBlanks(p + 1);
    while (*p != ')') {
      if (!IsIdentStart(static_cast<uint8_t>(*p))) ThrowCompileError(COMPILE_ERROR_SYNTAX);
      if (count == kMaxMacroParams) ThrowCompileError(COMPILE_ERROR_SYNTAX);
      char param[kMaxTokenText + 1];
      p = ScanIdentifier(p, param, sizeof param);
      params[count] = AppendText(param, static_cast<int>(strlen(param)) + 1);
      char paramName[kMaxTokenText + 32];
      snprintf(paramName, sizeof paramName, "%s_%d", name, count);
      SymbolEntry* ps = AddGlobalSymbol(paramName);
      if (ps->kind != SYMBOL_NEW) ThrowCompileError(COMPILE_ERROR_SYNTAX);
      ps->kind = SYMBOL_MACRO;
      ps->info = 0;
      ps->body = "";
      count++;
      p = SkipLineBlanks(p);
      if (*p == ',') p = SkipLineBlanks(p + 1);
    }
    p++;  // the ")"
    macro->info = count;
    char* body = g_textCursor;
    for (;;) {
      uint8_t c = static_cast<uint8_t>(*p);
      if (c == '\n' || c == 0) break;
      if (IsIdentStart(c)) {
        char ident[kMaxTokenText + 1];
        const char* start = p;
        p = ScanIdentifier(p, ident, sizeof ident);
        int j = 0;
        while (j < count && !SameNameIgnoringCase(ident, params[j])) j++;
        if (j < count) {
          char paramName[kMaxTokenText + 32];
          int len = snprintf(paramName, sizeof paramName, "%s_%d", name, j);
          AppendText(paramName, len);
        } else {
          AppendText(start, static_cast<int>(p - start));
        }
      } else if (c == '\\' && p[1] == '\n') {
        // the body goes on with the next source line
        if (!ReadLineBytes()) ThrowCompileError(COMPILE_ERROR_UNEXPECTED_EOF);
        p = g_line;
      } else {
        AppendText(p, 1);
        p++;
      }
    }
    AppendText("\n", 2);
    macro->body = body;
  } else {
    // object-like: everything after the one character that follows the name
    if (*p != '\n' && *p != 0) p++;
    macro->body = AppendText(p, static_cast<int>(strlen(p)) + 1);
  }
  g_decl.context = savedContext;
  EmptyLine();
  g_directivesEnabled = true;
}

}  // namespace

namespace {

void OpenIncludedFile() {
  if (g_frame == kIncludeDepth - 1) ThrowCompileError(COMPILE_ERROR_INCLUDE_TOO_DEEP);
  const char* p = SkipLineBlanks(g_cursor);
  if (*p != '"') ThrowCompileError(COMPILE_ERROR_BAD_INCLUDE_NAME);
  p++;
  char name[kLineBytes];
  int n = 0;
  while (*p != '"') {
    if (*p == '\n' || *p == 0) ThrowCompileError(COMPILE_ERROR_BAD_INCLUDE_NAME);
    if ((g_charClass[static_cast<uint8_t>(*p)] & CC_LEAD) && p[1] && p[1] != '\n') name[n++] = *p++;
    name[n++] = *p++;
  }
  name[n] = 0;
  if (WasIncluded(name)) return;  // each file once per compile
  g_frame++;
  OpenSourceFile(name);
}

}  // namespace

// Reads the next logical line and runs it when it is a directive; the line
// buffer may be left empty (after a define or an include).
void ReadLogicalLine() {
  for (;;) {
    if (!ReadLineBytes()) {
      EmptyLine();
      ThrowCompileError(COMPILE_ERROR_UNEXPECTED_EOF);
    }
    if (g_commentDepth > 0 || g_line[0] != '#' || !g_directivesEnabled) return;
    g_cursor = g_line + 1;
    if (MatchDirectiveWord("define")) {
      ReadMacroDefinition();
      return;
    }
    if (MatchDirectiveWord("include")) {
      OpenIncludedFile();
      EmptyLine();
      continue;
    }
    if (MatchDirectiveWord("trap")) {
      g_decl.trapNumber = g_decl.trapCounter++;
      return;
    }
    if (MatchDirectiveWord("asm")) {
      if (g_asmOpen) ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
      g_asmOpen = true;
      while (g_asmOpen) ReadLogicalLine();  // lines inside the block are dropped
      return;
    }
    if (MatchDirectiveWord("endasm")) {
      if (!g_asmOpen) ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
      g_asmOpen = false;
      return;
    }
    if (MatchDirectiveWord(" ")) continue;  // a comment line
    ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
  }
}

void InitPreprocessor(const char* fileName) {
  g_includedLength = 0;
  g_includedNames[0] = 0;
  g_directivesEnabled = true;
  g_asmOpen = false;
  g_commentDepth = 0;
  g_macroDepth = 0;
  g_macroErrorColumn = nullptr;
  g_collectingArguments = false;
  EmptyLine();
  g_curChar = ' ';
  for (auto& f : g_frames) {
    f.path[0] = 0;
    std::vector<uint8_t>().swap(f.text);
    f.readPosition = f.size = 0;
    f.lineNumber = 0;
  }
  g_frame = 0;
  InitCharClassTable();  // lead bytes are needed while the file is read
  OpenSourceFile(fileName);
}

void FreeSources() {
  for (; g_frame >= 0; g_frame--) std::vector<uint8_t>().swap(g_frames[g_frame].text);
  g_frame = -1;
}

int NextChar() {
  for (;;) {
    uint8_t c = static_cast<uint8_t>(*g_cursor);
    if (c == 0) {
      if (g_macroDepth == 0) {
        ReadLogicalLine();
        continue;
      }
      MacroEntry& e = g_macroStack[--g_macroDepth];
      g_cursor = e.resume;
      if (!g_collectingArguments) g_argCursor = e.argCursor;
      else if (e.argCursor < g_lowestArgCursor) g_lowestArgCursor = e.argCursor;
      g_curChar = e.resumeChar;
      return g_curChar;
    }
    if (g_macroDepth > 0 && c == '#' && g_cursor[1] == '#' &&
        IsIdentStart(static_cast<uint8_t>(g_cursor[2]))) {
      char name[kMaxTokenText + 1];
      const char* q = ScanIdentifier(g_cursor + 2, name, sizeof name);
      if (q[0] == '#' && q[1] == '#') q += 2;
      SymbolEntry* s = FindGlobalSymbol(name);
      if (s && s->kind == SYMBOL_MACRO) {
        if (g_macroDepth == kMacroDepth) ThrowCompileError(COMPILE_ERROR_MACRO_TOO_DEEP);
        if (s->info > 0) ThrowCompileError(COMPILE_ERROR_DIRECTIVE);
        MacroEntry& e = g_macroStack[g_macroDepth++];
        e.argCursor = g_argCursor;
        if (*q) {
          e.resume = q + 1;
          e.resumeChar = static_cast<uint8_t>(*q);
        } else {
          e.resume = q;
          e.resumeChar = ' ';
        }
        g_cursor = s->body ? s->body : "";
        continue;
      }
    }
    g_cursor++;
    g_curChar = c;
    return c;
  }
}

int SkipBlanks() {
  while (g_charClass[g_curChar & 0xFF] & CC_BLANK) NextChar();
  return g_curChar;
}

namespace {
void AppendArgByte(int c) {
  if (g_argCursor >= g_work->args + kArgAreaBytes - 1) ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  *g_argCursor++ = static_cast<char>(c);
}
}  // namespace

void ExpandMacro(SymbolEntry* macro) {
  if (g_macroDepth == kMacroDepth) ThrowCompileError(COMPILE_ERROR_MACRO_TOO_DEEP);
  g_lowestArgCursor = g_argCursor;
  int count = macro->info;
  if (count > 0) {
    g_collectingArguments = true;
    SkipBlanks();
    int closing = ';';
    if (g_curChar == '(') {
      closing = ')';
      NextChar();
    }
    // the parameter symbols NAME_k follow the macro's own entry by name
    for (int k = 0; k < count; k++) {
      SkipBlanks();
      char paramName[kMaxTokenText + 32];
      snprintf(paramName, sizeof paramName, "%s_%d", macro->name, k);
      SymbolEntry* ps = FindGlobalSymbol(paramName);
      char* start = g_argCursor;
      int ending = k < count - 1 ? ',' : closing;
      int nesting = 0;
      int endChar;
      for (;;) {
        int c = g_curChar;
        if (IsIdentStart(c)) {
          ReadIdentifier();
          for (const char* t = g_tok.text; *t; t++) AppendArgByte(*t);
          continue;
        }
        if (c == '(') {
          nesting++;
        } else if (c == ending && nesting == 0) {
          endChar = c;
          break;
        } else if (c == ')') {
          nesting--;
        }
        AppendArgByte(c);
        NextChar();
      }
      AppendArgByte(0);
      if (ps) ps->body = start;
      if (endChar != ';') NextChar();
    }
    g_collectingArguments = false;
  }
  char* savedArgCursor = g_lowestArgCursor;
  if (g_macroDepth == 0) g_macroErrorColumn = g_cursor;
  MacroEntry& e = g_macroStack[g_macroDepth++];
  e.argCursor = savedArgCursor;
  e.resume = g_cursor;
  e.resumeChar = g_curChar;
  g_cursor = macro->body ? macro->body : "";
  NextChar();
}

}  // namespace compiler

void SetScriptFolder(const char* folder) {
  size_t n = folder ? strnlen(folder, sizeof compiler::g_scriptFolder - 1) : 0;
  if (n) memcpy(compiler::g_scriptFolder, folder, n);
  compiler::g_scriptFolder[n] = 0;
}
