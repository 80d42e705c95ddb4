// Expression parsing: precedence levels, promotions, conversions between
// integers, floats and pointers, and constant folding into parse nodes.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "script/compiler/compiler_state.h"

namespace compiler {

int32_t g_type = TYPE_LONG;
int g_expressionDepth = 0;
int g_statementDepth = 0;

namespace {

int32_t SymbolIndex(const SymbolEntry* s) { return static_cast<int32_t>(s - g_work->symbols); }
bool IsConst(int32_t n) { return Cell(n, 0) == 13; }
int32_t MakeConst(int32_t value, int32_t isFloat) { return NewNode(3, 13, value, isFloat); }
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
float ConstAsFloat(int32_t n) {
  return Cell(n, 2) ? BitsToFloat(Cell(n, 1)) : static_cast<float>(Cell(n, 1));
}
int32_t PointerTargetSize(int32_t t) { return SizeOfType(Cell(t, 1)); }

int32_t ParseUnary();
int32_t ParseConditional();

int32_t MakeDereference(int32_t node) {
  int32_t t = g_type, result;
  if (IsPointerType(t)) result = Cell(t, 1);
  else if (t == TYPE_LONG || t == TYPE_ULONG || t == TYPE_SHORT || t == TYPE_USHORT) result = TYPE_CHAR;
  else ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  g_type = result;
  if (Cell(node, 0) == 21) return Cell(node, 1);
  return NewNode(2, 15, node);
}

void RequireLvalue(int32_t node) {
  int32_t k = Cell(node, 0);
  if (!((k == 1 || k == 7 || k == 15) && IsScalarOrPointerType(g_type)))
    ThrowCompileError(COMPILE_ERROR_NO_VARIABLE);
}

int32_t Scaled(int32_t index, int32_t indexType, int32_t size) {
  return MakeBinaryNode(TOK_STAR, index, MakeConst(size, 0), indexType, TYPE_LONG);
}

int32_t FoldIntegers(int32_t op, int32_t a, int32_t b, int32_t lt, int32_t rt) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  int32_t type = TYPE_LONG;
  uint32_t r;
  switch (op) {
    case 37: case 38: r = ua * ub; break;
    case 39: case 41:
      if (b == 0) ThrowCompileError(COMPILE_ERROR_DIVIDE_BY_ZERO);
      if (a == INT32_MIN && b == -1) r = op == 39 ? ua : 0;
      else r = static_cast<uint32_t>(op == 39 ? a / b : a % b);
      break;
    case 40: case 42:
      if (b == 0) ThrowCompileError(COMPILE_ERROR_DIVIDE_BY_ZERO);
      r = op == 40 ? ua / ub : ua % ub;
      break;
    case 43: case 44:
      if (IsPointerType(lt)) {
        ub *= static_cast<uint32_t>(PointerTargetSize(lt));
        type = lt;
      } else if (IsPointerType(rt)) {
        ua *= static_cast<uint32_t>(PointerTargetSize(rt));
        type = rt;
      }
      r = op == 43 ? ua + ub : ua - ub;
      break;
    case 45: r = static_cast<uint32_t>(a >> (b & 31)); break;
    case 46: r = ua >> (b & 31); break;
    case 47: case 48: r = ua << (b & 31); break;
    case 63: r = ua & ub; break;
    case 64: r = ua | ub; break;
    case 65: r = ua ^ ub; break;
    default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
  g_type = type;
  return MakeConst(static_cast<int32_t>(r), 0);
}

int32_t ParseCommaExpression();

}  // namespace

int32_t PromoteExpression(int32_t node) {
  int32_t t = g_type;
  int32_t k = Cell(node, 0);
  bool var = k == 1 || k == 7 || k == 15;
  auto load = [&](int32_t globalKind, int32_t frameKind, int32_t pointerKind) {
    if (k == 1) return NewNode(3, globalKind, Cell(node, 1), Cell(node, 2));
    if (k == 7) return NewNode(2, frameKind, Cell(node, 1));
    return NewNode(2, pointerKind, Cell(node, 1));
  };
  switch (t) {
    case TYPE_CHAR: g_type = TYPE_LONG; return var ? load(3, 9, 17) : node;
    case TYPE_UCHAR: g_type = TYPE_ULONG; return var ? load(4, 10, 18) : node;
    case TYPE_SHORT: g_type = TYPE_LONG; return var ? load(5, 11, 19) : node;
    case TYPE_USHORT: g_type = TYPE_ULONG; return var ? load(6, 12, 20) : node;
    case TYPE_LONG: case TYPE_ULONG: case TYPE_FLOAT: return var ? load(2, 8, 16) : node;
    default: break;
  }
  if (IsPointerType(t)) return var ? load(2, 8, 16) : node;
  if (IsNodeType(t, TYPE_ARRAY)) {
    g_type = NewNode(2, TYPE_POINTER, Cell(t, 1));
    if (k == 15) return Cell(node, 1);
    return NewNode(2, 21, node);
  }
  ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
}

int32_t MakeBinaryNode(int32_t op, int32_t l, int32_t r, int32_t lt, int32_t rt) {
  if (IsConst(l) && IsConst(r)) {
    if (!Cell(l, 2) && !Cell(r, 2)) return FoldIntegers(op, Cell(l, 1), Cell(r, 1), lt, rt);
    float a = ConstAsFloat(l), b = ConstAsFloat(r), v;
    switch (op) {
      case 37: v = a * b; break;
      case 39: v = a / b; break;
      case 41: v = std::fmod(a, b); break;
      case 43: v = a + b; break;
      case 44: v = a - b; break;
      default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    }
    g_type = TYPE_FLOAT;
    return MakeConst(FloatToBits(v), 1);
  }
  if (lt == TYPE_FLOAT || rt == TYPE_FLOAT) {
    if (!IsScalarType(lt) || !IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    if (lt != TYPE_FLOAT) l = NewNode(2, 91, l);
    if (rt != TYPE_FLOAT) r = NewNode(2, 91, r);
    int32_t kind;
    switch (op) {
      case 37: kind = 92; break;
      case 39: kind = 93; break;
      case 41: kind = 94; break;
      case 43: kind = 95; break;
      case 44: kind = 96; break;
      default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    }
    g_type = TYPE_FLOAT;
    return NewNode(3, kind, l, r);
  }
  if (op == 43 || op == 37 || op == 64 || op == 65 || op == 63) {
    int32_t lk = Cell(l, 0);
    if (IsConst(l) || (!IsConst(r) && (lk == 2 || lk == 8))) {
      std::swap(l, r);
      std::swap(lt, rt);
    }
  }
  if (op == 43) {
    if (IsScalarType(lt) && IsScalarType(rt)) {
      g_type = CommonArithmeticType(lt, rt);
      return NewNode(3, 43, l, r);
    }
    bool leftPointer = IsPointerType(lt) && IsScalarType(rt);
    bool rightPointer = IsScalarType(lt) && IsPointerType(rt);
    if (!leftPointer && !rightPointer) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    int32_t pointer = leftPointer ? l : r, pointerType = leftPointer ? lt : rt;
    int32_t index = leftPointer ? r : l, indexType = leftPointer ? rt : lt;
    index = Scaled(index, indexType, PointerTargetSize(pointerType));
    g_type = pointerType;
    if (Cell(pointer, 0) == 21 && Cell(Cell(pointer, 1), 0) == 7 && IsConst(index)) {
      int32_t offset = Cell(Cell(pointer, 1), 1) + Cell(index, 1);
      return NewNode(2, 21, NewNode(2, 7, offset));
    }
    return leftPointer ? NewNode(3, 43, pointer, index) : NewNode(3, 43, index, pointer);
  }
  if (op == 44) {
    if (IsScalarType(lt) && IsScalarType(rt)) {
      g_type = CommonArithmeticType(lt, rt);
      return NewNode(3, 44, l, r);
    }
    if (IsPointerType(lt) && IsScalarType(rt)) {
      r = Scaled(r, rt, PointerTargetSize(lt));
      g_type = lt;
      return NewNode(3, 44, l, r);
    }
    if (IsPointerType(lt) && IsPointerType(rt)) {
      CheckSameType(lt, rt);
      int32_t size = PointerTargetSize(lt);
      int32_t difference = NewNode(3, 44, l, r);
      g_type = TYPE_LONG;
      if (size == 1) return difference;
      return NewNode(3, 40, difference, MakeConst(size, 0));
    }
    ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
  if (!IsScalarType(lt) || !IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  int32_t type = CommonArithmeticType(lt, rt);
  g_type = type;
  if (IsConst(r) && Cell(r, 1) == 1 && (op == 37 || op == 39)) return l;
  if (IsUnsignedType(type) && (op == 37 || op == 39 || op == 41 || op == 45 || op == 47)) op += 1;
  return NewNode(3, op, l, r);
}

namespace {

int32_t MakeIncrement(int32_t node, bool prefix, bool increment) {
  RequireLvalue(node);
  int32_t t = g_type;
  if (t == TYPE_CHAR || t == TYPE_UCHAR) {
    g_type = TYPE_LONG;
    return NewNode(2, prefix ? (increment ? 30 : 32) : (increment ? 29 : 31), node);
  }
  if (t == TYPE_SHORT || t == TYPE_USHORT) {
    g_type = TYPE_LONG;
    return NewNode(2, prefix ? (increment ? 34 : 36) : (increment ? 33 : 35), node);
  }
  int32_t step = IsPointerType(t) ? PointerTargetSize(t) : 1;
  return NewNode(3, prefix ? 28 : 27, node, increment ? step : -step);
}

int32_t ParseMember(int32_t node) {
  int32_t number = Cell(g_type, 2);
  int32_t savedSuffix = g_decl.memberSuffix;
  g_decl.memberSuffix = number;
  NextToken();
  g_decl.memberSuffix = savedSuffix;
  if (g_tok.kind != TOK_IDENT || g_tok.symbol->kind != SYMBOL_MEMBER) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  int32_t offset = g_tok.symbol->place;
  g_type = g_tok.symbol->info;
  NextToken();
  switch (Cell(node, 0)) {
    case 7: return NewNode(2, 7, Cell(node, 1) + offset);
    case 15:
      if (offset == 0) return node;
      return NewNode(2, 15, NewNode(3, 43, Cell(node, 1), MakeConst(offset, 0)));
    case 1: return NewNode(2, 15, NewNode(3, 43, node, MakeConst(offset, 0)));
    default: ThrowCompileError(COMPILE_ERROR_BAD_EXPRESSION);
  }
}

int32_t ParsePostfix(int32_t node) {
  for (;;) {
    int32_t k = g_tok.kind;
    if (k == TOK_LBRACKET) {
      node = PromoteExpression(node);
      int32_t nt = g_type;
      NextToken();
      int32_t index = ParseExpression();
      int32_t it = g_type;
      ExpectToken(TOK_RBRACKET);
      node = MakeBinaryNode(TOK_PLUS, node, index, nt, it);
      node = MakeDereference(node);
    } else if (k == TOK_LPAREN) {
      if (!IsNodeType(g_type, TYPE_FUNCTION)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      int32_t ret = Cell(g_type, 1);
      NextToken();
      int32_t list = 0;
      while (g_tok.kind != TOK_RPAREN) {
        int32_t arg = PromoteExpression(ParseAssignment());
        list = NewNode(2, arg, list);
        if (g_tok.kind != TOK_COMMA) break;
        NextToken();
      }
      ExpectToken(TOK_RPAREN);
      node = NewNode(3, -12, node, list);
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
  if (Cell(node, 0) == 14 && IsNodeType(g_type, TYPE_FUNCTION)) g_type = NewNode(2, TYPE_POINTER, g_type);
  return node;
}

int32_t ParsePrimary() {
  switch (g_tok.kind) {
    case TOK_CONST: {
      int32_t node = MakeConst(g_tok.value, g_tok.isFloat);
      g_type = g_tok.isFloat ? TYPE_FLOAT : TYPE_LONG;
      NextToken();
      return node;
    }
    case TOK_STRING: {
      g_tok.joining = true;
      while (NextToken() == TOK_STRING) {
      }
      g_tok.joining = false;
      int32_t length = g_tok.stringLength;
      int32_t node = NewNode(3, -31, static_cast<int32_t>(g_tok.stringStart - g_work->text), length);
      g_type = NewNode(3, TYPE_ARRAY, TYPE_CHAR, length);
      return node;
    }
    case TOK_IDENT: {
      SymbolEntry* s = g_tok.symbol;
      if (s->kind == SYMBOL_NEW && IsLocalSymbol(s)) s = g_tok.globalSymbol;
      switch (s->kind) {
        case SYMBOL_GLOBAL_VARIABLE: {
          g_type = s->info;
          NextToken();
          return NewNode(3, 1, s->place, SymbolIndex(s));
        }
        case SYMBOL_FRAME_VARIABLE:
          g_type = s->info;
          NextToken();
          return NewNode(2, 7, s->place);
        case SYMBOL_FUNCTION:
          g_type = NewNode(2, TYPE_FUNCTION, s->info);
          NextToken();
          return NewNode(2, 14, SymbolIndex(s));
        case SYMBOL_NEW: {
          FunctionEntry* row = FindFunctionRow(s->name);
          NextToken();
          if (!row && g_tok.kind != TOK_LPAREN) ThrowCompileError(COMPILE_ERROR_UNDEFINED_NAME);
          s->kind = SYMBOL_FUNCTION;
          s->info = row ? row->returnType : TYPE_LONG;
          s->place = NewLabel();
          g_type = NewNode(2, TYPE_FUNCTION, s->info);
          return NewNode(2, 14, SymbolIndex(s));
        }
        default: ThrowCompileError(COMPILE_ERROR_UNDEFINED_NAME);
      }
    }
    default: ThrowCompileError(COMPILE_ERROR_BAD_EXPRESSION);
  }
}

int32_t ParseUnary() {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t k = g_tok.kind;
  switch (k) {
    case TOK_NOT: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      return NewNode(2, 23, n);
    }
    case TOK_TILDE: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      if (!IsScalarType(g_type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      if (IsConst(n)) {
        g_type = TYPE_LONG;
        return MakeConst(~Cell(n, 1), 0);
      }
      return NewNode(2, 24, n);
    }
    case TOK_MINUS: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      if (!IsScalarType(g_type)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      if (IsConst(n)) {
        if (Cell(n, 2)) return MakeConst(static_cast<int32_t>(static_cast<uint32_t>(Cell(n, 1)) ^ 0x80000000u), 1);
        return MakeConst(static_cast<int32_t>(0u - static_cast<uint32_t>(Cell(n, 1))), 0);
      }
      return NewNode(2, g_type == TYPE_FLOAT ? 97 : 22, n);
    }
    case TOK_STAR: {
      NextToken();
      int32_t n = PromoteExpression(ParseUnary());
      return MakeDereference(n);
    }
    case TOK_AMP: {
      NextToken();
      int32_t n = ParseUnary();
      int32_t nk = Cell(n, 0);
      if (nk == 1 || nk == 7) {
        g_type = NewNode(2, TYPE_POINTER, g_type);
        return NewNode(2, 21, n);
      }
      if (nk == 15) {
        g_type = NewNode(2, TYPE_POINTER, g_type);
        return Cell(n, 1);
      }
      if (nk == 14) return n;
      ThrowCompileError(COMPILE_ERROR_NO_VARIABLE);
    }
    case TOK_INC:
    case TOK_DEC: {
      NextToken();
      int32_t n = ParseUnary();
      return MakeIncrement(n, true, k == TOK_INC);
    }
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
          ParsePostfix(n);
          size = SizeOfType(g_type);
        }
      } else {
        ParseUnary();
        size = SizeOfType(g_type);
      }
      g_type = TYPE_LONG;
      return MakeConst(size, 0);
    }
    case TOK_LPAREN: {
      NextToken();
      if (IsTypeNameStart(g_tok.kind)) {
        int32_t t = ParseAbstractType(ParseTypeSpecifier());
        ExpectToken(TOK_RPAREN);
        int32_t n = PromoteExpression(ParseUnary());
        if (IsScalarType(t) && IsScalarType(g_type)) {
          if (t != TYPE_FLOAT && g_type == TYPE_FLOAT) n = NewNode(2, 90, n);
          else if (t == TYPE_FLOAT && g_type != TYPE_FLOAT) n = NewNode(2, 91, n);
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

int32_t ParseBinaryLevel(ParseFn next, std::initializer_list<int32_t> ops) {
  int32_t l = next();
  for (;;) {
    int32_t op = g_tok.kind;
    bool match = false;
    for (int32_t o : ops) match |= o == op;
    if (!match) return l;
    l = PromoteExpression(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(next());
    l = MakeBinaryNode(op, l, r, lt, g_type);
  }
}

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
    int32_t kind;
    if (lt == TYPE_FLOAT || rt == TYPE_FLOAT) {
      if (lt != TYPE_FLOAT) l = NewNode(2, 91, l);
      if (rt != TYPE_FLOAT) r = NewNode(2, 91, r);
      kind = op + 2;
    } else {
      kind = lt == TYPE_LONG && rt == TYPE_LONG ? op : op + 1;
    }
    l = NewNode(3, kind, l, r);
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
    l = NewNode(3, op, l, r);
    g_type = TYPE_LONG;
  }
  return l;
}

int32_t ParseBitAnd() { return ParseBinaryLevel(ParseEquality, {TOK_AMP}); }
int32_t ParseBitXor() { return ParseBinaryLevel(ParseBitAnd, {TOK_XOR}); }
int32_t ParseBitOr() { return ParseBinaryLevel(ParseBitXor, {TOK_OR}); }

int32_t ParseLogical(ParseFn next, int32_t op) {
  int32_t l = next();
  while (g_tok.kind == op) {
    l = PromoteExpression(l);
    NextToken();
    int32_t r = PromoteExpression(next());
    l = NewNode(3, op, l, r);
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
  int32_t m = PromoteExpression(ParseConditional());
  int32_t mt = g_type;
  ExpectToken(TOK_COLON);
  int32_t l = PromoteExpression(ParseConditional());
  int32_t lt = g_type;
  if (IsConst(c)) {
    if (Cell(c, 1) != 0) {
      g_type = mt;
      return m;
    }
    g_type = lt;
    return l;
  }
  g_type = (lt == TYPE_LONG || (lt == TYPE_ULONG && mt != TYPE_LONG)) ? mt : lt;
  return NewNode(4, 68, c, m, l);
}

int32_t AssignKind(int32_t lt, int32_t plainKind) {
  switch (lt) {
    case TYPE_CHAR: g_type = TYPE_LONG; return plainKind + 1;
    case TYPE_UCHAR: g_type = TYPE_ULONG; return plainKind + 2;
    case TYPE_SHORT: g_type = TYPE_LONG; return plainKind + 3;
    case TYPE_USHORT: g_type = TYPE_ULONG; return plainKind + 4;
    default: g_type = lt; return plainKind;
  }
}

int32_t ParseCommaExpression() {
  int32_t l = ParseAssignment();
  while (g_tok.kind == TOK_COMMA) {
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    l = NewNode(3, 79, l, r);
  }
  return l;
}

}  // namespace

int32_t ParseAssignment() {
  NestingGuard guard(g_expressionDepth, kMaxExpressionNesting);
  int32_t l = ParseConditional();
  int32_t k = g_tok.kind;
  if (k == TOK_ASSIGN) {
    RequireLvalue(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    int32_t rt = g_type;
    if (lt == TYPE_FLOAT && rt != TYPE_FLOAT) r = NewNode(2, 91, r);
    else if (lt != TYPE_FLOAT && rt == TYPE_FLOAT) r = NewNode(2, 90, r);
    int32_t kind = AssignKind(lt, 69);
    return NewNode(3, kind, l, r);
  }
  if (k == 137 || k == 139 || k == 141 || k == 143 || k == 144 || k == 145 || k == 147 ||
      k == 163 || k == 164 || k == 165) {
    int32_t op = k - 100;
    RequireLvalue(l);
    int32_t lt = g_type;
    NextToken();
    int32_t r = PromoteExpression(ParseAssignment());
    int32_t rt = g_type;
    if (!IsScalarType(rt)) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
    if (lt == TYPE_FLOAT) {
      if (rt != TYPE_FLOAT) r = NewNode(2, 91, r);
      int32_t fop;
      switch (op) {
        case 37: fop = 92; break;
        case 39: fop = 93; break;
        case 41: fop = 94; break;
        case 43: fop = 95; break;
        case 44: fop = 96; break;
        default: ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      }
      g_type = TYPE_FLOAT;
      return NewNode(4, 74, l, r, fop);
    }
    if (IsPointerType(lt)) {
      if (op != 43 && op != 44) ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
      r = Scaled(r, rt, PointerTargetSize(lt));
      g_type = lt;
      return NewNode(4, 74, l, r, op);
    }
    if (rt == TYPE_FLOAT) r = NewNode(2, 90, r);
    if ((IsUnsignedType(lt) || IsUnsignedType(rt)) &&
        (op == 37 || op == 39 || op == 41 || op == 45 || op == 47))
      op += 1;
    int32_t kind = AssignKind(lt, 74);
    return NewNode(4, kind, l, r, op);
  }
  return l;
}

int32_t ParseExpression() { return PromoteExpression(ParseCommaExpression()); }

int32_t ParseConstantExpression() {
  int32_t bottom = g_poolBottom, top = g_poolTop;
  int32_t n = PromoteExpression(ParseConditional());
  if (!IsConst(n)) ThrowCompileError(COMPILE_ERROR_NO_CONSTANT);
  int32_t value = Cell(n, 1);
  if (Cell(n, 2)) {
    float f = BitsToFloat(value);
    value = std::isnan(f) ? 0 : f >= 2147483648.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(f);
  }
  g_poolBottom = bottom;
  g_poolTop = top;
  return value;
}

}  // namespace compiler
