// Internal interface of the statement compiler, shared by its two passes: the statement records
// that pass 1 cuts from the source text, and the compilation state that pass 2 (the code of the
// control structures) works on.
//
// Records follow each other without gaps in the free part of the data stack (scratch storage,
// never allocated); each is five i32 fields followed by the left-hand text and the expression
// text, each zero-padded to a multiple of 4 bytes. The block stack of pass 2 and the operator
// stack of the expression compiler share the free part of the descriptor stack. Code goes
// straight into the caller's buffer; code positions are word indices from the buffer's start.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"
#include "compiler/variable_table.h"

struct KRNContext;

// Kinds of statement record (2 and 17 are not used).
enum KRNStatementKind : int32_t {
  KRNStmtSilent = 0, // expression or assignment ending with ";"
  KRNStmtShown = 1,  // expression or assignment shown (also command syntax)
  KRNStmtIf = 3,
  KRNStmtElseif = 4,
  KRNStmtElse = 5,
  KRNStmtEnd = 6,
  KRNStmtSwitch = 7,
  KRNStmtCase = 8,
  KRNStmtOtherwise = 9,
  KRNStmtFor = 10,
  KRNStmtWhile = 11,
  KRNStmtRepeat = 12,
  KRNStmtUntil = 13,
  KRNStmtBreak = 14,
  KRNStmtContinue = 15,
  KRNStmtReturn = 16,
  KRNStmtTry = 18,
  KRNStmtCatch = 19,
  KRNStmtGlobal = 20,
  KRNStmtPersistent = 21,
};

// One statement record; the texts follow it.
struct KRNStatementRecord {
  int32_t kind;
  int32_t line;
  int32_t nOut;       // assignment targets; names of global / persistent
  int32_t lhsLength;  // left-hand text (the name list of global / persistent)
  int32_t textLength; // expression text (right-hand side, condition, range)
};
static_assert(sizeof(KRNStatementRecord) == 20, "a statement record header is five words");

inline int32_t KRNPadded4(int32_t n) { return (n + 3) & ~3; }
inline const char *KRNRecordLhs(const KRNStatementRecord *r) {
  return reinterpret_cast<const char *>(r + 1);
}
inline const char *KRNRecordText(const KRNStatementRecord *r) {
  return KRNRecordLhs(r) + KRNPadded4(r->lhsLength);
}
inline const KRNStatementRecord *KRNNextRecord(const KRNStatementRecord *r) {
  return reinterpret_cast<const KRNStatementRecord *>(KRNRecordText(r) +
                                                      KRNPadded4(r->textLength));
}

// The state of one compilation, set up by KRNCompile and walked by pass 2.
struct KRNCompileState {
  KRNContext *ctx;
  int32_t lib;
  KRNBytecode *code;
  uint32_t capacity; // words of the buffer
  uint32_t length;   // words written
  // Variables visible to the code (32-byte names).
  char *varNames;
  uint32_t varCount;
  int32_t maxVars;
  const KRNVariableIndex *varIndex; // over exactly varCount names, or null
  int32_t fnIndex;         // -1 for code that is not a function
  int32_t currentFunction; // the context's current function (line markers, persistent owner)
  int32_t line;
  int32_t optimizationLevel;
  uint8_t debuggingInfo;
  uint8_t ansFlag;
  uint8_t defineUndefined;
  // The buffer lies in the code area at unit codeUnit: code may not reach the name table, and
  // the context's code top follows the code written so that new names stay clear of it.
  uint8_t inCodeArea;
  uint32_t codeUnit;
  // Records of pass 1.
  const KRNStatementRecord *records;
  int32_t recordCount;
  // Compiler stack (block entries, operator entries above them) in the free descriptor stack.
  void *stack;
  int32_t stackRoom; // entries
  int32_t depth;     // block entries in use
};

// Words the code may reach from the buffer's start (the buffer's capacity, and in the code area
// the name table's lowest entry).
uint32_t KRNCodeLimit(const KRNCompileState &s);
