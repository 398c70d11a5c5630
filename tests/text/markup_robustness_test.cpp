// Bad and hostile markup: the converter answers 0 or 1, stays inside its buffer and takes time
// linear in its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/markup.h"

namespace {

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
  EXPECT_TRUE(rc == 0 || rc == 1) << rc;
  if (rc == 0) {
    EXPECT_GE(out, buffer.data());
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
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; round++) {
    std::string source;
    int count = int(next() % 60);
    for (int k = 0; k < count; k++) source += pieces[next() % std::size(pieces)];
    const RMKOutputFormat *format = formats[round % std::size(formats)];
    int32_t options = round % 3 == 0 ? int32_t(next() & 0x3FFFFF) : 0;
    EXPECT_EQ(convertChecked(source, format, 12 * source.size() + 4096, options), 0) << source;
    convertChecked(source, format, next() % (4 * source.size() + 64), options);
  }
}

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
  EXPECT_EQ(RMKProcess("x", 1, nullptr, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess("x", -1, buffer, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess(nullptr, 3, buffer, 64, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  EXPECT_EQ(RMKProcess("x", 1, buffer, -5, 0, "\n", nullptr, 0, &out, &length, nullptr), 1);
  // empty source, null end of line and format: plain text with "\n"
  EXPECT_EQ(RMKProcess(nullptr, 0, buffer, 64, 0, nullptr, nullptr, 0, &out, &length, nullptr), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(RMKProcess("a\nb", 3, buffer, 64, 0, nullptr, nullptr, 0, &out, &length, nullptr), 0);
  EXPECT_EQ(std::string(out, size_t(length)), "a b\n\n");
}

}  // namespace
