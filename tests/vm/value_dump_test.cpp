// Value dumps: the array writer in buffer mode against exact texts (runs, ranges, suffixes,
// escapes, line breaks, a too small buffer), the stream mode's chunks, and dumpvar on values of
// every kind built by KRN code, including the returned string and the argument errors.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/value_dump.h"
#include "compiler/literals.h"
#include "runtime/error_codes.h"
#include "tests/vm/vm_fixture.h"
#include "vm/engine_functions.h"

namespace {

// Each test starts on a context that has a base workspace and the dump functions added as a table,
// so command lines can call dumpvar and the writer can also be called directly.
class ValueDumpTest : public VmTest {
protected:
  // The base setup runs first because start() works on the context it leaves; the large-block test
  // calls start() again after prepare().
  void SetUp() override {
    VmTest::SetUp();
    start();
  }
  // The base workspace and the dump functions in the block just made.
  void start() {
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    std::vector<KRNXFnStruct> records;
    // The dump table ends at the first record whose name begins with a zero unit; that record is
    // not copied, so addTable gets only the records before it.
    for (const KRNXFnStruct *r = KRNDumpFunctionTable(); r->name[0]; ++r) records.push_back(*r);
    addTable(records);
  }

  // Runs one command line, then resumes the engine while it answers KRNNotFinished, at most limit
  // times. The last status is returned, so a line still unfinished after the limit comes back as
  // KRNNotFinished. The log is cleared first so out() sees only this line's output.
  int32_t run(const std::string &line, int32_t limit = 100000) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // Text written to stream 1, pieces joined.
  std::string out() const {
    std::string s;
    // The log holds entries of the form stream:text|. Only a "1:" at the very start or right after
    // a '|' opens an entry, so a "1:" inside text or inside "21:" is skipped. The text up to the
    // next '|' is appended, e.g. "1:a|2:x|1:b|" gives "ab".
    for (size_t at = 0; (at = log.text.find("1:", at)) != std::string::npos;) {
      if (at > 0 && log.text[at - 1] != '|') {
        ++at;
        continue;
      }
      const size_t end = log.text.find('|', at);
      s += log.text.substr(at + 2, end - at - 2);
      at = end;
    }
    return s;
  }
};

// Keeps the low byte of each of the first n units, which is exact for the ASCII texts compared
// here; a unit above 255 loses its high bits, so tests of wider units read the buffer directly.
std::string narrow(const std::vector<uint16_t> &w, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += static_cast<char>(w[static_cast<size_t>(i)]);
  return s;
}

// Writes a double array in buffer mode and returns the text written after offset start. The buffer
// is one unit longer than the cap passed and is prefilled with '#', so the units before start are
// filler that substr drops. When status is given, the return code is handed back instead of being
// expected to be 0, so a test can check an overflow.
std::string dumpDoubles(KRNContext *ctx, std::vector<double> x, int m, int n, const char *name = nullptr,
                        int32_t cap = 4000, int32_t *status = nullptr, int32_t start = 0) {
  std::vector<uint16_t> buf(static_cast<size_t>(cap) + 1, '#');
  int32_t pos = start;
  // Buffer calls pass -1 where stream calls pass the stream number 1; the flag after n marks the
  // data as double, and 8 is the element size.
  const int32_t rc = KRNDumpVar(ctx, buf.data(), cap, &pos, -1, name, -1, x.data(), nullptr, m, n,
                                1, 0, 0, 0, 8, 0, 15);
  if (status) *status = rc;
  else EXPECT_EQ(rc, 0);
  return narrow(buf, pos).substr(static_cast<size_t>(start));
}

// A run inside a longer row becomes zeros(1,k) or v*ones(1,k) from three values. A row that is
// only a run is written out up to four values and as a run from five. Three or more consecutive
// integers make a range, and a lone value has no brackets.
TEST_F(ValueDumpTest, DoubleRowsUseRunsAndRanges) {
  struct Case {
    std::vector<double> x;
    const char *text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 7}, "[zeros(1,5),7]"},
      {{0, 0, 0}, "[0,0,0]"},
      {{0, 0, 0, 1}, "[zeros(1,3),1]"},
      {{2, 2, 2, 2, 3}, "[2*ones(1,4),3]"},
      {{5, 5, 5, 7}, "[5*ones(1,3),7]"},
      {{5, 5, 5}, "[5,5,5]"},
      {{1, 1, 1, 1}, "[1,1,1,1]"},
      {{1, 1, 1, 1, 1}, "[ones(1,5)]"},
      {{4, 5}, "[4,5]"},
      {{4, 5, 6}, "[4:6]"},
      {{2.5}, "2.5"},
      {{}, "[]"},
  };
  for (const Case &c : cases) {
    const int n = static_cast<int>(c.x.size());
    // An empty case is dumped as 0 by 0, which gives "[]".
    EXPECT_EQ(dumpDoubles(ctx, c.x, n ? 1 : 0, n), c.text);
  }
  std::vector<double> r(10);
  for (int i = 0; i < 10; ++i) r[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(dumpDoubles(ctx, r, 1, 10, "x"), "x = [1:10];\n");
  // The four values come out in storage order, two to a line, with the rows split by a line break
  // inside one bracket.
  EXPECT_EQ(dumpDoubles(ctx, {1, 2, 3, 4}, 2, 2), "[1,2\n3,4]");
  // Three rows of no columns give three empty lines between the brackets.
  EXPECT_EQ(dumpDoubles(ctx, {}, 3, 0), "[\n\n]");
}

TEST_F(ValueDumpTest, NaNNeverStartsARunAndHugeValuesNoRange) {
  const double nan = std::nan("");
  // NaN compares unequal to itself, so four NaNs never form a run and no ones(...) appears.
  EXPECT_EQ(dumpDoubles(ctx, {nan, nan, nan, nan, 1}, 1, 5).find("ones"), std::string::npos);
  // 4503599627370496 is 2^52, so big is 0.2 times 2^52, about 9e14; for values this large the
  // writer gives no range even though the three values differ by one.
  const double big = 0.1 * 4503599627370496.0 * 2;
  EXPECT_EQ(dumpDoubles(ctx, {big, big + 1, big + 2}, 1, 3).find(':'), std::string::npos);
}

// Integer and logical data are passed as raw bytes with their element size and signedness. A row
// of integers is wrapped in its class name, a scalar gets the class as a suffix, and byte 255 read
// as signed is -1.
TEST_F(ValueDumpTest, TypedElementsAndSuffixes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t m, n, elSize;
    uint32_t isUnsigned, isLogical;
    const char *text;
  } cases[] = {
      {{1, 2, 3}, 1, 3, 1, 0, 0, "int8([1,2,3])"},
      {{5}, 1, 1, 1, 0, 0, "5int8"},
      {{7, 7, 7, 7, 7}, 1, 5, 1, 1, 0, "uint8([7*ones(1,5)])"},
      {{0, 0, 0, 0, 0}, 1, 5, 1, 0, 0, "int8([zeros(1,5)])"},
      {{0, 0, 0, 0}, 1, 4, 1, 0, 0, "int8([0,0,0,0])"},
      {{255}, 1, 1, 1, 0, 0, "-1int8"},
      {{1, 1, 0}, 1, 3, 1, 0, 1, "[true(1,2),false]"},
      {{1}, 1, 1, 1, 0, 1, "true"},
      {{0, 0}, 1, 2, 1, 0, 1, "[false(1,2)]"},
      {{}, 0, 0, 1, 0, 1, "logical([])"},
      {{}, 0, 0, 2, 0, 0, "int16([])"},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> buf(200);
    int32_t pos = 0;
    // The double, single and char flags are 0 here; the logical flag, element size and unsigned
    // flag come from the case.
    ASSERT_EQ(KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, c.bytes.data(), nullptr, c.m,
                         c.n, 0, 0, 0, c.isLogical, c.elSize, c.isUnsigned, 15),
              0);
    EXPECT_EQ(narrow(buf, pos), c.text);
  }
  int64_t fives[5] = {5, 5, 5, 5, 5};
  uint64_t three = 3;
  int64_t minusOnes[5] = {-1, -1, -1, -1, -1};
  std::vector<uint16_t> buf(200);
  int32_t pos = 0;
  KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, fives, nullptr, 1, 5, 0, 0, 0, 0, 8, 0, 15);
  EXPECT_EQ(narrow(buf, pos), "int64([5int64*ones(1,5)])"); // a row of runs alone reads as double
  pos = 0;
  // The 1 after the element size makes the eight bytes unsigned, giving a uint64 suffix.
  KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, &three, nullptr, 1, 1, 0, 0, 0, 0, 8, 1, 15);
  EXPECT_EQ(narrow(buf, pos), "3uint64");
  pos = 0;
  KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, minusOnes, nullptr, 1, 5, 0, 0, 0, 0, 8, 0,
             15);
  // Five equal -1 values give no run here: each element carries its suffix, and without a run the
  // row is not wrapped in int64(...).
  EXPECT_EQ(narrow(buf, pos), "[-1int64,-1int64,-1int64,-1int64,-1int64]");
  float singles[3] = {1, 2, 3}, half = 2.5f;
  pos = 0;
  // Single data are passed with the single flag set and element size -1; three consecutive values
  // still make a range.
  KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, singles, nullptr, 1, 3, 0, 1, 0, 0, -1, 0, 15);
  EXPECT_EQ(narrow(buf, pos), "single([1:3])");
  pos = 0;
  KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, &half, nullptr, 1, 1, 0, 1, 0, 0, -1, 0, 15);
  EXPECT_EQ(narrow(buf, pos), "2.5single");
}

// Sets the double flag only for data that are neither single nor integer, and passes element size
// -1 for single data, as the single calls above do.
std::string dumpArray(KRNContext *ctx, const void *re, const void *im, int32_t m, int32_t n,
                      bool isSingle, int32_t elSize = 8, uint32_t isUnsigned = 0, bool isInteger = false) {
  std::vector<uint16_t> buf(400);
  int32_t pos = 0;
  EXPECT_EQ(KRNDumpVar(ctx, buf.data(), 400, &pos, -1, nullptr, 0, re, im, m, n,
                       !isSingle && !isInteger, isSingle, 0, 0, isSingle ? -1 : elSize, isUnsigned, 15),
            0);
  return narrow(buf, pos);
}

// Values whose 'g' text with 15 digits, runs, ranges or literals would read back as another
// value, class or bit pattern (the whole round trip through the compiler is a language case).
TEST_F(ValueDumpTest, TextsReadBackToTheSameBits) {
  // Each expected text reads back to the same bits: 1/3 needs sixteen digits, and -0 keeps its
  // sign and breaks a run of zeros. Some pairs, such as an infinite imaginary part or a -0 real
  // part with a positive imaginary part, are written as complex(re,im).
  const double inf = INFINITY, nan = std::nan("");
  struct Case {
    std::vector<double> re, im;
    const char *text;
  } doubles[] = {
      {{1.0 / 3}, {}, "0.3333333333333333"},
      {{0.1 + 0.2}, {}, "0.30000000000000004"},
      {{-0.0}, {}, "-0"},
      {{0, -0.0, 0, 0, 0}, {}, "[0,-0,0,0,0]"},
      {{-0.0, -0.0, -0.0, -0.0}, {}, "[-0*ones(1,4)]"},
      // v + i makes a range, but the reader adds 1 repeatedly: 4/3 + 1 is not 1/3 + 2.
      {{1.0 / 3, 1.0 / 3 + 1, 1.0 / 3 + 2}, {}, "[0.3333333333333333,1.3333333333333333,2.3333333333333335]"},
      {{-2, -1, -0.0}, {}, "[-2,-1,-0]"},
      {{1}, {inf}, "complex(1,inf)"},
      {{nan}, {-inf}, "complex(nan,-inf)"},
      {{1e20}, {1}, "1e20+1j"},
      {{-0.0}, {2}, "complex(-0,2)"},
      {{-0.0}, {-2}, "-0-2j"},
      {{2}, {-0.0}, "complex(2,-0)"},
      {{1, 2}, {0, 0}, "complex([1,2],0)"},
      {{1, 2}, {0, 3}, "[1,2+3j]"},
  };
  // The real and imaginary arrays are passed as 1 by n, with no imaginary array when the case
  // lists none.
  for (const Case &c : doubles)
    EXPECT_EQ(dumpArray(ctx, c.re.data(), c.im.empty() ? nullptr : c.im.data(), 1,
                        static_cast<int32_t>(c.re.size()), false),
              c.text);

  // Single values carry single(...) or a single suffix; 1/3 is written with eight digits, and
  // 0.1:2.1 is accepted as a range for single data.
  struct SingleCase {
    std::vector<float> re, im;
    const char *text;
  } singles[] = {
      {{-INFINITY}, {}, "single(-inf)"},
      {{NAN}, {}, "single(nan)"},
      {{1.0f / 3}, {}, "0.33333334single"},
      {{1}, {2}, "single(1+2j)"},
      {{1}, {0}, "single(complex(1,0))"},
      {{0.1f, 1.1f, 2.1f}, {}, "single([0.1:2.1])"},
  };
  for (const SingleCase &c : singles)
    EXPECT_EQ(dumpArray(ctx, c.re.data(), c.im.empty() ? nullptr : c.im.data(), 1,
                        static_cast<int32_t>(c.re.size()), true),
              c.text);

  // A 64-bit row written with runs alone is wrapped in its class; one without runs is not.
  const uint64_t fives[6] = {5, 5, 5, 5, 5, 5}, zeros[5] = {0, 0, 0, 0, 0}, few[2] = {5, 6};
  // Six equal unsigned values become a suffixed run inside uint64(...). A row of zeros is wrapped
  // but its run has no suffix, and two unequal values stay as suffixed elements.
  EXPECT_EQ(dumpArray(ctx, fives, nullptr, 1, 6, false, 8, 1, true), "uint64([5uint64*ones(1,6)])");
  EXPECT_EQ(dumpArray(ctx, zeros, nullptr, 1, 5, false, 8, 0, true), "int64([zeros(1,5)])");
  EXPECT_EQ(dumpArray(ctx, few, nullptr, 1, 2, false, 8, 1, true), "[5uint64,6uint64]");
}

// Char data are 16-bit units with the char flag set and element size 2. An apostrophe, a tab, a
// backslash and the control units 0x01 and 0x7f are escaped, and a 2 by 2 char array becomes one
// quoted line per row.
TEST_F(ValueDumpTest, CharactersAreEscaped) {
  struct Case {
    std::u16string s;
    int32_t m, n;
    const char *text;
  } cases[] = {
      {u"it's", 1, 4, "'it\\'s'"},
      {u"abcd", 2, 2, "['ab'\n'cd']"},
      {u"", 0, 0, "''"},
      {u"a\tb\\\x01\x7f", 1, 6, "'a\\tb\\\\\\x01\\x7f'"},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> buf(200);
    int32_t pos = 0;
    ASSERT_EQ(KRNDumpVar(ctx, buf.data(), 200, &pos, -1, nullptr, 0, c.s.data(), nullptr, c.m, c.n, 0,
                         0, 1, 0, 2, 0, 15),
              0);
    EXPECT_EQ(narrow(buf, pos), c.text);
  }
  // A unit above 127 is written as itself, 0x127 is no apostrophe.
  const uint16_t wide[2] = {0x127, 0xe9};
  std::vector<uint16_t> buf(100);
  int32_t pos = 0;
  KRNDumpVar(ctx, buf.data(), 100, &pos, -1, nullptr, 0, wide, nullptr, 1, 2, 0, 0, 1, 0, 2, 0, 15);
  // Two quotes and two units make 4; the units are read directly because narrow would cut 0x127
  // down to 0x27, the apostrophe.
  ASSERT_EQ(pos, 4);
  EXPECT_EQ(buf[1], 0x127);
  EXPECT_EQ(buf[2], 0xe9);
}

TEST_F(ValueDumpTest, LongRowsBreakAndSmallBuffersFail) {
  std::vector<double> x(40);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 2) ? 0.5 : 1.25;
  const std::string text = dumpDoubles(ctx, x, 1, 40);
  // Forty values of 0.5 and 1.25 need line breaks: each break is "...\n", and no line reaches 70
  // units.
  EXPECT_NE(text.find("...\n"), std::string::npos);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LT(end - at, 70u);
  // After 60 units of earlier text, the first element is followed by a break at once.
  const std::string late = dumpDoubles(ctx, {1.5, 2.5}, 1, 2, nullptr, 4000, nullptr, 60);
  EXPECT_EQ(late, "[1.5,...\n2.5]");
  int32_t rc = 0;
  // Caps of 49 and 120 units are both too small for the forty values, and the call reports
  // KRNErrDataOverflow instead of 0.
  dumpDoubles(ctx, x, 1, 40, nullptr, 49, &rc);
  EXPECT_EQ(rc, KRNErrDataOverflow);
  dumpDoubles(ctx, x, 1, 40, nullptr, 120, &rc);
  EXPECT_EQ(rc, KRNErrDataOverflow);
}

// The text without its "..." continuations.
std::string joinLines(std::string text) {
  // Removes each continuation with its line break, so a text split across lines can be compared
  // with the one-line form.
  for (size_t at; (at = text.find("...\n")) != std::string::npos;) text.erase(at, 4);
  return text;
}

// "a,b,...,z" for the numbers from..to by step.
std::string numbers(int64_t from, int64_t to, int64_t step, const char *between = ",") {
  std::string s;
  // Both ends are included: numbers(2, 8, 2) gives "2,4,6,8".
  for (int64_t v = from; v <= to; v += step) s += (v == from ? "" : between) + std::to_string(v);
  return s;
}

TEST_F(ValueDumpTest, ValuesBeyondTheLiteralLimitsAreWrittenInPieces) {
  const int32_t most = KRNMaxBracketValues, rows = KRNMaxBracketRows;
  auto evens = [](int32_t n) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 2.0 * (i + 1);
    return x;
  };
  // The cap grows with the limit so that the long rows fit in buffer mode.
  const int32_t cap = 16 * (most + 2);
  // A row of as many values as a bracket row takes is written as always; one more makes pieces.
  EXPECT_EQ(joinLines(dumpDoubles(ctx, evens(most), 1, most, nullptr, cap)), "[" + numbers(2, 2 * most, 2) + "]");
  // One value past the limit splits the row into a bracket of the first most values and a bracket
  // of the rest, joined in an outer bracket.
  EXPECT_EQ(joinLines(dumpDoubles(ctx, evens(most + 1), 1, most + 1, nullptr, cap)),
            "[[" + numbers(2, 2 * most, 2) + "],[" + std::to_string(2 * most + 2) + "]]");
  // What counts is the values written: a long run is one.
  EXPECT_EQ(dumpDoubles(ctx, std::vector<double>(static_cast<size_t>(most + 5), 0.0), 1, most + 5),
            "[zeros(1," + std::to_string(most + 5) + ")]");
  // More rows than one join takes go in bracketed groups of rows.
  EXPECT_EQ(dumpDoubles(ctx, evens(rows), rows, 1, nullptr, cap), "[" + numbers(2, 2 * rows, 2, "\n") + "]");
  EXPECT_EQ(dumpDoubles(ctx, evens(rows + 1), rows + 1, 1, nullptr, cap),
            "[[" + numbers(2, 2 * rows, 2, "\n") + "]\n[" + std::to_string(2 * rows + 2) + "]]");

  // A string longer than a literal: quoted pieces in a bracket.
  const int32_t longest = KRNMaxStringLiteral;
  // One unit more than the longest literal; the first call dumps only longest of them, the second
  // all of them.
  std::vector<uint16_t> chars(static_cast<size_t>(longest) + 1, 'a');
  std::vector<uint16_t> buf(static_cast<size_t>(longest) + 64);
  int32_t pos = 0;
  ASSERT_EQ(KRNDumpVar(ctx, buf.data(), longest + 64, &pos, -1, nullptr, 0, chars.data(), nullptr, 1,
                       longest, 0, 0, 1, 0, 2, 0, 15),
            0);
  EXPECT_EQ(narrow(buf, pos), "'" + std::string(static_cast<size_t>(longest), 'a') + "'");
  pos = 0;
  // longest + 1 units become two quoted pieces in a bracket, with a continuation after the first.
  ASSERT_EQ(KRNDumpVar(ctx, buf.data(), longest + 64, &pos, -1, nullptr, 0, chars.data(), nullptr, 1,
                       longest + 1, 0, 0, 1, 0, 2, 0, 15),
            0);
  EXPECT_EQ(narrow(buf, pos), "['" + std::string(static_cast<size_t>(longest), 'a') + "',...\n'a']");
}

TEST_F(ValueDumpTest, StreamModeWritesTheSameText) {
  // 200 values make a text of many lines, which stream mode sends in pieces that out() joins.
  std::vector<double> x(200);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * static_cast<double>(i);
  // Without a name both modes start their first line at the same length.
  const std::string expected = dumpDoubles(ctx, x, 1, 200, nullptr, 100000);
  log.text.clear();
  // Stream mode has no buffer, cap or position, and 1 as the stream number, so the text goes to
  // the log through stream 1.
  ASSERT_EQ(KRNDumpVar(ctx, nullptr, 0, nullptr, 1, nullptr, 0, x.data(), nullptr, 1, 200, 1, 0, 0, 0,
                       8, 0, 15),
            0);
  EXPECT_EQ(out(), expected);
}

// With a name, dumpvar writes "name = text;\n". Cells and structs break with ", ...\n" after each
// element, non-row shapes are written with reshape, and a struct array goes through cell2struct.
// Without a name only the value text is written.
TEST_F(ValueDumpTest, DumpvarOfCompositeValues) {
  struct Case {
    const char *line;
    const char *text;
  } cases[] = {
      {"dumpvar('v', {1, 'a'})", "v = {1, ...\n'a'};\n"},
      {"dumpvar('v', {1, 2}')", "v = reshape({1, ...\n2},[2,1]);\n"},
      {"dumpvar('v', struct('a', 1, 'b', 'x'))", "v = struct('a',1, ...\n'b','x');\n"},
      {"s = struct('a', 1); s(2).a = 2; dumpvar('v', s)",
       "v = cell2struct(reshape({1, ...\n2},[1,1,2]),{'a'});\n"},
      {"dumpvar('v', @sin)", "v = @sin;\n"},
      {"dumpvar('v', reshape(1:8, [2,2,2]))", "v = reshape([1:8],[2,2,2]);\n"},
      {"dumpvar({})", "{}"},
      {"dumpvar(5)", "5"},
      {"dumpvar(1, 'y', int8([1 2]))", "y = int8([1,2]);\n"},
  };
  // out() joins only what stream 1 received during this line, since run() clears the log.
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(out(), c.text) << c.line;
  }
}

TEST_F(ValueDumpTest, DumpvarReturnsTextAndChecksArguments) {
  // Assigned to s, the text is returned instead of printed: it starts with "x = 5;" and ends with
  // a line break (unit 10).
  ASSERT_EQ(run("s = dumpvar('x', 5); disp(double(s(end)) == 10 && strcmp(s(1:6), 'x = 5;'))"), 0)
      << log.text;
  EXPECT_EQ(out(), "true\n");
  ASSERT_EQ(run("t = dumpvar({1, [2 3]}); disp(t)"), 0) << log.text;
  EXPECT_EQ(out(), "{1, ...\n[2,3]}\n");
  // With a stream number as first argument, dumpvar writes to the stream and gives no output, so
  // asking for one fails; a negative stream number gives code 301.
  EXPECT_EQ(run("s = dumpvar(1, 'x', 5)"), KRNErrTooManyArgout);
  EXPECT_EQ(run("dumpvar(-1, 'x', 5)"), 301);
}

// The string of a small value is composed in room that follows the value, not in the whole free
// data stack (which a large block makes megabytes of pages touched per call); a long text still
// comes whole.
TEST_F(ValueDumpTest, DumpvarToAStringTouchesRoomForItsValueOnly) {
  // prepare() is given 64 MiB, after which start() runs again as SetUp would.
  prepare(64 << 20);
  start();
  ASSERT_EQ(run("x = 5; s = '';"), 0) << log.text;
  // The free data stack runs from dataTop to dataCapacity in 8-byte words. Its bytes get a pattern
  // of period 251, so any write, or any shift by fewer than 251 bytes, changes some byte.
  uint8_t *free = reinterpret_cast<uint8_t *>(ctx->dataBase + ctx->dataTop);
  const size_t size = 8 * static_cast<size_t>(ctx->dataCapacity - ctx->dataTop);
  ASSERT_GT(size, size_t{1} << 20);
  // A pattern that a write or a move of the bytes changes.
  for (size_t i = 0; i < size; ++i) free[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(run("s = dumpvar(x);"), 0) << log.text;
  size_t touched = 0;
  for (size_t i = 0; i < size; ++i) touched += free[i] != static_cast<uint8_t>(i % 251);
  // The dump of a scalar may change less than 64 KiB of the more than 1 MiB that is free.
  EXPECT_LT(touched, size_t{64} << 10) << size;
  // repmat('ab', 1, 30000) has 60000 units; its dump adds two quotes, so the length is 60002.
  ASSERT_EQ(run("disp(s); t = dumpvar(repmat('ab', 1, 30000)); disp(length(t))"), 0) << log.text;
  EXPECT_EQ(out(), "5\n     60002\n");
}

// The returned text is composed where the string is left, not in a scratch twice its size: a
// text that takes more than a quarter of the free data stack is returned.
TEST_F(ValueDumpTest, DumpvarToAStringUsesTheRoomItHas) {
  ASSERT_EQ(run("x = 0;"), 0) << log.text;
  // Units of 2 bytes make 2n bytes per copy: the argument, its copy and the text take 6n of the 8n
  // free bytes, and the text alone takes just over a quarter.
  const int64_t freeBytes = 8 * static_cast<int64_t>(ctx->dataCapacity - ctx->dataTop);
  const int64_t n = freeBytes / 8; // the argument, its copy and the text: 6n bytes
  ASSERT_EQ(run("x = repmat('a', 1, " + std::to_string(n) + "); s = dumpvar(x); disp(length(s) - length(x))"), 0)
      << log.text.substr(0, 200);
  // The difference is the two quotes, so the whole text came back.
  EXPECT_EQ(out(), "         2\n");
}

TEST_F(ValueDumpTest, NestedListsDeepInside) {
  // Twenty-nine cell wraps around 7; the expected text has one brace pair per level, with no name
  // and no breaks.
  std::string line = "v = 7;";
  for (int i = 0; i < 29; ++i) line += " v = {v};";
  line += " dumpvar(v)";
  ASSERT_EQ(run(line), 0) << log.text;
  EXPECT_EQ(out(), std::string(29, '{') + "7" + std::string(29, '}'));
}

// A class object, an inline function and complex rows: a complex row followed by six zeros gets
// zeros(1,6), while five zeros stay written out.
TEST_F(ValueDumpTest, ObjectsInlinesAndComplexRows) {
  struct Case {
    const char *line;
    const char *text;
  } cases[] = {
      {"dumpvar(class(struct('x', 1), 'c'))", "class(struct('x',1), 'c')"},
      {"dumpvar(inline('x+1'))", "inline('function y=f(x);y=x+1;')"},
      {"dumpvar([1+2j, 0, 0, 0, 0, 0, 0])", "[1+2j,zeros(1,6)]"},
      {"dumpvar([2j, 0, 0, 0, 0, 0])", "[0+2j,0,0,0,0,0]"},
      {"dumpvar(struct())", "struct()"},
      {"dumpvar(cell(0, 0))", "reshape({},[0,0])"},
      {"dumpvar(true(1, 3))", "[true(1,3)]"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(out(), c.text) << c.line;
  }
}

// An extension type whose "+wdump" hook writes "ext(n)" for the byte it holds.
int32_t wdumpHook(KRNContext *ctx, void *buf, int32_t size, int32_t *len, void *) {
  // Reads the binary object on top of the stack. If it cannot be read, or there is room for fewer
  // than 6 units, the hook returns KRNErrWrongType and leaves the object.
  uint32_t tag = 0, bytes = 0;
  void *data = nullptr;
  if (KRN_GetBinaryData(ctx, 0, &tag, &bytes, &data) != 0 || size < 6) return KRNErrWrongType;
  // '0' plus the byte gives one digit for the bytes 4 and 7 used here.
  const char text[] = {'e', 'x', 't', '(', static_cast<char>('0' + *static_cast<uint8_t *>(data)), ')'};
  uint16_t *w = static_cast<uint16_t *>(buf);
  for (int i = 0; i < 6; ++i) w[i] = static_cast<uint16_t>(text[i]);
  *len = 6;
  // On success the hook removes the object it dumped, and the caller learns the length through
  // *len.
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}

TEST_F(ValueDumpTest, ExtensionTypesUseTheirHookAndRawDataFails) {
  addTable({hookRecord("+wdump", KRNHookFunction(wdumpHook), nullptr, 0, 1)});
  // The type tag is built from the index of the table just added and 1.
  const uint32_t tag = static_cast<uint32_t>(KRNExtensionTypeTag(ctx->xfnTableCount - 1, 1));
  void *data = nullptr;
  // A real below the binary object lets the test check at the end that a failed dump leaves the
  // rest of the stack alone.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushBinaryData(ctx, tag, 1, &data), 0);
  *static_cast<uint8_t *>(data) = 4;
  std::vector<uint16_t> buf(100);
  int32_t pos = 0;
  // With a name, the hook's text is framed as "e = ext(4);\n".
  ASSERT_EQ(KRNDumpAnyKindOfDumpableObj(ctx, buf.data(), 100, &pos, -1, "e", -1, 15), 0);
  EXPECT_EQ(narrow(buf, pos), "e = ext(4);\n");
  ASSERT_EQ(KRN_PushBinaryData(ctx, tag, 1, &data), 0);
  *static_cast<uint8_t *>(data) = 7;
  log.text.clear();
  // Stream mode gives the hook's text alone, without a name.
  ASSERT_EQ(KRNDumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, nullptr, 0, 15), 0);
  EXPECT_EQ(out(), "ext(7)");
  // Raw data with tag 0 cannot be dumped, so the call fails with KRNErrWrongType; the test then
  // removes the object itself.
  ASSERT_EQ(KRN_PushBinaryData(ctx, 0, 8, &data), 0);
  EXPECT_EQ(KRNDumpAnyKindOfDumpableObj(ctx, buf.data(), 100, &pos, -1, nullptr, 0, 15),
            KRNErrWrongType);
  KRN_RemoveObjects(ctx, 0, 1);
  double x = 0;
  EXPECT_EQ(KRN_PopReal(ctx, &x), 0); // the value below is untouched
  EXPECT_EQ(x, 1);
  EXPECT_EQ(KRNDumpAnyKindOfDumpableObj(ctx, buf.data(), 49, &pos, -1, nullptr, 0, 15),
            KRNErrDataOverflow);
}

// With 0 as the last argument, the frame's variables are dumped in order, one assignment per line.
// With 1, the globals are written too, each after a global declaration line. A stream of -1 gives
// 301.
TEST_F(ValueDumpTest, AllVariablesOfTheFrame) {
  ASSERT_EQ(run("a = 1; b = 'x';"), 0) << log.text;
  log.text.clear();
  ASSERT_EQ(KRNDumpAllVar(ctx, 1, 0), 0);
  EXPECT_EQ(out(), "a = 1;\nb = 'x';\n");
  ASSERT_EQ(run("global g; g = 2;"), 0) << log.text;
  log.text.clear();
  ASSERT_EQ(KRNDumpAllVar(ctx, 1, 1), 0);
  EXPECT_NE(out().find("global g\ng = 2;\n"), std::string::npos) << out();
  EXPECT_EQ(KRNDumpAllVar(ctx, -1, 0), 301);
}

// An abort function that always asks to stop.
int32_t cancelNow(void *) { return 1; }

TEST_F(ValueDumpTest, StreamModeStopsAtALineEndWhenCancelled) {
  const uint16_t rows[4] = {'a', 'b', 'c', 'd'};
  log.text.clear();
  ASSERT_EQ(KRNDumpVar(ctx, nullptr, 0, nullptr, 1, nullptr, 0, rows, nullptr, 2, 2, 0, 0, 1, 0, 2,
                       0, 15),
            0);
  EXPECT_EQ(out(), "['ab'\n'cd']");
  // Once the abort function is set, stream mode stops at the line end after the first row and
  // returns KRNErrHalted, with that row already written.
  KRN_SetAbortFunction(ctx, cancelNow, nullptr);
  log.text.clear();
  EXPECT_EQ(KRNDumpVar(ctx, nullptr, 0, nullptr, 1, nullptr, 0, rows, nullptr, 2, 2, 0, 0, 1, 0, 2,
                       0, 15),
            KRNErrHalted);
  EXPECT_EQ(out(), "['ab'\n");
}

} // namespace
