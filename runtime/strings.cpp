// Strings on the value stack: pushing bytes, 16-bit units, UTF-8 and platform multibyte text as
// char arrays, the two-phase pushes that let a caller write text straight into the data stack,
// and reading char arrays back as bytes.
//
// A string is a char array (tag 4, code 130) of 1 x n 16-bit units; the empty string is 0 x 0.
// A two-phase push reserves a 1 x L char array whose elements the caller fills; between Begin
// and End nothing else may be pushed. The End functions replace the reservation by the final
// array at the same address (both headers are two units long).
#include <cstring>

#include "runtime/charset.h"
#include "runtime/kru.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Characters granted by the reservation on top (its second dimension).
int32_t reservedLength(KRNContext *ctx) {
  const uint32_t *h = typedHeader(dataAt(ctx, 0));
  return static_cast<int32_t>(h[3]);
}

int32_t beginReservation(KRNContext *ctx, int32_t *len, void **data) {
  int32_t request = *len;
  const int64_t freeUnits = static_cast<int64_t>(ctx->dataCapacity) - ctx->dataTop;
  // The whole room, as much of it as one char array may hold (a large data stack holds more).
  if (request == -1 || request == -2) {
    int64_t whole = request == -1 ? 4 * freeUnits - 24 : 2 * freeUnits;
    if (whole > KRNMaxIntArrayElements) whole = KRNMaxIntArrayElements;
    request = static_cast<int32_t>(whole);
  }
  if (request < 0) request = 0;
  uint16_t *p = nullptr;
  int32_t rc = KRN_PushCharString(ctx, request, &p);
  if (rc != KRNOk) return rc;
  *len = request;
  if (data) *data = p;
  return KRNOk;
}

// Removes the reservation on top and pushes a 1 x len char array in its place.
int32_t replaceReservation(KRNContext *ctx, int32_t len, uint16_t **units) {
  if (len < 0) len = 0;
  if (len > reservedLength(ctx)) return KRNErrObjectTooLarge;
  popValue(ctx);
  return KRN_PushCharString(ctx, len, units);
}

// Decodes nbytes written into the reservation on top, with the UTF-8 scanner (utf8) or the
// context's multibyte decoder, into the final char array.
int32_t endDecodedPush(KRNContext *ctx, int32_t nbytes, bool utf8) {
  if (nbytes < 0) nbytes = 0;
  if (nbytes > 2 * reservedLength(ctx)) return KRNErrObjectTooLarge;
  popValue(ctx);
  const int32_t byteDims[2] = {nbytes > 0 ? 1 : 0, nbytes};
  void *bytesPtr = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, 2, byteDims, 1, true, &bytesPtr);
  if (rc != KRNOk) return rc;
  int32_t room = -1;
  void *unitsPtr = nullptr;
  rc = KRN_BeginPushWString(ctx, &room, &unitsPtr);
  if (rc != KRNOk) return rc;
  const uint8_t *bytes = static_cast<const uint8_t *>(bytesPtr);
  uint16_t *units = static_cast<uint16_t *>(unitsPtr);
  const KRNMBDecoderFn decoder = utf8 ? nullptr : ctx->mbDecoder;
  int32_t count = 0;
  if (utf8 || decoder != nullptr) {
    if (nbytes > 0) {
      if (room < 1) return KRNErrDataOverflow;
      for (int32_t p = 0;;) {
        const int32_t before = p;
        if (utf8) KRNUtilDecodeUtf8(bytes, nbytes, &p, &units[count]);
        else decoder(bytes, &units[count], &p, nbytes);
        if (p <= before) p = before + 1; // every call consumes at least one byte
        ++count;
        if (p >= nbytes) break;
        if (count >= room) return KRNErrDataOverflow;
      }
      if (room <= count) return KRNErrDataOverflow;
    }
  } else {
    if (nbytes > room) return KRNErrDataOverflow;
    for (int32_t i = 0; i < nbytes; ++i) units[i] = bytes[i];
    count = nbytes;
  }
  rc = KRN_EndPushWString(ctx, count);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

bool isCharArrayOfUnits(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  return isBinary(d[0]) && d[2] == KRNTagChar && typedHeader(dataAt(ctx, index))[0] == KRNElUInt16;
}

int32_t charCount(KRNContext *ctx, int32_t index) {
  int32_t numel = 0;
  KRN_GetArraySize(ctx, index, nullptr, nullptr, &numel);
  return numel;
}

} // namespace

int32_t KRN_PushString(KRNContext *ctx, int32_t len, const uint8_t *s) {
  if (len < 0) len = KRUStringLength(s);
  uint16_t *units = nullptr;
  int32_t rc = KRN_PushCharString(ctx, len, &units);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < len; ++i) units[i] = s[i];
  return KRNOk;
}

int32_t KRN_PushWString(KRNContext *ctx, int32_t len, const uint16_t *s) {
  if (len < 0)
    for (len = 0; s[len] != 0;) ++len;
  uint16_t *units = nullptr;
  int32_t rc = KRN_PushCharString(ctx, len, &units);
  if (rc != KRNOk) return rc;
  if (len > 0) std::memcpy(units, s, 2 * static_cast<size_t>(len));
  return KRNOk;
}

int32_t KRN_BeginPushString(KRNContext *ctx, int32_t *len, void **data) {
  return beginReservation(ctx, len, data);
}

int32_t KRN_EndPushString(KRNContext *ctx, int32_t len) {
  uint16_t *units = nullptr;
  int32_t rc = replaceReservation(ctx, len, &units);
  if (rc != KRNOk) return rc;
  // The caller wrote one byte per character at the same address: widen from the last.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(units);
  for (int32_t i = len; i-- > 0;) units[i] = bytes[i];
  return KRNOk;
}

int32_t KRN_BeginPushWString(KRNContext *ctx, int32_t *len, void **data) {
  return beginReservation(ctx, len, data);
}

int32_t KRN_EndPushWString(KRNContext *ctx, int32_t len) {
  return replaceReservation(ctx, len, nullptr);
}

int32_t KRN_BeginPushUtf8String(KRNContext *ctx, int32_t *len, uint8_t **data) {
  const bool wholeRoom = *len < 0;
  void *p = nullptr;
  int32_t rc = beginReservation(ctx, len, &p);
  if (rc != KRNOk) return rc;
  if (wholeRoom) *len *= 2;
  if (data) *data = static_cast<uint8_t *>(p);
  return KRNOk;
}

int32_t KRN_EndPushUtf8String(KRNContext *ctx, int32_t nbytes) {
  return endDecodedPush(ctx, nbytes, true);
}

int32_t KRN_BeginPushByteString(KRNContext *ctx, int32_t *len, uint8_t **data) {
  return KRN_BeginPushUtf8String(ctx, len, data);
}

int32_t KRN_EndPushByteString(KRNContext *ctx, int32_t nbytes) {
  return endDecodedPush(ctx, nbytes, false);
}

namespace {

// One-shot decoded push: on failure the stack is left exactly as it was (the two-phase
// functions leave their intermediate values for a caller that abandons the operation; here
// nobody else could remove them).
int32_t pushDecoded(KRNContext *ctx, int32_t len, const uint8_t *bytes, bool utf8) {
  if (len < 0) len = KRUStringLength(bytes);
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  int32_t room = len;
  uint8_t *p = nullptr;
  int32_t rc = KRN_BeginPushUtf8String(ctx, &room, &p);
  if (rc == KRNOk) {
    if (len > 0) std::memcpy(p, bytes, static_cast<size_t>(len));
    rc = endDecodedPush(ctx, len, utf8);
  }
  if (rc != KRNOk) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
  }
  return rc;
}

} // namespace

int32_t KRN_PushUtf8String(KRNContext *ctx, int32_t len, const uint8_t *bytes) {
  return pushDecoded(ctx, len, bytes, true);
}

int32_t KRN_PushByteString(KRNContext *ctx, int32_t len, const uint8_t *bytes) {
  return pushDecoded(ctx, len, bytes, false);
}

int32_t KRN_GetString(KRNContext *ctx, int32_t index, uint8_t *buf, int32_t bufsize, int32_t *len) {
  if (!isCharArrayOfUnits(ctx, index)) return KRNErrWrongType;
  const int32_t n = charCount(ctx, index);
  if (len) *len = n;
  const int32_t fits = len ? bufsize : bufsize - 1;
  if (n > fits) return KRNErrObjectTooLarge;
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, index)));
  for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(units[i]);
  if (!len) buf[n] = 0;
  return KRNOk;
}

int32_t KRN_PopString(KRNContext *ctx, uint8_t *buf, int32_t bufsize, int32_t *len) {
  int32_t rc = KRN_GetString(ctx, 0, buf, bufsize, len);
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

int32_t KRN_ConvertStringInPlace(KRNContext *ctx, int32_t index, uint8_t **str, int32_t *len) {
  if (!isCharArrayOfUnits(ctx, index)) return KRNErrWrongType;
  const int32_t n = charCount(ctx, index);
  uint8_t *elements = typedElements(dataAt(ctx, index));
  const uint16_t *units = reinterpret_cast<const uint16_t *>(elements);
  for (int32_t i = 0; i < n; ++i) elements[i] = static_cast<uint8_t>(units[i]);
  if (n > 0) elements[n] = 0;
  *str = elements;
  if (len) *len = n;
  return KRNOk;
}

namespace {

// Encodes the char array at depth index into the free room above a 1x1 uint8 array, then turns
// that area into the final uint8 row vector on top. Returns the byte count (without NUL).
int32_t encodeToBytes(KRNContext *ctx, int32_t index, bool addNul, int32_t *count) {
  static const int32_t one[2] = {1, 1};
  void *first = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, 2, one, 1, true, &first);
  if (rc != KRNOk) return rc;
  uint8_t *out = static_cast<uint8_t *>(first);
  uint32_t freeBytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &freeBytes, nullptr);
  const int32_t room = freeBytes > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(freeBytes);
  const int32_t n = charCount(ctx, index + 1);
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, index + 1)));
  if (n > 0 && room < 3) {
    popValue(ctx);
    return KRNErrDataOverflow;
  }
  int32_t q = 0;
  for (int32_t i = 0; i < n; ++i) {
    ctx->mbEncoder(units[i], out, &q, room);
    if (i + 1 < n && q + 3 > room) {
      popValue(ctx);
      return KRNErrDataOverflow;
    }
  }
  popValue(ctx);
  if (addNul) out[q] = 0;
  const int32_t total = q + (addNul ? 1 : 0);
  const int32_t dims[2] = {total > 0 ? 1 : 0, total};
  void *again = nullptr;
  rc = KRN_PushIntArray(ctx, 2, dims, 1, true, &again);
  if (rc != KRNOk) return rc;
  *count = q;
  return KRNOk;
}

int32_t narrowToBytes(KRNContext *ctx, int32_t index, bool addNul, int32_t *count) {
  const int32_t n = charCount(ctx, index);
  const int32_t total = n + (addNul ? 1 : 0);
  const int32_t dims[2] = {total > 0 ? 1 : 0, total};
  void *p = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, 2, dims, 1, true, &p);
  if (rc != KRNOk) return rc;
  uint8_t *out = static_cast<uint8_t *>(p);
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, index + 1)));
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(units[i]);
  if (addNul) out[n] = 0;
  *count = n;
  return KRNOk;
}

} // namespace

int32_t KRN_ConvertStringToBytes(KRNContext *ctx, int32_t index, bool addNul, uint8_t **ptr,
                                 int32_t *len) {
  if (!isCharArrayOfUnits(ctx, index)) return KRNErrWrongType;
  int32_t count = 0;
  int32_t rc = ctx->mbEncoder ? encodeToBytes(ctx, index, addNul, &count)
                              : narrowToBytes(ctx, index, addNul, &count);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, index + 1, 1);
  if (index > 0) KRN_RollObjectsN(ctx, index + 1, index);
  if (ptr) *ptr = typedElements(dataAt(ctx, index));
  if (len) *len = count;
  return KRNOk;
}
