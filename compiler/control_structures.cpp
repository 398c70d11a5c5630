// Pass 2 of the statement compiler: the code of statements and control structures.
//
// Works on the KRNCompileState that KRNCompile prepared: the statement records of pass 1 in
// scratch storage, the code buffer (positions are word indices from its start) and the compiler
// stack in the free descriptor stack, block entries at its bottom. Invariants: s.length never
// exceeds KRNCodeLimit(s); every unresolved forward-jump operand belongs to exactly one chain
// headed by a block entry; a jump offset is written only when it fits a signed 16-bit word.
#include <cstring>

#include "compiler/control_structures.h"
#include "compiler/function_table.h"
#include "compiler/jump_optimisation.h"
#include "compiler/variable_table.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace {

constexpr int32_t kCompilationOverflow = 180;
constexpr int32_t kBlockStackFull = 185;
constexpr int32_t kUnexpectedEnd = 191;
constexpr int32_t kUnexpectedElse = 192;
constexpr int32_t kUnexpectedCase = 193;
constexpr int32_t kUnexpectedCatch = 194;
constexpr int32_t kUnexpectedBreak = 195;
constexpr int32_t kUnexpectedUntil = 196;
constexpr int32_t kTooManyUserFunctions = 198;
constexpr int32_t kExpressionEnd = 202;
constexpr int32_t kUnexpectedStatement = 203;
constexpr int32_t kBadAssignmentTarget = 212;
constexpr int32_t kBadForVariable = 213;
constexpr int32_t kBlockPrecedence = 3;
constexpr int32_t kChainEnd = -1;
constexpr int32_t kInTryPart = -1;

KRNCompileEntry *blocks(KRNCompileState &s) { return static_cast<KRNCompileEntry *>(s.stack); }
KRNCompileEntry *top(KRNCompileState &s) { return s.depth > 0 ? &blocks(s)[s.depth - 1] : nullptr; }

// ---- Emission ---------------------------------------------------------------------------------

// The context's code top follows the code written into the code area, so that names added to
// the name table (field names, declared variables, called functions) never land on it.
void syncCodeTop(KRNCompileState &s) {
  if (s.inCodeArea) s.ctx->codeTop = s.codeUnit + s.length;
}

int32_t emit(KRNCompileState &s, std::initializer_list<uint16_t> words) {
  if (s.length + words.size() > KRNCodeLimit(s)) return KRNErrCodeOverflow;
  for (uint16_t w : words) s.code[s.length++] = w;
  return KRNOk;
}

// [329, current function, line]; left out when it does not fit.
void emitLineMarker(KRNCompileState &s) {
  if (!s.debuggingInfo) return;
  (void)emit(s, {KRNOpLine, static_cast<uint16_t>(s.currentFunction), static_cast<uint16_t>(s.line)});
}

// ---- Jump chains ------------------------------------------------------------------------------

// Appends [op, link] where link joins the operand to the chain headed by *head; *head becomes the
// operand's position. An operand far from the previous one of its chain could never receive a
// fitting offset: 180 at once.
int32_t emitChained(KRNCompileState &s, uint16_t op, int32_t *head) {
  const int32_t operand = static_cast<int32_t>(s.length) + 1;
  int32_t link = 0;
  if (*head != kChainEnd) {
    link = operand - *head;
    if (link > 32767) return kCompilationOverflow;
  }
  const int32_t rc = emit(s, {op, static_cast<uint16_t>(link)});
  if (rc != KRNOk) return rc;
  *head = operand;
  return KRNOk;
}

// Writes into every operand of the chain the offset to target; the jump continues after
// operand + afterOperand words (1 for two-word jumps, 2 for the catch handler [328, off, keep],
// whose keep word receives keep when keep is not negative).
int32_t resolveChain(KRNCompileState &s, int32_t head, int64_t target, int32_t afterOperand,
                     int32_t keep) {
  int32_t p = head;
  while (p != kChainEnd) {
    const int32_t link = s.code[p];
    const int32_t rc = KRNJumpOffset(p + afterOperand, target, &s.code[p]);
    if (rc != KRNOk) return rc;
    if (keep >= 0) s.code[p + 1] = static_cast<uint16_t>(keep);
    p = link == 0 ? kChainEnd : p - link;
  }
  return KRNOk;
}

int32_t resolveHere(KRNCompileState &s, int32_t head) { return resolveChain(s, head, s.length, 1, -1); }

// Appends [op, offset back to target].
int32_t emitBackJump(KRNCompileState &s, uint16_t op, int32_t target) {
  KRNBytecode offset = 0;
  const int32_t rc = KRNJumpOffset(static_cast<int64_t>(s.length) + 2, target, &offset);
  if (rc != KRNOk) return rc;
  return emit(s, {op, offset});
}

// ---- Block stack ------------------------------------------------------------------------------

int32_t pushBlock(KRNCompileState &s, int32_t kind, int32_t linkA, int32_t linkB, int32_t count) {
  if (s.depth >= s.stackRoom) return kBlockStackFull;
  blocks(s)[s.depth++] = KRNCompileEntry{kBlockPrecedence, kind, s.line, linkA, linkB, count, 0};
  return KRNOk;
}

// Handler operand for re-arming the try below index `below` that is still in its try part:
// the operand joins that try's handler chain; 0 (no handler) when there is none.
int32_t emitRearm(KRNCompileState &s, int32_t below) {
  for (int32_t i = below - 1; i >= 0; --i) {
    KRNCompileEntry &b = blocks(s)[i];
    if (b.kind == KRNEntryBlockTry && b.linkB == kInTryPart) {
      const int32_t rc = emitChained(s, KRNOpSetCatch, &b.linkA);
      return rc != KRNOk ? rc : emit(s, {0});
    }
  }
  return emit(s, {KRNOpSetCatch, 0, 0});
}

// Values kept on the stack by the for and switch blocks below index `below`.
int32_t keptValues(KRNCompileState &s, int32_t below) {
  int32_t k = 0;
  for (int32_t i = 0; i < below; ++i)
    if (blocks(s)[i].kind == KRNEntryBlockFor || blocks(s)[i].kind == KRNEntryBlockSwitch) ++k;
  return k;
}

// ---- Expressions ------------------------------------------------------------------------------

bool ansIsVariableZero(const KRNCompileState &s) {
  return s.varNames != nullptr && s.varCount > 0 && KRNVariableNameLength(s.varNames) == 3 &&
         std::memcmp(s.varNames, "ans", 3) == 0;
}

// Words that bound the names text[from..to) can add to the name table: each identifier adds at
// most one name of at most its length + 12 bytes. Identifiers are the runs of letters, digits
// and "_" that begin with a letter or "_" (a run that begins with a digit is a number, whose
// letters are its exponent or suffix); runs inside strings are counted too.
uint32_t nameReserveWords(const char *text, int32_t from, int32_t to) {
  int64_t bytes = 0;
  for (int32_t p = from; p < to;) {
    if (!KRNIsIdentChar(text[p])) {
      ++p;
      continue;
    }
    const int32_t start = p;
    while (p < to && KRNIsIdentChar(text[p])) ++p;
    if (KRNIsIdentStart(text[start])) bytes += (p - start) + 12;
  }
  return static_cast<uint32_t>((bytes + 1) / 2 + 1);
}

// Compiles text[*pos..len) at the end of the code. In the code area the expression may add names
// while it writes code: it is given room only up to a reserve that bounds the names its text can
// add, so that the code it writes never reaches them.
int32_t compileExpression(KRNCompileState &s, const char *text, int32_t *pos, int32_t len,
                          int32_t nOut, uint8_t valueWanted, uint8_t targetMode, int32_t *nValues,
                          int32_t *lastVar) {
  syncCodeTop(s);
  uint32_t limit = KRNCodeLimit(s);
  if (s.inCodeArea) {
    const uint32_t reserve = nameReserveWords(text, *pos, len);
    limit = limit > s.length + reserve ? limit - reserve : s.length;
  }
  int32_t n = 0, last = -1;
  const int32_t rc = CompileExpr(s.ctx, static_cast<uint32_t>(s.lib), text, pos, len,
                                 blocks(s) + s.depth, s.stackRoom - s.depth, s.code, limit,
                                 &s.length, nOut, valueWanted, s.defineUndefined, s.varNames,
                                 s.varCount, &n, &last, targetMode, s.varIndex);
  if (nValues) *nValues = n;
  if (lastVar) *lastVar = last;
  return rc;
}

// Compiles the expression of a control statement for exactly one value (187 naming keyword).
int32_t compileOneValue(KRNCompileState &s, const KRNStatementRecord *r, const char *keyword) {
  int32_t pos = 0, n = 0;
  const int32_t rc = compileExpression(s, KRNRecordText(r), &pos, r->textLength, 1, 1, 0, &n, nullptr);
  if (rc != KRNOk) return rc;
  if (n != 1)
    return KRNSetCompileErrorMessage(s.ctx, KRNErrIncorrectNargout, -1, 0, n,
                                       reinterpret_cast<const uint8_t *>(keyword));
  return KRNOk;
}

// 1 when code[start..length) is exactly the constant false ([1] or [12, 0]); 2 when it is the
// constant true ([2] or [11, 0]); else 0.
int32_t constantBoolean(const KRNCompileState &s, uint32_t start) {
  const uint32_t n = s.length - start;
  const KRNBytecode *c = s.code + start;
  if ((n == 1 && c[0] == KRNOpPushZero) || (n == 2 && c[0] == KRNOpFalse && c[1] == 0)) return 1;
  if ((n == 1 && c[0] == KRNOpPushOne) || (n == 2 && c[0] == KRNOpTrue && c[1] == 0)) return 2;
  return 0;
}

// Compiles a condition and the jump that leaves it when false, folding constant conditions at
// optimisation level 1 and above. *operand receives the jump's operand position, which holds
// the chain link `link` (distance encoded by the caller's chain, or 0).
// The jump that follows a condition compiled from start: "jump if false"; at optimisation
// levels above 0 a constant condition's code is dropped and the jump becomes unconditional
// (false) or one that never jumps (true).
uint16_t conditionJump(KRNCompileState &s, uint32_t start) {
  if (s.optimizationLevel > 0) {
    const int32_t c = constantBoolean(s, start);
    if (c != 0) {
      s.length = start;
      return c == 1 ? KRNOpJump : KRNOpNeverJump;
    }
  }
  return KRNOpJumpIfFalse;
}

int32_t compileCondition(KRNCompileState &s, const KRNStatementRecord *r, const char *keyword,
                         int32_t *head) {
  const uint32_t start = s.length;
  int32_t rc = compileOneValue(s, r, keyword);
  if (rc != KRNOk) return rc;
  const uint16_t op = conditionJump(s, start);
  return emitChained(s, op, head);
}

bool allInstructionsPure(const KRNCompileState &s, uint32_t start) {
  for (uint32_t p = start; p < s.length;) {
    const KRNBytecode op = s.code[p];
    if (op >= KRNInstrCount || (_instrDescr[op].flags & KRNInstrPure) == 0) return false;
    p += static_cast<uint32_t>(KRNGetInstrLength(s.code + p));
  }
  return true;
}

// Position of the last instruction of code[start..length), or -1 when empty.
int32_t lastInstruction(const KRNCompileState &s, uint32_t start) {
  int32_t last = -1;
  for (uint32_t p = start; p < s.length; p += static_cast<uint32_t>(KRNGetInstrLength(s.code + p)))
    last = static_cast<int32_t>(p);
  return last;
}

// The assignment targets of a statement whose values are on the stack, from the left.
int32_t compileTargets(KRNCompileState &s, const KRNStatementRecord *r) {
  const char *lhs = KRNRecordLhs(r);
  const int32_t len = r->lhsLength;
  int32_t pos = len > 0 && (lhs[0] == '[' || lhs[0] == '(') ? 1 : 0;
  for (int32_t t = 0; t < r->nOut; ++t) {
    int32_t last = -1;
    int32_t rc = compileExpression(s, lhs, &pos, len, 0, 0, 1, nullptr, &last);
    if (rc != KRNOk && rc != kExpressionEnd) return rc;
    if (last < 0) return kBadAssignmentTarget;
    const KRNBytecode op = s.code[last];
    if (op == KRNOpLoadVar) {
      s.code[last] = KRNOpStoreVar;
    } else if (op != KRNOpRefRead && op != KRNOpRefAssign) {
      return kBadAssignmentTarget;
    }
    if (r->kind == KRNStmtShown) {
      rc = emit(s, {KRNOpShowVar, s.code[last + 1]});
      if (rc != KRNOk) return rc;
    }
    if (pos < len && lhs[pos] == ',') ++pos;
  }
  return KRNOk;
}

int32_t compileExpressionStatement(KRNCompileState &s, const KRNStatementRecord *r) {
  const bool ans = s.ansFlag && ansIsVariableZero(s);
  const uint8_t valueWanted = r->kind == KRNStmtShown || ans;
  const uint32_t start = s.length;
  int32_t pos = 0, n = 0;
  int32_t rc = compileExpression(s, KRNRecordText(r), &pos, r->textLength, r->nOut, valueWanted,
                                 0, &n, nullptr);
  if (rc != KRNOk) return rc;
  if (r->nOut > 0) {
    if (n == 0 || n > r->nOut) return KRNErrIncorrectNargout;
    return compileTargets(s, r);
  }
  if (n == 0) return KRNOk;
  if (r->kind == KRNStmtShown) {
    if (s.length - start == 2 && s.code[start] == KRNOpLoadVar)
      return emit(s, {KRNOpShowNamed, s.code[start + 1]});
    return ans ? emit(s, {KRNOpAssignShow, 0}) : emit(s, {KRNOpDisp});
  }
  if (ans) return emit(s, {KRNOpStoreVar, 0});
  if (s.optimizationLevel > 3 && allInstructionsPure(s, start)) {
    s.length = start;
    return KRNOk;
  }
  return emit(s, {KRNOpDrop});
}

// ---- Control statements -----------------------------------------------------------------------

int32_t compileIf(KRNCompileState &s, const KRNStatementRecord *r) {
  int32_t pending = kChainEnd;
  const int32_t rc = compileCondition(s, r, "if", &pending);
  return rc != KRNOk ? rc : pushBlock(s, KRNEntryBlockIf, pending, kChainEnd, 0);
}

int32_t compileElse(KRNCompileState &s, const KRNStatementRecord *r) {
  KRNCompileEntry *b = top(s);
  if (b == nullptr || b->kind != KRNEntryBlockIf || b->linkA < 0) return kUnexpectedElse;
  int32_t rc = emitChained(s, KRNOpJump, &b->linkB);
  if (rc == KRNOk) rc = resolveHere(s, b->linkA);
  if (rc != KRNOk) return rc;
  b->linkA = kChainEnd;
  if (r->kind == KRNStmtElse) return KRNOk;
  emitLineMarker(s);
  int32_t pending = kChainEnd;
  rc = compileCondition(s, r, "elseif", &pending);
  top(s)->linkA = pending;
  return rc;
}

int32_t compileSwitch(KRNCompileState &s, const KRNStatementRecord *r) {
  int32_t rc = compileOneValue(s, r, "switch");
  int32_t pending = kChainEnd;
  if (rc == KRNOk) rc = emitChained(s, KRNOpJump, &pending);
  return rc != KRNOk ? rc : pushBlock(s, KRNEntryBlockSwitch, pending, kChainEnd, 0);
}

int32_t compileCase(KRNCompileState &s, const KRNStatementRecord *r) {
  KRNCompileEntry *b = top(s);
  if (b == nullptr || b->kind != KRNEntryBlockSwitch) return kUnexpectedCase;
  int32_t rc = emitChained(s, KRNOpJump, &b->linkB);
  if (rc == KRNOk) rc = resolveHere(s, b->linkA);
  if (rc != KRNOk) return rc;
  b->linkA = kChainEnd;
  if (r->kind == KRNStmtOtherwise) return KRNOk;
  emitLineMarker(s);
  rc = compileOneValue(s, r, "case");
  int32_t pending = kChainEnd;
  if (rc == KRNOk) rc = emitChained(s, KRNOpCaseTest, &pending);
  top(s)->linkA = pending;
  return rc;
}

int32_t compileFor(KRNCompileState &s, const KRNStatementRecord *r) {
  const uint32_t start = s.length;
  int32_t rc = compileOneValue(s, r, "for");
  if (rc != KRNOk) return rc;
  uint16_t loop = KRNOpForNext;
  const int32_t last = lastInstruction(s, start);
  if (last >= 0 && s.code[last] == KRNOpColon) {
    s.code[last] = KRNOpForRange;
    loop = KRNOpForRangeNext;
  }
  const int32_t index =
      KRNFindVariable(s.varNames, s.varCount, KRNRecordLhs(r), r->lhsLength, s.varIndex);
  if (index < 0) return kBadForVariable;
  const int32_t loopTop = static_cast<int32_t>(s.length);
  int32_t exit = kChainEnd;
  rc = emitChained(s, loop, &exit);
  if (rc == KRNOk) rc = emit(s, {KRNOpStoreVar, static_cast<uint16_t>(index)});
  return rc != KRNOk ? rc : pushBlock(s, KRNEntryBlockFor, loopTop, exit, 0);
}

int32_t compileWhile(KRNCompileState &s, const KRNStatementRecord *r) {
  const int32_t loopTop = static_cast<int32_t>(s.length);
  emitLineMarker(s);
  int32_t exit = kChainEnd;
  const int32_t rc = compileCondition(s, r, "while", &exit);
  return rc != KRNOk ? rc : pushBlock(s, KRNEntryBlockWhile, loopTop, exit, 0);
}

int32_t compileUntil(KRNCompileState &s, const KRNStatementRecord *r) {
  KRNCompileEntry *b = top(s);
  if (b == nullptr || b->kind != KRNEntryBlockRepeat) return kUnexpectedUntil;
  int32_t rc = resolveHere(s, b->count);
  if (rc != KRNOk) return rc;
  const uint32_t start = s.length;
  rc = compileOneValue(s, r, "until");
  if (rc != KRNOk) return rc;
  const uint16_t op = conditionJump(s, start);
  b = top(s);
  rc = emitBackJump(s, op, b->linkA);
  if (rc == KRNOk) rc = resolveHere(s, b->linkB);
  if (rc == KRNOk) --s.depth;
  return rc;
}

int32_t compileBreak(KRNCompileState &s, bool isContinue) {
  int32_t loop = s.depth - 1;
  while (loop >= 0 && blocks(s)[loop].kind != KRNEntryBlockWhile &&
         blocks(s)[loop].kind != KRNEntryBlockFor && blocks(s)[loop].kind != KRNEntryBlockRepeat)
    --loop;
  if (loop < 0) return kUnexpectedBreak;
  bool leavesTry = false;
  int32_t rc = KRNOk;
  for (int32_t i = s.depth - 1; i > loop && rc == KRNOk; --i) {
    if (blocks(s)[i].kind == KRNEntryBlockSwitch) rc = emit(s, {KRNOpDrop});
    if (blocks(s)[i].kind == KRNEntryBlockTry && blocks(s)[i].linkB == kInTryPart) leavesTry = true;
  }
  if (rc == KRNOk && leavesTry) rc = emitRearm(s, loop);
  if (rc != KRNOk) return rc;
  KRNCompileEntry &b = blocks(s)[loop];
  if (!isContinue) return emitChained(s, KRNOpJump, &b.linkB);
  if (b.kind == KRNEntryBlockRepeat) return emitChained(s, KRNOpJump, &b.count);
  return emitBackJump(s, KRNOpJump, b.linkA);
}

int32_t compileCatch(KRNCompileState &s) {
  KRNCompileEntry *b = top(s);
  if (b == nullptr || b->kind != KRNEntryBlockTry || b->linkB != kInTryPart) return kUnexpectedCatch;
  const int32_t self = s.depth - 1;
  int32_t rc = emitRearm(s, self);
  int32_t over = kChainEnd;
  if (rc == KRNOk) rc = emitChained(s, KRNOpJump, &over);
  if (rc != KRNOk) return rc;
  b = top(s);
  b->linkB = over;
  rc = resolveChain(s, b->linkA, s.length, 2, keptValues(s, self));
  if (rc != KRNOk) return rc;
  top(s)->linkA = kChainEnd;
  return emitRearm(s, self);
}

int32_t compileEnd(KRNCompileState &s) {
  KRNCompileEntry *b = top(s);
  if (b == nullptr || b->kind == KRNEntryBlockRepeat) return kUnexpectedEnd;
  int32_t rc = KRNOk;
  switch (b->kind) {
  case KRNEntryBlockIf:
    rc = resolveHere(s, b->linkA);
    if (rc == KRNOk) rc = resolveHere(s, b->linkB);
    break;
  case KRNEntryBlockSwitch:
    rc = resolveHere(s, b->linkB);
    if (rc == KRNOk) rc = resolveHere(s, b->linkA);
    if (rc == KRNOk) rc = emit(s, {KRNOpDrop});
    break;
  case KRNEntryBlockWhile:
  case KRNEntryBlockFor:
    rc = emitBackJump(s, KRNOpJump, b->linkA);
    if (rc == KRNOk) rc = resolveHere(s, top(s)->linkB);
    if (rc == KRNOk && top(s)->kind == KRNEntryBlockFor) rc = emit(s, {KRNOpDrop});
    break;
  default: // try
    if (b->linkB == kInTryPart) {
      rc = resolveChain(s, b->linkA, s.length, 2, keptValues(s, s.depth - 1));
      if (rc == KRNOk) rc = emitRearm(s, s.depth - 1);
    } else {
      rc = resolveHere(s, b->linkB);
    }
    break;
  }
  if (rc == KRNOk) --s.depth;
  return rc;
}

// global and persistent: [86, var, 0 / 1] per name, and the variable record the declaration
// binds to (word 3: the owning function for persistent, -1 for global).
int32_t compileDeclaration(KRNCompileState &s, const KRNStatementRecord *r) {
  const bool persistent = r->kind == KRNStmtPersistent;
  const int32_t owner = persistent ? s.currentFunction : -1;
  const char *names = KRNRecordLhs(r);
  int32_t pos = 0;
  while (pos < r->lhsLength) {
    int32_t len = 0;
    while (pos + len < r->lhsLength && names[pos + len] != ',') ++len;
    const int32_t index = KRNFindVariable(s.varNames, s.varCount, names + pos, len, s.varIndex);
    if (index < 0) {
      uint32_t count = s.varCount;
      int32_t p = pos;
      const int32_t rc = ParseVar(names, r->lhsLength, &p, s.varNames, &count, 0, 0, nullptr,
                                  nullptr, s.ctx);
      return rc != KRNOk ? rc : KRNErrVariableNotFound;
    }
    syncCodeTop(s);
    int32_t offset = 0;
    int32_t rc = KRNAddName(s.ctx, names + pos, len, KRNMaxNameLength, &offset);
    if (rc == KRNOk) rc = emit(s, {KRNOpDeclare, static_cast<uint16_t>(index), persistent ? uint16_t{1} : uint16_t{0}});
    if (rc != KRNOk) return rc;
    bool found = false;
    for (int32_t i = 0; i < s.ctx->functionCount && !found; ++i) {
      const KRNFunctionRecord *v = KRNRecordAt(s.ctx, i);
      found = v->name == KRNRecordVariable && static_cast<int32_t>(v->info) == offset &&
              v->owner == owner;
    }
    if (!found) {
      if (KRNReserveRecord(s.ctx) != KRNOk) return kTooManyUserFunctions;
      *KRNRecordAt(s.ctx, s.ctx->functionCount++) =
          KRNFunctionRecord{KRNRecordVariable, static_cast<uint32_t>(offset), -1, owner};
    }
    pos += len + 1;
  }
  return KRNOk;
}

int32_t compileRecord(KRNCompileState &s, const KRNStatementRecord *r) {
  const int32_t k = r->kind;
  if (k != KRNStmtElseif && k != KRNStmtCase && k != KRNStmtWhile && k != KRNStmtRepeat)
    emitLineMarker(s);
  int32_t handler = kChainEnd;
  switch (k) {
  case KRNStmtSilent:
  case KRNStmtShown: return compileExpressionStatement(s, r);
  case KRNStmtIf: return compileIf(s, r);
  case KRNStmtElseif:
  case KRNStmtElse: return compileElse(s, r);
  case KRNStmtSwitch: return compileSwitch(s, r);
  case KRNStmtCase:
  case KRNStmtOtherwise: return compileCase(s, r);
  case KRNStmtFor: return compileFor(s, r);
  case KRNStmtWhile: return compileWhile(s, r);
  case KRNStmtRepeat:
    return pushBlock(s, KRNEntryBlockRepeat, static_cast<int32_t>(s.length), kChainEnd, kChainEnd);
  case KRNStmtUntil: return compileUntil(s, r);
  case KRNStmtBreak: return compileBreak(s, false);
  case KRNStmtContinue: return compileBreak(s, true);
  case KRNStmtReturn: return emit(s, {s.fnIndex != -1 ? uint16_t{KRNOpReturn} : uint16_t{KRNOpEndOfCode}});
  case KRNStmtTry: {
    int32_t rc = emitChained(s, KRNOpSetCatch, &handler);
    if (rc == KRNOk) rc = emit(s, {0});
    return rc != KRNOk ? rc : pushBlock(s, KRNEntryBlockTry, handler, kInTryPart, 0);
  }
  case KRNStmtCatch: return compileCatch(s);
  case KRNStmtEnd: return compileEnd(s);
  case KRNStmtGlobal:
  case KRNStmtPersistent: return compileDeclaration(s, r);
  default: return KRNErrIllegal;
  }
}

const char *blockKeyword(int32_t kind) {
  switch (kind) {
  case KRNEntryBlockIf: return "if";
  case KRNEntryBlockSwitch: return "switch";
  case KRNEntryBlockWhile: return "while";
  case KRNEntryBlockFor: return "for";
  case KRNEntryBlockRepeat: return "repeat";
  default: return "try";
  }
}

} // namespace

uint32_t KRNCodeLimit(const KRNCompileState &s) {
  if (!s.inCodeArea) return s.capacity;
  const KRNContext *ctx = s.ctx;
  const int64_t nameLow = static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark / 2 - 1;
  const int64_t room = nameLow - s.codeUnit;
  if (room <= 0) return 0;
  return room < s.capacity ? static_cast<uint32_t>(room) : s.capacity;
}

int32_t KRNCompileStatementRecords(KRNCompileState &s) {
  const KRNStatementRecord *r = s.records;
  for (int32_t i = 0; i < s.recordCount; ++i, r = KRNNextRecord(r)) {
    s.line = r->line;
    s.ctx->errorLine = r->line;
    const int32_t rc = compileRecord(s, r);
    if (rc != KRNOk) return rc;
  }
  if (s.depth > 0) {
    const KRNCompileEntry *b = top(s);
    s.line = b->line;
    s.ctx->errorLine = b->line;
    return KRNSetCompileErrorMessage(s.ctx, KRNErrUnboundedConstruct, -1, 0, -1,
                                       reinterpret_cast<const uint8_t *>(blockKeyword(b->kind)));
  }
  return emit(s, {s.fnIndex != -1 ? uint16_t{KRNOpReturn} : uint16_t{KRNOpEndOfCode}});
}

int32_t KRNCompileExpressionRecords(KRNCompileState &s, int32_t nValues, uint32_t *exprCount,
                                    uint16_t endOpcode) {
  if (s.debuggingInfo) (void)emit(s, {KRNOpLine, static_cast<uint16_t>(s.currentFunction), 0});
  const KRNStatementRecord *r = s.records;
  uint32_t count = 0;
  for (int32_t i = 0; i < s.recordCount; ++i, r = KRNNextRecord(r)) {
    s.line = r->line;
    s.ctx->errorLine = r->line;
    if (r->kind != KRNStmtShown || r->nOut != 0) return kUnexpectedStatement;
    int32_t pos = 0, n = 0;
    const int32_t rc = compileExpression(s, KRNRecordText(r), &pos, r->textLength,
                                         exprCount ? 1 : nValues, 1, 0, &n, nullptr);
    if (rc != KRNOk) return rc;
    ++count;
    if (exprCount == nullptr) {
      if (n > nValues) return KRNErrTooFewArgout;
      break;
    }
    if (n != 1) return KRNErrTooManyArgout;
  }
  if (exprCount) *exprCount = count;
  else if (count == 0) return KRNErrIncorrectNargout; // no expression for the values asked
  return emit(s, {endOpcode});
}
