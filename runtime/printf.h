// The printf engine of the language: formats a format string and the values that follow it on
// the value stack into text, pushed as a char array (sprintf) or handed back as bytes in scratch
// storage (fprintf, and the messages of error and warning).
//
// Values are taken element by element across all arguments (inside each argument in storage
// order) and the format is reused while values remain; output stops silently at the first
// conversion for which no value is left. The default precision is 4.
#pragma once

#include "runtime/krn.h"

// Formats the nargs values on the top of the stack (the format deepest). With text null the
// result is pushed as a 1 x len char array above the arguments; otherwise it is converted to
// bytes (the context's multibyte encoder) and *text, *len describe them until the next push.
// toBytes turns each line feed of the format, of %c and of %s into the line end of the output
// stream. The arguments stay on the stack. Returns 0, 125 (nargs <= 0), 107 (the format is no
// char array), 1 (no descriptor room), 3 (the output does not fit) or the error of a '*' value.
int32_t LLSprintf(KRNContext *ctx, int32_t nargs, int32_t toBytes, const uint8_t **text,
                  int32_t *len);

// Opens the argument at *nextDepth (then one less): its element data, element code (64 for a
// plain double matrix, whose real part is used), element count; *elementIndex becomes 0.
// 29 when no argument is left, 43 for a value that is neither a plain double matrix nor a
// typed array.
int32_t LLSGetNextArg(KRNContext *ctx, const void **data, uint32_t *elementCode, int32_t *count,
                      int32_t *nextDepth, int32_t *elementIndex);
// The next element, opening (and skipping empty) arguments as needed. With asInt, out is an
// int32_t* receiving the element truncated toward zero (NaN: INT32_MIN; 64-bit integers: low 32
// bits); otherwise a double* (uint64 exact as far as a double allows), and for 64-bit integer
// elements *out64 (when not null) receives the raw value. 29 when no value is left.
int32_t LLSGetNextNumber(KRNContext *ctx, int32_t asInt, const void **data, uint32_t *elementCode,
                         int32_t *count, int32_t *nextDepth, int32_t *elementIndex, void *out,
                         int64_t *out64);
