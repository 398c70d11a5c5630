// The stream chains: output, line ends, buffering, input, control and close, each offered to
// the hook records of its name in table order; the redirection of streams 1 and 2; the string
// output behind stream 5; dynamic stream numbers.
//
// Owns no memory of the block: the stream fields of the context (targets and copy flags of
// streams 1 and 2, the next dynamic number, the string-output buffer the caller installed).
// Invariants: a hook answer of 301 always passes the call on; any other answer ends the walk
// and is returned unchanged. The string output never writes past its capacity and never writes
// a terminating NUL.
#include "runtime/streams.h"

#include "runtime/context.h"
#include "runtime/kru.h"

namespace {

constexpr char kWriteHook[] = "+write";
constexpr char kReadHook[] = "+read";
constexpr char kCloseHook[] = "+fclose";
constexpr char kControlHook[] = "+iocontrol";
constexpr char kBufferingHook[] = "+iocbuffering";

void *userDataOf(KRNContext *ctx, const KRNXFnStruct *rec) {
  return rec->userData ? rec->userData : ctx->defaultClientData;
}

// Offers a call to every record named hook, in table order, until one answers other than 301.
// *anyRecord tells whether a record of that name exists at all. Records without a function
// are skipped. Returns the answer, or 301 when every record passed.
template <typename Call>
int32_t walkHook(KRNContext *ctx, const char *hook, bool *anyRecord, Call call) {
  *anyRecord = false;
  for (const KRNXFnStruct *rec = KRN_GetExtensionFunction(ctx, hook, nullptr, 0, nullptr);
       rec != nullptr; rec = KRN_GetExtensionFunction(ctx, hook, rec, 0, nullptr)) {
    *anyRecord = true;
    if (rec->fn == nullptr) continue;
    const int32_t rc = call(rec);
    if (rc != KRNHookPassOn) return rc;
  }
  return KRNHookPassOn;
}

// ---- String output (stream 5) -----------------------------------------------------------------

int32_t appendStringOutput(KRNContext *ctx, const uint8_t *data, int32_t len) {
  if (ctx->stringOutput == nullptr || ctx->stringOutputLength == nullptr) return KRNOk;
  const int64_t used = *ctx->stringOutputLength;
  if (used < 0 || used + len > ctx->stringOutputCapacity) return KRNErrDataOverflow;
  for (int32_t i = 0; i < len; ++i) ctx->stringOutput[used + i] = data[i];
  *ctx->stringOutputLength = static_cast<int32_t>(used + len);
  return KRNOk;
}

// ---- Redirection ------------------------------------------------------------------------------

int32_t targetOf(KRNContext *ctx, int32_t fd) {
  return fd == KRNFdStdout ? ctx->stream1Target : ctx->stream2Target;
}
bool copyOf(KRNContext *ctx, int32_t fd) {
  return (fd == KRNFdStdout ? ctx->stream1Copy : ctx->stream2Copy) != 0;
}
bool isRedirectable(int32_t fd) { return fd == KRNFdStdout || fd == KRNFdStderr; }

// One output operation along the chain: `send(fd)` walks the hooks for one stream and reports
// whether any record existed; `noRecord(fd)` is the answer when none did.
template <typename Send, typename NoRecord>
int32_t redirectedOutput(KRNContext *ctx, int32_t fd, Send send, NoRecord noRecord) {
  auto once = [&](int32_t stream) {
    bool any = false;
    const int32_t rc = send(stream, &any);
    return any ? rc : noRecord(stream);
  };
  if (!isRedirectable(fd) || targetOf(ctx, fd) == fd) return once(fd);
  const int32_t target = targetOf(ctx, fd);
  if (!copyOf(ctx, fd)) return once(target);
  // Copy: the stream itself first, then its target; a target that copies back ends the chain.
  const int32_t rc = once(fd);
  if (rc != KRNOk && rc != KRNHookPassOn) return rc;
  if (isRedirectable(target) && copyOf(ctx, target)) return rc;
  return once(target);
}

int32_t silentForConsole(int32_t fd) {
  return fd >= KRNFdStdout && fd <= KRNFdConsole3 ? KRNOk : KRNHookPassOn;
}

} // namespace

// ---- Output ---------------------------------------------------------------------------------------

int32_t KRN_Write(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len) {
  if (len < 0) len = data ? KRUStringLength(data) : 0;
  if (fd == KRNFdStringOutput) return appendStringOutput(ctx, data, len);
  auto send = [&](int32_t stream, bool *any) {
    return walkHook(ctx, kWriteHook, any, [&](const KRNXFnStruct *rec) {
      return KRNHookAs<KRNWriteHookFn>(rec->fn)(ctx, stream, data, len, userDataOf(ctx, rec));
    });
  };
  return redirectedOutput(ctx, fd, send, silentForConsole);
}

int32_t KRN_WriteEol(KRNContext *ctx, int32_t fd) {
  static const uint8_t kLf[] = {'\n'};
  static const uint8_t kCrLf[] = {'\r', '\n'};
  static const uint8_t kCr[] = {'\r'};
  if (fd == KRNFdStringOutput) return appendStringOutput(ctx, kLf, 1);
  auto send = [&](int32_t stream, bool *any) {
    return walkHook(ctx, kWriteHook, any, [&](const KRNXFnStruct *rec) {
      const uint8_t mode = rec->minNargin;
      const uint8_t *eol = mode == 1 ? kLf : mode == 2 ? kCrLf : kCr;
      const int32_t n = mode == 2 ? 2 : 1;
      return KRNHookAs<KRNWriteHookFn>(rec->fn)(ctx, stream, eol, n, userDataOf(ctx, rec));
    });
  };
  return redirectedOutput(ctx, fd, send, silentForConsole);
}

int32_t KRN_IOControlBuffering(KRNContext *ctx, int32_t fd, int32_t on) {
  if (fd == KRNFdStringOutput) return KRNOk;
  auto send = [&](int32_t stream, bool *any) {
    return walkHook(ctx, kBufferingHook, any, [&](const KRNXFnStruct *rec) {
      return KRNHookAs<KRNBufferingHookFn>(rec->fn)(ctx, stream, on, userDataOf(ctx, rec));
    });
  };
  return redirectedOutput(ctx, fd, send, [](int32_t) { return KRNHookPassOn; });
}

int32_t KRN_WriteReal(KRNContext *ctx, int32_t fd, double x) {
  uint8_t buf[78];
  int32_t pos = 0;
  KRUAppendReal(buf, &pos, x, ctx->dispFormat.digits, 'g', 0, 0, 0, 0, 0, 0, 0, sizeof buf);
  return KRN_Write(ctx, fd, buf, pos);
}

// ---- Input ----------------------------------------------------------------------------------------

namespace {

// Line mode over a hook that delivers one byte per call.
int32_t readLineBytewise(KRNContext *ctx, const KRNXFnStruct *rec, int32_t fd, uint8_t *buf,
                         int32_t len, int32_t *nread) {
  const KRNReadHookFn hook = KRNHookAs<KRNReadHookFn>(rec->fn);
  *nread = 0;
  while (*nread < len) {
    int32_t got = 0;
    const int32_t rc = hook(ctx, fd, buf + *nread, 1, &got, userDataOf(ctx, rec));
    if (rc == KRNHookPassOn) return rc;
    if (rc == KRNErrEof) return *nread > 0 ? KRNOk : KRNErrEof;
    if (rc != KRNOk) return rc;
    if (got <= 0) return KRNNoDataYet;
    const uint8_t byte = buf[*nread];
    ++*nread;
    if (byte == '\n' || byte == '\r') {
      buf[*nread - 1] = '\n';
      return KRNOk;
    }
  }
  return KRNOk;
}

} // namespace

int32_t KRN_Read(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t lineMode,
                 int32_t *nread) {
  int32_t dummy = 0;
  if (nread == nullptr) nread = &dummy;
  bool any = false;
  const int32_t rc = walkHook(ctx, kReadHook, &any, [&](const KRNXFnStruct *rec) {
    if (lineMode && rec->minNargin == 0) return readLineBytewise(ctx, rec, fd, buf, len, nread);
    return KRNHookAs<KRNReadHookFn>(rec->fn)(ctx, fd, buf, len, nread, userDataOf(ctx, rec));
  });
  if (rc != KRNHookPassOn) return rc;
  return fd == KRNFdConsoleInput ? KRNErrEof : KRNHookPassOn;
}

// ---- Control and close --------------------------------------------------------------------------

int32_t KRN_IOControl(KRNContext *ctx, int32_t fd, int32_t code, int32_t arg, int32_t *outInt,
                      uint8_t *outBool) {
  bool any = false;
  int32_t word = arg;
  return walkHook(ctx, kControlHook, &any, [&](const KRNXFnStruct *rec) {
    word = arg;
    const int32_t rc =
        KRNHookAs<KRNIOControlHookFn>(rec->fn)(ctx, fd, code, &word, userDataOf(ctx, rec));
    if (rc != KRNHookPassOn) {
      if (code == KRNIOEof && outBool) *outBool = word != 0 ? 1 : 0;
      if (code == KRNIOTell && outInt) *outInt = word;
    }
    return rc;
  });
}

int32_t KRN_FClose(KRNContext *ctx, int32_t fd) {
  bool any = false;
  return walkHook(ctx, kCloseHook, &any, [&](const KRNXFnStruct *rec) {
    return KRNHookAs<KRNCloseHookFn>(rec->fn)(ctx, fd, userDataOf(ctx, rec));
  });
}

// ---- Stream state ---------------------------------------------------------------------------------

int32_t KRN_Redirect(KRNContext *ctx, int32_t fd, int32_t target, uint8_t copy) {
  if (fd == KRNFdStdout) {
    ctx->stream1Target = target;
    ctx->stream1Copy = copy ? 1 : 0;
  } else if (fd == KRNFdStderr) {
    ctx->stream2Target = target;
    ctx->stream2Copy = copy ? 1 : 0;
  } else {
    return KRNHookPassOn;
  }
  return KRNOk;
}

int32_t KRN_SetStringOutput(KRNContext *ctx, uint8_t *buf, int32_t capacity, int32_t *length) {
  ctx->stringOutput = buf;
  ctx->stringOutputCapacity = capacity < 0 ? 0 : capacity;
  ctx->stringOutputLength = length;
  return KRNOk;
}

int32_t KRN_GetNewFdBlock(KRNContext *ctx, int32_t n) {
  const int32_t first = ctx->nextFd;
  // The counter only grows; it stops short of wrapping into negative stream numbers.
  const int64_t next = static_cast<int64_t>(first) + (n > 0 ? n : 0);
  ctx->nextFd = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
  return first;
}
