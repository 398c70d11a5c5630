// Statement text: copies one statement (or one condition or range) from source text into the
// normalised form the expression compiler reads, and finds the "=" of an assignment.
//
// Normalised text has no blanks, tabs, comments or continuations outside string literals;
// matrix elements are separated by "," and rows by ";"; string literals are copied unchanged.
// The output buffer is the caller's (a statement record in the scratch area); nothing else is
// written. With an assignment the buffer holds the left-hand text, zero-padded to a multiple of
// 4 bytes, then the right-hand text.
#pragma once

#include <cstdint>

struct KRNContext;

// Deepest bracket nesting a statement may have (184 beyond it).
constexpr int32_t KRNMaxStatementBrackets = 30;

// Copies the statement at *pos into out (room bytes in all). On return *pos is after the
// statement (on its "," or ";" when one ends it, after a line end that ends it), *outLength the
// length of the expression (right-hand) text, and *line is incremented by the line ends crossed
// (line may be null). With nOut and lhsLength both non-null an assignment is looked for:
// *lhsLength receives the left-hand text's length and *nOut the number of targets (0 and 0 when
// there is no "=": then everything is expression text, starting at out). The right-hand text of
// an assignment starts at out + ((*lhsLength + 3) & ~3).
// The lengths and nOut describe the text read so far even on failure, and *pos stays on the
// character that failed: a caller reading up to a ")" that closes an enclosing list (a default
// argument of a function header) accepts 168 there.
// Returns 0, 150, 168, 169, 170, 183 or 184.
int32_t ParseExpr(KRNContext *ctx, const char *text, int32_t textLength, int32_t *pos, char *out,
                  int32_t room, int32_t *outLength, int32_t *nOut, int32_t *lhsLength,
                  int32_t *line);
