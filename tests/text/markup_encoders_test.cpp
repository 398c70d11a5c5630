// Character and URL encoders and word wrap of the markup engine's formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/markup.h"

namespace {

struct Output {
  char buffer[512] = {};
  RMKContext ctx{};
  explicit Output(int32_t capacity = 512, const char *eol = "\n") {
    ctx.output = buffer;
    ctx.capacity = capacity;
    ctx.endOfLine = eol;
    ctx.control = '%';
  }
  std::string out() const { return std::string(buffer, size_t(ctx.outputLength)); }
  // Appends text as written so far by earlier writes (context for the markup encoder).
  void preset(const char *text) { RMKAddString(text, -1, 0, &ctx); }
  int32_t encode(RMKEncodeCharFn encoder, const std::string &input, const void *data = nullptr) {
    int32_t position = 0;
    while (position < int32_t(input.size())) {
      int32_t rc = encoder(input.data(), int32_t(input.size()), &position, &ctx, data);
      if (rc != 0) return rc;
    }
    return 0;
  }
};

struct EncodeCase {
  const char *before;  // output already written
  const char *input;
  const char *expected;  // the whole output
};

TEST(MarkupEncoders, MarkupEscapesMarkersWhereTheyWouldBeRead) {
  const EncodeCase cases[] = {
      {"x", "**", "x*~*"},     {"", "**", "~*~*"},     {"a\n", "=", "a\n~="},
      {"x", "=", "x="},        {"", "a|b", "a~|b"},    {"", "~", "~~"},
      {"", "-x", "~-x"},       {"x", "//", "x/~/"},    {"x", "[[", "x[~["},
      {"", "# ;", "~# ;"},     {"x\r", ":", "x\r~:"},  {"", "\\\\", "\\~\\"},
      {"", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const EncodeCase &c : cases) {
    Output o;
    o.preset(c.before);
    EXPECT_EQ(o.encode(encodeCharFunRMK, c.input), 0) << c.input;
    EXPECT_EQ(o.out(), c.expected) << c.input;
  }
}

TEST(MarkupEncoders, RTFWritesUnicodeAsSignedSixteenBitValues) {
  const EncodeCase cases[] = {
      {"", "\xC3\xA9", "\\u233?"},
      {"", "\xE2\x82\xAC", "\\u8364?"},
      {"", "\xEF\xA3\xBF", "\\u-1793?"},
      {"", "\xE2\x9C\x90", "\\u10000?"},
      {"", "a{b}c\\", "a\\{b\\}c\\\\"},
      {"", "\xFF\x80x", "x"},               // invalid bytes are dropped
      {"", "\xF0\x9F\x98\x80!", "!"},       // four-byte sequences too
      {"", "x\xC3", "x"},                   // a sequence cut by the end of the input
      {"", "\xE2\x82x", "x"},
  };
  for (const EncodeCase &c : cases) {
    Output o;
    EXPECT_EQ(o.encode(encodeCharRTFFun, c.input), 0) << c.input;
    EXPECT_EQ(o.out(), c.expected) << c.input;
  }
  Output counted;
  counted.encode(encodeCharRTFFun, "\xC3\xA9");
  EXPECT_EQ(counted.ctx.outputChars, 6);
  EXPECT_EQ(counted.ctx.column, 6);
}

TEST(MarkupEncoders, RTFNeedsRoomForTheLongestEscape) {
  Output o(9);
  EXPECT_EQ(o.encode(encodeCharRTFFun, "\xE2\x82\xAC"), 1);
  EXPECT_EQ(o.ctx.outputLength, 0);
  Output fits(10);
  EXPECT_EQ(fits.encode(encodeCharRTFFun, "\xE2\x82\xAC"), 0);
  Output ascii(1);
  EXPECT_EQ(ascii.encode(encodeCharRTFFun, "a"), 1);
}

TEST(MarkupEncoders, DictionariesReplaceTheirCharacters) {
  Output html;
  EXPECT_EQ(html.encode(RMKEncodeCharFunDict, "<a&\"b'>", htmlCharDict), 0);
  EXPECT_EQ(html.out(), "&lt;a&amp;&quot;b'&gt;");

  Output latex;
  EXPECT_EQ(latex.encode(RMKEncodeCharFunDict, "#^~\\|'`<>{}x", latexCharDict), 0);
  EXPECT_EQ(latex.out(),
            "\\#$\\,\\hat{}\\,$$\\,\\tilde{}\\,$$\\backslash$$|$'{}`{}$<$$>$\\{\\}x");

  // These would comment out the rest of the line or break the document.
  Output latexMended;
  latexMended.encode(RMKEncodeCharFunDict, "50% a&b $5 a_b", latexCharDict);
  EXPECT_EQ(latexMended.out(), "50\\% a\\&b \\$5 a\\_b");

  const RMKCharDictEntry none[] = {{'a', nullptr}};
  Output copy;
  copy.encode(RMKEncodeCharFunDict, "a<b", none);
  EXPECT_EQ(copy.out(), "a<b");
}

TEST(MarkupEncoders, LaTeXVerbatimCannotBeEndedFromInside) {
  Output o;
  o.encode(encodeCharLaTeXVerbatimFun, "x\\end{verbatim}\\input{y}");
  EXPECT_EQ(o.out(),
            "x\\end{verbatim}\\textbackslash{}end\\{verbatim\\}\\begin{verbatim}\\input{y}");
  Output plain;
  plain.encode(encodeCharLaTeXVerbatimFun, "\\end{verb} {}%");
  EXPECT_EQ(plain.out(), "\\end{verb} {}%");
}

struct URLCase {
  const char *target;
  const char *expected;
};

TEST(MarkupEncoders, HTMLTargetsAreAttributeSafe) {
  const URLCase cases[] = {
      {"page.html", "page.html"},
      {"a\"b<c>&d", "a&quot;b&lt;c&gt;&amp;d"},
      {"x\" onclick=\"alert(1)", "x&quot; onclick=&quot;alert(1)"},
      {"javascript:alert(1)", "#"},
      {"  JavaScript:alert(1)", "#"},
      {"java\tscript:x", "#"},
      {"\x01vbscript:x", "#"},
      {"javascript", "javascript"},
      {"http://host/javascript:x", "http://host/javascript:x"},
      {"a\nb", "a%0Ab"},
  };
  for (const URLCase &c : cases) {
    Output o;
    EXPECT_EQ(encodeURLFunHTML(c.target, int32_t(strlen(c.target)), &o.ctx, nullptr), 0);
    EXPECT_EQ(o.out(), c.expected) << c.target;
  }
}

TEST(MarkupEncoders, LaTeXAndRTFTargetsAreEscaped) {
  Output latex;
  const char *target = "a_b#c%d&e$f\\g{h}i^j~k";
  EXPECT_EQ(encodeURLFunLaTeX(target, int32_t(strlen(target)), &latex.ctx, nullptr), 0);
  EXPECT_EQ(latex.out(), "a\\_b\\#c\\%d\\&e\\$f%5Cg%7Bh%7Di%5Ej%7Ek");

  Output rtf;
  const char *url = "a{b}\xC3\xA9";
  EXPECT_EQ(encodeURLFunRTF(url, int32_t(strlen(url)), &rtf.ctx, nullptr), 0);
  EXPECT_EQ(rtf.out(), "a\\{b\\}\\u233?");

  Output full(3);
  EXPECT_EQ(encodeURLFunHTML("&", 1, &full.ctx, nullptr), 1);
  EXPECT_EQ(encodeURLFunLaTeX("{", 1, &full.ctx, nullptr), 0);
  EXPECT_EQ(encodeURLFunLaTeX("{", 1, &full.ctx, nullptr), 1);
}

// ---- word wrap ----

RMKOutputFormat widthFormat(int32_t width, RMKWordwrapCheckFn check = nullptr) {
  RMKOutputFormat f{};
  f.lineWidth = width;
  f.wordwrapCheck = check;
  return f;
}

TEST(MarkupWordWrap, BreaksAtTheLastBlank) {
  RMKOutputFormat f = widthFormat(10);
  Output o(512, "\r\n");
  o.preset("aaaa bbbb cc");
  o.ctx.column = 12;
  EXPECT_EQ(checkWordwrap(&o.ctx, &f), 0);
  EXPECT_EQ(o.out(), "aaaa bbbb\r\ncc");
  EXPECT_EQ(o.ctx.column, 2);
  EXPECT_EQ(o.ctx.outputChars, 13);
}

TEST(MarkupWordWrap, IndentationFollowsTheBreak) {
  RMKOutputFormat f = widthFormat(6);
  Output o;
  o.ctx.indentation = 3;
  o.preset("ab cdefg");
  o.ctx.column = 8;
  checkWordwrap(&o.ctx, &f);
  EXPECT_EQ(o.out(), "ab\n   cdefg");
  EXPECT_EQ(o.ctx.column, 8);
  // The indentation itself is no place to break.
  checkWordwrap(&o.ctx, &f);
  EXPECT_EQ(o.out(), "ab\n   cdefg");
}

TEST(MarkupWordWrap, NothingBelowTheWidthOrWithoutABlank) {
  RMKOutputFormat f = widthFormat(10);
  Output o;
  o.preset("a b");
  o.ctx.column = 3;
  checkWordwrap(&o.ctx, &f);
  EXPECT_EQ(o.out(), "a b");
  Output word;
  word.preset("x\nabcdefghijkl");
  word.ctx.column = 12;
  checkWordwrap(&word.ctx, &f);
  EXPECT_EQ(word.out(), "x\nabcdefghijkl");
  RMKOutputFormat off = widthFormat(0);
  Output none;
  none.preset("a b c d e f g h i j k l");
  none.ctx.column = 23;
  checkWordwrap(&none.ctx, &off);
  EXPECT_EQ(none.out(), "a b c d e f g h i j k l");
}

TEST(MarkupWordWrap, FormatChecksChooseTheBreak) {
  RMKOutputFormat rtf = widthFormat(5, wordwrapCheckRTFFun);
  Output o;
  o.preset("ab cd ef");
  o.ctx.column = 8;
  checkWordwrap(&o.ctx, &rtf);
  EXPECT_EQ(o.out(), "ab cd \nef");  // RTF keeps the space at the end of the line

  RMKOutputFormat rmk = widthFormat(5, wordwrapCheckRMKFun);
  Output m;
  m.preset("ab cd *ef");
  m.ctx.column = 9;
  checkWordwrap(&m.ctx, &rmk);
  EXPECT_EQ(m.out(), "ab\ncd *ef");  // no markup line starts with a marker
  EXPECT_EQ(wordwrapCheckRMKFun("a ", 2, 1, nullptr), 0);
  EXPECT_EQ(wordwrapCheckRMKFun("a b", 3, 1, nullptr), 1);
  EXPECT_EQ(wordwrapCheckRMKFun("a |", 3, 1, nullptr), 0);
}

// The markup check refuses a break that would start a line with a marker, looking past blanks and
// line breaks, and waits while what follows the blank is not written yet.
TEST(MarkupWordWrap, MarkupCheckLooksAtWhatWouldStartTheLine) {
  const struct {
    const char *output;  // the blank judged is at index 1
    int32_t answer;
  } cases[] = {
      {"a b", 1},          {"a ;x", 0},         {"a :", 0},          {"a =", 0},
      {"a *", 0},          {"a #", 0},          {"a |", 0},          {"a ----", 0},
      {"a -----x", 0},     {"a ---x", 1},       {"a -x", 1},         {"a -", RMKWrapWait},
      {"a ---", RMKWrapWait}, {"a \\\\:", 0},   {"a \\\\b", 1},      {"a \\\\", RMKWrapWait},
      {"a \\\\----", 0},   {"a \\\\--", RMKWrapWait}, {"a  :", 0},   {"a \\x", 1},
      {"a \\", 1},         {"a ", 0},           {"a          x", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(wordwrapCheckRMKFun(c.output, int32_t(strlen(c.output)), 1, nullptr), c.answer)
        << c.output;
}

TEST(MarkupWordWrap, AWaitingCheckBreaksOnceTheNextByteIsWritten) {
  RMKOutputFormat rmk = widthFormat(5, wordwrapCheckRMKFun);
  Output o;
  o.preset("ab cd -");
  o.ctx.column = 7;
  EXPECT_EQ(checkWordwrap(&o.ctx, &rmk), 0);
  EXPECT_EQ(o.out(), "ab cd -");  // "-" may be the start of a rule
  o.preset("1");
  o.ctx.column = 8;
  EXPECT_EQ(checkWordwrap(&o.ctx, &rmk), 0);
  EXPECT_EQ(o.out(), "ab cd\n-1");
  Output rule;
  rule.preset("ab cd ---");
  rule.ctx.column = 9;
  checkWordwrap(&rule.ctx, &rmk);
  rule.preset("-");
  rule.ctx.column = 10;
  checkWordwrap(&rule.ctx, &rmk);
  EXPECT_EQ(rule.out(), "ab\ncd ----");
}

// A heading or table row of the markup output ends at its line end when read again: where a blank
// would allow a break, the check looks at how the line began and forbids every break in it.
TEST(MarkupWordWrap, MarkupCheckKeepsHeadingsAndRowsWhole) {
  const struct {
    const char *output;
    int32_t index;  // the blank judged
    int32_t answer;
  } cases[] = {
      {"=a b", 2, RMKWrapNever},     {"===a b c", 6, RMKWrapNever}, {"|a b", 2, RMKWrapNever},
      {"|=a b", 3, RMKWrapNever},    {"  =a b", 4, RMKWrapNever},   {"x\n|a b", 4, RMKWrapNever},
      {"x\r\n=a b", 5, RMKWrapNever}, {"=a\nb c", 4, 1},           {"~=a b", 3, 1},
      {"a =b c", 4, 1},              {"=a :b", 2, 0},               {"|a -", 2, RMKWrapWait},
      {"=a ---x", 2, RMKWrapNever},  {"=a b", 1, 0},                {"=a //b", 2, RMKWrapNever},
      // a row goes on at a line that starts with a style marker or a link, and only there
      {"|a //b", 2, 1},              {"|a __b", 2, 1},              {"|a [[t|l]]", 2, 1},
      {"|a {{i}}", 2, 1},            {"|a ]]", 2, 1},               {"|a \\\\^^b", 2, 1},
      {"|a /", 2, RMKWrapWait},      {"|a {{", 2, RMKWrapWait},     {"|a /x", 2, RMKWrapNever},
      {"|a {{{x", 2, RMKWrapNever},  {"|a ~//", 2, RMKWrapNever},   {"|a\n//b c", 6, RMKWrapNever},
      {"|a\n//b\n,,c d", 10, RMKWrapNever}, {"x\n//b c", 5, 1},    {"|a\n\n//b c", 7, 1},
      {"=a\n//b c", 6, 1},           {"|a\r\n[[t|l]] c", 11, RMKWrapNever},
      {"|a\n//b //c", 6, 1},         {"=a\n//b //c", 6, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(wordwrapCheckRMKFun(c.output, int32_t(strlen(c.output)), c.index, nullptr), c.answer)
        << c.output;
}

// Once a line is known to hold no break, it stays whole however long it grows, and later checks
// look only at what was written since; the next line is wrapped as before.
TEST(MarkupWordWrap, ALineThatCanBreakNowhereStaysWhole) {
  RMKOutputFormat rmk = widthFormat(8, wordwrapCheckRMKFun);
  Output o;
  std::string expected = "=ab";
  o.preset("=ab");
  for (int k = 0; k < 20; k++) {
    o.preset(" cd");
    expected += " cd";
    o.ctx.column = int32_t(expected.size());
    EXPECT_EQ(checkWordwrap(&o.ctx, &rmk), 0);
  }
  EXPECT_EQ(o.out(), expected);
  EXPECT_EQ(o.ctx.wrapFloor, o.ctx.outputLength);
  o.preset("=\nab cd ef gh");
  o.ctx.column = 11;
  checkWordwrap(&o.ctx, &rmk);
  EXPECT_EQ(o.out(), expected + "=\nab cd ef\ngh");
}

TEST(MarkupWordWrap, ABreakThatDoesNotFitFails) {
  RMKOutputFormat f = widthFormat(3);
  Output o(8, "\r\n");
  o.preset("ab cdefg");
  o.ctx.column = 8;
  EXPECT_EQ(checkWordwrap(&o.ctx, &f), 1);
  EXPECT_EQ(o.out(), "ab cdefg");
}

}  // namespace
