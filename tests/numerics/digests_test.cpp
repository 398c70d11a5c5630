// MD5 and SHA-1: the test suites published with RFC 1321 and FIPS 180-1 (the million-letter
// message through the kernels), messages that end just before and after the 56-byte padding
// boundary, 8-bit text and every byte of wide integer elements against Python's hashlib, text
// beyond 8 bits refused, and digests of what remains in a stream served by a read hook.
#include <algorithm>
#include <cstring>
#include <string>

#include "numerics/utilities/digests.h"
#include "tests/numerics/numerics_fixture.h"

namespace {

// Hashes the whole message in one MD5Process call, then finishes it and returns the 32-character
// lowercase hex digest that the expected values are written in.
std::string md5Of(const std::string &message) {
  MD5State s;
  MD5Init(&s);
  MD5Process(&s, reinterpret_cast<const uint8_t *>(message.data()), static_cast<int64_t>(message.size()));
  MD5End(&s);
  // The buffer holds exactly the digest characters, and the string is built with an explicit
  // length, so no terminator is read.
  char out[32];
  MD5GetDigest(&s, out);
  return std::string(out, 32);
}

// Feeds the message to SHA-1 in pieces of at most piece bytes so that buffering across block
// boundaries is tested. A piece of 0 means one single call. For example, 1,000,000 bytes in pieces
// of 37 take 27,027 full pieces and a final 1-byte piece.
std::string sha1Of(const std::string &message, size_t piece = 0) {
  Sha1State s;
  Sha1Init(&s);
  // size + 1 keeps the step nonzero and makes the loop run once. For the empty message it runs
  // zero times, so Sha1Process is never called.
  if (piece == 0) piece = message.size() + 1;
  // The min trims the last piece to the bytes that remain.
  for (size_t at = 0; at < message.size(); at += piece)
    Sha1Process(&s, reinterpret_cast<const uint8_t *>(message.data()) + at,
                static_cast<int64_t>(std::min(piece, message.size() - at)));
  Sha1End(&s);
  char out[40];
  Sha1GetDigest(&s, out);
  return std::string(out, 40);
}

TEST(DigestKernels, PublishedSuites) {
  const struct {
    std::string message;
    const char *md5;
  } rfc1321[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto &c : rfc1321) EXPECT_EQ(md5Of(c.message), c.md5) << c.message.substr(0, 20);
  EXPECT_EQ(sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1Of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // Must give the same digest as the single call above, which shows that partial blocks carry over
  // between Process calls.
  EXPECT_EQ(sha1Of(std::string(1000000, 'a'), 37), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"); // in pieces
  EXPECT_EQ(sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Padding adds a 0x80 byte and an 8-byte length. So 55 bytes still fit one 64-byte block (55 + 1 +
// 8 = 64), while 56 spill into a second block. Likewise 119 fits two blocks and 120 needs three.
// 63, 64 and 65 straddle a full block.
TEST(DigestKernels, PaddingBoundaries) {
  const struct {
    size_t length;
    const char *md5, *sha1;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {56, "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {63, "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {64, "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {65, "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {119, "8a7bd0732ed6a28ce75f6dabc90e1613", "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537", "f34c1488385346a55709ba056ddd08280dd4c6d6"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(md5Of(std::string(c.length, 'a')), c.md5) << c.length;
    EXPECT_EQ(sha1Of(std::string(c.length, 'a')), c.sha1) << c.length;
  }
}

// A stream served from a string by a "+read" hook.
struct StreamText {
  // Only reads on this descriptor are served. The tests call md5(7) and sha1(7) to reach it.
  int32_t fd = 7;
  std::string text;
  // Read position into text. Setting it before a digest skips a prefix.
  size_t at = 0;
  int32_t chunk = 5; // bytes per read, to make the digest read several times
};

// Each read copies the least of the requested length, chunk and what remains. For example, the
// 19-byte "the quick brown fox" comes in reads of 5, 5, 5 and 4, then a read of 0.
int32_t readStream(KRNContext *, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread, void *ud) {
  StreamText *s = static_cast<StreamText *>(ud);
  // Other descriptors are passed on to later hooks.
  if (fd != s->fd) return KRNHookPassOn;
  const size_t n = std::min({static_cast<size_t>(len), static_cast<size_t>(s->chunk), s->text.size() - s->at});
  std::memcpy(buf, s->text.data() + s->at, n);
  s->at += n;
  *nread = static_cast<int32_t>(n);
  // A read that copies nothing is reported as end of stream.
  return n == 0 ? KRNErrEof : KRNOk;
}

class DigestsTest : public NumericsTest {
protected:
  StreamText stream7;

  // disp output, with trailing newlines removed so it compares equal to a bare digest.
  std::string text(const std::string &expr) {
    std::string s = output("disp(" + expr + ")");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
};

TEST_F(DigestsTest, ArgumentsOfEveryKind) {
  EXPECT_EQ(text("md5('')"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(text("md5('abc')"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(text("md5(uint8([97 98 99]))"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(text("sha1('abc')"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(text("sha1(int8([97 98 99]))"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 8-bit text is its bytes (hashlib of bytes 233, of 0..255, of 0 255 128).
  EXPECT_EQ(text("md5(char(233))"), "3406877694691ddd1dfb0aca54681407");
  EXPECT_EQ(text("sha1(char(233))"), "1599e9fa41ec68c80230491902786bee889f5bcb");
  EXPECT_EQ(text("md5(char(0:255))"), "e2c865db4162bed963bfaa9ef6ac18f0");
  EXPECT_EQ(text("sha1(uint8(0:255))"), "4916d6bdb7f78e6803698cab32d1586ea457dfc8");
  EXPECT_EQ(text("md5(uint8([0 255 128]))"), "4fd64cb80c3f86e1e9d0f559af8b370f");
  EXPECT_EQ(text("sha1(char([0 255 128]))"), "e4bc8a01806054986edd720593bc12f760eca5b9");
  // A character beyond 255 is no byte: utf8encode it first.
  EXPECT_EQ(status("md5(char(8364))"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("sha1(['abc' char(256)])"), KRNErrOutOfRangeArg);
  EXPECT_EQ(text("md5(utf8encode(char(8364)))"), md5Of("\xe2\x82\xac"));
  // 258 is 0x0102, and the expected bytes 02 01 01 00 show each element hashed low byte first.
  EXPECT_EQ(text("md5(uint16([258 1]))"), md5Of(std::string("\x02\x01\x01\x00", 4))); // every byte
  // A logical is hashed as the single byte 1.
  EXPECT_EQ(text("md5(true)"), md5Of(std::string("\x01", 1)));
  // The digest is a 1-by-40 character row.
  EXPECT_EQ(values("size(sha1('x'))"), (std::vector<double>{1, 40}));
  EXPECT_EQ(status("md5({1})"), KRNErrWrongArgTypes);
  // A numeric vector is rejected, while a whole scalar is taken as a stream descriptor.
  EXPECT_EQ(status("md5([1 2])"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("md5(1.5)"), KRNErrNonIntArg);
  // No hook serves descriptor 9, so the pass-on status reaches the caller.
  EXPECT_EQ(status("md5(9)"), KRNHookPassOn); // no stream 9
}

TEST_F(DigestsTest, StreamsAreReadToTheirEnd) {
  stream7.text = "the quick brown fox";
  // stream7 is the user data that readStream receives.
  addTable({hookRecord("+read", KRNHookFunction(readStream), &stream7)});
  EXPECT_EQ(text("md5(7)"), md5Of("the quick brown fox"));
  // The position stays at the end after the first digest, so the second one hashes the empty
  // message.
  EXPECT_EQ(text("md5(7)"), md5Of("")); // nothing left
  stream7.text = std::string(200, 'a');
  // Starting at 3 leaves 197 of the 200 bytes to be hashed.
  stream7.at = 3;
  EXPECT_EQ(text("sha1(7)"), sha1Of(std::string(197, 'a')));
}

} // namespace
