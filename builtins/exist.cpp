// The built-in `exist`: whether a name is a variable of the current scope, a compiled user
// function seen from the calling library, or an extension or built-in function. Owns no memory;
// the name is copied out of its argument before the arguments are removed.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "compiler/language_tables.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/value_stack.h"

namespace {

bool isVariable(KRNContext *ctx, const char *name, int32_t len) {
  int32_t f = ctx->currentFrame;
  while (f >= 0 && KRNFrameAt(ctx, f)->locals <= 0) f = KRNPreviousFrame(ctx, f);
  // Skips back from the current frame to the nearest one with locals; a name longer than
  // KRNVarNameBytes can never match a slot, so it is rejected before the scan.
  if (f < 0 || len > KRNVarNameBytes) return false;
  const int32_t locals = KRNFrameAt(ctx, f)->locals;
  for (int32_t k = 0; k < locals; ++k) {
    const char *slot = KRNGetName(ctx, k);
    // A slot matches when its first len bytes equal the name and either the slot ends there with a
    // NUL or the name fills the whole slot.
    if (slot != nullptr && std::memcmp(slot, name, static_cast<size_t>(len)) == 0 &&
        (len == KRNVarNameBytes || slot[len] == 0))
      return true;
  }
  return false;
}

bool isCompiledUserFunction(KRNContext *ctx, const char *name, int32_t len, int32_t lib) {
  // Rejects the name unless KRNIdentifierLength counts all len of its bytes.
  if (KRNIdentifierLength(name, len) != len) return false;
  const int32_t i = KRNGetFunctionIndex(ctx, name, len, nullptr, 0, lib < 0 ? 0 : lib, 1, nullptr);
  // A function record counts only when its code field is positive.
  return i >= 0 && KRNRecordAt(ctx, i)->code > 0;
}

bool isNativeFunction(KRNContext *ctx, const char *name, int32_t len) {
  return KRN_GetExtensionFunction(ctx, name, nullptr, 0, nullptr) != nullptr ||
         KRNFindBuiltin(name, len) >= 0;
}

} // namespace

int32_t MS_exist(KRNContext *ctx, int32_t lib, int32_t nargin) {
  if (nargin < 1) return KRNErrTooFewArgin;
  if (nargin > 2) return KRNErrTooManyArgin;
  uint8_t *text = nullptr;
  int32_t len = 0;
  char kind = 0;
  int32_t rc = KRNOk;
  // With two arguments the kind is the top value; only its first character is used, so an empty
  // kind checks every category.
  if (nargin == 2) {
    rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len);
    if (rc != KRNOk) return rc;
    kind = len > 0 ? static_cast<char>(text[0]) : 0;
  }
  rc = KRN_ConvertStringInPlace(ctx, nargin - 1, &text, &len);
  if (rc != KRNOk) return rc;
  // The name is copied out before the arguments are removed, because text points into the value
  // stack.
  char name[KRNMaxNameLength + 1] = {0};
  const bool fits = len >= 1 && len <= KRNMaxNameLength;
  if (fits) std::memcpy(name, text, static_cast<size_t>(len));
  KRN_RemoveObjects(ctx, 0, nargin);

  bool exists = false;
  // An empty, overlong or NUL-containing name yields false, yet a boolean is still pushed.
  if (fits && std::memchr(name, 0, static_cast<size_t>(len)) == nullptr) {
    // For example, exist('x','b') checks only extension and built-in functions; any other kind
    // letter tries variable, then user function, then native.
    const bool all = kind != 'v' && kind != 'f' && kind != 'b';
    if (all || kind == 'v') exists = isVariable(ctx, name, len);
    if (!exists && (all || kind == 'f')) exists = isCompiledUserFunction(ctx, name, len, lib);
    if (!exists && (all || kind == 'b')) exists = isNativeFunction(ctx, name, len);
  }
  return KRN_PushBoolean(ctx, exists ? 1 : 0);
}
