// Declarations: type specifiers, declarators, struct and union bodies,
// parameter lists (ANSI and old style), variables in the image, the script
// heap and the frame, initial values, typedefs, functions and builtin
// prototypes bound by #trap.
#include <cmath>
#include <cstring>

#include "script/compiler/compiler_state.h"
#include "script/vm/context.h"

namespace compiler {

// Turns script declarations into symbol entries, types, image data and frame offsets, reading
// onward from the current token in g_tok. ParseDeclaration drives the work: a type specifier gives
// a base type, a declarator collects pointer, array and function parts as a list, and folding that
// list onto the base gives the final type. That type then leads to a variable, a typedef, a
// function body or a trap stub. What a declared name becomes depends on g_decl.context, so a step
// that changes it for a nested part must put it back, and the moment matters because tokens are
// read one ahead.
DeclState g_decl;

namespace {

enum DeclOpKind { OP_POINTER, OP_ARRAY, OP_FUNCTION };
constexpr int kMaxDeclOps = 64;

// Collects one declarator in the order its parts bind to the name, innermost first. For "*a[3]"
// the list is array 3, pointer; for "(*a)[3]" it is pointer, array 3.
struct Declarator {
  SymbolEntry* symbol = nullptr;
  int count = 0;
  int kinds[kMaxDeclOps];
  int32_t sizes[kMaxDeclOps];
  bool hasParams = false;  // a parameter list was read
};

void PushOp(Declarator& d, int kind, int32_t size = 0) {
  if (d.count == kMaxDeclOps) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  d.kinds[d.count] = kind;
  d.sizes[d.count] = size;
  d.count++;
}

// The parts nearest the name apply last.
int32_t ApplyDeclarator(const Declarator& d, int32_t base) {
  // Working from the outermost part inwards, "long *a[3]" first makes a pointer to long and then
  // an array of 3 of those. "long (*a)[3]" makes the array first and then a pointer to it.
  int32_t t = base;
  for (int i = d.count - 1; i >= 0; i--) {
    switch (d.kinds[i]) {
      case OP_POINTER: t = NewPointerType(t); break;
      case OP_ARRAY: t = NewArrayType(t, d.sizes[i]); break;
      default: t = NewFunctionType(t); break;
    }
  }
  return t;
}

void ParsePointerDeclarator(Declarator& d, bool abstract);

void ParseParameterList() {
  // The offset is raised by 4 before each use, so the first parameter sits at 8, the second at 12.
  // Each takes one 4-byte slot whatever its type, char included.
  g_decl.paramOffset = 4;
  for (;;) {
    // Only in DECL_LOCAL does ParseTypeSpecifier return 0 when no type is present. That is how a
    // bare old-style name is told from a typed parameter.
    g_decl.context = DECL_LOCAL;
    int32_t base = ParseTypeSpecifier();
    SymbolEntry* sym;
    int32_t type;
    if (base != 0) {
      Declarator d;
      g_decl.context = DECL_OLD_PARAMS;  // names are locals; "[]" means a pointer
      ParsePointerDeclarator(d, false);
      g_decl.context = DECL_LOCAL;
      if (!d.symbol) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
      type = ApplyDeclarator(d, base);
      // an array parameter is passed as its address
      if (IsNodeType(type, TYPE_ARRAY)) type = NewPointerType(ElementType(type));
      sym = d.symbol;
    } else if (g_tok.kind == TOK_IDENT) {
      sym = g_tok.symbol;
      // A name without a type starts as long. An old-style declaration after the list may still
      // change it, and ParseVariableDeclarator recognises such a parameter by this type.
      type = TYPE_LONG;
      NextToken();
    } else {
      ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    }
    if (!IsLocalSymbol(sym)) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    g_decl.paramOffset += 4;
    sym->kind = SYMBOL_FRAME_VARIABLE;
    sym->info = type;
    sym->place = g_decl.paramOffset;
    if (g_tok.kind != TOK_COMMA) break;
    NextToken();
  }
  ExpectToken(TOK_RPAREN);
}

// Reads "()" or a parameter list after a declarator. Named parameters are accepted only at global
// level; a local, member or typedef declarator may carry just the empty pair.
void ParseFunctionSuffix(Declarator& d) {
  int32_t saved = g_decl.context;
  if (saved == DECL_GLOBAL) {
    g_poolTop = kNodeCells + 1;
    g_decl.context = DECL_OLD_PARAMS;
  }
  NextToken();
  if (g_tok.kind == TOK_RPAREN) {
    // The outer context returns before the token after ")" is read, so that token is already read
    // under it.
    g_decl.context = saved;
    NextToken();
  } else {
    if (saved != DECL_GLOBAL) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    ParseParameterList();
    d.hasParams = true;
    g_decl.context = saved;
  }
  // A function seen for the first time gets its label here, before any body exists, so its address
  // can be referenced ahead of the definition. A nonzero place means it has one already.
  if (d.symbol && d.symbol->kind == SYMBOL_NEW && d.symbol->place == 0) d.symbol->place = NewLabel();
}

// Reads the name or a parenthesised declarator, then the suffixes "[n]" and "()" from left to
// right. With abstract set, no name is allowed and the core may be empty, as in the type name
// "long *".
void ParseDirectDeclarator(Declarator& d, bool abstract) {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  if (g_tok.kind == TOK_LPAREN) {
    NextToken();
    // Without a name, "(" directly followed by ")" can only be a function suffix, not a grouped
    // declarator.
    if (abstract && g_tok.kind == TOK_RPAREN) {
      NextToken();
      PushOp(d, OP_FUNCTION);
    } else {
      ParsePointerDeclarator(d, abstract);
      ExpectToken(TOK_RPAREN);
    }
  } else if (g_tok.kind == TOK_IDENT && !abstract) {
    d.symbol = g_tok.symbol;
    NextToken();
  } else if (!abstract) {
    ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  }
  for (;;) {
    if (g_tok.kind == TOK_LBRACKET) {
      NextToken();
      if (g_tok.kind == TOK_RBRACKET) {
        if (g_decl.context != DECL_OLD_PARAMS) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
        NextToken();
        PushOp(d, OP_POINTER);
      } else {
        int32_t count = ParseConstantExpression();
        if (count < 0) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
        ExpectToken(TOK_RBRACKET);
        PushOp(d, OP_ARRAY, count);
      }
    } else if (g_tok.kind == TOK_LPAREN) {
      ParseFunctionSuffix(d);
      PushOp(d, OP_FUNCTION);
    } else {
      break;
    }
  }
}

void ParsePointerDeclarator(Declarator& d, bool abstract) {
  int stars = 0;
  while (g_tok.kind == TOK_STAR) {
    stars++;
    NextToken();
  }
  ParseDirectDeclarator(d, abstract);
  // Stars are read first but recorded last, because the suffixes bind tighter to the name.
  for (int i = 0; i < stars; i++) PushOp(d, OP_POINTER);
}

// Handles both a reference to an existing tag and a definition with a body, and returns the type
// node. structSize is saved and cleared because inside a function the same field holds the running
// frame size, which a local struct must not disturb.
int32_t ParseStructDefinition(bool isUnion) {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t savedContext = g_decl.context, savedSize = g_decl.structSize;
  int32_t savedNumber = g_decl.structNumber, savedSuffix = g_decl.memberSuffix;
  g_decl.structSize = 0;
  int32_t ctx = savedContext;
  bool global = ctx == DECL_GLOBAL || ctx == DECL_STRUCT || ctx == DECL_UNION || ctx == DECL_TYPEDEF;
  int32_t structContext = global ? (isUnion ? DECL_UNION : DECL_STRUCT)
                                 : (isUnion ? DECL_LOCAL_UNION : DECL_LOCAL_STRUCT);
  int32_t kind = isUnion ? TYPE_UNION : TYPE_STRUCT;
  // A mere reference to a tag uses up a number as well, so numbers are unique but not consecutive
  // among definitions.
  int32_t number = ++g_decl.structCounter;
  g_decl.context = structContext;
  g_decl.memberSuffix = 0;
  NextToken();  // the tag or "{"
  int32_t node = 0;
  if (g_tok.kind == TOK_IDENT) {
    SymbolEntry* tag = g_tok.symbol;
    // a reference to a tag new in the function names the global one
    SymbolEntry* tagRef = tag->kind == SYMBOL_NEW && IsLocalSymbol(tag) ? g_tok.globalSymbol : tag;
    // The token after the tag may be the name being declared, so it is read with the outer context
    // and suffix. If "{" follows instead, the struct's own settings are put in force again below.
    g_decl.context = savedContext;
    g_decl.memberSuffix = savedSuffix;
    NextToken();
    if (g_tok.kind != TOK_LBRACE) {
      if (tagRef->kind == SYMBOL_NEW) ThrowCompileError(COMPILE_ERROR_UNDEFINED_NAME);
      if (tagRef->kind != SYMBOL_TAG) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      g_decl.structSize = savedSize;
      g_decl.structNumber = savedNumber;
      return tagRef->info;
    }
    // A definition tests the symbol itself, not the global fallback, so a function can define a
    // tag of its own that hides a global one.
    if (tag->kind != SYMBOL_NEW) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    g_decl.context = structContext;
    g_decl.memberSuffix = 0;
    node = NewStructType(kind, number);
    // The tag is entered before the body is parsed, which lets a member point to the struct it
    // belongs to. Its size is set only after the closing brace.
    tag->kind = SYMBOL_TAG;
    tag->info = node;
  } else if (g_tok.kind == TOK_LBRACE) {
    node = NewStructType(kind, number);
  } else {
    ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  }
  NextToken();  // past "{"
  while (g_tok.kind != TOK_RBRACE) {
    g_decl.structNumber = number;
    // ParseDeclaration stops on the ";", and the loop steps over it.
    ParseDeclaration();
    NextToken();
  }
  SetStructSize(node, g_decl.structSize);
  g_decl.context = savedContext;
  g_decl.structSize = savedSize;
  g_decl.structNumber = savedNumber;
  g_decl.memberSuffix = savedSuffix;
  NextToken();  // past "}"
  return node;
}

// Converts the bits of a float to an integer, cutting the fraction: 2.9 gives 2. NaN gives 0 and
// values beyond the range stick at its ends, since a plain C++ cast would be undefined there. The
// upper test uses 2^31 because INT32_MAX has no exact float.
int32_t FloatBitsToInt(int32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Writes one constant value into the image at target. No code is generated, so the node must be a
// number or, for a non-scalar type, the address of a global, a function or a string.
void GenerateGlobalInitializer(int32_t node, int32_t type, ScriptAddr target) {
  NodeKind kind = KindOf(node);
  if (kind == NODE_CONST) {
    int32_t value = ConstValue(node);
    bool isFloat = ConstIsFloat(node);
    if (type == TYPE_FLOAT) {
      if (!isFloat) {
        float f = static_cast<float>(value);
        memcpy(&value, &f, 4);
      }
      WriteImage(target, &value, 4);
      return;
    }
    if (isFloat) value = FloatBitsToInt(value);
    int32_t size = (type == TYPE_CHAR || type == TYPE_UCHAR) ? 1
                 : (type == TYPE_SHORT || type == TYPE_USHORT) ? 2 : 4;
    // Writes the leading bytes of value, which on a little-endian machine are its low ones: 300
    // stored in a char leaves 44.
    WriteImage(target, &value, size);
    return;
  }
  if (!IsScalarType(type)) {
    if (kind == NODE_ADDRESS && KindOf(OperandOf(node)) == NODE_GLOBAL) {
      uint32_t address = GlobalAddress(OperandOf(node));
      WriteImage(target, &address, 4);
      return;
    }
    if (kind == NODE_FUNCTION) {
      SymbolEntry* fn = &g_work->symbols[FunctionSymbol(node)];
      uint32_t word;
      if (IsLabelPlaced(fn->place)) word = LabelValue(fn->place);
      else word = ReferenceLabelAt(fn->place, target - g_imageBuild.buffer);
      WriteImage(target, &word, 4);
      return;
    }
    if (kind == NODE_STRING) {
      int32_t length = StringLength(node);
      // The text gets its own space in the image, and the variable receives only its address. The
      // space is reserved in a sizing compile too, which keeps both layouts equal.
      ScriptAddr copy = PlaceData(length);
      WriteImage(copy, g_work->text + StringTextOffset(node), length);
      WriteImage(target, &copy, 4);
      return;
    }
  }
  ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
}

// Reads the initial value of a variable at target (an image address, or a
// frame offset for a local).
void ParseInitializer(int32_t type, int32_t target, int32_t initContext) {
  if (IsScalarOrPointerType(type)) {
    // Both ends of the node pool are put back after each value, so a long table of initial values
    // does not fill it.
    int32_t bottom = g_poolBottom, top = g_poolTop;
    int32_t node = ParseAssignment();
    // A local is set by generated code each time its declaration runs; globals and static locals
    // are written into the image once, at compile time.
    if (initContext == DECL_LOCAL) {
      node = PromoteExpression(node);
      if (type == TYPE_FLOAT && g_type != TYPE_FLOAT) node = NewUnary(NODE_INT_TO_FLOAT, node);
      else if (type != TYPE_FLOAT && g_type == TYPE_FLOAT) node = NewUnary(NODE_FLOAT_TO_INT, node);
      GenerateLocalStore(node, type, target);
    } else {
      // An array name stands for its address here. A string literal keeps its node, since
      // GenerateGlobalInitializer must place its text.
      if (IsNodeType(g_type, TYPE_ARRAY) && KindOf(node) != NODE_STRING) node = PromoteExpression(node);
      bool narrow = type == TYPE_CHAR || type == TYPE_UCHAR || type == TYPE_SHORT || type == TYPE_USHORT;
      if (narrow && KindOf(node) != NODE_CONST) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      GenerateGlobalInitializer(node, type, static_cast<ScriptAddr>(target));
    }
    g_poolBottom = bottom;
    g_poolTop = top;
    return;
  }
  if (!IsNodeType(type, TYPE_ARRAY)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  int32_t elementType = ElementType(type), count = ElementCount(type);
  int32_t e = SizeOfType(elementType);
  // Braces are optional at each level, so "long a[2][2] = {1,2,3,4}" fills the rows in turn from
  // one flat list.
  bool brace = g_tok.kind == TOK_LBRACE;
  if (brace) NextToken();
  for (int32_t i = 0; i < count; i++) {
    // In "{1,,3}" the comma after 1 is consumed below, so element 1 starts on the second comma and
    // is left without a store.
    if (g_tok.kind == TOK_COMMA) {  // a lone "," skips an element
      NextToken();
      continue;
    }
    ParseInitializer(elementType, target + i * e, initContext);
    if (g_tok.kind == TOK_RBRACE || g_tok.kind == TOK_SEMI) break;
    // The comma after the last element is left for the enclosing array, which uses it to move on
    // to its next row.
    if (i < count - 1) {
      if (g_tok.kind != TOK_COMMA) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      NextToken();
    }
  }
  if (brace) {
    if (g_tok.kind != TOK_RBRACE) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    NextToken();
  }
}

// Records a function's return type in info. Repeated declarations must agree on that type;
// parameters are not compared. The label in place is left alone.
void DeclareFunction(SymbolEntry* sym, int32_t type) {
  if (g_decl.context != DECL_GLOBAL || !sym) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  int32_t ret = ReturnType(type);
  if (sym->kind == SYMBOL_FUNCTION) CheckSameType(sym->info, ret);
  else if (sym->kind != SYMBOL_NEW) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  sym->kind = SYMBOL_FUNCTION;
  sym->info = ret;
}

int32_t FunctionLabelOf(SymbolEntry* sym) {
  if (!sym) return 0;
  if (sym->kind == SYMBOL_FUNCTION || sym->kind == SYMBOL_NEW) return sym->place;
  return 0;
}

void ParseVariableDeclarator(SymbolEntry* sym, int32_t type) {
  if (IsNodeType(type, TYPE_FUNCTION)) {
    DeclareFunction(sym, type);
    return;
  }
  if (!sym) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  int32_t ctx = g_decl.context;
  bool ok;
  switch (ctx) {
    case DECL_OLD_PARAMS:
      // only a parameter named in the list can be declared here
      ok = sym->kind == SYMBOL_FRAME_VARIABLE && sym->info == TYPE_LONG && IsLocalSymbol(sym);
      break;
    case DECL_STRUCT: case DECL_LOCAL_STRUCT:
      // A name that is already a member is accepted again when it would land on the offset it
      // already has; for a union that offset is 0.
      ok = sym->kind == SYMBOL_NEW || (sym->kind == SYMBOL_MEMBER && sym->place == g_decl.structSize);
      break;
    case DECL_UNION: case DECL_LOCAL_UNION:
      ok = sym->kind == SYMBOL_NEW || (sym->kind == SYMBOL_MEMBER && sym->place == 0);
      break;
    default:
      ok = sym->kind == SYMBOL_NEW;
      break;
  }
  if (!ok) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  if (ctx == DECL_TYPEDEF || ctx == DECL_LOCAL_TYPEDEF) {
    sym->kind = SYMBOL_TYPEDEF;
    sym->info = type;
    return;
  }
  sym->info = type;
  int32_t n = SizeOfType(type);
  switch (ctx) {
    case DECL_GLOBAL:
    case DECL_STATIC_LOCAL:
      sym->kind = SYMBOL_GLOBAL_VARIABLE;
      if (g_decl.storage == STORAGE_EXTERN) {
        // extern variables live in the script heap, in declaration order
        uint64_t end = uint64_t(g_imageBuild.externOffset) + uint32_t(n);
        if (g_scriptHeap.base == 0 || end > g_scriptHeap.size)
          ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
        sym->place = static_cast<int32_t>(g_scriptHeap.base + g_imageBuild.externOffset);
        g_imageBuild.externOffset = static_cast<uint32_t>(end);
      } else {
        ScriptAddr address = PlaceData(static_cast<uint32_t>(n));
        sym->place = static_cast<int32_t>(address);
        if (g_tok.kind == TOK_ASSIGN) {
          // The context changes before "=" is passed, so the first token of the value is already
          // read as part of an expression.
          g_decl.context = DECL_BODY;
          NextToken();
          ParseInitializer(type, static_cast<int32_t>(address), ctx);
          g_decl.context = ctx;
        }
      }
      break;
    case DECL_STRUCT:
    case DECL_LOCAL_STRUCT:
      sym->kind = SYMBOL_MEMBER;
      sym->place = g_decl.structSize;
      if (int64_t(g_decl.structSize) + n > 0x3FFFFFFF) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
      // Members follow each other without padding: sizes 1 and 4 give offsets 0 and 1 and a total
      // of 5.
      g_decl.structSize += n;
      break;
    case DECL_UNION:
    case DECL_LOCAL_UNION:
      sym->kind = SYMBOL_MEMBER;
      sym->place = 0;
      if (n > g_decl.structSize) g_decl.structSize = n;
      break;
    case DECL_OLD_PARAMS:
      if (!IsScalarOrPointerType(type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      break;
    case DECL_LOCAL: {
      sym->kind = SYMBOL_FRAME_VARIABLE;
      if (int64_t(g_decl.structSize) + n > 0x3FFFFFFF) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
      g_decl.structSize += n;
      // The size is added first because place is the variable's lowest byte. A first local of 4
      // bytes gets -24, and an 8-byte array after it gets -32, with its elements at rising offsets
      // from there.
      int32_t offset = -20 - g_decl.structSize;
      sym->place = offset;
      if (g_tok.kind == TOK_ASSIGN) {
        g_decl.context = DECL_BODY;
        NextToken();
        ParseInitializer(type, offset, DECL_LOCAL);
        g_decl.context = ctx;
      }
      break;
    }
    default:
      ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
  }
}

void GenerateBuiltinStub(SymbolEntry* sym, int32_t type) {
  DefineLabel(FunctionLabelOf(sym));
  if (!IsNodeType(type, TYPE_FUNCTION)) ThrowCompileError(COMPILE_ERROR_INTERNAL);
  DeclareFunction(sym, type);
  GenerateTrapStub(g_decl.trapNumber);
  // The trap number serves one declaration only; the next one is treated normally again.
  g_decl.trapNumber = -1;
}

void ParseFunctionDefinition(SymbolEntry* sym, int32_t type) {
  int32_t label = FunctionLabelOf(sym);
  // The label is defined before anything is emitted for the function, so it marks the entry, and
  // LabelValue below can give the address for the cross-module table.
  DefineLabel(label);
  if (!IsNodeType(type, TYPE_FUNCTION)) ThrowCompileError(COMPILE_ERROR_INTERNAL);
  if (RealCompile() && g_decl.storage == STORAGE_EXTERN)
    SetFunctionRow(sym->name, ReturnType(type), LabelValue(label));
  int32_t exitLabel = NewLabel();
  DeclareFunction(sym, type);
  // DeclareFunction accepts only the global context, so the switch must come after it. The loop
  // then reads old-style declarations such as "f(a) float a; {", and does nothing when "{" follows
  // directly.
  g_decl.context = DECL_OLD_PARAMS;
  while (g_tok.kind != TOK_LBRACE) {
    ParseDeclaration();
    NextToken();
  }
  ParseFunctionBody(exitLabel);
}

}  // namespace

// For an identifier the answer comes from g_tok.symbol, so token must be the current token's kind.
bool IsTypeNameStart(int32_t token) {
  if ((token <= -1 && token >= -7) || token == TOK_INT || token == TOK_SIGNED ||
      token == TOK_UNSIGNED || token == TOK_STRUCT || token == TOK_UNION)
    return true;
  return token == TOK_IDENT && g_tok.symbol && g_tok.symbol->kind == SYMBOL_TYPEDEF;
}

// Reads the base type and leaves g_tok on the token after it. "int" and "long" are the same type,
// and "signed" or "unsigned" alone means a long.
int32_t ParseTypeSpecifier() {
  switch (g_tok.kind) {
    case TOK_CHAR: NextToken(); return TYPE_CHAR;
    case TOK_INT: NextToken(); return TYPE_LONG;
    case TOK_FLOAT: NextToken(); return TYPE_FLOAT;
    case TOK_SHORT:
      NextToken();
      if (g_tok.kind == TOK_INT) NextToken();
      return TYPE_SHORT;
    case TOK_LONG:
      NextToken();
      if (g_tok.kind == TOK_INT) NextToken();
      return TYPE_LONG;
    case TOK_SIGNED:
    case TOK_UNSIGNED: {
      bool u = g_tok.kind == TOK_UNSIGNED;
      NextToken();
      switch (g_tok.kind) {
        case TOK_CHAR: NextToken(); return u ? TYPE_UCHAR : TYPE_CHAR;
        case TOK_SHORT:
          NextToken();
          if (g_tok.kind == TOK_INT) NextToken();
          return u ? TYPE_USHORT : TYPE_SHORT;
        case TOK_LONG:
          NextToken();
          if (g_tok.kind == TOK_INT) NextToken();
          return u ? TYPE_ULONG : TYPE_LONG;
        case TOK_INT: NextToken(); return u ? TYPE_ULONG : TYPE_LONG;
        default: return u ? TYPE_ULONG : TYPE_LONG;
      }
    }
    case TOK_STRUCT: return ParseStructDefinition(false);
    case TOK_UNION: return ParseStructDefinition(true);
    case TOK_IDENT: {
      SymbolEntry* s = g_tok.symbol;
      // A name not yet known in the function may still be a global typedef. Once a local has taken
      // the name, it is no longer read as a type.
      if (s->kind == SYMBOL_NEW && IsLocalSymbol(s)) s = g_tok.globalSymbol;
      if (s->kind == SYMBOL_TYPEDEF) {
        NextToken();
        return s->info;
      }
      break;
    }
    default: break;
  }
  // In a function 0 tells the caller that no declaration starts here. Elsewhere a missing type
  // means long, so "f() { }" at global level defines a function returning long.
  return g_decl.context == DECL_LOCAL ? 0 : TYPE_LONG;
}

int32_t ParseAbstractType(int32_t base) {
  Declarator d;
  ParsePointerDeclarator(d, true);
  return ApplyDeclarator(d, base);
}

// Parses one declaration and leaves g_tok on its ";" for the caller to step over. If no type is
// found in a local context, the token is left untouched so it can be parsed as something else.
void ParseDeclaration() {
  g_decl.storage = STORAGE_NONE;
  int32_t& ctx = g_decl.context;
  if (g_tok.kind == TOK_STATIC) {
    // "static" in a function and "typedef" switch the context for this declaration only; the last
    // lines switch it back.
    if (ctx == DECL_GLOBAL) g_decl.storage = STORAGE_STATIC;
    else if (ctx == DECL_LOCAL) ctx = DECL_STATIC_LOCAL;
    else ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    NextToken();
  } else if (g_tok.kind == TOK_EXTERN) {
    g_decl.storage = STORAGE_EXTERN;
    NextToken();
  } else if (g_tok.kind == TOK_TYPEDEF) {
    if (ctx == DECL_GLOBAL) ctx = DECL_TYPEDEF;
    else if (ctx == DECL_LOCAL) ctx = DECL_LOCAL_TYPEDEF;
    else ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    NextToken();
  }
  int32_t storage = g_decl.storage;  // a struct body parses declarations of its own
  g_decl.memberSuffix = g_decl.structNumber;
  int32_t base = ParseTypeSpecifier();
  g_decl.storage = storage;
  // A lone type such as "struct T { long a; };" is complete without a declarator.
  if (base != 0 && g_tok.kind != TOK_SEMI) {
    Declarator d;
    ParsePointerDeclarator(d, false);
    int32_t type = ApplyDeclarator(d, base);
    if (g_decl.trapNumber >= 0) {
      GenerateBuiltinStub(d.symbol, type);
    } else if (d.hasParams || g_tok.kind == TOK_LBRACE) {
      // Either a parameter list or "{" marks a definition: "f(a) long a; {" shows the first, "f()
      // {" the second. The suffix is cleared so that names in the function are not read as
      // members.
      g_decl.memberSuffix = 0;
      ParseFunctionDefinition(d.symbol, type);
      return;
    } else {
      ParseVariableDeclarator(d.symbol, type);
      while (g_tok.kind == TOK_COMMA) {
        NextToken();
        // Each name gets a fresh declarator on the shared base: in "long *a, b" the star belongs
        // to a alone.
        Declarator next;
        ParsePointerDeclarator(next, false);
        if (next.hasParams) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
        ParseVariableDeclarator(next.symbol, ApplyDeclarator(next, base));
      }
      if (g_tok.kind != TOK_SEMI) ThrowCompileError(COMPILE_ERROR_BAD_DECLARATION);
    }
  }
  g_decl.memberSuffix = 0;
  if (ctx == DECL_STATIC_LOCAL || ctx == DECL_LOCAL_TYPEDEF) ctx = DECL_LOCAL;
  else if (ctx == DECL_TYPEDEF) ctx = DECL_GLOBAL;
}

}  // namespace compiler
