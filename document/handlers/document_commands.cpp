// The document functions that handler code calls: `cancel`, `zrtitle`, `zrversion`, `zrhelp`,
// `idlestate` and `zrcurrentlanguage`. Each acts on the instance named by the per-call user
// data and refuses with 400 ("Bad context") when there is none.
//
// An output count of -1 means a statement whose value may be displayed: such a call pushes the
// void value when it has nothing to return. Switching the language from code succeeds and sets
// the instance's menus-changed byte (ZR_ShouldRebuildMenus), so that the running handler goes on
// and the host still learns that the document's menus must be rebuilt.
#include "document/core/document_functions.h"

#include "document/core/areas.h"

namespace {

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

ZRInstance *instanceOf(void *userData) {
  const ZRFnUserData *ud = userDataOf(userData);
  return ZRGetInstance(ud->ctx, ud->id);
}

// The shared body of zrtitle, zrversion and zrhelp.
int32_t zrString(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData, char which) {
  const ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ZRGetInstance(ctx, ud->id) == nullptr) return KRNErrBadContext;
  if (nargin > 0) {
    int32_t rc = 0;
    if (KRN_IsCharArray(krn, 0)) {
      uint8_t *bytes = nullptr;
      int32_t n = 0;
      rc = KRN_ConvertStringToBytes(krn, 0, false, &bytes, &n);
      if (rc == 0) rc = ZRSetInstanceString(ctx, ud->id, reinterpret_cast<const char *>(bytes), n, which);
    } else {
      int32_t ndims = 0, dims[16], numel = 0;
      rc = KRN_GetArraySize(krn, 0, &ndims, dims, &numel);
      if (rc == 0) rc = ZRSetInstanceString(ctx, ud->id, nullptr, 0, which); // back to the element's text
    }
    if (rc != 0) return rc;
    KRN_RemoveObjects(krn, 0, 1);
  }
  if (nargout == 0) return 0;
  if (nargout < 0 && nargin > 0) return KRN_PushVoid(krn);
  return ZRPushInstanceString(ctx, ud->id, which, 0);
}

} // namespace

int32_t XF_Cancel(KRNContext *krn, int32_t nargin, int32_t, void *userData) {
  if (nargin > 0) {
    uint8_t go = 0;
    const int32_t rc = KRN_PopBoolean(krn, &go);
    if (rc != 0) return rc;
    if (!go) userDataOf(userData)->flags |= ZRFlagPartialCancel;
  }
  return ZRHandlerBusy;
}

int32_t XF_ZRTitle(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  return zrString(krn, nargin, nargout, userData, 't');
}

int32_t XF_ZRVersion(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  return zrString(krn, nargin, nargout, userData, 'v');
}

int32_t XF_ZRHelp(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  return zrString(krn, nargin, nargout, userData, 'h');
}

int32_t XF_IdleState(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRInstance *in = instanceOf(userData);
  if (in == nullptr) return KRNErrBadContext;
  if (nargin > 0) {
    uint8_t on = 0;
    const int32_t rc = KRN_PopBoolean(krn, &on);
    if (rc != 0) return rc;
    in->idleAllowed = on ? 1 : 0;
    if (nargout < 0) return KRN_PushVoid(krn);
    return nargout == 1 ? KRN_PushBoolean(krn, in->idleAllowed) : 0;
  }
  return nargout != 0 ? KRN_PushBoolean(krn, in->idleAllowed ? 1 : 0) : 0;
}

int32_t XF_zrcurrentlanguage(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  const ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ZRGetInstance(ctx, ud->id) == nullptr) return KRNErrBadContext;
  if (nargin > 1) return KRNErrTooManyArgin;
  if (nargin == 1) {
    if (!KRN_IsCharArray(krn, 0)) return KRNErrWrongArgTypes;
    uint8_t *name = nullptr;
    int32_t n = 0;
    int32_t rc = KRN_ConvertStringToBytes(krn, 0, false, &name, &n);
    if (rc == 0) rc = ZR_SetLanguageByName(ctx, ud->id, reinterpret_cast<const char *>(name), n);
    if (rc == ZRLanguageChanged) {
      ZRGetInstance(ctx, ud->id)->menusChanged = 1;
      rc = 0;
    }
    if (rc != 0) return rc;
    KRN_RemoveObjects(krn, 0, 1);
    if (nargout == 0) return 0;
    if (nargout < 0) return KRN_PushVoid(krn);
  }
  if (nargout == 0) return 0;
  const char *first = nullptr, *second = nullptr;
  int32_t firstLength = 0, secondLength = 0;
  int32_t rc = ZR_GetLanguage(ctx, ud->id, nullptr, &first, &firstLength, &second, &secondLength);
  if (first == nullptr) first = second = ""; // a document without languages: empty names
  if (rc == 0 && nargout >= 2) rc = KRN_PushUtf8String(krn, secondLength, reinterpret_cast<const uint8_t *>(second));
  if (rc == 0) rc = KRN_PushUtf8String(krn, firstLength, reinterpret_cast<const uint8_t *>(first));
  return rc;
}
