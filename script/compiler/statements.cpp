// Statements and function bodies: the frame code, every statement's jump
// sequence, switch tests woven into the body, and goto labels.
#include "script/compiler/compiler_state.h"
#include "script/vm/opcodes.h"

namespace compiler {

namespace {

struct StatementState {
  int32_t exitLabel;
  int32_t breakLabel;
  int32_t continueLabel;
  int switchRegister;
  int32_t defaultLabel;
  int32_t nextTestLabel;
  bool pendingReturn;
  // Code offset of the operand of the newest leave that a return before
  // the end of the body emitted. The frame size is known only at the end of
  // the body; until then each such operand holds the offset of the one
  // before it (0 ends the chain, as for labels).
  uint32_t leaveChain;
};
StatementState g_st;

void ParseStatement();

// A return before the end of the body closes the frame where it stands
// (leave, ret) instead of jumping to the function's own leave and ret: the
// same effect without the jump, one byte longer. It does so only while the
// module's code is that many bytes shorter than without its shortcuts
// (g_codeBytesSaved); otherwise it jumps.
void FlushPendingReturn() {
  if (!g_st.pendingReturn) return;
  EmitRegisterMove(0, true);
  const int32_t extra = InstructionBytes(OP_LEAVE) + InstructionBytes(OP_RET) - InstructionBytes(OP_JMP);
  if (g_codeBytesSaved >= extra) {
    g_codeBytesSaved -= extra;
    EmitCodeByte(OP_LEAVE);
    const uint32_t previous = g_st.leaveChain;
    g_st.leaveChain = g_imageBuild.codeLength;
    EmitCodeDword(previous);
    EmitCodeByte(OP_RET);
  } else {
    EmitJump(g_st.exitLabel);
  }
  g_reachable = false;
  g_st.pendingReturn = false;
}

// A condition parsed and branched on, its nodes dropped afterwards.
void BranchOnCondition(bool jumpIfTrue, int32_t label) {
  int32_t top = g_poolTop;
  GenerateBranch(ParseExpression(), jumpIfTrue, label);
  g_poolTop = top;
}

void ParseExpressionStatement() {
  int32_t top = g_poolTop;
  GenerateValue(ParseExpression());
  g_poolTop = top;
}

void ParseBlock() {
  NextToken();
  while (g_tok.kind != TOK_RBRACE) {
    ParseStatement();
    FlushPendingReturn();
  }
  NextToken();
}

void ParseIf() {
  NextToken();
  ExpectToken(TOK_LPAREN);
  int32_t e = NewLabel();
  BranchOnCondition(false, e);
  ExpectToken(TOK_RPAREN);
  ParseStatement();
  FlushPendingReturn();
  if (g_tok.kind == TOK_ELSE) {
    NextToken();
    int32_t x = 0;
    if (g_reachable) {
      x = NewLabel();
      EmitJump(x);
    }
    DefineLabel(e);
    ParseStatement();
    FlushPendingReturn();
    if (x) DefineLabel(x);
  } else {
    DefineLabel(e);
  }
}

// Whether a condition's branch on true is exactly as long as its branch on
// false: every test in it ends in one conditional jump either way. A
// constant tested in it jumps on one side only.
bool BranchesAlike(int32_t node) {
  switch (KindOf(node)) {
    case NODE_CONST: return false;
    case NODE_LOGICAL_NOT: return BranchesAlike(OperandOf(node));
    case NODE_LOGICAL_AND: case NODE_LOGICAL_OR: return BranchesAlike(LeftOf(node)) && BranchesAlike(RightOf(node));
    default: return true;
  }
}

// A loop's condition is held in the pool while its body is compiled only
// while three quarters of the pool stay free, so a body keeps room for its
// statements however deep loops nest.
constexpr int32_t kFreeCellsForBody = kNodeCells / 4 * 3;

// while (condition) body. As a for loop, the condition is tested at the
// bottom, after one jump from the top, when its branches are alike and the
// pool has room. A body that cannot fall through to its end needs no jump
// back with the test at the top, where the test at the bottom still needs
// the jump in, so those 5 bytes are held back from the module's savings
// before the body (nothing is moved when the savings are short) and given
// back when the body's end is reachable.
void ParseWhile() {
  StatementState saved = g_st;
  g_st.breakLabel = NewLabel();
  const int32_t jumpBytes = InstructionBytes(OP_JMP);
  int32_t top = g_poolTop;
  int32_t test = 0;  // the label of the test at the bottom, 0: tested at the top
  int32_t t = NewLabel();
  NextToken();
  ExpectToken(TOK_LPAREN);
  int32_t condition = ParseExpression();
  ExpectToken(TOK_RPAREN);
  if (g_tok.kind == TOK_SEMI) {
    DefineLabel(t);
    g_st.continueLabel = t;
    GenerateBranch(condition, true, g_st.continueLabel);
    g_poolTop = top;
    NextToken();
  } else {
    if (BranchesAlike(condition) && g_poolTop - g_poolBottom >= kFreeCellsForBody && g_codeBytesSaved >= jumpBytes) {
      g_codeBytesSaved -= jumpBytes;
      test = NewLoopLabel();
      EmitJump(test);
      DefineLabel(t);
      g_st.continueLabel = test;
    } else {
      DefineLabel(t);
      g_st.continueLabel = t;
      GenerateBranch(condition, false, g_st.breakLabel);
      g_poolTop = top;
    }
    ParseStatement();
    FlushPendingReturn();
    if (test) {
      if (g_reachable) g_codeBytesSaved += jumpBytes;
      DefineLabel(test);
      GenerateBranch(condition, true, t);
      g_poolTop = top;
    } else if (g_reachable) {
      EmitJump(g_st.continueLabel);
    }
  }
  DefineLabel(g_st.breakLabel);
  g_st.breakLabel = saved.breakLabel;
  g_st.continueLabel = saved.continueLabel;
}

void ParseDo() {
  StatementState saved = g_st;
  g_st.breakLabel = NewLabel();
  g_st.continueLabel = NewLabel();
  int32_t t = NewLabelHere();
  NextToken();
  ParseStatement();
  FlushPendingReturn();
  DefineLabel(g_st.continueLabel);
  ExpectToken(TOK_WHILE);
  ExpectToken(TOK_LPAREN);
  BranchOnCondition(true, t);
  ExpectToken(TOK_RPAREN);
  ExpectToken(TOK_SEMI);
  DefineLabel(g_st.breakLabel);
  g_st.breakLabel = saved.breakLabel;
  g_st.continueLabel = saved.continueLabel;
}

// for (first; condition; third) body. The condition is tested at the bottom,
// after the body and the third clause, and jumps back to the body's top when
// true, entered once through a jump from the top: each pass runs one jump
// fewer than with the test at the top and an unconditional jump back, in
// the same number of bytes (the condition's nodes stay in the pool until it
// is generated). A condition that tests a constant, or one left too many
// nodes to hold, is tested at the top.
void ParseFor() {
  StatementState saved = g_st;
  g_st.breakLabel = NewLabel();
  NextToken();
  ExpectToken(TOK_LPAREN);
  if (g_tok.kind != TOK_SEMI) ParseExpressionStatement();
  ExpectToken(TOK_SEMI);
  const int32_t conditionTop = g_poolTop;
  int32_t condition = 0;
  int32_t test = 0;  // the label of the test at the bottom, 0: tested at the top
  int32_t t;
  if (g_tok.kind != TOK_SEMI) {
    condition = ParseExpression();
    if (BranchesAlike(condition) && g_poolTop - g_poolBottom >= kFreeCellsForBody) {
      test = NewLoopLabel();
      EmitJump(test);
      t = NewLabelHere();
    } else {
      t = NewLabelHere();
      GenerateBranch(condition, false, g_st.breakLabel);
      g_poolTop = conditionTop;
    }
  } else {
    t = NewLabelHere();
  }
  ExpectToken(TOK_SEMI);
  if (g_tok.kind == TOK_RPAREN) {
    g_st.continueLabel = test ? test : t;
    NextToken();
    ParseStatement();
    FlushPendingReturn();
  } else {
    g_st.continueLabel = NewLabel();
    int32_t top = g_poolTop;
    int32_t step = ParseExpression();
    ExpectToken(TOK_RPAREN);
    ParseStatement();
    FlushPendingReturn();
    DefineLabel(g_st.continueLabel);
    GenerateValue(step);
    g_poolTop = top;
  }
  if (test) {
    DefineLabel(test);
    GenerateBranch(condition, true, t);
    g_poolTop = conditionTop;
  } else {
    EmitJump(t);
  }
  DefineLabel(g_st.breakLabel);
  g_st.breakLabel = saved.breakLabel;
  g_st.continueLabel = saved.continueLabel;
}

void FinishSwitch(int32_t nextTest, int32_t defaultLabel) {
  int32_t x = 0;
  if (g_reachable) {
    x = NewLabel();
    EmitJump(x);
  }
  DefineLabel(nextTest);
  EmitJump(defaultLabel);
  if (x) DefineLabel(x);
}

void ParseSwitch() {
  StatementState saved = g_st;
  g_st.breakLabel = NewLabel();
  g_st.defaultLabel = 0;
  g_st.nextTestLabel = 0;
  NextToken();
  ExpectToken(TOK_LPAREN);
  int32_t top = g_poolTop;
  g_st.switchRegister = GenerateValue(ParseExpression());
  g_poolTop = top;
  ExpectToken(TOK_RPAREN);
  g_reachable = false;
  ParseStatement();
  FlushPendingReturn();
  // a switch without any case or default has nothing to test
  if (g_st.nextTestLabel == 0) ThrowCompileError(COMPILE_ERROR_INTERNAL);
  if (g_st.defaultLabel) FinishSwitch(g_st.nextTestLabel, g_st.defaultLabel);
  else DefineLabel(g_st.nextTestLabel);
  DefineLabel(g_st.breakLabel);
  g_st.breakLabel = saved.breakLabel;
  g_st.defaultLabel = saved.defaultLabel;
  g_st.nextTestLabel = saved.nextTestLabel;
  g_st.switchRegister = saved.switchRegister;
}

void ParseCase() {
  constexpr int kMaxValues = 1024;
  int32_t values[kMaxValues];
  int count = 0;
  while (g_tok.kind == TOK_CASE) {
    if (g_st.breakLabel == 0 || g_st.switchRegister < 0) ThrowCompileError(COMPILE_ERROR_SYNTAX);
    NextToken();
    if (count == kMaxValues) ThrowCompileError(COMPILE_ERROR_NODE_HEAP_FULL);
    values[count++] = ParseConstantExpression();
    ExpectToken(TOK_COLON);
  }
  int32_t b = NewLabel();
  if (g_reachable) EmitJump(b);  // falling through skips the tests
  if (g_st.nextTestLabel) DefineLabel(g_st.nextTestLabel);
  int r = g_st.switchRegister;
  for (int i = count - 1; i >= 1; i--) {
    EmitCompareImmediate(values[i], r);
    EmitCodeByte(OP_JE);
    EmitCodeDword(ReferenceLabel(b));
  }
  EmitCompareImmediate(values[0], r);
  g_st.nextTestLabel = NewLabel();
  EmitCodeByte(OP_JNE);
  EmitCodeDword(ReferenceLabel(g_st.nextTestLabel));
  DefineLabel(b);
}

void ParseDefault() {
  if (g_st.switchRegister < 0) ThrowCompileError(COMPILE_ERROR_SYNTAX);
  NextToken();
  ExpectToken(TOK_COLON);
  if (g_st.defaultLabel) ThrowCompileError(COMPILE_ERROR_SYNTAX);
  if (!g_st.nextTestLabel) {
    g_st.nextTestLabel = NewLabel();
    EmitJump(g_st.nextTestLabel);
  }
  g_st.defaultLabel = NewLabelHere();
}

void ParseReturn() {
  NextToken();
  if (g_tok.kind != TOK_SEMI) {
    ParseExpressionStatement();
    ExpectToken(TOK_SEMI);
  } else {
    NextToken();
  }
  g_st.pendingReturn = true;
  g_reachable = false;
}

// Goto labels are module-wide names; each stays with the function that
// first uses or places it.
void CheckLabelFunction(SymbolEntry* s) {
  if (s->function != g_decl.functionSerial) ThrowCompileError(COMPILE_ERROR_SYNTAX);
}

void ParseGoto() {
  NextToken();
  SymbolEntry* s = g_tok.kind == TOK_IDENT ? g_tok.symbol : nullptr;
  ExpectToken(TOK_IDENT);
  if (!s) ThrowCompileError(COMPILE_ERROR_SYNTAX);
  if (s->kind == SYMBOL_NEW) {
    s->kind = SYMBOL_LABEL_PENDING;
    s->place = NewLabel();
    s->function = g_decl.functionSerial;
  } else if (s->kind == SYMBOL_LABEL_PENDING || s->kind == SYMBOL_LABEL_PLACED) {
    CheckLabelFunction(s);
  } else {
    ThrowCompileError(COMPILE_ERROR_SYNTAX);
  }
  EmitJump(s->place);
  ExpectToken(TOK_SEMI);
}

void ParseLabeledStatement() {
  SymbolEntry* s = g_tok.symbol;
  if (s->kind == SYMBOL_LABEL_PENDING) {
    CheckLabelFunction(s);
    DefineLabel(s->place);
  } else if (s->kind == SYMBOL_NEW) {
    s->place = NewLabelHere();
    s->function = g_decl.functionSerial;
  } else {
    ThrowCompileError(COMPILE_ERROR_BAD_TYPE);
  }
  s->kind = SYMBOL_LABEL_PLACED;
  NextToken();
  ExpectToken(TOK_COLON);
}

void ParseStatement() {
  NestingGuard guard(g_statementDepth, kMaxStatementNesting);
  for (;;) {
    int32_t k = g_tok.kind;
    if (k == TOK_SEMI) {
      NextToken();
      return;
    }
    FlushPendingReturn();
    switch (k) {
      case TOK_LBRACE: ParseBlock(); return;
      case TOK_IF: ParseIf(); return;
      case TOK_WHILE: ParseWhile(); return;
      case TOK_DO: ParseDo(); return;
      case TOK_FOR: ParseFor(); return;
      case TOK_SWITCH: ParseSwitch(); return;
      case TOK_RETURN: ParseReturn(); return;
      case TOK_GOTO: ParseGoto(); return;
      case TOK_CASE: ParseCase(); continue;
      case TOK_DEFAULT: ParseDefault(); continue;
      case TOK_BREAK:
      case TOK_CONTINUE: {
        int32_t label = k == TOK_BREAK ? g_st.breakLabel : g_st.continueLabel;
        if (label == 0) ThrowCompileError(COMPILE_ERROR_SYNTAX);  // not inside a loop
        EmitJump(label);
        NextToken();
        ExpectToken(TOK_SEMI);
        return;
      }
      default: break;
    }
    if (IsTypeNameStart(k) || k == TOK_EXTERN || k == TOK_TYPEDEF || k == TOK_STATIC) {
      int32_t saved = g_decl.context;
      g_decl.context = DECL_LOCAL;
      ParseDeclaration();
      g_decl.context = saved;
      NextToken();
      return;
    }
    if (k == TOK_IDENT && SkipBlanks() == ':') {
      ParseLabeledStatement();
      continue;
    }
    ParseExpressionStatement();
    ExpectToken(TOK_SEMI);
    return;
  }
}

}  // namespace

void ParseFunctionBody(int32_t exitLabel) {
  g_st = StatementState{};
  g_st.exitLabel = exitLabel;
  g_st.switchRegister = -1;
  g_decl.structSize = 0;
  g_decl.functionSerial++;
  g_reachable = true;
  // prologue: enter with the frame size, patched at the end
  EmitCodeByte(OP_ENTER);
  uint32_t enterOperand = g_imageBuild.codeLength;
  EmitCodeDword(0);
  g_decl.context = DECL_BODY;
  NextToken();
  while (g_tok.kind != TOK_RBRACE) ParseStatement();
  // epilogue: the last value goes to r0
  EmitRegisterMove(0, true);
  DefineLabel(exitLabel);
  uint32_t n = static_cast<uint32_t>(g_decl.structSize);
  if (RealCompile()) {
    WriteImage(g_imageBuild.buffer + enterOperand, &n, 4);
    PatchChain(g_st.leaveChain, n);
  }
  EmitCodeByte(OP_LEAVE);
  EmitCodeDword(n);
  EmitCodeByte(OP_RET);
  g_st.pendingReturn = false;
  g_reachable = false;
}

}  // namespace compiler
