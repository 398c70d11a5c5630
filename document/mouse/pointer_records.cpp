// Click and drag conversion for a subplot of an instance: finds the instance's records, the
// subplot's place in them and scratch from free plot memory, hands them to the graphics, and
// applies what a press asks of the instance (a pop-up menu pauses idle processing until the
// release, a text field becomes the field being edited).
//
// The scratch is taken before the records are located (taking it may pack plot memory); a
// widget without layout makes the graphics call back here, and the renderer's layout-only pass
// may pack again, so records and scratch are located afresh after it.
#include "document/gestures.h"

namespace {

constexpr int32_t kWholeText = 32000; // a selection end past any value text: all of it

struct Source {
  ZRSubplotRecords records;
  ZRContext *ctx;
  int32_t id;
  const ZRDrawCallbacks *cb;
  void *ud;
};

bool locate(Source *s) {
  ZRPlotMemory *mem = ZRGetPlotMemory(s->ctx);
  double *scratch = nullptr;
  int32_t bytes = 0;
  ZRGetPlotBlockFreeMem(mem, &scratch, &bytes);
  s->records.scratch = scratch;
  s->records.scratchSize = bytes > 0 ? bytes / 8 : 0;
  return ZRGetPlotBlock(mem, s->id, &s->records.records, &s->records.length) != 0;
}

int32_t layoutSubplot(ZRSubplotRecords *records, void *host) {
  Source *s = static_cast<Source *>(host);
  int32_t offset = records->start;
  ZRDrawPlot(s->ctx, s->id, &offset, 1, s->cb, s->ud);
  return locate(s) ? 1 : 0;
}

// Finds the subplot's records; false without records or without that subplot.
bool openSource(Source *s, ZRContext *ctx, int32_t id, int32_t subplot, const ZRDrawCallbacks *cb, void *ud) {
  *s = Source{{nullptr, 0, 0, nullptr, 0, layoutSubplot, nullptr}, ctx, id, cb, ud};
  s->records.host = s;
  if (!locate(s)) return false;
  int32_t offset = 0;
  if (!ZRPlotOffset(ctx, id, subplot, &offset)) return false;
  s->records.start = offset;
  return true;
}

} // namespace

int32_t ZRConvertClick(ZRContext *ctx, int32_t id, int32_t subplot, ZRScale *scale, double px, double py,
                       double tolerance, uint8_t modifier, uint8_t activate, ZRClickState *click,
                       const ZRDrawCallbacks *cb, void *ud) {
  click->id = click->nb = click->ix = -1;
  click->flags = 0;
  click->subplot = subplot;
  click->px = px;
  click->py = py;
  Source s;
  if (!openSource(&s, ctx, id, subplot, cb, ud)) return 0;
  ZRClickActivation act{};
  const int32_t rc = ZRClickRecords(&s.records, scale, px, py, tolerance, modifier, activate, click, &act, cb, ud);
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || !activate) return rc;
  if (act.menuOpened && in->idleState == 2) {
    in->idleState = 1;
    in->idleResume = 1;
  }
  if (act.fieldOffset >= 0) {
    in->editSubplot = subplot;
    in->editOffset = act.fieldOffset;
    in->editCaret = 0;
    in->editSelectionEnd = kWholeText;
  }
  return rc;
}

void ZRConvertDrag(ZRContext *ctx, int32_t id, int32_t subplot, ZRScale *scale, double px, double py,
                   uint8_t modifier, ZRClickState *click, uint8_t *clipped, const ZRDrawCallbacks *cb, void *ud) {
  if (modifier) click->flags |= ZRClickModifier;
  else click->flags &= ~static_cast<uint32_t>(ZRClickModifier);
  if (clipped) *clipped = 0;
  Source s{{nullptr, 0, 0, nullptr, 0, layoutSubplot, nullptr}, ctx, id, cb, ud};
  s.records.host = &s;
  if (!locate(&s)) return;
  ZRDragPointer(scale, px, py, click, clipped);
  int32_t offset = 0;
  if (!ZRPlotOffset(ctx, id, subplot, &offset)) return;
  s.records.start = offset;
  const bool valid = scale->valid != 0;
  ZRDragRecords(&s.records, scale, valid ? click->px1 : px, valid ? click->py1 : py, modifier, click);
}
