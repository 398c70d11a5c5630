// The slow part of the line marker [329, fn, line]: the profiler's line times, the echo of
// executed source lines, breakpoints, and the place "<name:line> text" written to stream 2 when
// the frame is being debugged. The machine runs it only when one of these is active, after it
// has stored the function and line in the frame; the suspension itself is the machine's.
//
// Owns no memory: a function's source is read into the free words of the descriptor stack
// (scratch that no value occupies) and used before anything else may push.
#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/language_tables.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kEchoNameWidth = 16;
constexpr int32_t kEchoMaxBytes = 80;
constexpr int32_t kPlaceNameMax = 32;

struct SourceLine {
  const char *text = nullptr;
  int32_t len = 0;
};

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The text of line (counted in the file) of function fn, read into the free descriptor words.
// False when the source cannot be read or has no such line.
bool readSourceLine(KRNContext *ctx, int32_t fn, int32_t line, SourceLine *out) {
  if (fn < 0 || ctx->descTop >= ctx->descCapacity) return false;
  const uint64_t room = 4 * uint64_t{ctx->descCapacity - ctx->descTop};
  char *buf = reinterpret_cast<char *>(ctx->descBase + ctx->descTop);
  int32_t len = 0, first = 1;
  const int32_t size = room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
  if (KRNGetFunctionSourceCode(ctx, fn, buf, size, &len, &first) != 0) return false;
  buf = reinterpret_cast<char *>(ctx->descBase + ctx->descTop); // the reader called the host
  int32_t p = 0;
  for (int32_t n = first; n < line; ++n) {
    while (p < len && !isLineEnd(buf[p])) ++p;
    if (p >= len) return false;
    p = KRNPastLineEnd(buf, len, p);
  }
  if (line < first) return false;
  int32_t end = p;
  while (end < len && !isLineEnd(buf[end])) ++end;
  out->text = buf + p;
  out->len = end - p;
  return true;
}

void write(KRNContext *ctx, int32_t fd, const char *text, int32_t len) {
  KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(text), len);
}

// "name padded to 16, line in 5 places, blank, text", cut to 80 bytes, on the echo stream.
void echoLine(KRNContext *ctx, int32_t fn, int32_t line) {
  SourceLine source;
  if (!readSourceLine(ctx, fn, line, &source)) return;
  char out[kEchoMaxBytes + 1];
  const char *name = nullptr;
  int32_t nameLen = 0;
  KRNGetFunctionName(ctx, fn, &name, &nameLen);
  if (name == nullptr) nameLen = 0;
  if (nameLen > kEchoNameWidth) nameLen = kEchoNameWidth;
  std::memset(out, ' ', kEchoNameWidth);
  if (nameLen > 0) std::memcpy(out, name, static_cast<size_t>(nameLen));
  int32_t n = kEchoNameWidth;
  n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%5d ", line);
  if (n > kEchoMaxBytes) n = kEchoMaxBytes;
  int32_t textLen = source.len;
  if (textLen > kEchoMaxBytes - n) textLen = kEchoMaxBytes - n;
  if (textLen > 0) std::memcpy(out + n, source.text, static_cast<size_t>(textLen));
  n += textLen;
  const int32_t fd = ctx->echoOption;
  write(ctx, fd, out, n);
  KRN_WriteEol(ctx, fd);
  KRN_IOControl(ctx, fd, KRNIOFlush, 0, nullptr, nullptr);
}

bool atBreakpoint(KRNContext *ctx, int32_t fn, int32_t line) {
  if (ctx->breakpointCount <= 0 || !KRNIsHeapBlock(ctx, ctx->breakpoints)) return false;
  const uint32_t units = KRNHeapBlockUnits(ctx, ctx->breakpoints);
  const uint32_t count = static_cast<uint32_t>(ctx->breakpointCount) < units
                             ? static_cast<uint32_t>(ctx->breakpointCount)
                             : units;
  const int32_t *pairs = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints));
  for (uint32_t k = 0; k < count; ++k)
    if (pairs[2 * k] == fn && pairs[2 * k + 1] == line) return true;
  return false;
}

// "<name:line> text" on stream 2 (no name for code outside functions), as one write: a host
// that shows output above its prompt ends a line after each write.
void writePlace(KRNContext *ctx, int32_t fn, int32_t line) {
  char place[kPlaceNameMax + 256];
  int32_t n = 0;
  place[n++] = '<';
  if (fn >= 0) {
    const char *name = nullptr;
    int32_t nameLen = 0;
    KRNGetFunctionName(ctx, fn, &name, &nameLen);
    if (name != nullptr && nameLen > 0) {
      if (nameLen > kPlaceNameMax) nameLen = kPlaceNameMax;
      std::memcpy(place + n, name, static_cast<size_t>(nameLen));
      n += nameLen;
    }
    place[n++] = ':';
  }
  n += std::snprintf(place + n, sizeof place - static_cast<size_t>(n), "%d> ", line);
  SourceLine source;
  if (readSourceLine(ctx, fn, line, &source) && source.len > 0) {
    int32_t part = static_cast<int32_t>(sizeof place) - n;
    if (part > source.len) part = source.len;
    std::memcpy(place + n, source.text, static_cast<size_t>(part));
    n += part;
    source.text += part;
    source.len -= part;
  }
  write(ctx, 2, place, n);
  if (source.len > 0) write(ctx, 2, source.text, source.len); // a line longer than the room
  KRN_WriteEol(ctx, 2);
}

} // namespace

int32_t KRNLineMarkerChecks(KRNContext *ctx, int32_t fn, int32_t line, int32_t debugChecks) {
  KRNProfilerLine(ctx, fn, line);
  if (ctx->echoMode != -1 && (ctx->echoMode == -2 || ctx->echoMode == fn)) echoLine(ctx, fn, line);
  if (ctx->currentFrame < 0) return 0;
  // The user's cancel into the debugger, taken at a poll that let the code go on: the run stops
  // before this line, as after a step (its place is shown).
  if (ctx->abortToggle != 0 && debugChecks != 0 && ctx->debugInterrupt != 0) (void)KRNDebugInterruptAnswer(ctx);
  KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  if (frame->debugState == 0 && atBreakpoint(ctx, fn, line)) frame->debugState = 2;
  if (frame->debugState <= 0) return 0;
  writePlace(ctx, fn, line);
  frame = KRNFrameAt(ctx, ctx->currentFrame); // output may have called the host
  if (frame->debugState > 1) return KRNSuspended;
  if (ctx->threadSwitchHook == nullptr) ctx->threadSwitchFlag = 1;
  return 0;
}
