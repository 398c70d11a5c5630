// The figure commands `figure`, `currentfigure` and `figuretitle`, registered only by a host
// that opens figure windows (ZR_SetFigWindowCallback): code makes a new figure instance with its
// window, chooses the figure that console plot commands draw into, and names its window.
//
// A figure is an instance with a window; a window the host refuses leaves no instance behind.
#include "document/core/document_functions.h"

namespace {

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

// Makes the figure of the id on top of the stack current (popped); 10042 when it has no window.
int32_t chooseFigure(KRNContext *krn, ZRContext *ctx, bool notify, int32_t *id) {
  const int32_t rc = KRN_PopInt(krn, id);
  if (rc != 0) return rc;
  ZRInstance *in = ZRGetInstance(ctx, *id);
  if (in == nullptr || !in->hasWindow) return ZRErrInvalidFigureId;
  ctx->currentFigure = *id;
  if (notify && ctx->figureNotifyFn)
    ctx->figureNotifyFn(ctx, *id, 'f', nullptr, in->hostFigure, ctx->figureData, in);
  return 0;
}

int32_t pushId(KRNContext *krn, int32_t id, int32_t nargout) {
  if (nargout < 0) return KRN_PushVoid(krn);
  return nargout > 0 ? KRN_PushReal(krn, id) : 0;
}

} // namespace

int32_t XF_Figure(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  int32_t id = 0;
  if (nargin > 0) {
    const int32_t rc = chooseFigure(krn, ctx, true, &id);
    return rc != 0 ? rc : pushId(krn, id, nargout);
  }
  if (ctx->newFigureFn == nullptr) return KRNErrNotSupported;
  int32_t rc = ZRNewInstance(ctx, &id);
  if (rc != 0) return rc;
  ZRInstance *in = ZRGetInstance(ctx, id);
  void *hostFigure = nullptr;
  if (!ctx->newFigureFn(ctx, id, &hostFigure, ctx->figureData)) {
    ZRDeleteInstance(ctx, id);
    return ZRErrCannotCreateFigure;
  }
  in = ZRGetInstance(ctx, id);
  in->hostFigure = hostFigure;
  in->hasWindow = 1;
  ctx->currentFigure = id;
  return nargout != 0 ? KRN_PushReal(krn, id) : 0;
}

int32_t XF_CurrentFigure(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  int32_t id = ctx->currentFigure;
  if (nargin > 0) {
    const int32_t rc = chooseFigure(krn, ctx, false, &id);
    return rc != 0 ? rc : pushId(krn, id, nargout);
  }
  return nargout != 0 ? KRN_PushReal(krn, id) : 0;
}

int32_t XF_FigureTitle(KRNContext *krn, int32_t nargin, int32_t, void *userData) {
  if (nargin != 1) return KRNErrIllegal;
  ZRContext *ctx = userDataOf(userData)->ctx;
  if (!KRN_IsCharArray(krn, 0)) return KRNErrWrongArgTypes;
  ZRInstance *in = ZRGetInstance(ctx, ctx->currentFigure);
  if (in == nullptr) return KRNErrIllegal;
  uint8_t *title = nullptr;
  int32_t n = 0;
  const int32_t rc = KRN_ConvertStringToBytes(krn, 0, true, &title, &n);
  if (rc != 0) return rc;
  if (ctx->figureNotifyFn)
    ctx->figureNotifyFn(ctx, ctx->currentFigure, 't', reinterpret_cast<const char *>(title), in->hostFigure,
                        ctx->figureData, in);
  KRN_RemoveObjects(krn, 0, 1);
  return 0;
}
