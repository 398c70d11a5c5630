// Internal state of one expression compilation, shared by the files of the expression compiler:
// the parser loop and operator flushing (expression_compiler.cpp), operands, calls and
// anonymous functions (expression_operands.cpp), brackets, indices and fields
// (expression_brackets.cpp).
//
// The state lives in the caller's frame for one CompileExpr call. The operator stack is the
// caller's array ops[0..room); depth entries are in use. Code goes to code[0..n) within the
// room `Capacity` reports, which also keeps code that is being written inside the code area
// below the name table's lowest entry.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "compiler/expression_compiler.h"
#include "compiler/language_tables.h"
#include "compiler/literals.h"

struct KRNContext;

namespace krnexpr {

// Compile errors raised by the expression compiler (the runtime's codes for 6, 121, 174, 186,
// 187, 201, 205 and 206 are named where they are raised).
enum ExprError : int32_t {
  kCodeFull = 6,
  kColonIndexRange = 29,
  kObjectTooLarge = 109,
  kUndefinedFunction = 121,
  kUnexpectedEnd = 161,
  kMisplacedComma = 166,
  kMisplacedSemicolon = 167,
  kMisplacedParen = 168,
  kMisplacedBracket = 169,
  kMisplacedBrace = 170,
  kMisplacedColon = 171,
  kUnrecognizedToken = 174,
  kEndOutsideIndex = 175,
  kBeginningOutsideIndex = 176,
  kMatrixRowOutsideIndex = 177,
  kMatrixColOutsideIndex = 178,
  kMatrixRowColPosition = 179,
  kCompilationOverflow = 180,
  kOperatorStackFull = 181,
  kWrongNargin = 186,
  kWrongNargout = 187,
  kTooManyFunctions = 198,
  kUnknownName = 201,
  kNothingToClose = 202,
  kNameTooLong = 205,
  kBadFunctionRef = 206,
  kBadAnonymousFunction = 207,
};

enum class Next { Operand, Operator };

// What a name stands for outside the variables: a user function, an extension function (and
// whether it is called at once) and a built-in, each -1 when there is none. Looked up once per
// expression for the few names last met, since a long literal (a dump of a large array) names
// the same few functions and operators a million times: the lookups walk whole tables. Valid
// while the function table keeps its number of records (an expression adds records only for
// names that were unknown).
struct NameLookup {
  int32_t at;        // the name's text in the expression (at -1: an empty slot)
  int32_t len;
  int32_t functions; // records in the function table when it was looked up
  int32_t fn, g, b;
  bool immediate;
};
// The same for an operator called with nargs operands.
struct OperatorLookup {
  int32_t op; // -1: an empty slot
  int32_t nargs;
  int32_t functions;
  int32_t fn, g, b;
};
constexpr int32_t kLookupSlots = 4;

struct State {
  KRNContext *ctx;
  uint32_t lib;
  const char *text;
  int32_t len;
  int32_t pos;
  KRNCompileEntry *ops;
  int32_t room;
  int32_t depth;
  KRNBytecode *code;
  uint32_t codeCapacity;
  uint32_t n;     // words in use
  uint32_t start; // where this expression's code begins
  int32_t nOut;
  bool valueWanted;
  bool defineUndefined;
  bool targetMode;
  const char *varNames;
  uint32_t varCount;
  const KRNVariableIndex *varIndex; // may be null
  int32_t nValues;
  int32_t lastVar; // code position or -1
  bool discarded;  // an assertion removed the whole expression
  NameLookup names[kLookupSlots];
  OperatorLookup operators[kLookupSlots];
  int32_t nextName, nextOperator; // the slot the next lookup replaces
};

// What name (at text position at) stands for, looked up or remembered.
const NameLookup &LookUpName(State &s, int32_t at, int32_t len);
// What operator op with nargs operands calls, looked up or remembered.
const OperatorLookup &LookUpOperator(State &s, int32_t op, int32_t nargs);

constexpr int32_t kMaxName = 32;

// Counts of values (row and cell elements, indices, arguments) travel in one code word: read
// unsigned by rows, cells, indices and user calls, signed by extension calls and calls by name.
// A longer list is refused (109) rather than cut modulo the word.
constexpr int32_t kMaxListValues = 65535;
constexpr int32_t kMaxSignedListValues = 32767;
// A row takes one value less: its count is that of its commas plus one (see CommaAfterOperand).
static_assert(KRNMaxBracketValues == kMaxListValues - 1, "the literal limit the dump writer keeps to");
static_assert(KRNMaxBracketRows == KRNArgsMax(KRNArgsAtLeast(0)), "the rows one call of vertcat takes");

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
inline char CharAt(const State &s, int32_t p) { return p >= 0 && p < s.len ? s.text[p] : 0; }
// Length of the identifier run at p (not bounded: callers check against kMaxName).
int32_t IdentifierRun(const State &s, int32_t p);

// Room for code, in words from the buffer's start.
uint32_t Capacity(const State &s);
// Appends words; 6 when they do not fit.
int32_t Emit(State &s, std::initializer_list<int32_t> words);
// Appends [32, n, bytes]; 6 or 180.
int32_t EmitString(State &s, const char *bytes, int32_t n);
// Resolves the jump operand at position x to jump to target; 180 when it does not fit.
int32_t ResolveJump(State &s, int32_t x, uint32_t target);
// Adds a name to the name table without letting it reach code written in the code area.
int32_t AddName(State &s, const char *chars, int32_t len, int32_t *offset);

inline KRNCompileEntry *Top(State &s) { return s.depth > 0 ? &s.ops[s.depth - 1] : nullptr; }
int32_t Push(State &s, int32_t precedence, int32_t kind, int32_t linkA, int32_t linkB,
             int32_t count, int32_t extra);
inline bool IsCallKind(int32_t kind) {
  return kind == KRNEntryCallBuiltin || kind == KRNEntryCallExtension || kind == KRNEntryCallUser;
}
inline bool AnyAnonymousOpen(const State &s) {
  for (int32_t i = 0; i < s.depth; ++i)
    if (s.ops[i].kind == KRNEntryAnonymous) return true;
  return false;
}

// Pops and compiles entries of precedence >= level down to a stop entry.
int32_t FlushCode(State &s, int32_t level, int32_t position);
// Emits the call performing operator op of _op on nargs operands.
int32_t CompileOp(State &s, int32_t op, int32_t nargs);
// Turns a call entry (kinds 11-13) into a call by name.
int32_t ReplaceCallWithCallExpandFreeList(State &s, KRNCompileEntry *entry);
// Turns the call entry on top (if any) into a call by name.
int32_t TopCallByName(State &s);

// Operand steps (expression_operands.cpp).
int32_t CompileIdentifier(State &s, Next *next);
int32_t CompileAt(State &s, Next *next);
// Completes a call of kind 11, 12, 13 or 21 with nargin arguments; statementLevel when it is
// the whole expression, parens when it was written with parentheses.
int32_t CompileCall(State &s, int32_t kind, int32_t index, int32_t nargin, bool statementLevel,
                    bool parens);
// Replaces the code of the anonymous function entry e (already popped) by its inline value.
int32_t CompileAnonymous(State &s, const KRNCompileEntry &e, int32_t position, bool firstPopped);
// Outputs requested from a callee whose outputs are not known (user functions, by name, index).
int32_t UnknownOutputs(const State &s, bool statementLevel);

// Bracket steps (expression_brackets.cpp).
int32_t CloseParen(State &s, Next *next);
int32_t CloseBrace(State &s, Next *next);
int32_t OpenParenAfterOperand(State &s, Next *next);
int32_t OpenBraceAfterOperand(State &s, Next *next);
int32_t FieldAfterOperand(State &s, Next *next);
int32_t ColonAfterOperand(State &s, Next *next);
int32_t ColonAsIndex(State &s, Next *next);

} // namespace krnexpr
