// Error messages: lookups in the registered error tables, the pending and active message blocks
// that hold the text of the last error, the message templates, raising errors from extension
// code, identifiers as strings, and the message text shown to the user.
//
// Memory: message blocks are variable-heap blocks {f64 code; text bytes; NUL} named by index in
// the context (pending and active, -1 none); templates are filled in scratch storage above the
// data top. Invariants: the context names at most one pending and one active block, each
// allocated; a text is never written past its buffer (every copy is bounded by its size).
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/kru.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

constexpr char kTableHook[] = "+errmsgtable";
constexpr char kPrefix[] = "KRN:";
constexpr int32_t kPrefixLength = 4;
constexpr int32_t kMaxFunctionName = 66;
constexpr int32_t kMaxToken = 66;
constexpr int32_t kDisplayBuffer = 124;
constexpr int32_t kInlineFunction = -2; // error function of an inline function

// ---- Tables ---------------------------------------------------------------------------------------

// Calls visit(table) for each registered error table in hook order, then for the engine's own
// table when no record registered it, until visit returns true.
template <typename Visit> void forEachTable(KRNContext *ctx, Visit visit) {
  bool standardSeen = false;
  for (const KRNXFnStruct *rec = KRN_GetExtensionFunction(ctx, kTableHook, nullptr, 0, nullptr);
       rec != nullptr; rec = KRN_GetExtensionFunction(ctx, kTableHook, rec, 0, nullptr)) {
    if (rec->fn == nullptr) continue;
    const KRNErrorMsg *table = reinterpret_cast<const KRNErrorMsg *>(rec->fn);
    if (table == standardKRNErrorMsg) standardSeen = true;
    if (visit(table)) return;
  }
  if (!standardSeen) visit(standardKRNErrorMsg);
}

bool isEnd(const KRNErrorMsg *r) { return r->message == nullptr; }

const char *identifierOf(const KRNErrorMsg *r) { return r->identifier ? r->identifier : ""; }

// Bounded appending into a byte buffer that keeps room for a terminating NUL.
struct TextOut {
  uint8_t *buf;
  int32_t size; // bytes, the NUL included
  int32_t pos;
  void bytes(const void *p, int64_t n) {
    const uint8_t *s = static_cast<const uint8_t *>(p);
    while (n-- > 0 && pos + 1 < size) buf[pos++] = *s++;
  }
  void text(const char *s) { bytes(s, static_cast<int64_t>(std::strlen(s))); }
  void decimal(int64_t v) {
    char digits[24];
    int32_t n = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) digits[n++] = '-';
    while (n > 0) bytes(&digits[--n], 1);
  }
  void finish() {
    if (size > 0) buf[pos < size ? pos : size - 1] = 0;
  }
};

// ---- Message blocks -------------------------------------------------------------------------------

void freeBlock(KRNContext *ctx, int32_t *index) {
  if (*index > 0) KRNFreeVarData(ctx, *index);
  *index = -1;
}

// The text of a message block and its length.
const char *blockText(KRNContext *ctx, int32_t index, int32_t *len) {
  const char *text = reinterpret_cast<const char *>(KRNHeapBlockData(ctx, index) + 1);
  const size_t capacity = 8 * (static_cast<size_t>(KRNHeapBlockUnits(ctx, index)) - 1);
  *len = static_cast<int32_t>(strnlen(text, capacity));
  return text;
}

int32_t decimalDigits(int32_t v) {
  int32_t n = 1;
  for (uint32_t u = static_cast<uint32_t>(v < 0 ? -(v + 1) : v); u >= 10; u /= 10) ++n;
  return n + (v < 0 ? 1 : 0);
}

} // namespace

// ---- Lookups --------------------------------------------------------------------------------------

const KRNErrorMsg *GetErrorMsg(KRNContext *ctx, int32_t code, int32_t detail) {
  const KRNErrorMsg *found = nullptr;
  forEachTable(ctx, [&](const KRNErrorMsg *table) {
    const KRNErrorMsg *r = table;
    while (!isEnd(r) && r->code != code) ++r;
    if (isEnd(r)) return false;
    found = r;
    if (detail)
      for (const KRNErrorMsg *t = r + 1; !isEnd(t); ++t)
        if (t->code == code) {
          found = t;
          break;
        }
    return true;
  });
  return found;
}

int32_t GetErrorNumFromId(KRNContext *ctx, const uint8_t *id, int32_t len) {
  if (id == nullptr) return 0;
  if (len < 0) len = KRUStringLength(id);
  if (len < kPrefixLength || std::memcmp(id, kPrefix, kPrefixLength) != 0) return 0;
  const char *name = reinterpret_cast<const char *>(id) + kPrefixLength;
  const size_t nameLen = static_cast<size_t>(len - kPrefixLength);
  int32_t code = 0;
  forEachTable(ctx, [&](const KRNErrorMsg *table) {
    for (const KRNErrorMsg *r = table; !isEnd(r); ++r) {
      const char *own = identifierOf(r);
      if (std::strlen(own) == nameLen && std::memcmp(own, name, nameLen) == 0) {
        code = r->code;
        return true;
      }
    }
    return false;
  });
  return code;
}

// ---- Pending and active messages ------------------------------------------------------------------

namespace {

// Makes msg the pending message of code; with position, the function and line the context
// records now are appended when the line exceeds 1, or when the error lies in an inline
// function: its code is all on line 1, which is then its place ("(inline);1"), as the table
// texts show it.
void setPendingMessage(KRNContext *ctx, int32_t code, const uint8_t *msg, int32_t len, bool position) {
  freeBlock(ctx, &ctx->pendingMessage);
  if (code == 0 && msg == nullptr) return;
  if (msg == nullptr) {
    const KRNErrorMsg *r = GetErrorMsg(ctx, code, 0);
    msg = reinterpret_cast<const uint8_t *>(r ? r->message : "Error");
    len = -1;
  }
  if (len < 0) len = KRUStringLength(msg);

  char name[kMaxFunctionName + 1] = {0};
  int32_t nameLen = 0, line = 0;
  if (position) {
    line = KRN_GetErrorInfo(ctx, name, sizeof name, nullptr, 0);
    nameLen = KRUStringLength(name);
    position = line > 1 || (line == 1 && ctx->errorFunction == kInlineFunction);
  }
  // Units: the code, then the text: message, " (", name, ";", line, ")" and the NUL.
  const int64_t textBytes =
      static_cast<int64_t>(len) + (position ? 4 + nameLen + decimalDigits(line) : 0) + 1;
  int64_t units = (static_cast<int64_t>(len) + nameLen + 11) / 8 + 2;
  if (units < 1 + (textBytes + 7) / 8) units = 1 + (textBytes + 7) / 8;
  if (units > KRNHeapSizeMask) return;
  int32_t block = -1;
  if (KRNAllocVarData(ctx, static_cast<int32_t>(units), &block) != KRNOk) return;
  uint64_t *data = KRNHeapBlockData(ctx, block);
  const double codeValue = code;
  std::memcpy(data, &codeValue, sizeof codeValue);
  TextOut out{reinterpret_cast<uint8_t *>(data + 1), static_cast<int32_t>(textBytes), 0};
  out.bytes(msg, len);
  if (position) {
    out.text(" (");
    if (nameLen > 0) {
      out.bytes(name, nameLen);
      out.text(";");
    }
    out.decimal(line);
    out.text(")");
  }
  out.finish();
  ctx->pendingMessage = block;
}

} // namespace

void KRN_SetErrorMessage(KRNContext *ctx, int32_t code, const uint8_t *msg, int32_t len,
                         int32_t withPosition) {
  if (code != 0 || msg != nullptr) KRN_SetErrorInfo(ctx, code, 0);
  setPendingMessage(ctx, code, msg, len, withPosition != 0);
}

void KRNActivateErrorMessage(KRNContext *ctx) {
  freeBlock(ctx, &ctx->activeMessage);
  ctx->activeMessage = ctx->pendingMessage > 0 ? ctx->pendingMessage : -1;
  ctx->pendingMessage = -1;
}

const char *KRNActiveErrorText(KRNContext *ctx, int32_t *len) {
  if (ctx->activeMessage <= 0) {
    if (len) *len = 0;
    return nullptr;
  }
  int32_t n = 0;
  const char *text = blockText(ctx, ctx->activeMessage, &n);
  if (len) *len = n;
  return text;
}

const char *KRNPendingErrorText(KRNContext *ctx, int32_t code, int32_t *len) {
  if (len) *len = 0;
  if (ctx->pendingMessage <= 0 || ctx->errorCode != code) return nullptr;
  double stored = 0;
  std::memcpy(&stored, KRNHeapBlockData(ctx, ctx->pendingMessage), sizeof stored);
  if (saturatingTruncToInt32(stored) != code) return nullptr;
  int32_t n = 0;
  const char *text = blockText(ctx, ctx->pendingMessage, &n);
  if (len) *len = n;
  return text;
}

int32_t KRNActiveErrorCode(KRNContext *ctx) {
  if (ctx->activeMessage <= 0) return ctx->errorCode;
  double code = 0;
  std::memcpy(&code, KRNHeapBlockData(ctx, ctx->activeMessage), sizeof code);
  return saturatingTruncToInt32(code);
}

// ---- Templates ------------------------------------------------------------------------------------

namespace {

struct TemplateArgs {
  const char *varName; // null when absent
  int32_t varLen;
  const char *tableName;
  int32_t tableLen;
  int32_t intArg;
  const uint8_t *strArg;
};

void quoted(TextOut &out, const void *s, int32_t n) {
  out.text("'");
  out.bytes(s, n);
  out.text("'");
}

void characterCode(TextOut &out, int32_t c) {
  if (c >= 32 && c <= 126) {
    const char ch = static_cast<char>(c);
    quoted(out, &ch, 1);
    return;
  }
  char hex[12];
  int32_t n = 0;
  uint32_t u = static_cast<uint32_t>(c);
  do {
    hex[n++] = "0123456789abcdef"[u & 15];
    u >>= 4;
  } while (u != 0);
  if (n < 2) hex[n++] = '0';
  out.text("0x");
  while (n > 0) out.bytes(&hex[--n], 1);
}

int32_t identifierPrefix(const uint8_t *s) {
  int32_t n = 0;
  while (n < KRNMaxIdentifierLength &&
         ((s[n] >= 'a' && s[n] <= 'z') || (s[n] >= 'A' && s[n] <= 'Z') ||
          (s[n] >= '0' && s[n] <= '9') || s[n] == '_'))
    ++n;
  return n;
}

// Writes placeholder letter; returns false when its argument is absent.
bool placeholder(TextOut &out, char letter, const TemplateArgs &a) {
  switch (letter) {
  case 'v':
    if (a.varName == nullptr) return false;
    quoted(out, a.varName, a.varLen);
    return true;
  case 'f':
    if (a.tableName == nullptr) return false;
    quoted(out, a.tableName, a.tableLen);
    return true;
  case 'n':
    if (a.strArg == nullptr) return false;
    quoted(out, a.strArg, identifierPrefix(a.strArg));
    return true;
  case 's':
    if (a.strArg == nullptr) return false;
    quoted(out, a.strArg, KRUStringLength(a.strArg));
    return true;
  case 'S':
    if (a.strArg == nullptr || a.intArg <= 0) return false;
    quoted(out, a.strArg, a.intArg);
    return true;
  case 'i':
    if (a.intArg < 0) return false;
    out.decimal(a.intArg);
    return true;
  case 'c':
    if (a.intArg < 0) return false;
    characterCode(out, a.intArg);
    return true;
  default:
    return false;
  }
}

// Copies template t, filling its placeholders; absent ones go with the blank after them, an
// absent "(%i)" with its parentheses.
void fillTemplate(TextOut &out, const char *t, const TemplateArgs &a) {
  for (size_t i = 0; t[i] != 0;) {
    if (t[i] == '(' && std::strncmp(t + i, "(%i)", 4) == 0 && a.intArg < 0) {
      i += 4;
      if (t[i] == ' ') ++i;
      continue;
    }
    if (t[i] != '%' || t[i + 1] == 0) {
      out.bytes(t + i, 1);
      ++i;
      continue;
    }
    const char letter = t[i + 1];
    i += 2;
    const bool known = letter == 'v' || letter == 'f' || letter == 'n' || letter == 's' ||
                       letter == 'S' || letter == 'i' || letter == 'c';
    if (placeholder(out, letter, a) || !known) continue;
    const bool dropsBlank = letter != 'i' && letter != 'c';
    if (dropsBlank && t[i] == ' ') ++i;
  }
}

} // namespace

namespace {

// Fills the template of code in scratch storage and makes it the pending message, positioned at
// the running frame; with keptPosition, at the position the context records now when it names a
// line past the first (a compiled text's own first line says less than the running frame's).
int32_t setFormattedMessage(KRNContext *ctx, int32_t code, int32_t varIndex, int32_t nameOffset,
                            int32_t intArg, const uint8_t *strArg, bool keptPosition) {
  const auto store = [&](const uint8_t *msg, int32_t len) {
    if (!keptPosition || ctx->errorLine <= 1) {
      KRN_SetErrorMessage(ctx, code, msg, len, 1);
      return;
    }
    ctx->errorCode = code;
    setPendingMessage(ctx, code, msg, len, true);
  };
  // Scratch: half of the free data space, whole units: the upper half, or the lower one when
  // the caller's string lies in the upper half (callers keep texts in scratch storage too).
  const uint32_t units = (ctx->dataCapacity - ctx->dataTop) / 2;
  void *scratch = nullptr;
  if (units == 0 || KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(units), &scratch) != KRNOk) {
    store(nullptr, 0);
    return code;
  }
  const uint8_t *upper = static_cast<const uint8_t *>(scratch);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(ctx->dataBase + ctx->dataCapacity);
  if (strArg != nullptr && strArg >= upper && strArg < end) scratch = dataTopAddress(ctx);
  TextOut out{static_cast<uint8_t *>(scratch),
              units > 0x0fffffffu ? 0x7ffffff8 : static_cast<int32_t>(8 * units), 0};

  TemplateArgs args{nullptr, 0, nullptr, 0, intArg, strArg};
  if (varIndex >= 0) {
    args.varName = KRNGetName(ctx, varIndex);
    if (args.varName) args.varLen = static_cast<int32_t>(strnlen(args.varName, KRNVarNameBytes));
  }
  if (nameOffset != 0) args.tableName = KRNNameAt(ctx, nameOffset, &args.tableLen);

  const KRNErrorMsg *r = GetErrorMsg(ctx, code, 1);
  if (r == nullptr) {
    out.text("Error ");
    out.decimal(code);
  } else {
    fillTemplate(out, r->message, args);
  }
  store(out.buf, out.pos);
  return code;
}

} // namespace

int32_t KRNSetFormattedErrorMessage(KRNContext *ctx, int32_t code, int32_t varIndex,
                                    int32_t nameOffset, int32_t intArg, const uint8_t *strArg) {
  return setFormattedMessage(ctx, code, varIndex, nameOffset, intArg, strArg, false);
}

int32_t KRNSetCompileErrorMessage(KRNContext *ctx, int32_t code, int32_t varIndex, int32_t nameOffset,
                                  int32_t intArg, const uint8_t *strArg) {
  return setFormattedMessage(ctx, code, varIndex, nameOffset, intArg, strArg, true);
}

// ---- Raising from extension code ------------------------------------------------------------------

// The code of an identifier: a table's code, else the identifier's entry in the name table.
// Returns 0 or the name table's error.
int32_t KRNErrorCodeForIdentifier(KRNContext *ctx, const uint8_t *id, int32_t len, int32_t *code) {
  *code = GetErrorNumFromId(ctx, id, len);
  if (*code != 0) return KRNOk;
  int32_t offset = 0;
  const int32_t rc = KRNAddName(ctx, reinterpret_cast<const char *>(id), len, 127, &offset);
  if (rc != KRNOk) return rc;
  *code = offset;
  return KRNOk;
}

int32_t KRN_ThrowError(KRNContext *ctx, const uint8_t *id, int32_t idLen, const uint8_t *msg,
                       int32_t msgLen) {
  if (id != nullptr && idLen < 0) idLen = KRUStringLength(id);
  if (msg != nullptr && msgLen < 0) msgLen = KRUStringLength(msg);
  int32_t code = KRNErrUser;
  if (id != nullptr && idLen > 0) {
    const int32_t rc = KRNErrorCodeForIdentifier(ctx, id, idLen, &code);
    if (rc != KRNOk) return rc;
  }
  if (msg != nullptr && msgLen > 0) KRN_SetErrorMessage(ctx, code, msg, msgLen, 1);
  else freeBlock(ctx, &ctx->pendingMessage); // the message then comes from the table
  return code;
}

// ---- Identifier and message texts -----------------------------------------------------------------

int32_t PushErrorId(KRNContext *ctx, int32_t code) {
  if (code < 0) {
    int32_t len = 0;
    const char *name = KRNNameAt(ctx, code, &len);
    return KRN_PushString(ctx, name ? len : 0, reinterpret_cast<const uint8_t *>(name ? name : ""));
  }
  const KRNErrorMsg *r = code > 0 ? GetErrorMsg(ctx, code, 0) : nullptr;
  if (r == nullptr) return KRN_PushString(ctx, 0, reinterpret_cast<const uint8_t *>(""));
  const char *id = identifierOf(r);
  const int32_t idLen = KRUStringLength(id);
  uint16_t *units = nullptr;
  const int32_t rc = KRN_PushCharString(ctx, kPrefixLength + idLen, &units);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < kPrefixLength; ++i) units[i] = static_cast<uint8_t>(kPrefix[i]);
  for (int32_t i = 0; i < idLen; ++i) units[kPrefixLength + i] = static_cast<uint8_t>(id[i]);
  return KRNOk;
}

namespace {

// The table text of code followed, when the buffer has room to spare, by the failing function,
// line and token.
void tableText(KRNContext *ctx, int32_t code, TextOut &out) {
  const KRNErrorMsg *r = GetErrorMsg(ctx, code, 0);
  if (r != nullptr) out.text(r->message);
  if (out.size <= out.pos + 71) return;
  char name[kMaxFunctionName + 1] = {0};
  char token[kMaxToken + 1] = {0};
  const int32_t line = KRN_GetErrorInfo(ctx, name, sizeof name, token, sizeof token);
  const bool hasName = name[0] != 0;
  if (hasName || line > 1) {
    out.text(" (");
    out.text(name);
    if (hasName && line > 0) out.text(";");
    if (line > 1 || (line == 1 && hasName)) out.decimal(line);
    out.text(")");
  }
  if (token[0] != 0) {
    out.text(" '");
    out.text(token);
    out.text("'");
  }
}

void activeText(KRNContext *ctx, TextOut &out) {
  int32_t len = 0;
  const char *text = KRNActiveErrorText(ctx, &len);
  if (text) out.bytes(text, len);
}

} // namespace

int32_t KRN_GetErrorMessage(KRNContext *ctx, int32_t code, int32_t activate, uint8_t *buf,
                            int32_t bufSize, int32_t *len) {
  if (len) *len = 0;
  if (buf == nullptr || bufSize < 1) return KRNOk;
  TextOut out{buf, bufSize, 0};
  if (activate && code > 0 && ctx->pendingMessage > 0) {
    KRNActivateErrorMessage(ctx);
    activeText(ctx, out);
  } else if (activate && code > 0 && code != KRNErrUser) {
    tableText(ctx, code, out);
  } else if (activate && code == 0) {
    // empty
  } else if (ctx->activeMessage > 0) {
    activeText(ctx, out);
  } else if (code != 0) {
    tableText(ctx, code, out);
  }
  out.finish();
  if (len) *len = out.pos;
  return KRNOk;
}

int32_t KRNTakePendingErrorMessage(KRNContext *ctx, int32_t code, uint8_t *buf, int32_t bufSize, int32_t *len) {
  if (len) *len = 0;
  if (buf == nullptr || bufSize < 1) return KRNOk;
  TextOut out{buf, bufSize, 0};
  if (ctx->pendingMessage > 0) {
    int32_t n = 0;
    const char *text = blockText(ctx, ctx->pendingMessage, &n);
    out.bytes(text, n);
  } else if (const KRNErrorMsg *r = code > 0 ? GetErrorMsg(ctx, code, 0) : nullptr; r != nullptr) {
    out.text(r->message);
  }
  freeBlock(ctx, &ctx->pendingMessage);
  out.finish();
  if (len) *len = out.pos;
  return KRNOk;
}

void KRN_DisplayErrorMessage(KRNContext *ctx, int32_t code, int32_t store) {
  uint8_t text[kDisplayBuffer];
  int32_t len = 0;
  KRN_GetErrorMessage(ctx, code, store, text, sizeof text, &len);
  if (store) {
    KRN_SetErrorMessage(ctx, code, text, len, 0);
    KRNActivateErrorMessage(ctx);
  }
  if (len > 0) {
    KRN_Write(ctx, KRNFdStderr, text, len);
    KRN_WriteEol(ctx, KRNFdStderr);
  }
}
