// Binary input and output: the precision table, the decoding of precision strings, and the
// built-ins fread / sread and fwrite / swrite / bwrite (bodies declared in builtins.h).
//
// A precision names an element type: size, signedness, byte order, char and float flags. Bytes
// are written and read in the byte order the precision states (little-endian without a suffix),
// whatever the machine.
#pragma once

#include "runtime/krn.h"

// One record of the precision table; the table ends with a record whose name is empty.
struct KRNPrecision {
  char name[12]; // NUL-terminated
  uint32_t size; // element size in bytes: 1, 2, 4 or 8
  uint8_t isUnsigned;
  uint8_t bigEndian; // most significant byte first
  uint8_t isChar;    // a kept-type read gives a char array
  uint8_t isFloat;   // single for size 4, double for size 8
};
static_assert(sizeof(KRNPrecision) == 20, "a precision record is 20 bytes");

constexpr int32_t KRNPrecisionCount = 36;
constexpr int32_t KRNPrecisionMaxLength = 11; // with the keep-type '*'
extern const KRNPrecision precList[KRNPrecisionCount + 1];

// Decodes the char array on the top of the stack (it stays there) as a precision name, exact
// and case-sensitive; a leading '*' sets *keepType (with keepType null it is no precision).
// isChar and keepType may be null. Returns 0, 108 (no such name), 109 (longer than 11
// characters) or 43 (no char array).
int32_t DecodePrecisionString(KRNContext *ctx, uint32_t *size, uint8_t *isUnsigned,
                              uint8_t *bigEndian, uint8_t *isChar, uint8_t *isFloat,
                              uint8_t *keepType);
