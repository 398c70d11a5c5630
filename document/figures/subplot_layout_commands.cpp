// The layout commands of console plots and of handlers: `subplot` (the grid and the current
// subplot of plots typed at the console), `clf` (back to one empty subplot), `redraw` (the plots
// are remade after the command) and `subplotparam` (the parameter value of each subplot).
//
// `subplot`, `clf` and `redraw` belong to console command lines and script documents (the
// console flag of the per-call user data); elsewhere they answer 400. The stream holds one start
// record per subplot: selecting a subplot again moves its records to the end instead of starting
// it a second time (two starts of one subplot would count twice against the grid, and the last
// subplots would never be drawn). A changed grid discards
// the records written so far: the open stream starts again from nothing, and the instance's
// committed block is released (the stream's own free block is not touched, so closing it stays
// valid).
#include <algorithm>
#include <cmath>

#include "document/core/areas.h"
#include "document/core/document_functions.h"
#include "runtime/lists.h"

namespace {

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

constexpr int32_t kMaxGrid = 4; // rows and columns of `subplot`

// Discards what the open stream holds for the instance.
void discardRecords(ZRContext *ctx, int32_t id) {
  if (ctx->streamInstance == id) ctx->streamUsed = 0;
  ZRClearPlot(ctx, id);
}

// The block of subplot k in the stream: from its start record to the next start record or the
// end. False when no start record names k.
bool subplotBlock(const double *stream, int32_t length, int32_t k, int32_t *begin, int32_t *end) {
  *begin = -1;
  for (int32_t at = 0; at >= 0 && at < length;) {
    const int32_t next = ZRNextPlotRecord(stream, length, at);
    if (next < 0) break;
    if (ZRSlotInt(stream[at + ZRRecKind]) == ZRRecSubplotStart) {
      if (*begin >= 0) {
        *end = at;
        return true;
      }
      if (next > at + ZRRecData && ZRSlotInt(stream[at + ZRRecData]) == k) *begin = at;
    }
    at = next;
  }
  *end = length;
  return *begin >= 0;
}

// Makes subplot k show nothing and the one console plots go to.
int32_t attachEmptySubplot(ZRContext *ctx, int32_t id, ZRInstance *in, int32_t k) {
  const int32_t rc = ZRSetSubPlot(ctx, id, k / in->columns, k % in->columns, ZRFigureNone, 1);
  if (rc != 0) return rc;
  ZRAttachSubplotToPlotInstance(ctx, k);
  ctx->consoleSubplot = k;
  return 0;
}

// The grid and index of `subplot`: a string of three digits, a number from 111 to 999, or three
// numbers (truncated). 0 or 107.
int32_t subplotArguments(KRNContext *krn, int32_t nargin, int32_t *rows, int32_t *columns, int32_t *index) {
  double v[3] = {0, 0, 0};
  if (nargin == 3) {
    for (int32_t k = 0; k < 3; ++k)
      if (KRN_GetReal(krn, 2 - k, &v[k]) != 0) return KRNErrBadArg;
  } else if (KRN_IsCharArray(krn, 0)) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (KRN_ConvertStringInPlace(krn, 0, &text, &len) != 0 || len != 3) return KRNErrBadArg;
    for (int32_t k = 0; k < 3; ++k) {
      if (text[k] < '1' || text[k] > '9') return KRNErrBadArg;
      v[k] = text[k] - '0';
    }
  } else {
    double n = 0;
    if (KRN_GetReal(krn, 0, &n) != 0 || !(n >= 111 && n < 1000)) return KRNErrBadArg;
    const double whole = std::trunc(n);
    v[0] = std::trunc(whole / 100);
    v[1] = std::trunc(std::fmod(whole, 100) / 10);
    v[2] = std::fmod(whole, 10);
  }
  for (double &x : v) {
    if (!(std::fabs(x) < 1e9)) return KRNErrBadArg; // NaN and huge values
    x = std::trunc(x);
  }
  *rows = static_cast<int32_t>(v[0]);
  *columns = static_cast<int32_t>(v[1]);
  *index = static_cast<int32_t>(v[2]);
  if (*rows < 1 || *rows > kMaxGrid || *columns < 1 || *columns > kMaxGrid || *index < 1 ||
      *index > *rows * *columns)
    return KRNErrBadArg;
  return 0;
}

} // namespace

int32_t XF_Clf(KRNContext *, int32_t, int32_t, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  ZRInstance *in = ZRGetInstance(ctx, ud->id);
  if (!ud->console || in == nullptr) return KRNErrBadContext;
  ZRSetSubPlotArray(ctx, ud->id, 1, 1);
  in = ZRGetInstance(ctx, ud->id);
  discardRecords(ctx, ud->id);
  const int32_t rc = attachEmptySubplot(ctx, ud->id, in, 0);
  if (rc != 0) return rc;
  in = ZRGetInstance(ctx, ud->id);
  ZRResetScale(&in->subplots[0].scale, 1);
  ud->flags |= ZRFlagNewPlot;
  return 0;
}

int32_t XF_Redraw(KRNContext *, int32_t, int32_t, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  if (!ud->console) return KRNErrBadContext;
  ud->flags |= ZRFlagRemake;
  return 0;
}

int32_t XF_Subplot(KRNContext *krn, int32_t nargin, int32_t, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  ZRInstance *in = ZRGetInstance(ctx, ud->id);
  if (!ud->console || ctx->streamSubplot < 0 || ctx->streamInstance != ud->id || in == nullptr)
    return KRNErrBadContext;
  if (nargin == 2) return KRNErrTooManyArgin;
  int32_t rows = 0, columns = 0, index = 0;
  int32_t rc = subplotArguments(krn, nargin, &rows, &columns, &index);
  if (rc != 0) return rc;
  if (rows != in->rows || columns != in->columns || in->freeLayout) {
    ZRSetSubPlotArray(ctx, ud->id, rows, columns);
    in = ZRGetInstance(ctx, ud->id);
    discardRecords(ctx, ud->id);
    for (int32_t k = 0; k < rows * columns; ++k) ZRResetScale(&in->subplots[k].scale, 1);
    ud->flags |= ZRFlagNewPlot;
  }
  // A subplot selected again keeps its scale and its one start record: its block moves to the
  // end of the stream, where the next records go.
  double *stream = ZRGetPlotStreamData(ctx);
  int32_t begin = 0, end = 0;
  if (subplotBlock(stream, ctx->streamUsed, index - 1, &begin, &end)) {
    std::rotate(stream + begin, stream + end, stream + ctx->streamUsed);
    ZRAttachSubplotToPlotInstance(ctx, index - 1);
    ctx->consoleSubplot = index - 1;
  } else {
    if ((rc = attachEmptySubplot(ctx, ud->id, in, index - 1)) != 0) return rc;
    if (!ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, index - 1))
      return ZRErrPlotOverflow;
  }
  KRN_RemoveObjects(krn, 0, nargin);
  return 0;
}

int32_t XF_SubPlotParam(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  const ZRInstance *in = ZRGetInstance(ctx, ud->id);
  if (in == nullptr) return KRNErrBadContext;
  const int32_t count = in->rows * in->columns;
  int32_t rc = 0;
  if (nargin == 0) {
    if (nargout == 0) return 0;
    for (int32_t k = 0; k < count; ++k)
      if ((rc = ZRPushSubplotParam(ctx, ud->id, k, 0)) != 0) return rc;
    return KRN_MakeList(krn, count, false, nullptr, 0);
  }
  if (nargout >= 1 && (rc = KRN_PickObjects(krn, 0, 1)) != 0) return rc; // also the result
  if (!KRN_IsListOrCellArray(krn, 0)) return KRNErrWrongType;
  int32_t n = 0;
  if ((rc = KRN_ExplodeList(krn, &n)) != 0) return rc;
  for (int32_t k = n - 1; k >= 0; --k)
    if ((rc = ZRSetSubplotParam(ctx, ud->id, k)) != 0) return rc;
  ud->flags |= ZRFlagNewPlot | ZRFlagRemake;
  return nargout < 0 ? KRN_PushVoid(krn) : 0;
}
