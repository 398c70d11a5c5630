// Bit operations from the language: values and result classes for doubles (the whole numbers
// they hold, 53 bits wide), logicals (one bit) and every integer width, mixed integer and double
// operands (computed exactly in double), scalar expansion, the reductions along a dimension, and
// the refusals that keep every shift and mask inside its element (doubles that are not whole
// numbers from 0 to 2^53 - 1; positions, widths and counts that are NaN or too large).
#include "tests/numerics/numerics_fixture.h"

namespace {

// Adds a reader of printed text to the numerics fixture, because values() gives only a result's
// numbers and the class name has to be read from what disp prints.
class BitOperationsTest : public NumericsTest {
protected:
  // What disp shows of expr, without the line end.
  std::string shownText(const std::string &expr) {
    // disp ends its output with a line end; the loop below trims trailing newlines and spaces so
    // the text compares equal to a bare class name such as "uint8".
    std::string s = output("disp(" + expr + ")");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
};

// One row of the value table: an expression in the language, its elements as doubles in the order
// values() returns them, and the class name it must have.
struct Case {
  const char *expr;
  // Integer results are compared as doubles, so the literal 18446744073709551615.0 is the double
  // 2^64 it rounds to.
  std::vector<double> values;
  const char *cls;
};

TEST_F(BitOperationsTest, ValuesAndClasses) {
  // Worked cases: bitshift(255, 1, 4) shifts 255 to 510 = 0b111111110 and keeps the low 4 bits,
  // 0b1110 = 14; bitcmp(2^52, 53) is (2^53 - 1) - 2^52 = 4503599627370495; bitall([7, 3; 5, 1])
  // works down each column, 7 & 5 = 5 and 3 & 1 = 1; bitcmp('a') is 65535 - 97 = 65438, a char
  // having 16 bits.
  const Case cases[] = {
      {"bitget(5, 1:3)", {1, 0, 1}, "double"},
      {"bitget(2^40, [1 41 53])", {0, 1, 0}, "double"},
      {"bitget(2^53 - 1, 53)", {1}, "double"},
      {"bitget(int64(-1), 64)", {1}, "int64"},
      {"bitget(uint16([1 256]), 9)", {0, 1}, "uint16"},
      {"bitset(0, 32)", {2147483648.0}, "double"},
      {"bitset(uint8(255), 1, 0)", {254}, "uint8"},
      {"bitset(int16(0), [1, 2, 3])", {1, 2, 4}, "int16"},
      {"bitset([0 0], 2, [1 0])", {2, 0}, "double"},
      {"bitand(12, 10)", {8}, "double"},
      {"bitor(uint8(12), uint16(3))", {15}, "uint16"},
      {"bitxor(2^32, 0)", {4294967296.0}, "double"},
      {"bitand(2^40, 2^40)", {1099511627776.0}, "double"},
      {"bitand(uint64(2^40 + 5), 3)", {1}, "double"}, // the integer beside a double, exactly
      {"bitor(uint64(2^53 - 1), 2^52)", {9007199254740991.0}, "double"},
      {"bitand(true, 3)", {1}, "double"},
      {"bitand('a', 255)", {97}, "double"},
      {"bitand(int8(-1), uint8(7))", {7}, "uint8"}, // unsigned wins at equal size
      {"bitor(int8(3), 4)", {7}, "double"},
      {"bitxor([1 2 3], 1)", {0, 3, 2}, "double"},
      {"bitcmp(uint8(0))", {255}, "uint8"},
      {"bitcmp(int8(0))", {-1}, "int8"},
      {"bitcmp(0, 4)", {15}, "double"},
      {"bitcmp(0, 32)", {4294967295.0}, "double"},
      {"bitcmp(0, 53)", {9007199254740991.0}, "double"},
      {"bitcmp(2^52, 53)", {4503599627370495.0}, "double"},
      {"bitcmp(uint8(5), 0)", {0}, "uint8"},
      {"bitcmp(uint64(0), 64)", {18446744073709551615.0}, "uint64"},
      {"bitshift(1, 31)", {2147483648.0}, "double"},
      {"bitshift(1, 32)", {4294967296.0}, "double"},
      {"bitshift(1, 40)", {1099511627776.0}, "double"},
      {"bitshift(2^40, -8)", {4294967296.0}, "double"},
      {"bitshift(1, 52)", {4503599627370496.0}, "double"},
      {"bitshift(1, 53)", {0}, "double"},
      {"bitshift(2^52, 1)", {0}, "double"}, // the bit leaves the 53
      {"bitshift(2^53 - 1, -52)", {1}, "double"},
      {"bitshift(1, 100)", {0}, "double"},
      {"bitshift(2^31, -100)", {0}, "double"},
      {"bitshift(int8(-128), -1)", {-64}, "int8"},
      {"bitshift(int8(-128), -200)", {-1}, "int8"}, // all sign bits
      {"bitshift(int64(-8), -70)", {-1}, "int64"},
      {"bitshift(uint64(1), 63)", {9223372036854775808.0}, "uint64"},
      {"bitshift(uint64(1), 64)", {0}, "uint64"},
      {"bitshift(uint8(255), 1)", {254}, "uint8"},
      {"bitshift(255, 1, 4)", {14}, "double"},
      {"bitshift(255, 0, 100)", {255}, "double"},
      {"bitshift(255, 0, -3)", {0}, "double"},
      {"bitall([7, 3; 5, 1])", {5, 1}, "double"},
      {"bitany([1, 2; 4, 8], 2)", {3, 12}, "double"},
      {"bitany(int64([1; 2]))", {3}, "int64"},
      {"bitall(uint8([255 15 7]))", {7}, "uint8"},
      {"bitany([1 2 4], 5)", {1, 2, 4}, "double"}, // a dimension beyond the array
      {"bitall([2^52 + 3, 2^53 - 1])", {4503599627370499.0}, "double"},
      {"bitany([2^52, 2^40])", {4504699138998272.0}, "double"},
      // A logical is its one bit.
      {"bitcmp(true)", {0}, "logical"},
      {"bitcmp(false)", {1}, "logical"},
      {"bitcmp(true, 1)", {0}, "logical"},
      {"bitshift(true, 3)", {0}, "logical"},
      {"bitshift(true, 0)", {1}, "logical"},
      {"bitshift(true, -1)", {0}, "logical"},
      {"bitset(false, 1)", {1}, "logical"},
      {"bitset(true, 1, 0)", {0}, "logical"},
      {"bitget(true, 1)", {1}, "logical"},
      {"bitget(true, 2)", {0}, "logical"},
      {"bitany(logical([0 1 0]))", {1}, "logical"},
      // Operations within one integer class stay in it.
      {"bitand(int8(-1), int8(5))", {5}, "int8"},
      {"bitxor(int64(-1), int64(1))", {-2}, "int64"},
      {"bitor(uint64(2^40), uint64(3))", {1099511627779.0}, "uint64"},
      {"bitcmp('a')", {65438}, "char"},
  };
  // Each expression runs twice, once for its elements and once inside class(), so a right value in
  // the wrong class still fails.
  for (const Case &c : cases) {
    // The vectors compare whole, so a wrong element count fails as surely as a wrong element; the
    // streamed expression names the failing case.
    EXPECT_EQ(values(c.expr), c.values) << c.expr;
    EXPECT_EQ(shownText("class(" + std::string(c.expr) + ")"), c.cls) << c.expr;
  }
}

// Doubles up to 2^53 - 1 against Python's integers.
TEST_F(BitOperationsTest, WholeNumbersAgainstExactIntegers) {
  // Two operands kept as text so the language parses them, with the and, or and xor of the pair;
  // every operand is below 2^53, so each is an exact double.
  struct Triple {
    const char *x, *y;
    double andv, orv, xorv;
  };
  const Triple triples[] = {
      {"3355486104348013", "2582801690154007", 2578403643638789.0, 3359884150863231.0, 781480507224442.0},
      {"5529187885827668", "487309710858751", 457414051889236.0, 5559083544797183.0, 5101669492907947.0},
      {"2323854756557983", "8201146515898215", 2252349976622087.0, 8272651295834111.0, 6020301319212024.0},
      {"4188676917800681", "237042719801528", 212842590503080.0, 4212877047099129.0, 4000034456596049.0},
  };
  for (const Triple &t : triples) {
    const std::string args = std::string(t.x) + ", " + t.y;
    EXPECT_EQ(value("bitand(" + args + ")"), t.andv) << args;
    EXPECT_EQ(value("bitor(" + args + ")"), t.orv) << args;
    EXPECT_EQ(value("bitxor(" + args + ")"), t.xorv) << args;
    // The same and with x as a uint64 beside the double y: the mixed pair is computed in double,
    // so it must match the all-double result.
    EXPECT_EQ(value("bitand(uint64(" + std::string(t.x) + "), " + t.y + ")"), t.andv) << args;
  }
  // One operand for the single-argument operations. Worked: bitcmp(x, 53) = 9007199254740991 -
  // 3355486104348013 = 5651713150392978, and bitset(x, 53) adds 2^52 = 4503599627370496 to give
  // 7859085731718509.
  const char *x = "3355486104348013";
  const struct {
    std::string expr;
    std::vector<double> truth;
  } cases[] = {
      {"bitcmp(x, 53)", {5651713150392978.0}},
      {"bitcmp(x, 40)", {223383624338.0}},
      {"bitshift(x, 7)", {6163856383719040.0}},
      {"bitshift(x, -13)", {409605237347.0}},
      {"bitshift(x, -13, 20)", {1043043.0}},
      {"bitget(x, [1 2 40 53])", {1, 0, 1, 0}},
      {"bitset(x, 53)", {7859085731718509.0}},
      {"bitset(x, 1, 0)", {3355486104348012.0}},
  };
  // The assignment and the expression run as one command line, so x exists when the expression is
  // read; x is odd, so bitset(x, 1, 0) is x - 1.
  for (const auto &c : cases) EXPECT_EQ(values("x = " + std::string(x) + "; " + c.expr), c.truth) << c.expr;
}

// Scalar expansion takes the shape of the array operand, and a reduction sets the reduced
// dimension to 1.
TEST_F(BitOperationsTest, ShapesOfResults) {
  EXPECT_EQ(values("size(bitget(5, [1 2; 3 4]))"), (std::vector<double>{2, 2}));
  EXPECT_EQ(values("size(bitand(ones(2, 3, 2), 1))"), (std::vector<double>{2, 3, 2}));
  // Reducing 2x3x4 along dimension 3 leaves 2x3x1, reported as 2x3; along dimension 2 the 1 sits
  // inside the shape and stays.
  EXPECT_EQ(values("size(bitall(ones(2, 3, 4), 3))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values("size(bitall(ones(2, 3, 4), 2))"), (std::vector<double>{2, 1, 4}));
  EXPECT_EQ(values("size(bitall([]))"), (std::vector<double>{0, 0}));
  // Six runs of four 6s along dimension 3; 6 & 6 & 6 & 6 is 6, so six 6s come back.
  EXPECT_EQ(values("bitall(ones(2, 3, 4)*6, 3)"), (std::vector<double>(6, 6)));
}

// Each line must fail with the given status code; the codes tell a bad bit position or width
// (index out of range) apart from a bad operand value.
TEST_F(BitOperationsTest, Refusals) {
  struct Refusal {
    const char *line;
    int32_t code;
  };
  // Positions count from 1 up to the element's width: uint8 has 8, a double 53 and a logical 1, so
  // bitget(uint8(5), 9), bitget(5, 54) and bitset(true, 2) are refused. bitcmp on a double needs
  // an explicit width, and single operands are refused.
  const Refusal cases[] = {
      {"bitget(uint8(5), 9)", KRNErrIndexOutOfRange},
      {"bitget(5, 0)", KRNErrIndexOutOfRange},
      {"bitget(5, 54)", KRNErrIndexOutOfRange},
      {"bitset(true, 5)", KRNErrIndexOutOfRange}, // a logical has one bit
      {"bitset(true, 2)", KRNErrIndexOutOfRange},
      {"bitcmp(true, 2)", KRNErrIndexOutOfRange},
      {"bitget(true, 9)", KRNErrIndexOutOfRange},
      // A double read as bits holds a whole number from 0 to 2^53 - 1.
      {"bitget(-1, 32)", KRNErrOutOfRangeArg},
      {"bitand(-1, 5)", KRNErrOutOfRangeArg},
      {"bitand(5, -1)", KRNErrOutOfRangeArg},
      {"bitand(2^53, 1)", KRNErrOutOfRangeArg},
      {"bitor(Inf, 1)", KRNErrOutOfRangeArg},
      {"bitshift(-2, 1)", KRNErrOutOfRangeArg},
      {"bitall([1 -1])", KRNErrOutOfRangeArg},
      {"bitcmp(2^60, 4)", KRNErrOutOfRangeArg},
      {"bitand(1.5, 3)", KRNErrNonIntArg},
      {"bitget(NaN, 1)", KRNErrNonIntArg},
      {"bitset(0.5, 1)", KRNErrNonIntArg},
      {"bitany([1 2.5])", KRNErrNonIntArg},
      // An integer beside a double is read as a double.
      {"bitor(int8(-128), 1)", KRNErrOutOfRangeArg},
      {"bitand(uint64(2^53), 1)", KRNErrOutOfRangeArg},
      {"bitxor(1, int64(-1))", KRNErrOutOfRangeArg},
      {"bitget(5, NaN)", KRNErrIndexOutOfRange},
      {"bitget(5, 1e20)", KRNErrIndexOutOfRange},
      {"bitset(uint16(1), 17)", KRNErrIndexOutOfRange},
      {"bitcmp(5)", KRNErrWrongType},
      {"bitcmp(0, 54)", KRNErrIndexOutOfRange},     // wider than a double's 53 bits
      {"bitcmp(uint8(0), 9)", KRNErrIndexOutOfRange}, // wider than the element
      {"bitcmp(0, -1)", KRNErrIndexOutOfRange},
      {"bitshift(1, NaN)", KRNErrIndexOutOfRange},
      {"bitshift(1, 1, NaN)", KRNErrIndexOutOfRange},
      {"bitand(single(1), 1)", KRNErrWrongType},
      {"bitand({1}, 1)", KRNErrWrongArgTypes},
      {"bitand([1 2], [1 2 3])", KRNErrIncompatibleSize},
      {"bitall({1, 2})", KRNErrWrongArgTypes},
      {"bitall([1 2], 0)", KRNErrBadDim},
      {"bitall([1 2], 1.5)", KRNErrNonIntArg},
  };
  // status() gives the error code of each line, run on its own.
  for (const Refusal &c : cases) EXPECT_EQ(status(c.line), c.code) << c.line;
}

} // namespace
