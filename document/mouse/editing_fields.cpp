// The numeric text field being edited: a text field pressed in the manipulate mode becomes the
// instance's editing field (subplot, record offset, caret, selection end); keys edit its value
// text in place in its record, Return (or Enter) commits the number to the subplot's mousedrag
// handler.
//
// The value text lives in the record's 16 bytes of room after the label; every edit keeps it
// and its NUL inside them, and the caret and the selection end inside the text, on whole
// characters. Remaking the subplot's records ends the editing (figure_making.cpp), so that an
// edit never meets records other than the ones it began in.
//
// Only what the user typed is ever committed: a text no key changed commits the record's own
// value (its text may be rounded, or cut), and the first edit of a cut text (one ending in an
// ellipsis) replaces it whole, so that no piece of it can be committed.
#include <cstring>

#include "document/gestures.h"
#include "runtime/kru.h"

namespace {

constexpr int32_t kValueRoom = 16;  // bytes of the value text with its NUL
constexpr int32_t kLongestText = 14; // a longer text refuses further characters
constexpr int32_t kLeftArrow = 0xF702, kRightArrow = 0xF703;
constexpr int32_t kEnter = 3; // the keypad's Enter, which commits as Return does
constexpr int32_t kValueSlot = ZRRecData + 5;

// The record of the editing field: its value text, length and room; null when the instance has
// no records or the offset names no whole text-field record.
char *editedText(ZRContext *ctx, const ZRInstance *in, double **record, int32_t *length, int32_t *room) {
  double *records = nullptr;
  int32_t total = 0;
  if (!ZRGetPlotBlock(ZRGetPlotMemory(ctx), in->id, &records, &total)) return nullptr;
  const int32_t at = in->editOffset;
  if (at < 0 || at >= total || ZRNextPlotRecord(records, total, at) < 0) return nullptr;
  *record = records + at;
  return ZRTextFieldValue(records + at, ZRSlotInt(records[at + ZRRecLength]), length, room);
}

void clearField(ZRInstance *in) { in->editSubplot = in->editOffset = in->editCaret = in->editSelectionEnd = -1; }

bool isFieldCharacter(int32_t key) {
  return (key >= '0' && key <= '9') || key == '-' || key == '.' || key == 'e' || key == 'E';
}

// Keys type plain ASCII: a byte beyond it belongs to the ellipsis of a cut value (UTF-8).
bool isCut(const char *t, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(t[i]) >= 0x80) return true;
  return false;
}

bool insideCharacter(const char *t, int32_t at) { return (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80; }

// The caret one character before or after at, in a text of n bytes.
int32_t characterBefore(const char *t, int32_t at) {
  do --at;
  while (at > 0 && insideCharacter(t, at));
  return at;
}
int32_t characterAfter(const char *t, int32_t n, int32_t at) {
  do ++at;
  while (at < n && insideCharacter(t, at));
  return at;
}

} // namespace

int32_t EnterEditingField(ZRContext **pctx, int32_t id) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (!ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, nullptr, nullptr)) return 0;
  ctx->gestureSubplot = -1;
  const int32_t k = in->editSubplot;
  if (k < 0 || k >= ZRSubplotCount(in) || !ZRHasHandler(in, k, ZRHandlerMouseDrag)) return 0;
  double *record = nullptr;
  int32_t length = 0, room = 0;
  const char *text = editedText(ctx, in, &record, &length, &room);
  if (text == nullptr) return 0;
  double value = record[kValueSlot];
  int32_t pos = 0;
  if (in->editChanged && (length == 0 || !KRUDecodeReal(text, length, &pos, &value) || pos != length)) return 0;
  ZRClickState &click = ctx->click;
  click.flags = ZRClickX1 | ZRClickId | ZRClickNb;
  click.id = ZRSlotInt(record[ZRRecId]);
  click.nb = ZRSlotInt(record[ZRRecIx]);
  click.x1 = value;
  ZRV_CreateNewFrame(ZRGestureStore(ctx), id);
  const int32_t rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDrag, 1);
  if (rc == 0) return ZRRedraw;
  ZRV_PopFrame(ZRGestureStore(*pctx), id);
  return rc;
}

int32_t ZRHandleEditingField(ZRContext **pctx, int32_t id, int32_t key) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (in->editSubplot < 0 || !ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, nullptr, nullptr)) return 0;
  double *record = nullptr;
  int32_t n = 0, room = 0;
  char *t = editedText(ctx, in, &record, &n, &room);
  if (t == nullptr) return KRNErrIllegal;
  if (room > kValueRoom) room = kValueRoom;
  if (room < 1) return KRNErrIllegal;
  if (n >= room) { // a text without its NUL in the room ends where the room does
    n = room - 1;
    t[n] = '\0';
  }
  // The caret and the selection end stay within the text whatever they were set to.
  int32_t c = in->editCaret < 0 ? 0 : in->editCaret > n ? n : in->editCaret;
  int32_t e = in->editSelectionEnd > n ? n : in->editSelectionEnd < c ? c : in->editSelectionEnd;
  bool selection = e > c, changed = false;
  const auto removeSelection = [&]() {
    std::memmove(t + c, t + e, static_cast<size_t>(n - e + 1));
    n -= e - c;
    e = c;
    changed = true;
  };
  if ((key == 8 || isFieldCharacter(key)) && isCut(t, n)) { // the first edit of a cut text: all of it goes
    c = 0;
    e = n;
    removeSelection();
    selection = false;
  }
  switch (key) {
  case 13:
  case 10:
  case kEnter: {
    const int32_t rc = EnterEditingField(pctx, id);
    clearField(ZRGetInstance(*pctx, id));
    // Editing ends whether or not the text was committed: the records are made again, so that
    // the field shows its value (not the text typed into it) and no caret, and the figure is
    // redrawn. A handler's error is still the answer.
    const int32_t made = ZR_MakeSubPlots(pctx, id);
    if (rc == ZRRedraw) {
      ZRCallWatchHandlers(pctx, id);
      ZRV_DropUnchangedFrame(ZRGestureStore(*pctx), id); // the same value again: no undo step
    }
    if (rc != ZRRedraw && rc != 0) return rc;
    return made != 0 ? made : ZRRedraw;
  }
  case 8:
    if (selection) {
      removeSelection();
    } else if (c > 0) {
      const int32_t from = characterBefore(t, c);
      std::memmove(t + from, t + c, static_cast<size_t>(n - c + 1));
      n -= c - from;
      c = e = from;
      changed = true;
    }
    break;
  case kLeftArrow:
    if (selection) e = c;
    else if (c > 0) c = e = characterBefore(t, c);
    break;
  case kRightArrow:
    if (selection) c = e;
    else if (c < n) c = e = characterAfter(t, n, c);
    break;
  default:
    if (!isFieldCharacter(key)) break;
    if (selection) removeSelection();
    if (n + 2 <= kLongestText + 1 && n + 1 < room) {
      std::memmove(t + c + 1, t + c, static_cast<size_t>(n - c + 1));
      t[c] = static_cast<char>(key);
      ++n;
      ++c;
      ++e;
      changed = true;
    }
    break;
  }
  in = ZRGetInstance(ctx, id);
  if (ZRSlotInt(record[ZRRecKind]) != ZRRecTextField) return KRNErrIllegal;
  in->editCaret = c;
  in->editSelectionEnd = e;
  if (changed) in->editChanged = 1;
  return ZRRedraw;
}
