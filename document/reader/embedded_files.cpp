// Embedded files: the files a document carries in `embeddedfile` statements, opened by handler
// code with `efopen` and read with the engine's ordinary file functions through the hooks
// "+read", "+fclose", "+iocontrol" and "+write" (which refuses: embedded files are read-only).
// Text mode turns CR LF and lone CR into LF; base64 mode decodes the text group by group.
//
// The 32 streams are numbered from the first of a block of 1024 stream numbers reserved at the
// first `efopen`; until then no stream number is theirs. Each stream remembers the instance that
// opened it and always reads that instance's document; removing the instance closes its streams.
// Positions count the raw bytes of the block in text mode and the decoded bytes in base64 mode.
// The files opened are those of the document whose code calls `efopen`, also when another
// document or the console runs that code through a public handler.
#include <cstring>

#include "document/core/areas.h"
#include "document/core/document_functions.h"
#include "document/core/elements.h"
#include "runtime/frames.h"
#include "runtime/streams.h"

namespace {

constexpr int32_t kReservedFds = 1024;
constexpr int32_t kDiscardPiece = 16;

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

// The open stream of number fd, or null (the hook then passes the call on).
ZREmbeddedStream *streamOf(ZRContext *ctx, int32_t fd) {
  const int32_t first = ctx->embeddedFirstFd;
  if (first < 0 || fd < first || fd - first >= ZREmbeddedStreamCount) return nullptr;
  ZREmbeddedStream *s = &ctx->embedded[fd - first];
  return s->open ? s : nullptr;
}

// The bytes of the stream's block in its owner's document; null when the document is gone.
const uint8_t *blockOf(ZRContext *ctx, const ZREmbeddedStream &s) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, s.owner, &doc) != 0) return nullptr;
  const int64_t at = int64_t{doc} + s.textOffset;
  if (at < 0 || at + (s.length + 3) / 4 > ctx->elementsUsed) return nullptr;
  return reinterpret_cast<const uint8_t *>(ZRGetElements(ctx) + at);
}

void restart(ZREmbeddedStream *s) {
  s->position = s->pending = s->delivered = 0;
  s->ended = 0;
}

int32_t readText(ZREmbeddedStream *s, const uint8_t *text, uint8_t *buf, int32_t size, int32_t *count) {
  int32_t n = 0;
  while (s->position < s->length && n < size) {
    const uint8_t b = text[s->position++];
    if (b == '\n' && s->position >= 2 && text[s->position - 2] == '\r') continue; // the LF of CR LF
    buf[n++] = b == '\r' ? '\n' : b;
  }
  *count = n;
  s->delivered += n;
  return n == 0 ? KRNErrEof : 0;
}

int32_t readBase64(ZREmbeddedStream *s, const uint8_t *text, uint8_t *buf, int32_t size, int32_t *count) {
  int32_t n = 0;
  while (n < size) {
    if (s->pending > 0) {
      buf[n++] = s->decoded[3 - s->pending];
      s->pending -= 1;
      continue;
    }
    if (s->ended || s->position >= s->length) break;
    uint8_t group[3] = {};
    int32_t got = 0;
    KRNDecodeBase64ThreeBytes(text, s->length, &s->position, group, &got);
    if (got < 3) s->ended = 1;
    if (got <= 0) break;
    std::memcpy(s->decoded + 3 - got, group, static_cast<size_t>(got));
    s->pending = got;
  }
  *count = n;
  s->delivered += n;
  return n == 0 ? KRNErrEof : 0;
}

int32_t readStream(ZRContext *ctx, ZREmbeddedStream *s, uint8_t *buf, int32_t size, int32_t *count) {
  *count = 0;
  const uint8_t *text = blockOf(ctx, *s);
  if (text == nullptr) return KRNErrEof;
  return s->base64 ? readBase64(s, text, buf, size, count) : readText(s, text, buf, size, count);
}

// Reads and drops up to n decoded bytes; the status of the last read (305 past the end).
int32_t discard(ZRContext *ctx, ZREmbeddedStream *s, int64_t n) {
  uint8_t piece[kDiscardPiece];
  int32_t rc = 0;
  while (n > 0) {
    int32_t got = 0;
    rc = readStream(ctx, s, piece, n < kDiscardPiece ? static_cast<int32_t>(n) : kDiscardPiece, &got);
    if (rc != 0) break;
    n -= got;
  }
  return rc;
}

int32_t controlBase64(ZRContext *ctx, ZREmbeddedStream *s, int32_t code, int32_t *arg) {
  switch (code) {
  case KRNIOEof:
    *arg = s->position >= s->length ? 1 : 0;
    return 0;
  case KRNIOSeekBegin:
    restart(s);
    return discard(ctx, s, *arg);
  case KRNIOSeekCurrent:
    return *arg > 0 ? discard(ctx, s, *arg) : 0;
  case KRNIOSeekEnd: {
    restart(s);
    discard(ctx, s, INT32_MAX);
    const int64_t length = s->delivered;
    restart(s);
    return discard(ctx, s, length + *arg);
  }
  case KRNIOTell:
    *arg = s->delivered;
    return 0;
  case KRNIOFlush:
    return 0;
  default:
    return KRNErrIllegal;
  }
}

int32_t controlText(ZREmbeddedStream *s, int32_t code, int32_t *arg) {
  const auto place = [s](int64_t p) { s->position = p < 0 ? 0 : p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p); };
  switch (code) {
  case KRNIOEof:
    *arg = s->position >= s->length ? 1 : 0;
    break;
  case KRNIOSeekBegin:
    place(*arg);
    break;
  case KRNIOSeekCurrent:
    place(int64_t{s->position} + *arg);
    break;
  case KRNIOSeekEnd:
    place(int64_t{s->length} + *arg);
    break;
  case KRNIOTell:
    *arg = s->position;
    break;
  default:
    break;
  }
  return 0;
}

// The embedded file of that name in the instance's document: the word offset of its bytes from
// the header element and their length; false when there is none.
bool findEmbedded(ZRContext *ctx, int32_t id, const uint8_t *name, int32_t nameLength, int32_t *offset,
                  int32_t *length) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return false;
  for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, ZRElEmbeddedFile) == 0;) {
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    int32_t n = 0, m = 0;
    const char *found = ZRElementString(w + 2, w[1] - 2, &n);
    if (found == nullptr || n != nameLength || std::memcmp(found, name, static_cast<size_t>(n)) != 0) continue;
    const int32_t textAt = 2 + 1 + (n + 4) / 4;
    if (textAt >= w[1] || ZRElementString(w + textAt, w[1] - textAt, &m) == nullptr) continue;
    *offset = at + textAt + 1;
    *length = m;
    return true;
  }
  return false;
}

// The instance whose document holds the running code: the instance the call works for when the
// code is its document's, else the first instance of the document whose library the code is in
// (a public handler called from elsewhere), else the instance the call works for.
int32_t callingInstance(ZRContext *ctx, KRNContext *krn, int32_t caller) {
  if (krn->currentFrame < 0) return caller;
  const int32_t library = KRNFrameAt(krn, krn->currentFrame)->library;
  if (library == 0 || ZRGetZRFileLibrary(ctx, caller) == library) return caller;
  for (int32_t i = 0; i < ctx->instanceCount; ++i) {
    const int32_t id = ZRInstanceSlot(ctx, i)->id;
    if (ZRGetZRFileLibrary(ctx, id) == library) return id;
  }
  return caller;
}

} // namespace

void ZRInitEmbeddeFileIO(ZRContext *ctx) {
  for (ZREmbeddedStream &s : ctx->embedded) s.open = 0;
}

void ZRCloseEmbeddedFiles(ZRContext *ctx, int32_t id) {
  for (ZREmbeddedStream &s : ctx->embedded)
    if (s.open && s.owner == id) s.open = 0;
}

int32_t XF_EFOpen(KRNContext *krn, int32_t nargin, int32_t, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ctx->embeddedFirstFd < 0) ctx->embeddedFirstFd = KRN_GetNewFdBlock(krn, kReservedFds);
  uint8_t base64 = 0;
  int32_t rc = 0;
  if (nargin >= 2) {
    uint8_t *mode = nullptr;
    int32_t n = 0;
    if ((rc = KRN_ConvertStringToBytes(krn, 0, false, &mode, &n)) != 0) return rc;
    if (n == 4 && std::memcmp(mode, "text", 4) == 0) base64 = 0;
    else if (n == 6 && std::memcmp(mode, "base64", 6) == 0) base64 = 1;
    else return KRNErrUnknownOption;
  }
  uint8_t *name = nullptr;
  int32_t nameLength = 0;
  if ((rc = KRN_ConvertStringToBytes(krn, nargin - 1, false, &name, &nameLength)) != 0) return rc;
  int32_t doc = 0, offset = 0, length = 0;
  const int32_t id = callingInstance(ctx, krn, ud->id);
  if (ZRGetInstance(ctx, id) == nullptr || ZRGetLibOffset(ctx, id, &doc) != 0) return KRNErrBadContext;
  if (!findEmbedded(ctx, id, name, nameLength, &offset, &length)) return KRNErrFileNotFound;
  for (int32_t slot = 0; slot < ZREmbeddedStreamCount; ++slot) {
    ZREmbeddedStream &s = ctx->embedded[slot];
    if (s.open) continue;
    s = ZREmbeddedStream{1, base64, 0, {0, 0, 0}, id, offset, 0, length, 0, 0};
    KRN_RemoveObjects(krn, 0, nargin);
    return KRN_PushReal(krn, ctx->embeddedFirstFd + slot);
  }
  return KRNErrTooManyOpenFiles;
}

int32_t ZREmbeddedFileIOWriteCB(KRNContext *, int32_t fd, const uint8_t *, int32_t, void *userData) {
  const ZRContext *ctx = userDataOf(userData)->ctx;
  const int32_t first = ctx->embeddedFirstFd;
  return first >= 0 && fd >= first && fd - first < ZREmbeddedStreamCount ? KRNErrReadWrite : KRNHookPassOn;
}

int32_t ZREmbeddedFileIOReadCB(KRNContext *, int32_t fd, uint8_t *buf, int32_t size, int32_t *count,
                               void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  ZREmbeddedStream *s = streamOf(ctx, fd);
  if (s == nullptr) return KRNHookPassOn;
  int32_t got = 0;
  const int32_t rc = readStream(ctx, s, buf, size, &got);
  if (count) *count = got;
  return rc;
}

int32_t ZREmbeddedFileIOFCloseCB(KRNContext *, int32_t fd, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  if (fd == -1) {
    ZRInitEmbeddeFileIO(ctx);
    return 0;
  }
  ZREmbeddedStream *s = streamOf(ctx, fd);
  if (s == nullptr) return KRNHookPassOn;
  s->open = 0;
  return 0;
}

int32_t ZREmbeddedFileIOIOControlCB(KRNContext *, int32_t fd, int32_t code, int32_t *arg, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  ZREmbeddedStream *s = streamOf(ctx, fd);
  if (s == nullptr) return KRNHookPassOn;
  return s->base64 ? controlBase64(ctx, s, code, arg) : controlText(s, code, arg);
}
