// Conversions between strings and bytes: utf8encode and utf8decode (16-bit code units to UTF-8
// and back, surrogates encoded one by one) and base64encode and base64decode (RFC 4648 alphabet
// and padding, lines of 60 characters).
//
// Every result is written once, straight into the value it becomes: the UTF-8 functions count
// their output first and push an array of exactly that size; the base64 functions write into a
// string reservation at the data top. Malformed UTF-8 is never an error: offending bytes are
// dropped. Integer arrays give every byte of every element (little-endian) to base64.
#include <cstring>

#include "numerics/utilities/byte_arguments.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int32_t kLineLength = 60;

int32_t utf8Length(uint16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the character at *i (advanced past what it used); false when the byte is dropped.
bool decodeOne(const uint8_t *b, int64_t n, int64_t *i, uint16_t *c) {
  const uint8_t lead = b[*i];
  if (lead < 0x80) {
    *c = lead;
    *i += 1;
    return true;
  }
  if ((lead & 0xE0) == 0xC0 && *i + 1 < n && isContinuation(b[*i + 1])) {
    *c = static_cast<uint16_t>(((lead << 6) & 0x7C0) | (b[*i + 1] & 63));
    *i += 2;
    return true;
  }
  if ((lead & 0xF0) == 0xE0 && *i + 2 < n && isContinuation(b[*i + 1]) && isContinuation(b[*i + 2])) {
    *c = static_cast<uint16_t>(((lead & 15) << 12) | ((b[*i + 1] << 6) & 0xFC0) | (b[*i + 2] & 63));
    *i += 3;
    return true;
  }
  *i += 1;
  return false;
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
  if (const int32_t rc = numlib::ArgumentBytes(ctx, 0, &in, &count)) return rc;
  if (count > 0x7fffffff) return KRNErrDataOverflow;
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
  const uint16_t *units = static_cast<const uint16_t *>(data);
  int64_t count = 0;
  for (int32_t i = 0; i < numel; ++i) count += utf8Length(units[i]);
  if (count > 0x7fffffff) return KRNErrDataOverflow;
  const int32_t dims[2] = {count > 0 ? 1 : 0, static_cast<int32_t>(count)};
  void *pushed = nullptr;
  if (const int32_t rc = KRN_PushIntArray(ctx, 2, dims, 1, true, &pushed)) return rc;
  KRN_GetIntArray(ctx, 1, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data); // after the push
  units = static_cast<const uint16_t *>(data);
  uint8_t *out = static_cast<uint8_t *>(pushed);
  for (int32_t i = 0; i < numel; ++i) {
    const uint16_t c = units[i];
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<uint8_t>(0xC0 + (c >> 6));
      *out++ = static_cast<uint8_t>(0x80 + (c & 63));
    } else {
      *out++ = static_cast<uint8_t>(0xE0 + (c >> 12));
      *out++ = static_cast<uint8_t>(0x80 + ((c >> 6) & 63));
      *out++ = static_cast<uint8_t>(0x80 + (c & 63));
    }
  }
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
  int32_t count = 0;
  uint16_t c = 0;
  for (int64_t i = 0; i < numel;)
    if (decodeOne(bytes, numel, &i, &c)) ++count;
  uint16_t *out = nullptr;
  if (const int32_t rc = KRN_PushCharString(ctx, count, &out)) return rc;
  KRN_GetIntArray(ctx, 1, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data); // after the push
  bytes = static_cast<const uint8_t *>(data);
  for (int64_t i = 0; i < numel;)
    if (decodeOne(bytes, numel, &i, &c)) *out++ = c;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
