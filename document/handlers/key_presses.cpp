// Key presses in a figure: the text field being edited, the document's keydown handlers (by key,
// else the default one), then the built-in shortcuts: delete the shown figure, cycle through the
// figure menu, undo and redo, the interaction mode, grids, logarithmic and dB axes, locked
// scales, and one subplot row or column more or less.
//
// A keydown handler runs as a user action: in its own undo frame, dropped when it fails.
#include <cstring>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"

namespace {

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// The first character of a UTF-8 key text; 0 for an invalid sequence.
int32_t decodeKey(const char *text, int32_t n) {
  if (n <= 0) return 0;
  const uint8_t *b = reinterpret_cast<const uint8_t *>(text);
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0 && n >= 2 && (b[1] & 0xC0) == 0x80) return (b[0] & 0x1F) << 6 | (b[1] & 0x3F);
  if ((b[0] & 0xF0) == 0xE0 && n >= 3 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80)
    return (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
  return 0;
}

// The next (step 1) or previous (step -1) figure of the figure menu after the one shown, wrapping.
int32_t cycleFigure(ZRContext *ctx, int32_t id, int32_t shown, int32_t step) {
  int32_t first = -1, last = -1, before = -1, after = -1;
  bool passed = false;
  for (int32_t offset = -1;;) {
    const char *text = nullptr;
    int32_t n = 0;
    if (ZR_GetNextEntry(ctx, id, 'f', &offset, &text, &n, nullptr, nullptr) != 0) break;
    if (text == nullptr) continue;
    if (first < 0) first = offset;
    last = offset;
    if (offset == shown) {
      passed = true;
      continue;
    }
    if (!passed) before = offset;
    else if (after < 0) after = offset;
  }
  if (first < 0) return -1;
  if (step > 0) return passed && after >= 0 ? after : first;
  return passed && before >= 0 ? before : last;
}

int32_t changeGrid(ZRContext **pctx, int32_t id, int32_t dRows, int32_t dColumns) {
  int32_t rows = 1, columns = 1;
  ZR_GetSubPlotArray(*pctx, id, &rows, &columns);
  if (rows + dRows >= 1 && rows + dRows <= 4) rows += dRows;
  if (columns + dColumns >= 1 && columns + dColumns <= 4) columns += dColumns;
  const int32_t rc = ZR_SetSubPlotArray(pctx, id, rows, columns);
  return rc != 0 ? rc : ZRRedraw;
}

// The control-design grid choice (bits 0x7000): `other` when the targets' common options hold
// `from`, else `from`.
int32_t toggleGrid(ZRContext *ctx, int32_t id, uint32_t from, uint32_t other) {
  uint32_t options = 0;
  ZR_GetGridOptions(ctx, id, &options, nullptr, nullptr);
  ZR_SetGridOptions(ctx, id, ZRGridChoices, (options & from) ? other : from);
  return ZRRedraw;
}

// One scale-kind bit of the targets flipped (x log 1, y log 2, y dB 16).
int32_t toggleScaleKind(ZRContext **pctx, int32_t id, uint32_t bit) {
  uint32_t kind = 0;
  ZR_GetScaleOptions(*pctx, id, &kind, nullptr, nullptr);
  const int32_t rc = ZR_SetScaleOptions(pctx, id, ZRKindXLog | ZRKindYLog | ZRKindYdB, kind ^ bit);
  return rc != 0 ? rc : ZRRedraw;
}

} // namespace

int32_t ZR_HandleKeyShortcut(ZRContext **pctx, int32_t id, int32_t key) {
  if (key < 8 || key > 127) return ZRNoMoreElements;
  switch (key) {
  case 8:
  case 127: {
    const int32_t rc = ZR_SetSubPlot(pctx, id, -1);
    return rc != 0 ? rc : ZRRedraw;
  }
  case '+':
  case '-': {
    const int32_t shown = ZR_GetSubPlot(*pctx, id, -1, -1);
    if (ZR_GetSelectedSubPlot(*pctx, id) < 0) return 0;
    const int32_t figure = cycleFigure(*pctx, id, shown, key == '+' ? 1 : -1);
    if (figure < 0) return 0;
    const int32_t rc = ZR_SetSubPlot(pctx, id, figure);
    return rc != 0 ? rc : ZRRedraw;
  }
  case '0':
  case 'Z':
    return ZR_Redo(pctx, id);
  case '9':
  case 'z':
    return ZR_Undo(pctx, id);
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
    ZR_SetAction(pctx, key - '0');
    return 0;
  case 'g':
    return toggleGrid(*pctx, id, ZRGridControlGrid, ZRGridNoControlGrid);
  case 'G':
    return toggleGrid(*pctx, id, ZRGridFullGrid, ZRGridNoControlGrid);
  case 'l':
    return toggleScaleKind(pctx, id, ZRKindXLog);
  case 'L':
    return toggleScaleKind(pctx, id, ZRKindYLog);
  case 'd':
    return toggleScaleKind(pctx, id, ZRKindYdB);
  case 'o': {
    const int32_t rc = ZR_LockedScale(pctx, id);
    return rc != 0 ? rc : ZRRedraw;
  }
  case 'j':
    return changeGrid(pctx, id, -1, 0);
  case 'k':
    return changeGrid(pctx, id, 1, 0);
  case 'n':
    return changeGrid(pctx, id, 0, -1);
  case 'm':
    return changeGrid(pctx, id, 0, 1);
  default:
    return ZRNoMoreElements;
  }
}

int32_t ZR_Keydown(ZRContext **pctx, int32_t id, int32_t key) {
  ZRContext *ctx = *pctx;
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (in->editSubplot >= 0) return ZRHandleEditingField(pctx, id, key);
  int32_t doc = 0;
  int32_t rc = ZRGetLibOffset(ctx, id, &doc);
  if (rc != 0) return ZR_HandleKeyShortcut(pctx, id, key);
  int32_t chosen = -1, fallback = -1;
  for (int32_t at = -1; chosen < 0 && ZRGetNextLibElement(ctx, id, &at, ZRElKeyDown) == 0;) {
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    int32_t n = 0;
    const char *text = ZRElementString(w + 2, w[1] - 2, &n);
    if (text == nullptr) continue;
    const int32_t decl = at + 2 + 1 + (n + 4) / 4;
    if (n == 0) fallback = decl;
    else if (decodeKey(text, n) == (key & 0xFFFF)) chosen = decl;
  }
  if (chosen < 0) chosen = fallback;
  if (chosen < 0) return ZR_HandleKeyShortcut(pctx, id, key);
  ZRV_CreateNewFrame(variableStore(ctx), id);
  rc = ZRCallFunction(pctx, id, chosen, 0, 1, 0, -1, 0, key, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (rc != 0) {
    ZRV_PopFrame(variableStore(*pctx), id);
    return rc == ZRHandlerBusy ? 0 : rc;
  }
  ZR_MakeSubPlots(pctx, id);
  ZRCallWatchHandlers(pctx, id);
  ZRV_DropUnchangedFrame(variableStore(*pctx), id); // a key that changed nothing leaves no undo step
  return ZRRedraw;
}
