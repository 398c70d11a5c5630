// MD5 and SHA-1 digests: the kernels of digests.h and the language functions md5 and sha1, which
// hash a string of characters from 0 to 255 (one byte each; a wider character is refused with
// 103), an integer or logical array (every byte of every element, little-endian) or what remains
// to be read from a stream, and return the digest as lower-case hexadecimal text.
//
// A stream is read in chunks as large as the free scratch storage, each hashed straight from it;
// the user-cancel poll runs after each chunk. Sandboxed code may not read host streams (403, as
// every stream built-in answers). Nothing is allocated: the state is a local record.
#include <cstring>

#include "numerics/utilities/byte_arguments.h"
#include "numerics/utilities/digests.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"
#include "runtime/stream_access.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int32_t kStreamControlBeforeRead = 7;

uint32_t rotateLeft(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

uint32_t loadLittle(const uint8_t *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t loadBig(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// MD5's sine-derived step constants and per-round rotations.
constexpr uint32_t kMD5Table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Adds bytes to a message: fills the partial block, transforms whole blocks from data, keeps the
// rest.
template <typename State, void (*Block)(State *, const uint8_t *)>
void process(State *s, const uint8_t *data, int64_t length) {
  s->length += static_cast<uint64_t>(length);
  if (s->fill > 0) {
    const int64_t take = length < 64 - s->fill ? length : 64 - s->fill;
    std::memcpy(s->buffer + s->fill, data, static_cast<size_t>(take));
    s->fill += static_cast<int32_t>(take);
    data += take;
    length -= take;
    if (s->fill < 64) return;
    Block(s, s->buffer);
    s->fill = 0;
  }
  for (; length >= 64; data += 64, length -= 64) Block(s, data);
  std::memcpy(s->buffer, data, static_cast<size_t>(length));
  s->fill = static_cast<int32_t>(length);
}

// Appends 0x80, zeros to 56 bytes modulo 64 and the bit count (8 bytes, in the given order).
template <typename State, void (*Block)(State *, const uint8_t *)> void finish(State *s, bool bigEndianCount) {
  const uint64_t bits = s->length * 8;
  s->buffer[s->fill++] = 0x80;
  if (s->fill > 56) {
    std::memset(s->buffer + s->fill, 0, static_cast<size_t>(64 - s->fill));
    Block(s, s->buffer);
    s->fill = 0;
  }
  std::memset(s->buffer + s->fill, 0, static_cast<size_t>(56 - s->fill));
  for (int i = 0; i < 8; ++i)
    s->buffer[56 + i] = static_cast<uint8_t>(bits >> (bigEndianCount ? 56 - 8 * i : 8 * i));
  Block(s, s->buffer);
  s->fill = 0;
}

void writeHex(uint8_t byte, char *out) {
  out[0] = kHexDigits[byte >> 4];
  out[1] = kHexDigits[byte & 15];
}

} // namespace

void MD5Init(MD5State *s) {
  *s = MD5State{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, 0, {}, 0};
}

void MD5Block(MD5State *s, const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = loadLittle(block + 4 * i);
  uint32_t a = s->word[0], b = s->word[1], c = s->word[2], d = s->word[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f = 0;
    int g = 0;
    switch (round) {
    case 0: f = (b & c) | (~b & d); g = i; break;
    case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
    case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
    default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotateLeft(a + f + kMD5Table[i] + x[g], kMD5Shift[round][i % 4]);
    a = t;
  }
  s->word[0] += a;
  s->word[1] += b;
  s->word[2] += c;
  s->word[3] += d;
}

void MD5Process(MD5State *s, const uint8_t *data, int64_t length) { process<MD5State, MD5Block>(s, data, length); }

void MD5End(MD5State *s) { finish<MD5State, MD5Block>(s, false); }

void MD5GetDigest(const MD5State *s, char out[32]) {
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) writeHex(static_cast<uint8_t>(s->word[w] >> (8 * k)), out + 8 * w + 2 * k);
}

void Sha1Init(Sha1State *s) {
  *s = Sha1State{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, 0, {}, 0};
}

void Sha1Block(Sha1State *s, const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = loadBig(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = s->word[0], b = s->word[1], c = s->word[2], d = s->word[3], e = s->word[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f = 0, k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const uint32_t t = rotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = t;
  }
  s->word[0] += a;
  s->word[1] += b;
  s->word[2] += c;
  s->word[3] += d;
  s->word[4] += e;
}

void Sha1Process(Sha1State *s, const uint8_t *data, int64_t length) { process<Sha1State, Sha1Block>(s, data, length); }

void Sha1End(Sha1State *s) { finish<Sha1State, Sha1Block>(s, true); }

void Sha1GetDigest(const Sha1State *s, char out[40]) {
  for (int w = 0; w < 5; ++w)
    for (int k = 0; k < 4; ++k) writeHex(static_cast<uint8_t>(s->word[w] >> (24 - 8 * k)), out + 8 * w + 2 * k);
}

namespace {

struct MD5Digest {
  typedef MD5State State;
  static constexpr int32_t kDigits = 32;
  static void init(State *s) { MD5Init(s); }
  static void update(State *s, const uint8_t *p, int64_t n) { MD5Process(s, p, n); }
  static void end(State *s) { MD5End(s); }
  static void digest(const State *s, char *out) { MD5GetDigest(s, out); }
};

struct Sha1Digest {
  typedef Sha1State State;
  static constexpr int32_t kDigits = 40;
  static void init(State *s) { Sha1Init(s); }
  static void update(State *s, const uint8_t *p, int64_t n) { Sha1Process(s, p, n); }
  static void end(State *s) { Sha1End(s); }
  static void digest(const State *s, char *out) { Sha1GetDigest(s, out); }
};

// Hashes what can still be read from stream fd. The console gives what was typed: before any of
// it was read its "input wanted" answer (503) goes back, so that the host hands a line over and
// the call is made again; once some was read, it ends what can be read without waiting.
template <typename D> int32_t hashStream(KRNContext *ctx, int32_t fd, typename D::State *state) {
  if (const int32_t rc = checkStreamAccess(ctx, fd)) return rc;
  int32_t ignoredInt = 0;
  uint8_t ignoredBool = 0;
  KRN_IOControl(ctx, fd, kStreamControlBeforeRead, 0, &ignoredInt, &ignoredBool);
  uint32_t bytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &scratch);
  if (bytes < 8) return KRNErrStackOverflow;
  const int32_t chunk = bytes > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(bytes);
  for (bool any = false;; any = true) {
    int32_t count = 0;
    const int32_t rc = KRN_Read(ctx, fd, static_cast<uint8_t *>(scratch), chunk, 0, &count);
    if (rc == KRNConsoleInput && any) return KRNOk;
    if (rc != KRNOk && rc != KRNErrEof) return rc;
    if (count > 0) D::update(state, static_cast<const uint8_t *>(scratch), count);
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
    // End of file, or a read that gives nothing (which would otherwise repeat forever).
    if (rc == KRNErrEof || count <= 0) return KRNOk;
  }
}

template <typename D> int32_t digestFunction(KRNContext *ctx) {
  typename D::State state;
  D::init(&state);
  uint8_t *bytes = nullptr;
  int64_t count = 0;
  const int32_t argRc = numlib::ArgumentBytes(ctx, 0, &bytes, &count);
  if (argRc == KRNOk) {
    D::update(&state, bytes, count);
    KRN_RemoveObjects(ctx, 0, 1);
  } else if (argRc != KRNErrWrongArgTypes) {
    return argRc;
  } else {
    // The stream number stays until the stream is read: a call that waits for console input is
    // made again with its argument.
    int32_t fd = 0;
    const int32_t rc = KRN_GetInt(ctx, 0, &fd);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    if (const int32_t readRc = hashStream<D>(ctx, fd, &state)) return readRc;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  D::end(&state);
  char text[D::kDigits];
  D::digest(&state, text);
  return KRN_PushString(ctx, D::kDigits, reinterpret_cast<const uint8_t *>(text));
}

} // namespace

int32_t XF_md5(KRNContext *ctx, int32_t, int32_t, void *) { return digestFunction<MD5Digest>(ctx); }
int32_t XF_sha1(KRNContext *ctx, int32_t, int32_t, void *) { return digestFunction<Sha1Digest>(ctx); }
