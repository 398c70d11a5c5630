// Base64 decoding: groups of four characters of the RFC 4648 alphabet into three bytes.
//
// The decoder never reads at or beyond len and never writes beyond the room it is given. It is
// lenient: characters outside "0".."z" other than "+", "/" and "=" are skipped wherever they
// stand (line breaks, blanks); every candidate that is not a letter, a digit or "+" counts 63;
// "=" in the third or fourth place of a group drops the bytes it pads, and a group of fewer than
// three bytes ends the text. A text that ends inside a group reads as padded; a lone last
// character (six bits) gives no byte.
#include "runtime/krn.h"

namespace {

bool isCandidate(uint8_t c) { return (c >= '0' && c <= 'z') || c == '+' || c == '/' || c == '='; }

uint32_t sextet(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
  return c == '+' ? 62u : 63u;
}

} // namespace

void KRNDecodeBase64ThreeBytes(const uint8_t *text, int32_t len, int32_t *pos, uint8_t *out, int32_t *n) {
  uint32_t value = 0;
  bool padded[4] = {};
  int32_t found = 0;
  for (int32_t k = 0; k < 4; ++k) {
    while (*pos < len && !isCandidate(text[*pos])) ++*pos;
    uint8_t c = '='; // a text that ends inside a group reads as padded
    if (*pos < len) {
      c = text[(*pos)++];
      ++found;
    }
    padded[k] = c == '=';
    value = (value << 6) | sextet(c);
  }
  if (found < 2) { // one character holds six bits: no whole byte
    *n = 0;
    return;
  }
  out[0] = static_cast<uint8_t>(value >> 16);
  *n = 1;
  if (padded[2]) return;
  out[1] = static_cast<uint8_t>(value >> 8);
  *n = 2;
  if (padded[3]) return;
  out[2] = static_cast<uint8_t>(value);
  *n = 3;
}

int32_t KRNDecodeBase64(const uint8_t *text, int32_t len, uint8_t *out, int32_t outSize, int32_t *outLen) {
  int32_t pos = 0, count = 0;
  while (pos < len) {
    if (count + 3 > outSize) return KRNErrDataOverflow;
    int32_t n = 0;
    KRNDecodeBase64ThreeBytes(text, len, &pos, out + count, &n);
    count += n;
    if (n < 3) break;
  }
  *outLen = count;
  return KRNOk;
}
