// The XML parser's scanners and reference decoder on their own: what they count, decode and
// report when a reference is bad or runs past the units they may look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/xml_scan.h"

namespace {

// U widens each byte of s to one 16-bit unit without decoding, so only single-byte characters give
// the units the cases mean; "" gives an empty vector, passed with a count of 0.
std::vector<uint16_t> U(const std::string &s) {
  std::vector<uint16_t> u;
  for (unsigned char c : s) u.push_back(c);
  return u;
}

TEST(XmlScan, DecodeEntity) {
  // Code 0 means decoded, with value and end position checked. In these cases 21 goes with bad
  // numeric digits or an upper-case X, 20 with an unknown name, 22 with a blank or '<' inside a
  // name, and 23 with input ending before the semicolon. "x&amp;" shows a leading unit other than
  // '&' is returned as itself with end 1. "&#;" decodes to 0.
  const struct {
    const char *input;
    int32_t code;
    uint32_t value;
    int32_t end;  // position after the reference
  } cases[] = {
      {"&#65;", 0, 'A', 5},        {"&#x4A;", 0, 'J', 6},      {"&#x4a;x", 0, 'J', 6},
      {"&#;", 0, 0, 3},            {"&#x;", 0, 0, 4},          {"&#65601;", 0, 0x10041, 8},
      {"&lt;", 0, '<', 4},         {"&amp;", 0, '&', 5},       {"&gt;", 0, '>', 4},
      {"&quot;", 0, '"', 6},       {"&apos;", 0, '\'', 6},     {"x&amp;", 0, 'x', 1},
      // A reference to no character (beyond U+10FFFF, a surrogate) is U+FFFD.
      {"&#x10FFFF;", 0, 0x10FFFF, 10}, {"&#x110000;", 0, 0xFFFD, 10}, {"&#xD800;", 0, 0xFFFD, 8},
      {"&#99999999999;", 0, 0xFFFD, 14},
      {"&#xG1;", 21, 0, 0},        {"&#1a;", 21, 0, 0},        {"&#X41;", 21, 0, 0},
      {"&nbsp;", 20, 0, 0},        {"&ltx;", 20, 0, 0},        {"&;", 20, 0, 0},
      {"&a b;", 22, 0, 0},         {"&a<b;", 22, 0, 0},
      {"&", 23, 0, 0},             {"&#", 23, 0, 0},           {"&#x", 23, 0, 0},
      {"&#12", 23, 0, 0},          {"&amp", 23, 0, 0},         {"", 23, 0, 0},
  };
  for (auto &c : cases) {
    auto u = U(c.input);
    int32_t pos = 0;
    // Preset to a value no case expects, so a case expecting 0 proves the decoder wrote it.
    uint32_t v = 0xFFFF;
    EXPECT_EQ(xmlsax::DecodeEntity(u.data(), static_cast<int32_t>(u.size()), &pos, &v), c.code)
        << c.input;
    if (c.code == 0) {
      EXPECT_EQ(v, c.value) << c.input;
      EXPECT_EQ(pos, c.end) << c.input;
    } else {
      // On every error the position must stay where it started, not after the partly read
      // reference.
      EXPECT_EQ(pos, 0) << c.input;
    }
  }
}

TEST(XmlScan, CountBlanksCountsLineEnds) {
  // CR LF counts as one line end. "\r\r\n\n" is CR, then CR LF, then LF: 3 lines over 4 blanks.
  // Counting stops at the first non-blank, as in "x ".
  const struct {
    const char *input;
    int32_t blanks;
    int32_t lines;
  } cases[] = {
      {"", 0, 0}, {"  \tx", 3, 0}, {"\n\nx", 2, 2}, {"\r\n\r\n", 4, 2}, {"\r\r\n\n", 4, 3},
      {"x ", 0, 0},
  };
  for (auto &c : cases) {
    auto u = U(c.input);
    int32_t line = 0;
    EXPECT_EQ(xmlsax::CountBlanks(u.data(), static_cast<int32_t>(u.size()), &line), c.blanks);
    EXPECT_EQ(line, c.lines) << c.input;
    // The line counter is optional: a null pointer must give the same blank count.
    EXPECT_EQ(xmlsax::CountBlanks(u.data(), static_cast<int32_t>(u.size()), nullptr), c.blanks);
  }
}

TEST(XmlScan, CountNameAndCheckString) {
  // Without colons the name stops at ':' (index 7). With them it runs through "c:d" to the space
  // at index 9.
  auto u = U("ab_1-.c:d e");
  EXPECT_EQ(xmlsax::CountName(u.data(), 11, false), 7);
  EXPECT_EQ(xmlsax::CountName(u.data(), 11, true), 9);
  EXPECT_EQ(xmlsax::CountName(u.data(), 3, true), 3);  // never past the count

  auto v = U("<!--x");
  int32_t pos = 0;
  // A match needs the whole literal within the count. It moves pos past it; otherwise it returns 0
  // and leaves pos alone.
  EXPECT_EQ(xmlsax::CheckString(v.data(), 5, &pos, "<!--"), 1);
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(xmlsax::CheckString(v.data(), 3, &pos, "<!--"), 0);  // cut short by the count
  EXPECT_EQ(pos, 0);
  // "<!" agrees and 'x' differs from '-', so 2 leading units match.
  EXPECT_EQ(xmlsax::MatchLength(v.data(), 5, 0, "<!x"), 2);
}

TEST(XmlScan, CountLineEndsJoinsCrLfAcrossStretches) {
  // prevCR carries a trailing CR between calls. u ends in CR, so v's leading LF completes that CR
  // LF and is not counted again; only v's last '\n' adds 1, and prevCR is cleared.
  auto u = U("a\rb\r");
  auto v = U("\nc\n");
  bool prevCR = false;
  EXPECT_EQ(xmlsax::CountLineEnds(u.data(), 4, &prevCR), 2);
  EXPECT_TRUE(prevCR);
  EXPECT_EQ(xmlsax::CountLineEnds(v.data(), 3, &prevCR), 1);
  EXPECT_FALSE(prevCR);
}

}  // namespace
