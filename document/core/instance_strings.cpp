// The title, version and help texts of an instance: the standard variables `_title`,
// `_version` and `_help` when they hold text, otherwise the document's `title`, `version` and
// `help` elements of the current language.
//
// The variables are written into the oldest undo frame, so that a text set by `zrtitle` or by
// the host is seen wherever that frame is current (during init handlers, before any action).
#include <cstring>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"

namespace {

// The variable and the element type of a letter; false for other letters.
bool textOf(char which, int32_t *variable, int32_t *elementType) {
  switch (which) {
  case 't':
    *variable = 103;
    *elementType = ZRElTitle;
    return true;
  case 'v':
    *variable = 104;
    *elementType = ZRElVersion;
    return true;
  case 'h':
    *variable = 105;
    *elementType = ZRElHelp;
    return true;
  default:
    return false;
  }
}

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

} // namespace

int32_t ZRPushInstanceString(ZRContext *ctx, int32_t id, char which, int32_t variableOnly) {
  int32_t variable = 0, elementType = 0;
  if (!textOf(which, &variable, &elementType)) return KRNErrIllegal;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t size = 0;
  void *data = nullptr;
  // The texts live in the oldest frame, where ZRSetInstanceString writes them.
  int32_t frames = 0, current = 0;
  ZRV_GetFrameState(variableStore(ctx), id, &frames, &current);
  const bool held = ZRV_GetVariable(variableStore(ctx), id, current, variable, &size, &data) == 0 && size > 0;
  if (held) {
    const int32_t rc = KRN_PushObject(krn, static_cast<const double *>(data));
    if (rc != 0) return rc;
    if (KRN_IsCharArray(krn, 0)) return 0;
    KRN_RemoveObjects(krn, 0, 1); // not text: the document's element is used
  } else if (variableOnly) {
    return ZRErrUndefElement;
  }
  const char *text = nullptr;
  int32_t length = 0;
  const int32_t rc = GetTextElement(ctx, id, elementType, &text, &length);
  if (rc != 0) return rc;
  return KRN_PushUtf8String(krn, length, reinterpret_cast<const uint8_t *>(text));
}

int32_t ZRSetInstanceString(ZRContext *ctx, int32_t id, const char *text, int32_t length, char which) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (text != nullptr && length < 0) length = static_cast<int32_t>(std::strlen(text));
  int32_t rc = text ? KRN_PushUtf8String(krn, length, reinterpret_cast<const uint8_t *>(text)) : KRN_PushEmptyArray(krn);
  if (rc != 0) return rc;
  int32_t variable = 0, elementType = 0;
  if (!textOf(which, &variable, &elementType)) {
    KRN_RemoveObjects(krn, 0, 1);
    return KRNErrIllegal;
  }
  ZRContext *same = ctx; // stays: the block grows only in place
  rc = ZRStoreValue(&same, id, -1, variable, 0, ZRStoreStandard | ZRStoreGrowsInPlace(ctx)); // the oldest frame
  KRN_RemoveObjects(krn, 0, 1);
  return rc;
}
