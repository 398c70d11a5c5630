// The run-time configurable lexer: matching of alternatives (first, not longest), keywords,
// numbers of every form, based numbers, strings with their escape modes, comments, line
// counting, stepping back, and the limits of the block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lisp/lisp.h"

namespace lisptest {
namespace {

using namespace ovk;

// Kind codes for the test's own tokens and keyword. They stay clear of the kinds the lexer reports
// itself, which are 1 to 8 in the expectations below.
constexpr u32 kPlus = 101, kLessEqual = 102, kLess = 103, kIf = 104, kRange = 105, kDot = 106;

// The block is a vector of 8-byte words, so the TOKRLexer header placed at its start is 8-byte
// aligned. Lexer(1020) allocates (1020 + 7) / 8 = 128 words but still passes 1020 to TOKRNew,
// whose result is kept in status. Attach keeps the text in source for as long as the scan runs.
struct Lexer {
  explicit Lexer(u32 size = 1024)
      : storage((size + 7) / 8), lexer(reinterpret_cast<TOKRLexer *>(storage.data())) {
    status = TOKRNew(lexer, size);
  }
  void Attach(const std::string &text) {
    source = text;
    TOKRAttachSource(lexer, source.data(), static_cast<i32>(source.size()));
  }
  // Every element up to the end, as "kind:value " (texts between brackets), then "#" and the
  // status that ended the scan.
  std::string All() {
    std::string out;
    for (;;) {
      TOKRElement e{};
      i32 st = TOKRNext(lexer, &e);
      if (st) return out + "#" + std::to_string(st);
      out += Describe(e) + " ";
    }
  }
  static std::string Describe(const TOKRElement &e) {
    if (e.kind == kTokrFloat) {
      char buffer[64];
      // %.17g prints enough digits to show the exact double, which is why 3.5e-2 appears as
      // 0.035000000000000003.
      std::snprintf(buffer, sizeof buffer, "%.17g", e.real);
      return "3:" + std::string(buffer);
    }
    if (e.kind == kTokrString || e.kind == kTokrIdentifier)
      return std::to_string(e.kind) + ":[" + std::string(e.text, static_cast<size_t>(e.length)) + "]";
    return std::to_string(e.kind) + ":" + std::to_string(e.integer);
  }
  std::vector<std::uint64_t> storage;
  TOKRLexer *lexer;
  std::string source;
  i32 status;
};

using Setup = void (*)(TOKRLexer *);

// setup adds the syntax before the source is attached, and what names the case in a failure
// message.
struct ScanCase {
  const char *what;
  Setup setup;
  const char *source;
  const char *expected;
};

void NoSyntax(TOKRLexer *) {}
// One call adds several alternatives separated by spaces. The first alternative that matches wins,
// so "<=<" gives two kLessEqual tokens.
void LessEqualFirst(TOKRLexer *l) { TOKRAddToken(l, kLessEqual, "<= <", -1); }
// Because "<" is added first, "<=" is read as <, and the = that follows starts nothing, so the
// scan ends with status 5.
void LessFirst(TOKRLexer *l) {
  TOKRAddToken(l, kLess, "<", -1);
  TOKRAddToken(l, kLessEqual, "<=", -1);
}
void IfKeyword(TOKRLexer *l) { TOKRAddKeyword(l, kIf, "if", -1); }
void PlusToken(TOKRLexer *l) { TOKRAddToken(l, kPlus, "+", -1); }
void HexPrefix(TOKRLexer *l) { TOKRAddNumBasePrefix(l, 16, "0x", -1); }
void PercentComment(TOKRLexer *l) { TOKRAddLineComment(l, "%", -1); }
// "(* *)" gives the opening and closing texts. "#" alone serves as both, so #x# is skipped. Either
// comment form stops at the end of its line.
void PascalComments(TOKRLexer *l) {
  TOKRAddBlockComment(l, "(* *)", -1);
  TOKRAddBlockComment(l, "#", -1);
}
// As the cases below show, the first number selects doubling (1) or backslash (2) as the escape,
// the next two allow several lines or report the closing, and the last is the byte length of the
// delimiter text.
void QuoteDoubled(TOKRLexer *l) { TOKRAddStringDelimiters(l, 1, 0, 0, "'", 1); }
void QuoteBackslash(TOKRLexer *l) { TOKRAddStringDelimiters(l, 2, 0, 0, "\"", 1); }
void BracketMultiLine(TOKRLexer *l) { TOKRAddStringDelimiters(l, 0, 1, 0, "[]", 2); }
void QuoteErrorOnClose(TOKRLexer *l) { TOKRAddStringDelimiters(l, 0, 0, 1, "\"", 1); }
// ".." is added before "." so that "1..5" yields 1, a range token and 5, rather than a float.
void RangeAndDot(TOKRLexer *l) {
  TOKRAddToken(l, kRange, "..", -1);
  TOKRAddToken(l, kDot, ".", -1);
}
void DotOnly(TOKRLexer *l) { TOKRAddToken(l, kDot, ".", -1); }
void IgnoreCaseKeyword(TOKRLexer *l) {
  TOKRSetCaseMode(l, 0);
  TOKRAddKeyword(l, kIf, "if", -1);
}

// Each expectation lists "kind:value" for every element and then "#" with the status that ended
// the scan.
const ScanCase kScanCases[] = {
    {"the first matching alternative", LessEqualFirst, "<=<", "6:102 6:102 #4"},
    {"an earlier entry wins over a longer one", LessFirst, "<=", "6:103 #5"},
    {"a keyword is matched as a prefix", IfKeyword, "iffy", "7:104 8:[fy] #4"},
    {"identifiers are letters and digits", NoSyntax, "a1 B2c", "8:[a1] 8:[B2c] #4"},
    {"tokens between identifiers and numbers", PlusToken, "a+1", "8:[a] 6:101 1:1 #4"},
    {"integers and floats", NoSyntax, "-12 3.5e-2 1. .5 7e2 2E1",
     "1:-12 3:0.035000000000000003 3:1 3:0.5 3:700 3:20 #4"},
    {"an exponent needs digits", NoSyntax, "2e", "#5"},
    {"no plus sign in an exponent", NoSyntax, "2e+1", "#5"},
    {"integers wrap at 32 bits", NoSyntax, "4294967297", "1:1 #4"},
    {"a float's integer part does not wrap", NoSyntax, "4294967297.5", "3:4294967297.5 #4"},
    {"a minus sign alone is no number", NoSyntax, "-", "#5"},
    {"based integers", HexPrefix, "0x1F 0xg 0x", "2:31 2:0 8:[g] 2:0 #4"},
    {"a based number stops at the first other digit", HexPrefix, "0xFFz9", "2:255 8:[z9] #4"},
    {"line comments", PercentComment, "x %some words\ny", "8:[x] 8:[y] #4"},
    {"a source that ends in a comment", PercentComment, "x % end", "8:[x] #4"},
    {"block comments stay on their line", PascalComments,
     "a (* note *) b (*open\nc #x# d", "8:[a] 8:[b] 8:[c] 8:[d] #4"},
    {"doubled delimiters", QuoteDoubled, "'it''s' 'x'", "5:[it''s] 5:[x] #4"},
    {"a single-line string left open", QuoteDoubled, "'abc\n'", "#6"},
    {"a string open at the end", QuoteDoubled, "'abc", "#6"},
    {"backslash before the closing delimiter", QuoteBackslash, R"("a\"b" "c")",
     R"(5:[a\"b] 5:[c] #4)"},
    {"multi-line strings with two delimiters", BracketMultiLine, "[a\nb] x", "5:[a\nb] 8:[x] #4"},
    {"a delimiter that reports its closing", QuoteErrorOnClose, "\"s\"", "#8"},
    {"a longer token stops a number at the dot", RangeAndDot, "1..5 2.5", "1:1 6:105 1:5 3:2.5 #4"},
    {"a dot before a digit is a number", DotOnly, ".5 a.b", "3:0.5 8:[a] 6:106 8:[b] #4"},
    {"ignore case compares letters in lower case", IgnoreCaseKeyword, "IF If if", "7:104 7:104 7:104 #4"},
    {"bytes that start nothing", NoSyntax, "a $", "8:[a] #5"},
    {"blanks of every kind", NoSyntax, " \t\r\n x", "8:[x] #4"},
};

// Each case gets a fresh 1024-byte lexer, so syntax never carries over from one case to the next.
TEST(TokrLexer, Scans) {
  for (const ScanCase &c : kScanCases) {
    Lexer l;
    ASSERT_EQ(l.status, 0);
    c.setup(l.lexer);
    l.Attach(c.source);
    EXPECT_EQ(l.All(), c.expected) << c.what << ": " << c.source;
  }
}

TEST(TokrLexer, CaseSensitiveByDefault) {
  Lexer l;
  IfKeyword(l.lexer);
  l.Attach("IF if");
  EXPECT_EQ(l.All(), "8:[IF] 7:104 #4");
}

TEST(TokrLexer, LinesOfElements) {
  Lexer l;
  l.Attach("a\r\nb\rc\n\nd");
  TOKRElement e{};
  const i32 lines[][2] = {{1, 1}, {1, 2}, {2, 3}, {3, 5}};  // line before, line after
  for (const auto &expected : lines) {
    ASSERT_EQ(TOKRNext(l.lexer, &e), 0);
    EXPECT_EQ(TOKRGetLineOfPreviousElement(l.lexer), expected[0]);
    EXPECT_EQ(l.lexer->line, expected[1]);
  }
  EXPECT_EQ(TOKRNext(l.lexer, &e), kTokrEnd);
}

TEST(TokrLexer, MultiLineStringsCountTheirLines) {
  Lexer l;
  BracketMultiLine(l.lexer);
  l.Attach("[a\r\nb\nc] x");
  TOKRElement e{};
  ASSERT_EQ(TOKRNext(l.lexer, &e), 0);
  ASSERT_EQ(TOKRNext(l.lexer, &e), 0);
  EXPECT_EQ(TOKRGetLineOfPreviousElement(l.lexer), 3);
}

// Only one step back is kept: the second TOKRUnnext fails. The line goes back to 1 together with
// the position.
TEST(TokrLexer, OneStepBack) {
  Lexer l;
  l.Attach("a\nb c");
  TOKRElement e{};
  ASSERT_EQ(TOKRNext(l.lexer, &e), 0);
  ASSERT_EQ(TOKRNext(l.lexer, &e), 0);
  EXPECT_EQ(l.lexer->line, 2);
  EXPECT_EQ(TOKRUnnext(l.lexer), 0);
  EXPECT_EQ(TOKRUnnext(l.lexer), kTokrNothingToUnnext);
  EXPECT_EQ(l.lexer->line, 1);
  EXPECT_EQ(l.All(), "8:[b] 8:[c] #4");
  // The end of the source can be stepped back from as well.
  EXPECT_EQ(TOKRUnnext(l.lexer), 0);
  EXPECT_EQ(l.All(), "#4");
}

// TOKRNext without a source reports kTokrNoSource rather than the end, while an empty source gives
// kTokrEnd.
TEST(TokrLexer, StatusesWithoutASource) {
  Lexer l;
  TOKRElement e{};
  EXPECT_EQ(TOKRNext(l.lexer, &e), kTokrNoSource);
  EXPECT_EQ(TOKRUnnext(l.lexer), kTokrNothingToUnnext);
  l.Attach("");
  EXPECT_EQ(TOKRNext(l.lexer, &e), kTokrEnd);
}

// A block smaller than the header is refused outright. With 40 bytes of room, "+" takes (1 + 19) &
// ~3 = 20 bytes, leaving 20. "<<<<<" needs 5 + 16 = 21 bytes and fails, while "<<<<" needs 20 and
// takes (4 + 19) & ~3 = 20, which fills the block. Base 37 is reported as a bad base even in a
// full block.
TEST(TokrLexer, TheBlockNeverGrows) {
  Lexer tiny(sizeof(TOKRLexer) - 4);
  EXPECT_EQ(tiny.status, kTokrFull);
  Lexer l(sizeof(TOKRLexer) + 40);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.lexer->used, sizeof(TOKRLexer));
  // An entry needs its text's length + 16 bytes of room and takes (length + 19) & ~3.
  EXPECT_EQ(TOKRAddToken(l.lexer, kPlus, "+", -1), 0);
  EXPECT_EQ(l.lexer->used, sizeof(TOKRLexer) + 20);
  EXPECT_EQ(TOKRAddToken(l.lexer, kLess, "<<<<<", -1), kTokrFull);
  EXPECT_EQ(TOKRAddToken(l.lexer, kLess, "<<<<", -1), 0);
  EXPECT_EQ(l.lexer->used, l.lexer->capacity);
  EXPECT_EQ(TOKRAddLineComment(l.lexer, "", 0), kTokrFull);
  EXPECT_EQ(TOKRAddNumBasePrefix(l.lexer, 37, "0q", -1), kTokrBadBase);
  l.Attach("+<<<<<");
  // The scan reads + and then <<<<, and the last < matches nothing, which ends the scan with
  // status 5.
  EXPECT_EQ(l.All(), "6:101 6:103 #5");
}

// The remaining 4 bytes cannot hold "if", which needs 18. A refused entry leaves used and
// firstKeyword as they were, so "if" still scans as an identifier.
TEST(TokrLexer, AnEntryThatDoesNotFitChangesNothing) {
  Lexer l(sizeof(TOKRLexer) + 24);
  EXPECT_EQ(TOKRAddToken(l.lexer, kPlus, "+", -1), 0);
  const u32 used = l.lexer->used;
  EXPECT_EQ(TOKRAddKeyword(l.lexer, kIf, "if", -1), kTokrFull);
  EXPECT_EQ(l.lexer->used, used);
  EXPECT_EQ(l.lexer->firstKeyword, 0u);
  l.Attach("if");
  EXPECT_EQ(l.All(), "8:[if] #4");
}

}  // namespace
}  // namespace lisptest
