// Expression compiler: identifiers and what they resolve to (variables, parameters of open
// anonymous functions, user, extension and built-in functions, index keywords), calls with
// their input and output counts checked, function references and anonymous functions.
//
// Calls are resolved to their final instruction while compiling. The code of an anonymous
// function's body is compiled only to find errors and captured variables; when its entry is
// flushed that code is replaced, in place, by the instructions that build the inline function.
#include <bit>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/function_table.h"
#include "compiler/variable_table.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace krnexpr {

namespace {

constexpr int32_t kAnonymousParameter = -2; // variable index of a parameter placeholder

int32_t NameMessage(State &s, int32_t code, int32_t count, const char *name, int32_t len) {
  char buf[kMaxName + 1];
  if (len > kMaxName) len = kMaxName;
  std::memcpy(buf, name, static_cast<size_t>(len));
  buf[len] = 0;
  return KRNSetCompileErrorMessage(s.ctx, code, -1, 0, count,
                                     reinterpret_cast<const uint8_t *>(buf));
}

// Message naming a whole identifier (%S: length and characters).
int32_t IdentifierMessage(State &s, int32_t code, const char *name, int32_t len) {
  return KRNSetCompileErrorMessage(s.ctx, code, -1, 0, len,
                                     reinterpret_cast<const uint8_t *>(name));
}

bool ExtAccepts(uint8_t lo, uint8_t hi, int32_t n) { return n >= lo && (hi == 64 || n <= hi); }

// Outputs requested from a callee whose minimum and maximum outputs are known.
int32_t KnownOutputs(const State &s, bool statementLevel, int32_t minOut, int32_t maxOut) {
  if (!statementLevel) return 1;
  if (s.nOut > 0) return s.nOut;
  if (minOut >= 1) return 1;
  if (!s.valueWanted) return 0;
  return maxOut >= 1 ? -1 : 0;
}

void CountValues(State &s, bool statementLevel, int32_t r) {
  if (statementLevel) s.nValues = r == -1 ? 1 : r;
}

// Appends a new, not yet compiled user-function record named name (defineUndefined).
int32_t NewUserFunction(State &s, const char *name, int32_t len, int32_t *index) {
  KRNContext *ctx = s.ctx;
  const bool inCodeArea =
      ctx->codeBase != nullptr && s.code >= ctx->codeBase && s.code < ctx->codeBase + ctx->codeSize;
  // Growing the record table moves the code area, which would move this buffer under us.
  if (inCodeArea && ctx->functionCount >= ctx->maxFunctions) return kTooManyFunctions;
  int32_t offset = 0;
  int32_t rc = AddName(s, name, len, &offset); // keeps the name clear of code written here
  if (rc != 0) return rc;
  const int32_t before = ctx->functionCount;
  rc = AddUserFunctionHeader(ctx, name, len, nullptr, 0, 0, 0, 0, 0, index);
  if (rc != 0) return rc;
  KRNFunctionRecord *r = KRNRecordAt(ctx, *index);
  if (ctx->functionCount > before) { // a new record: base library, not compiled
    KRNFunctionTableChanged(ctx);
    r->info = 0;
    r->code = -1;
    r->owner = 0;
  } else if (r->code == 0) {
    r->code = -1;
  }
  return 0;
}

void MarkReferenced(State &s, int32_t fn) {
  KRNFunctionRecord *r = KRNRecordAt(s.ctx, fn);
  if (r != nullptr && r->code == 0) r->code = -1;
}

// Index of a user function that replaces a call whose counts the extension refuses: a new
// record with defineUndefined, else a function of any class of that name; -1 when none.
int32_t FallbackUserFunction(State &s, const char *name, int32_t len, int32_t *rc) {
  int32_t index = -1;
  *rc = 0;
  if (s.defineUndefined) {
    *rc = NewUserFunction(s, name, len, &index);
    return *rc == 0 ? index : -1;
  }
  return KRNGetFunctionIndex(s.ctx, name, len, nullptr, -1, static_cast<int32_t>(s.lib), 1,
                             nullptr);
}

int32_t CompileUserCall(State &s, int32_t fn, int32_t nargin, bool statementLevel) {
  const int32_t r = UnknownOutputs(s, statementLevel);
  const int32_t rc = Emit(s, {KRNOpCallUser, fn, nargin, r});
  if (rc == 0) CountValues(s, statementLevel, r);
  return rc;
}

int32_t CompileExtensionCall(State &s, int32_t g, int32_t nargin, bool statementLevel,
                             bool parens) {
  const KRNXFnStruct *rec = KRN_GetExtensionFunctionInd(s.ctx, g);
  if (rec == nullptr) return kUndefinedFunction;
  char name[kMaxName + 1];
  const int32_t len = static_cast<int32_t>(strnlen(rec->name, sizeof rec->name));
  std::memcpy(name, rec->name, static_cast<size_t>(len));
  name[len] = 0;
  const int32_t maxOut = rec->maxNargout == 64 ? 32767 : rec->maxNargout;
  const int32_t r = KnownOutputs(s, statementLevel, rec->minNargout, maxOut);
  const bool inputsFit = ExtAccepts(rec->minNargin, rec->maxNargin, nargin) &&
                         (parens || ExtAccepts(rec->minNargin, rec->maxNargin, 0));
  const bool outputsFit = ExtAccepts(rec->minNargout, rec->maxNargout, r == -1 ? 1 : r);
  if (inputsFit && outputsFit) {
    if (g > 32767 - KRNOpExtensionBase) return kCompilationOverflow; // opcodes are signed words
    const int32_t rc = Emit(s, {KRNOpExtensionBase + g, nargin, r});
    if (rc == 0) CountValues(s, statementLevel, r);
    return rc;
  }
  int32_t rc = 0;
  const int32_t fn = FallbackUserFunction(s, name, len, &rc);
  if (rc != 0) return rc;
  if (fn >= 0) {
    MarkReferenced(s, fn);
    return CompileUserCall(s, fn, nargin, statementLevel);
  }
  return inputsFit ? NameMessage(s, kWrongNargout, r, name, len)
                   : NameMessage(s, kWrongNargin, nargin, name, len);
}

int32_t CompileBuiltinCall(State &s, int32_t b, int32_t nargin, bool statementLevel, bool parens) {
  const KRNBuiltinRecord &bf = _krnbf[b];
  const int32_t nameLen = static_cast<int32_t>(strnlen(bf.name, sizeof bf.name));
  if (!KRNArgsAccept(bf.nin, nargin)) return NameMessage(s, kWrongNargin, nargin, bf.name, nameLen);
  int32_t r;
  if (parens) {
    r = KnownOutputs(s, statementLevel, KRNArgsMin(bf.nout), KRNArgsMax(bf.nout));
    if (!KRNArgsAccept(bf.nout, r == -1 ? 1 : r))
      return NameMessage(s, kWrongNargout, r, bf.name, nameLen);
  } else if (statementLevel && KRNArgsAccept(bf.nout, s.nOut)) {
    r = s.nOut;
  } else if (statementLevel && s.nOut > 0) {
    return NameMessage(s, kWrongNargout, s.nOut, bf.name, nameLen);
  } else {
    r = 1;
    if (!KRNArgsAccept(bf.nout, 1)) return NameMessage(s, kWrongNargout, 1, bf.name, nameLen);
  }
  if (s.n + 3 > Capacity(s)) return kCodeFull;
  s.code[s.n++] = bf.opcode;
  if (KRNArgsVariable(bf.nin)) s.code[s.n++] = static_cast<KRNBytecode>(nargin);
  if (KRNArgsVariable(bf.nout)) s.code[s.n++] = static_cast<KRNBytecode>(r);
  CountValues(s, statementLevel, r);
  return 0;
}

int32_t CompileCallByName(State &s, int32_t nameOffset, int32_t nargin, bool statementLevel) {
  int32_t len = 0;
  const char *chars = KRNNameAt(s.ctx, nameOffset, &len);
  int32_t rc;
  if (chars != nullptr && len == 5 && std::memcmp(chars, "feval", 5) == 0) {
    rc = Emit(s, {KRNOpEmptyArray});
  } else {
    char buf[kMaxName + 1];
    if (chars == nullptr) len = 0;
    if (len > kMaxName) len = kMaxName;
    // A copy: the name table must not be read while code is written next to it.
    if (len > 0) std::memcpy(buf, chars, static_cast<size_t>(len));
    rc = EmitString(s, buf, len);
  }
  if (rc != 0) return rc;
  const int32_t r = UnknownOutputs(s, statementLevel);
  if ((rc = Emit(s, {KRNOpCallByName, nargin + 1, r})) != 0) return rc;
  CountValues(s, statementLevel, r);
  return 0;
}

// A function name at the current position (its identifier ends at `after`): a call entry when
// arguments follow, else a call without arguments compiled at once.
int32_t StartCall(State &s, int32_t kind, int32_t index, int32_t after, Next *next) {
  if (CharAt(s, after) == '(' && CharAt(s, after + 1) != ')') {
    s.pos = after + 1;
    *next = Next::Operand;
    return Push(s, KRNPrecCall, kind, index, 0, 0, 0);
  }
  const bool parens = CharAt(s, after) == '(';
  s.pos = parens ? after + 2 : after;
  *next = Next::Operator;
  return CompileCall(s, kind, index, 0, s.depth == 0 && s.pos >= s.len, parens);
}

// The innermost open index entry (kinds 15-18) at or below the top; -1 when none.
int32_t InnermostIndex(const State &s) {
  for (int32_t i = s.depth - 1; i >= 0; --i)
    if (s.ops[i].kind >= KRNEntryRefRead && s.ops[i].kind <= KRNEntryIndexBrace) return i;
  return -1;
}

// `beginning`, `end`, `matrixrow`, `matrixcol` (which 0..3) inside an index.
int32_t IndexKeyword(State &s, int32_t which) {
  static const int32_t kOutside[4] = {kBeginningOutsideIndex, kEndOutsideIndex,
                                      kMatrixRowOutsideIndex, kMatrixColOutsideIndex};
  const int32_t i = InnermostIndex(s);
  if (i < 0) return kOutside[which];
  const KRNCompileEntry &e = s.ops[i];
  if (e.extra >= 2 && ((which == 2 && e.count != 0) || (which == 3 && e.count != 1)))
    return kMatrixRowColPosition;
  int64_t values = 0;
  for (int32_t j = i + 1; j < s.depth; ++j) {
    const KRNCompileEntry &a = s.ops[j];
    if (a.kind == KRNEntryJump) continue;
    values += a.count + (a.kind == KRNEntryRange ? 1 : 0);
  }
  const uint32_t before = e.count >= 32 ? 0xffffffffu : ((1u << e.count) - 1u);
  const int32_t colons = std::popcount(static_cast<uint32_t>(e.linkB) & before);
  const int64_t depth = values + e.count - colons;
  return Emit(s, {KRNOpIndexBeginning + which, static_cast<int32_t>(depth), e.count + 1, e.extra});
}

int32_t MatchIndexKeyword(const State &s, int32_t p) {
  static const char *const kWords[4] = {"beginning", "end", "matrixrow", "matrixcol"};
  for (int32_t k = 0; k < 4; ++k) {
    int32_t q = p;
    if (KRNMatchKeyword(s.text, s.len, &q, kWords[k])) return k;
  }
  return -1;
}

// An extension record named name: the first with id <= 0, else the last with a positive id
// (immediate false). Global index or -1.
int32_t FindExtension(KRNContext *ctx, const char *name, int32_t len, bool *immediate) {
  char key[kMaxName + 1] = {};
  std::memcpy(key, name, static_cast<size_t>(len));
  int32_t global = 0;
  int32_t remembered = -1;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r, ++global) {
      const KRNXFnStruct &rec = entry.table[r];
      if (std::strncmp(rec.name, key, sizeof rec.name) != 0) continue;
      if (rec.number <= 0) {
        *immediate = true;
        return global;
      }
      remembered = global;
    }
  }
  *immediate = false;
  return remembered;
}

} // namespace

const NameLookup &LookUpName(State &s, int32_t at, int32_t len) {
  const char *name = s.text + at;
  for (const NameLookup &l : s.names)
    if (l.at >= 0 && l.len == len && l.functions == s.ctx->functionCount &&
        std::memcmp(s.text + l.at, name, static_cast<size_t>(len)) == 0)
      return l;
  NameLookup &l = s.names[s.nextName];
  s.nextName = (s.nextName + 1) % kLookupSlots;
  l.at = at;
  l.len = len;
  l.functions = s.ctx->functionCount;
  l.fn = KRNGetFunctionIndex(s.ctx, name, len, nullptr, 0, static_cast<int32_t>(s.lib), 1, nullptr);
  l.immediate = false;
  l.g = FindExtension(s.ctx, name, len, &l.immediate);
  l.b = KRNFindBuiltin(name, len);
  return l;
}

namespace {

// A variable (or parameter placeholder) followed by an index or field.
int32_t ReferenceVariable(State &s, int32_t v, char following) {
  int32_t rc;
  if (!s.targetMode && (following == '{' || following == '.')) {
    if ((rc = TopCallByName(s)) != 0) return rc;
  }
  if (s.targetMode && s.depth == 0) {
    if ((rc = Push(s, KRNPrecVariableRef, KRNEntryRefAssign, v, 0, 0, 0)) != 0) return rc;
    s.lastVar = static_cast<int32_t>(s.n);
    return Emit(s, {KRNOpRefAssign, v});
  }
  if ((rc = Push(s, KRNPrecVariableRef, KRNEntryRefRead, v, 0, 0, 0)) != 0) return rc;
  return Emit(s, {KRNOpRefRead, v});
}

int32_t PlainVariable(State &s, int32_t v, int32_t after) {
  const char c = CharAt(s, after);
  const bool target = s.depth == 0 && (after >= s.len || c == ',' || c == ')' || c == ']');
  const uint32_t at = s.n;
  const int32_t rc = Emit(s, {KRNOpLoadVar, v});
  if (rc == 0 && target) s.lastVar = static_cast<int32_t>(at);
  return rc;
}

} // namespace

int32_t UnknownOutputs(const State &s, bool statementLevel) {
  if (!statementLevel) return 1;
  if (s.nOut > 0) return s.nOut;
  return s.valueWanted ? -1 : 0;
}

int32_t CompileCall(State &s, int32_t kind, int32_t index, int32_t nargin, bool statementLevel,
                    bool parens) {
  // A call by name counts the function value with its arguments.
  const int32_t values = kind == KRNEntryCallByName ? nargin + 1 : nargin;
  const bool signedCount = kind == KRNEntryCallExtension || kind == KRNEntryCallByName;
  if (values > (signedCount ? kMaxSignedListValues : kMaxListValues)) return kObjectTooLarge;
  switch (kind) {
  case KRNEntryCallUser:
    return CompileUserCall(s, index, nargin, statementLevel);
  case KRNEntryCallExtension:
    return CompileExtensionCall(s, index, nargin, statementLevel, parens);
  case KRNEntryCallBuiltin:
    return CompileBuiltinCall(s, index, nargin, statementLevel, parens);
  case KRNEntryCallByName:
    return CompileCallByName(s, index, nargin, statementLevel);
  default:
    return kMisplacedParen;
  }
}

int32_t CompileIdentifier(State &s, Next *next) {
  const int32_t p = s.pos;
  const int32_t len = IdentifierRun(s, p);
  const char *name = s.text + p;
  if (len > kMaxName) return IdentifierMessage(s, kNameTooLong, name, len);
  const int32_t after = p + len;
  const char c = CharAt(s, after);
  const char d = CharAt(s, after + 1);
  const bool indexed = c == '(' || c == '{' || (c == '.' && (IsIdentStart(d) || d == '('));
  *next = Next::Operator;

  const int32_t v = KRNFindVariable(s.varNames, s.varCount, name, len, s.varIndex);
  if (v >= 0) {
    s.pos = after;
    return indexed ? ReferenceVariable(s, v, c) : PlainVariable(s, v, after);
  }
  if (FindVariableInAnonFunArgs(s.ops, s.depth, s.text, name, len, nullptr, 1) ==
      kAnonymousParameter) {
    s.pos = after;
    return indexed ? ReferenceVariable(s, kAnonymousParameter, c)
                   : Emit(s, {KRNOpLoadVar, kAnonymousParameter});
  }
  const NameLookup &l = LookUpName(s, p, len);
  const int32_t fn = l.fn, g = l.g, b = l.b;
  const bool immediate = l.immediate;
  if (fn >= 0) {
    MarkReferenced(s, fn);
    return StartCall(s, KRNEntryCallUser, fn, after, next);
  }
  const int32_t keyword = MatchIndexKeyword(s, p);
  if (keyword >= 0) {
    s.pos = after;
    return IndexKeyword(s, keyword);
  }
  if (g >= 0 && immediate) return StartCall(s, KRNEntryCallExtension, g, after, next);
  if (b >= 0) return StartCall(s, KRNEntryCallBuiltin, b, after, next);
  if (g >= 0) return StartCall(s, KRNEntryCallExtension, g, after, next);

  int32_t index = -1;
  if (s.defineUndefined) {
    const int32_t rc = NewUserFunction(s, name, len, &index);
    if (rc != 0) return rc;
  } else if (AnyAnonymousOpen(s)) {
    index = 0; // placeholder: the body's code is thrown away
  } else {
    index =
        KRNGetFunctionIndex(s.ctx, name, len, nullptr, -1, static_cast<int32_t>(s.lib), 1, nullptr);
    if (index < 0) return IdentifierMessage(s, kUnknownName, name, len);
    MarkReferenced(s, index);
  }
  return StartCall(s, KRNEntryCallUser, index, after, next);
}

int32_t CompileAt(State &s, Next *next) {
  const int32_t p = s.pos + 1;
  const char c = CharAt(s, p);
  if (c == '(') {
    int32_t q = p + 1;
    while (q < s.len && s.text[q] != ')') ++q;
    if (q >= s.len || q + 1 >= s.len) return kBadAnonymousFunction;
    const int32_t rc =
        Push(s, KRNPrecAnonymousBody, KRNEntryAnonymous, p + 1, static_cast<int32_t>(s.n), 0, 0);
    if (rc != 0) return rc;
    s.pos = q + 1;
    *next = Next::Operand;
    return 0;
  }
  if (p >= s.len) return KRNSetCompileErrorMessage(s.ctx, kBadFunctionRef, -1, 0, -1, nullptr);
  if (!IsIdentStart(c))
    return KRNSetCompileErrorMessage(s.ctx, kBadFunctionRef, -1, 0, static_cast<uint8_t>(c),
                                       nullptr);
  const int32_t len = IdentifierRun(s, p);
  if (len > kMaxName) return IdentifierMessage(s, kNameTooLong, s.text + p, len);
  int32_t rc = EmitString(s, s.text + p, len);
  if (rc == 0) rc = Emit(s, {KRNOpFunctionRef, static_cast<int32_t>(s.lib)});
  s.pos = p + len;
  *next = Next::Operator;
  return rc;
}

namespace {

// Whether the instruction at code[p] can give several outputs.
bool MayGiveSeveralOutputs(const KRNBytecode *instr) {
  const int32_t op = instr[0];
  if (op >= KRNOpExtensionBase || op == KRNOpCallUser) return true;
  const int32_t nibbles = _instrDescr[static_cast<size_t>(op)].argNibbles;
  return nibbles != KRNNotACall && (nibbles & 15) > 1;
}

// Length of the instruction at p, or 0 when it would run past end.
uint32_t InstrLength(const KRNBytecode *code, uint32_t p, uint32_t end) {
  const int32_t len = KRNGetInstrLength(code + p);
  if (len < 1 || p + static_cast<uint32_t>(len) > end) return 0;
  return static_cast<uint32_t>(len);
}

bool SeenBefore(const KRNBytecode *code, uint32_t from, uint32_t p, uint32_t end, KRNBytecode v) {
  for (uint32_t q = from; q < p;) {
    const uint32_t len = InstrLength(code, q, end);
    if (len == 0) return false;
    if ((code[q] == KRNOpLoadVar || code[q] == KRNOpRefRead) && code[q + 1] == v) return true;
    q += len;
  }
  return false;
}

} // namespace

int32_t CompileAnonymous(State &s, const KRNCompileEntry &e, int32_t position, bool firstPopped) {
  const uint32_t body = static_cast<uint32_t>(e.linkB);
  const uint32_t bodyEnd = s.n;
  int32_t close = e.linkA;
  while (s.text[close] != ')') ++close;
  // The replacement is built after the body's code, then moved down over it.
  int32_t args = 1;
  // The body's text is a string of its characters, as a literal's are, so that inline reads it
  // as it reads any text.
  int32_t rc = KRNEmitDecodedString(s.ctx, s.code, Capacity(s), &s.n, s.text + close + 1,
                                    position - close - 1);
  for (int32_t p = e.linkA; rc == 0 && p < close;) {
    int32_t q = p;
    while (q < close && s.text[q] != ',') ++q;
    rc = EmitString(s, s.text + p, q - p);
    ++args;
    p = q + 1;
  }
  int32_t captured = 0;
  uint32_t last = body;
  for (uint32_t p = body; rc == 0 && p < bodyEnd;) {
    const uint32_t len = InstrLength(s.code, p, bodyEnd);
    if (len == 0) break;
    last = p;
    const KRNBytecode op = s.code[p];
    const int32_t v = len >= 2 ? KRNSignedWord(s.code[p + 1]) : -1;
    if ((op == KRNOpLoadVar || op == KRNOpRefRead) && v >= 0 &&
        static_cast<uint32_t>(v) < s.varCount &&
        !SeenBefore(s.code, body, p, bodyEnd, s.code[p + 1])) {
      const char *entry = s.varNames + 32 * static_cast<size_t>(v);
      const int32_t nameLen = KRNVariableNameLength(entry);
      // s.ops[s.depth] is the entry being compiled, popped just before.
      if (FindVariableInAnonFunArgs(s.ops, s.depth + 1, s.text, entry, nameLen, nullptr, 1) !=
          kAnonymousParameter) {
        rc = EmitString(s, entry, nameLen);
        if (rc == 0) rc = Emit(s, {KRNOpLoadVar, v});
        ++captured;
      }
    }
    p += len;
  }
  if (rc == 0 && captured > 0) {
    rc = Emit(s, {KRNOpStruct, 2 * captured});
    ++args;
  }
  if (rc == 0 && firstPopped && bodyEnd > body && MayGiveSeveralOutputs(s.code + last)) {
    rc = Emit(s, {KRNOpTrue, 0});
    ++args;
  }
  if (rc == 0) rc = Emit(s, {KRNOpInline, args});
  if (rc != 0) return rc;
  const uint32_t words = s.n - bodyEnd;
  std::memmove(s.code + body, s.code + bodyEnd, sizeof(KRNBytecode) * words);
  s.n = body + words;
  if (s.lastVar >= static_cast<int32_t>(body)) s.lastVar = -1;
  return 0;
}

} // namespace krnexpr
