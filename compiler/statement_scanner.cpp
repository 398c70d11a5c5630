// Statement boundaries and open constructs: a read-only sweep over source text that follows the
// lexical rules of pass 1 (statement_compiler.cpp) and of ParseExpr (statement_text.cpp) without
// writing records, so that a host can tell whether a typed text is complete and the command line
// can skip a function's text statement by statement.
//
// Owns nothing: the sweep keeps its state in locals (a fixed stack of open blocks and one of
// open brackets). Every position stays within [0, len]; the line counter, when given, counts each
// line end crossed once (CR LF as one), inside strings and comments too.
#include "compiler/statement_scanner.h"

#include "compiler/function_table.h"
#include "compiler/language_tables.h"
#include "compiler/statement_text.h"

namespace {

enum class Block : uint8_t { Control, Repeat, Function };
constexpr int32_t kMaxBlocks = 64; // deeper nesting is the compiler's error to report

// The open blocks of a text; a null stack is not tracked (skipping one statement).
struct Blocks {
  Block kinds[kMaxBlocks];
  int32_t depth = 0;
};

struct Scanner {
  const char *text;
  int32_t len;
  int32_t pos;
  int32_t *line;
  Blocks *blocks;
  int32_t open = KRNConstructComplete; // what the end of the text leaves open
  bool wrong = false;   // an error no further line can mend: the scan ends, the text is complete
  bool stopped = false; // the compiler's pass 1 ends here (a `_pragma` alone on its line)
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isWordChar(char c) { return KRNIsIdentChar(c); }

// A character that begins a word of command syntax (as for names, plus non-ASCII bytes).
bool isCommandWordChar(char c) { return KRNIsIdentChar(c) || static_cast<unsigned char>(c) >= 0x80; }

// Whether a quote after the character c is the transpose operator rather than a string.
bool quoteIsTranspose(char c) { return c == '.' || isWordChar(c) || c == ']' || c == ')'; }

char at(const Scanner &s, int32_t p) { return p < s.len ? s.text[p] : 0; }

// Steps over the character at s.pos, counting it when it ends a line (CR LF once).
void step(Scanner &s) {
  const char c = s.text[s.pos++];
  if (s.line != nullptr && (c == '\n' || (c == '\r' && at(s, s.pos) != '\n'))) ++*s.line;
}

void toLineEnd(Scanner &s) {
  while (s.pos < s.len && !isLineEnd(s.text[s.pos])) ++s.pos;
}

// ---- Blanks, comments and continuations -----------------------------------------------------

// As KRNSkipBlanks: 0 when nothing was skipped, 1 for blanks or a continuation only, 2 when a
// line end was crossed, a separator consumed (statement mode) or the end reached. A comment or
// continuation that runs to the end of the text is left open.
int32_t skipGap(Scanner &s, bool statementMode) {
  int32_t result = 0;
  auto atLeast = [&result](int32_t r) { result = result > r ? result : r; };
  while (s.pos < s.len) {
    const char c = s.text[s.pos];
    const char next = at(s, s.pos + 1);
    if (isBlank(c)) {
      ++s.pos;
      atLeast(1);
    } else if (c == '%' || (c == '/' && next == '/')) {
      toLineEnd(s);
    } else if (c == '/' && next == '*') {
      ++s.pos; // "*/" is looked for from the "*", so "/*/" is a whole comment
      while (s.pos < s.len && !(s.text[s.pos] == '*' && at(s, s.pos + 1) == '/')) step(s);
      if (s.pos >= s.len) s.open = KRNConstructComment;
      else s.pos += 2;
    } else if (isLineEnd(c)) {
      if (c == '\r' && next == '\n') ++s.pos;
      step(s);
      atLeast(2);
    } else if (c == '.' && s.pos + 3 <= s.len && next == '.' && s.text[s.pos + 2] == '.') {
      s.pos += 3;
      toLineEnd(s);
      while (s.pos < s.len && (isLineEnd(s.text[s.pos]) || isBlank(s.text[s.pos]))) step(s);
      if (s.pos >= s.len) s.open = KRNConstructContinuation;
      atLeast(1);
    } else if (statementMode && (c == ',' || c == ';')) {
      ++s.pos;
      atLeast(2);
    } else {
      break;
    }
  }
  return s.pos >= s.len ? 2 : result;
}

bool startsGap(const Scanner &s) {
  const char c = s.text[s.pos];
  if (isBlank(c) || isLineEnd(c) || c == '%') return true;
  const char next = at(s, s.pos + 1);
  if (c == '/') return next == '/' || next == '*';
  return c == '.' && next == '.' && at(s, s.pos + 2) == '.';
}

// ---- Expressions ------------------------------------------------------------------------------

// A string literal from its opening quote: a backslash takes the next character with it. False
// when the text ends inside it.
bool skipString(Scanner &s) {
  ++s.pos;
  while (s.pos < s.len) {
    const char c = s.text[s.pos];
    if (c == '\\' && s.pos + 1 < s.len) {
      step(s);
      step(s);
      continue;
    }
    step(s);
    if (c == '\'') return true;
  }
  s.open = KRNConstructString;
  return false;
}

bool isOperatorChar(char c) {
  switch (c) {
  case '+': case '-': case '*': case '/': case '\\': case '^': case '.': case '<': case '>':
  case '=': case '~': case '?': case ':': case '|': case '&':
    return true;
  default:
    return false;
  }
}

// The statement text of an expression or assignment, as ParseExpr reads it. last is the last
// character it would have written to the normalised text: it decides what a quote means.
void skipExpression(Scanner &s) {
  int32_t depth = 0;
  uint64_t squareBits = 0; // bit i: the bracket at depth i + 1 is "["
  char last = 0;
  auto innermostSquare = [&] { return depth > 0 && ((squareBits >> (depth - 1)) & 1u) != 0; };
  while (s.pos < s.len) {
    const char c = s.text[s.pos];
    if (c == '\'') {
      if (quoteIsTranspose(last)) {
        ++s.pos;
      } else if (!skipString(s)) {
        return;
      }
      last = '\'';
      continue;
    }
    // No token starts so: the compiler refuses the statement. Its brackets and what may look
    // like a comment after it ("a % b") end with its line; the blocks around it go on.
    if (c == '"' || c == '$' || c == '`' || c == '#') {
      while (s.pos < s.len && !isLineEnd(s.text[s.pos])) ++s.pos;
      return;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (depth >= KRNMaxStatementBrackets) {
        s.wrong = true;
        return;
      }
      squareBits = c == '[' ? squareBits | (uint64_t{1} << depth) : squareBits & ~(uint64_t{1} << depth);
      ++depth;
      ++s.pos;
      last = c;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0 || innermostSquare() != (c == ']')) {
        s.wrong = true;
        return;
      }
      --depth;
      ++s.pos;
      last = c;
      continue;
    }
    if (c == ',' || c == ';') {
      if (depth == 0) return;
      ++s.pos;
      last = c;
      continue;
    }
    if (startsGap(s)) {
      const int32_t kind = skipGap(s, false);
      if (s.pos >= s.len) break;
      if (kind == 2) {
        if (depth == 0) return;
        if (innermostSquare()) last = ';'; // a line end inside "[" ends a row
        continue;
      }
      if (!innermostSquare()) continue; // blanks between operands are dropped
      // Blanks inside "[": around a binary operator they vanish, else they separate elements.
      int32_t q = s.pos;
      while (q < s.len && isOperatorChar(s.text[q])) ++q;
      if (q > s.pos && q < s.len && isBlank(s.text[q])) {
        last = s.text[q - 1];
        s.pos = q;
        skipGap(s, false);
      } else if (s.text[s.pos] != ']' && last != '[' && last != ';' && last != ',') {
        last = ',';
      }
      continue;
    }
    ++s.pos;
    last = c;
  }
  if (depth > 0 && s.open == KRNConstructComplete) s.open = KRNConstructBracket;
}

// ---- Statements -------------------------------------------------------------------------------

bool matchWord(Scanner &s, const char *keyword) { return KRNMatchKeyword(s.text, s.len, &s.pos, keyword) != 0; }

int32_t identifierEnd(const Scanner &s, int32_t p) {
  while (p < s.len && KRNIsIdentChar(s.text[p])) ++p;
  return p;
}

// `name arg ...`: a name, blanks, then a word, a quote, or one of . / - : * that a word
// character follows before the next blank.
bool isCommandSyntax(const Scanner &s) {
  int32_t q = identifierEnd(s, s.pos);
  if (q >= s.len || !isBlank(s.text[q])) return false;
  while (q < s.len && isBlank(s.text[q])) ++q;
  if (q >= s.len) return false;
  const char c = s.text[q];
  if (isCommandWordChar(c) || c == '\'') return true;
  if (c != '.' && c != '/' && c != '-' && c != ':' && c != '*') return false;
  for (++q; q < s.len && !isBlank(s.text[q]); ++q)
    if (isCommandWordChar(s.text[q])) return true;
  return false;
}

// Command syntax: arguments separated by blanks up to a "," or ";" or a line end; a quoted
// argument runs to the next quote that no backslash precedes, across line ends.
void skipCommand(Scanner &s) {
  s.pos = identifierEnd(s, s.pos);
  for (int32_t args = 0;; ++args) {
    const int32_t kind = skipGap(s, false);
    if (s.pos >= s.len || (kind == 2 && args > 0)) return;
    const char c = s.text[s.pos];
    if (c == ',' || c == ';') return;
    if (c != '\'') {
      while (s.pos < s.len && !isBlank(s.text[s.pos]) && !isLineEnd(s.text[s.pos]) &&
             s.text[s.pos] != ',' && s.text[s.pos] != ';')
        ++s.pos;
      continue;
    }
    while (s.pos < s.len && s.text[s.pos] == '\'') {
      bool closed = false;
      for (step(s); s.pos < s.len && !closed;) {
        closed = s.text[s.pos] == '\'' && s.text[s.pos - 1] != '\\';
        step(s);
      }
      if (!closed) {
        s.open = KRNConstructString;
        return;
      }
    }
  }
}

// The rest of a line (`define`, `include`) or of a declaration (ended by "," ";" too).
void skipToLineEnd(Scanner &s, bool separatorsEnd) {
  while (s.pos < s.len && !isLineEnd(s.text[s.pos]) &&
         !(separatorsEnd && (s.text[s.pos] == ',' || s.text[s.pos] == ';')))
    ++s.pos;
}

// "define" followed by a name (not a variable or call named "define").
bool atDefine(const Scanner &s) {
  int32_t q = s.pos;
  if (!KRNMatchKeyword(s.text, s.len, &q, "define")) return false;
  while (q < s.len && isBlank(s.text[q])) ++q;
  return q < s.len && KRNIsIdentStart(s.text[q]);
}

void push(Scanner &s, Block kind) {
  if (s.blocks == nullptr) return;
  if (s.blocks->depth >= kMaxBlocks) {
    s.wrong = true;
    return;
  }
  s.blocks->kinds[s.blocks->depth++] = kind;
}

// Closes the innermost block when it is of the given kind; any other closes nothing: wrong.
void close(Scanner &s, Block kind) {
  if (s.blocks == nullptr) return;
  if (s.blocks->depth == 0 || s.blocks->kinds[s.blocks->depth - 1] != kind) {
    s.wrong = true;
    return;
  }
  --s.blocks->depth;
}

// Drops the innermost function and the blocks inside it; false when no function is open.
bool closeFunction(Scanner &s) {
  if (s.blocks == nullptr) return true;
  int32_t d = s.blocks->depth;
  while (d > 0 && s.blocks->kinds[d - 1] != Block::Function) --d;
  if (d == 0) return false;
  s.blocks->depth = d - 1;
  return true;
}

void skipPragma(Scanner &s) {
  while (s.pos < s.len && isBlank(s.text[s.pos])) ++s.pos;
  if (s.pos >= s.len || isLineEnd(s.text[s.pos])) {
    s.stopped = true;
    return;
  }
  if (matchWord(s, "line")) {
    while (s.pos < s.len && isBlank(s.text[s.pos])) ++s.pos;
    if (s.pos >= s.len || isLineEnd(s.text[s.pos])) {
      s.stopped = true;
      return;
    }
  }
  skipToLineEnd(s, true);
}

// One statement at s.pos, as pass 1 tells its kind, with the blocks it opens or closes.
void skipOneStatement(Scanner &s) {
  if (matchWord(s, "function")) {
    if (s.blocks != nullptr) closeFunction(s); // a new header ends the function before it
    push(s, Block::Function);
    skipExpression(s); // the header
    return;
  }
  if (atDefine(s)) return skipToLineEnd(s, false);
  if (matchWord(s, "endfunction")) {
    if (!closeFunction(s)) s.wrong = true;
    return;
  }
  if (matchWord(s, "useifexists") || matchWord(s, "use")) {
    while (s.pos < s.len && !isLineEnd(s.text[s.pos]) && s.text[s.pos] != ';') ++s.pos;
    return;
  }
  if (matchWord(s, "public") || matchWord(s, "private")) return;
  if (matchWord(s, "includeifexists") || matchWord(s, "include")) return skipToLineEnd(s, false);

  // Keywords followed by an expression on the same statement.
  if (matchWord(s, "if") || matchWord(s, "switch") || matchWord(s, "while")) {
    push(s, Block::Control);
    return skipExpression(s);
  }
  if (matchWord(s, "until")) {
    close(s, Block::Repeat);
    return skipExpression(s);
  }
  if (matchWord(s, "elseif") || matchWord(s, "case")) return skipExpression(s);
  // Keywords after which another statement may follow on the same line.
  if (matchWord(s, "else") || matchWord(s, "otherwise") || matchWord(s, "catch")) return;
  if (matchWord(s, "try")) return push(s, Block::Control);
  if (matchWord(s, "repeat")) return push(s, Block::Repeat);
  // Keywords that stand alone.
  if (matchWord(s, "end")) return close(s, Block::Control);
  if (matchWord(s, "break") || matchWord(s, "continue") || matchWord(s, "return")) return;
  if (matchWord(s, "for")) {
    push(s, Block::Control);
    return skipExpression(s);
  }
  if (matchWord(s, "global") || matchWord(s, "persistent")) return skipToLineEnd(s, true);
  if (matchWord(s, "_pragma")) return skipPragma(s);
  if (KRNIsIdentStart(s.text[s.pos]) && isCommandSyntax(s)) return skipCommand(s);
  skipExpression(s);
}

} // namespace

int32_t KRNOpenConstruct(const char *text, int32_t len) {
  Blocks blocks;
  Scanner s{text, len < 0 ? 0 : len, 0, nullptr, &blocks};
  while (!s.wrong && !s.stopped) {
    skipGap(s, true);
    if (s.pos >= s.len) break;
    const int32_t before = s.pos;
    skipOneStatement(s);
    if (s.pos == before && !s.wrong && !s.stopped) ++s.pos; // a stray character: never loop
  }
  if (s.wrong || s.stopped) return KRNConstructComplete;
  if (s.open != KRNConstructComplete) return s.open;
  return blocks.depth > 0 ? KRNConstructBlock : KRNConstructComplete;
}

int32_t KRNTypedCommandOpen(const char *text, int32_t len) {
  const int32_t open = KRNOpenConstruct(text, len);
  return open == KRNConstructString ? KRNConstructComplete : open;
}

void KRNSkipOneStatement(const char *text, int32_t len, int32_t *pos, int32_t *line) {
  Scanner s{text, len < 0 ? 0 : len, *pos < 0 ? 0 : *pos, line, nullptr};
  if (s.pos < s.len) skipOneStatement(s);
  if (s.pos == *pos && s.pos < s.len && !s.stopped) ++s.pos; // always move on
  *pos = s.pos;
}
