// The `lisp` extension function: the numeric language runs Lisp text through it, and Lisp calls
// back into the language with krn-feval.
//
// One interpreter serves the whole process: its heap comes from the system allocator and
// persists between calls until `lisp` with a number replaces or stops it. Output goes through
// cbWrite (a 64-byte line buffer in front of stream 1) or, with one output, into a string
// reserved on the value stack (cbWriteBuf); a result that does not fit is an error, never a
// silently shortened string. krn-feval suspends the Lisp evaluation (status 40): the function
// leaves its saved state on the value stack (the text captured so far, the rest of the source
// and a serial number that names this suspension), asks the machine to call the KRN function,
// and is called again with its result. While a suspension is pending the interpreter refuses
// every other call, so the suspended stack is never disturbed; a suspension whose saved state
// has left the value stack (the called function failed or was cancelled) is forgotten.
#include <cmath>
#include <cstdlib>

#include "lisp/lisp_internal.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/krn.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace ovk {

namespace {

constexpr i32 kDefaultHeapBytes = 1048576;
constexpr i32 kNotEnoughMemory = 8;
constexpr i32 kMaxResultRank = 64;  // of a KRN array handed to Lisp
constexpr i32 kStdoutBufBytes = 64;
constexpr const char kBanner[] =
    "Pendrel Lisp, the embedded Lisp of ZR (c) the ZR developers 2004-2025";
// The lexer's library: the bindings are used directly.
constexpr const char kTokrLibrary[] =
    "; TOKR lexer definitions: the built-ins are used as they are.\n(progn t)\n";
// Saved states are numbered from here (exactly, by steps of 1), far from the values a program
// usually leaves around.
constexpr double kFirstSerial = 1099511627776.5;  // 2^40 + 1/2

struct LispProcess {
  void *heap;            // con: the heap block, null when no interpreter exists
  OVKContext ovk;        //      and the interpreter in it
  bool isConInited;
  char stdoutBuf[kStdoutBufBytes];
  i32 bufLen;
  u32 waitingCell;       // argument cell of the krn-feval frame waiting for the engine
  double pendingSerial;  // serial of the pending suspension, 0 for none
  u32 serialDescTop;     // descriptor and data tops (offsets) just after its serial was pushed
  u32 serialDataTop;
  double lastSerial;
};
LispProcess con{};

// Collects a call's output into the string reserved on the value stack.
struct Capture {
  char *buffer;
  i32 capacity;
  i32 used;
  bool truncated;
};

void flushStdout(KRNContext *ctx) {
  if (con.bufLen > 0) KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(con.stdoutBuf), con.bufLen);
  con.bufLen = 0;
}

void cbWrite(const char *text, i32 length, void *data) {
  auto *ctx = static_cast<KRNContext *>(data);
  if (con.bufLen + length > kStdoutBufBytes) flushStdout(ctx);
  if (length > kStdoutBufBytes) {
    KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(text), length);
    return;
  }
  std::memcpy(con.stdoutBuf + con.bufLen, text, static_cast<size_t>(length));
  con.bufLen += length;
  // Up to the last carriage return, the buffer goes out at once.
  for (i32 i = con.bufLen; i-- > 0;) {
    if (con.stdoutBuf[i] != '\r') continue;
    KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(con.stdoutBuf), i + 1);
    std::memmove(con.stdoutBuf, con.stdoutBuf + i + 1, static_cast<size_t>(con.bufLen - i - 1));
    con.bufLen -= i + 1;
    break;
  }
}

void cbWriteBuf(const char *text, i32 length, void *data) {
  auto *r = static_cast<Capture *>(data);
  i32 room = r->capacity - r->used;
  i32 n = length < room ? length : room;
  if (n > 0) std::memcpy(r->buffer + r->used, text, static_cast<size_t>(n));
  r->used += n;
  if (n < length) r->truncated = true;
}

void installConsoleOutput(KRNContext *ctx) { OVKSetPrintCB(&con.ovk, cbWrite, ctx, 1); }

void stopInterpreter() {
  if (con.heap) {
    if (con.isConInited) OVKReleaseObjects(&con.ovk);
    std::free(con.heap);
  }
  con.heap = nullptr;
  con.isConInited = false;
  con.bufLen = 0;
  con.waitingCell = kNil;
  con.pendingSerial = 0;
}

void *ovktokrMalloc(u32 size) { return std::malloc(size); }
void ovktokrFree(void *p) { std::free(p); }

// krn-feval: records its frame's argument cell and suspends the evaluation.
i32 subr_krn(OVKContext *ctx, u32 *, u32 argCell, u32) {
  const char *spec = "(t*)";
  i32 count = 0;
  OVKArgValue a[2];
  i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
  if (st) return st;
  con.waitingCell = argCell;
  return kOvkSuspend;
}

const OVKSubr subrKRNTable[] = {
    {subr_krn, 0, 0, "krn-feval"},
    {nullptr, 0, 0, nullptr},
};

// Reads, evaluates and prints the forms of source; with resume, first lets the suspended
// evaluation go on, or, when the engine's result could not be handed to it, reports failure
// (a Lisp code) instead. Returns 0, 34 after a cancellation, 40 when krn-feval suspended the
// evaluation, or the Lisp error that ended the call (its message printed).
i32 Exec(KRNContext *ctx, LispProcess *lp, const char *source, i32 length, i32 resume,
         i32 failure, i32 *position, Capture *capture) {
  OVKContext *ovk = &lp->ovk;
  if (capture) OVKSetPrintCB(ovk, cbWriteBuf, capture, 1);
  i32 result = kOvkOk;
  *position = 0;
  if (failure) {
    OVKPrintErrorMsg(ovk, failure);
    result = failure;
  } else if (length == 3 && std::memcmp(source, "***", 3) == 0) {
    OVKDumpLists(ovk);
  } else {
    i32 st = resume ? OVKResume(ovk) : kOvkContinue;
    bool evaluating = resume != 0;
    for (;;) {
      if (!evaluating) {
        st = OVKBasicRead(ovk, source, length, position, -1);
        if (st == kOvkEof) break;
        if (st) {
          OVKPrintErrorMsg(ovk, st);
          result = st;
          break;
        }
        st = kOvkContinue;
      }
      evaluating = false;
      bool interrupted = false;
      while (st == kOvkContinue) {
        st = OVKEval(ovk);
        if (st == kOvkContinue && KRN_CheckAbort(ctx)) {
          interrupted = true;
          break;
        }
      }
      if (interrupted) {
        OVKPrintErrorMsg(ovk, kOvkInterrupted);
        result = kOvkContinue;
        break;
      }
      if (st == kOvkOk) {
        OVKPrint(ovk, -1, 0, 8, 0, 1);
        continue;
      }
      if (st == kOvkSuspend) {
        result = kOvkSuspend;
        break;
      }
      OVKPrintErrorMsg(ovk, st);
      result = st == kOvkEof ? kOvkOk : st;
      break;
    }
  }
  if (capture) installConsoleOutput(ctx);
  return result;
}

i32 throwInit(KRNContext *ctx, const char *message) {
  stopInterpreter();
  return KRN_ThrowError(ctx, "OVK:init", -1, message, -1);
}

// Starts the interpreter with a heap of size bytes (0 or less: the default).
i32 lopen(LispProcess *lp, i32 size, KRNContext *ctx, i32 loadLibrary) {
  stopInterpreter();
  if (size <= 0) size = kDefaultHeapBytes;
  lp->heap = std::malloc(static_cast<size_t>(size));
  if (!lp->heap) return kNotEnoughMemory;
  if (OVKInit(&lp->ovk, lp->heap, size) || OVKAddSubrTable(&lp->ovk, subrKRNTable, 0) ||
      OVKTOKRInstall(&lp->ovk, ovktokrMalloc, ovktokrFree))
    return throwInit(ctx, "Cannot initialize Pendrel Lisp");
  lp->isConInited = true;
  if (loadLibrary) {
    i32 position;
    OVKSetPrintCB(&lp->ovk, nullptr, nullptr, 1);
    if (Exec(ctx, lp, kBootstrapLibrary, kBootstrapLibraryLength, 0, 0, &position, nullptr))
      return throwInit(ctx, "Cannot load standard Lisp definitions");
    if (Exec(ctx, lp, kTokrLibrary, static_cast<i32>(sizeof kTokrLibrary - 1), 0, 0, &position,
             nullptr))
      return throwInit(ctx, "Cannot load TOKR definitions");
  }
  installConsoleOutput(ctx);
  return KRNOk;
}

// Is the suspension still waiting for its engine call? Its serial, a real scalar, must still
// lie where it was pushed: the value stack may hold frames above it, so the place is named by
// the two stack tops (offsets, valid wherever the block has moved) recorded at the push.
bool suspensionAlive(KRNContext *ctx) {
  if (con.pendingSerial == 0) return false;
  if (ctx->descTop < con.serialDescTop || ctx->dataTop < con.serialDataTop) return false;
  const uint32_t *d = ctx->descBase + con.serialDescTop - 3;
  if (d[0] != 0 || d[1] != 1 || d[2] != 1) return false;
  double serial;
  std::memcpy(&serial, ctx->dataBase + con.serialDataTop - 1, sizeof serial);
  return serial == con.pendingSerial;
}

i32 refuseWhileSuspended(KRNContext *ctx) {
  return KRN_ThrowError(ctx, "OVK:busy", -1,
                        "Pendrel Lisp is waiting for a krn-feval call to return", -1);
}

i32 badFevalType(KRNContext *ctx) {
  return KRN_ThrowError(ctx, "OVK:badType", -1, "Bad type for krn-feval", -1);
}

// lisp(n): stops the interpreter and, unless n truncates to 0, starts another one: n bytes with
// the libraries, or the default size without them for a negative n (NaN included).
i32 restart(KRNContext *ctx, i32 nargout) {
  double n;
  i32 rc = KRN_PopReal(ctx, &n);
  if (rc) return rc;
  stopInterpreter();
  double size = std::isnan(n) ? -1 : std::trunc(n);
  if (size < 0) rc = lopen(&con, kDefaultHeapBytes, ctx, 0);
  else if (size > 2147483647.0) rc = kNotEnoughMemory;
  else if (size > 0) rc = lopen(&con, static_cast<i32>(size), ctx, 1);
  if (rc) return rc;
  if (nargout >= 1)
    return KRN_PushString(ctx, static_cast<int32_t>(sizeof kBanner - 1),
                          reinterpret_cast<const uint8_t *>(kBanner));
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

// Suspends for krn-feval: above the saved state (the text captured so far, if any, and the rest
// of the source) pushes the serial, the function's name and its numeric arguments, and asks
// the machine to call the function with one output.
i32 callEngine(KRNContext *ctx) {
  OVKContext *ovk = &con.ovk;
  u32 cell = con.waitingCell;
  OVKValue args = Car(ovk, cell);
  OVKValue name = Car(ovk, args.word);
  con.lastSerial = con.lastSerial == 0 ? kFirstSerial : con.lastSerial + 1;
  i32 rc = KRN_PushReal(ctx, con.lastSerial);
  if (rc) return rc;
  const u32 serialDescTop = ctx->descTop, serialDataTop = ctx->dataTop;
  const char *chars = "nil";
  i32 length = 3;
  if (name.type == kWordSymbol) {
    chars = SymbolChars(ovk, name.word);
    length = SymbolLength(ovk, name.word);
  } else if (IsString(ovk, name)) {
    chars = BlockChars(ovk, name.word);
    length = SequenceLength(ovk, name.word);
  }
  if ((rc = KRN_PushString(ctx, length, reinterpret_cast<const uint8_t *>(chars)))) return rc;
  i32 n = 0;
  for (OVKValue a = Cdr(ovk, args.word); IsCons(ovk, a); a = Cdr(ovk, a.word), ++n) {
    OVKValue v = Car(ovk, a.word);
    double x;
    if (v.type == kWordFixnum) x = static_cast<i32>(v.word);
    else if (IsFloat(ovk, v)) x = FloatOf(ovk, v.word);
    else return badFevalType(ctx);
    if ((rc = KRN_PushReal(ctx, x))) return rc;
  }
  if ((rc = KRN_ExecUFnFromXFn(ctx, n, n, 1, 1))) return rc;
  con.pendingSerial = con.lastSerial;
  con.serialDescTop = serialDescTop;
  con.serialDataTop = serialDataTop;
  return KRNOk;
}

// The end of a call that ran Lisp text: the values are, from the bottom, the inputs (inputs of
// them), then the captured output when there is one; source[position..length) is what is left
// to read when the evaluation was suspended.
i32 finishCall(KRNContext *ctx, i32 status, i32 inputs, bool captured, const char *source,
               i32 position, i32 length, i32 nargout) {
  flushStdout(ctx);
  const i32 kept = captured ? 1 : 0;
  if (status != kOvkSuspend) {
    KRN_RemoveObjects(ctx, kept, inputs);
    return nargout < 0 && !captured ? KRN_PushVoid(ctx) : KRNOk;
  }
  i32 rc = KRN_PushString(ctx, length - position,
                          reinterpret_cast<const uint8_t *>(source + position));
  if (rc) return rc;
  KRN_RemoveObjects(ctx, kept + 1, inputs);
  return callEngine(ctx);
}

// Runs text (the value on top, narrowed to bytes in place) with output to the console or, with
// one output, into a string reserved above it that continues prefix (prefixLength bytes).
i32 runText(KRNContext *ctx, i32 resume, i32 failure, i32 inputs, const char *prefix,
            i32 prefixLength, i32 nargout) {
  uint8_t *text = nullptr;
  int32_t length = 0;
  i32 rc = KRN_ConvertStringInPlace(ctx, 0, &text, &length);
  if (rc) return rc;
  installConsoleOutput(ctx);
  const char *source = reinterpret_cast<const char *>(text);
  i32 position = 0, status;
  if (nargout < 1) {
    status = Exec(ctx, &con, source, length, resume, failure, &position, nullptr);
    return finishCall(ctx, status, inputs, false, source, position, length, nargout);
  }
  int32_t room = -1;
  void *reserved = nullptr;
  if ((rc = KRN_BeginPushString(ctx, &room, &reserved))) return rc;
  Capture capture{static_cast<char *>(reserved), room, 0, false};
  if (prefixLength > room) {
    capture.truncated = true;
    prefixLength = room;
  }
  if (prefixLength > 0) std::memmove(capture.buffer, prefix, static_cast<size_t>(prefixLength));
  capture.used = prefixLength;
  status = Exec(ctx, &con, source, length, resume, failure, &position, &capture);
  if ((rc = KRN_EndPushString(ctx, capture.used))) return rc;
  if (capture.truncated) {
    // A memory error: a host that can enlarge the block does so, and the call can be repeated.
    static const char message[] = "Lisp output does not fit in the result string";
    KRN_SetErrorMessage(ctx, KRNErrDataOverflow, reinterpret_cast<const uint8_t *>(message), -1, 1);
    return KRNErrDataOverflow;
  }
  return finishCall(ctx, status, inputs, true, source, position, length, nargout);
}

// Stores the KRN function's result (on top) as the value of the waiting krn-feval and removes
// it. Returns an engine error, or 0 with *failure the Lisp code of a failed allocation.
i32 takeEngineResult(KRNContext *ctx, i32 *failure) {
  OVKContext *ovk = &con.ovk;
  const u32 cell = con.waitingCell;
  i32 rc = KRNOk;
  if (KRN_IsCharArray(ctx, 0)) {
    uint8_t *s = nullptr;
    int32_t n = 0;
    if ((rc = KRN_ConvertStringInPlace(ctx, 0, &s, &n))) return rc;
    *failure = OVKSetResultString(ovk, cell, reinterpret_cast<const char *>(s), n);
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  if (KRN_IsLogicalArray(ctx, 0)) {
    uint8_t b = 0;
    if ((rc = KRN_PopBoolean(ctx, &b))) return rc;
    *failure = b ? OVKSetResultT(ovk, cell) : OVKSetResultNil(ovk, cell);
    return KRNOk;
  }
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxResultRank];
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_GetArraySize(ctx, 0, &ndims, nullptr, nullptr)) == KRNOk && ndims > kMaxResultRank)
    return badFevalType(ctx);
  if ((rc = KRN_GetDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im))) return rc;
  if (im) return badFevalType(ctx);
  *failure = numel == 1 ? OVKSetResultFloat(ovk, cell, re[0])
                        : OVKSetResultFloatArray(ovk, cell, re, ndims, dims);
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

// The machine calls lisp again with the result of the KRN function on top; below it lie the
// function's name, the serial, the rest of the source and, with one output, the captured text.
i32 resumeFromEngine(KRNContext *ctx, i32 nargin, i32 nargout) {
  const i32 results = -nargin - 1;
  if (!suspensionAlive(ctx))
    return KRN_ThrowError(ctx, "OVK:lost", -1, "The suspended Lisp evaluation is gone", -1);
  con.pendingSerial = 0;
  i32 failure = kOvkOk;
  if (results >= 1) {
    i32 rc = takeEngineResult(ctx, &failure);
    if (rc) return rc;
    KRN_RemoveObjects(ctx, 0, results - 1);
  } else {
    OVKSetResultNil(&con.ovk, con.waitingCell);
  }
  KRN_RemoveObjects(ctx, 0, 2);  // the name and the serial
  if (nargout < 1) return runText(ctx, 1, failure, 1, nullptr, 0, nargout);
  // The text captured so far becomes the start of a new, larger capture.
  uint8_t *prefix = nullptr;
  int32_t prefixLength = 0;
  i32 rc = KRN_ConvertStringInPlace(ctx, 1, &prefix, &prefixLength);
  if (rc) return rc;
  return runText(ctx, 1, failure, 2, reinterpret_cast<const char *>(prefix), prefixLength,
                 nargout);
}

i32 lispexec_1(KRNContext *ctx, i32 nargin, i32 nargout, void *) {
  if (nargin < 0) return resumeFromEngine(ctx, nargin, nargout);
  if (con.pendingSerial != 0) {
    if (suspensionAlive(ctx)) return refuseWhileSuspended(ctx);
    con.pendingSerial = 0;  // the engine abandoned it: its stack is garbage now
  }
  if (!KRN_IsCharArray(ctx, 0)) return restart(ctx, nargout);
  if (!con.isConInited) {
    KRN_Write(ctx, 2, reinterpret_cast<const uint8_t *>("Launching Pendrel Lisp "), -1);
    i32 rc = lopen(&con, kDefaultHeapBytes, ctx, 1);
    KRN_Write(ctx, 2, reinterpret_cast<const uint8_t *>(rc ? "failed" : "done"), -1);
    KRN_WriteEol(ctx, 2);
    if (rc) return rc;
  }
  return runText(ctx, 0, 0, 1, nullptr, 0, nargout);
}

const KRNXFnStruct expLispXfn[] = {
    KRNXFnRecord("@lisp", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("lisp", lispexec_1, 1, 1, 0, 1),
    {},
};

}  // namespace

}  // namespace ovk

const KRNXFnStruct *OVKLispFunctionTable() { return ovk::expLispXfn; }
