// Value display of double, single-precision, integer, char and logical arrays: exact text per
// value and display format, n-D pages, small scratch buffers and user abort.
#include <cmath>
#include <functional>

#include "display_fixture.h"
#include "runtime/error_codes.h"

namespace {

// One table row: a name for the trace, the letter and digits set before the push, a lambda that
// pushes one value, and the exact text expected on stream 1.
struct Case {
  const char *name;
  uint8_t letter;
  int32_t digits;
  std::function<void(DisplayTest *)> push;
  const char *expected;
};

class DisplayNumericTest : public DisplayTest {
protected:
  // Only letter and digits are set per row; the layout and the imaginary letter stay at the
  // engine's defaults, compact and 'j', so every expected text assumes them.
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      setFormat(c.letter, c.digits);
      const int before = depth();
      c.push(this);
      EXPECT_EQ(show(), c.expected);
      // show() pops the value, so a push that added more or fewer than one value fails this check.
      EXPECT_EQ(depth(), before);
    }
  }
};

// Worked examples: under 'g' a scalar 5 is right-aligned in 10 columns, 0.05 becomes 5e-2 and
// 1.23456789012e11 becomes 1.2346e11; under 'f' whole values below 1e7 use narrow fields with no
// decimals, while 1e7, NaN or Inf anywhere switch the whole matrix to four decimals, printed as
// lowercase nan and inf.
TEST_F(DisplayNumericTest, DoubleMatricesUnderEveryLetter) {
  // Under '+' positive gives '+', negative '-', zero and NaN a blank, and a nonzero or NaN
  // imaginary part 'I', one line per row; the integer letters truncate 2.7 to 2, turn NaN into 0,
  // saturate 1e300 and 1e20, wrap -1 under 'u' and 'x', show 0 without prefix and drop the
  // imaginary part.
  run({
      {"scalar g", 'g', 4, [](DisplayTest *t) { t->real(5); }, "         5\n"},
      {"row g", 'g', 4, [](DisplayTest *t) { t->matrix(1, 3, {1, 2.5, -3}); },
       "         1       2.5        -3\n"},
      {"2x2 g", 'g', 4, [](DisplayTest *t) { t->matrix(2, 2, {1, 2, 3, 4}); },
       "         1         2\n         3         4\n"},
      {"g exponent", 'g', 4, [](DisplayTest *t) { t->matrix(1, 2, {0.05, 1.23456789012e11}); },
       "      5e-2 1.2346e11\n"},
      {"empty", 'g', 4, [](DisplayTest *t) { ASSERT_EQ(KRN_PushEmptyArray(t->ctx), 0); }, " []\n"},
      {"f whole", 'f', 4, [](DisplayTest *t) { t->matrix(1, 3, {1, 2, 3}); }, "     1     2     3\n"},
      {"f fraction", 'f', 4, [](DisplayTest *t) { t->matrix(1, 2, {1.5, 2}); },
       "    1.5000    2.0000\n"},
      {"f bound", 'f', 4, [](DisplayTest *t) { t->matrix(1, 2, {1, 1e7}); },
       "    1.0000 10000000.0000\n"},
      {"f below bound", 'f', 4, [](DisplayTest *t) { t->matrix(1, 2, {-1, 9999999}); },
       "    -1 9999999\n"},
      {"f NaN is not whole", 'f', 4, [](DisplayTest *t) { t->matrix(1, 2, {1, NAN}); },
       "    1.0000       nan\n"},
      {"f Inf is not whole", 'f', 4, [](DisplayTest *t) { t->matrix(1, 2, {2, INFINITY}); },
       "    2.0000       inf\n"},
      {"f long", 'f', 15, [](DisplayTest *t) { t->real(0.25); }, "    0.250000000000000\n"},
      {"bank", 'F', 2, [](DisplayTest *t) { t->matrix(1, 2, {1.5, 3}); }, "    1.50    3.00\n"},
      {"e", 'e', 4, [](DisplayTest *t) { t->real(12345); }, "  1.2345e4\n"},
      {"eng", 'n', 4, [](DisplayTest *t) { t->real(12345); }, " 12.3450e3\n"},
      {"plus signs", '+', 4, [](DisplayTest *t) { t->matrix(1, 3, {-1, 0, 2}); }, "- +\n"},
      {"plus NaN", '+', 4, [](DisplayTest *t) { t->matrix(1, 2, {NAN, 1}); }, " +\n"},
      {"plus imaginary", '+', 4, [](DisplayTest *t) { t->matrix(1, 3, {0, -1, 0}, {2, 0, 0}); },
       "I- \n"},
      {"plus NaN imaginary", '+', 4, [](DisplayTest *t) { t->matrix(1, 1, {0}, {NAN}); }, "I\n"},
      {"plus rows", '+', 4, [](DisplayTest *t) { t->matrix(2, 2, {1, -1, 0, 1}); }, "+-\n +\n"},
      {"int d", 'd', 0, [](DisplayTest *t) { t->matrix(1, 3, {3, -3, 2.7}); },
       "     3    -3     2\n"},
      {"int d NaN", 'd', 0, [](DisplayTest *t) { t->real(NAN); }, "     0\n"},
      {"int d saturates", 'd', 0, [](DisplayTest *t) { t->real(1e300); },
       "  9223372036854775807\n"},
      {"int u wraps", 'u', 0, [](DisplayTest *t) { t->real(-1); }, "  18446744073709551615\n"},
      {"int u above 2^63", 'u', 0, [](DisplayTest *t) { t->matrix(1, 2, {1e19, 1e20}); },
       "  10000000000000000000  18446744073709551615\n"},
      {"int x above 2^63", 'x', 0, [](DisplayTest *t) { t->real(9223372036854775808.0); },
       " 0x8000000000000000\n"},
      {"int x NaN", 'x', 0, [](DisplayTest *t) { t->real(NAN); }, "     0\n"},
      {"int x", 'x', 0, [](DisplayTest *t) { t->matrix(1, 3, {-1, 0, 255}); },
       " 0xffffffffffffffff     0  0xff\n"},
      {"int o", 'o', 0, [](DisplayTest *t) { t->matrix(1, 3, {8, 7, 0}); },
       "   010     7     0\n"},
      {"int b", 'b', 0, [](DisplayTest *t) { t->matrix(1, 2, {5, 0}); }, " 0b101     0\n"},
      {"int ignores imaginary", 'd', 0, [](DisplayTest *t) { t->complex(4, 9); }, "     4\n"},
  });
}

// A complex element is a field of 2 x digits + 8 columns: each part right-aligned in
// (width - 2) / 2 columns with blanks around the sign; a zero imaginary part pads the field.
TEST_F(DisplayNumericTest, ComplexDoubles) {
  // Under 'g' a negative imaginary part swaps '+' for '-' and shows its magnitude; a zero
  // imaginary part beside 1+1j is left blank so both fields keep the same width; under 'f' whole
  // parts get narrower fields.
  run({
      {"scalar", 'g', 4, [](DisplayTest *t) { t->complex(1, 2); }, "       1 +      2j\n"},
      {"negative imaginary", 'g', 4, [](DisplayTest *t) { t->complex(1.5, -0.5); },
       "     1.5 -    0.5j\n"},
      {"zero imaginary padded", 'g', 4, [](DisplayTest *t) { t->matrix(1, 2, {3, 1}, {0, 1}); },
       "       3                1 +      1j\n"},
      {"f whole", 'f', 4, [](DisplayTest *t) { t->complex(1, 2); }, "   1 +  2j\n"},
  });
}

// Only the trailing letter changes: 0+1j is shown with the same spacing but ending in 'i'.
TEST_F(DisplayNumericTest, ImaginaryLetterFollowsTheFormat) {
  format().imaginaryLetter = 'i';
  complex(0, 1);
  EXPECT_EQ(show(), "       0 +      1i\n");
}

TEST_F(DisplayNumericTest, SinglePrecision) {
  // Scalars put the class name straight after the number and complex scalars read " 1+2j
  // (single)"; any other size gets a size line first; 'f' with 15 digits is cut to 7 decimals; an
  // element of 1e5 moves whole values to the wider fields.
  run({
      {"scalar", 'g', 4, [](DisplayTest *t) { t->single({1, 1}, {3}); }, "     3single\n"},
      {"scalar fraction", 'g', 4, [](DisplayTest *t) { t->single({1, 1}, {2.5f}); },
       "       2.5single\n"},
      {"whole matrix", 'g', 4, [](DisplayTest *t) { t->single({1, 2}, {1, 2}); },
       "1x2 single array\n     1     2\n"},
      {"whole bound 1e5", 'g', 4, [](DisplayTest *t) { t->single({1, 2}, {1, 1e5f}); },
       "1x2 single array\n         1    100000\n"},
      {"long limited to 7", 'f', 15, [](DisplayTest *t) { t->single({1, 2}, {1.5f, 2.25f}); },
       "1x2 single array\n    1.5000000    2.2500000\n"},
      {"bank", 'F', 2, [](DisplayTest *t) { t->single({1, 1}, {3}); }, "    3.00single\n"},
      {"complex scalar", 'g', 4, [](DisplayTest *t) { t->single({1, 1}, {1}, {2}); },
       " 1+2j (single)\n"},
      {"complex zero imaginary", 'g', 4, [](DisplayTest *t) { t->single({1, 2}, {1, 2}, {0, 1}); },
       "1x2 single array\n 1        2+1j\n"},
      {"plus", '+', 4, [](DisplayTest *t) { t->single({1, 3}, {-1, 0, 1}); },
       "1x3 single array\n- +\n"},
      {"empty", 'g', 4, [](DisplayTest *t) { t->single({0, 0}, {}); }, "0x0 single array\n []\n"},
      {"3-D", 'g', 4, [](DisplayTest *t) { t->single({1, 1, 2}, {1, 2}); },
       "1x1x2 single array\n(:,:,1) =\n     1\n(:,:,2) =\n     2\n"},
  });
}

TEST_F(DisplayNumericTest, IntegerClasses) {
  // Field widths follow the class, e.g. int8 uses 5 columns so -128 fits, uint16 uses 6 for 65535;
  // scalars carry the class name, matrices a size line; 'x' is ignored, while '+' applies to
  // matrices but not to a scalar.
  run({
      {"int8 scalar", 'g', 4, [](DisplayTest *t) { t->ints<int8_t>({1, 1}, false, {5}); },
       "    5int8\n"},
      {"uint8 scalar", 'g', 4, [](DisplayTest *t) { t->ints<uint8_t>({1, 1}, true, {200}); },
       " 200uint8\n"},
      {"int8 matrix", 'g', 4,
       [](DisplayTest *t) { t->ints<int8_t>({2, 2}, false, {1, -2, 3, -128}); },
       "2x2 int8 array\n    1   -2\n    3 -128\n"},
      {"int16", 'g', 4, [](DisplayTest *t) { t->ints<int16_t>({1, 2}, false, {-300, 7}); },
       "1x2 int16 array\n   -300      7\n"},
      {"uint16", 'g', 4, [](DisplayTest *t) { t->ints<uint16_t>({1, 2}, true, {65535, 0}); },
       "1x2 uint16 array\n 65535     0\n"},
      {"int32", 'g', 4, [](DisplayTest *t) { t->ints<int32_t>({1, 1}, false, {INT32_MIN}); },
       " -2147483648int32\n"},
      {"uint32", 'g', 4, [](DisplayTest *t) { t->ints<uint32_t>({1, 2}, true, {4294967295u, 1}); },
       "1x2 uint32 array\n 4294967295          1\n"},
      {"int64", 'g', 4, [](DisplayTest *t) { t->ints<int64_t>({1, 2}, false, {INT64_MIN, 0}); },
       "1x2 int64 array\n  -9223372036854775808                     0\n"},
      {"uint64", 'g', 4, [](DisplayTest *t) { t->ints<uint64_t>({1, 1}, true, {UINT64_MAX}); },
       " 18446744073709551615uint64\n"},
      {"letter ignored", 'x', 0, [](DisplayTest *t) { t->ints<int8_t>({1, 2}, false, {10, 11}); },
       "1x2 int8 array\n   10   11\n"},
      {"plus signs", '+', 4, [](DisplayTest *t) { t->ints<int8_t>({2, 2}, false, {1, -2, 0, 4}); },
       "2x2 int8 array\n+-\n +\n"},
      {"plus unsigned", '+', 4, [](DisplayTest *t) { t->ints<uint8_t>({1, 2}, true, {255, 0}); },
       "1x2 uint8 array\n+ \n"},
      {"plus scalar keeps its number", '+', 4,
       [](DisplayTest *t) { t->ints<int8_t>({1, 1}, false, {-5}); }, "   -5int8\n"},
      {"empty", 'g', 4, [](DisplayTest *t) { t->ints<int8_t>({0, 3}, false, {}); },
       "0x0 int8 array\n []\n"},
      {"3-D", 'g', 4, [](DisplayTest *t) { t->ints<int8_t>({1, 2, 2}, false, {1, 2, 3, 4}); },
       "1x2x2 int8 array\n(:,:,1) =\n    1    2\n(:,:,2) =\n    3    4\n"},
  });
}

TEST_F(DisplayNumericTest, CharAndLogicalPages) {
  // An empty string shows as '' and logical scalars as true or false; logical matrices use T and F
  // in two-column fields; 3-D arrays are paged as (:,:,k), while a 4-D logical array writes only
  // its size line.
  run({
      {"string", 'g', 4, [](DisplayTest *t) { t->text("hello"); }, "hello\n"},
      {"empty string", 'g', 4, [](DisplayTest *t) { t->text(""); }, " ''\n"},
      {"line feed", 'g', 4, [](DisplayTest *t) { t->text("ab\ncd"); }, "ab\ncd\n"},
      {"rows", 'g', 4, [](DisplayTest *t) { t->chars({2, 3}, "abcdef"); }, "abc\ndef\n"},
      {"3-D char", 'g', 4, [](DisplayTest *t) { t->chars({1, 2, 2}, "abcd"); },
       "1x2x2 char array\n(:,:,1) =\nab\n(:,:,2) =\ncd\n"},
      {"true", 'g', 4, [](DisplayTest *t) { t->logical({1, 1}, {1}); }, "true\n"},
      {"false", 'g', 4, [](DisplayTest *t) { t->logical({1, 1}, {0}); }, "false\n"},
      {"logical matrix", 'g', 4, [](DisplayTest *t) { t->logical({2, 2}, {1, 0, 0, 1}); },
       " T F\n F T\n"},
      {"logical plus", '+', 4, [](DisplayTest *t) { t->logical({1, 3}, {1, 0, 1}); }, "+ +\n"},
      {"empty logical", 'g', 4, [](DisplayTest *t) { t->logical({0, 0}, {}); },
       "0x0 logical array\n []\n"},
      {"4-D logical", 'g', 4, [](DisplayTest *t) { t->logical({1, 1, 2, 2}, {1, 0, 1, 0}); },
       "1x1x2x2 logical array\n"},
  });
}

TEST_F(DisplayNumericTest, WideCharactersGoThroughTheEncoder) {
  // Without an encoder a unit adds its low byte; a unit whose low byte is 10 is not a line feed.
  wtext({'a', 0xE9, 'b'});
  // Without an encoder the unit 0xE9 becomes the single byte 0xE9.
  EXPECT_EQ(show(), "a\xE9" "b\n");
  KRN_SetMultibyteEncoding(ctx, 'u');
  wtext({'a', 0xE9, 0x010A, 'b'});
  // With 'u' the units are written as UTF-8: 0xE9 gives C3 A9 and 0x010A gives C4 8A, still with
  // no line break.
  EXPECT_EQ(show(), "a\xC3\xA9\xC4\x8A" "b\n");
}

TEST_F(DisplayNumericTest, MultiDimensionalDoubles) {
  // Each (:,:,k) page gets its own header and shows the next four values as a 2x2 matrix.
  ndDouble({2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  EXPECT_EQ(show(), "2x2x3 array\n"
                    "(:,:,1) =\n         1         2\n         3         4\n"
                    "(:,:,2) =\n         5         6\n         7         8\n"
                    "(:,:,3) =\n         9        10\n        11        12\n");
  // With four dimensions only the size line is written, no pages.
  ndDouble({2, 2, 2, 2}, std::vector<double>(16, 1));
  EXPECT_EQ(show(), "2x2x2x2 array\n");
  format().loose = 1;
  ndDouble({1, 1, 2}, {1, 2});
  // The loose layout adds a blank line before the size line and after each page.
  EXPECT_EQ(show(), "\n1x1x2 array\n(:,:,1) =\n         1\n\n(:,:,2) =\n         2\n\n");
}

TEST_F(DisplayNumericTest, ComplexMultiDimensionalDoublesReadTheImaginaryPlane) {
  double *re = nullptr, *im = nullptr;
  const int32_t dims[3] = {1, 1, 2};
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, dims, &re, &im), 0);
  // Page 2 shows re[1] with im[1]: the imaginary plane is indexed page by page like the real one.
  re[0] = 1, re[1] = 2, im[0] = 3, im[1] = 4;
  EXPECT_EQ(show(), "1x1x2 array\n(:,:,1) =\n       1 +      3j\n"
                    "(:,:,2) =\n       2 +      4j\n");
}

TEST_F(DisplayNumericTest, TextDoesNotDependOnTheBufferSize) {
  // A small buffer flushes after nearly every element; the text must be the same.
  const double row[12] = {1, 2.5, -3, 1e10, 0.001, 7, 8, 9, 10, 11, 12, 13};
  std::string big, small;
  for (int32_t size : {1 << 16, 45}) {
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    cap.text.clear();
    // Called directly with its own buffer, so the size alone decides how often text is flushed;
    // the format is the engine default, 'g' with 4 digits.
    ASSERT_EQ(DisplayMatrix(ctx, KRNFdStdout, 2, 6, row, nullptr, size, buf.data()), 0);
    (size == 45 ? small : big) = cap.text;
  }
  EXPECT_EQ(small, big);
  EXPECT_EQ(big, "         1       2.5        -3      1e10      1e-3         7\n"
                 "         8         9        10        11        12        13\n");
}

TEST_F(DisplayNumericTest, WideFieldsAreNeverCutByAFullBuffer) {
  // Fields wider than the flush margin: long complex numbers and 64-digit binary.
  const double re[4] = {-1.25e-300, 2, -3.5e200, 4}, im[4] = {-7e-100, 1e300, 5, -6e-7};
  const double bits[3] = {-1, -2, 5};
  struct Page { uint8_t letter; int32_t digits; int32_t cols; const double *re, *im; };
  const Page pages[] = {{'e', 15, 4, re, im}, {'b', 0, 3, bits, nullptr}};
  for (const Page &p : pages) {
    setFormat(p.letter, p.digits);
    std::string texts[2];
    for (int32_t k = 0; k < 2; ++k) {
      // The second run uses kDisplayMinBuffer instead of 64 KiB; both must give the same text.
      const int32_t size = k == 0 ? 1 << 16 : kDisplayMinBuffer;
      std::vector<uint8_t> buf(static_cast<size_t>(size));
      cap.text.clear();
      ASSERT_EQ(DisplayMatrix(ctx, KRNFdStdout, 1, p.cols, p.re, p.im, size, buf.data()), 0);
      texts[k] = cap.text;
    }
    EXPECT_EQ(texts[1], texts[0]);
  }
  // cap.text holds the last run, the binary page with the small buffer: -1 wraps to 64 ones, -2 to
  // 63 ones and a 0, and 5 is 101.
  EXPECT_EQ(cap.text, " 0b1111111111111111111111111111111111111111111111111111111111111111"
                      " 0b1111111111111111111111111111111111111111111111111111111111111110"
                      " 0b101\n");
}

TEST_F(DisplayNumericTest, AFullDataStackStillShowsWholeNumbers) {
  matrix(1, 3, {1.25, -2e-7, 3e100});
  // The real capacity is saved and put back afterwards so later steps see the whole data stack.
  const uint32_t saved = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataTop + 1; // 8 bytes of scratch
  // Even with only 8 bytes of scratch, the 'g' text keeps one 10-column field per element.
  EXPECT_EQ(show(), "      1.25     -2e-7     3e100\n");
  ctx->dataCapacity = saved;
}

TEST_F(DisplayNumericTest, AbortStopsTheDisplayAndKeepsTheValue) {
  std::vector<double> values(300, 1.0);
  matrix(100, 3, values);
  // countingAbort answers stop from its third poll on; the poll count is still 0 from the fixture.
  abort.stopAt = 3;
  const int before = depth();
  cap.text.clear();
  EXPECT_EQ(MS_display(ctx, KRNFdStdout, 1), KRNErrHalted);
  // A halted display keeps the value even though popping was requested.
  EXPECT_EQ(depth(), before);
  // The third row's poll answered "stop": three rows were written.
  EXPECT_EQ(cap.text, "         1         1         1\n"
                          "         1         1         1\n"
                          "         1         1         1\n");
}

} // namespace
