// Parse nodes and type nodes. Both live in one pool of 32-bit cells: a node
// is its index in the pool, its first cell holds its kind and the cells after
// it what the kind says below. Expression trees are built bottom-up by the
// expression parser and turned into code by the code generator one statement
// at a time; type nodes describe pointers, arrays, functions and structs.
#pragma once

#include <cstdint>

namespace compiler {

constexpr int kNodeCells = 8192;
extern int32_t g_pool[kNodeCells + 2];
extern int32_t g_poolBottom, g_poolTop;  // free cells: [bottom, top)
// Takes cells from the pool (from the bottom while a global declaration is
// read, so its types outlive the statement; from the top otherwise) and
// fills them with a, b, c, d. A full pool raises NODE_HEAP_FULL.
int32_t NewNode(int cells, int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0);

// ---------------------------------------------------------------- types
// A type is a negative TypeCode for a scalar, or the index of a type node
// whose first cell is TYPE_POINTER, TYPE_ARRAY, TYPE_STRUCT, TYPE_UNION or
// TYPE_FUNCTION.
enum TypeCode : int32_t {
  TYPE_LONG = -1, TYPE_SHORT = -2, TYPE_CHAR = -3, TYPE_ULONG = -4,
  TYPE_USHORT = -5, TYPE_UCHAR = -6, TYPE_FLOAT = -7,
  TYPE_POINTER = -8,   // [pointed type]
  TYPE_ARRAY = -9,     // [element type, element count]
  TYPE_STRUCT = -10,   // [size in bytes (-1 while the body is read), struct number]
  TYPE_UNION = -11,    // as TYPE_STRUCT
  TYPE_FUNCTION = -12, // [return type]
};

inline bool IsScalarType(int32_t t) { return t <= TYPE_LONG && t >= TYPE_FLOAT; }
inline bool IsUnsignedType(int32_t t) { return t == TYPE_ULONG || t == TYPE_USHORT || t == TYPE_UCHAR; }
inline bool IsNodeType(int32_t t, int32_t kind) { return t > 0 && g_pool[t] == kind; }
inline bool IsPointerType(int32_t t) { return IsNodeType(t, TYPE_POINTER); }
inline bool IsScalarOrPointerType(int32_t t) { return IsScalarType(t) || IsPointerType(t); }
inline bool IsStructType(int32_t t) { return IsNodeType(t, TYPE_STRUCT) || IsNodeType(t, TYPE_UNION); }

inline int32_t TypeKindOf(int32_t t) { return g_pool[t]; }
inline int32_t PointedType(int32_t pointer) { return g_pool[pointer + 1]; }
inline int32_t ElementType(int32_t array) { return g_pool[array + 1]; }
inline int32_t ElementCount(int32_t array) { return g_pool[array + 2]; }
inline int32_t ReturnType(int32_t function) { return g_pool[function + 1]; }
inline int32_t StructSize(int32_t s) { return g_pool[s + 1]; }
inline int32_t StructNumber(int32_t s) { return g_pool[s + 2]; }
inline void SetStructSize(int32_t s, int32_t size) { g_pool[s + 1] = size; }

inline int32_t NewPointerType(int32_t pointed) { return NewNode(2, TYPE_POINTER, pointed); }
inline int32_t NewArrayType(int32_t element, int32_t count) { return NewNode(3, TYPE_ARRAY, element, count); }
inline int32_t NewFunctionType(int32_t returnType) { return NewNode(2, TYPE_FUNCTION, returnType); }
// code is TYPE_STRUCT or TYPE_UNION; the size is set when the body ends.
inline int32_t NewStructType(int32_t code, int32_t number) { return NewNode(3, code, -1, number); }

// ---------------------------------------------------------------- expressions
// The kind of an expression node and what its cells hold. A "place" node
// (GLOBAL, FRAME, DEREF) stands for a variable: its code computes the
// variable's address, and PromoteExpression turns it into the LOAD_* node of
// the variable's type when its value is wanted.
//
// The kinds of the arithmetic, comparison and bit operators carry the number
// of their operator token; the unsigned form of an operator follows its
// signed form, and the float form of a comparison follows the unsigned one.
// No node number reaches the bytecode.
enum NodeKind : int32_t {
  NODE_CALL = -12,            // [callee, argument list (0: none)]; list cells are [argument, next]
  NODE_STRING = -31,          // [text-area offset of the literal, length with the NUL]

  NODE_GLOBAL = 1,            // [image address, symbol index]: a global variable (place)
  NODE_LOAD_GLOBAL_LONG,      // [image address, symbol index]: its 32-bit value
  NODE_LOAD_GLOBAL_CHAR,      //   ... a signed byte, widened
  NODE_LOAD_GLOBAL_UCHAR,     //   ... an unsigned byte, widened
  NODE_LOAD_GLOBAL_SHORT,     //   ... a signed 16-bit word, widened
  NODE_LOAD_GLOBAL_USHORT,    //   ... an unsigned 16-bit word, widened
  NODE_FRAME,                 // [offset from the frame register]: a local or parameter (place)
  NODE_LOAD_FRAME_LONG,       // [offset]: its value, widened as the global loads
  NODE_LOAD_FRAME_CHAR,
  NODE_LOAD_FRAME_UCHAR,
  NODE_LOAD_FRAME_SHORT,
  NODE_LOAD_FRAME_USHORT,
  NODE_CONST,                 // [value or float bits, non-zero for a float]
  NODE_FUNCTION,              // [symbol index]: a function's address
  NODE_DEREF,                 // [address expression]: the variable it points at (place)
  NODE_LOAD_POINTER_LONG,     // [address expression]: the value there, widened as above
  NODE_LOAD_POINTER_CHAR,
  NODE_LOAD_POINTER_UCHAR,
  NODE_LOAD_POINTER_SHORT,
  NODE_LOAD_POINTER_USHORT,
  NODE_ADDRESS,               // [place node of a GLOBAL or FRAME]: its address (&x, arrays)
  NODE_NEG,                   // [operand]: 0 - operand
  NODE_LOGICAL_NOT,           // [operand]: operand == 0
  NODE_BIT_NOT,               // [operand]: ~operand

  NODE_POST_ADD = 27,         // [place, step]: the 32-bit value, then value += step (x++ of long, pointer)
  NODE_PRE_ADD,               // [place, step]: value += step, then the value
  NODE_POST_INC_BYTE,         // [place]: x++ of a byte
  NODE_PRE_INC_BYTE,          // [place]: ++x
  NODE_POST_DEC_BYTE,         // [place]: x--
  NODE_PRE_DEC_BYTE,          // [place]: --x
  NODE_POST_INC_WORD,         // [place]: the same four on a 16-bit word
  NODE_PRE_INC_WORD,
  NODE_POST_DEC_WORD,
  NODE_PRE_DEC_WORD,

  // Binary operators: [left, right].
  NODE_MUL = 37,
  NODE_MUL_UNSIGNED,
  NODE_DIV,
  NODE_DIV_UNSIGNED,
  NODE_MOD,
  NODE_MOD_UNSIGNED,
  NODE_ADD,
  NODE_SUB,
  NODE_SAR,                   // >> of a signed value
  NODE_SHR,                   // >> of an unsigned value
  NODE_SHL,
  NODE_SHL_UNSIGNED,
  NODE_GT,                    // comparisons: [left, right], value 0 or 1
  NODE_GT_UNSIGNED,
  NODE_GT_FLOAT,
  NODE_GE,
  NODE_GE_UNSIGNED,
  NODE_GE_FLOAT,
  NODE_LT,
  NODE_LT_UNSIGNED,
  NODE_LT_FLOAT,
  NODE_LE,
  NODE_LE_UNSIGNED,
  NODE_LE_FLOAT,
  NODE_EQ,
  NODE_NE,
  NODE_AND,
  NODE_OR,
  NODE_XOR,
  NODE_LOGICAL_AND,
  NODE_LOGICAL_OR,
  NODE_CONDITIONAL,           // [test, value when true, value when false]

  NODE_ASSIGN_LONG,           // [place, value]: stores 32 bits (long, pointer, float)
  NODE_ASSIGN_CHAR,           // [place, value]: stores a byte, the value is the widened byte
  NODE_ASSIGN_UCHAR,
  NODE_ASSIGN_SHORT,          // [place, value]: stores a 16-bit word
  NODE_ASSIGN_USHORT,
  NODE_COMPOUND_LONG,         // [place, value, operator kind]: place = place op value
  NODE_COMPOUND_CHAR,
  NODE_COMPOUND_UCHAR,
  NODE_COMPOUND_SHORT,
  NODE_COMPOUND_USHORT,
  NODE_COMMA,                 // [left, right]: both, the value of right

  NODE_FLOAT_TO_INT = 90,     // [operand]: truncated
  NODE_INT_TO_FLOAT,          // [operand]
  NODE_FMUL,                  // float operators: [left, right]
  NODE_FDIV,
  NODE_FMOD,
  NODE_FADD,
  NODE_FSUB,
  NODE_FNEG,                  // [operand]
};

inline NodeKind KindOf(int32_t node) { return static_cast<NodeKind>(g_pool[node]); }
// Unary nodes, DEREF, ADDRESS, the loads through a pointer, increments.
inline int32_t OperandOf(int32_t node) { return g_pool[node + 1]; }
// Binary operators, assignments (left is the place), comma.
inline int32_t LeftOf(int32_t node) { return g_pool[node + 1]; }
inline int32_t RightOf(int32_t node) { return g_pool[node + 2]; }
inline int32_t CompoundOperatorOf(int32_t node) { return g_pool[node + 3]; }
inline int32_t StepOf(int32_t node) { return g_pool[node + 2]; }
inline int32_t TestOf(int32_t node) { return g_pool[node + 1]; }
inline int32_t WhenTrueOf(int32_t node) { return g_pool[node + 2]; }
inline int32_t WhenFalseOf(int32_t node) { return g_pool[node + 3]; }
inline int32_t ConstValue(int32_t node) { return g_pool[node + 1]; }
inline bool ConstIsFloat(int32_t node) { return g_pool[node + 2] != 0; }
inline int32_t GlobalAddress(int32_t node) { return g_pool[node + 1]; }
inline int32_t GlobalSymbol(int32_t node) { return g_pool[node + 2]; }
inline int32_t FrameOffset(int32_t node) { return g_pool[node + 1]; }
inline int32_t FunctionSymbol(int32_t node) { return g_pool[node + 1]; }
inline int32_t StringTextOffset(int32_t node) { return g_pool[node + 1]; }
inline int32_t StringLength(int32_t node) { return g_pool[node + 2]; }
inline int32_t CalleeOf(int32_t node) { return g_pool[node + 1]; }
inline int32_t ArgumentsOf(int32_t node) { return g_pool[node + 2]; }
inline int32_t ArgumentOf(int32_t list) { return g_pool[list]; }
inline int32_t NextArgument(int32_t list) { return g_pool[list + 1]; }

inline bool IsConstNode(int32_t node) { return KindOf(node) == NODE_CONST; }
inline bool IsPlaceNode(int32_t node) {
  NodeKind k = KindOf(node);
  return k == NODE_GLOBAL || k == NODE_FRAME || k == NODE_DEREF;
}

inline int32_t NewUnary(NodeKind kind, int32_t operand) { return NewNode(2, kind, operand); }
inline int32_t NewBinary(NodeKind kind, int32_t left, int32_t right) { return NewNode(3, kind, left, right); }
inline int32_t NewConst(int32_t value, int32_t isFloat) { return NewNode(3, NODE_CONST, value, isFloat); }
inline int32_t NewGlobal(NodeKind kind, int32_t address, int32_t symbol) { return NewNode(3, kind, address, symbol); }
inline int32_t NewFrame(NodeKind kind, int32_t offset) { return NewNode(2, kind, offset); }
inline int32_t NewFunctionRef(int32_t symbol) { return NewNode(2, NODE_FUNCTION, symbol); }
inline int32_t NewString(int32_t textOffset, int32_t length) { return NewNode(3, NODE_STRING, textOffset, length); }
inline int32_t NewCall(int32_t callee, int32_t arguments) { return NewNode(3, NODE_CALL, callee, arguments); }
inline int32_t NewArgument(int32_t argument, int32_t next) { return NewNode(2, argument, next); }
inline int32_t NewStep(NodeKind kind, int32_t place, int32_t step) { return NewNode(3, kind, place, step); }
inline int32_t NewConditional(int32_t test, int32_t whenTrue, int32_t whenFalse) {
  return NewNode(4, NODE_CONDITIONAL, test, whenTrue, whenFalse);
}
inline int32_t NewCompound(NodeKind kind, int32_t place, int32_t value, NodeKind op) {
  return NewNode(4, kind, place, value, op);
}

}  // namespace compiler
