// The token level of document files: blanks, comments and continuations with line counting,
// keywords, strings, blocks of text, names, numbers (and their range), parenthesised
// expressions with quotes, and the charset comment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/document.h"
#include "document/reader/document_lexer.h"

namespace {

// Holds a text with the cursor and line counter that the lexer functions advance through pointers.
// The line starts at 1, so a case's count of lines crossed is line - 1.
struct Scan {
  std::string text;
  int32_t pos = 0, line = 1;
  const char *t() const { return text.c_str(); }
  int32_t len() const { return static_cast<int32_t>(text.size()); }
};

// One SkipBlanks case. ended is the expected status: 1 where a line end outside a continuation, or
// the end of text, closes the statement, and 0 where the statement goes on. stop is the expected
// position and lines is the number of line ends crossed.
struct BlankCase {
  const char *text;
  int32_t ended, stop, lines;
};

// A continuation swallows its comment and any blank lines after it: in "... // c\n\nx" both line
// ends are counted, the scan stops on x at 10 and the statement goes on.
TEST(DocumentLexer, BlanksCommentsAndContinuations) {
  const BlankCase cases[] = {
      {"  x", 0, 2, 0},
      {" \t\nx", 1, 3, 1},
      {"\r\nx", 1, 2, 1},        // CR LF is one line end
      {"\r\rx", 1, 2, 2},        // two CRs are two
      {"// note\nx", 1, 8, 1},
      {"/* a\nb */ x", 0, 10, 1}, // a comment across lines does not end the statement
      {"...  \n  x", 0, 8, 1},
      {"... // c\n\nx", 0, 10, 2},
      {"/* open", 1, 7, 0},
      {"", 1, 0, 0},
  };
  for (const BlankCase &c : cases) {
    Scan s{c.text};
    EXPECT_EQ(SkipBlanks(s.t(), s.len(), &s.pos, &s.line), c.ended) << c.text;
    EXPECT_EQ(s.pos, c.stop) << c.text;
    EXPECT_EQ(s.line - 1, c.lines) << c.text;
  }
}

// A keyword matches only with the same case and when no letter or digit follows it. On a match pos
// moves past the keyword; otherwise it stays at 0.
TEST(DocumentLexer, KeywordsStandAlone) {
  const struct {
    const char *text, *keyword;
    int32_t match;
  } cases[] = {
      {"title \"x\"", "title", 1}, {"titles", "title", 0}, {"title2", "title", 0},
      {"title_x", "title", 1}, // an underscore may follow
      {"Title", "title", 0},   {"tit", "title", 0},
  };
  for (const auto &c : cases) {
    Scan s{c.text};
    EXPECT_EQ(CmpKeyword(s.t(), s.len(), &s.pos, c.keyword), c.match) << c.text;
    EXPECT_EQ(s.pos, c.match ? static_cast<int32_t>(std::strlen(c.keyword)) : 0) << c.text;
  }
}

// SkipString gives the start and length of the text between the quotes. A line end or the end of
// text before the closing quote makes the string unterminated, while a lone quote at the very end
// counts as no string at all.
TEST(DocumentLexer, StringsOnOneLine) {
  int32_t start = 0, length = 0;
  Scan ok{"  \"My title\" // note"};
  ASSERT_EQ(SkipString(ok.t(), ok.len(), &ok.pos, &ok.line, &start, &length), 0);
  EXPECT_EQ(ok.text.substr(start, length), "My title");
  Scan empty{"\"\""};
  ASSERT_EQ(SkipString(empty.t(), empty.len(), &empty.pos, &empty.line, &start, &length), 0);
  EXPECT_EQ(length, 0);
  Scan cut{"\"open\nrest\""};
  EXPECT_EQ(SkipString(cut.t(), cut.len(), &cut.pos, &cut.line, &start, &length), ZRErrUnterminatedString);
  Scan end{"\"open"};
  EXPECT_EQ(SkipString(end.t(), end.len(), &end.pos, &end.line, &start, &length), ZRErrUnterminatedString);
  Scan none{"name"};
  EXPECT_EQ(SkipString(none.t(), none.len(), &none.pos, &none.line, &start, &length), ZRErrStringExpected);
  Scan lone{"\""};
  EXPECT_EQ(SkipString(lone.t(), lone.len(), &lone.pos, &lone.line, &start, &length), ZRErrStringExpected);
}

// "@}" closes a block only when nothing but blanks precedes it on its line, so the one inside the
// quotes is content. The content runs from just after "{@" up to the closing mark, keeping the
// blanks before it, and pos stops right after "@}".
TEST(DocumentLexer, BlocksCloseOnlyAtALineOfTheirOwn) {
  int32_t start = 0, length = 0, first = 0;
  Scan s{"\n{@\nx = '@}';\n  @}\nnext"};
  ASSERT_EQ(SkipBlockOfText(s.t(), s.len(), &s.pos, &s.line, &start, &length, &first), 0);
  EXPECT_EQ(s.text.substr(start, length), "\nx = '@}';\n  ");
  EXPECT_EQ(first, 2); // the line of the "{@"
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.text.substr(s.pos), "\nnext");
  Scan empty{"{@ @}"}; // only blanks since the "{@"
  ASSERT_EQ(SkipBlockOfText(empty.t(), empty.len(), &empty.pos, &empty.line, &start, &length, &first), 0);
  EXPECT_EQ(length, 1);
  // Here "@}" follows text on its line, so it does not close the block and the text runs out.
  Scan open{"{@ text @}\nmore"};
  EXPECT_EQ(SkipBlockOfText(open.t(), open.len(), &open.pos, &open.line, &start, &length, &first),
            ZRErrUnterminatedBlock);
  Scan none{"\"x\""};
  EXPECT_EQ(SkipBlockOfText(none.t(), none.len(), &none.pos, &none.line, &start, &length, &first), ZRErrBlockExpected);
  Scan bare{"{@"};
  EXPECT_EQ(SkipBlockOfText(bare.t(), bare.len(), &bare.pos, &bare.line, &start, &length, &first), ZRErrBlockExpected);
}

// The fifth argument lets SkipName step over a separating comma: with 0 the comma stops it, and
// with 1 the following name is taken.
TEST(DocumentLexer, NamesStopAtTheStatementEnd) {
  int32_t start = 0, length = 0;
  Scan s{"  alpha_2, beta\ngamma"};
  ASSERT_EQ(SkipName(s.t(), s.len(), &s.pos, &s.line, 0, &start, &length), 0);
  EXPECT_EQ(s.text.substr(start, length), "alpha_2");
  EXPECT_EQ(SkipName(s.t(), s.len(), &s.pos, &s.line, 0, &start, &length), ZRNoToken); // a comma
  ASSERT_EQ(SkipName(s.t(), s.len(), &s.pos, &s.line, 1, &start, &length), 0);
  EXPECT_EQ(s.text.substr(start, length), "beta");
  const int32_t before = s.pos;
  EXPECT_EQ(SkipName(s.t(), s.len(), &s.pos, &s.line, 1, &start, &length), ZRNoToken);
  EXPECT_EQ(s.pos, before); // nothing taken, the line end left for the statement
  EXPECT_EQ(s.line, 1);
  Scan digit{"2x"};
  EXPECT_EQ(SkipName(digit.t(), digit.len(), &digit.pos, &digit.line, 0, &start, &length), ZRNoToken);
}

// Accepted numbers span -2^30 to 2^30 - 1. A value outside that range is a syntax error rather
// than a wrapped value, and a sign parted from its digits is no number.
TEST(DocumentLexer, NumbersAndTheirRange) {
  const struct {
    const char *text;
    int32_t rc, value;
  } cases[] = {
      {"42", 0, 42},
      {" -3", 0, -3},
      {"- 3", ZRNoToken, 0},
      {"1073741823", 0, 0x3FFFFFFF},
      {"-1073741824", 0, -0x40000000},
      {"1073741824", ZRErrSyntaxError, 0}, // 2^30 would not be a constant any more
      {"4294967301", ZRErrSyntaxError, 0}, // once wrapped to 5
      {"-1073741825", ZRErrSyntaxError, 0},
      {"x", ZRNoToken, 0},
  };
  for (const auto &c : cases) {
    Scan s{c.text};
    int32_t value = 0;
    EXPECT_EQ(SkipNumber(s.t(), s.len(), &s.pos, &s.line, 0, &value), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Only parentheses outside quoted strings count. A quote after a name transposes, while after '('
// or ',' it opens a string in which '' stands for one quote, so "(s == 'it''s)')" ends at the last
// ')'. A line end inside, an unbalanced text, or a text not opening with '(' is a syntax error.
TEST(DocumentLexer, ParenthesisedExpressionsCountOnlyCodeParentheses) {
  const struct {
    const char *text, *taken;
    int32_t rc;
  } cases[] = {
      {"(x > 0) f", "(x > 0)", 0},
      {"(a' > 0) f", "(a' > 0)", 0},                  // a quote after a name transposes
      {"(strcmp(s, ')')) f", "(strcmp(s, ')'))", 0},  // after ',' it opens a string
      {"('(' == c) f", "('(' == c)", 0},              // after '('
      {"(s == 'it''s)') f", "(s == 'it''s)')", 0},
      {"(f(x) f", nullptr, ZRErrSyntaxError},
      {"(x\n) f", nullptr, ZRErrSyntaxError},
      {"x", nullptr, ZRErrSyntaxError},
  };
  for (const auto &c : cases) {
    Scan s{c.text};
    int32_t start = 0, length = 0;
    ASSERT_EQ(SkipParenthesisContent(s.t(), s.len(), &s.pos, &start, &length), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(s.text.substr(start, length), c.taken);
    }
  }
}

// A charset comment, opened by // or %, is removed with its line end (CR LF included) when it is
// on one of the first two lines, and n shrinks to the new length. On the third line, or with no
// value after "=", the text is left as it was.
TEST(DocumentLexer, CharsetCommentAmongTheFirstTwoLines) {
  const struct {
    const char *text, *after;
  } cases[] = {
      {"// charset=macintosh\ntitle \"x\"\n", "title \"x\"\n"},
      {"// plain\n%  charset=utf-8\r\nrest", "// plain\nrest"},
      {"a\nb\n// charset=utf-8\n", "a\nb\n// charset=utf-8\n"},
      {"// charset=\n", "// charset=\n"}, // nothing after it
      {"//charset=x", ""},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    int32_t n = static_cast<int32_t>(text.size());
    RemoveCharsetComment(text.data(), &n);
    EXPECT_EQ(text.substr(0, n), c.after) << c.text;
  }
}

} // namespace
