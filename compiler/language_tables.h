// The vocabulary of the language: reserved words, operators, built-in functions called by
// opcode and the opcodes allowed in literal data, with the small scanners the compiler and the
// rest of the engine share (blanks and comments, keywords, names of functions and operators).
//
// All four tables are read-only static data in a fixed order that other parts rely on: lookups
// by name take the first record with that name, lookups by opcode the first record with that
// opcode, and operator symbols are matched in table order (longer symbols stand before their
// prefixes). The built-in table and the instruction descriptors must agree on every argument
// count; `KRNCheckInstrArray` checks it when an engine starts.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"

struct KRNContext;

// ---- Reserved words ---------------------------------------------------------------------------

constexpr int32_t KRNKeywordCount = 29;
// Null-terminated list of the reserved words, "break" ... "_pragma".
extern const char *const _keyword[KRNKeywordCount + 1];

// ---- Operators --------------------------------------------------------------------------------

enum KRNOperatorKind : int32_t {
  KRNOperatorEnd = -1,
  KRNOperatorBinary = 0,
  KRNOperatorPrefix = 1,
  KRNOperatorPostfix = 3,
  KRNOperatorShortCircuit = 5, // "&&", "||" and "?": compiled to jumps
};

// One operator record (24 bytes); name is the function that performs it ("***" for jumps).
struct KRNOperatorRecord {
  int32_t kind;
  int32_t precedence;
  char symbol[4];
  char name[12];
};
static_assert(sizeof(KRNOperatorRecord) == 24, "an operator record is 24 bytes");

constexpr int32_t KRNOperatorCount = 31;
// 31 operators and the end record.
extern const KRNOperatorRecord _op[KRNOperatorCount + 1];

// Indices of the operators the compilers name directly.
enum KRNOperatorIndex : int32_t {
  KRNOpIndexVertcat = 0,  // ";"
  KRNOpIndexHorzcat = 1,  // ","
  KRNOpIndexColon = 2,    // ":"
  KRNOpIndexQuestion = 3, // "?"
  KRNOpIndexOrElse = 4,   // "||"
  KRNOpIndexAndThen = 5,  // "&&"
};

// Precedences of the compiler's own stack entries.
enum KRNPrecedence : int32_t {
  KRNPrecCall = 2,
  KRNPrecControl = 3,
  KRNPrecParenthesis = 4,
  KRNPrecCellBrace = 5,
  KRNPrecMatrixBracket = 6,
  KRNPrecVertcat = 8, // ";" between the rows of a bracket
  KRNPrecRow = 9,
  KRNPrecAnonymousBody = 11,
  KRNPrecRange = 12,
  KRNPrecVariableRef = 25,
};

// Index of the first operator, among the kinds whose bit (1 << kind) is set in kindMask, whose
// symbol the text at pos starts with; -1 when none.
int32_t KRNMatchOperator(const char *text, int32_t textLength, int32_t pos, uint32_t kindMask);

// ---- Built-in functions called by opcode ------------------------------------------------------

// Argument counts of a built-in record: an exact count with bit 15 clear; with bit 15 set the
// minimum in bits 0-6 and the maximum in bits 7-13, or no maximum when bits 7-15 are all set.
constexpr int32_t KRNArgsRange(int32_t lo, int32_t hi) { return 0x8000 | lo | (hi << 7); }
constexpr int32_t KRNArgsAtLeast(int32_t lo) { return 0xff80 | lo; }
constexpr bool KRNArgsVariable(int32_t v) { return (v & 0x8000) != 0; }
constexpr int32_t KRNArgsMin(int32_t v) { return KRNArgsVariable(v) ? (v & 0x7f) : v; }
constexpr int32_t KRNArgsMax(int32_t v) {
  return !KRNArgsVariable(v) ? v : (v & 0xff80) == 0xff80 ? 32767 : ((v >> 7) & 0x7f);
}
constexpr bool KRNArgsAccept(int32_t v, int32_t n) { return n >= KRNArgsMin(v) && n <= KRNArgsMax(v); }

// One built-in record (24 bytes).
struct KRNBuiltinRecord {
  uint16_t opcode;
  uint16_t flags;
  int32_t nin;
  int32_t nout;
  char name[12]; // zero-padded
};
static_assert(sizeof(KRNBuiltinRecord) == 24, "a built-in record is 24 bytes");

constexpr int32_t KRNBuiltinCount = 257;
constexpr uint16_t KRNBuiltinEndOpcode = 0xffff;
// 257 records and the end record {0xFFFF, empty name}.
extern const KRNBuiltinRecord _krnbf[KRNBuiltinCount + 1];

// Index of the first record named exactly name[0..len) (len < 0: up to the NUL); -1 when none.
int32_t KRNFindBuiltin(const char *name, int32_t len);
// Index of the first record of opcode; -1 when none.
int32_t KRNFindBuiltinByOpcode(int32_t opcode);

// ---- Opcodes allowed in literal data ----------------------------------------------------------

constexpr int32_t KRNSafeInstrCount = 66;
// The allowed opcodes; the list ends with 332.
extern const uint16_t _safeInstr[KRNSafeInstrCount];
// 1 when opcode is in the list, else 0.
int32_t KRNIsSafeInstr(int32_t opcode);

// ---- Self-check -------------------------------------------------------------------------------

// Checks a descriptor table of 333 records against a built-in table ending with its end record:
// 0, or 600 at the first disagreement. KRNCheckInstrArray applies it to the engine's own tables.
int32_t KRNCheckInstrTables(const KRNInstrDescr *descr, const KRNBuiltinRecord *builtins);
// The engine's start-up self-check (KRN_New): the descriptors against the built-in table.
int32_t KRNCheckInstrArray();

// ---- Scanners ---------------------------------------------------------------------------------

enum KRNSkipMode : int32_t {
  KRNSkipExpression = 0,
  KRNSkipStatement = 1, // "," and ";" are consumed as statement separators
};
// Skips blanks, comments and continuations from *pos. Returns 0 when nothing was skipped, 1 for
// blanks or a continuation only, 2 when a line end was crossed, a separator consumed (statement
// mode) or the end of the text reached. line (may be null) counts the line ends skipped.
int32_t KRNSkipBlanks(KRNContext *ctx, const char *text, int32_t textLength, int32_t *pos,
                      int32_t mode, int32_t *line);
// 1 and *pos past the keyword when the text at *pos starts with it and no letter, digit or "_"
// follows; else 0 with *pos unchanged.
int32_t KRNMatchKeyword(const char *text, int32_t textLength, int32_t *pos, const char *keyword);
// The position past the line end at or after p (CR LF counts as one), or the end of the text.
int32_t KRNPastLineEnd(const char *text, int32_t textLength, int32_t p);
// The reserved word after keyword (a pointer taken from _keyword, compared by identity); the
// first for null; null after the last or for a pointer not in the table.
const char *KRNNextKeyword(const char *keyword);
// The k-th name of the function vocabulary: with wantOperator the k-th operator symbol; else the
// built-ins, then the functions of the registered extension tables. Null past the end.
const char *KRNGetNativeFunName(KRNContext *ctx, int32_t k, int32_t wantOperator,
                                const char **libraryName, int32_t *inSection);
// Writes into name (32 bytes, zero-padded) the name of the built-in or extension function that
// opcode calls; with wantSymbol an operator's function name becomes its symbol. An unknown opcode
// gives 32 zero bytes.
void KRNGetFnOrOpName(KRNContext *ctx, int32_t opcode, int32_t wantSymbol, char name[32]);
