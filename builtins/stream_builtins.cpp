// The line reader `FGetS` and the built-ins of the language that work on streams: fgets and
// fgetl, fclose, fflush, fseek, ftell, feof, clc and redirect.
//
// Built-in bodies find their arguments on the value stack (first argument deepest) and replace
// them by their results; on an error the stack is left for the error handling. fgets keeps a
// partial line across a retry (answer 502): its reservation stays on the stack under a private
// marker that holds the number of bytes already read, and the retried call resumes after them.
#include <cmath>

#include "builtins/builtins.h"
#include "runtime/stream_access.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

// ---- Line reading ---------------------------------------------------------------------------------

namespace {

// Decodes nbytes bytes at src into 16-bit characters at dst with the context's decoder; returns
// the number of characters. Every call consumes at least one byte.
int32_t decodeBytes(KRNContext *ctx, const uint8_t *src, int32_t nbytes, uint16_t *dst) {
  int32_t count = 0;
  for (int32_t p = 0; p < nbytes;) {
    const int32_t before = p;
    uint16_t unit = 0;
    ctx->mbDecoder(src, &unit, &p, nbytes);
    if (p <= before) p = before + 1;
    dst[count++] = unit;
  }
  return count;
}

} // namespace

int32_t FGetS(KRNContext *ctx, int32_t fd, int32_t dropEol, uint16_t *buf, int32_t pos,
              int32_t size, int32_t *count) {
  if (pos < 0) pos = 0;
  const bool decode = ctx->mbDecoder != nullptr;
  // Bytes are read at byte offset pos of the buffer, or of its upper half when they must be
  // decoded (characters are then written from the start, never reaching the upper half).
  const int32_t half = size / 2;
  const int32_t capacity = decode ? half : size;
  if (pos > capacity) pos = capacity;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(decode ? buf + half : buf);
  int32_t got = 0;
  int32_t rc = KRN_Read(ctx, fd, bytes + pos, capacity - pos, 1, &got);
  if (got < 0) got = 0;
  if (rc == KRNNoDataYet) {
    *count = pos + got;
    return rc;
  }
  if (rc == KRNErrEof) {
    got = 0;
    rc = KRNOk;
  }
  if (rc != KRNOk) return rc;
  const int32_t nbytes = pos + got;
  int32_t n = nbytes;
  if (decode) {
    n = decodeBytes(ctx, bytes, nbytes, buf);
  } else {
    for (int32_t i = nbytes; i-- > 0;) buf[i] = bytes[i];
  }
  if (dropEol && n > 0 && buf[n - 1] == '\n') --n;
  *count = n;
  return KRNOk;
}

// ---- Argument helpers -----------------------------------------------------------------------------

namespace {

// A real scalar argument truncated to an integer; 43 becomes 44.
int32_t intArgument(KRNContext *ctx, int32_t depth, int32_t *value) {
  double x = 0;
  int32_t rc = KRN_GetReal(ctx, depth, &x);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  *value = saturatingTruncToInt32(x);
  return KRNOk;
}

// A short string argument read as bytes; 43 when the value is no char array.
int32_t shortString(KRNContext *ctx, int32_t depth, char *buf, int32_t size, int32_t *len) {
  if (!KRN_IsCharArray(ctx, depth)) return KRNErrWrongType;
  const int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), size - 1, len);
  if (rc == KRNOk) buf[*len] = 0;
  return rc;
}

} // namespace

// ---- fgets, fgetl ---------------------------------------------------------------------------------

int32_t MS_fgets(KRNContext *ctx, int32_t nargin, int32_t dropEol) {
  if (nargin < 1 || nargin > 2) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  // A retried call finds its reservation under a private marker holding the bytes read so far.
  uint32_t held = 0;
  const bool resumed = ctx->descTop >= 6 && KRN_GetPrivate(ctx, 0, &held) == 1;
  if (resumed) popValue(ctx);
  const int32_t argBase = resumed ? 1 : 0;

  int32_t fd = 0, maxChars = -1, rc = KRNOk;
  rc = intArgument(ctx, argBase + nargin - 1, &fd);
  if (rc == KRNOk) rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk && nargin == 2) rc = intArgument(ctx, argBase, &maxChars);
  if (rc != KRNOk) {
    if (resumed) popValue(ctx);
    return rc;
  }
  int32_t room = 0;
  void *data = nullptr;
  if (resumed) {
    room = static_cast<int32_t>(typedHeader(dataAt(ctx, 0))[3]);
    data = typedElements(dataAt(ctx, 0));
  } else {
    room = -2; // half of the free data space
    rc = KRN_BeginPushWString(ctx, &room, &data);
    if (rc != KRNOk) return rc;
  }
  const int32_t size = maxChars >= 0 && maxChars < room ? maxChars : room;
  int32_t count = 0;
  rc = FGetS(ctx, fd, dropEol, static_cast<uint16_t *>(data), static_cast<int32_t>(held), size,
             &count);
  if (rc == KRNNoDataYet) {
    const int32_t markRc = KRN_PushPrivate(ctx, static_cast<uint32_t>(count));
    if (markRc == KRNOk) return rc;
    rc = markRc;
  }
  if (rc != KRNOk) {
    popValue(ctx);
    return rc;
  }
  rc = KRN_EndPushWString(ctx, count);
  if (rc != KRNOk) {
    popValue(ctx);
    return rc;
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

// ---- fclose, fflush, ftell, feof, clc ------------------------------------------------------------

int32_t MS_fclose(KRNContext *ctx) {
  int32_t fd = 0;
  if (KRN_IsCharArray(ctx, 0)) {
    char text[8];
    int32_t len = 0;
    const int32_t rc = shortString(ctx, 0, text, sizeof text, &len);
    if (rc == KRNErrObjectTooLarge || (rc == KRNOk && !(len == 3 && text[0] == 'a' &&
                                                        text[1] == 'l' && text[2] == 'l')))
      return KRNErrUnknownOption;
    if (rc != KRNOk) return rc;
    fd = -1;
  } else {
    double x = 0;
    if (KRN_GetReal(ctx, 0, &x) != KRNOk || x != std::trunc(x)) return KRNErrWrongArgTypes;
    fd = saturatingTruncToInt32(x);
  }
  int32_t rc = checkStreamAccess(ctx, fd); // "all" (-1) is no stream a sandbox may close
  if (rc == KRNOk) rc = KRN_FClose(ctx, fd);
  if (rc != KRNOk) return rc;
  popValue(ctx);
  return KRNOk;
}

int32_t MS_fflush(KRNContext *ctx) {
  int32_t fd = 0;
  int32_t rc = intArgument(ctx, 0, &fd);
  if (rc == KRNOk) rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = KRN_IOControl(ctx, fd, KRNIOFlush, 0, nullptr, nullptr);
  if (rc != KRNOk) return rc;
  popValue(ctx);
  return KRNOk;
}

int32_t MS_ftell(KRNContext *ctx) {
  int32_t fd = 0, position = -1;
  int32_t rc = intArgument(ctx, 0, &fd);
  if (rc == KRNOk) rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = KRN_IOControl(ctx, fd, KRNIOTell, 0, &position, nullptr);
  if (rc == KRNErrReadWrite) {
    position = -1;
    rc = KRNOk;
  }
  if (rc != KRNOk) return rc;
  popValue(ctx);
  return KRN_PushReal(ctx, position);
}

int32_t MS_feof(KRNContext *ctx) {
  int32_t fd = 0;
  uint8_t atEnd = 0;
  int32_t rc = intArgument(ctx, 0, &fd);
  if (rc == KRNOk) rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = KRN_IOControl(ctx, fd, KRNIOEof, 0, nullptr, &atEnd);
  if (rc != KRNOk) return rc;
  popValue(ctx);
  return KRN_PushBoolean(ctx, atEnd);
}

int32_t MS_clc(KRNContext *ctx, int32_t nargin) {
  int32_t fd = KRNFdStdout;
  if (nargin >= 1) {
    const int32_t rc = intArgument(ctx, nargin - 1, &fd);
    if (rc != KRNOk) return rc;
  }
  int32_t rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = KRN_IOControl(ctx, fd, KRNIOClear, 0, nullptr, nullptr);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, nargin);
  return KRNOk;
}

// ---- fseek ---------------------------------------------------------------------------------------

namespace {

int32_t seekOrigin(KRNContext *ctx, int32_t depth, int32_t *code) {
  if (!KRN_IsCharArray(ctx, depth)) return KRNErrWrongArgTypes;
  int32_t n = 0;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, &n);
  if (n < 1) return KRNErrUnknownOption;
  const uint16_t first = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, depth)))[0];
  switch (first) {
  case 'b': *code = KRNIOSeekBegin; return KRNOk;
  case 'c': *code = KRNIOSeekCurrent; return KRNOk;
  case 'e': *code = KRNIOSeekEnd; return KRNOk;
  default: return KRNErrUnknownOption;
  }
}

} // namespace

int32_t MS_fseek(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 2 || nargin > 3) return nargin < 2 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  int32_t fd = 0, offset = 0, code = KRNIOSeekBegin;
  int32_t rc = intArgument(ctx, nargin - 1, &fd);
  if (rc == KRNOk) rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = intArgument(ctx, nargin - 2, &offset);
  if (rc == KRNOk && nargin == 3) rc = seekOrigin(ctx, 0, &code);
  if (rc == KRNOk) rc = KRN_IOControl(ctx, fd, code, offset, nullptr, nullptr);
  if (rc != KRNOk && rc != KRNErrReadWrite) return rc;
  const double result = rc == KRNOk ? 0.0 : -1.0;
  KRN_RemoveObjects(ctx, 0, nargin);
  if (nargout > 0) return KRN_PushReal(ctx, result);
  if (nargout < 0) return KRN_PushVoid(ctx);
  return KRNOk;
}

// ---- redirect ------------------------------------------------------------------------------------

namespace {

const char *streamName(int32_t fd) { return fd == KRNFdStdout ? "stdout" : "stderr"; }

// One line of the listing: stdout (fd=1) -> fd=1[ copy]
int32_t listStream(KRNContext *ctx, int32_t fd) {
  const int32_t target = fd == KRNFdStdout ? ctx->stream1Target : ctx->stream2Target;
  const bool copy = (fd == KRNFdStdout ? ctx->stream1Copy : ctx->stream2Copy) != 0;
  auto text = [&](const char *s) { return KRN_Write(ctx, KRNFdStdout, reinterpret_cast<const uint8_t *>(s), -1); };
  int32_t rc = text(streamName(fd));
  if (rc == KRNOk) rc = text(" (fd=");
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, fd);
  if (rc == KRNOk) rc = text(") -> fd=");
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, target);
  if (rc == KRNOk && copy) rc = text(" copy");
  if (rc == KRNOk) rc = KRN_WriteEol(ctx, KRNFdStdout);
  return rc;
}

int32_t pushRedirectState(KRNContext *ctx, int32_t fd) {
  const int32_t rows = fd == 0 ? 2 : 1;
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, rows, 2, &re, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t stream = fd == 0 ? r + 1 : fd;
    re[2 * r] = stream == KRNFdStdout ? ctx->stream1Target : ctx->stream2Target;
    re[2 * r + 1] = (stream == KRNFdStdout ? ctx->stream1Copy : ctx->stream2Copy) ? 1.0 : 0.0;
  }
  return KRNOk;
}

} // namespace

int32_t MS_redirect(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin > 3) return KRNErrTooManyArgin;
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "[ii*");
  if (rc != KRNOk) return rc;
  int32_t fd = 0, target = 0;
  uint8_t copy = 0;
  if (nargin >= 1) {
    KRN_GetInt(ctx, nargin - 1, &fd);
    if ((rc = checkStreamAccess(ctx, fd)) != KRNOk) return rc;
    if (fd != KRNFdStdout && fd != KRNFdStderr) return KRNHookPassOn;
  }
  if (nargin >= 2) KRN_GetInt(ctx, nargin - 2, &target);
  // A redirection lives until changed: sandboxed code may only read the state.
  if (nargin >= 2 && KRNIsSandboxed(ctx)) return KRNErrSecurityViolation;
  if (nargin >= 3) {
    rc = KRN_GetBoolean(ctx, 0, &copy);
    if (rc != KRNOk) return rc;
  }
  if (nargin >= 2) {
    const int32_t otherTarget = fd == KRNFdStdout ? ctx->stream2Target : ctx->stream1Target;
    if (fd + target == 3 && otherTarget == fd)
      return KRN_ThrowError(ctx, "KRN:redirectLoop", -1, "stdout <-> stderr redirection loop", -1);
    KRN_Redirect(ctx, fd, target, copy);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  if (nargout > 0) return pushRedirectState(ctx, fd);
  if (nargin <= 1) {
    for (int32_t stream = KRNFdStdout; stream <= KRNFdStderr; ++stream) {
      if (fd != 0 && stream != fd) continue;
      rc = listStream(ctx, stream);
      if (rc != KRNOk) return rc;
    }
  }
  if (nargout < 0) return KRN_PushVoid(ctx);
  return KRNOk;
}
