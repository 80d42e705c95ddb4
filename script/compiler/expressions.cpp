// Expression parsing: precedence levels, promotions, conversions between
// integers, floats and pointers, and constant folding into parse nodes.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "script/compiler/compiler_state.h"

namespace compiler {

// Parses expressions by recursive descent, with one function per precedence level, and builds
// index-linked nodes while folding constants. A parse function returns a node and leaves that
// node's type in g_type, so a caller must copy g_type before it parses a second operand. Variables
// travel upward as unloaded places, which lets assignment, increment and address-of work on them.
// PromoteExpression turns a place into a loaded value once an operator needs one, and
// MakeBinaryNode then checks, scales and folds the two operands. Errors leave through
// ThrowCompileError.
int32_t g_type = TYPE_LONG;
// Shared by the guards in ParseUnary, ParseConditional and ParseAssignment, so one pair of
// parentheses passes through three guards, not one.
int g_expressionDepth = 0;
int g_statementDepth = 0;

namespace {

// Works by pointer subtraction, so s must point into g_work->symbols.
int32_t SymbolIndex(const SymbolEntry* s) { return static_cast<int32_t>(s - g_work->symbols); }
// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0f. Constant nodes
// keep floats in this form, next to a flag that tells them from integers.
float BitsToFloat(int32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}
int32_t FloatToBits(float f) {
  int32_t v;
  memcpy(&v, &f, 4);
  return v;
}
// An integer constant is converted by value and may be rounded: 16777217 becomes 16777216.0f.
float ConstAsFloat(int32_t n) {
  return ConstIsFloat(n) ? BitsToFloat(ConstValue(n)) : static_cast<float>(ConstValue(n));
}
int32_t PointerTargetSize(int32_t t) { return SizeOfType(PointedType(t)); }

int32_t ParseUnary();
int32_t ParseConditional();

// Expects an already promoted node whose type is still in g_type. The result is a place, not a
// loaded value, so it can be assigned to or have its address taken. Integers are accepted as
// addresses of TYPE_CHAR, while a float is rejected.
int32_t MakeDereference(int32_t node) {
  int32_t t = g_type, result;
  if (IsPointerType(t)) result = PointedType(t);
  else if (t == TYPE_LONG || t == TYPE_ULONG || t == TYPE_SHORT || t == TYPE_USHORT) result = TYPE_CHAR;
  else ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  g_type = result;
  // An address node wraps the place itself, so *&x gives back the node of x instead of stacking
  // two operations.
  if (KindOf(node) == NODE_ADDRESS) return OperandOf(node);
  return NewUnary(NODE_DEREF, node);
}

// Tests g_type as well as the node, so it must run before another operand is parsed.
void RequireLvalue(int32_t node) {
  if (!(IsPlaceNode(node) && IsScalarOrPointerType(g_type))) ThrowCompileError(COMPILE_ERROR_NO_VARIABLE);
}

// Turns an element index into a byte offset. Going through MakeBinaryNode folds constants, so
// index 3 with size 4 becomes the constant 12, and a variable index with size 1 comes back
// unchanged. That call overwrites g_type, so callers set the pointer type afterwards.
int32_t Scaled(int32_t index, int32_t indexType, int32_t size) {
  return MakeBinaryNode(TOK_STAR, index, NewConst(size, 0), indexType, TYPE_LONG);
}

// Folds an operator of two integer constants; the constants are signed.
int32_t FoldIntegers(NodeKind op, int32_t a, int32_t b, int32_t lt, int32_t rt) {
  // Arithmetic runs on unsigned copies because signed overflow is undefined in C++. The result
  // wraps: 2147483647 + 1 folds to -2147483648.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  int32_t type = TYPE_LONG;
  uint32_t r;
  switch (op) {
    case NODE_MUL: case NODE_MUL_UNSIGNED: r = ua * ub; break;
    case NODE_DIV: case NODE_MOD:
      if (b == 0) ThrowCompileError(COMPILE_ERROR_DIVIDE_BY_ZERO);
      // This quotient does not fit in 32 bits and would be undefined in C++, so division yields
      // INT32_MIN and the remainder is 0.
      if (a == INT32_MIN && b == -1) r = op == NODE_DIV ? ua : 0;
      else r = static_cast<uint32_t>(op == NODE_DIV ? a / b : a % b);
      break;
    case NODE_DIV_UNSIGNED: case NODE_MOD_UNSIGNED:
      if (b == 0) ThrowCompileError(COMPILE_ERROR_DIVIDE_BY_ZERO);
      r = op == NODE_DIV_UNSIGNED ? ua / ub : ua % ub;
      break;
    case NODE_ADD: case NODE_SUB:
      // A cast can give a constant a pointer type, and the integer beside it then counts elements.
      // With a 4-byte target, pointer constant 100 plus 2 folds to 108 and keeps the pointer type.
      if (IsPointerType(lt)) {
        ub *= static_cast<uint32_t>(PointerTargetSize(lt));
        type = lt;
      } else if (IsPointerType(rt)) {
        ua *= static_cast<uint32_t>(PointerTargetSize(rt));
        type = rt;
      }
      r = op == NODE_ADD ? ua + ub : ua - ub;
      break;
    // Masking keeps the count in 0 to 31, since a larger shift is undefined in C++. A left shift
    // of 1 by 33 therefore folds to 2.
    case NODE_SAR: r = static_cast<uint32_t>(a >> (b & 31)); break;
    case NODE_SHR: r = ua >> (b & 31); break;
    case NODE_SHL: case NODE_SHL_UNSIGNED: r = ua << (b & 31); break;
    case NODE_AND: r = ua & ub; break;
    case NODE_OR: r = ua | ub; break;
    case NODE_XOR: r = ua ^ ub; break;
    default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
  g_type = type;
  return NewConst(static_cast<int32_t>(r), 0);
}

// The float operator of an arithmetic operator token.
NodeKind FloatOperatorKind(int32_t op) {
  // Takes the token, not the node kind. The default case is what rejects shifts and bit operators
  // on float operands.
  switch (op) {
    case TOK_STAR: return NODE_FMUL;
    case TOK_SLASH: return NODE_FDIV;
    case TOK_PERCENT: return NODE_FMOD;
    case TOK_PLUS: return NODE_FADD;
    case TOK_MINUS: return NODE_FSUB;
    default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
}

// The unsigned form of *, /, %, >> and <<; the other operators have one form.
NodeKind UnsignedKind(NodeKind kind) {
  switch (kind) {
    case NODE_MUL: return NODE_MUL_UNSIGNED;
    case NODE_DIV: return NODE_DIV_UNSIGNED;
    case NODE_MOD: return NODE_MOD_UNSIGNED;
    case NODE_SAR: return NODE_SHR;
    case NODE_SHL: return NODE_SHL_UNSIGNED;
    default: return kind;
  }
}

// Loads of a variable of each scalar type, from each kind of place; rows in
// type-code order (TYPE_LONG first).
struct LoadKinds {
  // Read just by the compile-time order check; lookups go by row position.
  int32_t type;
  int32_t promoted;  // the type of the loaded value
  NodeKind global, frame, pointer;
};
// Indexed by TYPE_LONG - t, so a new row must follow the descending type codes. TYPE_ULONG and
// TYPE_FLOAT share the long loads because their 32 bits are copied as they are, whereas narrow
// types need separate signed and unsigned loads.
constexpr LoadKinds kLoadKinds[] = {
    {TYPE_LONG, TYPE_LONG, NODE_LOAD_GLOBAL_LONG, NODE_LOAD_FRAME_LONG, NODE_LOAD_POINTER_LONG},
    {TYPE_SHORT, TYPE_LONG, NODE_LOAD_GLOBAL_SHORT, NODE_LOAD_FRAME_SHORT, NODE_LOAD_POINTER_SHORT},
    {TYPE_CHAR, TYPE_LONG, NODE_LOAD_GLOBAL_CHAR, NODE_LOAD_FRAME_CHAR, NODE_LOAD_POINTER_CHAR},
    {TYPE_ULONG, TYPE_ULONG, NODE_LOAD_GLOBAL_LONG, NODE_LOAD_FRAME_LONG, NODE_LOAD_POINTER_LONG},
    {TYPE_USHORT, TYPE_ULONG, NODE_LOAD_GLOBAL_USHORT, NODE_LOAD_FRAME_USHORT, NODE_LOAD_POINTER_USHORT},
    {TYPE_UCHAR, TYPE_ULONG, NODE_LOAD_GLOBAL_UCHAR, NODE_LOAD_FRAME_UCHAR, NODE_LOAD_POINTER_UCHAR},
    {TYPE_FLOAT, TYPE_FLOAT, NODE_LOAD_GLOBAL_LONG, NODE_LOAD_FRAME_LONG, NODE_LOAD_POINTER_LONG},
};
// The bound 7 must match the number of rows, or a row added at the end would go unchecked.
constexpr bool LoadRowsInTypeOrder() {
  for (int i = 0; i < 7; i++)
    if (kLoadKinds[i].type != TYPE_LONG - i) return false;
  return true;
}
static_assert(LoadRowsInTypeOrder());
// Pointer types have no row in the table. PromoteExpression leaves g_type alone for them, so the
// promoted field here is not read.
constexpr LoadKinds kPointerLoad = {TYPE_POINTER, TYPE_POINTER, NODE_LOAD_GLOBAL_LONG, NODE_LOAD_FRAME_LONG,
                                    NODE_LOAD_POINTER_LONG};

// The load of the variable at place.
inline int32_t LoadNode(int32_t place, const LoadKinds& kinds) {
  NodeKind k = KindOf(place);
  if (k == NODE_GLOBAL) return NewGlobal(kinds.global, GlobalAddress(place), GlobalSymbol(place));
  if (k == NODE_FRAME) return NewFrame(kinds.frame, FrameOffset(place));
  // Whatever is neither global nor frame is taken to be a dereference, whose operand is the
  // address to load from. The caller must have checked that place is a place node.
  return NewUnary(kinds.pointer, OperandOf(place));
}

int32_t ParseCommaExpression();

}  // namespace

// Turns a place into its value and g_type into the type of that value, so a TYPE_CHAR variable
// becomes a load of TYPE_LONG. It must run while g_type still describes node. A scalar or pointer
// that is already a value passes through with the same node. Structs are among the types that end
// in an error.
int32_t PromoteExpression(int32_t node) {
  int32_t t = g_type;
  bool place = IsPlaceNode(node);
  if (IsScalarType(t)) {
    const LoadKinds& kinds = kLoadKinds[TYPE_LONG - t];
    g_type = kinds.promoted;
    return place ? LoadNode(node, kinds) : node;
  }
  if (IsPointerType(t)) return place ? LoadNode(node, kPointerLoad) : node;
  // An array decays to the address of its first element with no load. If the array was reached
  // through a dereference, that operand already is the address.
  if (IsNodeType(t, TYPE_ARRAY)) {
    g_type = NewPointerType(ElementType(t));
    if (KindOf(node) == NODE_DEREF) return OperandOf(node);
    return NewUnary(NODE_ADDRESS, node);
  }
  ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
}

// Both operands must already be promoted, with their types passed in because g_type can hold just
// one. The stages run in a fixed order: folding, float arithmetic, operand swap, pointer
// arithmetic, then plain integer operators. g_type ends as the type of the result.
int32_t MakeBinaryNode(int32_t op, int32_t l, int32_t r, int32_t lt, int32_t rt) {
  NodeKind kind = OperatorKind(op);
  if (IsConstNode(l) && IsConstNode(r)) {
    if (!ConstIsFloat(l) && !ConstIsFloat(r)) return FoldIntegers(kind, ConstValue(l), ConstValue(r), lt, rt);
    // One float constant is enough to make the fold a float one: 1 + 0.5 gives 1.5. A zero divisor
    // does not raise the compile error here that it raises in FoldIntegers.
    float a = ConstAsFloat(l), b = ConstAsFloat(r), v;
    switch (kind) {
      case NODE_MUL: v = a * b; break;
      case NODE_DIV: v = a / b; break;
      case NODE_MOD: v = std::fmod(a, b); break;
      case NODE_ADD: v = a + b; break;
      case NODE_SUB: v = a - b; break;
      default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    }
    g_type = TYPE_FLOAT;
    return NewConst(FloatToBits(v), 1);
  }
  if (lt == TYPE_FLOAT || rt == TYPE_FLOAT) {
    // Refuses a float combined with a pointer, so the pointer code below sees integer indexes.
    if (!IsScalarType(lt) || !IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    if (lt != TYPE_FLOAT) l = NewUnary(NODE_INT_TO_FLOAT, l);
    if (rt != TYPE_FLOAT) r = NewUnary(NODE_INT_TO_FLOAT, r);
    NodeKind floatKind = FloatOperatorKind(op);
    g_type = TYPE_FLOAT;
    return NewBinary(floatKind, l, r);
  }
  // Commutative operators take a constant or a plain 32-bit load on the right.
  if (kind == NODE_ADD || kind == NODE_MUL || kind == NODE_OR || kind == NODE_XOR || kind == NODE_AND) {
    NodeKind lk = KindOf(l);
    // With this swap 5 + x is built as x + 5. The types must move with the nodes, or the pointer
    // tests below would look at the wrong operand.
    if (IsConstNode(l) || (!IsConstNode(r) && (lk == NODE_LOAD_GLOBAL_LONG || lk == NODE_LOAD_FRAME_LONG))) {
      std::swap(l, r);
      std::swap(lt, rt);
    }
  }
  if (kind == NODE_ADD) {
    if (IsScalarType(lt) && IsScalarType(rt)) {
      g_type = CommonArithmeticType(lt, rt);
      return NewBinary(NODE_ADD, l, r);
    }
    // The pointer may be on either side, from the source or from the swap above. Adding two
    // pointers is refused.
    bool leftPointer = IsPointerType(lt) && IsScalarType(rt);
    bool rightPointer = IsScalarType(lt) && IsPointerType(rt);
    if (!leftPointer && !rightPointer) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    int32_t pointer = leftPointer ? l : r, pointerType = leftPointer ? lt : rt;
    int32_t index = leftPointer ? r : l, indexType = leftPointer ? rt : lt;
    index = Scaled(index, indexType, PointerTargetSize(pointerType));
    g_type = pointerType;
    // &local + constant is the address of another frame offset
    if (KindOf(pointer) == NODE_ADDRESS && KindOf(OperandOf(pointer)) == NODE_FRAME && IsConstNode(index)) {
      // The index is already in bytes here: frame offset 16 plus element 2 of 4 bytes gives 24.
      // For a local array, MakeDereference then strips the address node, so a[2] becomes a plain
      // frame variable.
      int32_t offset = FrameOffset(OperandOf(pointer)) + ConstValue(index);
      return NewUnary(NODE_ADDRESS, NewFrame(NODE_FRAME, offset));
    }
    // Keeps the order chosen by the swap, so a constant or plain load stays on the right.
    return leftPointer ? NewBinary(NODE_ADD, pointer, index) : NewBinary(NODE_ADD, index, pointer);
  }
  if (kind == NODE_SUB) {
    if (IsScalarType(lt) && IsScalarType(rt)) {
      g_type = CommonArithmeticType(lt, rt);
      return NewBinary(NODE_SUB, l, r);
    }
    if (IsPointerType(lt) && IsScalarType(rt)) {
      r = Scaled(r, rt, PointerTargetSize(lt));
      g_type = lt;
      return NewBinary(NODE_SUB, l, r);
    }
    if (IsPointerType(lt) && IsPointerType(rt)) {
      CheckSameType(lt, rt);
      // Subtracting addresses gives bytes, which are divided by the element size: 12 bytes between
      // 4-byte targets count as 3 elements. One size serves both operands, hence the type check
      // before it, and size 1 needs no division.
      int32_t size = PointerTargetSize(lt);
      int32_t difference = NewBinary(NODE_SUB, l, r);
      g_type = TYPE_LONG;
      if (size == 1) return difference;
      return NewBinary(NODE_DIV_UNSIGNED, difference, NewConst(size, 0));
    }
    ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
  if (!IsScalarType(lt) || !IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  int32_t type = CommonArithmeticType(lt, rt);
  g_type = type;
  // x * 1 and x / 1 reduce to x, and 1 * x arrives here already swapped. g_type was set first, so
  // the result still has the common type of both operands.
  if (IsConstNode(r) && ConstValue(r) == 1 && (kind == NODE_MUL || kind == NODE_DIV)) return l;
  if (IsUnsignedType(type)) kind = UnsignedKind(kind);
  return NewBinary(kind, l, r);
}

namespace {

// Needs the unpromoted place, since the node both reads and writes the variable.
int32_t MakeIncrement(int32_t node, bool prefix, bool increment) {
  RequireLvalue(node);
  int32_t t = g_type;
  if (t == TYPE_CHAR || t == TYPE_UCHAR) {
    g_type = TYPE_LONG;
    return NewUnary(prefix ? (increment ? NODE_PRE_INC_BYTE : NODE_PRE_DEC_BYTE)
                           : (increment ? NODE_POST_INC_BYTE : NODE_POST_DEC_BYTE), node);
  }
  if (t == TYPE_SHORT || t == TYPE_USHORT) {
    g_type = TYPE_LONG;
    return NewUnary(prefix ? (increment ? NODE_PRE_INC_WORD : NODE_PRE_DEC_WORD)
                           : (increment ? NODE_POST_INC_WORD : NODE_POST_DEC_WORD), node);
  }
  // Pointers move by whole elements: with a 4-byte target, ++ steps by 4 and -- by -4. The sign
  // carries the direction, so one node kind serves both, unlike the byte and word forms above.
  int32_t step = IsPointerType(t) ? PointerTargetSize(t) : 1;
  return NewStep(prefix ? NODE_PRE_ADD : NODE_POST_ADD, node, increment ? step : -step);
}

int32_t ParseMember(int32_t node) {
  int32_t number = StructNumber(g_type);
  int32_t savedSuffix = g_decl.memberSuffix;
  // The suffix must be set while NextToken reads the member name, because the token arrives with
  // its symbol already looked up. It is restored before the following token is read, so that later
  // names are looked up as usual.
  g_decl.memberSuffix = number;
  NextToken();
  g_decl.memberSuffix = savedSuffix;
  if (g_tok.kind != TOK_IDENT || g_tok.symbol->kind != SYMBOL_MEMBER) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  // Offset and type must be taken now, as the next NextToken replaces g_tok.
  int32_t offset = g_tok.symbol->place;
  g_type = g_tok.symbol->info;
  NextToken();
  switch (KindOf(node)) {
    // A member of a local struct is just another frame variable: a struct at offset 16 with a
    // member at 4 gives offset 20.
    case NODE_FRAME: return NewFrame(NODE_FRAME, FrameOffset(node) + offset);
    case NODE_DEREF:
      // The first member shares the struct's address, so the node is reused and only g_type
      // differs.
      if (offset == 0) return node;
      return NewUnary(NODE_DEREF, NewBinary(NODE_ADD, OperandOf(node), NewConst(offset, 0)));
    case NODE_GLOBAL: return NewUnary(NODE_DEREF, NewBinary(NODE_ADD, node, NewConst(offset, 0)));
    // A struct that is not held in a place, such as a call result, has no address to add the
    // offset to.
    default: ThrowCompileError(COMPILE_ERROR_BAD_EXPRESSION);
  }
}

// Loops so that suffixes chain from left to right, as in a[1].b++. The node stays unpromoted
// between rounds, and a suffix that needs a value promotes it itself, so the final result can
// still be assigned to.
int32_t ParsePostfix(int32_t node) {
  for (;;) {
    int32_t k = g_tok.kind;
    if (k == TOK_LBRACKET) {
      node = PromoteExpression(node);
      // Parsing the index overwrites g_type, so the type of the base is saved first.
      int32_t nt = g_type;
      NextToken();
      int32_t index = ParseExpression();
      int32_t it = g_type;
      ExpectToken(TOK_RBRACKET);
      // a[i] is built as *(a + i), which brings in element scaling, folding and the frame
      // shortcut. An integer base is allowed too: for a TYPE_LONG x, x[i] is the TYPE_CHAR at
      // address x + i.
      node = MakeBinaryNode(TOK_PLUS, node, index, nt, it);
      node = MakeDereference(node);
    } else if (k == TOK_LPAREN) {
      if (!IsNodeType(g_type, TYPE_FUNCTION)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      int32_t ret = ReturnType(g_type);
      NextToken();
      int32_t list = 0;
      while (g_tok.kind != TOK_RPAREN) {
        // ParseAssignment stops at a comma, so commas here separate arguments instead of acting as
        // the comma operator. NewArgument receives the list built so far, and its result becomes
        // the new head.
        int32_t arg = PromoteExpression(ParseAssignment());
        list = NewArgument(arg, list);
        if (g_tok.kind != TOK_COMMA) break;
        NextToken();
      }
      ExpectToken(TOK_RPAREN);
      node = NewCall(node, list);
      // A call result is a value already, so narrow return types widen just as PromoteExpression
      // would widen them.
      if (ret == TYPE_CHAR || ret == TYPE_SHORT) ret = TYPE_LONG;
      else if (ret == TYPE_UCHAR || ret == TYPE_USHORT) ret = TYPE_ULONG;
      g_type = ret;
    } else if (k == TOK_DOT || k == TOK_ARROW) {
      if (k == TOK_ARROW) {
        node = PromoteExpression(node);
        node = MakeDereference(node);
      } else if (!IsStructType(g_type)) {
        node = PromoteExpression(node);
      }
      if (!IsStructType(g_type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      node = ParseMember(node);
    } else if (k == TOK_INC || k == TOK_DEC) {
      node = MakeIncrement(node, false, k == TOK_INC);
      NextToken();
    } else {
      break;
    }
  }
  // A function name that is not called becomes a pointer to the function. Without this,
  // PromoteExpression would reject the function type when the name is assigned or passed.
  if (KindOf(node) == NODE_FUNCTION && IsNodeType(g_type, TYPE_FUNCTION)) g_type = NewPointerType(g_type);
  return node;
}

// Variables come back as places, not loads, with their declared type in g_type.
int32_t ParsePrimary() {
  switch (g_tok.kind) {
    case TOK_CONST: {
      int32_t node = NewConst(g_tok.value, g_tok.isFloat);
      g_type = g_tok.isFloat ? TYPE_FLOAT : TYPE_LONG;
      NextToken();
      return node;
    }
    case TOK_STRING: {
      // Adjacent literals form one string. The flag stays set until a token of another kind
      // arrives, and start and length are read after the loop so that they describe the joined
      // text.
      g_tok.joining = true;
      while (NextToken() == TOK_STRING) {
      }
      g_tok.joining = false;
      int32_t length = g_tok.stringLength;
      int32_t node = NewString(static_cast<int32_t>(g_tok.stringStart - g_work->text), length);
      g_type = NewArrayType(TYPE_CHAR, length);
      return node;
    }
    case TOK_IDENT: {
      // Kept in a local because NextToken overwrites g_tok.
      SymbolEntry* s = g_tok.symbol;
      // A local entry still marked new has no declaration, so the global entry for the name
      // decides.
      if (s->kind == SYMBOL_NEW && IsLocalSymbol(s)) s = g_tok.globalSymbol;
      switch (s->kind) {
        case SYMBOL_GLOBAL_VARIABLE: {
          g_type = s->info;
          NextToken();
          return NewGlobal(NODE_GLOBAL, s->place, SymbolIndex(s));
        }
        case SYMBOL_FRAME_VARIABLE:
          g_type = s->info;
          NextToken();
          return NewFrame(NODE_FRAME, s->place);
        case SYMBOL_FUNCTION:
          g_type = NewFunctionType(s->info);
          NextToken();
          return NewFunctionRef(SymbolIndex(s));
        case SYMBOL_NEW: {
          FunctionEntry* row = FindFunctionRow(s->name);
          NextToken();
          // An unknown name is accepted without a function row only if a call follows, which is
          // why the next token is read before this test. It is then declared on the spot with
          // return type TYPE_LONG.
          if (!row && g_tok.kind != TOK_LPAREN) ThrowCompileError(COMPILE_ERROR_UNDEFINED_NAME);
          s->kind = SYMBOL_FUNCTION;
          s->info = row ? row->returnType : TYPE_LONG;
          // The label is allotted at first use. Later uses find SYMBOL_FUNCTION, take the case
          // above and share this entry.
          s->place = NewLabel();
          g_type = NewFunctionType(s->info);
          return NewFunctionRef(SymbolIndex(s));
        }
        default: ThrowCompileError(COMPILE_ERROR_UNDEFINED_NAME);
      }
    }
    default: ThrowCompileError(COMPILE_ERROR_BAD_EXPRESSION);
  }
}

// Prefix operators recurse for their operand, so they apply from the innermost outward: -*p
// negates the loaded value. Dereferences and parenthesized variables return unloaded, which keeps
// *p = 1 and (x) = 1 possible.
int32_t ParseUnary() {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t k = g_tok.kind;
  switch (k) {
    case TOK_NOT: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      return NewUnary(NODE_LOGICAL_NOT, n);
    }
    case TOK_TILDE: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      if (!IsScalarType(g_type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      if (IsConstNode(n)) {
        g_type = TYPE_LONG;
        return NewConst(~ConstValue(n), 0);
      }
      return NewUnary(NODE_BIT_NOT, n);
    }
    case TOK_MINUS: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      if (!IsScalarType(g_type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      if (IsConstNode(n)) {
        // Negation flips just the sign bit, so 1.0, stored as 0x3F800000, becomes 0xBF800000, and
        // zero turns into negative zero.
        if (ConstIsFloat(n)) return NewConst(static_cast<int32_t>(static_cast<uint32_t>(ConstValue(n)) ^ 0x80000000u), 1);
        // Unsigned subtraction avoids overflow: INT32_MIN negates to itself.
        return NewConst(static_cast<int32_t>(0u - static_cast<uint32_t>(ConstValue(n))), 0);
      }
      return NewUnary(g_type == TYPE_FLOAT ? NODE_FNEG : NODE_NEG, n);
    }
    case TOK_STAR: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      return MakeDereference(n);
    }
    case TOK_AMP: {
      NextToken();
      // The operand is not promoted, since a loaded value would no longer have an address.
      int32_t n = ParseUnary();
      NodeKind nk = KindOf(n);
      if (nk == NODE_GLOBAL || nk == NODE_FRAME) {
        g_type = NewPointerType(g_type);
        return NewUnary(NODE_ADDRESS, n);
      }
      if (nk == NODE_DEREF) {
        g_type = NewPointerType(g_type);
        // &*p is p, and &a[i] is the computed address without a load.
        return OperandOf(n);
      }
      // ParsePostfix has already given a bare function name its pointer type, so f and &f are the
      // same.
      if (nk == NODE_FUNCTION) return n;
      ThrowCompileError(COMPILE_ERROR_NO_VARIABLE);
    }
    case TOK_INC:
    case TOK_DEC: {
      NextToken();
      int32_t n = ParseUnary();
      return MakeIncrement(n, true, k == TOK_INC);
    }
    // Uses the operand's type and drops its node, so nothing of the operand is evaluated. Without
    // promotion an array keeps its full size: a TYPE_CHAR array of 10 elements gives 10, not the
    // size of a pointer.
    case TOK_SIZEOF: {
      NextToken();
      int32_t size;
      if (g_tok.kind == TOK_LPAREN) {
        NextToken();
        if (IsTypeNameStart(g_tok.kind)) {
          int32_t t = ParseAbstractType(ParseTypeSpecifier());
          ExpectToken(TOK_RPAREN);
          size = SizeOfType(t);
        } else {
          int32_t n = ParseCommaExpression();
          ExpectToken(TOK_RPAREN);
          // Suffixes after the parenthesis belong to the operand, as in sizeof (a)[1]. The
          // returned node is ignored because the call updates g_type.
          ParsePostfix(n);
          size = SizeOfType(g_type);
        }
      } else {
        ParseUnary();
        size = SizeOfType(g_type);
      }
      g_type = TYPE_LONG;
      return NewConst(size, 0);
    }
    case TOK_LPAREN: {
      NextToken();
      if (IsTypeNameStart(g_tok.kind)) {
        int32_t t = ParseAbstractType(ParseTypeSpecifier());
        ExpectToken(TOK_RPAREN);
        // The operand is a unary expression, so (long)a + b casts a alone.
        int32_t n = PromoteExpression(ParseUnary());
        // A number changes its representation just between integer and float. Other casts leave
        // the node as it is and replace g_type.
        if (IsScalarType(t) && IsScalarType(g_type)) {
          if (t != TYPE_FLOAT && g_type == TYPE_FLOAT) n = NewUnary(NODE_FLOAT_TO_INT, n);
          else if (t == TYPE_FLOAT && g_type != TYPE_FLOAT) n = NewUnary(NODE_INT_TO_FLOAT, n);
        }
        g_type = t;
        return n;
      }
      int32_t n = ParseCommaExpression();
      ExpectToken(TOK_RPAREN);
      return ParsePostfix(n);
    }
    default:
      return ParsePostfix(ParsePrimary());
  }
}

using ParseFn = int32_t (*)();

// Parses one left-associative level, where next parses the level that binds tighter: 10 - 4 - 3
// groups as (10 - 4) - 3.
int32_t ParseBinaryLevel(ParseFn next, std::initializer_list<int32_t> ops) {
  int32_t l = next();
  for (;;) {
    int32_t op = g_tok.kind;
    bool match = false;
    for (int32_t o : ops) match |= o == op;
    // Without an operator the operand goes up unpromoted. This is how a plain variable reaches
    // ParseAssignment as a place.
    if (!match) return l;
    l = PromoteExpression(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(next());
    l = MakeBinaryNode(op, l, r, lt, g_type);
  }
}

// The precedence order is set by which function is passed as next, so 2 + 3 * 4 multiplies first.
int32_t ParseMultiplicative() { return ParseBinaryLevel(ParseUnary, {TOK_STAR, TOK_SLASH, TOK_PERCENT}); }
int32_t ParseAdditive() { return ParseBinaryLevel(ParseMultiplicative, {TOK_PLUS, TOK_MINUS}); }
int32_t ParseShift() { return ParseBinaryLevel(ParseAdditive, {TOK_SHR, TOK_SHL}); }

int32_t ParseRelational() {
  int32_t l = ParseShift();
  for (;;) {
    int32_t op = g_tok.kind;
    if (op != TOK_GT && op != TOK_GE && op != TOK_LT && op != TOK_LE) return l;
    l = PromoteExpression(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(ParseShift());
    int32_t rt = g_type;
    // each comparison kind is followed by its unsigned and its float form
    int32_t form;
    if (lt == TYPE_FLOAT || rt == TYPE_FLOAT) {
      if (lt != TYPE_FLOAT) l = NewUnary(NODE_INT_TO_FLOAT, l);
      if (rt != TYPE_FLOAT) r = NewUnary(NODE_INT_TO_FLOAT, r);
      form = NODE_GT_FLOAT - NODE_GT;
    } else {
      // Anything but two TYPE_LONG operands compares unsigned, pointers included. Against a
      // TYPE_ULONG 1, the value -1 counts as 4294967295, so -1 < 1 is false.
      form = lt == TYPE_LONG && rt == TYPE_LONG ? 0 : NODE_GT_UNSIGNED - NODE_GT;
    }
    // The distance measured from NODE_GT is applied to the other three comparisons too, so their
    // variants must keep the same spacing in NodeKind.
    l = NewBinary(static_cast<NodeKind>(OperatorKind(op) + form), l, r);
    g_type = TYPE_LONG;
  }
}

int32_t ParseEquality() {
  int32_t l = ParseRelational();
  while (g_tok.kind == TOK_EQ || g_tok.kind == TOK_NE) {
    int32_t op = g_tok.kind;
    l = PromoteExpression(l);
    NextToken();
    int32_t r = PromoteExpression(ParseRelational());
    l = NewBinary(OperatorKind(op), l, r);
    // Comparisons chain on the result: a == b == c compares the outcome of a == b with c.
    g_type = TYPE_LONG;
  }
  return l;
}

// Binds looser than equality, so a & b == c means a & (b == c). TOK_AMP is also address-of;
// ParseUnary takes it where an operand is expected.
int32_t ParseBitAnd() { return ParseBinaryLevel(ParseEquality, {TOK_AMP}); }
int32_t ParseBitXor() { return ParseBinaryLevel(ParseBitAnd, {TOK_XOR}); }
int32_t ParseBitOr() { return ParseBinaryLevel(ParseBitXor, {TOK_OR}); }

// Separate from ParseBinaryLevel because the result is TYPE_LONG whatever the operand types, with
// no scaling or arithmetic conversion.
int32_t ParseLogical(ParseFn next, int32_t op) {
  int32_t l = next();
  while (g_tok.kind == op) {
    l = PromoteExpression(l);
    NextToken();
    int32_t r = PromoteExpression(next());
    l = NewBinary(OperatorKind(op), l, r);
    g_type = TYPE_LONG;
  }
  return l;
}

int32_t ParseLogicalAnd() { return ParseLogical(ParseBitOr, TOK_ANDAND); }
int32_t ParseLogicalOr() { return ParseLogical(ParseLogicalAnd, TOK_OROR); }

int32_t ParseConditional() {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t c = ParseLogicalOr();
  if (g_tok.kind != TOK_QUESTION) return c;
  c = PromoteExpression(c);
  NextToken();
  // Both branches recurse at this level, so a ? b : c ? d : e groups to the right. An assignment
  // inside a branch needs parentheses.
  int32_t m = PromoteExpression(ParseConditional());
  int32_t mt = g_type;
  ExpectToken(TOK_COLON);
  int32_t l = PromoteExpression(ParseConditional());
  int32_t lt = g_type;
  // Both branches have been parsed by now and must be valid, but just the chosen node and its type
  // are returned.
  if (IsConstNode(c)) {
    if (ConstValue(c) != 0) {
      g_type = mt;
      return m;
    }
    g_type = lt;
    return l;
  }
  // A TYPE_LONG branch yields to the other type, so in c ? p : 0 and c ? 0 : p the result has the
  // type of p. TYPE_ULONG yields as well, except to TYPE_LONG.
  g_type = (lt == TYPE_LONG || (lt == TYPE_ULONG && mt != TYPE_LONG)) ? mt : lt;
  return NewConditional(c, m, l);
}

// The assignment (or compound assignment) to a variable of type lt; sets
// the type of its value.
NodeKind AssignKind(int32_t lt, bool compound) {
  switch (lt) {
    case TYPE_CHAR: g_type = TYPE_LONG; return compound ? NODE_COMPOUND_CHAR : NODE_ASSIGN_CHAR;
    case TYPE_UCHAR: g_type = TYPE_ULONG; return compound ? NODE_COMPOUND_UCHAR : NODE_ASSIGN_UCHAR;
    case TYPE_SHORT: g_type = TYPE_LONG; return compound ? NODE_COMPOUND_SHORT : NODE_ASSIGN_SHORT;
    case TYPE_USHORT: g_type = TYPE_ULONG; return compound ? NODE_COMPOUND_USHORT : NODE_ASSIGN_USHORT;
    // Types that fill 32 bits, pointers and floats among them, share the long store and keep their
    // own type.
    default: g_type = lt; return compound ? NODE_COMPOUND_LONG : NODE_ASSIGN_LONG;
  }
}

// The left side is not promoted because its value is unused, and g_type ends as the type of the
// last operand. With no comma the place passes through unchanged.
int32_t ParseCommaExpression() {
  int32_t l = ParseAssignment();
  while (g_tok.kind == TOK_COMMA) {
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    l = NewBinary(NODE_COMMA, l, r);
  }
  return l;
}

}  // namespace

// The left side is parsed as a conditional and checked to be a place once an assignment token
// follows. Recursion on the right makes a = b = 3 assign b first.
int32_t ParseAssignment() {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t l = ParseConditional();
  int32_t k = g_tok.kind;
  if (k == TOK_ASSIGN) {
    // Must come before the right side is parsed, while g_type still belongs to l.
    RequireLvalue(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    int32_t rt = g_type;
    if (lt == TYPE_FLOAT && rt != TYPE_FLOAT) r = NewUnary(NODE_INT_TO_FLOAT, r);
    else if (lt != TYPE_FLOAT && rt == TYPE_FLOAT) r = NewUnary(NODE_FLOAT_TO_INT, r);
    // Runs after the right side, because it sets g_type to the type of the assignment's value.
    NodeKind kind = AssignKind(lt, false);
    return NewBinary(kind, l, r);
  }
  if (k == TOK_STAR_ASSIGN || k == TOK_SLASH_ASSIGN || k == TOK_PERCENT_ASSIGN || k == TOK_PLUS_ASSIGN ||
      k == TOK_MINUS_ASSIGN || k == TOK_SHR_ASSIGN || k == TOK_SHL_ASSIGN || k == TOK_AMP_ASSIGN ||
      k == TOK_OR_ASSIGN || k == TOK_XOR_ASSIGN) {
    // Compound tokens lie at one fixed distance from their plain operators, so the token numbering
    // must keep that spacing.
    int32_t op = k - kCompoundAssignOffset;
    RequireLvalue(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    int32_t rt = g_type;
    if (!IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    if (lt == TYPE_FLOAT) {
      if (rt != TYPE_FLOAT) r = NewUnary(NODE_INT_TO_FLOAT, r);
      NodeKind fop = FloatOperatorKind(op);
      g_type = TYPE_FLOAT;
      // The long form fits because a float fills 32 bits; fop carries the float arithmetic.
      return NewCompound(NODE_COMPOUND_LONG, l, r, fop);
    }
    NodeKind opKind = OperatorKind(op);
    if (IsPointerType(lt)) {
      if (opKind != NODE_ADD && opKind != NODE_SUB) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      // As in pointer addition, p += 3 with a 4-byte target adds 12. Scaled changes g_type, so the
      // pointer type is set after it.
      r = Scaled(r, rt, PointerTargetSize(lt));
      g_type = lt;
      return NewCompound(NODE_COMPOUND_LONG, l, r, opKind);
    }
    if (rt == TYPE_FLOAT) r = NewUnary(NODE_FLOAT_TO_INT, r);
    // One unsigned operand is enough to select unsigned division, remainder or right shift.
    if (IsUnsignedType(lt) || IsUnsignedType(rt)) opKind = UnsignedKind(opKind);
    NodeKind kind = AssignKind(lt, true);
    return NewCompound(kind, l, r, opKind);
  }
  return l;
}

// Entry point for a full expression, commas included. The result is promoted, so callers get a
// value and not a place.
int32_t ParseExpression() { return PromoteExpression(ParseCommaExpression()); }

// Starts at ParseConditional, so a comma or an assignment token ends the constant and is left for
// the caller.
int32_t ParseConstantExpression() {
  int32_t bottom = g_poolBottom, top = g_poolTop;
  int32_t n = PromoteExpression(ParseConditional());
  if (!IsConstNode(n)) ThrowCompileError(COMPILE_ERROR_NO_CONSTANT);
  int32_t value = ConstValue(n);
  if (ConstIsFloat(n)) {
    float f = BitsToFloat(value);
    // Converting an out-of-range float to an integer is undefined in C++, so NaN becomes 0 and
    // large values clamp to the int32_t limits. In range the fraction is dropped: 2.9 gives 2.
    value = std::isnan(f) ? 0 : f >= 2147483648.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(f);
  }
  // Releases the nodes built since entry, which is possible because the value has been copied out.
  // No node index from this parse may be used afterwards.
  g_poolBottom = bottom;
  g_poolTop = top;
  return value;
}

}  // namespace compiler
