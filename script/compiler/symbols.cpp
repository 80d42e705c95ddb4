// The symbol table (globals and the locals of one function), the text area
// and the node pool that holds type nodes and expression trees.
#include <cstring>

#include "script/compiler/compiler_state.h"

namespace compiler {

// Keeps the compiler's names, types and text in fixed-size storage, where running out of room is a
// compile error. Names are hashed into one array with a global part followed by a local part, and
// their text is appended at g_textCursor. Nodes are cells of g_pool addressed by index, so a type
// above 0 is a node index and other values are basic types. The size and compatibility checks at
// the end walk those nodes recursively.
WorkArea* g_work = nullptr;
char* g_textCursor = nullptr;
char* g_argCursor = nullptr;
int32_t g_pool[kNodeCells + 2];
// Free cells lie between the two marks. Starting at 1 keeps index 0 from naming a node.
int32_t g_poolBottom = 1, g_poolTop = kNodeCells + 1;

char* AppendText(const char* s, int len) {
  char* end = g_work->text + kTextAreaBytes;
  // One byte must stay free after the copy: with 10 bytes left, at most 9 fit.
  if (len < 0 || len >= end - g_textCursor) ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  char* start = g_textCursor;
  memcpy(start, s, len);
  g_textCursor += len;
  return start;
}

namespace {

uint32_t HashSymbolName(const char* name) {
  uint32_t h = 0;
  // Bytes from 0x80 up are sign-extended whatever the platform's char is. "ab" hashes to 97, then
  // (97 * 7) ^ 98 = 709.
  for (const char* p = name; *p; p++) h = (h * 7) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}

bool CompareSymbolName(const char* stored, const char* name) {
  // A stored name counts up to its first '.', so stored "foo.x" matches "foo" but not "foo.x".
  while (*stored && *stored != '.') {
    if (*stored != *name) return false;
    stored++, name++;
  }
  return *name == 0;
}

// Probes one part of the table; returns the entry of the name or the empty
// slot where it would go.
SymbolEntry* Probe(const char* name, int base, int count, int fullError) {
  uint32_t h = HashSymbolName(name);
  // The mask for the local part works only while kLocalSymbols is a power of two.
  int first = count == kGlobalSymbols ? static_cast<int>(h % kGlobalSymbols) : static_cast<int>(h & (kLocalSymbols - 1));
  int i = first;
  do {
    SymbolEntry& s = g_work->symbols[base + i];
    // An empty slot ends the search, so emptying a single entry would hide names that were probed
    // past it.
    if (s.kind == SYMBOL_EMPTY) return &s;
    if (CompareSymbolName(s.name, name)) return &s;
    i = (i + 1) % count;
  } while (i != first);
  ThrowCompileError(fullError);
}

}  // namespace

SymbolEntry* FindGlobalSymbol(const char* name) {
  SymbolEntry* s = Probe(name, 0, kGlobalSymbols, COMPILE_ERROR_TOO_MANY_GLOBALS);
  return s->kind == SYMBOL_EMPTY ? nullptr : s;
}

SymbolEntry* AddGlobalSymbol(const char* name) {
  SymbolEntry* s = Probe(name, 0, kGlobalSymbols, COMPILE_ERROR_TOO_MANY_GLOBALS);
  if (s->kind == SYMBOL_EMPTY) {
    *s = SymbolEntry{};
    s->name = AppendText(name, static_cast<int>(strlen(name)) + 1);
    // Set after the text is stored, so a full text area leaves the slot empty.
    s->kind = SYMBOL_NEW;
  }
  return s;
}

SymbolEntry* AddLocalSymbol(const char* name) {
  SymbolEntry* s = Probe(name, kGlobalSymbols, kLocalSymbols, COMPILE_ERROR_TOO_MANY_LOCALS);
  if (s->kind == SYMBOL_EMPTY) {
    SymbolEntry* g = AddGlobalSymbol(name);  // the local entry shares the global's name text
    *s = SymbolEntry{};
    s->name = g->name;
    s->kind = SYMBOL_NEW;
  }
  return s;
}

void ClearLocalSymbols() {
  // Relies on SYMBOL_EMPTY being 0. The whole part goes at once, which keeps probe chains intact;
  // the name text belongs to the global entries and stays.
  memset(g_work->symbols + kGlobalSymbols, 0, sizeof(SymbolEntry) * kLocalSymbols);
}

// Declaration contexts take cells from the bottom and others from the top, both out of the same
// gap. At most 4 cells can be asked for, the size of v.
int32_t NewNode(int cells, int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t ctx = g_decl.context;
  int32_t n;
  if (ctx == DECL_GLOBAL || ctx == DECL_STRUCT || ctx == DECL_UNION || ctx == DECL_TYPEDEF) {
    n = g_poolBottom;
    if (g_poolTop - g_poolBottom < cells) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
    g_poolBottom += cells;
  } else {
    if (g_poolTop - g_poolBottom < cells) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
    g_poolTop -= cells;
    n = g_poolTop;
  }
  int32_t v[4] = {a, b, c, d};
  for (int i = 0; i < cells; i++) g_pool[n + i] = v[i];
  return n;
}

int32_t SizeOfType(int32_t t) {
  switch (t) {
    case TYPE_LONG: case TYPE_ULONG: case TYPE_FLOAT: return 4;
    case TYPE_SHORT: case TYPE_USHORT: return 2;
    case TYPE_CHAR: case TYPE_UCHAR: return 1;
    default: break;
  }
  if (t > 0) {
    switch (TypeKindOf(t)) {
      case TYPE_POINTER: return 4;
      case TYPE_ARRAY: {
        // The 64-bit product catches overflow: 0x20000000 longs would need 0x80000000 bytes and
        // are refused.
        int64_t size = int64_t(SizeOfType(ElementType(t))) * ElementCount(t);
        if (size < 0 || size > 0x7FFFFFFF) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
        return static_cast<int32_t>(size);
      }
      case TYPE_STRUCT: case TYPE_UNION:
        if (StructSize(t) < 0) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
        return StructSize(t);
      default: break;
    }
  }
  ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
}

int32_t CommonArithmeticType(int32_t a, int32_t b) {
  if (a == TYPE_FLOAT || b == TYPE_FLOAT) return TYPE_FLOAT;
  int32_t sa = SizeOfType(a), sb = SizeOfType(b);
  // Small types are not widened to long: char with short gives short, and two chars stay char.
  if (sa != sb) return sa > sb ? a : b;
  if (IsUnsignedType(a)) return a;
  if (IsUnsignedType(b)) return b;
  return a;
}

void CheckSameType(int32_t a, int32_t b) {
  if (a == b) return;
  if (a > 0 && b > 0 && TypeKindOf(a) == TypeKindOf(b)) {
    switch (TypeKindOf(a)) {
      case TYPE_STRUCT: case TYPE_UNION:
        // Different structs pass when their sizes agree.
        if (StructSize(a) == StructSize(b)) return;
        break;
      case TYPE_POINTER: CheckSameType(PointedType(a), PointedType(b)); return;
      // Element counts are not compared, so long[3] matches long[5].
      case TYPE_ARRAY: CheckSameType(ElementType(a), ElementType(b)); return;
      case TYPE_FUNCTION: CheckSameType(ReturnType(a), ReturnType(b)); return;
      default: break;
    }
  }
  ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
}

}  // namespace compiler
