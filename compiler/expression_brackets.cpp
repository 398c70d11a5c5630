// Expression compiler: brackets after an operand, indices, fields and ranges.
//
// Index entries count the indices read so far and mark lone ":" indices in a bit mask (no
// value is pushed for them); a variable read through an index or field is first a reference
// entry that indices and fields chain on, so that v(i).f{j} reads through one reference.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace krnexpr {

namespace {

constexpr int32_t kMaxMarkedIndices = 16;

// Adds the field name at p (an identifier) to the name table.
int32_t FieldName(State &s, int32_t p, int32_t *len, int32_t *offset) {
  *len = IdentifierRun(s, p);
  if (*len > kMaxName)
    return KRNSetCompileErrorMessage(s.ctx, kNameTooLong, -1, 0, *len,
                                       reinterpret_cast<const uint8_t *>(s.text + p));
  return AddName(s, s.text + p, *len, offset);
}

// After an element-then-field access of index entry i: the reference chain goes on (111, 113)
// or the entry is done (100); a call entry below becomes a call by name.
int32_t FollowElementField(State &s, int32_t i) {
  KRNCompileEntry &e = s.ops[i];
  if (e.linkA == KRNOpRefIndex || e.linkA == KRNOpRefIndexStore) {
    const int32_t kind = e.linkA == KRNOpRefIndex ? KRNEntryRefRead : KRNEntryRefAssign;
    e = KRNCompileEntry{KRNPrecVariableRef, kind, -1, 0, 0, 0, 0};
  } else {
    s.depth = i;
  }
  return i > 0 ? ReplaceCallWithCallExpandFreeList(s, &s.ops[i - 1]) : 0;
}

// ")" closing an index in parentheses (kind 17).
int32_t CloseIndex(State &s, Next *next) {
  const int32_t i = s.depth - 1;
  KRNCompileEntry &e = s.ops[i];
  ++e.count;
  const int32_t after = s.pos + 1;
  const char c = CharAt(s, after);
  const char d = CharAt(s, after + 1);
  *next = Next::Operator;
  if (c == '.' && IsIdentStart(d)) {
    int32_t len = 0, offset = 0;
    int32_t rc = FieldName(s, after + 1, &len, &offset);
    if (rc == 0) rc = Emit(s, {KRNOpElementField, e.count, e.linkB, offset});
    if (rc != 0) return rc;
    s.pos = after + 1 + len;
    return FollowElementField(s, i);
  }
  if (c == '.' && d == '(') {
    e.kind = KRNEntryElementField;
    s.pos = after + 2;
    *next = Next::Operand;
    return 0;
  }
  const bool statementLevel = s.depth == 1 && after >= s.len;
  int32_t rc;
  if (e.linkA == KRNOpRefIndexStore) {
    rc = Emit(s, {e.linkA, e.count, e.linkB});
  } else {
    const int32_t r = UnknownOutputs(s, statementLevel);
    rc = Emit(s, {e.linkA, e.count, e.linkB, r});
    if (rc == 0 && statementLevel) s.nValues = r == -1 ? 1 : r;
  }
  if (rc != 0) return rc;
  --s.depth;
  s.pos = after;
  return 0;
}

bool AssertionToDiscard(const State &s) {
  if (s.ctx->optimizationFlag == 0 || s.depth != 1 || s.pos + 1 < s.len) return false;
  const KRNCompileEntry &e = s.ops[0];
  return e.kind == KRNEntryCallBuiltin && _krnbf[e.linkA].opcode == KRNOpAssert;
}

} // namespace

int32_t CloseParen(State &s, Next *next) {
  int32_t rc = FlushCode(s, KRNPrecParenthesis, s.pos);
  if (rc != 0) return rc;
  if (s.depth == 0) return kNothingToClose;
  *next = Next::Operator;
  if (AssertionToDiscard(s)) {
    s.n = s.start;
    s.depth = 0;
    s.discarded = true;
    s.lastVar = -1;
    ++s.pos;
    return 0;
  }
  KRNCompileEntry &e = s.ops[s.depth - 1];
  switch (e.kind) {
  case KRNEntryParen:
    --s.depth;
    ++s.pos;
    return 0;
  case KRNEntryCallBuiltin:
  case KRNEntryCallExtension:
  case KRNEntryCallUser:
  case KRNEntryCallByName: {
    const KRNCompileEntry call = e;
    const bool statementLevel = s.depth == 1 && s.pos + 1 >= s.len;
    --s.depth;
    ++s.pos;
    return CompileCall(s, call.kind, call.linkA, call.count + 1, statementLevel, true);
  }
  case KRNEntryIndexParen:
    return CloseIndex(s, next);
  case KRNEntryDynamicField:
    --s.depth;
    ++s.pos;
    return Emit(s, {KRNOpFieldByValue});
  case KRNEntryElementField:
    if ((rc = Emit(s, {KRNOpElementFieldByValue, e.count, e.linkB})) != 0) return rc;
    ++s.pos;
    return FollowElementField(s, s.depth - 1);
  default:
    return kMisplacedParen;
  }
}

int32_t CloseBrace(State &s, Next *next) {
  const int32_t rc = FlushCode(s, KRNPrecCellBrace, s.pos);
  if (rc != 0) return rc;
  KRNCompileEntry *t = Top(s);
  if (t == nullptr) return kNothingToClose;
  *next = Next::Operator;
  if (t->kind == KRNEntryIndexBrace) {
    ++t->count;
    const int32_t emitted = Emit(s, {KRNOpBraceIndex, t->count, t->linkB});
    if (emitted != 0) return emitted;
    --s.depth;
    ++s.pos;
    return 0;
  }
  if (t->kind != KRNEntryCellBrace) return kMisplacedBrace;
  --s.depth;
  ++s.pos;
  return 0;
}

int32_t OpenParenAfterOperand(State &s, Next *next) {
  const bool emptyCall = CharAt(s, s.pos + 1) == ')';
  int32_t rc;
  if (emptyCall || (s.depth == 0 && s.nOut >= 2 && !s.targetMode)) {
    // The operand is a function value: feval with it as first argument.
    KRNCompileEntry *t = Top(s);
    if (t != nullptr && t->kind == KRNEntryRefRead) {
      --s.depth;
      if ((rc = Emit(s, {KRNOpRefValue})) != 0) return rc;
    }
    const int32_t feval = KRNFindBuiltinByOpcode(KRNOpFeval);
    if ((rc = Push(s, KRNPrecCall, KRNEntryCallBuiltin, feval, 0, emptyCall ? 0 : 1, 0)) != 0)
      return rc;
    ++s.pos;
    *next = emptyCall ? Next::Operator : Next::Operand;
    return 0;
  }
  const int32_t items = CountArguments(s.text, s.len, s.pos + 1);
  KRNCompileEntry *t = Top(s);
  if (t != nullptr && (t->kind == KRNEntryRefRead || t->kind == KRNEntryRefAssign)) {
    const int32_t opcode = t->kind == KRNEntryRefRead ? KRNOpRefIndex : KRNOpRefIndexStore;
    *t = KRNCompileEntry{KRNPrecCall, KRNEntryIndexParen, -1, opcode, 0, 0, items};
  } else if ((rc = Push(s, KRNPrecCall, KRNEntryIndexParen, KRNOpIndexValue, 0, 0, items)) != 0) {
    return rc;
  }
  ++s.pos;
  *next = Next::Operand;
  return 0;
}

int32_t OpenBraceAfterOperand(State &s, Next *next) {
  int32_t rc = TopCallByName(s);
  if (rc != 0) return rc;
  const int32_t items = CountArguments(s.text, s.len, s.pos + 1);
  if ((rc = Push(s, KRNPrecCall, KRNEntryIndexBrace, KRNOpBraceIndex, 0, 0, items)) != 0) return rc;
  ++s.pos;
  *next = Next::Operand;
  return 0;
}

int32_t FieldAfterOperand(State &s, Next *next) {
  int32_t rc = TopCallByName(s);
  if (rc != 0) return rc;
  if (CharAt(s, s.pos + 1) == '(') {
    if ((rc = Push(s, KRNPrecCall, KRNEntryDynamicField, KRNOpFieldByValue, 0, 0, 0)) != 0)
      return rc;
    s.pos += 2;
    *next = Next::Operand;
    return 0;
  }
  int32_t len = 0, offset = 0;
  if ((rc = FieldName(s, s.pos + 1, &len, &offset)) != 0) return rc;
  if ((rc = Emit(s, {KRNOpField, offset})) != 0) return rc;
  s.pos += 1 + len;
  *next = Next::Operator;
  return 0;
}

int32_t ColonAfterOperand(State &s, Next *next) {
  int32_t rc = FlushCode(s, 13, s.pos);
  if (rc != 0) return rc;
  KRNCompileEntry *t = Top(s);
  ++s.pos;
  *next = Next::Operand;
  if (t != nullptr && t->kind == KRNEntryRange) {
    if (t->count == 0) {
      t->count = 1;
      return 0;
    }
    // A fourth operand: the three-operand range becomes the first operand of a new one. Only
    // the range itself is closed, so a range in the else part of a conditional stays there.
    --s.depth;
    if ((rc = CompileOp(s, KRNOpIndexColon, 3)) != 0) return rc;
    return Push(s, KRNPrecRange, KRNEntryRange, KRNOpColon, 0, 0, 0);
  }
  if (t != nullptr && t->kind == KRNEntryJump && t->precedence == KRNPrecRange && t->count == 0) {
    if ((rc = Emit(s, {KRNOpJump, -1})) != 0) return rc;
    const int32_t x = static_cast<int32_t>(s.n - 1);
    if ((rc = ResolveJump(s, t->linkA, s.n)) != 0) return rc;
    t->linkA = x;
    t->count = 1;
    return 0;
  }
  return Push(s, KRNPrecRange, KRNEntryRange, KRNOpColon, 0, 0, 0);
}

int32_t ColonAsIndex(State &s, Next *next) {
  KRNCompileEntry *t = Top(s);
  if (t == nullptr || (t->kind != KRNEntryIndexParen && t->kind != KRNEntryIndexBrace) ||
      s.pos + 1 >= s.len)
    return kMisplacedColon;
  if (t->count >= kMaxMarkedIndices) return kColonIndexRange;
  t->linkB |= 1 << t->count;
  ++s.pos;
  *next = Next::Operator;
  return 0;
}

} // namespace krnexpr
