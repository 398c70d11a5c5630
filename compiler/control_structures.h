// Pass 2 of the statement compiler: walks the statement records, compiles their expressions and
// emits the code of the control structures (jumps, loop steps, case tests, catch handlers,
// declarations, the display or disposal of statement values, line markers).
//
// Open control structures are block entries (`KRNCompileEntry`, kinds 22..27) at the bottom of
// the compiler stack; the expression compiler's operator entries live above them. Forward jumps
// whose target is not yet known form chains inside the code: an unresolved operand holds the
// distance back to the previous operand of its chain (0 ends the chain), so that a chain never
// depends on positions fitting a word. Every jump offset is checked to fit a signed 16-bit word
// (180 otherwise); nothing is ever truncated.
#pragma once

#include <cstdint>

#include "compiler/expression_compiler.h"
#include "compiler/statement_compiler.h"

// Statement and function modes: compiles every record and ends the code with 321 (function) or
// 322. Returns 0 or the first error (s.line is then the line to report).
int32_t KRNCompileStatementRecords(KRNCompileState &s);

// Expression mode: an optional line marker, the expressions, then endOpcode. With exprCount null
// only the first statement is compiled, for nValues values; else each for one value and
// *exprCount receives their number. Returns 0, 203, 126, 127 or the expression compiler's error.
int32_t KRNCompileExpressionRecords(KRNCompileState &s, int32_t nValues, uint32_t *exprCount,
                                    uint16_t endOpcode);
