// The tokenizer: character classes, keywords, names resolved to symbols,
// numeric, character and string constants, comments and operators.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "script/compiler/compile_messages.h"
#include "script/compiler/compiler_state.h"

namespace compiler {

// Reads characters through g_curChar and NextChar and leaves one token at a time in g_tok.
// NextToken picks a reader by the class of the current character, and each reader stops on the
// first character after its item. Names go through the symbol table, where keywords and macros are
// global entries too, and g_decl decides whether a name means a global or a local.
// InitCharClassTable and RegisterKeywords must therefore run before the first token is read, and
// the symbol table's work area must exist before the keywords are added.
TokenState g_tok;
uint8_t g_charClass[256];

void InitCharClassTable() {
  memset(g_charClass, 0, sizeof g_charClass);
  for (int c : {' ', '\t', '\n', '\r'}) g_charClass[c] |= CC_BLANK;
  // Digits do not get CC_IDENT, which is why a name cannot start with one; ReadIdentifier accepts
  // them separately after the first character.
  for (int c = '0'; c <= '9'; c++) g_charClass[c] |= CC_DIGIT | CC_HEX;
  for (int c = 'A'; c <= 'F'; c++) g_charClass[c] |= CC_HEX;
  for (int c = 'a'; c <= 'f'; c++) g_charClass[c] |= CC_HEX;
  for (int c = 'a'; c <= 'z'; c++) g_charClass[c] |= CC_LOWER | CC_IDENT;
  for (int c = 'A'; c <= 'Z'; c++) g_charClass[c] |= CC_UPPER | CC_IDENT;
  g_charClass['_'] |= CC_IDENT;
  // Marks first bytes of two-byte characters. Code that meets one must take the next byte along
  // with it, whatever its value.
  for (int c = 0x81; c <= 0x9F; c++) g_charClass[c] |= CC_LEAD;
  for (int c = 0xE0; c <= 0xFC; c++) g_charClass[c] |= CC_LEAD;
}

namespace {

void RegisterKeyword(const char* word, int32_t code) {
  SymbolEntry* s = AddGlobalSymbol(word);
  s->kind = SYMBOL_KEYWORD;
  // For a keyword, place holds the token code that ResolveName returns as the kind.
  s->place = code;
}

// The mask keeps the index inside the 256 entries even for a negative character value.
inline uint8_t Class(int c) { return g_charClass[c & 0xFF]; }

// Expects a character already known to be CC_HEX; anything else gives a meaningless number.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Returns one byte, 0 to 255, for a plain character or a backslash sequence, and leaves the
// character after it current. String and character constants share it, so a bare line end is an
// error in both.
int ReadEscapeSequence() {
  int c = g_curChar;
  if (c == '\n') ThrowCompileError(COMPILE_ERROR_STRING_NOT_ON_ONE_LINE);
  if (c != '\\') {
    NextChar();
    return c & 0xFF;
  }
  c = NextChar();
  int value = 0;
  if (c == 'x') {
    NextChar();
    // Takes at most two hex digits: \x414 is the byte 0x41 followed by the character '4'.
    for (int i = 0; i < 2 && (Class(g_curChar) & CC_HEX); i++) {
      value = value * 16 + HexValue(g_curChar);
      NextChar();
    }
    return value & 0xFF;
  }
  if (c == '0') {
    NextChar();
    // The leading 0 is already taken and up to three octal digits may follow, so \012 is 10 and
    // \0101 is 65.
    for (int i = 0; i < 3 && g_curChar >= '0' && g_curChar <= '7'; i++) {
      value = value * 8 + (g_curChar - '0');
      NextChar();
    }
    return value & 0xFF;
  }
  if (c >= '1' && c <= '9') {
    // Without a leading 0 the digits are decimal, unlike in standard C: \65 is 'A'. The first
    // digit is still current here, so it counts as one of the three.
    for (int i = 0; i < 3 && (Class(g_curChar) & CC_DIGIT); i++) {
      value = value * 10 + (g_curChar - '0');
      NextChar();
    }
    return value & 0xFF;
  }
  if (c == '\n') {  // a backslash at the line end continues the item
    NextChar();
    return ReadEscapeSequence();
  }
  NextChar();
  switch (c) {
    case 'n': return 10;
    case 't': return 9;
    case 'r': return 13;
    case 'b': return 8;
    case 'f': return 12;
    // Any other escaped character stands for itself, which covers the backslash and both quotes.
    default: return c & 0xFF;
  }
}

void StoreStringByte(char*& p, int c) {
  // Keeps the last byte of the area unused, in step with the limit in AppendText. p is a
  // reference, so each call also moves the caller's write position.
  if (p >= g_work->text + kTextAreaBytes - 1) ThrowCompileError(COMPILE_ERROR_SYMBOL_BUFFER_FULL);
  *p++ = static_cast<char>(c);
}

// Writes the literal straight into the text area at g_textCursor. When g_tok.joining is set, the
// new literal is glued to the previous one: "ab" is stored with length 3 including its NUL, and
// joining "cd" overwrites that NUL and gives "abcd" with length 5.
void ReadStringLiteral() {
  char* p;
  if (g_tok.joining && g_tok.stringStart) {
    char* prevEnd = g_tok.stringStart + g_tok.stringLength;
    // The previous literal can grow in place only while it is the last thing in the text area.
    if (prevEnd != g_textCursor) {
      // something was added since the last literal: move that one up first
      char* copy = AppendText(g_tok.stringStart, g_tok.stringLength);
      g_tok.stringStart = copy;
    }
    p = g_tok.stringStart + g_tok.stringLength - 1;  // over the NUL
  } else {
    p = g_textCursor;
    g_tok.stringStart = p;
  }
  NextChar();  // past the opening quote
  while (g_curChar != '"') {
    // Both bytes are copied as they are, so a second byte that equals a backslash or a quote
    // neither starts an escape nor ends the string.
    if (Class(g_curChar) & CC_LEAD) {
      StoreStringByte(p, g_curChar);
      StoreStringByte(p, NextChar());
      NextChar();
    } else {
      StoreStringByte(p, ReadEscapeSequence());
    }
  }
  StoreStringByte(p, 0);
  NextChar();
  // The cursor moves past the new bytes only now that the literal and its NUL are complete.
  g_textCursor = p;
  g_tok.stringLength = static_cast<int32_t>(p - g_tok.stringStart);
}

// Leaves the value in g_tok.value as 32 bits, with g_tok.isFloat telling whether they are an
// integer or a single-precision float. Hex and binary constants return early and take no fraction
// or suffix.
void ReadNumber() {
  uint32_t value = 0;
  g_tok.isFloat = 0;
  if (g_curChar == '0') {
    NextChar();
    if (g_curChar == 'x' || g_curChar == 'X') {
      NextChar();
      while (Class(g_curChar) & CC_HEX) {
        value = value * 16 + HexValue(g_curChar);
        NextChar();
      }
      g_tok.value = static_cast<int32_t>(value);
      return;
    }
    if (g_curChar == 'b' || g_curChar == 'B') {
      NextChar();
      while (g_curChar == '0' || g_curChar == '1') {
        value = value * 2 + (g_curChar - '0');
        NextChar();
      }
      g_tok.value = static_cast<int32_t>(value);
      return;
    }
  }
  // A leading 0 does not mean octal: 010 is ten. The sum is kept modulo 2^32, so 4294967295 ends
  // up as -1.
  while (Class(g_curChar) & CC_DIGIT) {
    value = value * 10 + (g_curChar - '0');
    NextChar();
  }
  if (g_curChar == '.') {
    char text[96];
    // The number is rebuilt as text for sscanf: 3.25 starts as "3." and gets "25" appended.
    int n = snprintf(text, 40, "%d.", static_cast<int32_t>(value));
    NextChar();
    while (Class(g_curChar) & CC_DIGIT) {
      // Digits beyond the buffer are dropped from the text but still consumed, so they cannot turn
      // into a token of their own.
      if (n < static_cast<int>(sizeof text) - 1) text[n++] = static_cast<char>(g_curChar);
      NextChar();
    }
    text[n] = 0;
    float f = 0;
    sscanf(text, "%f", &f);
    // Copies the bits instead of converting: 1.5 is stored as 0x3FC00000, not as 1.
    memcpy(&value, &f, 4);
    g_tok.isFloat = 1;
    if (g_curChar == 'f' || g_curChar == 'F') NextChar();
  } else if (g_curChar == 'f' || g_curChar == 'F') {
    NextChar();
    float f = static_cast<float>(static_cast<int32_t>(value));
    memcpy(&value, &f, 4);
    g_tok.isFloat = 1;
  }
  g_tok.value = static_cast<int32_t>(value);
}

void SkipBlockComment() {
  // the "/*" is taken; comments nest
  g_commentDepth = 1;
  NextChar();
  while (g_commentDepth > 0) {
    int c = g_curChar;
    if (c == '/') {
      if (NextChar() == '*') {
        g_commentDepth++;
        NextChar();
      }
    } else if (c == '*') {
      if (NextChar() == '/') {
        g_commentDepth--;
        // Inside an outer comment the slash is passed here; at depth 0 it is left for the step
        // after the loop.
        if (g_commentDepth > 0) NextChar();
      }
    } else if (Class(c) & CC_LEAD) {
      NextChar();
      NextChar();
    } else {
      NextChar();
    }
  }
  // the closing "/" is current; step past it after the depth is 0, so a
  // directive on the next line is seen as one
  NextChar();
}

// Expects the operator's own characters to be consumed already, so that only a following '=' is
// left to test.
int32_t SelectAssignOperator(int32_t plain, int32_t withAssign) {
  if (g_curChar == '=') {
    NextChar();
    return withAssign;
  }
  return plain;
}

// Takes the global entry found for g_tok.text, or null, and sets the token kind and symbols.
// Keywords leave early and so never get a member suffix or a local entry.
void ResolveName(SymbolEntry* g) {
  if (g && g->kind == SYMBOL_KEYWORD) {
    g_tok.kind = g->place;
    return;
  }
  g_tok.kind = TOK_IDENT;
  if (g_decl.memberSuffix != 0) {
    size_t len = strlen(g_tok.text);
    // The suffix keeps equal member names apart: with memberSuffix 3, member x becomes "x_3". The
    // entry found for the plain name is then replaced by that of the longer one.
    snprintf(g_tok.text + len, sizeof g_tok.text - len, "_%d", g_decl.memberSuffix);
    g = AddGlobalSymbol(g_tok.text);
  } else if (!g) {
    g = AddGlobalSymbol(g_tok.text);
  }
  g_tok.globalSymbol = g;
  g_tok.symbol = g;
  int32_t ctx = g_decl.context;
  if (ctx == DECL_TOP_LEVEL || ctx == DECL_GLOBAL || ctx == DECL_STRUCT || ctx == DECL_UNION ||
      ctx == DECL_TYPEDEF)
    return;
  // This creates the local entry when there is none, so even a global name used in a body takes up
  // a local slot.
  SymbolEntry* l = AddLocalSymbol(g_tok.text);
  if (ctx == DECL_BODY && l->kind == SYMBOL_NEW) return;  // an undeclared name means the global
  // In a body this is a local that was already declared; in the remaining contexts it may be a new
  // entry still to be filled in.
  g_tok.symbol = l;
}

}  // namespace

void RegisterKeywords() {
  static const struct { const char* word; int32_t code; } kKeywords[] = {
      {"int", TOK_INT}, {"void", TOK_INT}, {"char", TOK_CHAR}, {"struct", TOK_STRUCT},
      {"union", TOK_UNION}, {"signed", TOK_SIGNED}, {"unsigned", TOK_UNSIGNED}, {"static", TOK_STATIC},
      {"goto", TOK_GOTO}, {"return", TOK_RETURN}, {"break", TOK_BREAK}, {"continue", TOK_CONTINUE},
      {"if", TOK_IF}, {"else", TOK_ELSE}, {"for", TOK_FOR}, {"do", TOK_DO},
      {"while", TOK_WHILE}, {"switch", TOK_SWITCH}, {"case", TOK_CASE}, {"default", TOK_DEFAULT},
      {"typedef", TOK_TYPEDEF}, {"sizeof", TOK_SIZEOF}, {"long", TOK_LONG}, {"short", TOK_SHORT},
      {"float", TOK_FLOAT}, {"extern", TOK_EXTERN},
  };
  for (const auto& k : kKeywords) RegisterKeyword(k.word, k.code);
}

bool ReadIdentifier() {
  if (!(Class(g_curChar) & (CC_IDENT | CC_LEAD))) return false;
  int n = 0;
  while (Class(g_curChar) & (CC_IDENT | CC_DIGIT | CC_LEAD)) {
    bool lead = Class(g_curChar) & CC_LEAD;
    // Characters past kMaxTokenText are consumed but not kept, so names that differ only beyond
    // that length become the same symbol.
    if (n < kMaxTokenText) g_tok.text[n++] = static_cast<char>(g_curChar);
    NextChar();
    if (lead) {
      if (n < kMaxTokenText) g_tok.text[n++] = static_cast<char>(g_curChar);
      NextChar();
    }
  }
  g_tok.text[n] = 0;
  return true;
}

int32_t NextToken() {
  // A macro argument that names itself ("#define M(a) M(a)" calls) expands
  // to its own name forever without growing the expansion stack; a token
  // that needs this many expansions is refused instead.
  constexpr int kMaxExpansionsPerToken = 4096;
  int expansions = 0;
  for (;;) {
    SkipBlanks();
    int c = g_curChar;
    if (Class(c) & (CC_IDENT | CC_LEAD)) {
      ReadIdentifier();
      SymbolEntry* g = FindGlobalSymbol(g_tok.text);
      if (g && g->kind == SYMBOL_MACRO) {
        if (++expansions > kMaxExpansionsPerToken) ThrowCompileError(COMPILE_ERROR_MACRO_TOO_DEEP);
        ExpandMacro(g);
        // The macro name yields no token; scanning starts over at whatever character is current
        // after the expansion.
        continue;
      }
      ResolveName(g);
      return g_tok.kind;
    }
    if (Class(c) & CC_DIGIT) {
      ReadNumber();
      return g_tok.kind = TOK_CONST;
    }
    if (c == '\'') {
      NextChar();
      int value;
      if (Class(g_curChar) & CC_LEAD) {
        int lead = g_curChar;
        int trail = NextChar();
        NextChar();
        // A two-byte character becomes one value with its first byte in the higher bits.
        value = (lead << 8) | trail;
      } else {
        value = ReadEscapeSequence();
      }
      // Only one character or escape may stand between the quotes, so 'ab' is refused here.
      if (g_curChar != '\'') ThrowCompileError(COMPILE_ERROR_NO_QUOTE);
      NextChar();
      g_tok.value = value;
      g_tok.isFloat = 0;
      return g_tok.kind = TOK_CONST;
    }
    if (c == '"') {
      ReadStringLiteral();
      return g_tok.kind = TOK_STRING;
    }
    // From here on c is the consumed first character and g_curChar the one after it, which the
    // cases test for longer operators.
    NextChar();
    int32_t k;
    switch (c) {
      case '!': k = SelectAssignOperator(TOK_NOT, TOK_NE); break;
      case '%': k = SelectAssignOperator(TOK_PERCENT, TOK_PERCENT_ASSIGN); break;
      case '*': k = SelectAssignOperator(TOK_STAR, TOK_STAR_ASSIGN); break;
      case '^': k = SelectAssignOperator(TOK_XOR, TOK_XOR_ASSIGN); break;
      // Reuses the helper for a different pair: '=' alone assigns and "==" compares.
      case '=': k = SelectAssignOperator(TOK_ASSIGN, TOK_EQ); break;
      case '&':
        if (g_curChar == '&') { NextChar(); k = TOK_ANDAND; } else k = SelectAssignOperator(TOK_AMP, TOK_AMP_ASSIGN);
        break;
      case '|':
        if (g_curChar == '|') { NextChar(); k = TOK_OROR; } else k = SelectAssignOperator(TOK_OR, TOK_OR_ASSIGN);
        break;
      case '+':
        if (g_curChar == '+') { NextChar(); k = TOK_INC; } else k = SelectAssignOperator(TOK_PLUS, TOK_PLUS_ASSIGN);
        break;
      case '-':
        if (g_curChar == '>') { NextChar(); k = TOK_ARROW; }
        else if (g_curChar == '-') { NextChar(); k = TOK_DEC; }
        else k = SelectAssignOperator(TOK_MINUS, TOK_MINUS_ASSIGN);
        break;
      case '>':
        // Two more levels are tried in turn, so ">>=" comes out as one token and not as ">>" and
        // "=".
        if (g_curChar == '>') { NextChar(); k = SelectAssignOperator(TOK_SHR, TOK_SHR_ASSIGN); }
        else k = SelectAssignOperator(TOK_GT, TOK_GE);
        break;
      case '<':
        if (g_curChar == '<') { NextChar(); k = SelectAssignOperator(TOK_SHL, TOK_SHL_ASSIGN); }
        else k = SelectAssignOperator(TOK_LT, TOK_LE);
        break;
      case '/':
        if (g_curChar == '*') {
          SkipBlockComment();
          continue;
        }
        if (g_curChar == '/') {
          while (g_curChar != '\n') NextChar();
          // The line end is left current for the SkipBlanks call at the top of the loop.
          continue;
        }
        k = SelectAssignOperator(TOK_SLASH, TOK_SLASH_ASSIGN);
        break;
      case '(': k = TOK_LPAREN; break;
      case ')': k = TOK_RPAREN; break;
      case '[': k = TOK_LBRACKET; break;
      case ']': k = TOK_RBRACKET; break;
      case '{': k = TOK_LBRACE; break;
      case '}': k = TOK_RBRACE; break;
      case ':': k = TOK_COLON; break;
      case ';': k = TOK_SEMI; break;
      case '.': k = TOK_DOT; break;
      case '?': k = TOK_QUESTION; break;
      case '~': k = TOK_TILDE; break;
      case ',': k = TOK_COMMA; break;
      default: ThrowCompileError(COMPILE_ERROR_SYNTAX);
    }
    return g_tok.kind = k;
  }
}

// On a match the next token is read, so the caller continues with the one after the expected
// token. Otherwise the message names the position in the current source frame.
void ExpectToken(int32_t kind) {
  if (g_tok.kind == kind) {
    NextToken();
    return;
  }
  const char* what;
  switch (kind) {
    case TOK_LPAREN: what = "'('"; break;
    case TOK_RPAREN: what = "')'"; break;
    case TOK_RBRACKET: what = "']'"; break;
    case TOK_COLON: what = "':'"; break;
    case TOK_SEMI: what = "';'"; break;
    case TOK_WHILE: what = "'while'"; break;
    // Any kind without a case is reported as a missing identifier, so a newly expected kind needs
    // its own case.
    default: what = kIdentifierWord; break;
  }
  const SourceFrame& f = g_frames[g_frame];
  AppendErrorText(kMissingTokenFormat, f.path, f.lineNumber, what);
}

}  // namespace compiler
