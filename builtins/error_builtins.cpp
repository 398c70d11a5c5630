// The error built-ins of the language: error and warning, rethrow, lasterr and lasterror.
//
// Built-in bodies find their arguments on the value stack (first argument deepest). error and
// warning format their message with the printf engine; rethrow passes a stored message on
// literally, so that '%' and '\' in it survive. The code of `error` without identifier is 10
// ("User error"), an ordinary catchable error.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/printf.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

constexpr int32_t kMaxIdentifier = 66;

bool isIdentifierChar(uint16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':';
}

// When the value at depth is a string of 1 to 66 identifier characters with at least one ':',
// copies it to id (NUL-terminated) and returns its length; else 0.
int32_t identifierArgument(KRNContext *ctx, int32_t depth, char *id) {
  if (!KRN_IsCharArray(ctx, depth)) return 0;
  int32_t n = 0;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, &n);
  if (n < 1 || n > kMaxIdentifier) return 0;
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, depth)));
  bool colon = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!isIdentifierChar(units[i])) return 0;
    colon = colon || units[i] == ':';
    id[i] = static_cast<char>(units[i]);
  }
  id[n] = 0;
  return colon ? n : 0;
}

void dropPendingMessage(KRNContext *ctx) {
  if (ctx->pendingMessage > 0) KRNFreeVarData(ctx, ctx->pendingMessage);
  ctx->pendingMessage = -1;
}

} // namespace

// ---- error, warning -------------------------------------------------------------------------------

int32_t MS_error(KRNContext *ctx, int32_t nargin, int32_t isWarning) {
  int32_t code = isWarning ? 0 : KRNErrUser;
  char id[kMaxIdentifier + 1];
  const int32_t idLen = nargin >= 1 ? identifierArgument(ctx, nargin - 1, id) : 0;
  if (idLen > 0) {
    if (!isWarning) {
      const int32_t rc =
          KRNErrorCodeForIdentifier(ctx, reinterpret_cast<const uint8_t *>(id), idLen, &code);
      if (rc != KRNOk) return rc;
    }
    KRN_RemoveObjects(ctx, nargin - 1, 1);
    --nargin;
    if (nargin == 0) {
      if (isWarning) return KRNOk;
      dropPendingMessage(ctx); // the message comes from the table
      return code;
    }
  }
  const uint8_t *text = nullptr;
  int32_t len = 0;
  const int32_t rc = LLSprintf(ctx, nargin, isWarning, &text, &len);
  if (rc != KRNOk) return rc;
  if (len > 0) {
    if (isWarning) {
      KRN_Write(ctx, KRNFdStderr, text, len);
      KRN_WriteEol(ctx, KRNFdStderr);
    } else {
      KRN_SetErrorMessage(ctx, code, text, len, 1);
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return len > 0 && !isWarning ? code : KRNOk;
}

// ---- rethrow ---------------------------------------------------------------------------------------

namespace {

bool nameIs(KRNContext *ctx, int32_t nameId, const char *name) {
  int32_t len = 0;
  const char *chars = KRNNameAt(ctx, nameId, &len);
  return chars != nullptr && len == static_cast<int32_t>(std::strlen(name)) &&
         std::memcmp(chars, name, static_cast<size_t>(len)) == 0;
}

// Pushes a copy of the field `name` of the struct at depth; *found tells whether it exists.
int32_t pushField(KRNContext *ctx, int32_t depth, const char *name, bool *found) {
  *found = false;
  const uint32_t units = sizeAt(ctx, depth);
  const uint8_t *data = dataAt(ctx, depth);
  for (uint32_t u = 0; u + 2 <= units;) {
    const KRNListElementHeader *h = reinterpret_cast<const KRNListElementHeader *>(data + 8 * u);
    if (nameIs(ctx, h->nameId, name)) {
      *found = true;
      if (descriptorFull(ctx)) return KRNErrStackOverflow;
      if (dataFullStrict(ctx, h->size)) return KRNErrDataOverflow;
      std::memmove(dataTopAddress(ctx), h + 1, 8 * static_cast<size_t>(h->size));
      pushDescriptor(ctx, h->flags, h->size, h->aux);
      return KRNOk;
    }
    u += 2 + h->size;
  }
  return KRNOk;
}

} // namespace

int32_t MS_rethrow(KRNContext *ctx) {
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0]) || d[2] != KRNListStruct) return KRNErrWrongArgTypes;
  bool hasId = false, hasMsg = false;
  int32_t pushed = 0;
  int32_t rc = pushField(ctx, 0, "identifier", &hasId);
  if (rc == KRNOk && hasId) ++pushed;
  if (rc == KRNOk) rc = pushField(ctx, pushed, "message", &hasMsg);
  if (rc == KRNOk && hasMsg) ++pushed;
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, pushed);
    return rc;
  }
  if (pushed == 0) return KRNErrUndefinedField;
  KRN_RemoveObjects(ctx, pushed, 1);

  // An identifier is recognised as error recognises it; an empty one means none.
  int32_t code = KRNErrUser;
  bool identified = false;
  if (hasId) {
    char id[kMaxIdentifier + 1];
    const int32_t idLen = identifierArgument(ctx, pushed - 1, id);
    if (!KRN_IsCharArray(ctx, pushed - 1)) rc = KRNErrBadArg;
    else if (idLen > 0)
      rc = KRNErrorCodeForIdentifier(ctx, reinterpret_cast<const uint8_t *>(id), idLen, &code);
    identified = idLen > 0;
  }
  int32_t result = KRNOk;
  if (rc == KRNOk && hasMsg) {
    uint8_t *bytes = nullptr;
    int32_t len = 0;
    rc = KRN_IsCharArray(ctx, 0) ? KRN_ConvertStringToBytes(ctx, 0, false, &bytes, &len)
                                 : KRNErrBadArg;
    if (rc == KRNOk && len > 0) {
      KRN_SetErrorMessage(ctx, code, bytes, len, 1);
      result = code;
    }
  }
  if (rc != KRNOk) return rc;
  if (result == KRNOk && identified) {
    dropPendingMessage(ctx);
    result = code;
  }
  KRN_RemoveObjects(ctx, 0, pushed);
  return result;
}

// ---- lasterr, lasterror ----------------------------------------------------------------------------

namespace {

// Pushes the message of the last error (not activated) as a string as large as the room allows.
int32_t pushLastMessage(KRNContext *ctx) {
  int32_t room = -1;
  uint8_t *bytes = nullptr;
  int32_t rc = KRN_BeginPushByteString(ctx, &room, &bytes);
  if (rc != KRNOk) return rc;
  int32_t len = 0;
  KRN_GetErrorMessage(ctx, ctx->errorCode, 0, bytes, room, &len);
  return KRN_EndPushByteString(ctx, len);
}

// Packs the n top values into a struct whose fields are named by nameIds (deepest first).
int32_t packStruct(KRNContext *ctx, int32_t n, const int32_t *nameIds) {
  const uint64_t units = unitsOfTop(ctx, n);
  if (dataExceeds(ctx, 2 * static_cast<uint64_t>(n))) return KRNErrDataOverflow;
  uint64_t *base = ctx->dataBase + (ctx->dataTop - units);
  // Move each value up by two units per value below it (and itself), last value first.
  uint64_t end = units;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t *desc = descriptorAt(ctx, k);
    const uint64_t size = desc[1];
    const uint64_t start = end - size;
    const uint64_t shift = 2 * static_cast<uint64_t>(n - k);
    std::memmove(base + start + shift, base + start, 8 * size);
    KRNListElementHeader h{desc[0], desc[1], desc[2], nameIds[n - 1 - k]};
    std::memcpy(base + start + shift - 2, &h, sizeof h);
    end = start;
  }
  ctx->descTop -= 3 * static_cast<uint32_t>(n);
  ctx->dataTop -= static_cast<uint32_t>(units);
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(units + 2 * static_cast<uint64_t>(n)),
                 KRNListStruct);
  return KRNOk;
}

int32_t fieldName(KRNContext *ctx, const char *name, int32_t *id) {
  return KRNAddName(ctx, name, static_cast<int32_t>(std::strlen(name)), KRNMaxIdentifierLength, id);
}

} // namespace

int32_t MS_lasterr(KRNContext *ctx, int32_t nargout, int32_t asStruct) {
  if (!asStruct) {
    if (nargout >= 2) {
      const int32_t rc = PushErrorId(ctx, ctx->errorCode);
      if (rc != KRNOk) return rc;
    }
    const int32_t rc = pushLastMessage(ctx);
    if (rc != KRNOk && nargout >= 2) popValue(ctx);
    return rc;
  }
  int32_t names[2] = {0, 0};
  int32_t rc = fieldName(ctx, "message", &names[0]);
  if (rc == KRNOk) rc = fieldName(ctx, "identifier", &names[1]);
  if (rc != KRNOk) return rc;
  rc = pushLastMessage(ctx);
  if (rc != KRNOk) return rc;
  rc = PushErrorId(ctx, KRNActiveErrorCode(ctx));
  if (rc == KRNOk) rc = packStruct(ctx, 2, names);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, rc == KRNErrDataOverflow ? 2 : 1);
    return rc;
  }
  return KRNOk;
}
