// The language's `path` function, the `fopen` stub, the stream hooks that pass every call on,
// and the records that put them (with the "+readlib" hook) in the general extension table.
//
// `path` edits the process-wide search path (sandboxed code may only read it): a replacement
// always ends with ";" so that the entries it names are all tried and no empty entry is added by
// accident; the arguments are read with at most KRNPathCapacity - 1 characters. Low-level file
// I/O is not offered: `fopen` says so on stream 2 and answers -1.
#include <cstring>

#include "builtins/extension_functions.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/search_path.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

namespace {

constexpr int32_t KRNPathArgumentSize = KRNPathCapacity; // 1022 characters and a NUL

// A path text being assembled, never longer than KRNPathCapacity.
struct PathText {
  char text[KRNPathCapacity + 1];
  int32_t len;

  bool endsWithSeparator() const { return len > 0 && text[len - 1] == ';'; }
  void append(const char *s, int32_t n) {
    if (n > KRNPathCapacity - len) n = KRNPathCapacity - len;
    if (n <= 0) return;
    std::memcpy(text + len, s, static_cast<size_t>(n));
    len += n;
  }
  void terminateEntry() {
    if (!endsWithSeparator()) append(";", 1);
  }
};

int32_t readArgument(KRNContext *ctx, int32_t depth, char *buf, int32_t *len) {
  int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), KRNPathArgumentSize, nullptr);
  if (rc == KRNOk) *len = static_cast<int32_t>(std::strlen(buf));
  return rc;
}

// The new path from one or two arguments (first deepest).
int32_t buildPath(KRNContext *ctx, int32_t nargin, PathText &p) {
  char arg[KRNPathArgumentSize];
  int32_t n = 0;
  int32_t rc = readArgument(ctx, nargin - 1, arg, &n);
  if (rc != KRNOk) return rc;
  p.len = 0;
  p.append(arg, n);
  p.terminateEntry();
  if (nargin < 2) return KRNOk;
  rc = readArgument(ctx, 0, arg, &n);
  if (rc != KRNOk) return rc;
  // The second text is cut so that it and its final ";" fit.
  const int32_t room = KRNPathCapacity - p.len;
  const bool whole = n <= room && (n == 0 || arg[n - 1] == ';');
  p.append(arg, whole ? n : (n < room - 1 ? n : room - 1));
  p.terminateEntry();
  return KRNOk;
}

int32_t writeEntries(KRNContext *ctx) {
  char path[KRNPathCapacity + 1];
  const int32_t n = KRNGetPath(path, KRNPathCapacity);
  path[n] = 0;
  for (const char *entry = path; *entry;) {
    const char *end = std::strchr(entry, ';');
    if (end == nullptr) end = entry + std::strlen(entry);
    int32_t rc = KRN_Write(ctx, KRNFdStdout, reinterpret_cast<const uint8_t *>(entry),
                           static_cast<int32_t>(end - entry));
    if (rc == KRNOk) rc = KRN_WriteEol(ctx, KRNFdStdout);
    if (rc != KRNOk) return rc;
    entry = *end ? end + 1 : end;
  }
  return KRNOk;
}

int32_t pushPath(KRNContext *ctx) {
  char path[KRNPathCapacity + 1];
  const int32_t n = KRNGetPath(path, KRNPathCapacity);
  return KRN_PushString(ctx, n, reinterpret_cast<const uint8_t *>(path));
}

void *functionAsData(KRNReadFileCB f) { return reinterpret_cast<void *>(f); }

KRNXFnStruct record(const char *name, KRNXFnFunction fn, void *userData, uint8_t minIn,
                    uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, userData);
}

} // namespace

int32_t XF_Path(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin > 2) return KRNErrTooManyArgin;
  // A statement call (nargout below 0) leaves a void value: the machine takes one value back.
  if (nargin <= 0) {
    if (nargout > 0) return pushPath(ctx);
    const int32_t rc = writeEntries(ctx);
    return rc == KRNOk && nargout < 0 ? KRN_PushVoid(ctx) : rc;
  }
  // The path is the whole process's: code found through it later runs with full rights.
  if (KRNIsSandboxed(ctx)) return KRNErrSecurityViolation;
  PathText p{};
  int32_t rc = buildPath(ctx, nargin, p);
  if (rc != KRNOk) return rc;
  KRNSetPath(p.text, p.len);
  KRN_RemoveObjects(ctx, 0, nargin);
  if (nargout > 0) return pushPath(ctx);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t XF_FOpen(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  KRN_Write(ctx, KRNFdStderr, reinterpret_cast<const uint8_t *>("Low-level file I/O not supported"), -1);
  KRN_WriteEol(ctx, KRNFdStderr);
  if (nargin > 0) KRN_RemoveObjects(ctx, 0, nargin);
  return KRN_PushReal(ctx, -1);
}

int32_t KRNIOReadCB(KRNContext *, int32_t, uint8_t *, int32_t, int32_t *, void *) { return KRNHookPassOn; }
int32_t KRNIOWriteCB(KRNContext *, int32_t, const uint8_t *, int32_t, void *) { return KRNHookPassOn; }
int32_t KRNIOFCloseCB(KRNContext *, int32_t, void *) { return KRNHookPassOn; }
int32_t KRNIOIOControlCB(KRNContext *, int32_t, int32_t, int32_t *, void *) { return KRNHookPassOn; }

void KRN_InitIOXFn() {}

int32_t KRNPathExtensionRecords(KRNXFnStruct *records, int32_t capacity, KRNReadFileCB readCB,
                                void *pathConverter) {
  if (capacity < KRNPathRecordCount) return 0;
  records[0] = record("+readlib", KRNHookFunction(KRNShSuppReadLibraryCallback), functionAsData(readCB), 0, 0, 0, 0);
  records[1] = record("fopen", KRNHookFunction(XF_FOpen), pathConverter, 1, 2, 1, 1);
  records[2] = record("+read", KRNHookFunction(KRNIOReadCB), nullptr, 0, 0, 0, 0);
  records[3] = record("+write", KRNHookFunction(KRNIOWriteCB), nullptr, 1, 0, 0, 0);
  records[4] = record("+fclose", KRNHookFunction(KRNIOFCloseCB), nullptr, 0, 0, 0, 0);
  records[5] = record("+iocontrol", KRNHookFunction(KRNIOIOControlCB), nullptr, 0, 0, 0, 0);
  records[6] = record("path", KRNHookFunction(XF_Path), nullptr, 0, 2, 0, 1);
  return KRNPathRecordCount;
}
