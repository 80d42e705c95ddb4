// Shared state and steps of the compiler's parts (preprocessor, tokenizer,
// declarations, expressions, code generator, statements, image builder).
#pragma once

#include <cstdint>
#include <vector>

#include "script/compiler/compiler.h"
#include "script/compiler/parse_nodes.h"

namespace compiler {

// ---------------------------------------------------------------- errors
[[noreturn]] void ThrowCompileError(int code);
// Ends a compile that the run's stop (ScriptStopFlag: a close, a runtime
// error) overtook: the compile fails and shows nothing, the program is
// ending and the player asked for no message.
[[noreturn]] void AbandonCompile();
void AppendErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendErrorRaw(const char* text);
void EchoErrorLine();

// Nesting of the recursive parts (parenthesised expressions, statements,
// declarators and struct bodies) is bounded, so deep input is an error, not
// a stack overflow. Statements allow long else-if chains.
constexpr int kMaxExpressionNesting = 600;
constexpr int kMaxStatementNesting = 2048;
extern int g_expressionDepth;
extern int g_statementDepth;
struct NestingGuard {
  NestingGuard(int& depth, int limit) : depth_(depth) {
    if (++depth_ > limit) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
  }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& depth_;
};

// ---------------------------------------------------------------- work area
constexpr int kTextAreaBytes = 262144;
constexpr int kArgAreaBytes = 16384;
constexpr int kSymbolCount = 8192;
constexpr int kGlobalSymbols = 7168;
constexpr int kLocalSymbols = 1024;
constexpr int kLabelCount = 8192;
constexpr int kLineBytes = 4096;
constexpr int kMaxTokenText = 4094;
constexpr int kIncludeDepth = 16;
constexpr int kMacroDepth = 16;
constexpr int kMaxMacroParams = 256;

enum SymbolKind : int32_t {
  SYMBOL_EMPTY = 0,
  SYMBOL_GLOBAL_VARIABLE = 1,
  SYMBOL_FRAME_VARIABLE = 7,
  SYMBOL_FUNCTION = -12,
  SYMBOL_NEW = -13,
  SYMBOL_KEYWORD = -27,
  SYMBOL_TAG = -28,
  SYMBOL_MEMBER = -29,
  SYMBOL_MACRO = -32,
  SYMBOL_LABEL_PLACED = -33,
  SYMBOL_LABEL_PENDING = -34,
  SYMBOL_TYPEDEF = -40,
};

struct SymbolEntry {
  const char* name;
  int32_t kind;
  int32_t info;
  int32_t place;
  const char* body;   // macro body text
  int32_t function;   // goto labels: the function that uses them
};

struct WorkArea {
  char text[kTextAreaBytes];
  char args[kArgAreaBytes];
  SymbolEntry symbols[kSymbolCount];
};
extern WorkArea* g_work;
extern char* g_textCursor;  // next free byte of the text area
extern char* g_argCursor;   // next free byte of the macro argument area

// Appends bytes to the text area; a full area raises SYMBOL_BUFFER_FULL.
char* AppendText(const char* s, int len);

// ---------------------------------------------------------------- symbols
SymbolEntry* AddGlobalSymbol(const char* name);   // find or add
SymbolEntry* FindGlobalSymbol(const char* name);  // nullptr when absent
SymbolEntry* AddLocalSymbol(const char* name);
void ClearLocalSymbols();
inline bool IsLocalSymbol(const SymbolEntry* s) { return s >= g_work->symbols + kGlobalSymbols; }

// ---------------------------------------------------------------- types
int32_t SizeOfType(int32_t t);
int32_t CommonArithmeticType(int32_t a, int32_t b);
void CheckSameType(int32_t a, int32_t b);

// ---------------------------------------------------------------- declarations
enum DeclarationContext : int32_t {
  DECL_TOP_LEVEL = 0, DECL_GLOBAL, DECL_STRUCT, DECL_UNION, DECL_OLD_PARAMS, DECL_LOCAL,
  DECL_LOCAL_STRUCT, DECL_LOCAL_UNION, DECL_STATIC_LOCAL, DECL_BODY, DECL_TYPEDEF,
  DECL_LOCAL_TYPEDEF,
};
enum StorageClass { STORAGE_NONE, STORAGE_STATIC, STORAGE_EXTERN };
struct DeclState {
  int32_t context;
  int32_t storage;
  int32_t structSize;   // struct accumulator, also the running frame size
  int32_t structCounter;
  int32_t structNumber;
  int32_t memberSuffix;
  int32_t paramOffset;  // also the parameter-list flag
  int32_t trapNumber;
  int32_t trapCounter;
  int32_t functionSerial;  // counts function bodies
};
extern DeclState g_decl;
void ParseDeclaration();
int32_t ParseTypeSpecifier();
int32_t ParseAbstractType(int32_t base);  // after the type specifier of a type name
bool IsTypeNameStart(int32_t token);

// ---------------------------------------------------------------- tokens
enum Token : int32_t {
  TOK_LONG = -1, TOK_SHORT = -2, TOK_CHAR = -3, TOK_FLOAT = -7, TOK_STRUCT = -10,
  TOK_UNION = -11, TOK_STATIC = -14, TOK_GOTO = -15, TOK_RETURN = -16, TOK_BREAK = -17,
  TOK_CONTINUE = -18, TOK_IF = -19, TOK_ELSE = -20, TOK_FOR = -21, TOK_DO = -22,
  TOK_WHILE = -23, TOK_SWITCH = -24, TOK_CASE = -25, TOK_DEFAULT = -26, TOK_IDENT = -30,
  TOK_STRING = -31, TOK_TYPEDEF = -35, TOK_SIZEOF = -36, TOK_INT = -37, TOK_SIGNED = -38,
  TOK_UNSIGNED = -39, TOK_EXTERN = -41,
  TOK_CONST = 13, TOK_NOT = 23, TOK_TILDE = 24, TOK_INC = 25, TOK_DEC = 26, TOK_STAR = 37,
  TOK_SLASH = 39, TOK_PERCENT = 41, TOK_PLUS = 43, TOK_MINUS = 44, TOK_SHR = 45, TOK_SHL = 47,
  TOK_GT = 49, TOK_GE = 52, TOK_LT = 55, TOK_LE = 58, TOK_EQ = 61, TOK_NE = 62, TOK_AMP = 63,
  TOK_OR = 64, TOK_XOR = 65, TOK_ANDAND = 66, TOK_OROR = 67, TOK_QUESTION = 68,
  TOK_ASSIGN = 69, TOK_COMMA = 79, TOK_LPAREN = 80, TOK_RPAREN = 81, TOK_LBRACKET = 82,
  TOK_RBRACKET = 83, TOK_LBRACE = 84, TOK_RBRACE = 85, TOK_COLON = 86, TOK_SEMI = 87,
  TOK_DOT = 88, TOK_ARROW = 89,
  // "op=": the token of op plus kCompoundAssignOffset.
  TOK_STAR_ASSIGN = 137, TOK_SLASH_ASSIGN = 139, TOK_PERCENT_ASSIGN = 141, TOK_PLUS_ASSIGN = 143,
  TOK_MINUS_ASSIGN = 144, TOK_SHR_ASSIGN = 145, TOK_SHL_ASSIGN = 147, TOK_AMP_ASSIGN = 163,
  TOK_OR_ASSIGN = 164, TOK_XOR_ASSIGN = 165,
};
constexpr int32_t kCompoundAssignOffset = 100;

// The operator tokens double as the node kinds of their operators.
inline NodeKind OperatorKind(int32_t token) { return static_cast<NodeKind>(token); }
constexpr bool SameNumber(NodeKind kind, Token token) { return int32_t(kind) == int32_t(token); }
static_assert(SameNumber(NODE_MUL, TOK_STAR) && SameNumber(NODE_DIV, TOK_SLASH) &&
              SameNumber(NODE_MOD, TOK_PERCENT) && SameNumber(NODE_ADD, TOK_PLUS) &&
              SameNumber(NODE_SUB, TOK_MINUS) && SameNumber(NODE_SAR, TOK_SHR) &&
              SameNumber(NODE_SHL, TOK_SHL) && SameNumber(NODE_GT, TOK_GT) && SameNumber(NODE_GE, TOK_GE) &&
              SameNumber(NODE_LT, TOK_LT) && SameNumber(NODE_LE, TOK_LE) && SameNumber(NODE_EQ, TOK_EQ) &&
              SameNumber(NODE_NE, TOK_NE) && SameNumber(NODE_AND, TOK_AMP) && SameNumber(NODE_OR, TOK_OR) &&
              SameNumber(NODE_XOR, TOK_XOR) && SameNumber(NODE_LOGICAL_AND, TOK_ANDAND) &&
              SameNumber(NODE_LOGICAL_OR, TOK_OROR));
struct TokenState {
  int32_t kind;
  int32_t value;
  int32_t isFloat;
  char text[kMaxTokenText + 16];
  SymbolEntry* symbol;        // what the name means here
  SymbolEntry* globalSymbol;  // the global entry of the name
  char* stringStart;          // string literal text in the text area
  int32_t stringLength;       // including the NUL
  bool joining;               // glue the next literal to the last one
};
extern TokenState g_tok;
extern uint8_t g_charClass[256];
enum : uint8_t { CC_BLANK = 1, CC_DIGIT = 2, CC_HEX = 4, CC_LOWER = 8, CC_UPPER = 16,
                 CC_IDENT = 32, CC_LEAD = 0x80 };
void InitCharClassTable();
void RegisterKeywords();
int32_t NextToken();
void ExpectToken(int32_t kind);
bool ReadIdentifier();

// ---------------------------------------------------------------- preprocessor
constexpr int kSourcePathBytes = 260;
struct SourceFrame {
  char path[kSourcePathBytes];
  std::vector<uint8_t> text;  // the whole file and a line end after it
  uint32_t readPosition;
  uint32_t size;
  int32_t lineNumber;
};
extern SourceFrame g_frames[kIncludeDepth];
extern int g_frame;
extern char g_line[kLineBytes + 8];
extern const char* g_cursor;  // the line cursor (line buffer, macro body or argument)
extern int g_curChar;         // the look-ahead character, 0..255
extern int g_commentDepth;
extern int g_macroDepth;
extern const char* g_macroErrorColumn;  // where the outermost expansion began
void InitPreprocessor(const char* fileName);
void FreeSources();
int NextChar();
int SkipBlanks();
void ExpandMacro(SymbolEntry* macro);

// ---------------------------------------------------------------- image, labels
void EmitCodeByte(uint32_t b);
void EmitCodeWord(uint32_t w);
void EmitCodeDword(uint32_t d);
ScriptAddr PlaceData(uint32_t n);  // returns the item's address
void WriteImage(ScriptAddr addr, const void* data, uint32_t n);  // real compile only
inline bool RealCompile() { return g_imageBuild.buffer != 0; }
inline ScriptAddr CodeAddress() { return g_imageBuild.buffer + g_imageBuild.codeLength; }
int32_t NewLabel();
int32_t NewLoopLabel();  // the extra label of a loop tested at the bottom
int32_t NewLabelHere();
void DefineLabel(int32_t n);
// Writes value into each 32-bit code operand of a chain: every operand
// holds the code offset of the one before it, 0 ends the chain (real compile
// only).
void PatchChain(uint32_t offset, uint32_t value);
uint32_t ReferenceLabel(int32_t n);
uint32_t ReferenceLabelAt(int32_t n, uint32_t offset);  // a data word joins the chain
bool IsLabelPlaced(int32_t n);
uint32_t LabelValue(int32_t n);
extern bool g_reachable;
// How many bytes less code the module has so far than it would have with
// every constant operand loaded into a register of its own and every return
// jumping to its function's end: a constant riding in an add or sub saves
// bytes, a value handed back to its register after a call on a one-way path
// costs some. A return before the end of a body closes the frame in place,
// one byte longer than the jump, only while the saving pays for it, so a
// module never needs more program memory than that encoding gives it
// ([Script] ProgramSize set to that size always suffices). Both compiles of
// a module make the same choices: they depend on the source alone.
extern int32_t g_codeBytesSaved;
void SetFunctionRow(const char* name, int32_t returnType, ScriptAddr address);

// ---------------------------------------------------------------- expressions
extern int32_t g_type;  // type of the expression last parsed
int32_t ParseExpression();
int32_t ParseAssignment();
int32_t ParseConstantExpression();
int32_t PromoteExpression(int32_t node);
int32_t MakeBinaryNode(int32_t op, int32_t l, int32_t r, int32_t lt, int32_t rt);
FunctionEntry* FindFunctionRow(const char* name);

// ---------------------------------------------------------------- code generation
void ResetRegisterAllocator();
void GenerateExpression(int32_t node);
int GenerateValue(int32_t node);  // returns the register holding the value
void GenerateBranch(int32_t node, bool jumpIfTrue, int32_t label);
void GenerateTrapStub(int32_t number);
void GenerateLocalStore(int32_t node, int32_t type, int32_t offset);
void EmitJump(int32_t label);
void EmitConditionalJump(int32_t label, bool ifTrue);
void EmitCompareImmediate(int32_t value, int reg);
void EmitRegisterMove(int reg, bool always);
int CurrentRegister();

// ---------------------------------------------------------------- statements
void ParseFunctionBody(int32_t exitLabel);

}  // namespace compiler
