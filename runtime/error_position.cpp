// The error position (code, function, line, token) recorded when an error is raised, and the
// printable names of function-table records.
//
// Function records (four words): word 0 a negative name offset for a function, 0 for a library,
// 1 for a global or persistent variable; word 1 the private flag (bit 31) and library index
// (bits 0-29) of a function, the name offset of the others; word 3 the class-name offset of a
// method. Frame words read here: 0 caller's code reference, 2 distance to the previous frame,
// 18 current line, 19 function shown in error positions.
#include <cstring>

#include "runtime/context.h"

namespace {

constexpr char kBase[] = "(base)";
constexpr char kNone[] = "(none)";
constexpr char kInline[] = "(inline)";

// Appends len bytes to buf, keeping room for the terminating NUL.
void appendCut(char *buf, int32_t bufSize, int32_t *pos, const char *s, int32_t len) {
  while (len-- > 0 && *pos + 1 < bufSize) buf[(*pos)++] = *s++;
}

void appendName(KRNContext *ctx, char *buf, int32_t bufSize, int32_t *pos, int32_t index) {
  const char *chars = nullptr;
  int32_t len = 0;
  KRNGetFunctionName(ctx, index, &chars, &len);
  appendCut(buf, bufSize, pos, chars, len);
}

} // namespace

void KRNGetFunctionName(KRNContext *ctx, int32_t index, const char **chars, int32_t *len) {
  if (index < 0 || index >= ctx->functionCount) {
    *chars = kNone;
    *len = 6;
    return;
  }
  const int32_t *rec = KRNFunctionRecordAt(ctx, index);
  const int32_t offset = rec[0] < 0 ? rec[0] : rec[1];
  const char *name = offset < 0 ? KRNNameAt(ctx, offset, len) : nullptr;
  if (name == nullptr) {
    *chars = kBase;
    *len = 6;
    return;
  }
  *chars = name;
}

void KRNGetFullFunctionName(KRNContext *ctx, int32_t index, char *buf, int32_t bufSize,
                            int32_t *len) {
  int32_t pos = 0;
  if (bufSize < 1) {
    if (len) *len = 0;
    return;
  }
  if (index >= 0 && index < ctx->functionCount) {
    const int32_t *rec = KRNFunctionRecordAt(ctx, index);
    if (rec[0] < 0) {
      const int32_t library = rec[1] & 0x3fffffff;
      if (library != 0) {
        appendName(ctx, buf, bufSize, &pos, library);
        appendCut(buf, bufSize, &pos, "/", 1);
        if (static_cast<uint32_t>(rec[1]) >> 31) appendCut(buf, bufSize, &pos, ".", 1);
      }
      int32_t classLen = 0;
      const char *className = KRNNameAt(ctx, rec[3], &classLen);
      if (className != nullptr) {
        appendCut(buf, bufSize, &pos, className, classLen);
        appendCut(buf, bufSize, &pos, "::", 2);
      }
    }
  }
  appendName(ctx, buf, bufSize, &pos, index);
  buf[pos] = 0;
  if (len) *len = pos;
}

void KRN_SetErrorInfo(KRNContext *ctx, int32_t code, int32_t line) {
  int32_t f = ctx->currentFrame;
  while (f >= 0) {
    const int32_t *frame = reinterpret_cast<const int32_t *>(ctx->descBase) + f;
    if (frame[19] != -1 || frame[0] == 0) break;
    f = frame[2] < 1 ? -1 : f - frame[2];
  }
  ctx->errorCode = code;
  if (f < 0) {
    ctx->errorFunction = -1;
    ctx->errorLine = line > 0 ? line : -1;
    return;
  }
  const int32_t *frame = reinterpret_cast<const int32_t *>(ctx->descBase) + f;
  ctx->errorFunction = frame[19];
  ctx->errorLine = line > 0 ? line : frame[18];
}

void KRN_ResetErrorInfo(KRNContext *ctx) {
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  ctx->errorToken[0] = 0;
}

int32_t KRN_GetErrorInfo(KRNContext *ctx, char *buf, int32_t bufSize, char *token, int32_t tokenSize) {
  // A function removed since the error (restore code run once) leaves no place to name: neither
  // its name nor its line.
  const bool gone = ctx->errorFunction >= ctx->functionCount;
  if (buf != nullptr && bufSize > 0) {
    if (gone) {
      buf[0] = 0;
    } else if (ctx->errorFunction >= 0) {
      KRNGetFullFunctionName(ctx, ctx->errorFunction, buf, bufSize, nullptr);
    } else {
      int32_t pos = 0;
      if (ctx->errorFunction == -2) appendCut(buf, bufSize, &pos, kInline, 8);
      buf[pos] = 0;
    }
  }
  if (token != nullptr && tokenSize > 0) {
    int32_t n = 0;
    if (static_cast<int8_t>(ctx->errorToken[0]) > 32)
      while (n < KRNErrorTokenSize && n < tokenSize - 1 && ctx->errorToken[n] != 0) {
        token[n] = ctx->errorToken[n];
        ++n;
      }
    token[n] = 0;
  }
  return gone ? 0 : ctx->errorLine;
}
