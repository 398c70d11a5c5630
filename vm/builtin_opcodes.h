// The built-in opcode table: for every opcode that stands for a built-in function, or for a
// variable or indexed-access instruction, the body it calls, the constant selector that picks
// one member of a family, and which operand words become nargin and nargout. The execution loop
// asks this table for the handler of such an opcode and calls it through
// `KRNCallOpcodeHandler`. The table is read-only static data; nothing here keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compiler/bytecode.h"

struct KRNContext;

// What the execution loop needs to know about a table opcode before and after its call.
enum KRNOpcodeHandlerFlags : uint8_t {
  KRNHandlerSavesPC = 1,  // store the program counter (past the operands) in the context before
                          // the call and reload it after: the body may start code
  KRNHandlerVariable = 2, // a variable or indexed-access instruction
  KRNHandlerResultInPlace = 4, // a built-in that may make its result in the block of the
                               // variable that the store after it fills (KRNStoreResultInPlace)
};

// What a handler receives besides the context.
struct KRNOpcodeCall {
  const uint16_t *w; // operand words
  int32_t nargin;
  int32_t nargout;
  int32_t sel1;
  int32_t sel2;
};

// One row of the table: everything the execution loop needs about a table opcode, so that the
// loop looks the opcode up once per instruction.
struct KRNOpcodeRow {
  uint16_t opcode;
  uint8_t words;      // operand words after the opcode
  int8_t narginWord;  // operand word that is nargin, -1 none
  int8_t nargoutWord; // operand word that is nargout, -1 none
  uint8_t flags;      // KRNOpcodeHandlerFlags
  int32_t (*handler)(KRNContext *, const KRNOpcodeCall &);
  int32_t sel1;
  int32_t sel2;
};

// Row of every opcode below KRNInstrCount, null for the opcodes the machine carries out itself
// (read-only static data, built at compile time from the table).
extern const std::array<const KRNOpcodeRow *, KRNInstrCount> KRNOpcodeRows;

// The row of opcode, or null when it has none. Rows are static: the address never changes.
inline const KRNOpcodeRow *KRNOpcodeHandlerRow(int32_t opcode) {
  return static_cast<uint32_t>(opcode) < static_cast<uint32_t>(KRNInstrCount)
             ? KRNOpcodeRows[static_cast<size_t>(opcode)]
             : nullptr;
}

// Calls the handler of a row as KRNCallOpcodeHandler does, without looking the opcode up again.
inline int32_t KRNCallOpcodeRow(KRNContext *ctx, const KRNOpcodeRow *row, const uint16_t *operands) {
  KRNOpcodeCall call{operands, 0, 0, row->sel1, row->sel2};
  if (row->narginWord >= 0) call.nargin = static_cast<int16_t>(operands[row->narginWord]);
  if (row->nargoutWord >= 0) call.nargout = static_cast<int16_t>(operands[row->nargoutWord]);
  return row->handler(ctx, call);
}

// The variable load [88, v] exactly as its row runs it (an unset input argument of a function
// gets its own message). The execution loop calls it, and MS_setvar for [90, v], without the
// row: they are the most frequent instructions.
int32_t KRNLoadVariable(KRNContext *ctx, int32_t slot);

// The load [88, v] of a variable whose own heap block (value header at unit block) holds an
// array, with operands at the load's operand word: when the instruction after it is a built-in
// that only reads its one argument (KRNReadsBorrowedArgument), that built-in runs on the
// variable's array where it lies, with the results and errors of the two instructions. Returns
// the number of words after the load's operand word that it carried out (the built-in's opcode
// and operands), or 0 when it did nothing and the two instructions must run as they are.
// The listed built-ins: sum, prod, mean, var, std (one output) and min, max (up to two).
inline int32_t KRNBorrowedArgumentOutputs(int32_t opcode) {
  switch (opcode) {
  case 180: case 181: case 182: case 183: case 184: return 1;
  case 266: case 267: return 2;
  default: return 0;
  }
}
inline bool KRNReadsBorrowedArgument(int32_t opcode) { return KRNBorrowedArgumentOutputs(opcode) > 0; }
int32_t KRNBuiltinOnBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands, uint32_t block);
// Two loads [88, a] [88, b] followed at once by a built-in that only reads both of its two
// arguments (mtimes; dot with two arguments): the built-in runs on both variables' arrays where
// they lie. operands is the second load's operand word, first and second the blocks of a and b;
// returns the words after it that were carried out, or 0 as above.
inline bool KRNReadsBorrowedPair(int32_t opcode) { return opcode == 235 || opcode == 269; }
int32_t KRNBuiltinOnBorrowedPair(KRNContext *ctx, const KRNBytecode *operands, uint32_t first, uint32_t second);
// The same for the load followed at once by the call [333 + g, 1, nargout <= 1] of an extension
// function that the host's library listed as a borrowing reader (runtime/value_stack.h): 3
// (the call's words) when it ran on the variable's array, 5 when it also carried out the store
// [90, slot] after the call (KRNStoreTopInPlace), else 0.
int32_t KRNExtensionOnBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands, uint32_t block);
// For a borrowing reader called as y = f(x): the data units of y's block made ready, as the store
// would make it, for the plain double matrix the reader has just pushed above its borrowed
// argument and not yet written; the reader writes its result there instead, and must then
// succeed: the machine drops the pushed value and skips the store. Null, with nothing changed,
// when no store into a variable of the current scope follows the call, the value is not a plain
// double matrix, or y's block is x's or the heap has no room (the reader then goes on as usual).
uint64_t *KRNStoreTopInPlace(KRNContext *ctx);
// The call of a built-in whose row is marked KRNHandlerResultInPlace, with operands at its
// operand words, when the store [90, slot] follows it at once: while it runs, the built-in may
// take the receiving variable's block for its result (KRNStoreResultInPlace), and the store then
// needs no copy. Returns the call's status; *stored tells that the result went into the
// variable and the store was carried out (its stack copy, never written, is dropped), so that
// the store's words are skipped.
int32_t KRNCallIntoVariable(KRNContext *ctx, const KRNOpcodeRow *row, const KRNBytecode *operands, bool *stored);
// What such a built-in reaches through KRNStoreResultInPlace (runtime/value_stack.h): KRN_New
// installs it as the context's storeResultInPlace.
uint64_t *KRNPrepareResultBlock(KRNContext *ctx);
// The load [88, v] of a variable holding a real double array (value header at unit block)
// followed at once by [111, 1, 0, nargout] on a reference to a numeric array, A(v): the index
// values are converted to int32 straight from the variable's block instead of from a copy on
// the stack. Returns the words after the load's operand word that it carried out, or 0 when the
// two instructions must run as they are (also whenever a value is not a whole number in range,
// or the indexing fails, so that errors are theirs).
int32_t KRNIndexByBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands, uint32_t block);

// True when opcode has an entry in the table.
bool KRNHasOpcodeHandler(int32_t opcode);
// Number of operand words after the opcode word (0 to 3), or -1 when there is no entry.
int32_t KRNOpcodeHandlerOperandWords(int32_t opcode);
// KRNOpcodeHandlerFlags of the entry (0 when there is none).
int32_t KRNOpcodeHandlerFlags(int32_t opcode);
// Which operand word is nargin and which nargout (-1: none); false when there is no entry.
bool KRNOpcodeHandlerCountWords(int32_t opcode, int32_t *narginWord, int32_t *nargoutWord);
// The constant selectors the entry passes (0 where it passes none); false when there is no entry.
bool KRNOpcodeHandlerSelectors(int32_t opcode, int32_t *sel1, int32_t *sel2);

// Calls the handler of opcode for the innermost frame (library, class word, function word and
// sandbox flag come from that frame; library 0 when there is none). operands points at the word
// after the opcode word. Returns the body's status: 0 when the loop may advance past the operand
// words, any other code for the error handling (44 starts the object-method retry); 1000 for a
// body not built yet; 107 when opcode has no entry. The program counter is the caller's.
int32_t KRNCallOpcodeHandler(KRNContext *ctx, int32_t opcode, const uint16_t *operands);

// ---- Bodies of the indexed and field access opcodes (colonMask: bit k set when index k is a colon)
int32_t MS_subsref(KRNContext *ctx);
int32_t MS_subsasgn(KRNContext *ctx);
int32_t MS_extractfield(KRNContext *ctx, int32_t field, int32_t accessClass);
int32_t MS_extractindfield(KRNContext *ctx, int32_t accessClass);
int32_t MS_extractmat(KRNContext *ctx, int32_t n, int32_t colonMask, int32_t allowCall,
                      int32_t library, int32_t nargout);
int32_t MS_extractarrayel(KRNContext *ctx, int32_t withField, int32_t n, int32_t colonMask,
                          int32_t field);
int32_t MS_extractarrayelind(KRNContext *ctx, int32_t n, int32_t colonMask);
int32_t MS_objlastindex(KRNContext *ctx, int32_t depth, int32_t k, int32_t n, int32_t beginning);
int32_t MS_matrixrowcol(KRNContext *ctx, int32_t depth, int32_t k, int32_t n, int32_t row);
int32_t MS_getvaluesubsfromvarref(KRNContext *ctx, int32_t library, int32_t n, int32_t colonMask,
                                  int32_t nargout);
int32_t MS_setvaluesubsfromvarref(KRNContext *ctx, int32_t n, int32_t colonMask);
