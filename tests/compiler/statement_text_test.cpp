// Tests of statement text: normalisation of blanks, comments, continuations, line ends and
// matrix separators, statement ends, assignment detection, and the errors of a statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compiler.h"

namespace {

struct Parsed {
  int32_t status = -1;
  std::string lhs;
  std::string rhs;
  int32_t nOut = -1;
  int32_t pos = -1;
  int32_t lines = 0;
};

constexpr int32_t kRoom = 256;

Parsed parse(const std::string &src, bool detect = true, int32_t room = kRoom, int32_t from = 0) {
  char out[kRoom];
  std::memset(out, 0x5a, sizeof out);
  Parsed r;
  int32_t pos = from, outLength = -1, lhsLength = -1;
  r.status = ParseExpr(nullptr, src.data(), static_cast<int32_t>(src.size()), &pos, out, room,
                       &outLength, detect ? &r.nOut : nullptr, detect ? &lhsLength : nullptr,
                       &r.lines);
  r.pos = pos;
  const int32_t rhsStart = detect ? (lhsLength + 3) & ~3 : 0;
  if (detect) r.lhs.assign(out, static_cast<size_t>(lhsLength));
  r.rhs.assign(out + rhsStart, static_cast<size_t>(outLength));
  if (detect) {
    for (int32_t i = lhsLength; i < rhsStart; ++i) EXPECT_EQ(out[i], 0) << src << " pad " << i;
  }
  return r;
}

struct TextCase {
  const char *source;
  const char *text;
};

// Expression text without assignment detection.
TEST(StatementText, NormalisesExpressionText) {
  const TextCase cases[] = {
      {"[1 2 3]", "[1,2,3]"},
      {"[1 -2]", "[1,-2]"},
      {"[1 - 2]", "[1-2]"},
      {"[a' b']", "[a',b']"},
      {"[1 2\n3 4]", "[1,2;3,4]"},
      {"[1 2\r\n3 4]", "[1,2;3,4]"},
      {"[1 2 % first row\n 3 4]", "[1,2;3,4]"},
      {"[1 2\n]", "[1,2]"},
      {"[\n1 2\n]", "[1,2]"},
      {"[1,\n2]", "[1;2]"},
      {"[ 1 2 ]", "[1,2]"},
      {"[1 , 2]", "[1,2]"},
      {"[1 ;2]", "[1;2]"},
      {"[1;;2]", "[1;2]"},
      {"[1,;2]", "[1;2]"},
      {"[1,]", "[1]"},
      {"[1;]", "[1]"},
      {"[1 .5]", "[1,.5]"},
      {"[a .* b]", "[a.*b]"},
      {"[a == b c]", "[a==b,c]"},
      {"[x(1) (2)]", "[x(1),(2)]"},
      {"[f(1, 2) 3]", "[f(1,2),3]"},
      {"[a 'x y']", "[a,'x y']"},
      {"[1 + ...\n 2]", "[1+2]"},
      {"f(1,\n2)", "f(1,2)"},
      {"{1,2}", "{1,2}"},
      {"{1,\n2}", "{1,2}"},
      {"a = 1", "a=1"},
      {"y /2", "y/2"},
      {"1.5 .* 2", "1.5.*2"},
      {"s. f", "s.f"},
      {"1 + ...\n 2", "1+2"},
      {"1/*note*/+2", "1+2"},
      {"a.' + b'", "a.'+b'"},
      {"'a b % c'", "'a b % c'"},
      {"'it''s'", "'it''s'"},
      {"'a\\'b, c'", "'a\\'b, c'"},
      {"disp('a;b', 'c,d')", "disp('a;b','c,d')"},
      {"x(:)'", "x(:)'"},
  };
  for (const TextCase &c : cases) {
    const Parsed r = parse(c.source, false);
    EXPECT_EQ(r.status, 0) << c.source;
    EXPECT_EQ(r.rhs, c.text) << c.source;
  }
}

struct AssignCase {
  const char *source;
  int32_t nOut;
  const char *lhs;
  const char *rhs;
};

TEST(StatementText, FindsAssignmentsAndTheirTargets) {
  const AssignCase cases[] = {
      {"[a, b] = size(x)", 2, "[a,b]", "size(x)"},
      {"[a b] = deal(1, 2)", 2, "[a,b]", "deal(1,2)"},
      {"[a , b] = f", 2, "[a,b]", "f"},
      {"[a ,b, c] = f", 3, "[a,b,c]", "f"},
      {"(a, b) = f", 2, "(a,b)", "f"},
      {"[a(1,2), b{3}] = f", 2, "[a(1,2),b{3}]", "f"},
      {"x = 1", 1, "x", "1"},
      {"abcde = [1 2]", 1, "abcde", "[1,2]"},
      {"a(1, 2) = b", 1, "a(1,2)", "b"},
      {"s.f = 'a=b'", 1, "s.f", "'a=b'"},
      {"x = y == z", 1, "x", "y==z"},
      {"x == 1", 0, "", "x==1"},
      {"x <= 1", 0, "", "x<=1"},
      {"x >= 1", 0, "", "x>=1"},
      {"x ~= 1", 0, "", "x~=1"},
      {"[1 2] == x", 0, "", "[1,2]==x"},
      {"= 3", 0, "", "=3"},
      {"a = b = c", 1, "a", "b=c"},
  };
  for (const AssignCase &c : cases) {
    const Parsed r = parse(c.source);
    EXPECT_EQ(r.status, 0) << c.source;
    EXPECT_EQ(r.nOut, c.nOut) << c.source;
    EXPECT_EQ(r.lhs, c.lhs) << c.source;
    EXPECT_EQ(r.rhs, c.rhs) << c.source;
  }
}

TEST(StatementText, EndsStatementsAtSeparatorsAndLineEnds) {
  // A separator ends the statement and stays under pos.
  Parsed r = parse("a = 1, b = 2;");
  EXPECT_EQ(r.rhs, "1");
  EXPECT_EQ(r.pos, 5);
  r = parse("a = 1, b = 2;", true, kRoom, 6);
  EXPECT_EQ(r.lhs, "b");
  EXPECT_EQ(r.rhs, "2");
  EXPECT_EQ(r.pos, 12);
  // A line end ends it too; pos moves past it and the lines are counted.
  r = parse("x = 1 % comment\n  y");
  EXPECT_EQ(r.rhs, "1");
  EXPECT_EQ(r.pos, 18);
  EXPECT_EQ(r.lines, 1);
  r = parse("x = [1\n2\n3]\nz");
  EXPECT_EQ(r.rhs, "[1;2;3]");
  EXPECT_EQ(r.lines, 3);
  EXPECT_EQ(r.pos, 12);
  // Inside brackets neither separators nor line ends end it.
  r = parse("f(1,\n2); g");
  EXPECT_EQ(r.rhs, "f(1,2)");
  EXPECT_EQ(r.pos, 7);
  EXPECT_EQ(r.lines, 1);
  // Nor inside a string.
  r = parse("s = 'a;b', t");
  EXPECT_EQ(r.rhs, "'a;b'");
  EXPECT_EQ(r.pos, 9);
  // Line ends inside a string literal are counted once each.
  r = parse("s = 'a\r\nb\\\r\nc\nd'");
  EXPECT_EQ(r.lines, 3);
  EXPECT_EQ(r.rhs, "'a\r\nb\\\r\nc\nd'");
  // The end of the text.
  r = parse("x");
  EXPECT_EQ(r.rhs, "x");
  EXPECT_EQ(r.pos, 1);
  r = parse("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.rhs, "");
  EXPECT_EQ(r.nOut, 0);
}

struct ErrorCase {
  const char *source;
  int32_t status;
  int32_t pos; // where reading stopped, -1: not checked
};

TEST(StatementText, ReportsMalformedStatements) {
  const std::string deep = std::string(30, '(') + "1" + std::string(30, ')');
  EXPECT_EQ(parse(deep).status, 0);
  EXPECT_EQ(parse("(" + deep + ")").status, 184);
  EXPECT_EQ(parse("[" + deep + "]").status, 184);

  const ErrorCase cases[] = {
      {"{1 2}", 150, -1},
      {"a b", 150, -1},
      {"f(a b)", 150, -1},
      {"x = 1 2", 150, -1},
      {"x = 1 .5", 150, -1}, // two numbers, not 1.5
      {"x = 1. 5", 150, -1},
      {"f(a .5)", 150, -1},
      {"[1 + \n 2]", 150, -1},
      {")", 168, 0},
      {"a)", 168, 1},
      {"[1)", 168, 2},
      {"]", 169, 0},
      {"(1]", 169, 2},
      {"{1]", 169, 2},
      {"}", 170, 0},
      {"[1}", 170, 2},
  };
  for (const ErrorCase &c : cases) {
    const Parsed r = parse(c.source);
    EXPECT_EQ(r.status, c.status) << c.source;
    if (c.pos >= 0) {
      EXPECT_EQ(r.pos, c.pos) << c.source;
    }
  }
  // "(" and "{" are not told apart here.
  EXPECT_EQ(parse("(1}").status, 0);
  EXPECT_EQ(parse("{1)").status, 0);
  // An unclosed bracket is left to the expression compiler.
  EXPECT_EQ(parse("f(1, 2").status, 0);
}

TEST(StatementText, DefaultArgumentStopsOnTheClosingParenthesisOfTheList) {
  // A header's default value is read up to the ")" that ends the input list.
  const Parsed r = parse("b=f(a)+1) % rest");
  EXPECT_EQ(r.status, 168);
  EXPECT_EQ(r.pos, 8);
  EXPECT_EQ(r.nOut, 1);
  EXPECT_EQ(r.lhs, "b");
  EXPECT_EQ(r.rhs, "f(a)+1");
}

TEST(StatementText, NeverWritesPastTheRoom) {
  EXPECT_EQ(parse("abc", false, 3).status, 0);
  EXPECT_EQ(parse("abcd", false, 3).status, 183);
  // The padding of the left-hand text counts.
  EXPECT_EQ(parse("abcde=1", true, 8).status, 183);
  EXPECT_EQ(parse("abcde=1", true, 9).status, 0);
  EXPECT_EQ(parse("x", false, 0).status, 183);
}

TEST(StatementText, ArbitraryTextStaysInBoundsWithAKnownResult) {
  // Random text over the characters that steer the scan, into a tight buffer: every result is
  // one of the statement's codes, and pos, the lengths and the writes stay in bounds (the
  // sanitizers watch the buffer).
  const char alphabet[] = "ab1.5 \t\n\r%/*'\\()[]{},;=~<>+-^:.";
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string src(next() % 48, ' ');
    for (char &c : src) c = alphabet[next() % (sizeof alphabet - 1)];
    const int32_t room = static_cast<int32_t>(next() % 40);
    std::string out(static_cast<size_t>(room), '\0');
    int32_t pos = 0, outLength = -1, nOut = -1, lhsLength = -1, line = 0;
    const int32_t rc = ParseExpr(nullptr, src.data(), static_cast<int32_t>(src.size()), &pos,
                                 out.data(), room, &outLength, &nOut, &lhsLength, &line);
    EXPECT_TRUE(rc == 0 || rc == 150 || rc == 168 || rc == 169 || rc == 170 || rc == 183 ||
                rc == 184)
        << rc << " " << src;
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos, static_cast<int32_t>(src.size()));
    EXPECT_GE(outLength, 0);
    EXPECT_LE(((lhsLength + 3) & ~3) + outLength, room) << src;
    EXPECT_TRUE(nOut == 0 ? lhsLength == 0 : nOut > 0 && lhsLength > 0) << src;
  }
}

} // namespace
