// Template language of the markup engine: directives, expressions, line ends, capacity.
#include <gtest/gtest.h>

#include <string>

#include "text/markup.h"

namespace {

// Wraps an RMKContext that writes into a 512-byte buffer. The capacity can be set below 512 so
// that the byte at buffer[capacity] serves as a guard, and fontSize 10 is what s yields in
// expressions.
struct Writer {
  char buffer[512] = {};
  RMKContext ctx{};
  explicit Writer(int32_t capacity = 512, const char *eol = "\n", int32_t indentation = 0) {
    ctx.output = buffer;
    ctx.capacity = capacity;
    ctx.endOfLine = eol;
    ctx.indentation = indentation;
    ctx.fontSize = 10;
  }
  // Length -1 takes the text up to its NUL; control is the directive character, and 0 turns
  // directives off.
  int32_t add(const char *text, char control = '%') { return RMKAddString(text, -1, control, &ctx); }
  // Reads outputLength bytes, so it needs no terminating NUL.
  std::string out() const { return std::string(buffer, size_t(ctx.outputLength)); }
};

// level and item go into ctx.level and ctx.item, read as l and i in expressions.
struct ExpansionCase {
  const char *text;
  int32_t level, item;
  const char *expected;
};

// Malformed expressions print 1, there is no unary minus (-7/2 gives 1) and division truncates.
// a&b|c picks b when a is nonzero and c otherwise, so 3>2&7|9 gives 7; %%{n}...%% repeats its text
// n times.
TEST(MarkupTemplate, ExpandsDirectivesAndExpressions) {
  const ExpansionCase cases[] = {
      {"%%{0}x%%", 0, 0, ""},
      {"%%{0-3}x%%", 0, 0, ""},
      {"%%{10}-%%\n", 0, 0, "----------\n"},
      {"%{}", 0, 0, "1"},
      {"%{2+}", 0, 0, "1"},
      {"%{q}", 0, 0, "1"},
      {"%{(1+2)*3}", 0, 0, "9"},
      {"%{7/2}", 0, 0, "3"},
      {"%{-7/2}", 0, 0, "1"},
      {"%{0-7/2}", 0, 0, "-3"},
      {"%{1+2*3}", 0, 0, "7"},
      {"%{2-3-4}", 0, 0, "-5"},
      {"%{ 2 * ( 3 + 4 ) }", 0, 0, "14"},
      {"%{(1+2}", 0, 0, "3"},          // an unmatched "(" is skipped
      {"%{1+2)*3}", 0, 0, "9"},        // a ")" without "(" applies what is pending
      {"%{2 3}", 0, 0, "1"},           // no operator between operands
      {"%{2?3}", 0, 0, "1"},           // not an operator
      {"%{1/0}", 0, 0, "1"},           // division by zero: malformed
      {"%{l/(i-i)}", 3, 3, "1"},
      {"%{2147483647+1}", 0, 0, "-2147483648"},
      {"%{(0-2147483647-1)/(0-1)}", 0, 0, "-2147483648"},
      {"%{(((((((((((((((((2}", 0, 0, "1"},  // a seventeenth "("
      {"%{((((((((((((((((2}", 0, 0, "2"},
      {"%{3>2&7|9}", 0, 0, "7"},
      {"%{3<2&7|9}", 0, 0, "9"},
      {"%{0&5}", 0, 0, "0"},
      {"%{4!4}%{4=4}", 0, 0, "01"},
      {"%{l=1&3*s|l=2&5*s/2|l=3&2*s|3*s/2}", 1, 0, "30"},
      {"%{l=1&3*s|l=2&5*s/2|l=3&2*s|3*s/2}", 2, 0, "25"},
      {"%{l=1&3*s|l=2&5*s/2|l=3&2*s|3*s/2}", 3, 0, "20"},
      {"%{l=1&3*s|l=2&5*s/2|l=3&2*s|3*s/2}", 4, 0, "15"},
      {"\\%%{l>3&2|l-1}sub%%section%%{l>3|i<1}*%%{", 1, 0, "\\section*{"},
      {"\\%%{l>3&2|l-1}sub%%section%%{l>3|i<1}*%%{", 3, 2, "\\subsubsection{"},
      {"\\%%{l>3&2|l-1}sub%%section%%{l>3|i<1}*%%{", 6, 2, "\\subsubsection*{"},
      {"%%{3}%{i}.%%", 0, 7, "7.7.7."},
      {"%%{l}:%% ", 3, 0, "::: "},
      {"%L", 0, 0, "%L"},
      {"%{", 0, 0, "%{"},
      {"a%{1+2", 0, 0, "a"},           // no closing brace: the template ends there
      {"a%%{2", 0, 0, "a"},
      {"%%{2}xy", 0, 0, "xyxy"},       // repeat text runs to the end
      {"%%{2}x%%y", 0, 0, "xxy"},
      {"100%", 0, 0, "100%"},
      {"%%%", 0, 0, "%%%"},
  };
  for (const ExpansionCase &c : cases) {
    Writer w;
    w.ctx.level = c.level;
    w.ctx.item = c.item;
    // Malformed templates still answer 1; the capacity test below shows when 0 comes back.
    EXPECT_EQ(w.add(c.text), 1) << c.text;
    EXPECT_EQ(w.out(), c.expected) << c.text;
  }
}

// A count of 250 gives 100 dashes, so repeats are capped there; column and outputChars advance by
// one per dash.
TEST(MarkupTemplate, HundredDashesAreTheRepeatLimit) {
  Writer w;
  w.add("%%{250}-%%");
  EXPECT_EQ(w.out(), std::string(100, '-'));
  EXPECT_EQ(w.ctx.column, 100);
  EXPECT_EQ(w.ctx.outputChars, 100);
}

TEST(MarkupTemplate, VariablesSeeTheContext) {
  Writer w;
  w.ctx.inputPosition = 42;
  w.ctx.anchor = 1;
  w.ctx.fontSize = 12;
  // p reads 3, the length already written; o is inputPosition, x is anchor and s is fontSize.
  w.add("abc%{p} %{o} %{x} %{s}");
  EXPECT_EQ(w.out(), "abc3 42 1 12");
}

TEST(MarkupTemplate, ListNestingFollowsTheLevelKinds) {
  Writer w;
  w.ctx.listKinds[0] = RMKLevelBullet;
  w.ctx.listKinds[1] = RMKLevelTerm;
  w.ctx.listKinds[2] = RMKLevelDefinition;
  w.ctx.listKinds[3] = RMKLevelIndent;
  w.ctx.listKinds[4] = 3;
  w.ctx.listKinds[5] = RMKLevelCell;
  w.ctx.level = 6;
  // Six levels give one marker per listKinds entry, "*;::##", then the literal space.
  w.add("%L ");
  EXPECT_EQ(w.out(), "*;::## ");
  char nesting[RMKMaxDepth + 1];
  w.ctx.level = 0;
  // Level 0 gives no nesting; level 40 is clamped to RMKMaxDepth.
  EXPECT_EQ(RMKCurrentListNesting(&w.ctx, nesting), 0);
  w.ctx.level = 40;
  EXPECT_EQ(RMKCurrentListNesting(&w.ctx, nesting), RMKMaxDepth);
}

TEST(MarkupTemplate, LineEndsWriteTheSequenceAndIndentation) {
  Writer w(512, "\r\n", 2);
  // Each "\n" writes the line-end sequence and then two spaces of indentation: column 3 counts "
  // b", and outputChars 6 counts a, CR, LF, the two spaces and b.
  w.add("a\nb");
  EXPECT_EQ(w.out(), "a\r\n  b");
  EXPECT_EQ(w.ctx.column, 3);
  EXPECT_EQ(w.ctx.outputChars, 6);

  Writer r(512, "\r", 0);
  // A line end inside a repeat is expanded every time; after the last one the column is back to 0.
  r.add("%%{2}x\n%%");
  EXPECT_EQ(r.out(), "x\rx\r");
  EXPECT_EQ(r.ctx.column, 0);
}

TEST(MarkupTemplate, ControlZeroCopiesDirectivesAsText) {
  Writer w;
  w.add("%{1+1}%L", 0);
  EXPECT_EQ(w.out(), "%{1+1}%L");
  // A null text with a length writes nothing and still answers 1; an explicit length of 2 copies
  // only "xy".
  EXPECT_EQ(RMKAddString(nullptr, 5, '%', &w.ctx), 1);
  EXPECT_EQ(RMKAddString("xyz", 2, '%', &w.ctx), 1);
  EXPECT_EQ(w.out(), "%{1+1}%Lxy");
}

TEST(MarkupTemplate, CountsCharactersNotContinuationBytes) {
  Writer w;
  w.add("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(w.ctx.outputLength, 9);
  EXPECT_EQ(w.ctx.outputChars, 2);
  EXPECT_EQ(w.ctx.column, 9);
}

TEST(MarkupTemplate, FullOutputFailsWithoutWritingPastTheCapacity) {
  struct FullCase {
    int32_t capacity;
    const char *text;
  };
  const FullCase cases[] = {
      {5, "abcdef"}, {11, "%{1}"}, {50, "%%{40}ab%%"}, {7, "%L "}, {3, "ab\n"},
  };
  for (const FullCase &c : cases) {
    Writer w(c.capacity, "\r\n");
    // Guard byte just past the capacity; it must survive every failing write.
    w.buffer[c.capacity] = '#';
    EXPECT_EQ(w.add(c.text), 0) << c.text;
    EXPECT_LE(w.ctx.outputLength, c.capacity) << c.text;
    EXPECT_EQ(w.buffer[c.capacity], '#') << c.text;
  }
  // The one-character result of "%{1}" fails with capacity 11 yet fits with 12, so expansion needs
  // more room than the text it writes.
  Writer fits(12);
  EXPECT_EQ(fits.add("%{1}"), 1);
}

TEST(MarkupTemplate, OperatorsApplyToTheTwoTopValues) {
  int32_t values[3] = {5, 7, 2};
  int32_t count = 3;
  // The two top values 7 and 2 become 7-2 = 5 in values[1], leaving count 2; then 5/5 gives 1.
  EXPECT_EQ(execOperator(values, &count, '-'), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(values[1], 5);
  EXPECT_EQ(execOperator(values, &count, '/'), 0);
  EXPECT_EQ(values[0], 1);
  int32_t zero[2] = {3, 0};
  count = 2;
  // Division by zero is refused with a nonzero answer.
  EXPECT_NE(execOperator(zero, &count, '/'), 0);
  int32_t minimum[2] = {INT32_MIN, -1};
  count = 2;
  // INT32_MIN / -1 is accepted and leaves INT32_MIN, with no overflow trap.
  EXPECT_EQ(execOperator(minimum, &count, '/'), 0);
  EXPECT_EQ(minimum[0], INT32_MIN);
}

TEST(MarkupTemplate, SkipBlanksStopsAtLineEnds) {
  const char text[] = " \t \nx";
  int32_t position = 0;
  // Stops at the "\n" at index 3, after the three blanks.
  skipBlanks(text, 5, &position);
  EXPECT_EQ(position, 3);
  char *out = nullptr;
  int32_t length = -1;
  Writer w;
  w.add("ab");
  RMKCurrentOutput(&w.ctx, &out, &length);
  EXPECT_EQ(out, w.buffer);
  EXPECT_EQ(length, 2);
  // Null out pointers are accepted.
  RMKCurrentOutput(&w.ctx, nullptr, nullptr);
}

}  // namespace
