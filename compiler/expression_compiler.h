// Expression compiler: turns the normalised text of one expression (blanks and comments gone,
// commas between matrix elements) into bytecode appended to the caller's code buffer.
//
// An operator-precedence parser without recursion: operands are compiled as soon as they are
// read; operators, brackets, calls and indices wait on an operator stack of KRNCompileEntry
// records that the caller places in the free descriptor stack (above the statement compiler's
// open control blocks, which use the same record). The stack's room bounds the nesting of any
// input: a deeper expression fails with 181, never with a host-stack overflow. Nothing here
// allocates; code positions handed back are word indices into the caller's buffer.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"
#include "compiler/variable_table.h"

struct KRNContext;

// One entry of the compiler stack (seven 32-bit words). Operator entries (kinds 0..21) have
// line -1; block entries (kinds 22..27) belong to the statement compiler.
struct KRNCompileEntry {
  int32_t precedence;
  int32_t kind; // KRNCompileEntryKind
  int32_t line;
  int32_t linkA;
  int32_t linkB;
  int32_t count;
  int32_t extra;
};
static_assert(sizeof(KRNCompileEntry) == 28, "a compiler-stack entry is seven words");

enum KRNCompileEntryKind : int32_t {
  KRNEntryBinary = 0,         // linkA: operator index in _op; count 1
  KRNEntryPrefix = 1,         // linkA: operator index; count 0
  KRNEntryRange = 4,          // linkA: 83; count 0, or 1 once a second ":" was seen
  KRNEntryJump = 5,           // "&&", "||" (linkA: jump chain) and "?" (linkA: pending operand)
  KRNEntryParen = 6,          // "(" grouping
  KRNEntryCellBrace = 7,      // "{" cell construction
  KRNEntryMatrixBracket = 8,  // "[" matrix construction
  KRNEntryCellRow = 9,        // current row of a "{"; count: commas so far
  KRNEntryMatrixRow = 10,     // current row of a "["; count: commas so far
  KRNEntryCallBuiltin = 11,   // linkA: record index in _krnbf
  KRNEntryCallExtension = 12, // linkA: global extension index
  KRNEntryCallUser = 13,      // linkA: function-table index
  KRNEntryAnonymous = 14,     // linkA: text position after "("; linkB: code position of the body
  KRNEntryRefRead = 15,       // variable read through an index or field; linkA: variable
  KRNEntryRefAssign = 16,     // variable assigned through an index or field; linkA: variable
  KRNEntryIndexParen = 17,    // linkA: 100, 111 or 113; linkB: ":" mask; extra: indices in text
  KRNEntryIndexBrace = 18,    // linkA: 101; linkB: ":" mask; extra: indices in text
  KRNEntryDynamicField = 19,  // "." "(" ...: linkA 99
  KRNEntryElementField = 20,  // element then dynamic field; fields as kind 17 (count: indices)
  KRNEntryCallByName = 21,    // linkA: name offset in the name table
  // Block entries of the statement compiler.
  KRNEntryBlockIf = 22,
  KRNEntryBlockSwitch = 23,
  KRNEntryBlockWhile = 24,
  KRNEntryBlockFor = 25,
  KRNEntryBlockRepeat = 26,
  KRNEntryBlockTry = 27,
};

// Compiles text[*pos .. textLength) (target mode: up to the first ",", ")" or "]" at depth 0,
// which is answered with 202 and *pos left on that character) and appends the code to
// code[*codeLength .. codeCapacity). opStack/opRoom: where operator entries may go and how many.
// nOut: values the statement assigns (0 none). valueWanted: the statement shows or stores its
// value. varNames/varCount: visible variables (32-byte entries), varIndex (may be null) a hash
// index over exactly them. nValues (may be null) receives
// the number of values the code leaves. lastVarInstr (may be null) receives the code position
// of the last variable instruction that can be an assignment target (a plain [88, v] at depth 0
// followed by ",", ")", "]" or the end, or the [109, v] starting an indexed target), -1 when
// none. Returns 0 or an engine error code; message arguments are set for 174, 186, 187, 201,
// 205 and 206.
int32_t CompileExpr(KRNContext *ctx, uint32_t libIndex, const char *text, int32_t *pos,
                    int32_t textLength, KRNCompileEntry *opStack, int32_t opRoom, KRNBytecode *code,
                    uint32_t codeCapacity, uint32_t *codeLength, int32_t nOut, uint8_t valueWanted,
                    uint8_t defineUndefined, const char *varNames, uint32_t varCount,
                    int32_t *nValues, int32_t *lastVarInstr, uint8_t targetMode,
                    const KRNVariableIndex *varIndex = nullptr);

// Number of comma-separated items from text[pos] (just after an opening bracket) up to the
// matching closing bracket, skipping nested brackets and string literals; 1 for empty text.
int32_t CountArguments(const char *text, int32_t textLength, int32_t pos);

// -2 when name[0..nameLength) is a parameter of an anonymous-function entry among
// opStack[0..depth) (the innermost one skipped unless includeInnermost), else -1. length
// receives the identifier's length (may be null).
int32_t FindVariableInAnonFunArgs(const KRNCompileEntry *opStack, int32_t depth, const char *text,
                                  const char *name, int32_t nameLength, int32_t *length,
                                  uint8_t includeInnermost);
