// Expression compiler: the parser loop, operator flushing and operator calls.
//
// The parser alternates between expecting an operand and having seen one. Operands are compiled
// at once; operators wait on the operator stack until one of lower or equal precedence, a
// closing bracket or the end of the text flushes them, so equal precedences associate to the
// left. Stop entries (brackets, calls, indices) are never passed by a flush. The loop checks
// before every step that one more entry fits; nesting is therefore bounded by the stack's room.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/function_table.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace krnexpr {

// Returns how many identifier characters run from p, stopping at the end of the text; it is 0 when
// text[p] cannot start or continue an identifier.
int32_t IdentifierRun(const State &s, int32_t p) {
  int32_t q = p;
  while (q < s.len && IsIdentChar(s.text[q])) ++q;
  return q - p;
}

// When the code buffer lies inside the context's code area, the room is clamped so that code stays
// below the name table growing down from its low mark. The mark is kept in half-word units: with
// 2*codeSize+nameLowMark at 1800 and s.code 100 words into the area, floorWords is 900 and at most
// 800 words fit. A limit of 0 or less makes every later Emit fail with kCodeFull.
uint32_t Capacity(const State &s) {
  uint32_t cap = s.codeCapacity;
  const KRNContext *ctx = s.ctx;
  if (ctx != nullptr && ctx->codeBase != nullptr && s.code >= ctx->codeBase &&
      s.code < ctx->codeBase + ctx->codeSize) {
    // Code compiled in place in the code area must stay below the name table.
    const int64_t floorWords = (2 * static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark) / 2;
    const int64_t limit = floorWords - (s.code - ctx->codeBase);
    if (limit < static_cast<int64_t>(cap)) cap = limit > 0 ? static_cast<uint32_t>(limit) : 0;
  }
  return cap;
}

int32_t Emit(State &s, std::initializer_list<int32_t> words) {
  // All or nothing: the whole list is checked against the room before any word is written, so a
  // failed Emit leaves s.n and the code unchanged.
  if (s.n + words.size() > Capacity(s)) return kCodeFull;
  for (int32_t w : words) s.code[s.n++] = static_cast<KRNBytecode>(w);
  return 0;
}

int32_t EmitString(State &s, const char *bytes, int32_t n) {
  // Uses the same clamped room as Emit, so string bytes cannot run into the name table either.
  return KRNEmitByteString(s.code, Capacity(s), &s.n, bytes, n);
}

int32_t ResolveJump(State &s, int32_t x, uint32_t target) {
  // The offset counts from the word after operand x: an operand at 10 with target 15 stores 4. An
  // offset outside the signed 16-bit range is refused, and nothing is written.
  const int64_t off = static_cast<int64_t>(target) - (static_cast<int64_t>(x) + 1);
  if (off < -32768 || off > 32767) return kCompilationOverflow;
  s.code[x] = static_cast<KRNBytecode>(off);
  return 0;
}

int32_t AddName(State &s, const char *chars, int32_t len, int32_t *offset) {
  KRNContext *ctx = s.ctx;
  const int32_t found = KRNFindName(ctx, chars, len);
  // KRNFindName returns 0 when the name is absent, so a name already in the table is reused and
  // takes no room.
  if (found != 0) {
    *offset = found;
    return 0;
  }
  if (ctx->codeBase != nullptr && s.code >= ctx->codeBase &&
      s.code < ctx->codeBase + ctx->codeSize) {
    // A new name takes len+1 half-word units below the low mark. It is refused if the new mark
    // would fall below twice the end of the code compiled so far, which is the half-word position
    // where the code ends.
    const int64_t newLow = 2 * static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark - (len + 1);
    if (newLow < 2 * (static_cast<int64_t>(s.code - ctx->codeBase) + s.n)) return kCodeFull;
  }
  return KRNAddName(ctx, chars, len, kMaxName, offset);
}

int32_t Push(State &s, int32_t precedence, int32_t kind, int32_t linkA, int32_t linkB,
             int32_t count, int32_t extra) {
  // Only this check guards the stack. The entry is created fresh, with -1 in its third field and
  // the given precedence, kind, links, count and extra.
  if (s.depth >= s.room) return kOperatorStackFull;
  s.ops[s.depth++] = KRNCompileEntry{precedence, kind, -1, linkA, linkB, count, extra};
  return 0;
}

namespace {

// Stop kinds end every flush: brackets, calls, indices, field accesses, and the block entries
// below the expression, so operators inside a bracket are never compiled past it.
bool IsStopKind(int32_t kind) {
  switch (kind) {
  case 2:
  case KRNEntryParen:
  case KRNEntryCellBrace:
  case KRNEntryMatrixBracket:
  case KRNEntryCallBuiltin:
  case KRNEntryCallExtension:
  case KRNEntryCallUser:
  case KRNEntryIndexParen:
  case KRNEntryIndexBrace:
  case KRNEntryDynamicField:
  case KRNEntryElementField:
  case KRNEntryCallByName:
    return true;
  default:
    return kind >= KRNEntryBlockIf; // control blocks below the operators
  }
}

// Copies name[0..len) into a NUL-terminated buffer for message arguments.
void CopyName(const char *name, int32_t len, char out[kMaxName + 1]) {
  // Clamps len to 0..kMaxName, so out always holds at most kMaxName characters plus the
  // terminator.
  if (len > kMaxName) len = kMaxName;
  if (len < 0) len = 0;
  std::memcpy(out, name, static_cast<size_t>(len));
  out[len] = 0;
}

bool ExtensionAccepts(uint8_t lo, uint8_t hi, int32_t n) {
  // A maximum of 64 means no upper bound: lo 1 and hi 64 accept every count from 1 up.
  return n >= lo && (hi == 64 || n <= hi);
}

// The first extension record named name (NUL-terminated) with id <= 0 that accepts nargs
// inputs and at least one output; its global index, or -1.
int32_t FindOperatorExtension(KRNContext *ctx, const char *name, int32_t nargs) {
  // global counts every record of every table in order, skipped ones too, so the returned index is
  // the record's position across all tables.
  int32_t global = 0;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r, ++global) {
      const KRNXFnStruct &rec = entry.table[r];
      if (std::strncmp(rec.name, name, sizeof rec.name) != 0 || rec.number > 0) continue;
      if (ExtensionAccepts(rec.minNargin, rec.maxNargin, nargs) &&
          (rec.maxNargout == 64 || rec.maxNargout >= 1))
        return global;
    }
  }
  return -1;
}

// The entry popped by a flush.
int32_t CompilePopped(State &s, const KRNCompileEntry &e, int32_t position, bool firstPopped) {
  // Compiles one entry that a flush popped. Most kinds become an operator call or a closing word.
  // Jump entries only patch their pending operand to the current end of code.
  switch (e.kind) {
  case KRNEntryBinary: // count: operands less one (more than 1 only for the rows of a bracket)
    return CompileOp(s, e.linkA, e.count + 1);
  case KRNEntryPrefix:
    return CompileOp(s, e.linkA, 1);
  case KRNEntryRange:
    // count 0 means a:b (two operands); count 1, set by a second ":", means a:b:c.
    return CompileOp(s, KRNOpIndexColon, e.count == 0 ? 2 : 3);
  case KRNEntryJump:
    if (e.precedence == KRNPrecRange) { // "?"
      // A "?" still at count 0 never met its ":", so it is reported as a wrong input count for the
      // symbol "?".
      if (e.count == 0) {
        char sym[2] = {'?', 0};
        return KRNSetCompileErrorMessage(s.ctx, kWrongNargin, -1, 0, 2,
                                           reinterpret_cast<const uint8_t *>(sym));
      }
      // By now linkA is the jump over the else part that ColonAfterOperand emitted, so the jump
      // lands after the else value.
      return ResolveJump(s, e.linkA, s.n);
    }
    return ResolveJump(s, e.linkA, s.n); // "&&" / "||": one operand per entry
  case KRNEntryCellRow:
    return Emit(s, {KRNOpCellRow, e.count + 1});
  case KRNEntryMatrixRow:
    return Emit(s, {KRNOpHorzcat, e.count + 1});
  case KRNEntryAnonymous:
    return CompileAnonymous(s, e, position, firstPopped);
  case KRNEntryRefRead:
    return Emit(s, {KRNOpRefValue});
  case KRNEntryRefAssign:
    return Emit(s, {KRNOpRefStore});
  default:
    return 0;
  }
}

// One step while an operand is expected.
int32_t OperandStep(State &s, Next *next) {
  // Literals are compiled at once and leave an operand behind; a ".digit" start such as .5 is a
  // number too.
  const char c = s.text[s.pos];
  *next = Next::Operator;
  if (IsDigit(c) || (c == '.' && IsDigit(CharAt(s, s.pos + 1))))
    return KRNCompileNumberLiteral(s.ctx, s.text, s.len, &s.pos, s.code, Capacity(s), &s.n);
  if (c == '\'')
    return KRNCompileStringLiteral(s.ctx, s.text, s.len, &s.pos, s.code, Capacity(s), &s.n);
  *next = Next::Operand;
  int32_t rc;
  switch (c) {
  case '(':
    ++s.pos;
    return Push(s, KRNPrecParenthesis, KRNEntryParen, 0, 0, 0, 0);
  case '[':
    ++s.pos;
    if ((rc = Push(s, KRNPrecMatrixBracket, KRNEntryMatrixBracket, 0, 0, 0, 0)) != 0) return rc;
    return Push(s, KRNPrecRow, KRNEntryMatrixRow, 0, 0, 0, 0);
  case '{':
    ++s.pos;
    if ((rc = Push(s, KRNPrecCellBrace, KRNEntryCellBrace, 0, 0, 0, 0)) != 0) return rc;
    return Push(s, KRNPrecRow, KRNEntryCellRow, 0, 0, 0, 0);
  case ':':
    return ColonAsIndex(s, next);
  case '@':
    return CompileAt(s, next);
  case ']':
  // In operand position a closing bracket is only valid directly after its opener. For "[]", '['
  // pushed the bracket and an empty row (count 0), so both are popped and an empty array is
  // emitted; "{}" emits a cell row of 0 values.
  case '}': {
    const bool matrix = c == ']';
    const KRNCompileEntry *t = Top(s);
    const int32_t rowKind = matrix ? KRNEntryMatrixRow : KRNEntryCellRow;
    const int32_t openKind = matrix ? KRNEntryMatrixBracket : KRNEntryCellBrace;
    if (t == nullptr || t->kind != rowKind || t->count != 0 || s.depth < 2 ||
        s.ops[s.depth - 2].kind != openKind)
      return matrix ? kMisplacedBracket : kMisplacedBrace;
    if ((rc = matrix ? Emit(s, {KRNOpEmptyArray}) : Emit(s, {KRNOpCellRow, 0})) != 0) return rc;
    s.depth -= 2;
    ++s.pos;
    *next = Next::Operator;
    return 0;
  }
  default:
    break;
  }
  // A prefix operator is pushed, not compiled; it is compiled with one operand when a flush pops
  // it.
  const int32_t op = KRNMatchOperator(s.text, s.len, s.pos, 1u << KRNOperatorPrefix);
  if (op >= 0) {
    s.pos += static_cast<int32_t>(std::strlen(_op[op].symbol));
    return Push(s, _op[op].precedence, KRNEntryPrefix, op, 0, 0, 0);
  }
  if (IsIdentStart(c)) return CompileIdentifier(s, next);
  // Any other character is reported with its byte value as the unrecognized token.
  return KRNSetCompileErrorMessage(s.ctx, kUnrecognizedToken, -1, 0, static_cast<uint8_t>(c),
                                     nullptr);
}

int32_t CommaAfterOperand(State &s, Next *next) {
  // Operators of precedence 10 or more are compiled first, so the list element before the comma is
  // complete.
  int32_t rc = FlushCode(s, 10, s.pos);
  if (rc != 0) return rc;
  KRNCompileEntry *t = Top(s);
  if (t == nullptr) return kNothingToClose;
  switch (t->kind) {
  case KRNEntryCellRow:
  case KRNEntryMatrixRow:
  case KRNEntryCallBuiltin:
  case KRNEntryCallExtension:
  case KRNEntryCallUser:
  case KRNEntryIndexParen:
  case KRNEntryIndexBrace:
  case KRNEntryCallByName:
    // count holds the commas read so far, so the value after this comma would be number count+2; a
    // list is refused beyond kMaxListValues values.
    if (t->count + 2 > kMaxListValues) return kObjectTooLarge;
    ++t->count;
    ++s.pos;
    *next = Next::Operand;
    return 0;
  default:
    return kMisplacedComma;
  }
}

// Whether ";" calls the built-in vertcat (no user function or extension of that name takes
// it over, which is then called on two operands at a time).
bool VertcatIsBuiltin(State &s) {
  const OperatorLookup &l = LookUpOperator(s, KRNOpIndexVertcat, 2);
  return l.fn < 0 && l.g < 0;
}

// The rows of one bracket are joined by one concatenation of them all ([62, rows]), so that a
// long column costs its size, not its size times its rows. A concatenation of the most values
// one call takes is closed, and its result is the first row of the next one.
int32_t SemicolonAfterOperand(State &s, Next *next) {
  // Compiles the row that the semicolon ends. For "[a;b;c]" the first ";" pops a's row and pushes
  // a vertcat entry with count 1; the second ";" raises it to 2, and "]" compiles one vertcat of 3
  // rows.
  int32_t rc = FlushCode(s, KRNPrecRow, s.pos);
  if (rc != 0) return rc;
  KRNCompileEntry *t = Top(s);
  const bool joining = t != nullptr && t->kind == KRNEntryBinary && t->linkA == KRNOpIndexVertcat;
  // Rows are added to the open concatenation only while it is the built-in vertcat and another row
  // still fits in KRNMaxBracketRows.
  if (joining && t->count + 2 <= KRNMaxBracketRows && VertcatIsBuiltin(s)) { // operands after this row
    ++t->count;
  } else {
    // A full concatenation, or one taken over by a user function or extension, is compiled here. A
    // new one with count 1 then takes its result as its first row, so an overriding vertcat sees
    // two operands at a time.
    if (joining && (rc = FlushCode(s, KRNPrecVertcat, s.pos)) != 0) return rc;
    t = Top(s);
    if (t == nullptr || (t->kind != KRNEntryMatrixBracket && t->kind != KRNEntryCellBrace))
      return kMisplacedSemicolon;
    if ((rc = Push(s, KRNPrecVertcat, KRNEntryBinary, KRNOpIndexVertcat, 0, 1, 0)) != 0) return rc;
  }
  // depth-1 is the vertcat entry, so depth-2 is the bracket or brace that decides whether the new
  // row is a matrix or a cell row.
  const bool matrix = s.ops[s.depth - 2].kind == KRNEntryMatrixBracket; // below the concatenation
  const int32_t row = matrix ? KRNEntryMatrixRow : KRNEntryCellRow;
  if ((rc = Push(s, KRNPrecRow, row, 0, 0, 0, 0)) != 0) return rc;
  ++s.pos;
  *next = Next::Operand;
  return 0;
}

int32_t CloseBracket(State &s, Next *next) {
  // Flushing at the bracket's precedence compiles the last row and any open vertcat, leaving the
  // bracket on top.
  const int32_t rc = FlushCode(s, KRNPrecMatrixBracket, s.pos);
  if (rc != 0) return rc;
  const KRNCompileEntry *t = Top(s);
  if (t == nullptr) return kNothingToClose;
  if (t->kind != KRNEntryMatrixBracket) return kMisplacedBracket;
  --s.depth;
  ++s.pos;
  *next = Next::Operator;
  return 0;
}

int32_t OperatorSymbol(State &s, Next *next) {
  const uint32_t mask =
      (1u << KRNOperatorBinary) | (1u << KRNOperatorPostfix) | (1u << KRNOperatorShortCircuit);
  // After an operand, only binary, postfix and short-circuit operators are looked for.
  const int32_t op = KRNMatchOperator(s.text, s.len, s.pos, mask);
  if (op < 0)
    return KRNSetCompileErrorMessage(s.ctx, kUnrecognizedToken, -1, 0,
                                       static_cast<uint8_t>(s.text[s.pos]), nullptr);
  const KRNOperatorRecord &r = _op[op];
  const int32_t symbolLength = static_cast<int32_t>(std::strlen(r.symbol));
  int32_t rc;
  switch (r.kind) {
  case KRNOperatorPostfix:
    // A postfix operator applies at once to the operand just compiled, after anything of higher or
    // equal precedence.
    if ((rc = FlushCode(s, r.precedence, s.pos)) != 0) return rc;
    s.pos += symbolLength;
    *next = Next::Operator;
    return CompileOp(s, op, 1);
  case KRNOperatorBinary:
    if ((rc = FlushCode(s, r.precedence, s.pos)) != 0) return rc;
    s.pos += symbolLength;
    *next = Next::Operand;
    // count 1 means two operands; only vertcat entries raise it.
    return Push(s, r.precedence, KRNEntryBinary, op, 0, 1, 0);
  default: // "?", "||", "&&"
    break;
  }
  const bool conditional = op == KRNOpIndexQuestion;
  // "?" flushes at precedence 13, while "&&" and "||" flush at their own precedence.
  if ((rc = FlushCode(s, conditional ? 13 : r.precedence, s.pos)) != 0) return rc;
  const int32_t opcode = conditional              ? KRNOpJumpIfFalse
                         : op == KRNOpIndexOrElse ? KRNOpOrElse
                                                  : KRNOpAndThen;
  // The jump is emitted with a -1 placeholder operand. The pushed entry keeps that operand's
  // position in linkA, and a flush later resolves it to the end of the right operand.
  if ((rc = Emit(s, {opcode, -1})) != 0) return rc;
  s.pos += symbolLength;
  *next = Next::Operand;
  // For "?", count 0 waits for the ":" that ColonAfterOperand handles.
  return Push(s, conditional ? KRNPrecRange : r.precedence, KRNEntryJump,
              static_cast<int32_t>(s.n - 1), 0, conditional ? 0 : 1, 0);
}

// One step after an operand.
int32_t OperatorStep(State &s, Next *next) {
  const char c = s.text[s.pos];
  const char d = CharAt(s, s.pos + 1);
  switch (c) {
  case ',':
    return CommaAfterOperand(s, next);
  case ';':
    return SemicolonAfterOperand(s, next);
  case ')':
    return CloseParen(s, next);
  case ']':
    return CloseBracket(s, next);
  case '}':
    return CloseBrace(s, next);
  case '(':
    return OpenParenAfterOperand(s, next);
  case '{':
    return OpenBraceAfterOperand(s, next);
  case ':':
    return ColonAfterOperand(s, next);
  case '.':
    // A '.' not followed by an identifier start or '(' is left to the operator table.
    if (IsIdentStart(d) || d == '(') return FieldAfterOperand(s, next);
    break;
  default:
    break;
  }
  return OperatorSymbol(s, next);
}

int32_t Finish(State &s) {
  // Level 0 flushes every operator; anything left is an unclosed bracket, call or index.
  int32_t rc = FlushCode(s, 0, s.len);
  if (rc != 0) return rc;
  if (s.depth > 0) return kUnexpectedEnd;
  // An assertion dropped by CloseParen leaves no value.
  if (s.discarded) s.nValues = 0;
  if (s.nValues < s.nOut) {
    KRN_SetErrorMessage(s.ctx, kWrongNargout, nullptr, 0, 1);
    return kWrongNargout;
  }
  // Constant folding runs only from optimization level 4, outside target mode and when code was
  // emitted. The last variable instruction is passed along because folding can move it.
  if (s.ctx->optimizationLevel >= 4 && !s.targetMode && s.n > s.start) {
    uint32_t tracked = s.lastVar >= 0 ? static_cast<uint32_t>(s.lastVar) : 0;
    KRNFoldConstants(s.code, s.start, &s.n, s.lastVar >= 0 ? &tracked : nullptr);
    if (s.lastVar >= 0) s.lastVar = static_cast<int32_t>(tracked);
  }
  return 0;
}

int32_t Run(State &s) {
  Next next = Next::Operand;
  for (;;) {
    // The room check comes before every step, so each step can push at least one entry.
    if (s.depth >= s.room) return kOperatorStackFull;
    // Text that ends while an operand is expected, as in "a+", is an unexpected end.
    if (s.pos >= s.len) return next == Next::Operand ? kUnexpectedEnd : Finish(s);
    const int32_t rc = next == Next::Operand ? OperandStep(s, &next) : OperatorStep(s, &next);
    if (rc != 0) return rc;
  }
}

} // namespace

// Pops entries of precedence at or above level down to the first stop entry. Equal precedences are
// popped, so in a-b-c the second "-" compiles a-b first. first tells CompilePopped whether an
// entry is the first one this flush popped.
int32_t FlushCode(State &s, int32_t level, int32_t position) {
  bool first = true;
  while (s.depth > 0) {
    const KRNCompileEntry e = s.ops[s.depth - 1];
    if (IsStopKind(e.kind) || e.precedence < level) break;
    --s.depth;
    const int32_t rc = CompilePopped(s, e, position, first);
    if (rc != 0) return rc;
    first = false;
    // A flush at exactly KRNPrecRange stops after popping one "?" jump, so it closes at most one
    // conditional.
    if (e.kind == KRNEntryJump && e.precedence == KRNPrecRange && level == KRNPrecRange) break;
  }
  return 0;
}

// Results are cached in a ring of kLookupSlots entries, replaced in turn. An entry holds only
// while the context's function count is unchanged, so a newly defined function is found. The
// returned reference can be overwritten by the next lookup.
const OperatorLookup &LookUpOperator(State &s, int32_t op, int32_t nargs) {
  for (const OperatorLookup &l : s.operators)
    if (l.op == op && l.nargs == nargs && l.functions == s.ctx->functionCount) return l;
  OperatorLookup &l = s.operators[s.nextOperator];
  s.nextOperator = (s.nextOperator + 1) % kLookupSlots;
  const KRNOperatorRecord &r = _op[op];
  const int32_t nameLength = static_cast<int32_t>(strnlen(r.name, sizeof r.name));
  l.op = op;
  l.nargs = nargs;
  l.functions = s.ctx->functionCount;
  l.fn = KRNGetFunctionIndex(s.ctx, r.name, nameLength, nullptr, 0, static_cast<int32_t>(s.lib), 1,
                             nullptr);
  l.g = FindOperatorExtension(s.ctx, r.name, nargs);
  l.b = KRNFindBuiltin(r.name, nameLength);
  return l;
}

int32_t CompileOp(State &s, int32_t op, int32_t nargs) {
  // Four words is the most any branch writes (a user call: opcode, index, inputs, 1). The built-in
  // branch therefore writes directly without further checks.
  if (s.n + 4 > Capacity(s)) return kCodeFull;
  const KRNOperatorRecord &r = _op[op];
  const OperatorLookup &l = LookUpOperator(s, op, nargs);
  // The indices are copied at once because the cache slot may be reused by a later lookup.
  const int32_t fn = l.fn, g = l.g, b = l.b;
  // A user function of the operator's name comes first, then an extension, then the built-in.
  if (fn >= 0) return Emit(s, {KRNOpCallUser, fn, nargs, 1});
  // Extension opcodes are KRNOpExtensionBase+g, which must still fit a signed word.
  if (g > 32767 - KRNOpExtensionBase) return kCompilationOverflow; // opcodes are signed words
  if (g >= 0) return Emit(s, {KRNOpExtensionBase + g, nargs, 1});
  if (b < 0) return kUndefinedFunction;
  const KRNBuiltinRecord &bf = _krnbf[b];
  if (!KRNArgsAccept(bf.nin, nargs))
    return KRNSetCompileErrorMessage(s.ctx, kWrongNargin, -1, 0, nargs,
                                       reinterpret_cast<const uint8_t *>(r.symbol));
  if (!KRNArgsAccept(bf.nout, 1)) return kUndefinedFunction;
  s.code[s.n++] = bf.opcode;
  // Inputs and outputs counts follow the opcode only for built-ins whose counts vary; the output
  // count is always 1.
  if (KRNArgsVariable(bf.nin)) s.code[s.n++] = static_cast<KRNBytecode>(nargs);
  if (KRNArgsVariable(bf.nout)) s.code[s.n++] = 1;
  return 0;
}

// Turns a call entry into a call by name: the function's name goes into the name table and linkA
// becomes its offset there.
int32_t ReplaceCallWithCallExpandFreeList(State &s, KRNCompileEntry *entry) {
  if (entry == nullptr || !IsCallKind(entry->kind)) return 0;
  // The placeholder call inside an anonymous function's body names no function; that code is
  // thrown away, so it stays as it is.
  if (entry->kind == KRNEntryCallUser && entry->linkA == 0) return 0;
  const char *chars = nullptr;
  int32_t len = 0;
  char buf[kMaxName + 1];
  if (entry->kind == KRNEntryCallBuiltin) {
    // A built-in is named after the first record with its opcode, so records sharing one opcode
    // give one name.
    const int32_t first = KRNFindBuiltinByOpcode(_krnbf[entry->linkA].opcode);
    const KRNBuiltinRecord &b = _krnbf[first >= 0 ? first : entry->linkA];
    CopyName(b.name, static_cast<int32_t>(strnlen(b.name, sizeof b.name)), buf);
    chars = buf;
    len = static_cast<int32_t>(std::strlen(buf));
  } else if (entry->kind == KRNEntryCallExtension) {
    const KRNXFnStruct *rec = KRN_GetExtensionFunctionInd(s.ctx, entry->linkA);
    if (rec == nullptr) return kUndefinedFunction;
    CopyName(rec->name, static_cast<int32_t>(strnlen(rec->name, sizeof rec->name)), buf);
    chars = buf;
    len = static_cast<int32_t>(std::strlen(buf));
  } else {
    KRNGetFunctionName(s.ctx, entry->linkA, &chars, &len);
    if (len > kMaxName) len = kMaxName;
  }
  int32_t offset = 0;
  const int32_t rc = AddName(s, chars, len, &offset);
  if (rc != 0) return rc;
  entry->kind = KRNEntryCallByName;
  entry->linkA = offset;
  return 0;
}

// Applied to the top entry before "{" or a field, where the operand must be reached by name.
int32_t TopCallByName(State &s) { return ReplaceCallWithCallExpandFreeList(s, Top(s)); }

} // namespace krnexpr

using namespace krnexpr;

int32_t CompileExpr(KRNContext *ctx, uint32_t libIndex, const char *text, int32_t *pos,
                    int32_t textLength, KRNCompileEntry *opStack, int32_t opRoom, KRNBytecode *code,
                    uint32_t codeCapacity, uint32_t *codeLength, int32_t nOut, uint8_t valueWanted,
                    uint8_t defineUndefined, const char *varNames, uint32_t varCount,
                    int32_t *nValues, int32_t *lastVarInstr, uint8_t targetMode,
                    const KRNVariableIndex *varIndex) {
  // pos and code length are written back even when Run fails, so the caller sees where compilation
  // stopped.
  State s{};
  s.ctx = ctx;
  s.lib = libIndex;
  s.text = text;
  s.len = textLength;
  s.pos = *pos;
  s.ops = opStack;
  s.room = opRoom;
  s.code = code;
  s.codeCapacity = codeCapacity;
  s.n = *codeLength;
  s.start = *codeLength;
  s.nOut = nOut;
  s.valueWanted = valueWanted != 0;
  s.defineUndefined = defineUndefined != 0;
  s.targetMode = targetMode != 0;
  s.varNames = varNames;
  s.varCount = varNames != nullptr ? varCount : 0;
  s.varIndex = varIndex;
  s.nValues = 1;
  s.lastVar = -1;
  // -1 marks each name and operator cache slot empty before the first lookup.
  for (NameLookup &l : s.names) l.at = -1;
  for (OperatorLookup &l : s.operators) l.op = -1;
  const int32_t rc = Run(s);
  *pos = s.pos;
  *codeLength = s.n;
  if (nValues != nullptr) *nValues = s.nValues;
  if (lastVarInstr != nullptr) *lastVarInstr = s.lastVar;
  return rc;
}

// Counts top-level commas plus one from pos to the closing bracket at depth 0. "a, f(b,c), 'x,y')"
// gives 3, and "()" still gives 1.
int32_t CountArguments(const char *text, int32_t textLength, int32_t pos) {
  int32_t depth = 0;
  int32_t items = 1;
  for (int32_t p = pos; p < textLength; ++p) {
    const char c = text[p];
    if (c == '\'') {
      const char before = p > 0 ? text[p - 1] : 0;
      // An apostrophe after '.', an identifier character, ']' or ')' is a transpose. Any other
      // starts a string, which is skipped with its backslash escapes so its commas do not count.
      const bool transpose = before == '.' || IsIdentChar(before) || before == ']' || before == ')';
      if (transpose) continue;
      for (++p; p < textLength && text[p] != '\''; ++p)
        if (text[p] == '\\') ++p;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      ++items;
    }
  }
  return items;
}

int32_t FindVariableInAnonFunArgs(const KRNCompileEntry *opStack, int32_t depth, const char *text,
                                  const char *name, int32_t nameLength, int32_t *length,
                                  uint8_t includeInnermost) {
  // Only the identifier prefix of name is compared, and its length is returned through length.
  int32_t n = 0;
  while (n < nameLength && IsIdentChar(name[n])) ++n;
  if (length != nullptr) *length = n;
  // Unless includeInnermost is set, the innermost anonymous function is skipped and only enclosing
  // ones are searched.
  bool skip = includeInnermost == 0;
  for (int32_t i = depth - 1; i >= 0; --i) {
    if (opStack[i].kind != KRNEntryAnonymous) continue;
    if (skip) {
      skip = false;
      continue;
    }
    // Parameters: identifiers separated by "," from linkA up to the first ")".
    int32_t p = opStack[i].linkA;
    while (text[p] != ')') {
      int32_t q = p;
      while (IsIdentChar(text[q])) ++q;
      if (q - p == n && n > 0 && std::memcmp(text + p, name, static_cast<size_t>(n)) == 0)
        return -2;
      if (text[q] == ',') {
        p = q + 1;
      } else if (text[q] == ')') {
        break;
      } else {
        p = q + 1; // a character that is no identifier: skip it
      }
    }
  }
  return -1;
}
