// Bit operations from the language: values and result classes for doubles (32-bit patterns) and
// every integer width, scalar expansion, the reductions along a dimension, and the refusals
// that keep every shift and mask inside its element (positions, widths and counts that are NaN
// or too large).
#include "tests/numerics/numerics_fixture.h"

namespace {

class BitOperationsTest : public NumericsTest {
protected:
  // What disp shows of expr, without the line end.
  std::string shownText(const std::string &expr) {
    std::string s = output("disp(" + expr + ")");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
};

struct Case {
  const char *expr;
  std::vector<double> values;
  const char *cls;
};

TEST_F(BitOperationsTest, ValuesAndClasses) {
  const Case cases[] = {
      {"bitget(5, 1:3)", {1, 0, 1}, "double"},
      {"bitget(-1, 32)", {1}, "double"},
      {"bitget(NaN, 32)", {1}, "double"}, // NaN reads as 0x80000000
      {"bitget(2^40, 32)", {1}, "double"}, // saturated to 0xFFFFFFFF
      {"bitget(int64(-1), 64)", {1}, "int64"},
      {"bitget(uint16([1 256]), 9)", {0, 1}, "uint16"},
      {"bitset(0, 32)", {2147483648.0}, "double"},
      {"bitset(uint8(255), 1, 0)", {254}, "uint8"},
      {"bitset(int16(0), [1, 2, 3])", {1, 2, 4}, "int16"},
      {"bitset([0 0], 2, [1 0])", {2, 0}, "double"},
      {"bitand(12, 10)", {8}, "double"},
      {"bitor(uint8(12), uint16(3))", {15}, "uint16"},
      {"bitxor(2^32, 0)", {4294967295.0}, "double"},
      {"bitand(int8(-1), uint8(7))", {7}, "uint8"}, // unsigned wins at equal size
      {"bitor(int8(3), 4)", {7}, "double"},
      {"bitxor([1 2 3], 1)", {0, 3, 2}, "double"},
      {"bitcmp(uint8(0))", {255}, "uint8"},
      {"bitcmp(int8(0))", {-1}, "int8"},
      {"bitcmp(0, 4)", {15}, "double"},
      {"bitcmp(0, 32)", {4294967295.0}, "double"},
      {"bitcmp(uint8(5), 0)", {0}, "uint8"},
      {"bitcmp(uint64(0), 64)", {18446744073709551615.0}, "uint64"},
      {"bitshift(1, 31)", {2147483648.0}, "double"},
      {"bitshift(1, 32)", {0}, "double"},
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
  };
  for (const Case &c : cases) {
    EXPECT_EQ(values(c.expr), c.values) << c.expr;
    EXPECT_EQ(shownText("class(" + std::string(c.expr) + ")"), c.cls) << c.expr;
  }
}

TEST_F(BitOperationsTest, ShapesOfResults) {
  EXPECT_EQ(values("size(bitget(5, [1 2; 3 4]))"), (std::vector<double>{2, 2}));
  EXPECT_EQ(values("size(bitand(ones(2, 3, 2), 1))"), (std::vector<double>{2, 3, 2}));
  EXPECT_EQ(values("size(bitall(ones(2, 3, 4), 3))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values("size(bitall(ones(2, 3, 4), 2))"), (std::vector<double>{2, 1, 4}));
  EXPECT_EQ(values("size(bitall([]))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("bitall(ones(2, 3, 4)*6, 3)"), (std::vector<double>(6, 6)));
}

TEST_F(BitOperationsTest, Refusals) {
  struct Refusal {
    const char *line;
    int32_t code;
  };
  const Refusal cases[] = {
      {"bitget(uint8(5), 9)", KRNErrIndexOutOfRange},
      {"bitget(5, 0)", KRNErrIndexOutOfRange},
      {"bitget(5, 33)", KRNErrIndexOutOfRange},
      {"bitget(5, NaN)", KRNErrIndexOutOfRange},
      {"bitget(5, 1e20)", KRNErrIndexOutOfRange},
      {"bitset(uint16(1), 17)", KRNErrIndexOutOfRange},
      {"bitcmp(5)", KRNErrWrongType},
      {"bitcmp(0, 33)", KRNErrIndexOutOfRange},     // wider than a double's 32 bits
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
  for (const Refusal &c : cases) EXPECT_EQ(status(c.line), c.code) << c.line;
}

} // namespace
