// Handler calls: `ZRCallFunction` turns one handler declaration of a document into a call of the
// language engine and its results into document variables. It is the one road by which every
// handler runs: it resolves the `make` values the call needs, refuses re-entry, runs the code in
// the instance's sandbox, keeps a progress indicator going, grows the block and runs the call
// again after a memory error, honours `cancel`, and invalidates the `make` results that
// depended on what changed.
//
// Parameters: pctx the host's context pointer (the block may move); id the instance; declOffset
// the declaration's word offset from the document's header element; fromPrevious > 0 reads the
// inputs from the previous undo frame (a nested call also stores there); retryOnMemory; nested
// (a call from make resolution: no busy check, progress, make resolution or invalidation);
// subplot of the event or -1; clickValid when the click record describes the event; key for
// `_key`; fd for `_fd`; link written into exported text (-1 none); xdata, xdataSize: imported
// text, or the buffer for exported text whose length goes to *xdataLen; msg, msgSize, msgLen:
// the buffer for `_msg` (a null msgLen NUL-terminates it instead).
//
// Invariants: the handler-busy byte is set exactly while a non-nested call runs, and a call made
// while it is set changes nothing (not even make results); between calls
// the per-call user data names instance 0 with the console flag clear (its flags word is left
// for the caller); whatever a call pushed is gone from the engine's stack when it returns; the
// plot records written by a failed attempt, and the text it wrote to a save stream, are dropped
// before the next one; the outputs that go to variables are stored all or none, so that the next
// attempt starts from the variables the first one saw.
#include <cstring>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/handlers/exchange_text.h"
#include "runtime/frames.h"
#include "runtime/streams.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

enum StandardId : int32_t {
  kLastClickValue = 27, kParam = 28, kKey = 29, kFd = 30, kWidth = 31, kHeight = 32, kXData = 33,
  kXDataType = 34, kMsg = 35, kCursor = 36, kIdleRate = 37, kIdleAmount = 38,
};
constexpr int32_t kSubplotParams = 101; // `_ppl`
constexpr double kFirstProgress = 0.5;  // seconds before the indicator first shows
constexpr double kProgressPeriod = 0.1; // seconds between its updates

// What the call is asked to do, as given by its caller.
struct Call {
  ZRContext **pctx;
  int32_t id, declOffset, fromPrevious, retryOnMemory, nested, subplot, clickValid, key, fd, link;
  char *xdata;
  int32_t xdataSize;
  int32_t *xdataLen;
  char *msg;
  int32_t msgSize;
  int32_t *msgLen;
};

// A failure that no retry can mend (a result of the wrong kind, an export buffer too small):
// the call ends at once.
constexpr int32_t kFinal = 1 << 30;

double *progressTimer(ZRContext *ctx) {
  return reinterpret_cast<double *>(ctx->timers + ctx->timerStride);
}

bool hasProgress(const ZRContext *ctx) { return ctx->progressFn != nullptr && ctx->chronoFn != nullptr; }

void endProgress(ZRContext *ctx) {
  if (hasProgress(ctx) && ctx->progressStart > kFirstProgress) ctx->progressFn(0, 0.0, ctx->progressData);
}

void updateProgress(ZRContext *ctx) {
  if (!hasProgress(ctx)) return;
  const double t = ctx->chronoFn(progressTimer(ctx), 0, 0);
  if (t < ctx->progressStart) return;
  ctx->progressFn(1, t, ctx->progressData);
  ctx->progressStart = t + kProgressPeriod;
}

// The declaration's words, or null when the offset does not name a whole declaration.
const int32_t *declaration(ZRContext *ctx, int32_t id, int32_t offset) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0 || offset < 0) return nullptr;
  const int64_t at = int64_t{doc} + offset;
  const int32_t *w = ZRGetElements(ctx);
  if (at + 3 > ctx->elementsUsed) return nullptr;
  const int32_t *d = w + at;
  if (d[1] < 0 || d[2] < 0 || at + 3 + int64_t{d[1]} + d[2] > ctx->elementsUsed) return nullptr;
  return d;
}

// Removes what the call left above mark on the engine's stack.
void trimTo(KRNContext *krn, uint32_t mark) {
  uint32_t top = 0;
  KRN_GetContext(krn, &top);
  if (top > mark) KRN_RemoveObjects(krn, 0, static_cast<int32_t>((top - mark) / 3));
}

// `_key`: the arrow keys by name, another key as its one character, key 0 as "".
int32_t pushKey(KRNContext *krn, int32_t key) {
  static const char *const arrows[] = {"up", "down", "left", "right"};
  const uint16_t k = static_cast<uint16_t>(key & 0xFFFF);
  if (k >= 0xF700 && k <= 0xF703) {
    const char *name = arrows[k - 0xF700];
    return KRN_PushString(krn, static_cast<int32_t>(std::strlen(name)), reinterpret_cast<const uint8_t *>(name));
  }
  return KRN_PushWString(krn, k == 0 ? 0 : 1, &k);
}

// The drawing area's size, in the host's units when it has drawing callbacks.
double drawingSize(const ZRContext *ctx, const ZRInstance *in, bool width) {
  const ZRRect &a = in->drawingArea;
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  if (width) return (a.x1 - a.x0) * (cb ? cb->sizeScaleX : 1.0);
  const double h = a.y0 - a.y1;
  return (h < 0 ? -h : h) * (cb ? cb->sizeScaleY : 1.0);
}

int32_t pushInput(const Call &c, int32_t input) {
  ZRContext *ctx = *c.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if ((!c.clickValid && input >= 2 && input <= kLastClickValue) || (input == kParam && c.subplot < 0))
    return KRN_PushEmptyArray(krn);
  ctx->click.subplot = c.subplot;
  const ZRInstance *in = ZRGetInstance(ctx, c.id);
  switch (input) {
  case kKey:
    return pushKey(krn, c.key);
  case kFd:
    return KRN_PushReal(krn, c.fd);
  case kWidth:
  case kHeight:
    return KRN_PushReal(krn, drawingSize(ctx, in, input == kWidth));
  case kXData:
  case kXDataType:
    return ZRPushXDataArgin(ctx, input, c.xdata, c.xdataSize);
  default:
    if (input >= 2 && input <= kParam) return ZRPushSpecialArgin(ctx, c.id, input, c.fromPrevious);
    return ZRPushZRVar(ctx, c.id, c.fromPrevious > 0 ? 1 : 0, input);
  }
}

int32_t pushInputs(const Call &c, const int32_t *inputs, int32_t nargin) {
  KRNContext *krn = ZR_GetKRNPtr(*c.pctx);
  for (int32_t k = 0; k < nargin; ++k) {
    int32_t rc = pushInput(c, inputs[k]);
    if (rc == ZRErrNonexistentUndoSet) { // an instance without variables yet
      rc = KRN_PushEmptyArray(krn);
      if (rc != 0) KRN_DisplayErrorMessage(krn, rc, 1);
    } else if ((rc == KRNErrStackOverflow || rc == KRNErrDataOverflow) && inputs[k] >= kKey && inputs[k] <= kHeight) {
      KRN_DisplayErrorMessage(krn, rc, 1);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// Runs the handler function with its inputs on the stack; the results replace them.
int32_t runFunction(const Call &c, const char *name, int32_t library, int32_t nargin, int32_t nargout) {
  ZRContext *ctx = *c.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const uint8_t sandbox = ZRGetInstance(ctx, c.id)->sandbox;
  if (ctx->abortFn == nullptr) return KRN_ExecFunction(krn, name, library, nargin, nargout, sandbox, 0);
  int32_t rc = KRN_ExecAnyFunction(krn, name, library, nargin, nargout, 0, 0, 1);
  if (rc == 0) rc = KRNNotFinished;
  if (rc != KRNNotFinished) {
    KRN_DisplayErrorMessage(krn, rc, 1);
    return rc;
  }
  if (sandbox) KRN_EnableSandbox(krn);
  do {
    rc = KRN_Execute(krn, 1);
    const bool abort = ctx->abortFn(ctx->abortData) != 0;
    if (abort && rc == KRNNotFinished) {
      KRN_SetErrorInfo(krn, KRNNotFinished, -1);
      KRN_DisplayErrorMessage(krn, KRNNotFinished, 1);
      return KRNNotFinished;
    }
    if (!abort) updateProgress(ctx);
  } while (rc == KRNNotFinished);
  return rc;
}

// The suspension of a handler by the debugger: it cannot be stepped, so its variables are shown
// and the engine unwound completely. Nothing stays suspended, so the engine's 505 goes too: the
// next run would answer it at once.
void refuseSuspension(KRNContext *krn) {
  const char *lines[] = {"Cannot step in ZR handlers.", "Local variables:"};
  for (const char *line : lines) {
    KRN_Write(krn, 2, reinterpret_cast<const uint8_t *>(line), -1);
    KRN_WriteEol(krn, 2);
  }
  KRNDumpAllVar(krn, 2, 0);
  KRN_CleanStack(krn, 0);
  KRN_ResetErrorInfo(krn);
}

// `_msg`: its first line into the caller's buffer.
int32_t storeMessage(const Call &c, KRNContext *krn) {
  uint8_t *text = nullptr;
  int32_t n = 0;
  const int32_t rc = KRN_ConvertStringInPlace(krn, 0, &text, &n);
  if (rc != 0) return rc;
  if (c.msg == nullptr || n <= 0 || c.msgSize <= 0) return 0;
  int32_t k = 0;
  while (k < n && text[k] != '\r' && text[k] != '\n') ++k;
  const int32_t room = c.msgLen ? c.msgSize : c.msgSize - 1;
  if (k > room) k = room;
  std::memcpy(c.msg, text, static_cast<size_t>(k));
  if (c.msgLen) *c.msgLen = k;
  else c.msg[k] = '\0';
  return 0;
}

// Outputs that go to variables: document variables and `_param` (the subplot parameters).
bool isVariableOutput(int32_t out) { return out != kParam && (out < kXData || out > kIdleAmount); }

// An output that is not a variable, on top of the stack, handed to where it goes and removed.
int32_t applyOutput(const Call &c, ZRExportText *x, const int32_t *outputs, int32_t k, int32_t nargout) {
  ZRContext *ctx = *c.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int32_t out = outputs[k];
  int32_t rc = 0;
  bool popped = false, final = false;
  switch (out) {
  case kXData:
  case kXDataType:
    if (c.xdata != nullptr && c.xdataLen != nullptr) {
      bool typeFollows = false;
      for (int32_t j = k + 1; j < nargout; ++j) typeFollows = typeFollows || outputs[j] == kXDataType;
      rc = out == kXData ? ZRExportData(ctx, x, typeFollows) : ZRExportType(ctx, x);
      popped = true;
      // The caller's buffer stays the same however the block grows: no retry can help.
      final = rc == ZRErrExhaustedResources;
    }
    break;
  case kMsg:
    rc = storeMessage(c, krn);
    final = rc != 0;
    break;
  case kCursor: {
    uint8_t on = 0;
    rc = KRN_PopBoolean(krn, &on);
    popped = rc == 0;
    final = rc != 0;
    if (rc == 0) ctx->gesture.cursorFlag = on;
    break;
  }
  default: { // `_idlerate`, `_idleamount`
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    rc = KRN_PopMatrix(krn, &m, &n, &re, &im);
    popped = rc == 0;
    final = rc != 0;
    if (rc == 0) {
      ZRInstance *in = ZRGetInstance(ctx, c.id);
      in->idleRateMode = out == kIdleRate ? 1 : 2;
      in->nextIdleTime = m * n > 0 ? re[0] : 0.0;
    }
    break;
  }
  }
  if (!popped) KRN_RemoveObjects(krn, 0, 1);
  return final ? rc | kFinal : rc;
}

// The variable outputs as the store reads them: output k lies at depth k - popped (the outputs
// above it were removed), one deeper while the new `_ppl` list is on top as value nargout.
struct VariableOutputs {
  ZRContext **pctx;
  int32_t at; // word index of the first output id in the elements area
  int32_t nargout, popped, listAbove;
};

bool variableOutput(void *user, int32_t k, int32_t *varId, int32_t *depth) {
  const VariableOutputs *o = static_cast<const VariableOutputs *>(user);
  if (k == o->nargout) {
    *varId = kSubplotParams;
    *depth = 0;
    return true;
  }
  const int32_t out = ZRGetElements(*o->pctx)[o->at + k];
  if (!isVariableOutput(out)) return false;
  *varId = out;
  *depth = k - o->popped + o->listAbove;
  return true;
}

// Stores the results (the first on top) where the declaration sends them, the variables all or
// none: when one cannot be stored every variable keeps the value the call started from, so that
// the call runs again (after growth) on the same inputs. The outputs that are not variables go
// first; those on top are removed, the others copied up and the copy removed. The caller removes
// what is left.
int32_t storeOutputs(const Call &c, int32_t at, int32_t nargout) {
  ZRContext *ctx = *c.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ZRExportText x{c.xdata, c.xdataSize, c.xdataLen, ctx->eolMode, c.id, c.link};
  if (c.xdataLen) *c.xdataLen = 0;
  const int32_t *outputs = ZRGetElements(ctx) + at; // no growth before the variables are stored
  VariableOutputs o{c.pctx, at, nargout, 0, 0};
  int32_t param = -1; // the last `_param` output: each would set the same element
  for (int32_t k = 0; k < nargout; ++k) {
    if (outputs[k] == kParam) param = k;
    if (isVariableOutput(outputs[k]) || outputs[k] == kParam) continue;
    int32_t rc = k == o.popped ? 0 : KRN_PickObjects(krn, k - o.popped, 1);
    if (rc == 0) rc = applyOutput(c, &x, outputs, k, nargout);
    if (rc != 0) return rc;
    if (k == o.popped) ++o.popped;
  }
  if (param >= 0 && c.subplot >= 0) {
    int32_t rc = KRN_PickObjects(krn, param - o.popped, 1);
    if (rc == 0) rc = ZRMakeSubplotParamList(ctx, c.id, c.subplot);
    if (rc != 0) return rc;
    o.listAbove = 1;
  }
  const int32_t frameBack = c.nested && c.fromPrevious ? 1 : 0;
  return ZRStoreValues(c.pctx, c.id, frameBack, nargout + o.listAbove, variableOutput, &o,
                       c.retryOnMemory ? ZRStoreMayGrow : 0);
}

bool hasOutput(const int32_t *outputs, int32_t nargout, int32_t id) {
  for (int32_t k = 0; k < nargout; ++k)
    if (outputs[k] == id) return true;
  return false;
}

// The text that a failed attempt of a save's output handler wrote to the save stream (held
// there since the save switched buffering on): dropped before the attempt runs again, as its
// plot records are. False when the stream cannot drop it.
bool dropSavedText(ZRContext *ctx, int32_t fd) {
  return KRN_IOControl(ZR_GetKRNPtr(ctx), fd, KRNIODiscard, 0, nullptr, nullptr) == 0;
}

// One attempt at the call (steps that a memory error repeats after growth).
int32_t attempt(const Call &c) {
  ZRContext *ctx = *c.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ZRGetInstance(ctx, c.id) == nullptr) return ZRErrNonexistentInstance;
  const int32_t *d = declaration(ctx, c.id, c.declOffset);
  if (d == nullptr) return ZRErrUndefElement;
  const int32_t library = ZRGetZRFileLibrary(ctx, c.id);
  ZRInitFnUserData(&ctx->userData, c.id, ctx, 0);
  ZRAttachSubplotToPlotInstance(ctx, c.subplot);
  // Running code never moves the block nor touches the elements area: the declaration keeps
  // its place until the outputs are stored (the store may grow the block).
  const int32_t fn = d[0], nargin = d[1], nargout = d[2];
  const int32_t *outputs = d + 3, *inputs = d + 3 + nargout;

  uint32_t mark = 0;
  KRN_GetContext(krn, &mark);
  int32_t rc = pushInputs(c, inputs, nargin);
  if (rc == 0 && fn == -1 && nargin != nargout) rc = KRNErrIllegal;
  if (rc == 0 && fn != -1) {
    const char *field = nullptr;
    rc = NMgr_GetNameFromID(reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)), fn, &field);
    if (rc == 0) {
      char name[NMgrNameLength + 1] = {};
      std::memcpy(name, field, NMgrNameLength);
      rc = runFunction(c, name, library, nargin, nargout);
      ctx = *c.pctx;
      if (rc == KRNSuspended) refuseSuspension(krn);
      else if (rc != 0) KRN_CleanStack(krn, -1);
    }
  }
  if (c.clickValid) ctx->gesture.cursorSubplot = ctx->gestureSubplot;
  if (rc != 0) {
    trimTo(krn, mark);
    if (hasOutput(outputs, nargout, kCursor)) ctx->gesture.cursorFlag = 0;
    return ZRIsPartialCancel(ctx, rc) ? 0 : rc;
  }
  rc = storeOutputs(c, static_cast<int32_t>(outputs - ZRGetElements(ctx)), nargout);
  ctx = *c.pctx; // the store may have grown the block
  trimTo(ZR_GetKRNPtr(ctx), mark);
  if (rc == 0 && !c.nested && nargout > 0) rc = ZRUndefineMakeDep(ctx, c.id, c.declOffset, 0);
  return rc;
}

} // namespace

int32_t ZRCallFunction(ZRContext **pctx, int32_t id, int32_t declOffset, int32_t fromPrevious,
                       int32_t retryOnMemory, int32_t nested, int32_t subplot, int32_t clickValid,
                       int32_t key, int32_t fd, int32_t link, char *xdata, int32_t xdataSize,
                       int32_t *xdataLen, char *msg, int32_t msgSize, int32_t *msgLen) {
  const Call c{pctx, id, declOffset, fromPrevious, retryOnMemory, nested, subplot, clickValid, key, fd, link,
               xdata, xdataSize, xdataLen, msg, msgSize, msgLen};
  ZRContext *ctx = *pctx;
  int32_t rc = 0;
  if (!nested) {
    // Re-entry is refused before anything runs: make handlers started while another handler
    // runs would find the engine busy and store what their calls never produced.
    if (ctx->busy) return ZRHandlerBusy;
    if (hasProgress(ctx)) {
      ctx->chronoFn(progressTimer(ctx), 0, 1);
      ctx->progressStart = kFirstProgress;
    }
    for (;;) {
      const int32_t *held = ZRHoldMemoryErrors(*pctx, ZRMemoryErrorCodes());
      rc = ZRResolveMake(pctx, id, declOffset, fromPrevious, retryOnMemory);
      ZRHoldMemoryErrors(*pctx, held);
      if (!ZRRetryAfterGrowth(pctx, rc, 1)) break;
    }
    ctx = *pctx;
    if (rc != 0) {
      endProgress(ctx);
      return rc;
    }
    ctx->busy = 1;
  }
  const int32_t streamUsed = ctx->streamUsed;
  for (;;) {
    ctx = *pctx;
    ctx->streamUsed = streamUsed; // records of a failed attempt are dropped
    // The messages of memory errors wait for the growth that lets the attempt run again.
    const int32_t *held = ZRHoldMemoryErrors(ctx, retryOnMemory ? ZRMemoryErrorCodes() : nullptr);
    rc = attempt(c);
    ZRHoldMemoryErrors(*pctx, held);
    const bool final = (rc & kFinal) != 0;
    rc &= ~kFinal;
    bool mayRetry = !final && retryOnMemory;
    if (mayRetry && !nested && (*pctx)->saving && ZRIsMemoryError(rc) && !dropSavedText(*pctx, fd)) {
      // The stream keeps what the attempt wrote: the save fails rather than write it twice, in a
      // block grown for the next save.
      ZRExpandMem(pctx, rc);
      mayRetry = false;
    }
    if (ZRRetryAfterGrowth(pctx, rc, mayRetry)) continue;
    ctx = *pctx;
    const uint32_t flags = ctx->userData.flags;
    ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
    ctx->userData.flags = flags;
    ZRAttachSubplotToPlotInstance(ctx, -1);
    break;
  }
  if (!nested) {
    ctx->busy = 0;
    endProgress(ctx);
  }
  return rc;
}
