// UTF-8 and base64 from the language, against Python's strict codecs: the RFC 4648 vectors both
// ways, line breaks every 60 characters, every byte of wide integer elements, text that is not
// base64 refused, characters beyond 255 refused as bytes; UTF-8 of every length both ways
// (surrogate pairs as 4-byte sequences), malformed UTF-8 dropped byte by byte, and the argument
// classes each function refuses.
#include "tests/numerics/numerics_fixture.h"

namespace {

class TextEncodingsTest : public NumericsTest {
protected:
  // The characters of the string expr evaluates to, each narrowed to a byte.
  std::string chars(const std::string &expr) {
    std::string s;
    for (double v : values("double(" + expr + ")")) s += static_cast<char>(static_cast<unsigned char>(v));
    return s;
  }
};

TEST_F(TextEncodingsTest, Base64StandardVectors) {
  const struct {
    const char *bytes, *text;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(chars(std::string("base64encode('") + c.bytes + "')"), c.text) << c.bytes;
    EXPECT_EQ(chars(std::string("base64decode('") + c.text + "')"), c.bytes) << c.text;
  }
}

TEST_F(TextEncodingsTest, Base64LinesAndBytes) {
  const std::string ninety = chars("base64encode(repmat('a', 1, 90))");
  ASSERT_EQ(ninety.size(), 121u);
  EXPECT_EQ(ninety[60], '\n');
  EXPECT_EQ(ninety.find('\n', 61), std::string::npos);
  EXPECT_EQ(chars("base64encode(repmat('a', 1, 45))").size(), 60u); // one full line, no line end
  std::string xyz;
  for (int i = 0; i < 50; ++i) xyz += "xyz";
  EXPECT_EQ(chars("base64decode(base64encode(repmat('xyz', 1, 50)))"), xyz); // across line ends
  EXPECT_EQ(chars("base64decode(sprintf('YW\\n Jj'))"), "abc");
  // 8-bit text and bytes as they are; 16-bit elements give both bytes, low first.
  EXPECT_EQ(chars("base64encode(char(233))"), "6Q==");
  EXPECT_EQ(chars("base64decode('6Q==')"), "\xe9");
  EXPECT_EQ(chars("base64decode(base64encode(char(0:255)))"), chars("char(0:255)"));
  EXPECT_EQ(chars("base64encode(uint16(258))"), "AgE=");
  EXPECT_EQ(chars("base64encode(int32([1 256]))"), "AQAAAAABAAA=");
  EXPECT_EQ(chars("base64encode(uint8([0 255]))"), "AP8=");
  EXPECT_EQ(values("double(base64decode(uint8('YWJj')))"), (std::vector<double>{97, 98, 99}));
}

// Decoded bytes from Python's base64.b64decode(validate=True) of the text without its blanks.
TEST_F(TextEncodingsTest, Base64DecodeTakesOnlyBase64) {
  const struct {
    const char *text;
    std::vector<double> bytes;
  } valid[] = {
      {"''", {}},
      {"'YWJj'", {97, 98, 99}},
      {"'YQ=='", {97}},
      {"'YWI='", {97, 98}},
      {"'Zm9v YmFy'", {102, 111, 111, 98, 97, 114}},
      {"sprintf('Zm9v\\nYmFy\\r\\n')", {102, 111, 111, 98, 97, 114}},
      {"sprintf('\\tYW Jj ')", {97, 98, 99}},
      {"'+/+/'", {251, 255, 191}},
      {"'AP8='", {0, 255}},
      {"sprintf('YQ==\\n')", {97}},
      {"'Y W I ='", {97, 98}},
      {"'YQ'", {97}}, // a last group without its padding reads as padded
      {"'YQ='", {97}},
      {"'YWI'", {97, 98}},
  };
  for (const auto &c : valid)
    EXPECT_EQ(values("double(base64decode(" + std::string(c.text) + "))"), c.bytes) << c.text;
  for (const char *bad : {"'YWJj===='", "'YWJj='", "'YQ==YWJj'", "'YQ===='", "'YQ=a'", "'='", "'=YQ'", "'YW-j'",
                          "'YW_j'", "'YW*j'", "'YWJjY'", "'Y'", "['YW' 0 'j']", "sprintf('YQ==\\f')",
                          "char([89 87 74 8364])", "uint8([89 87 74 255])", "uint16('YWJj')"})
    EXPECT_EQ(status(std::string("base64decode(") + bad + ")"), KRNErrBadArg) << bad;
}

// Bytes and UTF-16 units from Python's strict UTF-8 codec.
TEST_F(TextEncodingsTest, Utf8BothWays) {
  const struct {
    std::vector<double> units, bytes;
  } cases[] = {
      {{108, 832, 56062, 56984, 50518, 55560, 56516}, {108, 205, 128, 243, 143, 170, 152, 236, 149, 150, 241, 146, 131, 132}},
      {{17286, 58518, 120, 1060, 89}, {228, 142, 134, 238, 146, 150, 120, 208, 164, 89}},
      {{69, 96, 49631, 85, 19702}, {69, 96, 236, 135, 159, 85, 228, 179, 182}},
      {{26317, 893, 62547, 844, 56314, 57121}, {230, 155, 141, 205, 189, 239, 145, 147, 205, 140, 244, 142, 172, 161}},
      {{55357, 56832}, {240, 159, 152, 128}},
      {{55296, 56320}, {240, 144, 128, 128}},
      {{56319, 57343}, {244, 143, 191, 191}},
      {{65535}, {239, 191, 191}},
      {{2048}, {224, 160, 128}},
      {{2047}, {223, 191}},
      {{128}, {194, 128}},
      {{57344}, {238, 128, 128}},
      {{55295}, {237, 159, 191}},
  };
  auto list = [](const std::vector<double> &v) {
    std::string s = "[";
    for (double x : v) s += std::to_string(static_cast<int>(x)) + " ";
    return s + "]";
  };
  for (const auto &c : cases) {
    EXPECT_EQ(values("double(utf8encode(char(" + list(c.units) + ")))"), c.bytes) << list(c.units);
    EXPECT_EQ(values("double(utf8decode(uint8(" + list(c.bytes) + ")))"), c.units) << list(c.bytes);
  }
  // A lone surrogate is written as U+FFFD, so such a string does not come back whole.
  EXPECT_EQ(values("double(utf8encode(char(55357)))"), (std::vector<double>{239, 191, 189}));
  EXPECT_EQ(values("double(utf8encode(char([56832 55357 65])))"), (std::vector<double>{239, 191, 189, 239, 191, 189, 65}));
  EXPECT_EQ(values("double(utf8encode(char([55357 55357 56832])))"), (std::vector<double>{239, 191, 189, 240, 159, 152, 128}));
}

// Malformed input: what Python's codec keeps with errors='ignore', and the one exception, an
// encoded high surrogate followed at once by an encoded low one, which gives its pair.
TEST_F(TextEncodingsTest, Utf8MalformedInputIsDropped) {
  const struct {
    const char *bytes;
    std::vector<double> units;
  } cases[] = {
      {"[192 128 224 128 175]", {}}, // overlong NUL and '/'
      {"[237 160 128]", {}},         // a lone encoded surrogate
      {"[237 191 191]", {}},
      {"[240 159 152]", {}}, // truncated
      {"[244 144 128 128]", {}}, // beyond U+10FFFF
      {"[248 136 128 128 128]", {}},
      {"[193 191]", {}},
      {"[224 159 191]", {}},
      {"[240 143 191 191]", {}},
      {"[65 128 66 191 67]", {65, 66, 67}},
      {"[226 130 65]", {65}},
      {"[240 159 152 128 226 130 172]", {55357, 56832, 8364}},
      {"[226 40 161]", {40}},
      {"[255 254 72]", {72}},
      {"[237 160 189 65]", {65}},
      {"[237 184 128 237 160 189]", {}}, // low before high
      {"[237 160 189 237 184 128]", {55357, 56832}}, // the exception
      {"[65 237 160 189 237 184 128 66]", {65, 55357, 56832, 66}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(values("double(utf8decode(uint8(" + std::string(c.bytes) + ")))"), c.units) << c.bytes;
}

TEST_F(TextEncodingsTest, Utf8) {
  EXPECT_EQ(values("double(utf8encode(char(233)))"), (std::vector<double>{195, 169}));
  EXPECT_EQ(values("double(utf8encode(char(8364)))"), (std::vector<double>{226, 130, 172}));
  EXPECT_EQ(values("double(utf8encode(['A' char(55357) char(56832)]))"),
            (std::vector<double>{65, 240, 159, 152, 128})); // a pair is one sequence
  EXPECT_EQ(values("size(utf8encode(''))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(output("disp(class(utf8encode('a')))"), "uint8\n");
  EXPECT_EQ(chars("utf8decode(uint8([72 255 105]))"), "Hi");
  EXPECT_EQ(values("size(utf8decode(uint8([226 130])))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("size(utf8decode(uint8([])))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("double(utf8decode(uint8([226 130 172 195 169 128 65])))"), (std::vector<double>{8364, 233, 65}));
  EXPECT_EQ(values("double(utf8decode(utf8encode(char([1 127 128 2047 2048 65535]))))"),
            (std::vector<double>{1, 127, 128, 2047, 2048, 65535}));
  EXPECT_EQ(values("double(utf8decode(int8([-61 -87])))"), (std::vector<double>{233}));
}

TEST_F(TextEncodingsTest, RefusedArguments) {
  EXPECT_EQ(status("utf8decode('abc')"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("utf8decode(uint16([65]))"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("utf8encode({1})"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("base64encode(1.5)"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("base64decode({'a'})"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("base64encode(char(8364))"), KRNErrOutOfRangeArg); // not a byte
  EXPECT_EQ(status("base64encode(['ab' char(256)])"), KRNErrOutOfRangeArg);
  // A refused call leaves nothing behind: the next one works.
  EXPECT_EQ(values("x = char(8364); try, base64encode(x); catch, end; double([x base64encode(char(97))])"),
            (std::vector<double>{8364, 89, 81, 61, 61}));
}

} // namespace
