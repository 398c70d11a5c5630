// The statement compiler: `KRNCompile` and pass 1, which cuts source text into statement
// records, recognises the keywords, parses a function header, rewrites command syntax and
// default arguments into ordinary statements and registers every assigned variable; pass 2 (the
// control structures) then compiles the records. Also the entry point that compiles a user
// function's body into the code area on its first call.
//
// Memory: the records live in the free data stack (scratch storage) for the whole compilation,
// and a hash index over the variable names at its far end once the table is long enough to need
// one; the compiler stack in the free descriptor stack; code goes into the caller's buffer. While a
// function is compiled, its variable names are kept in the code buffer at word 4 + maxVars and
// copied down after the input words at the end of pass 1. While the buffer lies in the code
// area, the context's code top follows the code written and the record table does not grow
// (growing moves the code area's contents, which would move the code being written); both are
// restored on return.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/control_structures.h"
#include "compiler/function_table.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"

namespace {

constexpr int32_t kRecordAreaFull = 180;
constexpr int32_t kExprTooLarge = 183;
constexpr int32_t kEmptyFunction = 151;
constexpr int32_t kBadHeader = 152;
constexpr int32_t kBadDefine = 153;
constexpr int32_t kBadVarargin = 154;
constexpr int32_t kBadVarargout = 155;
constexpr int32_t kPersistentOutside = 156;
constexpr int32_t kIncludeInCode = 158;
constexpr int32_t kMissingExpression = 159;
constexpr int32_t kTextAfterKeyword = 160;
constexpr int32_t kBadFor = 162;
constexpr int32_t kVariableReused = 197;
constexpr int32_t kVariableTableFull = 182;
constexpr int32_t kUnexpectedHeader = 208;
constexpr int32_t kUnexpectedEndFunction = 209;
constexpr int32_t kUnexpectedDefine = 210;
constexpr int32_t kHeaderExpected = 211;
constexpr int32_t kCompilingCodeRef = -1; // code reference while compiling into the code area

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isIdentStart(char c) { return KRNIsIdentStart(c); }

// Pass-1 state.
struct Pass1 {
  KRNContext *ctx;
  const char *text;
  int32_t len;
  int32_t pos;
  int32_t line;
  int32_t stmtLine;
  // Record area: [0, areaSize) for records, the variable index above it up to areaTotal.
  char *area;
  int64_t areaTotal;
  int64_t areaSize;
  int64_t used;
  int32_t count;
  // Variables.
  char *names;
  uint32_t varCount;
  int32_t maxVars;
  KRNVariableIndex index;
  bool indexDropped; // the records left no room for the index: lookups scan
  // Function header (function mode).
  bool isFunction;
  bool headerSeen;
  uint16_t *header; // flags, variables, nargin, nargout, input words
  uint32_t stopAtFunction;
  uint8_t skipFunctions;
  uint8_t debuggingInfo;
  bool stopped;
};

void skipSpaces(Pass1 &p) {
  while (p.pos < p.len && isBlank(p.text[p.pos])) ++p.pos;
}

// True when only blanks or a comment stand before the end of the statement at p.pos.
bool atStatementEnd(Pass1 &p) {
  int32_t q = p.pos;
  const int32_t r = KRNSkipBlanks(p.ctx, p.text, p.len, &q, KRNSkipExpression, nullptr);
  return q >= p.len || r == 2 || p.text[q] == ',' || p.text[q] == ';';
}

// Skips to the end of the line (not past the line end).
void skipLine(Pass1 &p) {
  while (p.pos < p.len && !isLineEnd(p.text[p.pos])) ++p.pos;
}

// ---- Records ----------------------------------------------------------------------------------

KRNStatementRecord *beginRecord(Pass1 &p, int32_t kind) {
  if (p.used + static_cast<int64_t>(sizeof(KRNStatementRecord)) > p.areaSize) return nullptr;
  auto *r = reinterpret_cast<KRNStatementRecord *>(p.area + p.used);
  *r = KRNStatementRecord{kind, p.stmtLine, 0, 0, 0};
  return r;
}

int64_t roomAfter(const Pass1 &p, const KRNStatementRecord *r) {
  return p.area + p.areaSize - reinterpret_cast<const char *>(r + 1);
}

// Zero-pads the record's texts and counts it.
int32_t endRecord(Pass1 &p, KRNStatementRecord *r) {
  char *lhs = reinterpret_cast<char *>(r + 1);
  const int64_t total = KRNPadded4(r->lhsLength) + static_cast<int64_t>(KRNPadded4(r->textLength));
  if (total > roomAfter(p, r)) return kExprTooLarge;
  for (int32_t i = r->lhsLength; i < KRNPadded4(r->lhsLength); ++i) lhs[i] = 0;
  char *text = lhs + KRNPadded4(r->lhsLength);
  for (int32_t i = r->textLength; i < KRNPadded4(r->textLength); ++i) text[i] = 0;
  p.used += static_cast<int64_t>(sizeof(KRNStatementRecord)) + total;
  ++p.count;
  return KRNOk;
}

int32_t addRecord(Pass1 &p, int32_t kind, int32_t nOut, const char *lhs, int32_t lhsLength,
                  const char *text, int32_t textLength) {
  KRNStatementRecord *r = beginRecord(p, kind);
  if (r == nullptr) return kRecordAreaFull;
  if (KRNPadded4(lhsLength) + static_cast<int64_t>(KRNPadded4(textLength)) > roomAfter(p, r))
    return kExprTooLarge;
  r->nOut = nOut;
  r->lhsLength = lhsLength;
  r->textLength = textLength;
  char *out = reinterpret_cast<char *>(r + 1);
  if (lhsLength > 0) std::memcpy(out, lhs, static_cast<size_t>(lhsLength));
  if (textLength > 0) std::memcpy(out + KRNPadded4(lhsLength), text, static_cast<size_t>(textLength));
  return endRecord(p, r);
}

// A record whose text ParseExpr copies from the source (text[p.pos .. end)); with assignment
// detection the record receives the targets.
int32_t addParsedRecord(Pass1 &p, int32_t kind, bool detectAssignment, int32_t end,
                        KRNStatementRecord **out) {
  KRNStatementRecord *r = beginRecord(p, kind);
  if (r == nullptr) return kRecordAreaFull;
  const int64_t room = roomAfter(p, r);
  int32_t outLength = 0, nOut = 0, lhsLength = 0;
  int32_t line = 0;
  const int32_t rc = ParseExpr(p.ctx, p.text, end, &p.pos, reinterpret_cast<char *>(r + 1),
                               room > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(room),
                               &outLength, detectAssignment ? &nOut : nullptr,
                               detectAssignment ? &lhsLength : nullptr, &line);
  p.line += line;
  if (rc != KRNOk) return rc;
  r->nOut = nOut;
  r->lhsLength = lhsLength;
  r->textLength = outLength;
  if (out) *out = r;
  return endRecord(p, r);
}

// ---- Variables --------------------------------------------------------------------------------

constexpr uint32_t kIndexFrom = 32; // shorter tables are scanned

// Keeps the variable index able to take one more name: built once the table holds kIndexFrom
// names, rebuilt four times the names' count in slots whenever it would be more than half full,
// so that lookups stay O(1) and rebuilding costs O(1) per name. It lies at the far end of the
// record area, which shrinks by its size; when the records leave no room it is dropped for the
// rest of the compilation and lookups scan the table.
void prepareVariableIndex(Pass1 &p) {
  if (p.indexDropped || p.names == nullptr || p.varCount + 1 < kIndexFrom) return;
  const uint64_t wanted = 2 * (uint64_t{p.varCount} + 1);
  if (p.index.slots != nullptr && wanted <= uint64_t{p.index.mask} + 1) return;
  uint64_t slots = 64;
  while (slots < 2 * wanted) slots *= 2;
  const int64_t at = (p.areaTotal - static_cast<int64_t>(sizeof(uint32_t) * slots)) & ~int64_t{7};
  if (slots > 0x80000000u || at < p.used) {
    p.index = KRNVariableIndex{};
    p.indexDropped = true;
    p.areaSize = p.areaTotal;
    return;
  }
  KRNBuildVariableIndex(&p.index, reinterpret_cast<uint32_t *>(p.area + at),
                        static_cast<uint32_t>(slots), p.names, p.varCount);
  p.areaSize = at;
}

// ParseVar on the code's variable table. A function's table takes its room from the code buffer,
// so a function whose variables do not fit is a code overflow (6, which a host can answer by
// growing the memory block), not a missing or overflowing workspace variable.
int32_t parseVariable(Pass1 &p, const char *text, int32_t len, int32_t *pos, uint8_t failIfExists,
                      int32_t *index, int32_t *varargKind) {
  prepareVariableIndex(p);
  const int32_t rc = ParseVar(text, len, pos, p.names, &p.varCount, p.maxVars, failIfExists, index,
                              varargKind, p.ctx, &p.index);
  if (p.isFunction && (rc == KRNErrVariableNotFound || rc == kVariableTableFull)) {
    KRN_SetErrorMessage(p.ctx, KRNErrCodeOverflow, nullptr, 0, 1);
    return KRNErrCodeOverflow;
  }
  return rc;
}

// Skips text (indices, braces, fields and strings) up to the "," or closing bracket at depth 0:
// one assignment target, or one default value.
int32_t skipTarget(const char *t, int32_t len, int32_t pos) {
  int32_t depth = 0;
  while (pos < len) {
    const char c = t[pos];
    if (c == '\'') {
      const char prev = pos > 0 ? t[pos - 1] : 0;
      if (!(KRNIsIdentChar(prev) || prev == '.' || prev == ']' || prev == ')')) {
        for (++pos; pos < len && t[pos] != '\''; ++pos)
          if (t[pos] == '\\') ++pos;
        if (pos >= len) return len; // a string left open (or ending in an escape) ends the text
      }
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return pos;
      --depth;
    } else if (c == ',' && depth == 0) {
      return pos;
    }
    ++pos;
  }
  return pos;
}

// Registers the variable of every target of a left-hand text (or declaration list).
int32_t registerTargets(Pass1 &p, const char *lhs, int32_t len) {
  int32_t pos = len > 0 && (lhs[0] == '[' || lhs[0] == '(') ? 1 : 0;
  while (pos < len) {
    const int32_t rc = parseVariable(p, lhs, len, &pos, 0, nullptr, nullptr);
    if (rc != KRNOk) return rc;
    pos = skipTarget(lhs, len, pos);
    if (pos >= len || lhs[pos] != ',') break;
    ++pos;
  }
  return KRNOk;
}

int32_t registerRecordTargets(Pass1 &p, const KRNStatementRecord *r) {
  return r->nOut > 0 ? registerTargets(p, KRNRecordLhs(r), r->lhsLength) : KRNOk;
}

// ---- Function header --------------------------------------------------------------------------

int32_t identifierEnd(const Pass1 &p, int32_t pos) {
  while (pos < p.len && KRNIsIdentChar(p.text[pos])) ++pos;
  return pos;
}

// Reads the function name, optionally "Class::method".
int32_t parseFunctionName(Pass1 &p) {
  skipSpaces(p);
  if (p.pos >= p.len || !isIdentStart(p.text[p.pos])) return kBadHeader;
  p.pos = identifierEnd(p, p.pos);
  if (p.pos + 1 < p.len && p.text[p.pos] == ':' && p.text[p.pos + 1] == ':') {
    p.pos += 2;
    if (p.pos >= p.len || !isIdentStart(p.text[p.pos])) return kBadHeader;
    p.pos = identifierEnd(p, p.pos);
  }
  return KRNOk;
}

int32_t parseOutputList(Pass1 &p) {
  const char closing = p.text[p.pos] == '[' ? ']' : ')';
  ++p.pos;
  bool afterVarargout = false;
  for (;;) {
    skipSpaces(p);
    if (p.pos >= p.len) return kBadHeader;
    const char c = p.text[p.pos];
    if (c == closing) {
      ++p.pos;
      break;
    }
    if (!isIdentStart(c)) return kBadHeader;
    if (afterVarargout) return kBadVarargout;
    int32_t kind = 0;
    int32_t rc = parseVariable(p, p.text, p.len, &p.pos, 1, nullptr, &kind);
    if (rc != KRNOk) return rc;
    if (kind == KRNVarargIn) return kBadVarargin;
    afterVarargout = kind == KRNVarargOut;
    skipSpaces(p);
    if (p.pos < p.len && p.text[p.pos] == ',') {
      if (afterVarargout) return kBadVarargout;
      ++p.pos;
    }
  }
  skipSpaces(p);
  if (p.pos >= p.len || p.text[p.pos] != '=') return kBadHeader;
  ++p.pos;
  p.header[3] = static_cast<uint16_t>(p.varCount);
  if (afterVarargout) p.header[0] |= KRNCodeVarargout;
  return KRNOk;
}

// Scans a default value from after its "=" to the "," or ")" that ends it at depth 0.
int32_t defaultValueEnd(const Pass1 &p, int32_t pos) { return skipTarget(p.text, p.len, pos); }

// "if nargin<k", "name=default;", "end" for input k that has a default value.
int32_t addDefaultValue(Pass1 &p, int32_t nameStart, int32_t k) {
  char cond[16] = "nargin<";
  int32_t n = 7;
  char digits[8];
  int32_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + k % 10);
    k /= 10;
  } while (k > 0);
  while (d > 0) cond[n++] = digits[--d];
  int32_t rc = addRecord(p, KRNStmtIf, 0, nullptr, 0, cond, n);
  if (rc != KRNOk) return rc;
  const int32_t end = defaultValueEnd(p, p.pos + 1);
  p.pos = nameStart;
  KRNStatementRecord *r = nullptr;
  rc = addParsedRecord(p, KRNStmtSilent, true, end, &r);
  if (rc != KRNOk) return rc;
  if (r->nOut != 1) return kBadHeader;
  p.pos = end;
  return addRecord(p, KRNStmtEnd, 0, nullptr, 0, nullptr, 0);
}

int32_t parseInputList(Pass1 &p) {
  ++p.pos; // "("
  KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipExpression, &p.line);
  if (p.pos < p.len && p.text[p.pos] == ')') {
    ++p.pos;
    return KRNOk;
  }
  bool afterVarargin = false;
  for (;;) {
    KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipExpression, &p.line);
    if (p.pos >= p.len || !isIdentStart(p.text[p.pos])) return kBadHeader;
    if (afterVarargin) return kBadVarargin;
    const int32_t nameStart = p.pos;
    int32_t index = 0, kind = 0;
    int32_t rc = parseVariable(p, p.text, p.len, &p.pos, 0, &index, &kind);
    if (rc != KRNOk) return rc;
    if (kind == KRNVarargOut) return kBadVarargout;
    const int32_t nargin = p.header[2];
    for (int32_t i = 0; i < nargin; ++i)
      if (p.header[4 + i] == index) return kVariableReused;
    if (nargin >= p.maxVars) return KRNErrCodeOverflow;
    p.header[4 + nargin] = static_cast<uint16_t>(index);
    p.header[2] = static_cast<uint16_t>(nargin + 1);
    afterVarargin = kind == KRNVarargIn;
    KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipExpression, &p.line);
    if (p.pos < p.len && p.text[p.pos] == '=') {
      rc = addDefaultValue(p, nameStart, nargin + 1);
      if (rc != KRNOk) return rc;
    }
    if (p.pos >= p.len) return kBadHeader;
    if (p.text[p.pos] == ')') {
      ++p.pos;
      break;
    }
    if (p.text[p.pos] != ',') return kBadHeader;
    ++p.pos;
  }
  if (afterVarargin) p.header[0] |= KRNCodeVarargin;
  return KRNOk;
}

int32_t parseFunctionHeader(Pass1 &p) {
  p.headerSeen = true;
  p.header[0] = p.header[1] = p.header[2] = p.header[3] = 0;
  skipSpaces(p);
  if (atStatementEnd(p)) return kEmptyFunction;
  const char c = p.text[p.pos];
  int32_t rc = KRNOk;
  if (c == '[' || c == '(') {
    rc = parseOutputList(p);
    if (rc == KRNOk) rc = parseFunctionName(p);
  } else if (isIdentStart(c)) {
    const int32_t start = p.pos;
    p.pos = identifierEnd(p, p.pos);
    skipSpaces(p);
    if (p.pos < p.len && p.text[p.pos] == '=' && (p.pos + 1 >= p.len || p.text[p.pos + 1] != '=')) {
      int32_t q = start, kind = 0;
      rc = parseVariable(p, p.text, p.len, &q, 1, nullptr, &kind);
      if (rc != KRNOk) return rc;
      if (kind == KRNVarargIn) return kBadVarargin;
      if (kind == KRNVarargOut) p.header[0] |= KRNCodeVarargout;
      p.header[3] = 1;
      ++p.pos;
      rc = parseFunctionName(p);
    } else {
      p.pos = start;
      p.varCount = 0;
      p.index = KRNVariableIndex{}; // the table starts again (too short ever to have had one)
      p.areaSize = p.areaTotal;
      rc = parseFunctionName(p);
    }
  } else {
    return KRNOk; // no name: the header ends here
  }
  if (rc != KRNOk) return rc;
  skipSpaces(p);
  if (atStatementEnd(p)) return KRNOk;
  if (p.text[p.pos] != '(') return kBadHeader;
  return parseInputList(p);
}

int32_t parseDefine(Pass1 &p) {
  p.headerSeen = true;
  p.header[0] = KRNCodeDefine;
  p.header[1] = p.header[2] = 0;
  p.header[3] = 1;
  skipSpaces(p);
  if (p.pos >= p.len || !isIdentStart(p.text[p.pos])) return kBadDefine;
  p.pos = identifierEnd(p, p.pos);
  skipSpaces(p);
  if (p.pos >= p.len || p.text[p.pos] != '=') return kBadDefine;
  ++p.pos;
  skipSpaces(p);
  if (atStatementEnd(p)) return kBadDefine;
  return addParsedRecord(p, KRNStmtShown, false, p.len, nullptr);
}

// ---- Statements -------------------------------------------------------------------------------

// Text after `function` up to the `endfunction` statement that ends it, where the function's
// own compilation stops too: at the start of a line or after a "," or ";" on the line, so that
// statements after it on the same line run.
void skipFunctionText(Pass1 &p) {
  for (;;) {
    KRNSkipOneStatement(p.text, p.len, &p.pos, &p.line);
    KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipStatement, &p.line);
    if (p.pos >= p.len || KRNMatchKeyword(p.text, p.len, &p.pos, "endfunction")) return;
  }
}

// `global` and `persistent`: names separated by blanks, ended by "," ";" or a line end.
int32_t parseDeclaration(Pass1 &p, int32_t kind) {
  // Code compiled to run in a sandboxed frame (eval inside a sandbox) may declare nothing: the
  // machine would refuse the declaration, and the scope may not even be able to hold the name.
  if (!p.isFunction && KRNIsSandboxed(p.ctx)) return KRNErrSecurityViolationGlobal;
  if (kind == KRNStmtPersistent) {
    if (!p.isFunction) return kPersistentOutside;
    if (!p.debuggingInfo) return KRNErrNotSupported;
  }
  KRNStatementRecord *r = beginRecord(p, kind);
  if (r == nullptr) return kRecordAreaFull;
  char *out = reinterpret_cast<char *>(r + 1);
  const int64_t room = roomAfter(p, r);
  int32_t n = 0, names = 0;
  for (;;) {
    skipSpaces(p);
    if (p.pos >= p.len || isLineEnd(p.text[p.pos]) || p.text[p.pos] == ',' || p.text[p.pos] == ';' ||
        p.text[p.pos] == '%')
      break;
    const char c = p.text[p.pos];
    if (!isIdentStart(c)) {
      return KRNSetCompileErrorMessage(p.ctx, KRNErrUnrecognizedToken, -1, 0,
                                         static_cast<uint8_t>(c), nullptr);
    }
    const int32_t end = identifierEnd(p, p.pos);
    if (n + (end - p.pos) + 1 > room) return kExprTooLarge;
    if (names > 0) out[n++] = ',';
    std::memcpy(out + n, p.text + p.pos, static_cast<size_t>(end - p.pos));
    n += end - p.pos;
    ++names;
    p.pos = end;
  }
  r->nOut = names;
  r->lhsLength = n;
  const int32_t rc = endRecord(p, r);
  return rc != KRNOk ? rc : registerRecordTargets(p, r);
}

// Command syntax: `name arg1 arg2` becomes name('arg1','arg2').
bool isCommandSyntax(const Pass1 &p) {
  int32_t q = identifierEnd(p, p.pos);
  if (q >= p.len || !isBlank(p.text[q])) return false;
  while (q < p.len && isBlank(p.text[q])) ++q;
  if (q >= p.len) return false;
  auto wordChar = [](char ch) {
    return KRNIsIdentChar(ch) || static_cast<unsigned char>(ch) >= 0x80;
  };
  const char c = p.text[q];
  if (wordChar(c) || c == '\'') return true;
  if (c != '.' && c != '/' && c != '-' && c != ':' && c != '*') return false;
  for (++q; q < p.len && !isBlank(p.text[q]); ++q)
    if (wordChar(p.text[q])) return true;
  return false;
}

int32_t parseCommand(Pass1 &p) {
  KRNStatementRecord *r = beginRecord(p, KRNStmtShown);
  if (r == nullptr) return kRecordAreaFull;
  char *out = reinterpret_cast<char *>(r + 1);
  const int64_t room = roomAfter(p, r);
  int64_t n = 0;
  auto put = [&](char ch) {
    if (n >= room) return false;
    out[n++] = ch;
    return true;
  };
  const int32_t nameEnd = identifierEnd(p, p.pos);
  for (int32_t i = p.pos; i < nameEnd; ++i)
    if (!put(p.text[i])) return kExprTooLarge;
  p.pos = nameEnd;
  if (!put('(')) return kExprTooLarge;
  int32_t args = 0;
  for (;;) {
    const int32_t r2 = KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipExpression, &p.line);
    if (p.pos >= p.len || (r2 == 2 && args > 0) || p.text[p.pos] == ',' || p.text[p.pos] == ';')
      break;
    if (args > 0 && !put(',')) return kExprTooLarge;
    ++args;
    if (p.text[p.pos] == '\'') {
      // Quoted segments that touch ('it''s') stay one literal.
      while (p.pos < p.len && p.text[p.pos] == '\'') {
        if (!put('\'')) return kExprTooLarge;
        for (++p.pos; p.pos < p.len; ++p.pos) {
          const char ch = p.text[p.pos];
          if (!put(ch)) return kExprTooLarge;
          if (ch == '\'' && p.text[p.pos - 1] != '\\') {
            ++p.pos;
            break;
          }
        }
      }
      continue;
    }
    if (!put('\'')) return kExprTooLarge;
    while (p.pos < p.len) {
      const char ch = p.text[p.pos];
      if (isBlank(ch) || isLineEnd(ch) || ch == ',' || ch == ';') break;
      if (ch == '\\' && !(put('\\') && put('\\'))) return kExprTooLarge;
      if (ch == '\'' && !(put('\\') && put('\''))) return kExprTooLarge;
      if (ch != '\\' && ch != '\'' && !put(ch)) return kExprTooLarge;
      ++p.pos;
    }
    if (!put('\'')) return kExprTooLarge;
  }
  if (!put(')')) return kExprTooLarge;
  if (p.pos < p.len && p.text[p.pos] == ';') r->kind = KRNStmtSilent;
  r->textLength = static_cast<int32_t>(n);
  return endRecord(p, r);
}

// Statements whose keyword takes an expression on the same statement.
int32_t parseKeywordExpression(Pass1 &p, int32_t kind) {
  skipSpaces(p);
  if (atStatementEnd(p)) return kMissingExpression;
  return addParsedRecord(p, kind, false, p.len, nullptr);
}

// Statements without text; `alone` ones may be followed only by the statement's end.
int32_t parseBareKeyword(Pass1 &p, int32_t kind, bool alone) {
  if (alone && !atStatementEnd(p)) return kTextAfterKeyword;
  return addRecord(p, kind, 0, nullptr, 0, nullptr, 0);
}

int32_t parseFor(Pass1 &p) {
  skipSpaces(p);
  KRNStatementRecord *r = nullptr;
  const int32_t rc = addParsedRecord(p, KRNStmtFor, true, p.len, &r);
  if (rc != KRNOk) return rc;
  if (r->nOut != 1) return kBadFor;
  return registerRecordTargets(p, r);
}

int32_t parsePragma(Pass1 &p) {
  skipSpaces(p);
  if (p.pos >= p.len || isLineEnd(p.text[p.pos])) {
    p.stopped = true;
    return KRNOk;
  }
  if (!isIdentStart(p.text[p.pos]))
    return KRNSetCompileErrorMessage(p.ctx, KRNErrUnrecognizedToken, -1, 0,
                                       static_cast<uint8_t>(p.text[p.pos]), nullptr);
  if (KRNMatchKeyword(p.text, p.len, &p.pos, "line")) {
    skipSpaces(p);
    if (p.pos >= p.len || isLineEnd(p.text[p.pos])) {
      p.stopped = true;
      return KRNOk;
    }
    int64_t n = 0;
    bool any = false;
    while (p.pos < p.len && p.text[p.pos] >= '0' && p.text[p.pos] <= '9') {
      n = n * 10 + (p.text[p.pos++] - '0');
      if (n > 0x7fffffff) n = 0x7fffffff;
      any = true;
    }
    if (any) p.line = static_cast<int32_t>(n);
  }
  while (p.pos < p.len && !isLineEnd(p.text[p.pos]) && p.text[p.pos] != ',' && p.text[p.pos] != ';')
    ++p.pos;
  return KRNOk;
}

bool matchWord(Pass1 &p, const char *keyword) { return KRNMatchKeyword(p.text, p.len, &p.pos, keyword) != 0; }

// "define" followed by a name (not a variable or call named "define").
bool atDefine(const Pass1 &p) {
  int32_t q = p.pos;
  if (!KRNMatchKeyword(p.text, p.len, &q, "define")) return false;
  while (q < p.len && isBlank(p.text[q])) ++q;
  return q < p.len && isIdentStart(p.text[q]);
}

// One statement at p.pos (blanks and separators already skipped).
int32_t parseStatement(Pass1 &p) {
  const int32_t start = p.pos;
  if (matchWord(p, "function")) {
    if (p.skipFunctions && !p.isFunction) {
      skipFunctionText(p);
      return KRNOk;
    }
    if (p.isFunction && !p.headerSeen) return parseFunctionHeader(p);
    if (p.stopAtFunction) {
      p.pos = start;
      p.stopped = true;
      return KRNOk;
    }
    return kUnexpectedHeader;
  }
  if (atDefine(p)) {
    p.pos += 6;
    if (p.isFunction && !p.headerSeen) {
      const int32_t rc = parseDefine(p);
      p.stopped = true;
      return rc;
    }
    if (p.skipFunctions) {
      skipLine(p);
      return KRNOk;
    }
    if (p.stopAtFunction) {
      p.pos = start;
      p.stopped = true;
      return KRNOk;
    }
    return kUnexpectedDefine;
  }
  if (matchWord(p, "endfunction")) {
    if (!p.isFunction) return kUnexpectedEndFunction;
    p.stopped = true;
    return KRNOk;
  }
  if (matchWord(p, "useifexists") || matchWord(p, "use")) {
    while (p.pos < p.len && !isLineEnd(p.text[p.pos]) && p.text[p.pos] != ';') ++p.pos;
    return KRNOk;
  }
  if (matchWord(p, "public") || matchWord(p, "private")) return KRNOk;
  if (matchWord(p, "includeifexists") || matchWord(p, "include")) return kIncludeInCode;
  if (p.isFunction && !p.headerSeen) return kHeaderExpected;

  struct Keyword {
    const char *word;
    int32_t kind;
    int32_t form; // 0 expression, 1 bare (may be followed), 2 bare alone
  };
  static const Keyword keywords[] = {
      {"if", KRNStmtIf, 0},          {"elseif", KRNStmtElseif, 0},
      {"switch", KRNStmtSwitch, 0},  {"case", KRNStmtCase, 0},
      {"while", KRNStmtWhile, 0},    {"until", KRNStmtUntil, 0},
      {"else", KRNStmtElse, 1},      {"otherwise", KRNStmtOtherwise, 1},
      {"try", KRNStmtTry, 1},        {"catch", KRNStmtCatch, 1},
      {"repeat", KRNStmtRepeat, 1},  {"end", KRNStmtEnd, 2},
      {"break", KRNStmtBreak, 2},    {"continue", KRNStmtContinue, 2},
      {"return", KRNStmtReturn, 2},
  };
  for (const Keyword &k : keywords) {
    if (!matchWord(p, k.word)) continue;
    if (k.form == 0) return parseKeywordExpression(p, k.kind);
    return parseBareKeyword(p, k.kind, k.form == 2);
  }
  if (matchWord(p, "for")) return parseFor(p);
  if (matchWord(p, "global")) return parseDeclaration(p, KRNStmtGlobal);
  if (matchWord(p, "persistent")) return parseDeclaration(p, KRNStmtPersistent);
  if (matchWord(p, "_pragma")) return parsePragma(p);
  if (isIdentStart(p.text[p.pos]) && isCommandSyntax(p)) return parseCommand(p);

  KRNStatementRecord *r = nullptr;
  int32_t rc = addParsedRecord(p, KRNStmtShown, true, p.len, &r);
  if (rc != KRNOk) return rc;
  if (p.pos < p.len && p.text[p.pos] == ';') r->kind = KRNStmtSilent;
  return registerRecordTargets(p, r);
}

int32_t runPass1(Pass1 &p) {
  while (!p.stopped) {
    KRNSkipBlanks(p.ctx, p.text, p.len, &p.pos, KRNSkipStatement, &p.line);
    p.ctx->errorLine = p.line;
    if (p.pos >= p.len) break;
    p.stmtLine = p.line;
    const int32_t before = p.pos;
    const int32_t rc = parseStatement(p);
    if (rc != KRNOk) return rc;
    if (!p.stopped && p.pos == before) return KRNErrSyntax; // nothing consumed: never loop
  }
  if (p.isFunction && !p.headerSeen) return kHeaderExpected;
  return KRNOk;
}

void reportFailure(KRNContext *ctx, int32_t line, int32_t fnIndex) {
  ctx->errorLine = line;
  if (ctx->currentFrame >= 0) {
    KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
    frame->line = line;
    frame->function = fnIndex;
  }
}

} // namespace

int32_t KRNCompile(KRNContext *ctx, uint32_t libIndex, const char *text, int32_t textLength,
                   uint32_t stopAtFunction, uint16_t *code, uint32_t codeCapacity,
                   uint32_t *codeLength, char *varNames, uint32_t *varCount, uint32_t maxVars,
                   int32_t fnIndex, int32_t firstLine, int32_t exprNargout, uint32_t *exprCount,
                   uint8_t ansFlag, uint8_t defineUndefined, uint8_t skipFunctions,
                   uint8_t stripNames) {
  if (codeLength) *codeLength = 0;
  std::memset(ctx->errorToken, 0, sizeof ctx->errorToken);
  if (text == nullptr) textLength = 0;
  if (textLength < 0) textLength = 0;
  const bool isFunction = fnIndex != -1;

  KRNCompileState s{};
  s.ctx = ctx;
  s.lib = static_cast<int32_t>(libIndex);
  s.code = code;
  s.capacity = codeCapacity;
  s.fnIndex = fnIndex;
  s.currentFunction = ctx->errorFunction;
  s.optimizationLevel = ctx->optimizationLevel;
  s.debuggingInfo = ctx->debuggingInfo;
  s.ansFlag = ansFlag;
  s.defineUndefined = defineUndefined;
  const uint16_t *areaStart = ctx->codeBase;
  s.inCodeArea = code >= areaStart && code < areaStart + ctx->codeSize;
  s.codeUnit = s.inCodeArea ? static_cast<uint32_t>(code - areaStart) : 0;
  const uint32_t savedCodeTop = ctx->codeTop;
  const int32_t savedCodeRef = ctx->codeRef;
  if (s.inCodeArea && ctx->codeRef == 0) ctx->codeRef = kCompilingCodeRef;

  Pass1 p{};
  p.ctx = ctx;
  p.text = text;
  p.len = textLength;
  p.line = firstLine;
  p.stmtLine = firstLine;
  uint32_t areaBytes = 0;
  void *area = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &areaBytes, &area);
  p.area = static_cast<char *>(area);
  p.areaTotal = areaBytes;
  p.areaSize = areaBytes;
  p.isFunction = isFunction;
  p.stopAtFunction = stopAtFunction;
  p.skipFunctions = skipFunctions;
  p.debuggingInfo = ctx->debuggingInfo;
  int32_t rc = KRNOk;
  if (isFunction) {
    int64_t mv = static_cast<int64_t>(codeCapacity) / 17 - 5;
    if (mv > 65535) mv = 65535;
    p.maxVars = mv > 0 ? static_cast<int32_t>(mv) : 0;
    if (codeCapacity < 4 || KRNCodeLimit(s) < 4) rc = KRNErrCodeOverflow;
    p.header = code;
    p.names = reinterpret_cast<char *>(code + 4 + p.maxVars);
  } else {
    p.names = varNames;
    p.varCount = varCount ? *varCount : 0;
    p.maxVars = static_cast<int32_t>(maxVars > 0x7fffffff ? 0x7fffffff : maxVars);
  }
  if (rc == KRNOk) rc = runPass1(p);
  if (rc == KRNOk) prepareVariableIndex(p); // pass 2 looks up every name it reads
  int32_t failLine = p.stmtLine;

  if (rc == KRNOk) {
    if (isFunction) {
      p.header[1] = static_cast<uint16_t>(p.varCount);
      const uint32_t nameWords = 16 * p.varCount;
      const uint32_t headerWords = 4 + p.header[2];
      std::memmove(code + headerWords, p.names, 2 * static_cast<size_t>(nameWords));
      s.length = headerWords + nameWords;
      s.varNames = reinterpret_cast<char *>(code + headerWords);
    } else {
      s.varNames = varNames;
    }
    s.varCount = p.varCount;
    s.maxVars = p.maxVars;
    s.varIndex = p.index.slots != nullptr ? &p.index : nullptr;
    s.records = reinterpret_cast<const KRNStatementRecord *>(p.area);
    s.recordCount = p.count;
    s.stack = ctx->descBase + ctx->descTop;
    s.stackRoom = static_cast<int32_t>((ctx->descCapacity - ctx->descTop) / 7);
    if (isFunction && (p.header[0] & KRNCodeDefine))
      rc = KRNCompileExpressionRecords(s, 1, nullptr, KRNOpReturn);
    else if (!isFunction && exprNargout >= 1)
      rc = KRNCompileExpressionRecords(s, exprNargout, exprCount, KRNOpEndOfCode);
    else
      rc = KRNCompileStatementRecords(s);
    failLine = s.line;
  }

  if (rc == KRNOk) {
    uint32_t bodyStart = 0;
    if (isFunction) {
      bodyStart = 4u + p.header[2] + 16u * p.varCount;
      if (stripNames && p.varCount > 0) {
        const uint32_t nameWords = 16 * p.varCount;
        std::memmove(code + 4 + p.header[2], code + bodyStart,
                     2 * static_cast<size_t>(s.length - bodyStart));
        s.length -= nameWords;
        bodyStart -= nameWords;
        p.header[0] |= KRNCodeNoNames;
      }
    }
    if (s.optimizationLevel > 1)
      OptimizeJumps(code + bodyStart, static_cast<int64_t>(s.length) - bodyStart,
                    s.optimizationLevel > 2);
    if (!isFunction && varCount) *varCount = p.varCount;
    if (codeLength) *codeLength = s.length;
    ctx->errorLine = 0;
    ctx->errorFunction = -1;
  } else {
    reportFailure(ctx, failLine, fnIndex);
  }
  ctx->codeTop = savedCodeTop;
  ctx->codeRef = savedCodeRef;
  return rc;
}

int32_t KRNCompileFunctionBody(KRNContext *ctx, int32_t lib, const char *text, int32_t textLen,
                               uint8_t stopAtNextFunction, uint16_t *code, int64_t capacity,
                               uint32_t *codeLength, int32_t fnIndex, int32_t firstLine,
                               uint8_t defineUndefined, uint8_t stripNames) {
  const uint32_t room = capacity < 0 ? 0 : capacity > 0xffffffffLL ? 0xffffffffu : static_cast<uint32_t>(capacity);
  return KRNCompile(ctx, static_cast<uint32_t>(lib), text, textLen, stopAtNextFunction, code, room,
                    codeLength, nullptr, nullptr, 0, fnIndex, firstLine, 0, nullptr, 0,
                    defineUndefined, 0, stripNames);
}
