// The statement scanner: which texts leave a construct open (so that a host gathers more lines)
// and where one statement ends, following the compiler's lexical rules (keywords only at the
// start of a statement, quotes that transpose, command syntax, comments and continuations).
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/statement_scanner.h"

namespace {

struct OpenCase {
  const char *text;
  int32_t open;
};

int32_t openConstruct(const char *text) {
  return KRNOpenConstruct(text, static_cast<int32_t>(std::strlen(text)));
}

const OpenCase kOpenCases[] = {
    // Complete commands.
    {"", KRNConstructComplete},
    {"x = 1 + 2", KRNConstructComplete},
    {"for i = 1:3, disp(i), end", KRNConstructComplete},
    {"for i = 1:3\n  disp(i)\nend", KRNConstructComplete},
    {"if a\n b\nelseif c\n d\nelse\n e\nend", KRNConstructComplete},
    {"switch x\n case 1\n  y = 2;\n otherwise\n  y = 3;\nend", KRNConstructComplete},
    {"try\n error('e')\ncatch\n disp(1)\nend", KRNConstructComplete},
    {"try x = 1; catch disp(2); end", KRNConstructComplete},
    {"repeat\n i = i + 1;\nuntil i > 3", KRNConstructComplete},
    {"while k < 3, k = k + 1; end", KRNConstructComplete},
    {"function y = sq(x); y = x^2; endfunction; sq(3)", KRNConstructComplete},
    {"function y = sq(x)\n  if x, y = 1; end\nendfunction", KRNConstructComplete},
    {"x = a(end) + b(end-1)", KRNConstructComplete}, // "end" inside an index
    {"endfoo = 3; iffy = 2", KRNConstructComplete},  // names that begin with keywords
    {"s = 'for if while'", KRNConstructComplete},    // keywords inside a string
    {"x = 1 % for\n", KRNConstructComplete},          // ... or in a comment
    {"x = [1 2\n3 4]", KRNConstructComplete},
    {"y = x';", KRNConstructComplete},               // a transpose, not a string
    {"y = [x' x'];", KRNConstructComplete},
    {"c = {'(' '['}", KRNConstructComplete},
    {"disp it's", KRNConstructComplete},             // command syntax takes the quote literally
    {"format long", KRNConstructComplete},
    {"x = 1 /* a\ncomment */ + 2", KRNConstructComplete},
    {"x = 1 + ...\n 2", KRNConstructComplete},
    {"s = 'a\\'b'", KRNConstructComplete},           // a backslash takes the quote with it
    // A closer with nothing to close: complete, the compiler reports it.
    {"end", KRNConstructComplete},
    {"function f\n x = 1;\nend", KRNConstructComplete},
    {"until x", KRNConstructComplete},
    {"endfunction", KRNConstructComplete},
    {"for i = 1:3\n x(i] = 1", KRNConstructComplete},
    {"repeat\n x = 1;\nend", KRNConstructComplete},
    // A character that starts no token ends its statement's brackets with the line (a "%"
    // after it must not take the closing bracket into a comment); the compiler reports it.
    {"disp(\"a % b\")", KRNConstructComplete},
    {"for i = 1:3\n x = ($\nend", KRNConstructComplete},
    {"for i = 1:2\n _pragma\n", KRNConstructComplete},
    // Open blocks.
    {"for i = 1:3", KRNConstructBlock},
    {"for i = 1:3\n  disp(i)", KRNConstructBlock},
    {"if x, for i = 1:2, end", KRNConstructBlock},
    {"while true", KRNConstructBlock},
    {"switch x\n case 1", KRNConstructBlock},
    {"try", KRNConstructBlock},
    {"try x = 1; catch", KRNConstructBlock},
    {"repeat", KRNConstructBlock},
    {"function y = f(x)", KRNConstructBlock},
    {"function y = f(x)\n if x\n  y = 1;\n end", KRNConstructBlock},
    {"function a\nfunction b", KRNConstructBlock},
    {"if 1\n b = (1 $ 2;", KRNConstructBlock},
    // Open brackets, strings, comments and continuations.
    {"foo(", KRNConstructBracket},
    {"x = [1 2\n3 4", KRNConstructBracket},
    {"c = {1, ...", KRNConstructContinuation},
    {"x = 1 + ...", KRNConstructContinuation},
    {"x = 1 + ... a comment\n\n", KRNConstructContinuation},
    {"s = 'abc", KRNConstructString},
    {"s = ['a' 'b", KRNConstructString},
    {"disp 'abc", KRNConstructString},
    {"x = 1 /* not closed", KRNConstructComment},
    {"/*\n for\n", KRNConstructComment},
};

TEST(StatementScanner, TellsWhetherATextLeavesAConstructOpen) {
  for (const OpenCase &c : kOpenCases) EXPECT_EQ(openConstruct(c.text), c.open) << c.text;
}

// A typed command: a string open at its end ends it (no further line may close a typed string);
// everything else that is open still asks for more lines.
const OpenCase kTypedCases[] = {
    {"s = 'abc", KRNConstructComplete},
    {"s = ['a' 'b", KRNConstructComplete},
    {"disp 'abc", KRNConstructComplete},
    {"s = 'it''s", KRNConstructComplete},
    {"for i = 1:3\n s = 'abc", KRNConstructComplete},
    {"x = [1 2\n 'ab", KRNConstructComplete},
    {"s = 'a\nb'", KRNConstructComplete}, // pasted whole: the string closes
    {"y = x'", KRNConstructComplete},
    {"y = [x' x.'", KRNConstructBracket},
    {"for i = 1:3\n s = 'abc';", KRNConstructBlock},
    {"x = 1 + ... it's", KRNConstructContinuation},
    {"/* it's", KRNConstructComment},
    {"disp it's", KRNConstructComplete},
};

TEST(StatementScanner, ATypedStringEndsWithItsLine) {
  for (const OpenCase &c : kTypedCases)
    EXPECT_EQ(KRNTypedCommandOpen(c.text, static_cast<int32_t>(std::strlen(c.text))), c.open) << c.text;
}

TEST(StatementScanner, TextLengthBoundsTheScan) {
  const char text[] = "for i = 1:3, end";
  EXPECT_EQ(KRNOpenConstruct(text, 11), KRNConstructBlock); // "for i = 1:3"
  EXPECT_EQ(KRNOpenConstruct(text, -1), KRNConstructComplete);
}

struct SkipCase {
  const char *text;
  int32_t end;   // where the first statement ends
  int32_t lines; // line ends crossed
};

const SkipCase kSkipCases[] = {
    {"y = x^2; endfunction", 7, 0},
    {"a = 'x;y'; b", 9, 0},
    {"a = [1;\n2]; b", 10, 1},
    {"a = f(1, ...\n 2)\nb", 17, 2}, // a line end that ends a statement is crossed
    {"disp a;b", 6, 0},
    {"else x = 1", 4, 0},
    {"s = 'a\nb'\nc", 10, 2},
};

TEST(StatementScanner, SkipsOneStatementAndCountsItsLines) {
  for (const SkipCase &c : kSkipCases) {
    int32_t pos = 0, line = 0;
    KRNSkipOneStatement(c.text, static_cast<int32_t>(std::strlen(c.text)), &pos, &line);
    EXPECT_EQ(pos, c.end) << c.text;
    EXPECT_EQ(line, c.lines) << c.text;
  }
}

} // namespace
