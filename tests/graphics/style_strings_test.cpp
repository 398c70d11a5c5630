// Style strings: counting elements and decoding the element of a curve into a style word and
// colour bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/graphics.h"

namespace {

// One counting case: the style string, the status `ZRCountStyles` should return and, only when
// that status is 0, the number of elements expected.
struct CountCase {
  std::string style;
  int32_t rc;
  uint32_t count;
};

class StyleCount : public testing::TestWithParam<CountCase> {};

TEST_P(StyleCount, CountsElements) {
  const CountCase &c = GetParam();
  // The count starts at 99, which no case expects, so a call that reports success without writing
  // the count fails the check.
  uint32_t count = 99;
  EXPECT_EQ(ZRCountStyles(c.style.data(), static_cast<int32_t>(c.style.size()), &count), c.rc);
  // On a failing status the count is not compared, so whatever the call leaves in it is not part
  // of the test.
  if (c.rc == 0) {
    EXPECT_EQ(count, c.count);
  }
}

// Commas split elements, and empty ones between or after commas are skipped ("r,,b" is 2, "r," is
// 1), but a leading comma is refused with 108. Without commas a second colour starts an element
// ("rgb" is 3), and a second line or marker kind does too ("-o" is 2). A hex colour needs three or
// six hex digits in closed parentheses ("h(f8)", "h(ff80)" and "h(gg0)" fail). "z" is still
// counted as one element.
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleCount,
    testing::Values(CountCase{"", 0, 1}, CountCase{"r", 0, 1}, CountCase{"r-b:", 0, 2}, CountCase{"rgb", 0, 3},
                    CountCase{"-o", 0, 2}, CountCase{"r-o", 0, 2}, CountCase{"bo,g:", 0, 2},
                    CountCase{"r,,b", 0, 2}, CountCase{"r,", 0, 1}, CountCase{",r", 108, 0},
                    CountCase{"z", 0, 1}, CountCase{"h(f80)", 0, 1}, CountCase{"h(f80)h(000)", 0, 2},
                    CountCase{"h(f8)", 108, 0}, CountCase{"h(gg0)", 108, 0}, CountCase{"h(ff80)", 108, 0},
                    CountCase{"rh(", 108, 0}, CountCase{"-H(123456)", 0, 1}, CountCase{"R:", 0, 1},
                    CountCase{":R", 0, 1}));

// One decoding case: the element asked for, the style word the caller starts from, the expected
// status and, on status 0, the resulting style word and colour bytes.
struct DecodeCase {
  std::string style;
  int32_t index;
  uint32_t initial;
  int32_t rc;
  uint32_t word;
  uint8_t red, green, blue;
};

class StyleDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(StyleDecode, DecodesTheElementOfTheCurve) {
  const DecodeCase &c = GetParam();
  // No colour bytes are passed (nullptr), so an element that names no colour comes back black, as
  // the empty-string case shows.
  ZRDrawAttr attr{};
  EXPECT_EQ(ZRDecodeStyle(c.style.data(), static_cast<int32_t>(c.style.size()), c.index, c.initial, nullptr, &attr),
            c.rc);
  if (c.rc != 0) return;
  EXPECT_EQ(attr.style, c.word);
  EXPECT_EQ(attr.red, c.red);
  EXPECT_EQ(attr.green, c.green);
  EXPECT_EQ(attr.blue, c.blue);
}

// The index wraps over the elements: in "rgb", index 4 is 4 mod 3 = 1, green. The three-digit hex
// form doubles each digit, so "f80" gives the same bytes as "ff8800".
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleDecode,
    testing::Values(
        DecodeCase{"", 0, 8, 0, 8, 0, 0, 0},                     // the caller's style, black
        DecodeCase{"r", 0, 8, 0, 4, 255, 0, 0},                  // red, default marker cleared
        DecodeCase{"R:", 0, 8, 0, 16 | 4 | 2 * 64, 255, 0, 0},   // bold red dotted
        DecodeCase{":R", 0, 8, 0, 16 | 4 | 2 * 64, 255, 0, 0},
        DecodeCase{"rgb", 4, 8, 0, 2, 0, 255, 0},                // element 4 mod 3: green
        DecodeCase{"bo,g:", 0, 8, 0, 1 | 7 * 64, 0, 0, 255},
        DecodeCase{"bo,g:", 1, 8, 0, 2 | 2 * 64, 0, 255, 0},
        DecodeCase{"-o", 0, 8, 0, 1 * 64, 0, 0, 0},
        DecodeCase{"-o", 1, 8, 0, 7 * 64, 0, 0, 0},
        DecodeCase{"h(f80)", 0, 8, 0, 0, 255, 136, 0},
        DecodeCase{"h(ff8800)", 0, 8, 0, 0, 255, 136, 0},
        DecodeCase{"h(ff8000)", 0, 8, 0, 0, 255, 128, 0},
        DecodeCase{"H(0f0)x", 0, 8, 0, 16 | 8 * 64, 0, 255, 0},
        DecodeCase{"z", 0, 8, 108, 0, 0, 0, 0},                   // counted, refused when decoded
        DecodeCase{"r,z", 0, 8, 0, 4, 255, 0, 0},                 // the bad element is not decoded
        DecodeCase{"r,z", 1, 8, 108, 0, 0, 0, 0},
        DecodeCase{"b", 0, 1 | 32, 0, 1 | 32, 0, 0, 255},          // a bar keeps its fill through 'b'
        DecodeCase{"B", 0, 1 | 32, 0, 1 | 16, 0, 0, 255},          // ... but not through 'B'
        DecodeCase{"-", 0, 4 | 32, 0, 4 | 64, 255, 0, 0},          // ... nor through a kind
        DecodeCase{"K", 0, 4 | 32, 0, 16, 0, 0, 0},
        DecodeCase{"k", 0, 4, 0, 0, 0, 0, 0},
        DecodeCase{"s", 0, 8, 0, 0x800, 0, 0, 0},
        DecodeCase{"ra", 0, 8, 0, 4 | 0x2000, 255, 0, 0},
        DecodeCase{"gA", 0, 8, 0, 2 | 0x3000, 0, 255, 0},
        DecodeCase{"f", 0, 8 | 16 | 2, 0, 16 | 2 | 32, 0, 255, 0},
        DecodeCase{" ", 0, 8, 0, 0x140, 0, 0, 0},
        DecodeCase{"<", 0, 8, 0, 14 * 64, 0, 0, 0},
        DecodeCase{"r|", 0, 8, 108, 0, 0, 0, 0}));

// When the caller passes colour bytes, an element naming no colour keeps them: both 'K' and the
// empty string return grey 10, 20, 30.
TEST(StyleDecode, KeepsTheCallersColourBytesForKAndHexlessElements) {
  const uint8_t grey[3] = {10, 20, 30};
  ZRDrawAttr attr{};
  EXPECT_EQ(ZRDecodeStyle("K", 1, 0, 8, grey, &attr), 0);
  EXPECT_EQ(attr.style, 16u);
  EXPECT_EQ(attr.red, 10);
  EXPECT_EQ(attr.blue, 30);
  EXPECT_EQ(ZRDecodeStyle("", 0, 0, 8, grey, &attr), 0);
  EXPECT_EQ(attr.green, 20);
}

// The length bounds the scan, not a terminating zero: five bytes stop before ')' and give 108,
// while six give 0.
TEST(StyleDecode, NeverReadsPastTheLength) {
  // "h(f80)" cut before its parenthesis closes is malformed even when the bytes follow.
  const char text[] = "h(f80)";
  uint32_t count = 0;
  EXPECT_EQ(ZRCountStyles(text, 5, &count), 108);
  EXPECT_EQ(ZRCountStyles(text, 6, &count), 0);
}

} // namespace
