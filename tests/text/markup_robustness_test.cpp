// Bad and hostile markup: the converter answers 0 or 1, stays inside its buffer and takes time
// linear in its input.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "text/markup.h"

namespace {

// Six output formats; the tests run every one of them, and the random test picks one per round
// with round % 6.
const RMKOutputFormat *const formats[] = {
    &RMKOutputFormatText, &RMKOutputFormatTextCompact, &RMKOutputFormatRMK,
    &RMKOutputFormatHTML, &RMKOutputFormatRTF,         &RMKOutputFormatLaTeX,
};

// Converts with an exactly sized buffer (so that the sanitizer sees any overrun) and checks the
// result's shape.
int32_t convertChecked(const std::string &source, const RMKOutputFormat *format, size_t size,
                       int32_t options = 0) {
  std::vector<char> buffer(size);
  char *out = nullptr;
  int32_t length = -1;
  int32_t rc = RMKProcess(source.data(), int32_t(source.size()), buffer.data(), int32_t(size),
                          options, "\r\n", format, 0, &out, &length, nullptr);
  // Every input, however broken, must get 0 (converted) or 1 (refused, for instance when the
  // buffer is too small); any other code fails the test.
  EXPECT_TRUE(rc == 0 || rc == 1) << rc;
  if (rc == 0) {
    EXPECT_GE(out, buffer.data());
    // Strictly below the end, because the terminating NUL at out[length] must fit too: with size
    // 10 and out at the buffer start, length can be at most 9.
    EXPECT_LT(out + length, buffer.data() + size);
    EXPECT_EQ(out[length], 0);
  }
  return rc;
}

TEST(MarkupRobustness, RandomMarkupNeverFails) {
  static const char *const pieces[] = {
      "*", "**", "#", "##", ";", ":", "|", "|=", "=", "==", "----", "~", "[[", "]]", "{{", "}}",
      "{{{", "}}}", "<<", ">>", "<<<", "//", "__", "^^", ",,", "\\\\", " ", "\t", "\n", "\r",
      "\r\n", "a", "word", "http://x", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\x80", "\xF0\x9F",
      "\"", "<", "&", "%", "{", "}", "\\end{verbatim}", "%{l}", "\n\n",
  };
  // Fixed seed, so every run feeds the same sources and a failure can be replayed.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Linear congruential step modulo 2^32; the low bits of such a generator repeat quickly, so
    // the shift by 8 drops them.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; round++) {
    std::string source;
    int count = int(next() % 60);
    for (int k = 0; k < count; k++) source += pieces[next() % std::size(pieces)];
    const RMKOutputFormat *format = formats[round % std::size(formats)];
    // Every third round sets random bits among the low 22 option bits; the other rounds use none.
    int32_t options = round % 3 == 0 ? int32_t(next() & 0x3FFFFF) : 0;
    // 12 bytes of output per input byte plus 4096 must be enough, so this call has to succeed; a
    // 10-byte source gets 4216 bytes.
    EXPECT_EQ(convertChecked(source, format, 12 * source.size() + 4096, options), 0) << source;
    // A random size below 4 bytes per input byte plus 64, possibly far too small: either code is
    // accepted, and only the bounds checks count.
    convertChecked(source, format, next() % (4 * source.size() + 64), options);
  }
}

// A tag-stack check of HTML: every tag closes the innermost open one, nothing is left open, and
// "<" and ">" outside tags, comments and quoted attribute values are errors. Answers "" or what
// went wrong.
std::string htmlBalance(const std::string &html) {
  std::vector<std::string> open;
  size_t i = 0;
  while (i < html.size()) {
    // A ">" met here lies outside any tag, since tags and comments are consumed whole before the
    // scan returns to this point.
    if (html[i] == '>') return "stray > at " + std::to_string(i);
    if (html[i] != '<') {
      i++;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i);
      if (end == std::string::npos) return "open comment";
      i = end + 3;
      continue;
    }
    bool closing = html.compare(i, 2, "</") == 0;
    size_t j = i + (closing ? 2 : 1), nameStart = j;
    while (j < html.size() && isalnum(static_cast<unsigned char>(html[j]))) j++;
    // The name must start right after "<" or "</" and be letters or digits, so "< a" or a bare "<"
    // in text is reported.
    if (j == nameStart) return "stray < at " + std::to_string(i);
    std::string name = html.substr(nameStart, j - nameStart);
    bool quoted = false;
    // Scans to the ">" that ends the tag; inside double quotes ">" and "<" are plain text, as in
    // href="x>". Single quotes do not count as quotes.
    for (; j < html.size() && (quoted || html[j] != '>'); j++) {
      if (html[j] == '"') quoted = !quoted;
      else if (!quoted && html[j] == '<') return "< inside the tag at " + std::to_string(i);
    }
    if (j == html.size()) return "unterminated tag " + name;
    // An end tag must match the innermost open one: in "<dl><ol><li>a</li></dl>", after </li> the
    // top is ol, so </dl> fails.
    if (closing) {
      if (open.empty() || open.back() != name)
        return "</" + name + "> closes <" + (open.empty() ? std::string() : open.back()) + ">";
      open.pop_back();
    } else if (html[j - 1] != '/') {
      open.push_back(name);
    }
    i = j + 1;
  }
  return open.empty() ? std::string() : "<" + open.back() + "> left open";
}

TEST(MarkupRobustness, HtmlOutputIsBalanced) {
  // Checks the checker itself: one well-formed sample, then a crossed end tag and an unclosed tag
  // that must both be caught.
  EXPECT_EQ(htmlBalance("<p>a<br /><a href=\"x>\">b</a></p>"), "");
  EXPECT_NE(htmlBalance("<dl><ol><li>a</li></dl></dl>"), "");
  EXPECT_NE(htmlBalance("<p>a"), "");
  static const char *const pieces[] = {
      "*", "**", "#", "##", ";", ":", "|", "|=", "=", "==", "----", "~", "[[", "]]", "{{", "}}",
      "{{{", "}}}", "<<", ">>", "//", "__", "^^", ",,", "\\\\", " ", " ", "\t", "\n", "\n", "\r\n",
      "a", "word", "\"", "<", ">", "&", "\n; ", "\n: ", "\n;# ", "\n;* ", "\n;; ", "\n::", "\n* ",
      "\n# ", "\n|", " : ", "\n\n", "x|y", "[[a\"<b>|c]]", "{{s\"<i>|alt **b**}}",
  };
  // Its own seed; next(n) gives a value below n from the same generator as above.
  uint32_t seed = 75;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const int32_t optionSets[] = {0, RMKOptNoDocument, RMKOptLinePerParagraph,
                                RMKOptVerbatimMonospace | RMKOptHeadingAnchors};
  for (int round = 0; round < 3000; round++) {
    std::string source;
    for (int k = int(next(60)); k > 0; k--) source += pieces[next(std::size(pieces))];
    int32_t options = optionSets[round % std::size(optionSets)];
    // The buffer is generous, so the conversion must succeed; ASSERT_EQ stops the test at the
    // first source that fails.
    std::vector<char> buffer(16 * source.size() + 4096);
    char *out = nullptr;
    int32_t length = 0;
    ASSERT_EQ(RMKProcess(source.data(), int32_t(source.size()), buffer.data(),
                         int32_t(buffer.size()), options, "\n", &RMKOutputFormatHTML, round % 5,
                         &out, &length, nullptr),
              0)
        << source;
    std::string html(out, size_t(length));
    EXPECT_EQ(htmlBalance(html), "") << "source: " << source << "\nHTML:\n" << html;
  }
}

// Thousands of repeats of one construct, up to some 30,000 bytes each, go through all six formats.
// Only the result shape is checked, and the test has no timer, so slow handling shows only as a
// long run.
TEST(MarkupRobustness, HostileInputsStayLinear) {
  const std::string cases[] = {
      std::string(30000, 'x'),                              // one huge word
      std::string(30000, ' ') + "x",
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "ab "; return s; }(),
      std::string(10000, '*') + " deep\n" + std::string(10000, ':') + "x",
      std::string(10000, '='),
      [] { std::string s; for (int k = 0; k < 2000; k++) s += "[[a {{b ]] "; return s + "}}"; }(),
      [] { std::string s; for (int k = 0; k < 300; k++) s += "[[a {{b ]] "; return s + std::string(30000, ' ') + "}}"; }(),
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "|a "; return s; }(),
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "[["; return s; }(),
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "{{x|"; return s; }(),
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "**//__"; return s; }(),
      [] { std::string s; for (int k = 0; k < 3000; k++) s += "<<a "; return s; }(),
      [] { std::string s = "{{{\n"; for (int k = 0; k < 3000; k++) s += " \t}}}x\n"; return s; }(),
      std::string(10000, '\xFF'),
      std::string(10000, '\xE2'),
  };
  // Some of these need more than the buffer (an image target that runs to the end of the text is
  // written again for every image): they answer 1 at once.
  for (const std::string &source : cases)
    for (const RMKOutputFormat *format : formats) convertChecked(source, format, 12 * source.size() + 4096);
}

// Every option bit is set (-1) and font sizes run from 1 to INT32_MAX: template arithmetic such as
// 3*s wraps around as in %{2147483647+1}, and each conversion must still succeed in 8192 bytes.
TEST(MarkupRobustness, ExtremeFontSizesWrapInTemplates) {
  const std::string source = "= H\n== I\n* a\n# b\n; c : d\n:e\n|f|=g\n{{{\nh\n}}}\nx";
  for (const RMKOutputFormat *format : formats) {
    for (int32_t size : {INT32_MAX, INT32_MAX / 2 + 1, 1}) {
      std::vector<char> buffer(8192);
      char *out = nullptr;
      int32_t length = 0;
      EXPECT_EQ(RMKProcess(source.data(), int32_t(source.size()), buffer.data(),
                           int32_t(buffer.size()), -1, "\n", format, size, &out, &length, nullptr),
                0);
    }
  }
}

TEST(MarkupRobustness, OddArgumentsAreRefused) {
  char buffer[64];
  char *out = nullptr;
  int32_t length = 0;
  // Refused with 1: a null buffer, a negative source length, a null source with a nonzero length,
  // a negative capacity.
  EXPECT_EQ(RMKProcess("x", 1, nullptr, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess("x", -1, buffer, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess(nullptr, 3, buffer, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess("x", 1, buffer, -5, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  // empty source, null end of line and format: plain text with "\n"
  EXPECT_EQ(RMKProcess(nullptr, 0, buffer, 64, 0, nullptr, nullptr, 0, &out, &length, nullptr), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(RMKProcess("a\nb", 3, buffer, 64, 0, nullptr, nullptr, 0, &out, &length, nullptr), 0);
  // The lone line break inside the paragraph becomes a space, and the paragraph ends with two line
  // ends.
  EXPECT_EQ(std::string(out, size_t(length)), "a b\n\n");
}

}  // namespace
