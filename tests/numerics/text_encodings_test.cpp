// UTF-8 and base64 from the language: the RFC 4648 vectors both ways, line breaks every 60
// characters, every byte of wide integer elements, malformed UTF-8 dropped byte by byte, and
// the argument classes each function refuses.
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
  // Characters above 255 give their low byte; 16-bit elements give both bytes, low first.
  EXPECT_EQ(chars("base64encode(char(256 + 97))"), "YQ==");
  EXPECT_EQ(chars("base64encode(uint16(258))"), "AgE=");
  EXPECT_EQ(chars("base64encode(int32([1 256]))"), "AQAAAAABAAA=");
  EXPECT_EQ(chars("base64encode(uint8([0 255]))"), "AP8=");
  EXPECT_EQ(values("double(base64decode(uint8('YWJj')))"), (std::vector<double>{97, 98, 99}));
}

TEST_F(TextEncodingsTest, Utf8) {
  EXPECT_EQ(values("double(utf8encode(char(233)))"), (std::vector<double>{195, 169}));
  EXPECT_EQ(values("double(utf8encode(char(8364)))"), (std::vector<double>{226, 130, 172}));
  EXPECT_EQ(values("double(utf8encode(['A' char(55357) char(56832)]))"),
            (std::vector<double>{65, 237, 160, 189, 237, 184, 128})); // surrogates one by one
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
}

} // namespace
