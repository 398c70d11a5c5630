// Instances for the host: listing them, closing one (its terminate handlers, its document's
// elements, its record), and the title, version and help of its document, the last two
// converted from wiki markup to the host's rich-text formats.
//
// Converted texts are built in the engine's temporary storage and are valid until the next
// engine call; the title is always handed out as it is.
#include <cstring>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "runtime/streams.h"
#include "text/markup.h"

namespace {

const char *endOfLine(int32_t mode) { return mode == 0 ? "\r" : mode == 2 ? "\r\n" : "\n"; }

const RMKOutputFormat *formatOf(char format, char which) {
  switch (format) {
  case 'r':
    return &RMKOutputFormatRTF;
  case 'h':
    return &RMKOutputFormatHTML;
  default:
    return which == 'h' ? &RMKOutputFormatText : &RMKOutputFormatTextCompact;
  }
}

} // namespace

int32_t GetZRInstString(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text,
                        int32_t *length, char which) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t rc = ZRPushInstanceString(ctx, id, which, 0);
  if (rc != 0) return rc;
  uint8_t *bytes = nullptr;
  int32_t n = 0;
  rc = KRN_ConvertStringToBytes(krn, 0, false, &bytes, &n);
  if (rc == 0 && n == 0) rc = ZRErrUndefElement;
  if (rc != 0) {
    KRN_RemoveObjects(krn, 0, 1);
    return rc;
  }
  const char *out = reinterpret_cast<const char *>(bytes);
  int32_t outLength = n;
  if (format != 'n') {
    uint32_t size = 0;
    void *storage = nullptr;
    KRN_GetAllTemporaryStorage(krn, &size, &storage);
    char *buffer = static_cast<char *>(storage);
    // The converter copies its source into the buffer: keep clear of bytes that lie there.
    if (buffer != nullptr && bytes >= static_cast<uint8_t *>(storage) &&
        bytes < static_cast<uint8_t *>(storage) + size) {
      const size_t skip = static_cast<size_t>(bytes + n - static_cast<uint8_t *>(storage) + 7) & ~size_t{7};
      buffer = skip < size ? buffer + skip : nullptr;
      size = skip < size ? static_cast<uint32_t>(size - skip) : 0;
    }
    char *converted = nullptr;
    int32_t convertedLength = 0;
    const int32_t bufferSize = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    if (buffer != nullptr &&
        RMKProcess(out, n, buffer, bufferSize, 0, endOfLine(ctx->eolMode), formatOf(format, which), fontSize,
                   &converted, &convertedLength, nullptr) == 0 &&
        converted != nullptr) {
      out = converted;
      outLength = convertedLength;
    }
  }
  KRN_RemoveObjects(krn, 0, 1);
  if (text) *text = out;
  if (length) *length = outLength;
  return 0;
}

int32_t ZR_DoesIdleHandlerExist(ZRContext *ctx, int32_t id) {
  int32_t at = -1;
  return ZRGetInstance(ctx, id) != nullptr && ZRGetNextLibElement(ctx, id, &at, ZRElIdle) == 0 ? 1 : 0;
}

int32_t ZR_GetNumberOfInstances(ZRContext *ctx) { return ctx->instanceCount; }

void ZR_GetInstanceIDs(ZRContext *ctx, int32_t *ids) {
  for (int32_t i = 0; i < ctx->instanceCount; ++i) ids[i] = ZRInstanceSlot(ctx, i)->id;
}

int32_t ZR_TerminateZRFile(ZRContext **pctx, int32_t id) {
  if (ZRGetInstance(*pctx, id) == nullptr) return ZRErrNonexistentInstance;
  const int32_t rc = CallTermHandlers(pctx, id);
  ZRContext *ctx = *pctx;
  ZRRemoveZRLib(ctx, id);
  ZRDeleteInstance(ctx, id);
  if (ctx->currentFigure == id) ctx->currentFigure = 0;
  return rc;
}

int32_t ZR_GetZRTitle(ZRContext *ctx, int32_t id, const char **text, int32_t *length) {
  return GetZRInstString(ctx, id, 'n', 12, text, length, 't');
}

int32_t ZR_GetZRVersion(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text,
                        int32_t *length) {
  return GetZRInstString(ctx, id, format, fontSize, text, length, 'v');
}

int32_t ZR_GetZRHelp(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text, int32_t *length) {
  return GetZRInstString(ctx, id, format, fontSize, text, length, 'h');
}

int32_t ZR_SetZRTitle(ZRContext *ctx, int32_t id, const char *text, int32_t length) {
  return ZRSetInstanceString(ctx, id, text, length, 't');
}

int32_t ZR_SetZRVersion(ZRContext *ctx, int32_t id, const char *text, int32_t length) {
  return ZRSetInstanceString(ctx, id, text, length, 'v');
}

int32_t ZR_SetZRHelp(ZRContext *ctx, int32_t id, const char *text, int32_t length) {
  return ZRSetInstanceString(ctx, id, text, length, 'h');
}
