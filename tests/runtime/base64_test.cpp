// The lenient Base64 decoder: the RFC 4648 test vectors, separators anywhere, padding that ends
// the text, the room rule before each group, and texts that end inside a group.
#include <gtest/gtest.h>

#include <string>

#include "runtime/krn.h"

namespace {

struct Decoded {
  int32_t status;
  std::string bytes;
};

Decoded decode(const std::string &text, int32_t room = 64) {
  uint8_t out[64] = {};
  int32_t n = -1;
  const int32_t rc = KRNDecodeBase64(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()),
                                     out, room, &n);
  return {rc, rc == 0 ? std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(n)) : ""};
}

TEST(Base64Decoding, StandardVectors) {
  const struct {
    const char *text, *bytes;
  } cases[] = {
      {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},           {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
      {"TWFu", "Man"},  {"TWE=", "Ma"},        {"TQ==", "M"},
  };
  for (const auto &c : cases) {
    const Decoded d = decode(c.text);
    EXPECT_EQ(d.status, 0) << c.text;
    EXPECT_EQ(d.bytes, c.bytes) << c.text;
  }
}

TEST(Base64Decoding, SeparatorsAreSkippedAndPaddingEndsTheText) {
  EXPECT_EQ(decode("Zm9v\nYmFy").bytes, "foobar");
  EXPECT_EQ(decode(" Z m9\r\nvY mFy \n").bytes, "foobar");
  EXPECT_EQ(decode("TQ==TWFu").bytes, "M"); // the rest after padding is ignored
  EXPECT_EQ(decode("Zm9vYmFy\n").bytes, "foobar"); // a trailing line end adds nothing
}

TEST(Base64Decoding, RoomIsCheckedBeforeEachGroup) {
  EXPECT_EQ(decode("Zm9vYmFy", 6).status, 0);
  EXPECT_EQ(decode("Zm9vYmFy", 5).status, KRNErrDataOverflow);
  EXPECT_EQ(decode("Zg==", 2).status, KRNErrDataOverflow);
}

TEST(Base64Decoding, ATextEndingInsideAGroupReadsAsPadded) {
  EXPECT_EQ(decode("Zm9vYmE").bytes, "fooba");
  EXPECT_EQ(decode("Zm9vYg").bytes, "foob");
  EXPECT_EQ(decode("Zm9vY").bytes, "foo"); // six bits make no byte
}

TEST(Base64Decoding, OneGroupReportsItsBytesAndPosition) {
  const std::string text = "\nTWE=rest";
  uint8_t out[3] = {};
  int32_t pos = 0, n = 0;
  KRNDecodeBase64ThreeBytes(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), &pos,
                            out, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(out[0], 'M');
  EXPECT_EQ(out[1], 'a');
}

} // namespace
