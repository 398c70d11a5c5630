// Statement boundaries of source text as the compiler's first pass sees them, without compiling:
// where one statement ends, and whether a text ends inside a construct that more lines would
// close (a block without its end, an open bracket, string or block comment, a "..." line).
//
// The scanner follows the same lexical rules as pass 1 and ParseExpr: keywords only at the
// start of a statement, command syntax, string literals (a quote after ".", a name, a number,
// "]" or ")" transposes; strings may hold line ends), brackets in which line ends do not end the
// statement, comments and continuations. It keeps no state between calls and writes nothing.
#pragma once

#include <cstdint>

// What KRNOpenConstruct reports.
enum KRNOpenConstructKind : int32_t {
  KRNConstructComplete = 0,     // complete, or wrong in a way no further line can mend
  KRNConstructBlock = 1,        // a `function`, `if`, `for`, `while`, `switch`, `try` or `repeat`
  KRNConstructBracket = 2,      // "(", "[" or "{" not closed
  KRNConstructString = 3,       // a string literal not closed
  KRNConstructComment = 4,      // a "/*" comment not closed
  KRNConstructContinuation = 5, // the text ends with a "..." line
};

// Whether text[0, len) leaves a construct open at its end. Blocks close as the compiler closes
// them: `end` closes `if`, `for`, `while`, `switch` and `try`, `until` closes `repeat`, and
// `endfunction` closes `function`. An `end`, `until` or `endfunction` with nothing to close, or a
// closing bracket that does not match, makes the text complete: the compiler reports it.
int32_t KRNOpenConstruct(const char *text, int32_t len);

// What a command typed line by line (at a prompt) leaves open, so that its host asks for another
// line: as KRNOpenConstruct, except that a string literal open at the end of the text makes it
// complete. A typed string ends on its own line, so no further line may close it: the command
// runs at once and the compiler reports the string. (Text taken whole, as a pasted command, a
// script or a library, may still hold strings across line ends.)
int32_t KRNTypedCommandOpen(const char *text, int32_t len);

// Skips the statement that starts at *pos (blanks and separators already skipped) up to its
// end: on the "," or ";" that ends it, on the line end that ends it, or at the end of the text.
// A keyword that may be followed by a statement on the same line (`else`, `try`, ...) is a
// statement of its own. line (may be null) counts the line ends crossed.
void KRNSkipOneStatement(const char *text, int32_t len, int32_t *pos, int32_t *line);
