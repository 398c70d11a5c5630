// Text built-ins: character predicates, case, identity (===), strcmp / strcmpi, findstr,
// strmatch, strtok, deblank / strtrim, and the conversion of 16-bit text to host bytes.
#include <cmath>
#include <functional>

#include "runtime/charset.h"
#include "runtime/context.h"
#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Re-exports the fixture's block so that runCases, a free function, can rebuild the engine before
// each case.
class StringsTest : public EngineTest {
public:
  using EngineTest::block;
};

using Push = std::function<void(KRNContext *)>;
using Call = std::function<int32_t(KRNContext *)>;

// One table row: the arguments are pushed, the built-in is called, and the status must equal rc
// exactly.
struct Case {
  const char *name;
  Push push;
  Call call;
  // Zero means success; any other value is an error status, and then result is not compared.
  int32_t rc;
  const char *result; // the top value (the first output)
  int32_t depth = 1;  // values left; on an error, the values that must remain
};

// Each case runs on a freshly created 1 << 18 block, so no values or names carry over from earlier
// rows. The context is read after create, not taken from the fixture member.
void runCases(StringsTest &t, const Case *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    // ctx must be fetched after this call, because it belongs to the block just created.
    t.block.create(1 << 18);
    KRNContext *ctx = t.block.ctx;
    c.push(ctx);
    // ASSERT_EQ returns from runCases, so a wrong status also skips the rest of the table.
    ASSERT_EQ(c.call(ctx), c.rc);
    // Depth is checked on errors too; there it counts the arguments the built-in left behind, e.g.
    // 2 for strcmp("a", 1).
    EXPECT_EQ(stackDepth(ctx), c.depth);
    if (c.rc == 0) {
      EXPECT_EQ(describe(ctx), c.result);
    }
  }
}

// sizeof(table) / sizeof(table[0]) only counts elements when given a real array, as every table
// here is; *this must be the StringsTest of the running TEST_F.
#define CASES(table) runCases(*this, table, sizeof(table) / sizeof(table[0]))

// A char row of the given 16-bit units.
void pushUnits(KRNContext *c, std::initializer_list<uint16_t> units) {
  uint16_t *p = nullptr;
  // The push hands back a writable pointer to the row's units; the ASSERT returns before the copy
  // if the push fails.
  ASSERT_EQ(KRN_PushCharString(c, static_cast<int32_t>(units.size()), &p), 0);
  std::copy(units.begin(), units.end(), p);
}

// A char matrix of the given rows (all of one length).
void pushRows(KRNContext *c, std::initializer_list<const char *> rows) {
  // The matrix is rows x the length of the first string, so the list must be non-empty and every
  // row that long.
  const int32_t dims[2] = {static_cast<int32_t>(rows.size()), static_cast<int32_t>(std::strlen(*rows.begin()))};
  uint16_t *p = nullptr;
  ASSERT_EQ(KRN_PushCharArray(c, 2, dims, &p), 0);
  // Strings are written one after another in storage order, each byte widened as unsigned so bytes
  // above 0x7F stay 128 to 255. Expected results such as "logical 2x2 [0 1 0 1]" for {"a1", "b2"}
  // follow this order.
  for (const char *r : rows)
    for (const char *q = r; *q; ++q) *p++ = static_cast<uint8_t>(*q);
}

// Binds a selector to a two-argument built-in, so one entry point serves several names: 'l', 'd',
// 's' for the predicates, 'u' and 'l' for case, 0 and 1 for deblank / strtrim and for === / its
// negation.
Call sel(int32_t (*fn)(KRNContext *, KRNNativeSelector), int32_t s) {
  return [fn, s](KRNContext *c) { return fn(c, s); };
}
// ignoreCase 1 gives strcmpi; nargin is 2, or 3 when a count n is pushed last.
Call strcmpOf(int32_t ignoreCase, int32_t nargin) {
  return [=](KRNContext *c) { return MS_strcmp(c, ignoreCase, nargin); };
}
Call strmatchOf(int32_t nargin) { return [=](KRNContext *c) { return MS_strmatch(c, nargin); }; }
// nargout 2 also leaves the rest below the token, so such cases expect depth 2.
Call strtokOf(int32_t nargin, int32_t nargout) {
  return [=](KRNContext *c) { return MS_strtok(c, nargin, nargout); };
}

// The predicates and case mapping are ASCII only: 0xE9 and U+0131 are neither letters nor digits,
// and upper leaves 233 as it is. isspace holds for 32, 9, 10 and 13 but not for 0, 12 or 11.
// deblank drops trailing blanks, NUL and CR. strtrim trims both ends. An all-blank text gives 0x0,
// and a matrix comes back as one row with the blank between rows kept. A non-char argument gives
// 44 and stays on the stack.
const Case kCharacterCases[] = {
    {"isletter", [](KRNContext *c) { pushText(c, "a1 Z"); }, sel(MS_charpredicate, 'l'), 0, "logical 1x4 [1 0 0 1]"},
    {"isletter beyond ASCII", [](KRNContext *c) { pushUnits(c, {0xE9, 0x131}); }, sel(MS_charpredicate, 'l'), 0,
     "logical 1x2 [0 0]"},
    {"isdigit of U+0131", [](KRNContext *c) { pushUnits(c, {0x131, '7'}); }, sel(MS_charpredicate, 'd'), 0,
     "logical 1x2 [0 1]"},
    {"isspace", [](KRNContext *c) { pushUnits(c, {' ', 9, 10, 13, 0, 12, 11}); }, sel(MS_charpredicate, 's'), 0,
     "logical 1x7 [1 1 1 1 0 0 0]"},
    {"predicate keeps dims", [](KRNContext *c) { pushRows(c, {"a1", "b2"}); }, sel(MS_charpredicate, 'd'), 0,
     "logical 2x2 [0 1 0 1]"},
    {"predicate of empty", [](KRNContext *c) { pushText(c, ""); }, sel(MS_charpredicate, 'l'), 0, "logical 0x0 []"},
    {"predicate of a number", [](KRNContext *c) { pushRow(c, {65}); }, sel(MS_charpredicate, 'l'), 44, "", 1},
    {"upper", [](KRNContext *c) { pushUnits(c, {'a', 'b', 'c', 0xE9, 'Z'}); }, sel(MS_upperlower, 'u'), 0,
     "char 1x5 [65 66 67 233 90]"},
    {"lower", [](KRNContext *c) { pushText(c, "AbZ[@"); }, sel(MS_upperlower, 'l'), 0, "char 1x5 [97 98 122 91 64]"},
    {"upper of a number", [](KRNContext *c) { pushRow(c, {97}); }, sel(MS_upperlower, 'u'), 44, "", 1},
    {"deblank", [](KRNContext *c) { pushText(c, "  ab  "); }, sel(MS_deblank, 0), 0, "char 1x4 [32 32 97 98]"},
    {"deblank NUL", [](KRNContext *c) { pushUnits(c, {'a', 0, 13}); }, sel(MS_deblank, 0), 0, "char 1x1 [97]"},
    {"strtrim", [](KRNContext *c) { pushUnits(c, {9, ' ', 'a', 'b', 10}); }, sel(MS_deblank, 1), 0,
     "char 1x2 [97 98]"},
    {"deblank all blank", [](KRNContext *c) { pushText(c, "   "); }, sel(MS_deblank, 0), 0, "char 0x0 []"},
    {"deblank of a matrix", [](KRNContext *c) { pushRows(c, {"a ", "b "}); }, sel(MS_deblank, 0), 0,
     "char 1x3 [97 32 98]"},
    {"deblank of a list", [](KRNContext *c) { pushList(c, {}); }, sel(MS_deblank, 1), 44, "", 1},
};

TEST_F(StringsTest, Characters) { CASES(kCharacterCases); }

// For ===, NaN equals NaN while 0 and -0 differ, and class, dims and field order all count;
// selector 1 negates the result. strcmp with n compares the first n units: false if either text is
// shorter than n, true for n = 0, and 44 for a fractional n with all three arguments left. strcmpi
// folds ASCII only. findstr gives 1-based starts including overlaps ("aaa", "aa" gives 1 and 2);
// an empty, longer or absent pattern gives a 0x0 double.
const Case kCompareCases[] = {
    {"same rows", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, 2}); }, sel(MS_same, 0), 0, "logical 1x1 [1]"},
    {"same class differs", [](KRNContext *c) { pushRow(c, {1}); pushInts<int8_t>(c, {1, 1}, false, {1}); },
     sel(MS_same, 0), 0, "logical 1x1 [0]"},
    {"same NaN", [](KRNContext *c) { pushRow(c, {NAN}); pushRow(c, {NAN}); }, sel(MS_same, 0), 0, "logical 1x1 [1]"},
    {"same signed zero", [](KRNContext *c) { pushRow(c, {0.0}); pushRow(c, {-0.0}); }, sel(MS_same, 0), 0,
     "logical 1x1 [0]"},
    {"unsame signed zero", [](KRNContext *c) { pushRow(c, {0.0}); pushRow(c, {-0.0}); }, sel(MS_same, 1), 0,
     "logical 1x1 [1]"},
    {"same dims differ", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}); pushMatrix(c, 2, 1, {1, 2}); },
     sel(MS_same, 0), 0, "logical 1x1 [0]"},
    {"same structs", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushStruct(c, {{"a", 1}, {"b", 2}}); },
     sel(MS_same, 0), 0, "logical 1x1 [1]"},
    {"same field order differs", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushStruct(c, {{"b", 2}, {"a", 1}}); },
     sel(MS_same, 0), 0, "logical 1x1 [0]"},
    {"same empties", [](KRNContext *c) { KRN_PushEmptyArray(c); KRN_PushEmptyArray(c); }, sel(MS_same, 0), 0,
     "logical 1x1 [1]"},
    {"strcmp prefix", [](KRNContext *c) { pushText(c, "abc"); pushText(c, "abd"); pushRow(c, {2}); }, strcmpOf(0, 3), 0,
     "logical 1x1 [1]"},
    {"strcmp lengths", [](KRNContext *c) { pushText(c, "ab"); pushText(c, "abc"); }, strcmpOf(0, 2), 0,
     "logical 1x1 [0]"},
    {"strcmp short of n", [](KRNContext *c) { pushText(c, "ab"); pushText(c, "abc"); pushRow(c, {3}); }, strcmpOf(0, 3),
     0, "logical 1x1 [0]"},
    {"strcmp n zero", [](KRNContext *c) { pushText(c, "x"); pushText(c, "y"); pushRow(c, {0}); }, strcmpOf(0, 3), 0,
     "logical 1x1 [1]"},
    {"strcmp equal", [](KRNContext *c) { pushText(c, "xy"); pushText(c, "xy"); }, strcmpOf(0, 2), 0, "logical 1x1 [1]"},
    {"strcmp case", [](KRNContext *c) { pushText(c, "ABc"); pushText(c, "abC"); }, strcmpOf(0, 2), 0,
     "logical 1x1 [0]"},
    {"strcmpi", [](KRNContext *c) { pushText(c, "ABc"); pushText(c, "abC"); }, strcmpOf(1, 2), 0, "logical 1x1 [1]"},
    {"strcmpi ASCII only", [](KRNContext *c) { pushUnits(c, {0xE9}); pushUnits(c, {0xC9}); }, strcmpOf(1, 2), 0,
     "logical 1x1 [0]"},
    {"strcmp number", [](KRNContext *c) { pushText(c, "a"); pushRow(c, {1}); }, strcmpOf(0, 2), 44, "", 2},
    {"strcmp fractional n", [](KRNContext *c) { pushText(c, "a"); pushText(c, "a"); pushRow(c, {1.5}); },
     strcmpOf(0, 3), 44, "", 3},
    {"findstr overlapping", [](KRNContext *c) { pushText(c, "aaa"); pushText(c, "aa"); }, MS_findstr, 0,
     "double 1x2 [1 2]"},
    {"findstr empty pattern", [](KRNContext *c) { pushText(c, "abc"); pushText(c, ""); }, MS_findstr, 0,
     "double 0x0 []"},
    {"findstr long pattern", [](KRNContext *c) { pushText(c, "ab"); pushText(c, "abc"); }, MS_findstr, 0,
     "double 0x0 []"},
    {"findstr none", [](KRNContext *c) { pushText(c, "abc"); pushText(c, "x"); }, MS_findstr, 0, "double 0x0 []"},
    {"findstr number", [](KRNContext *c) { pushText(c, "abc"); pushRow(c, {1}); }, MS_findstr, 44, "", 2},
};

TEST_F(StringsTest, Comparisons) { CASES(kCompareCases); }

// strmatch returns a bare scalar, the 1-based index of the first row or element that begins with
// the text, or 0 when there is none. "exact", "e" and an empty option are all accepted; "x" gives
// 108. In a list it stops at the first match, so a later number does no harm ("1"), but a number
// met before any match gives 43. strtok skips leading whitespace or the given separators and
// yields "hello"; blank or empty text yields a 0x0 token.
const Case kSearchCases[] = {
    {"strmatch prefix", [](KRNContext *c) { pushText(c, "ab"); pushRows(c, {"abc", "xab"}); }, strmatchOf(2), 0, "1"},
    {"strmatch second row", [](KRNContext *c) { pushText(c, "xa"); pushRows(c, {"abc", "xab"}); }, strmatchOf(2), 0,
     "2"},
    {"strmatch exact", [](KRNContext *c) { pushText(c, "ab"); pushRows(c, {"abc", "xab"}); pushText(c, "exact"); },
     strmatchOf(3), 0, "0"},
    {"strmatch exact fits", [](KRNContext *c) { pushText(c, "xab"); pushRows(c, {"abc", "xab"}); pushText(c, "e"); },
     strmatchOf(3), 0, "2"},
    {"strmatch empty option", [](KRNContext *c) { pushText(c, "ab"); pushRows(c, {"abc"}); pushText(c, ""); },
     strmatchOf(3), 0, "1"},
    {"strmatch empty", [](KRNContext *c) { pushText(c, ""); pushRows(c, {"ab", "cd"}); }, strmatchOf(2), 0, "1"},
    {"strmatch list", [](KRNContext *c) { pushText(c, "b"); pushText(c, "a"); pushText(c, "bc"); KRN_MakeList(c, 2, false, nullptr, 0); },
     strmatchOf(2), 0, "2"},
    {"strmatch list exact", [](KRNContext *c) { pushText(c, "b"); pushText(c, "bc"); pushText(c, "b"); KRN_MakeList(c, 2, false, nullptr, 0); pushText(c, "exact"); },
     strmatchOf(3), 0, "2"},
    {"strmatch list of a number", [](KRNContext *c) { pushText(c, "b"); pushText(c, "a"); pushRow(c, {1}); KRN_MakeList(c, 2, false, nullptr, 0); },
     strmatchOf(2), 43, "", 2},
    {"strmatch match before a number", [](KRNContext *c) { pushText(c, "a"); pushText(c, "a"); pushRow(c, {1}); KRN_MakeList(c, 2, false, nullptr, 0); },
     strmatchOf(2), 0, "1"},
    {"strmatch bad option", [](KRNContext *c) { pushText(c, "a"); pushText(c, "ab"); pushText(c, "x"); }, strmatchOf(3),
     108, "", 3},
    {"strmatch cells", [](KRNContext *c) { pushText(c, "a"); pushCells(c, {1, 1}, {1}); }, strmatchOf(2), 44, "", 2},
    {"strtok", [](KRNContext *c) { pushText(c, "  hello world"); }, strtokOf(1, 1), 0,
     "char 1x5 [104 101 108 108 111]"},
    {"strtok rest", [](KRNContext *c) { pushText(c, "  hello world"); }, strtokOf(1, 2), 0,
     "char 1x5 [104 101 108 108 111]", 2},
    {"strtok separators", [](KRNContext *c) { pushText(c, "a,b"); pushText(c, ","); }, strtokOf(2, 1), 0,
     "char 1x1 [97]"},
    {"strtok blank", [](KRNContext *c) { pushText(c, "   "); }, strtokOf(1, 2), 0, "char 0x0 []", 2},
    {"strtok empty", [](KRNContext *c) { pushText(c, ""); }, strtokOf(1, 1), 0, "char 0x0 []"},
    {"strtok number", [](KRNContext *c) { pushRow(c, {1}); }, strtokOf(1, 1), 44, "", 1},
};

TEST_F(StringsTest, Searches) { CASES(kSearchCases); }

// The second output, one below the token, keeps the separator that ended the token: " world" is
// 1x6. All-blank text returns the whole text as the rest.
TEST_F(StringsTest, StrtokRestStartsWithTheSeparator) {
  pushText(ctx, "  hello world");
  ASSERT_EQ(MS_strtok(ctx, 1, 2), 0);
  EXPECT_EQ(describe(ctx, 1), "char 1x6 [32 119 111 114 108 100]");
  // Drops both outputs, so the next call finds only its own argument on top.
  KRN_RemoveObjects(ctx, 0, 2);
  pushText(ctx, "   ");
  ASSERT_EQ(MS_strtok(ctx, 1, 2), 0);
  EXPECT_EQ(describe(ctx, 1), "char 1x3 [32 32 32]");
}

// The last argument chooses what is sought: 0 gives the index of the first unit that is not a
// separator, 1 the index of the first unit that is. When no unit qualifies, the length passed in
// comes back unchanged, even a negative one such as -3.
TEST_F(StringsTest, FindNextSep) {
  const uint16_t text[] = {' ', ' ', 'a', ',', 'b'};
  const uint16_t seps[] = {' ', ','};
  // " ", " ", 'a': the first non-separator is at index 2.
  EXPECT_EQ(FindNextSep(text, 5, seps, 2, 0), 2);
  // Starting at 'a', the next separator ',' is one unit on.
  EXPECT_EQ(FindNextSep(text + 2, 3, seps, 2, 1), 1);
  EXPECT_EQ(FindNextSep(text, 2, seps, 2, 0), 2);
  EXPECT_EQ(FindNextSep(text, 0, seps, 2, 1), 0);
  EXPECT_EQ(FindNextSep(text, -3, seps, 2, 1), -3);
}

// ---- 16-bit text to host bytes -------------------------------------------------------------------

std::vector<uint16_t> wide(const char *s) {
  // Each byte is widened as unsigned, so wide("a\nb") gives 97, 10, 98.
  std::vector<uint16_t> w;
  for (; *s; ++s) w.push_back(static_cast<uint8_t>(*s));
  return w;
}

// The mode chooses what '\n' becomes: 0 gives CR, 1 keeps LF, 2 gives CR LF. A full conversion
// returns 1 and writes a NUL that is not counted in len, which is why buf can be read as a C
// string.
TEST_F(StringsTest, WideTextLineEnds) {
  const std::vector<uint16_t> w = wide("a\nb");
  uint8_t buf[16];
  int32_t len = -1;
  const char *expected[3] = {"a\rb", "a\nb", "a\r\nb"};
  for (int32_t mode = 0; mode < 3; ++mode) {
    EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, mode, w.data(), 3, buf, sizeof buf, &len), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), expected[mode]);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(expected[mode])));
  }
}

TEST_F(StringsTest, WideTextWithoutEncoder) {
  // 0x141 is wider than a byte; with no multibyte encoding set, only its low byte 0x41 is kept.
  const uint16_t l[1] = {0x141};
  uint8_t buf[16];
  int32_t len = -1;
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, l, 1, buf, sizeof buf, &len), 1);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(buf[0], 0x41);
  EXPECT_EQ(buf[1], 0);
  // A 20-unit text in 10 bytes: 8 units and the NUL.
  const std::vector<uint16_t> w = wide("abcdefghijklmnopqrst");
  uint8_t small[10];
  // Filling with 0xff marks the bytes never written: with 10 bytes the NUL lands at index 8 and
  // index 9 stays 0xff, so two bytes are kept free. A truncated result returns 0.
  std::memset(small, 0xff, sizeof small);
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, w.data(), 20, small, 10, &len), 0);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(small)), "abcdefgh");
  EXPECT_EQ(small[9], 0xff);
  // An empty text gives the NUL alone.
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, w.data(), 0, buf, sizeof buf, &len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], 0);
  // A buffer too small for any unit holds the NUL.
  uint8_t two[2] = {0xff, 0xff};
  // Two bytes leave no room past the two kept free, so no unit is written, only the NUL at index
  // 0.
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, w.data(), 1, two, 2, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(two[0], 0);
}

// The union lets the source units and the output bytes share the same 16 bytes, so conversion
// reads from the storage it writes to.
TEST_F(StringsTest, WideTextInPlace) {
  // The bytes overwrite the text they come from.
  union {
    uint16_t w[8];
    uint8_t b[16];
  } u;
  const char *s = "ab\ncd";
  for (int i = 0; i < 5; ++i) u.w[i] = static_cast<uint8_t>(s[i]);
  int32_t len = -1;
  // Mode 2 turns the single '\n' into CR LF, so five units become six bytes, ending with "cd".
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 2, u.w, 5, u.b, sizeof u.b, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(u.b)), "ab\r\ncd");
}

TEST_F(StringsTest, WideTextThroughTheEncoder) {
  // 'u' selects the multibyte encoder, whose output here is UTF-8: 'a' gives one byte, U+00E9 two
  // and U+20AC three.
  KRN_SetMultibyteEncoding(ctx, 'u');
  const uint16_t w[3] = {'a', 0xE9, 0x20AC}; // a, e acute, euro sign: 1 + 2 + 3 bytes
  uint8_t buf[32];
  int32_t len = -1;
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, w, 3, buf, sizeof buf, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), "a\xc3\xa9\xe2\x82\xac");
  // Separate buffer: units go while 5 bytes stay free.
  uint8_t small[7];
  // With 7 bytes: 'a' leaves 6 free, which is at least 5, so U+00E9 follows and leaves 4. That is
  // under 5, so it stops with len 3 and status 0.
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, w, 3, small, sizeof small, &len), 0);
  EXPECT_EQ(len, 3);
  // In place: the text first moves to the end of the buffer.
  union {
    uint16_t w[16];
    uint8_t b[32];
  } u;
  for (int i = 0; i < 3; ++i) u.w[i] = w[i];
  // The three units occupy the first six bytes of a 32-byte buffer; the six encoded bytes
  // overwrite them.
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, u.w, 3, u.b, sizeof u.b, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(u.b)), "a\xc3\xa9\xe2\x82\xac");
  // An odd size puts the moved text at an odd address.
  for (int i = 0; i < 3; ++i) u.w[i] = static_cast<uint16_t>('x' + i);
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, u.w, 3, u.b, 15, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(u.b)), "xyz");
  // In place with too little room: only the first bufSize / 2 - 5 units are kept.
  for (int i = 0; i < 8; ++i) u.w[i] = static_cast<uint16_t>('a' + i);
  // With 16 bytes, 16 / 2 - 5 = 3 of the 8 units survive, giving "abc", len 3 and status 0.
  EXPECT_EQ(KRN_ConvertWTextToBytes(ctx, 1, u.w, 8, u.b, 16, &len), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(u.b)), "abc");
}

} // namespace

namespace {

TEST_F(StringsTest, FindstrIsLinearOnRepetitiveText) {
  // 100000 units against 50000: a scan restarting at every position would make 2.5e9 steps.
  block.create(1 << 23);
  // Every start from 1 to n - m + 1 = 50001 matches, so the result is one row of 50001 doubles.
  const int32_t n = 100000, m = 50000;
  uint16_t *p = nullptr;
  ASSERT_EQ(KRN_PushCharString(ctx, n, &p), 0);
  for (int32_t i = 0; i < n; ++i) p[i] = 'a';
  ASSERT_EQ(KRN_PushCharString(ctx, m, &p), 0);
  for (int32_t i = 0; i < m; ++i) p[i] = 'a';
  ASSERT_EQ(MS_findstr(ctx), 0);
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  // Reads the dims and the real part of the top value; the imaginary part is not asked for.
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
  ASSERT_EQ(cols, n - m + 1);
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(re[cols - 1], n - m + 1);
}

// leaveFreeUnits(1) pushes a filler that leaves one free unit; the roll moves it below the two
// texts. findstr then fails with status 3, and the pattern is still on top.
TEST_F(StringsTest, FindstrWithoutRoomForItsTableOverflows) {
  pushText(ctx, "abcabc");
  pushText(ctx, "abc");
  leaveFreeUnits(ctx, 1);
  KRN_RollObjectsN(ctx, 3, 2);
  EXPECT_EQ(MS_findstr(ctx), 3);
  EXPECT_EQ(describe(ctx, 0), "char 1x3 [97 98 99]");
}

} // namespace
