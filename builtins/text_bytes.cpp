// 16-bit text to the bytes that the host takes (`KRN_ConvertWTextToBytes`): line ends in the
// host's form and every other unit through the context's multibyte encoder (or its low byte).
//
// Owns no memory: it writes into the caller's buffer, which may hold the 16-bit text itself.
// Invariants: the bytes written never pass the next unit still to be read, and never reach the
// buffer's last byte, which stays for the terminating NUL. Units are read with memcpy, as text
// moved to an odd offset of the buffer is not aligned.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/context.h"

namespace {

// Appends the bytes of one unit at *pos: a line feed in the form of eolMode, else the unit
// through the encoder (which may use bytes up to limit) or as its low byte.
void appendUnit(KRNMBEncoderFn encoder, int32_t eolMode, uint16_t unit, uint8_t *buf, int32_t *pos,
                int32_t limit) {
  if (unit == '\n') {
    if (eolMode != 1) buf[(*pos)++] = '\r';
    if (eolMode != 0) buf[(*pos)++] = '\n';
    return;
  }
  if (encoder) {
    encoder(unit, buf, pos, limit);
    return;
  }
  buf[(*pos)++] = static_cast<uint8_t>(unit);
}

uint16_t unitAt(const uint8_t *bytes, int64_t i) {
  uint16_t u = 0;
  std::memcpy(&u, bytes + 2 * i, 2);
  return u;
}

} // namespace

int32_t KRN_ConvertWTextToBytes(KRNContext *ctx, int32_t eolMode, const uint16_t *wtext,
                                int32_t wlen, uint8_t *buf, int32_t bufSize, int32_t *outLen) {
  if (outLen) *outLen = 0;
  if (wlen < 0) wlen = 0;
  if (bufSize < 1) return wlen == 0 ? 1 : 0;
  const KRNMBEncoderFn encoder = ctx ? ctx->mbEncoder : nullptr;
  const uint8_t *src = reinterpret_cast<const uint8_t *>(wtext);
  const bool inPlace = src == buf;
  int32_t pos = 0;
  int32_t done = 0;
  bool cut = false;
  if (!encoder) {
    // Each unit takes at most two bytes and no more than it read, so in place is safe too.
    const int32_t considered = wlen < bufSize - 1 ? wlen : bufSize - 1;
    while (done < considered && bufSize - pos >= 3)
      appendUnit(nullptr, eolMode, unitAt(src, done++), buf, &pos, bufSize - 1);
  } else if (!inPlace) {
    while (done < wlen && bufSize - pos >= 5)
      appendUnit(encoder, eolMode, unitAt(src, done++), buf, &pos, bufSize - 1);
  } else {
    // The text moves to the end of the buffer first; the bytes then grow from the start.
    int64_t keep = wlen;
    if (2 * static_cast<int64_t>(wlen) + 5 >= bufSize) {
      keep = bufSize / 2 - 5;
      if (keep < 0) keep = 0;
      cut = keep < wlen;
    }
    const int64_t at = bufSize - 2 * keep;
    if (keep > 0) std::memmove(buf + at, buf, static_cast<size_t>(2 * keep));
    while (done < keep && at + 2 * static_cast<int64_t>(done) - pos > 4) {
      const uint16_t unit = unitAt(buf + at, done++);
      appendUnit(encoder, eolMode, unit, buf, &pos, bufSize - 1);
    }
  }
  buf[pos] = 0;
  if (outLen) *outLen = pos;
  return !cut && done == wlen ? 1 : 0;
}
