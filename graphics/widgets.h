// The figure widgets inside the graphics (internal to graphics/): reading the widget records
// (sliders, rows of buttons, pop-up menus, text fields, tab stops) with their bounds checked,
// the geometry of the widget rows and columns, the drawing of each widget, and the hit
// functions through which the click and drag conversions report a press or a drag on one.
//
// Every widget's pixel extent lives in layout slots of its own record, written by each render
// (drawn or layout-only); a widget whose first two layout values are equal has none yet. All
// geometry is in the pixels of the drawing callbacks. Nothing here keeps state between calls.
#pragma once

#include "graphics/render_state.h"

// ---- Records ---------------------------------------------------------------------------------
// A view of a widget record (r at its header, n data slots), or false when the record's counts
// do not fit its length. Pointers go into the record; they live as long as the record does.
struct SliderView {
  double *d;
  int32_t nv;
  const double *values;
  const double *colours;
  const char *label;
  int32_t labelLength;
};
struct ButtonView {
  double *d;
  const char *label;
  int32_t labelLength;
};
struct PopupView {
  double *d;
  int32_t items;        // m
  const char *label;
  int32_t labelLength;  // L
  const char *texts;    // the items, each followed by a NUL
  int32_t textBytes;    // B
};
struct TextFieldView {
  double *d;
  char *area;       // label, NUL, value text, NULs
  int32_t areaSize; // bytes of the area inside the record
};
struct TabStopsView {
  double *positions;
  int32_t count;
  const char *text;
  int32_t textLength;
};
bool ReadSlider(double *r, int32_t n, SliderView *v);
bool ReadButtons(double *r, int32_t n, ButtonView *v);
bool ReadPopup(double *r, int32_t n, PopupView *v);
bool ReadTextField(double *r, int32_t n, TextFieldView *v);
bool ReadTabStops(double *r, int32_t n, TabStopsView *v);
// The text area's value text: its start (after the label's NUL) and length (up to the next NUL
// or the area's end); the label's length too when asked.
char *TextFieldValue(const TextFieldView &v, int32_t *length, int32_t *labelLength);
// Writes x as a text field's value text into value (room bytes, its NUL included) with a
// conversion of `textfield`'s format. A text that does not fit is cut and ends in an ellipsis
// (U+2026, in UTF-8 as all drawn text), so that the field shows that its value is longer.
void WriteTextFieldValue(char *value, int32_t room, double x, int32_t precision, char letter, bool upper);

// The letter of a button kind: 'b' push buttons, 'c' check boxes, 'r' radio buttons.
char ButtonLetter(int32_t kind);

// ---- Geometry --------------------------------------------------------------------------------
double CalcTab(double x0, double x1, int32_t C, const double *tabs, int32_t k, int32_t i);
int32_t CalcInvTab(double x0, double x1, double px, int32_t C, const double *tabs, int32_t k);
void InitSlidersVerticalPosition(ZRScale *s, double H, int32_t R, double *y);
// Where a value lies along a slider of width w: its pixel distance from the left end; false for
// a range or a width that gives no position (min = max, a logarithmic range reaching 0, a
// non-positive width, a value that maps to no finite place).
bool SliderPosition(double v, double min, double max, bool isLog, double w, double *p);
// The value at pixel distance p from a slider's left end of width w; min for a range or width
// that gives none.
double SliderValue(double p, double min, double max, bool isLog, double w);

// ---- Drawing ---------------------------------------------------------------------------------
void DrawRect(double x0, double x1, double y0, double y1, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb,
              void *ud);
void DrawRect3d(double x0, double x1, double y0, double y1, const ZRDrawAttr *attr, uint8_t sunken,
                const ZRScale *s, const ZRDrawCallbacks *cb, void *ud);
void SetStyleColor(ZRDrawAttr *attr);
void DrawHorSlider(double x0, double x1, double y, int32_t C, const double *tabs, int32_t k, int32_t tabPos,
                   double h, double H, const double *values, int32_t nv, double min, double max, uint8_t isLog,
                   const char *label, int32_t L, const ZRDrawAttr *attr, const double *colours, double *left,
                   double *right, double *ylo, double *yhi, uint8_t layoutOnly, const ZRScale *s,
                   const ZRDrawCallbacks *cb, void *ud);
void DrawTextField(double x0, double x1, double y, int32_t C, const double *tabs, int32_t k, int32_t tabPos,
                   double H, const char *text, int32_t textSize, int32_t selStart, int32_t selEnd,
                   ZRDrawAttr *attr, double *left, double *right, double *ylo, double *yhi, uint8_t layoutOnly,
                   const ZRDrawCallbacks *cb, void *ud);
void DrawPopupMenu(double x0, double x1, double y, double xp, double h, const char *label, int32_t L,
                   const char *items, int32_t B, int32_t sel, int32_t open, int32_t m, const ZRDrawAttr *attr,
                   double *left, double *right, double *ylo, double *yhi, uint8_t layoutOnly, const ZRScale *s,
                   const ZRDrawCallbacks *cb, void *ud);

// ---- The renderer's passes over the widget kinds (55, 59 ... 66) ----------------------------
// Pass 1: counts the rows and columns of one record.
void CountWidgetRecord(RenderState &st, const double *r, int32_t n, int32_t kind);
// Pass 2: lays out (and unless layout-only draws) one record; r may be written (layout slots).
void RenderWidgetRecord(RenderState &st, double *r, int32_t n, int32_t kind);
// After pass 2: the open pop-up menu, on top of everything.
void RenderOpenPopupMenu(RenderState &st);
// In the bracket over the whole subplot: the "..." marks of rows scrolled out of sight.
void DrawScrollMarks(const RenderState &st);

// ---- Hit functions ---------------------------------------------------------------------------
int32_t DragHorSlider(double px, double py, double left, double right, double ylo, double yhi, int32_t id,
                      int32_t nb, const double *values, int32_t nv, double min, double max, uint8_t isLog,
                      uint8_t isPress, ZRClickState *click);
int32_t DragButton(double px, double py, double x0, double x1, int32_t C, const double *tabs, int32_t k, double ylo,
                   double yhi, int32_t id, int32_t nb, char kind, double value, uint8_t isPress,
                   ZRClickState *click);
int32_t DragPopupMenu(double px, double py, double x0, double x1, int32_t C, const double *tabs, int32_t k,
                      double left, double right, double ylo, double yhi, int32_t id, int32_t sel, int32_t m,
                      uint8_t isPress, ZRClickState *click, const ZRScale *s);

// ---- The walk of the click and drag conversions ------------------------------------------------
// Calls visit(offset, n, kind) for each record of the subplot that src starts (its start record
// stepped over) up to the end of the stream or the next subplot; visit returns false to stop.
// Offsets stay good across a layout call (plot memory may move, a record's offset does not).
template <typename Visit>
void WalkSubplotRecords(ZRSubplotRecords *src, Visit visit) {
  int32_t offset = src->start;
  if (offset < src->length && ZRNextPlotRecord(src->records, src->length, offset) >= 0 &&
      ZRSlotInt(src->records[offset + ZRRecKind]) == ZRRecSubplotStart)
    offset = ZRNextPlotRecord(src->records, src->length, offset);
  while (offset >= 0 && offset < src->length) {
    const int32_t next = ZRNextPlotRecord(src->records, src->length, offset);
    if (next < 0) return;
    const int32_t kind = ZRSlotInt(src->records[offset + ZRRecKind]);
    if (kind == ZRRecSubplotStart || !visit(offset, next - offset - ZRRecData, kind)) return;
    offset = next;
  }
}
