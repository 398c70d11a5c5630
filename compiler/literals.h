// Number and string literals of the language, the instructions that push them, and the constant
// folding of unary operations on literals.
//
// Literals are appended to a code buffer the caller owns: code[0..capacity) words, of which
// *codeLength are in use. Word 0 of a buffer lies on an 8-byte boundary, and the four-word double
// of opcodes 15-18 always starts on an 8-byte boundary too (padding words 0 go before the
// opcode). Nothing here allocates; a literal that does not fit leaves *codeLength unchanged and
// returns 6.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"

struct KRNContext;

// Compile errors of literals (174, an unrecognised token, is in runtime/error_codes.h).
enum KRNLiteralError : int32_t {
  KRNErrUnterminatedString = 164,
  KRNErrUnknownEscape = 165,
  KRNErrUnsupportedIntSize = 173,
  KRNErrCompilationOverflow = 180,
  KRNErrStringTooLong = 218, // a literal string beyond what its length word can count
};

// Limits of the literals the compiler reads, which the value-dump writer keeps to: the values of
// one row of a bracket, the rows that one concatenation joins (a longer column is joined in
// steps, each taking the last one's result as its first row) and the characters of one string
// literal. Each is a count held in one code word (the rows' signed, as every built-in's count).
constexpr int32_t KRNMaxBracketValues = 65534;
constexpr int32_t KRNMaxBracketRows = 32767;
constexpr int32_t KRNMaxStringLiteral = 65535;

// Compiles the number literal at text[*pos] (a digit, or "." and a digit) and moves *pos past it.
// Returns 0, 6 (no room), 173 (bad integer size) or 174 (bad integer type: the pending message
// names the character).
int32_t KRNCompileNumberLiteral(KRNContext *ctx, const char *text, int32_t textLength,
                                int32_t *pos, KRNBytecode *code, uint32_t codeCapacity,
                                uint32_t *codeLength);

// Compiles the string literal whose opening quote is at text[*pos] and moves *pos past its
// closing quote. Bytes of 0x80 and above go through the context's multibyte decoder when one is
// installed (ctx may be null: single bytes). Returns 0, 6 (no room), 164 (no closing quote), 165
// (unknown escape) or 218 (more than 65535 characters: a limit of the language, not of memory).
int32_t KRNCompileStringLiteral(KRNContext *ctx, const char *text, int32_t textLength,
                                int32_t *pos, KRNBytecode *code, uint32_t codeCapacity,
                                uint32_t *codeLength);

// Folds unary operations on literals in the code of one expression, code[start..*codeLength),
// sweeping until nothing changes; *codeLength receives the new end. Code before the first jump
// may shrink, code from it on keeps its length. When tracked is not null and names the position
// of an instruction in the expression, it receives that instruction's new position. Code that is
// not well formed (an instruction running past the end, a misaligned double) is left unchanged.
void KRNFoldConstants(KRNBytecode *code, uint32_t start, uint32_t *codeLength, uint32_t *tracked);

// ---- Writers shared with the other code generators ------------------------------------------

// Appends padding words 0 until the word after the next opcode is 8-byte aligned; 0 or 6.
int32_t KRNAlignForDouble(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength);
// Appends [opcode, x] with x's four words aligned (opcode 15-18); 0 or 6.
int32_t KRNEmitDoubleInstr(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength,
                           uint16_t opcode, double x);
// Appends [32, n, bytes]; 0, 6, or 218 when n exceeds 65535.
int32_t KRNEmitByteString(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength,
                          const char *bytes, int32_t n);

// Appends the source text bytes[0..n) as a string of its characters, decoded as string literals
// are (an invalid multibyte sequence dropped), without escapes; 0, 6 or 218.
int32_t KRNEmitDecodedString(KRNContext *ctx, KRNBytecode *code, uint32_t codeCapacity,
                             uint32_t *codeLength, const char *bytes, int32_t n);

// Operand readers and writers (the double is stored as its eight bytes in memory order; 32- and
// 64-bit integers least significant word first).
double KRNReadDoubleOperand(const KRNBytecode *operand);
void KRNWriteDoubleOperand(KRNBytecode *operand, double x);
uint32_t KRNRead32Operand(const KRNBytecode *operand);
uint64_t KRNRead64Operand(const KRNBytecode *operand);
// The bytes of a byte string [32, n, ...]: n bytes in memory order from the word after n.
inline const uint8_t *KRNByteStringBytes(const KRNBytecode *instr) {
  return reinterpret_cast<const uint8_t *>(instr + 2);
}
