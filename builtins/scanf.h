// The scanf engine of the language (`LLScanf`) behind the built-ins sscanf and fscanf.
//
// The format is walked element by element and reused from its start while text remains; the
// scan stops at the first failure, at the end of the text, or after a whole pass over the format
// that consumed nothing. Values are collected as doubles in the free data space above the top.
#pragma once

#include "runtime/krn.h"

// Scans textLen 16-bit characters of text with the format that is the char array on the top of
// the stack, and pushes the results above it: with nargout >= 3 the number of characters
// consumed (deepest), with nargout >= 2 the number of conversions made, then the values (on
// top): a 1 x n char array when every value came from %c or %s, else an n x 1 column, or []
// when there is none. text must not lie in the free data space. Returns 0, 107 (the format is
// no char array), 1 or 3 (no room for the results).
int32_t LLScanf(KRNContext *ctx, const uint16_t *text, int32_t textLen, int32_t nargout);
