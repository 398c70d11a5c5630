// Conversions between strings and bytes: utf8encode and utf8decode (16-bit code units to UTF-8
// and back) and base64encode and base64decode (RFC 4648 alphabet and padding, lines of 60
// characters).
//
// Every result is written once, straight into the value it becomes: the UTF-8 functions count
// their output first and push an array of exactly that size; the base64 functions write into a
// string reservation at the data top.
//
// UTF-8 is strict both ways. A surrogate pair is one 4-byte sequence and a lone surrogate unit
// becomes U+FFFD. Malformed input is never an error, it is dropped a byte at a time: overlong
// forms, encoded surrogates, code points beyond U+10FFFF, stray continuation bytes and truncated
// sequences give nothing. The one exception is an encoded high surrogate followed at once by an
// encoded low one (what the encoder once wrote for a pair): it decodes to its pair.
//
// base64decode takes only base64: letters, digits, "+" and "/", then at most the padding that
// completes the last group; blanks, tabs and line ends are skipped anywhere. Anything else gives
// 107 before the text is decoded by the runtime's decoder (which, for the files embedded in
// documents, stays lenient). Characters beyond 255 cannot be bytes: base64encode refuses them
// with 103. Integer arrays give every byte of every element (little-endian).
#include <cstring>

#include "numerics/utilities/byte_arguments.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int32_t kLineLength = 60;

constexpr uint16_t kReplacement = 0xFFFD;

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Writes the UTF-8 of code point c at out (when out is not null); returns its length.
int32_t putCodePoint(uint32_t c, uint8_t *out) {
  const int32_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  if (out) {
    static constexpr uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int32_t k = n - 1; k > 0; --k, c >>= 6) out[k] = static_cast<uint8_t>(0x80 | (c & 63));
    out[0] = static_cast<uint8_t>(kLead[n] | c);
  }
  return n;
}

// Encodes the n units into out, or only counts the bytes when out is null: a high surrogate
// followed by a low one is one code point, a lone surrogate is U+FFFD.
int64_t encodeUnits(const uint16_t *units, int32_t n, uint8_t *out) {
  int64_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      c = kReplacement;
    }
    count += putCodePoint(c, out ? out + count : nullptr);
  }
  return count;
}

// The range the second byte of a sequence must lie in, by its lead byte (which excludes
// overlong forms, encoded surrogates and code points beyond U+10FFFF); {1, 0} for a lead byte
// that starts no sequence.
struct SecondByteRange {
  uint8_t low, high;
};

SecondByteRange secondByteRange(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF};
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {1, 0};
}

int32_t sequenceLength(uint8_t lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The unit of the 3-byte encoding of a surrogate at b, or 0 when b holds none of the given half.
uint32_t encodedSurrogate(const uint8_t *b, int64_t left, bool high) {
  if (left < 3 || b[0] != 0xED || !isContinuation(b[2])) return 0;
  if (high ? (b[1] < 0xA0 || b[1] > 0xAF) : (b[1] < 0xB0 || b[1] > 0xBF)) return 0;
  return 0xD000u | ((b[1] & 63u) << 6) | (b[2] & 63u);
}

// Decodes the character at *i (advanced past what it used) into units; returns how many units
// (0 when the byte at *i is dropped, 2 for a surrogate pair).
int32_t decodeOne(const uint8_t *b, int64_t n, int64_t *i, uint16_t units[2]) {
  const uint8_t lead = b[*i];
  if (lead < 0x80) {
    units[0] = lead;
    *i += 1;
    return 1;
  }
  const uint32_t high = encodedSurrogate(b + *i, n - *i, true);
  const uint32_t low = high ? encodedSurrogate(b + *i + 3, n - *i - 3, false) : 0;
  if (low) {
    units[0] = static_cast<uint16_t>(high);
    units[1] = static_cast<uint16_t>(low);
    *i += 6;
    return 2;
  }
  const SecondByteRange second = secondByteRange(lead);
  const int32_t length = sequenceLength(lead);
  bool whole = *i + length <= n && b[*i + 1] >= second.low && b[*i + 1] <= second.high;
  for (int32_t k = 2; whole && k < length; ++k) whole = isContinuation(b[*i + k]);
  if (!whole) {
    *i += 1;
    return 0;
  }
  uint32_t c = lead & (0x7Fu >> length);
  for (int32_t k = 1; k < length; ++k) c = (c << 6) | (b[*i + k] & 63u);
  *i += length;
  if (c < 0x10000) {
    units[0] = static_cast<uint16_t>(c);
    return 1;
  }
  units[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
  units[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return 2;
}

bool isBase64Letter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isBase64Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// 0 when text is base64 as base64decode takes it, else 107: a character outside the alphabet,
// "=" and the blanks; text after the padding; padding that completes no group of two or three
// characters, or more of it than the group lacks; a last group of one character (six bits make
// no byte). A last group without its padding reads as padded.
int32_t checkBase64(const uint8_t *text, int64_t n) {
  int64_t letters = 0, padding = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t c = text[i];
    if (isBase64Blank(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (!isBase64Letter(c) || padding > 0) return KRNErrBadArg;
    ++letters;
  }
  const int64_t last = letters % 4;
  if (last == 1) return KRNErrBadArg;
  if (padding > 0 && (last == 0 || last + padding > 4)) return KRNErrBadArg;
  return KRNOk;
}

int32_t base64Encode(KRNContext *ctx) {
  uint8_t *in = nullptr;
  int64_t count = 0;
  if (const int32_t rc = numlib::ArgumentBytes(ctx, 0, &in, &count)) return rc;
  int32_t room = -1;
  void *reserved = nullptr;
  if (const int32_t rc = KRN_BeginPushString(ctx, &room, &reserved)) return rc;
  uint8_t *out = static_cast<uint8_t *>(reserved);
  int32_t p = 0;
  for (int64_t i = 0; i < count; i += 3) {
    if (room - p < 5) { // a line feed and a group
      KRN_RemoveObjects(ctx, 0, 1);
      return KRNErrDataOverflow;
    }
    if (p % (kLineLength + 1) == kLineLength) out[p++] = '\n';
    const int64_t left = count - i;
    const uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (left > 1 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0) |
                       (left > 2 ? in[i + 2] : 0);
    out[p++] = static_cast<uint8_t>(kAlphabet[(v >> 18) & 63]);
    out[p++] = static_cast<uint8_t>(kAlphabet[(v >> 12) & 63]);
    out[p++] = static_cast<uint8_t>(left > 1 ? kAlphabet[(v >> 6) & 63] : '=');
    out[p++] = static_cast<uint8_t>(left > 2 ? kAlphabet[v & 63] : '=');
  }
  if (const int32_t rc = KRN_EndPushString(ctx, p)) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t base64Decode(KRNContext *ctx) {
  uint8_t *in = nullptr;
  int64_t count = 0;
  if (const int32_t rc = numlib::ArgumentBytes(ctx, 0, &in, &count))
    return rc == KRNErrOutOfRangeArg ? KRNErrBadArg : rc; // a character beyond 255 is no base64
  if (count > 0x7fffffff) return KRNErrDataOverflow;
  if (const int32_t rc = checkBase64(in, count)) return rc;
  int32_t room = -1;
  void *reserved = nullptr;
  if (const int32_t rc = KRN_BeginPushString(ctx, &room, &reserved)) return rc;
  int32_t n = 0;
  if (KRNDecodeBase64(in, static_cast<int32_t>(count), static_cast<uint8_t *>(reserved), room, &n) != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNErrDataOverflow;
  }
  if (const int32_t rc = KRN_EndPushString(ctx, n)) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

} // namespace

int32_t XF_Base64EnDecode(KRNContext *ctx, int32_t, int32_t, void *userData) {
  return reinterpret_cast<uintptr_t>(userData) == 'e' ? base64Encode(ctx) : base64Decode(ctx);
}

int32_t XF_EncodeUtf8(KRNContext *ctx, int32_t, int32_t, void *) {
  if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongArgTypes;
  int32_t numel = 0, elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) != KRNOk)
    return KRNErrWrongArgTypes;
  int64_t count = encodeUnits(static_cast<const uint16_t *>(data), numel, nullptr);
  if (count > 0x7fffffff) return KRNErrDataOverflow;
  const int32_t dims[2] = {count > 0 ? 1 : 0, static_cast<int32_t>(count)};
  void *pushed = nullptr;
  if (const int32_t rc = KRN_PushIntArray(ctx, 2, dims, 1, true, &pushed)) return rc;
  KRN_GetIntArray(ctx, 1, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data); // after the push
  encodeUnits(static_cast<const uint16_t *>(data), numel, static_cast<uint8_t *>(pushed));
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_DecodeUtf8(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t numel = 0, elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) != KRNOk || elsize != 1)
    return KRNErrWrongArgTypes;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  int32_t count = 0; // never more units than bytes
  uint16_t units[2];
  for (int64_t i = 0; i < numel;) count += decodeOne(bytes, numel, &i, units);
  uint16_t *out = nullptr;
  if (const int32_t rc = KRN_PushCharString(ctx, count, &out)) return rc;
  KRN_GetIntArray(ctx, 1, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data); // after the push
  bytes = static_cast<const uint8_t *>(data);
  for (int64_t i = 0; i < numel;) {
    const int32_t got = decodeOne(bytes, numel, &i, units);
    for (int32_t k = 0; k < got; ++k) *out++ = units[k];
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
