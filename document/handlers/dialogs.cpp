// Modal dialogs asked for by handler code: `dialog` shows a message, asks a question, or lets
// the user edit values written as expressions of the language; `dialogset` builds its options
// (NPrec, Prompt, Title; Format is accepted and read by nothing).
//
// The dialog runs inside the engine call, through the host's dialog callback; the instance's
// idle handler is held off meanwhile. An edited text is taken only when it is exactly n
// expressions that build literal data, so a dialog can never run code; a rejected text shows the
// dialog again, its prompt followed by why the text was refused, and leaves nothing on the stack. Without a dialog callback every dialog counts as
// cancelled.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/value_dump.h"
#include "document/core/document_functions.h"
#include "runtime/frames.h"
#include "runtime/options.h"
#include "vm/vm.h"

namespace {

constexpr double kDefaultDigits = 15;
constexpr int32_t kMinScratch = 100;
constexpr int32_t kDumpRoom = 50;  // units left before another value is written
constexpr int32_t kMoreRoom = 30;  // units left below which "..." marks the values left out
constexpr int32_t kReasonSize = 256; // bytes of the reason a text was refused
constexpr int32_t kPromptRoom = 4096; // bytes of a prompt shown with that reason
constexpr const char *kOnlyValues = "Only values can be entered here, not code";

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

// The texts of the dialog, kept as NUL-ended byte rows at the bottom of the arguments.
struct Texts {
  const char *title, *prompt;
  int32_t titleLength, promptLength;
};

int32_t bytesAt(KRNContext *krn, int32_t depth, const char **text, int32_t *length) {
  int32_t ndims = 0, dims[2] = {}, numel = 0, elemSize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  const int32_t rc = KRN_GetIntArray(krn, depth, &ndims, dims, &numel, &elemSize, &isUnsigned, &data);
  if (rc != 0) return rc;
  *text = static_cast<const char *>(data);
  *length = numel > 0 ? numel - 1 : 0; // without the NUL
  if (numel == 0) *text = "";
  return 0;
}

int32_t textsAt(KRNContext *krn, int32_t n, Texts *t) {
  int32_t rc = bytesAt(krn, n + 1, &t->title, &t->titleLength);
  if (rc == 0) rc = bytesAt(krn, n, &t->prompt, &t->promptLength);
  return rc;
}

int32_t toBytes(KRNContext *krn, int32_t depth) {
  uint8_t *bytes = nullptr;
  int32_t n = 0;
  return KRN_ConvertStringToBytes(krn, depth, true, &bytes, &n);
}

// Replaces the first argument (a prompt, or an options structure) by the title and prompt texts;
// gives the digits of the values.
int32_t prepareTexts(KRNContext *krn, int32_t n, int32_t *digits) {
  int32_t rc = 0;
  if (KRN_IsCharArray(krn, n)) {
    *digits = static_cast<int32_t>(kDefaultDigits);
    if ((rc = toBytes(krn, n)) || (rc = KRN_PushString(krn, 0, reinterpret_cast<const uint8_t *>(""))) || (rc = toBytes(krn, 0))) return rc;
    KRN_RollObjectsN(krn, n + 2, n + 1); // the title below the prompt
    return 0;
  }
  double x = kDefaultDigits;
  if ((rc = KRNGetRealOpt(krn, n, "NPrec", dialogOptTable, kDefaultDigits, &x))) return rc;
  // Truncated, and kept to the digits a double can show.
  *digits = !(x >= 1) ? (x < 1 ? 1 : static_cast<int32_t>(kDefaultDigits)) : x > 17 ? 17 : static_cast<int32_t>(x);
  if ((rc = KRNPickStructOpt(krn, n, "Title", dialogOptTable)) || (rc = toBytes(krn, 0))) return rc;
  if ((rc = KRNPickStructOpt(krn, n + 1, "Prompt", dialogOptTable)) || (rc = toBytes(krn, 0))) return rc;
  KRN_RemoveObjects(krn, n + 2, 1);    // the options
  KRN_RollObjectsN(krn, n + 2, n);     // title and prompt below the values
  return 0;
}

// The n values as expressions into the scratch: the multibyte text in its first 3m bytes.
int32_t writeValues(KRNContext *krn, int32_t n, int32_t digits, char *scratch, int32_t size, int32_t *length) {
  const int32_t m = size / 5 - 1;
  uint16_t *wbuf = reinterpret_cast<uint16_t *>(scratch + (3 * m) / 2 * 2);
  int32_t pos = 0, left = n;
  KRN_SwapObjects(krn, n); // x1 on top
  while (left > 0 && m - pos > kDumpRoom) {
    uint32_t before = 0, after = 0;
    KRN_GetContext(krn, &before);
    int32_t written = 0; // the dump writes from the start of the room it is given
    const int32_t rc = KRNDumpAnyKindOfDumpableObj(krn, wbuf + pos, m - pos, &written, -1, nullptr, 0, digits);
    if (rc == 0) pos += written;
    KRN_GetContext(krn, &after);
    if (after == before) KRN_RemoveObjects(krn, 0, 1); // a failed dump may leave its value
    --left;
    if (rc == KRNErrDataOverflow) break; // too long for the dialog: the rest is left out
    if (rc != 0) {
      KRN_RemoveObjects(krn, 0, left);
      return rc;
    }
    if (left > 0 && pos < m) wbuf[pos++] = ',';
  }
  if (left > 0) KRN_RemoveObjects(krn, 0, left);
  if (m - pos <= kMoreRoom)
    for (const char *c = "..."; *c && pos < m; ++c) wbuf[pos++] = static_cast<uint16_t>(*c);
  KRN_ConvertWTextToBytes(krn, 1, wbuf, pos, reinterpret_cast<uint8_t *>(scratch), 3 * m, length);
  return 0;
}

// Shows the dialog with the text; nonzero when the user accepted it.
int32_t show(ZRContext *ctx, int32_t id, const Texts &t, char *text, int32_t size, int32_t *length) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  const bool idle = in != nullptr && in->idleState == 2;
  if (idle) in->idleState = 0;
  const int32_t accepted =
      ctx->dialogFn(t.title, t.titleLength, t.prompt, t.promptLength, text, size, length, 1, ctx->dialogData);
  in = ZRGetInstance(ctx, id);
  if (idle && in != nullptr) in->idleState = 2;
  return accepted;
}

// Why a text was refused: the message of the error, or of the way it is not n literal values.
struct Refusal {
  char *text;
  int32_t size, length;
};

void refuseWith(KRNContext *krn, int32_t code, Refusal *why) {
  KRNTakePendingErrorMessage(krn, code, reinterpret_cast<uint8_t *>(why->text), why->size, &why->length);
}

void refuseWith(const char *text, Refusal *why) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  why->length = n < why->size ? n : why->size - 1;
  std::memcpy(why->text, text, static_cast<size_t>(why->length));
}

// Runs the user's text: exactly n expressions of literal data leave their values on the stack.
// A refused text leaves nothing and the reason in why.
bool takeText(KRNContext *krn, const char *text, int32_t length, int32_t n, Refusal *why) {
  uint32_t mark = 0;
  KRN_GetContext(krn, &mark);
  KRNCodePosition saved{};
  KRN_GetPC(krn, &saved);
  int32_t count = 0;
  if (const int32_t rc = KRN_CompileListOfExpressions(krn, text, length, &count); rc != 0) {
    refuseWith(krn, rc, why);
    KRN_RestorePC(krn, &saved);
    return false;
  }
  if (count != n || !KRN_CheckSimpleExpressions(krn)) {
    if (count != n) refuseWith(krn, count < n ? KRNErrMissingExpr : KRNErrUnexpectedExpr, why);
    else refuseWith(kOnlyValues, why);
    KRN_RemoveCompiledExpression(krn);
    KRN_RestorePC(krn, &saved);
    return false;
  }
  KRN_ResetErrorInfo(krn);
  const int32_t rc = KRN_Execute(krn, 0);
  KRN_RestorePC(krn, &saved);
  uint32_t top = 0;
  KRN_GetContext(krn, &top);
  if (rc == 0 && top == mark + 3u * static_cast<uint32_t>(n)) return true;
  // A failed run dropped its own frames (it ran inside the handler's run, whose frames stay).
  if (rc != 0) {
    refuseWith(krn, rc, why);
  } else {
    refuseWith(krn, top < mark + 3u * static_cast<uint32_t>(n) ? KRNErrMissingExpr : KRNErrUnexpectedExpr, why);
  }
  KRN_GetContext(krn, &top);
  if (top > mark) KRN_RemoveObjects(krn, 0, static_cast<int32_t>((top - mark) / 3));
  return false;
}

// The prompt shown again after a refused text: the prompt, then the reason on a line of its own,
// into room of size bytes; a prompt too long for the room is cut (between characters) so that
// the reason shows whole.
void promptWithReason(Texts *t, const Refusal &why, char *room, int32_t size) {
  int32_t keep = t->promptLength < size - why.length - 1 ? t->promptLength : size - why.length - 1;
  if (keep < 0) keep = 0;
  while (keep > 0 && keep < t->promptLength && (static_cast<uint8_t>(t->prompt[keep]) & 0xC0) == 0x80) --keep;
  int32_t pos = 0;
  if (keep > 0) {
    std::memcpy(room, t->prompt, static_cast<size_t>(keep));
    pos = keep;
    room[pos++] = '\n';
  }
  const int32_t n = why.length < size - pos ? why.length : size - pos;
  if (n > 0) std::memcpy(room + pos, why.text, static_cast<size_t>(n));
  t->prompt = room;
  t->promptLength = pos + (n > 0 ? n : 0);
}

// The user cancelled (or there is no dialog callback): with n outputs the handler is cancelled.
int32_t cancelled(KRNContext *krn, int32_t n, int32_t outputs, int32_t nargout) {
  if (n >= 1 && outputs == n) return ZRHandlerBusy;
  int32_t rc = 0;
  if (n >= 1) {
    for (int32_t k = 0; k < n && rc == 0; ++k) rc = KRN_PushEmptyArray(krn);
    return rc != 0 ? rc : KRN_PushBoolean(krn, 0);
  }
  if (outputs == 1 && nargout > 0) return KRN_PushBoolean(krn, 0);
  return nargout < 0 ? KRN_PushVoid(krn) : 0;
}

} // namespace

const KRNOptDescr dialogOptTable[] = {
    {"NPrec", KRNOptReal, 0, {}, {{kDefaultDigits, 0, 0, 0}}},
    {"Prompt", KRNOptString0, 0, {}, {{0, 0, 0, 0}}},
    {"Title", KRNOptString0, 0, {}, {{0, 0, 0, 0}}},
    {"Format", KRNOptString0, 1, {}, {{0, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

int32_t XF_DialogSet(KRNContext *krn, int32_t nargin, int32_t, void *) {
  return KRNStructOptions(krn, nargin, dialogOptTable);
}

int32_t XF_Dialog(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  if (nargin < 1) return KRNErrTooFewArgin;
  const ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  const int32_t n = nargin - 1;
  const int32_t outputs = nargout < 0 && n == 1 ? 1 : nargout;
  if (n >= 1 && outputs < n) return KRNErrTooFewArgout;
  if (n >= 1 && outputs > n + 1) return KRNErrTooManyArgout;
  int32_t rc = KRN_CheckArgTypes(krn, nargin, nullptr);
  if (rc != 0) return rc;
  if (ctx->dialogFn == nullptr) {
    KRN_RemoveObjects(krn, 0, nargin);
    return cancelled(krn, n, outputs, nargout);
  }
  int32_t digits = 0;
  if ((rc = prepareTexts(krn, n, &digits))) return rc;
  Texts t{};
  if (n == 0) {
    if ((rc = textsAt(krn, 0, &t))) return rc;
    int32_t length = 0;
    const int32_t kind = outputs == 1 ? 1 : 0;
    const int32_t accepted =
        ctx->dialogFn(t.title, t.titleLength, t.prompt, t.promptLength, nullptr, 0, &length, kind, ctx->dialogData);
    KRN_RemoveObjects(krn, 0, 2);
    if (outputs == 1) return KRN_PushBoolean(krn, accepted ? 1 : 0);
    return nargout < 0 ? KRN_PushVoid(krn) : 0;
  }
  char *scratch = nullptr;
  int32_t size = 0;
  ZR_GetTmpMemPlot(ctx, &scratch, &size);
  if (scratch == nullptr || size < kMinScratch) return ZRErrPlotOverflow;
  const int32_t m = size / 5 - 1;
  int32_t length = 0;
  if ((rc = writeValues(krn, n, digits, scratch, size, &length))) return rc;
  // Only the title and the prompt are left of the arguments.
  char reason[kReasonSize], prompt[kPromptRoom];
  Refusal why{reason, kReasonSize, 0};
  for (bool refused = false;; refused = true) {
    if ((rc = textsAt(krn, 0, &t))) return rc;
    if (refused) promptWithReason(&t, why, prompt, kPromptRoom);
    if (!show(ctx, ud->id, t, scratch, 3 * m, &length)) {
      KRN_RemoveObjects(krn, 0, 2);
      return cancelled(krn, n, outputs, nargout);
    }
    if (length < 0) length = 0;
    if (length > 3 * m) length = 3 * m;
    if (takeText(krn, scratch, length, n, &why)) break;
  }
  KRN_RemoveObjects(krn, n, 2); // title and prompt below the values
  KRN_SwapObjects(krn, n);      // the first value on top
  return outputs == n + 1 ? KRN_PushBoolean(krn, 1) : 0;
}
