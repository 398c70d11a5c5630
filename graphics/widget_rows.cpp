// The widget rows of a subplot: the columns and tab stops, the vertical placing (and scrolling)
// of the rows in the inner window, and the renderer's two passes over the widget kinds (55 text
// rows, 59 ... 65 widgets, 66 tab stops): the first counts rows and columns, the second gives
// each record the next row, writes its layout slots and, unless layout-only, draws it.
//
// The scroll state of a widget panel (a subplot without data mapping) lives in its scale: the y
// limit state (0: the rows fit), the largest useful scroll position in max y and the scroll
// position in y offset; it survives renders until the scale is reset.
#include <cmath>
#include <cstring>

#include "graphics/widgets.h"

namespace {

// Truncates toward zero, so 3.7 gives 3. The negated test also catches NaN, so a NaN slot gives -1
// like a negative one.
int64_t countOf(double slot) {
  if (!(slot >= 0) || slot > 2147483647.0) return -1;
  return static_cast<int64_t>(slot);
}

// The signed pitch from one row to the next. It is +rowHeight when the inner rectangle runs from
// y0 up to y1 in pixels, and -rowHeight otherwise, so every row step follows the rectangle's
// direction.
double step(const RenderState &st) {
  const ZRRect &in = st.scale->inner;
  return (in.y0 <= in.y1 ? 1 : -1) * st.rowHeight;
}

// Runs once per render state. The first widget record of pass 2 fixes rowY from the widgetRows
// that pass 1 counted, so pass 1 must be complete before any record is rendered.
void placeRows(RenderState &st) {
  if (st.rowsPlaced) return;
  st.rowsPlaced = true;
  InitSlidersVerticalPosition(st.scale, st.rowHeight, st.widgetRows, &st.rowY);
}

// Kind 55: data[0] bytes of text from data[1]; false when they do not fit the record.
bool rowText(const double *r, int32_t n, const char **text, int32_t *len) {
  // The count slot itself must exist before it is read.
  if (n < 1) return false;
  const int64_t c = countOf(r[ZRRecData]);
  // The text packs 8 bytes into each slot. For example, c = 9 takes 2 text slots, so the record
  // needs n ≥ 3.
  if (c < 0 || 1 + (c + 7) / 8 > n) return false;
  *text = ZRPlotText(r + ZRRecData + 1);
  *len = static_cast<int32_t>(c);
  return true;
}

// Newlines of a text that start another row (a last character does not).
int32_t extraRows(const char *text, int32_t len) {
  int32_t rows = 0;
  // For "a\nb\n" (len 4), only the newline at index 1 counts, giving 1 extra row and 2 rows in
  // all. The trailing newline adds no row, and renderText advances rowY by the same count.
  for (int32_t i = 0; i + 1 < len; ++i) rows += text[i] == '\n';
  return rows;
}

void raiseColumns(RenderState &st, int64_t c) {
  // Only ever raises the count, and caps it at 1,000,000.
  if (c > st.widgetColumns) st.widgetColumns = c > 1000000 ? 1000000 : static_cast<int32_t>(c);
}

void countText(RenderState &st, const double *r, int32_t n) {
  const char *text = nullptr;
  int32_t len = 0;
  if (!rowText(r, n, &text, &len)) return;
  // A line has one more piece than tabs, and the widest line sets the columns. For example,
  // "a\tb\nc" adds 2 rows and raises the columns to at least 2.
  st.widgetRows += 1 + extraRows(text, len);
  int32_t pieces = 1;
  for (int32_t i = 0; i < len; ++i) {
    if (text[i] == '\t') ++pieces;
    if (text[i] == '\n' || i + 1 == len) {
      raiseColumns(st, pieces);
      pieces = 1;
    }
  }
}

double tab(const RenderState &st, int32_t i) {
  const ZRRect &in = st.scale->inner;
  return CalcTab(in.x0, in.x1, st.widgetColumns, st.tabs, st.tabCount, i);
}

// Kind 66: the stops become current; their positions are the running widths of the template's
// pieces (a piece led by byte 8 makes room for a box).
void renderTabStops(RenderState &st, double *r, int32_t n) {
  // The positions are written into the record's own slots, and st.tabs points at them, so the
  // stops stay valid only as long as the record does.
  TabStopsView v;
  if (!ReadTabStops(r, n, &v)) return;
  double sum = 0;
  int32_t start = 0;
  for (int32_t i = 0; i < v.count; ++i) {
    int32_t end = start;
    while (end < v.textLength && v.text[end] != '\t') ++end;
    const char *piece = v.text + start;
    int32_t len = end - start;
    double extra = 0;
    if (len > 0 && piece[0] == 8) {
      ++piece;
      --len;
      extra = 3 * st.gap;
    }
    // Without a measure callback, each byte is taken as 10 pixels wide. For example, pieces "ab"
    // and "\bcd" with gap 4 give positions 20 and 20 + 20 + 12 = 52.
    double w = 10.0 * len;
    if (st.cb->drawMeasureText) st.cb->drawMeasureText(piece, len, &w, nullptr, st.ud);
    sum += w + extra;
    v.positions[i] = sum;
    // Steps over the tab. At the end of the text, start stays at textLength, so later pieces are
    // empty.
    start = end < v.textLength ? end + 1 : end;
  }
  st.tabs = v.positions;
  st.tabCount = v.count;
}

void renderText(RenderState &st, const double *r, int32_t n) {
  const char *text = nullptr;
  int32_t len = 0;
  if (!rowText(r, n, &text, &len)) return;
  const double dy = step(st);
  if (!st.layoutOnly && st.cb->drawText) {
    int32_t line = 0, column = 0, start = 0;
    // The loop runs to len inclusive so that the last piece is drawn. An empty piece draws nothing
    // but still moves on a column, and a newline resets the column to 0.
    for (int32_t i = 0; i <= len; ++i) {
      const bool lineEnds = i == len || text[i] == '\n';
      if (!lineEnds && text[i] != '\t') continue;
      if (i > start)
        st.cb->drawText(tab(st, column), st.rowY + line * dy, text + start, i - start, ZRAlignLeft, nullptr, st.ud);
      start = i + 1;
      column = lineEnds ? 0 : column + 1;
      line += lineEnds ? 1 : 0;
    }
  }
  st.rowY += dy * (1 + extraRows(text, len));
}

void renderSlider(RenderState &st, double *r, int32_t n, int32_t kind, const ZRDrawAttr &attr) {
  SliderView v;
  if (!ReadSlider(r, n, &v)) return;
  double *d = v.d;
  const int32_t tabPos = ZRSlotInt(d[2]);
  // A positive tab position puts the slider on the previous row, beside earlier widgets. This
  // matches CountWidgetRecord, which adds a row only when tabPos < 1.
  if (tabPos > 0) st.rowY -= step(st);
  double lo = d[0], hi = d[1];
  const ZRScale *s = st.scale;
  // While an x-limit state has the blocked bit and this record's id and index match the scale's
  // gesture, the gesture's range replaces the record's d[0] and d[1].
  if ((s->limitState[0] & ZRLimitBlocked) && ZRSlotInt(r[ZRRecId]) == s->gestureId &&
      ZRSlotInt(r[ZRRecIx]) == s->gestureNb) {
    lo = s->gestureMin;
    hi = s->gestureMax;
  }
  const ZRRect &in = s->inner;
  // DrawHorSlider writes the slider's layout slots d[3] to d[6], including when only laying out.
  DrawHorSlider(in.x0, in.x1, st.rowY, st.widgetColumns, st.tabs, st.tabCount, tabPos, st.gap, st.rowHeight,
                v.values, v.nv, lo, hi, kind == ZRRecLogSlider, v.label, v.labelLength, &attr, v.colours, &d[3],
                &d[4], &d[5], &d[6], st.layoutOnly, s, st.cb, st.ud);
  st.rowY += step(st);
}

// One button piece of a row: button c at column c.
void drawButton(const RenderState &st, char letter, int32_t c, int32_t value, const char *title, int32_t len,
                const ZRDrawAttr &attr) {
  const ZRDrawCallbacks *cb = st.cb;
  const double h = st.gap, y = st.rowY, x = tab(st, c);
  if (letter == 'c') {
    const double xs[5] = {x, x + 2 * h, x + 2 * h, x, x}, ys[5] = {y - h, y - h, y + h, y + h, y - h};
    cb->drawLines(xs, ys, 5, &filledWhite, st.ud);
    cb->drawLines(xs, ys, 5, &attr, st.ud);
    // Button c tests bit c - 1 of value, and c - 1 < 31 keeps the shift inside 32 bits. For
    // example, value 5 (binary 101) crosses buttons 1 and 3.
    if (c - 1 < 31 && (static_cast<uint32_t>(value) >> (c - 1)) & 1u) {
      const double d1x[2] = {x, x + 2 * h}, d1y[2] = {y - h, y + h}, d2y[2] = {y + h, y - h};
      cb->drawLines(d1x, d1y, 2, &attr, st.ud);
      cb->drawLines(d1x, d2y, 2, &attr, st.ud);
    }
  } else if (letter == 'r') {
    cb->drawEllipse(x + h, y, h, h, &filledWhite, st.ud);
    cb->drawEllipse(x + h, y, h, h, &attr, st.ud);
    // A radio button is filled when its column equals value. A push button is drawn sunken under
    // the same rule.
    if (c == value) {
      ZRDrawAttr dot = attr;
      dot.style |= ZRStyleFill;
      cb->drawEllipse(x + h, y, h - 2, h - 2, &dot, st.ud);
    }
  }
  if (letter != 'b') {
    if (cb->drawText) cb->drawText(x + 3 * h, y, title, len, ZRAlignLeft, nullptr, st.ud);
    return;
  }
  double w = 10.0 * len;
  if (cb->drawMeasureText) cb->drawMeasureText(title, len, &w, nullptr, st.ud);
  const bool sunken = c == value;
  // A push button is wide enough for its measured title plus 2h. Its centred text moves 1 pixel
  // right and down when sunken.
  DrawRect3d(x - 1, x + 2 * h + w, y - h, y + h, &attr, sunken, st.scale, cb, st.ud);
  ZRDrawAttr coloured = attr;
  SetStyleColor(&coloured);
  const uint8_t rgb[3] = {coloured.red, coloured.green, coloured.blue};
  const double shift = sunken ? 1 : 0;
  if (cb->drawText) cb->drawText(x + h + w / 2 + shift, y + shift, title, len, 0, rgb, st.ud);
}

void renderButtons(RenderState &st, double *r, int32_t n, int32_t kind, const ZRDrawAttr &attr) {
  ButtonView v;
  const char letter = ButtonLetter(kind);
  // When the record cannot be read or the needed callback is missing, the row is still used up
  // (rowY advances), so later rows keep the places that pass 1 counted.
  const bool drawable = letter == 'r' ? st.cb->drawEllipse != nullptr : st.cb->drawLines != nullptr;
  if (ReadButtons(r, n, &v) && drawable) {
    double *d = v.d;
    const int32_t value = ZRSlotInt(d[0]);
    const double y = st.rowY, h = st.gap;
    int32_t start = 0, c = 0, caption = v.labelLength;
    // Tab-separated label pieces: piece 0 is the caption drawn at inner.x0, and piece c ≥ 1 is
    // button c at column c. For example, "Mode\tA\tB" gives caption "Mode" and buttons A and B at
    // columns 1 and 2.
    for (int32_t i = 0; i <= v.labelLength; ++i) {
      if (i < v.labelLength && v.label[i] != '\t') continue;
      if (c == 0) {
        caption = i;
      } else {
        // Every button writes the same column count and row extent, so these layout slots describe
        // the whole row.
        d[1] = st.widgetColumns;
        d[2] = y - h;
        d[3] = y + h;
        if (!st.layoutOnly) drawButton(st, letter, c, value, v.label + start, i - start, attr);
      }
      start = i + 1;
      ++c;
    }
    if (!st.layoutOnly && st.cb->drawText)
      st.cb->drawText(st.scale->inner.x0, y, v.label, caption, ZRAlignLeft, nullptr, st.ud);
  }
  st.rowY += step(st);
}

void renderPopup(RenderState &st, double *r, int32_t n, const ZRDrawAttr &attr) {
  PopupView v;
  if (ReadPopup(r, n, &v)) {
    double *d = v.d;
    const double xp = tab(st, 1);
    // A closed menu (d[1] < 0) is drawn at once with no open item. The one-based selection in d[0]
    // becomes zero-based.
    if (d[1] < 0) {
      const ZRRect &in = st.scale->inner;
      DrawPopupMenu(in.x0, in.x1, st.rowY, xp, st.gap, v.label, v.labelLength, v.texts, v.textBytes,
                    ZRSlotInt(d[0]) - 1, -1, v.items, &attr, &d[5], &d[6], &d[7], &d[8], st.layoutOnly, st.scale,
                    st.cb, st.ud);
    } else {
      // An open menu is only remembered, and RenderOpenPopupMenu draws it after all rows. A later
      // open menu replaces an earlier one.
      st.openMenu = r;
      st.openMenuLength = n;
      st.openMenuY = st.rowY;
      st.openMenuX = xp;
    }
  }
  st.rowY += step(st);
}

void renderTextField(RenderState &st, double *r, int32_t n, const ZRDrawAttr &attr) {
  TextFieldView v;
  if (!ReadTextField(r, n, &v)) return;
  double *d = v.d;
  const int32_t tabPos = ZRSlotInt(d[4]);
  if (tabPos > 0) st.rowY -= step(st);
  int32_t start = -1, end = -1;
  const int32_t *e = st.editing;
  // The editing state applies only when it names this subplot and this record's offset from
  // st.records. Elsewhere the selection stays -1, -1.
  if (e != nullptr && e[0] >= 0 && e[0] == st.subplot && e[1] == r - st.records) {
    start = e[2];
    end = e[3];
  }
  ZRDrawAttr a = attr;
  const ZRRect &in = st.scale->inner;
  DrawTextField(in.x0, in.x1, st.rowY, st.widgetColumns, st.tabs, st.tabCount, tabPos, st.rowHeight, v.area,
                v.areaSize, start, end, &a, &d[0], &d[1], &d[2], &d[3], st.layoutOnly, st.cb, st.ud);
  st.rowY += step(st);
}

} // namespace

double CalcTab(double x0, double x1, int32_t C, const double *tabs, int32_t k, int32_t i) {
  // Without stops, columns are equal and at least 80 pixels wide. For example, a 400-pixel width
  // with 3 columns gives 133.3 each; with 10 columns, each is 80.
  if (tabs == nullptr || k < 1) {
    const int32_t columns = C < 1 ? 1 : C;
    const double w = x1 - x0 > 80.0 * columns ? (x1 - x0) / columns : 80;
    return x0 + i * w;
  }
  if (i <= 0) return x0;
  if (k == 1) return x0 + i * tabs[0];
  if (i <= k) return x0 + tabs[i - 1];
  // Beyond the last stop, the spacing of the last two stops repeats. For example, stops [50, 120]
  // put column 4 at x0 + 120 + 2·70 = x0 + 260.
  return x0 + tabs[k - 1] + (i - k) * (tabs[k - 1] - tabs[k - 2]);
}

int32_t CalcInvTab(double x0, double x1, double px, int32_t C, const double *tabs, int32_t k) {
  // Gives -1 left of x0, for a NaN px, for no columns, and past the last column.
  if (!(px >= x0) || C < 1) return -1;
  // Columns at known stops are looked at one by one; beyond them the columns are equally wide,
  // so the column follows by division (a count of columns never makes a long loop).
  double width = 0, base = x0;
  int32_t first = 0;
  if (tabs == nullptr || k < 1) {
    width = x1 - x0 > 80.0 * C ? (x1 - x0) / C : 80;
  } else if (k == 1) {
    width = tabs[0];
  } else {
    const int32_t known = C < k ? C : k;
    for (int32_t i = 0; i < known; ++i)
      if (px < x0 + tabs[i]) return i;
    if (C <= k) return -1;
    width = tabs[k - 1] - tabs[k - 2];
    base = x0 + tabs[k - 1];
    first = k;
  }
  if (!(width > 0)) return -1;
  // For example, with stops [50, 120], C = 4 and px = x0 + 200, the division gives 3 +
  // floor(80/70) = 3, the column that CalcTab starts at x0 + 190.
  const double i = first + std::floor((px - base) / width);
  return i < C ? static_cast<int32_t>(i) : -1;
}

void InitSlidersVerticalPosition(ZRScale *s, double H, int32_t R, double *y) {
  const double y0 = s->inner.y0, y1 = s->inner.y1;
  const double d = y0 <= y1 ? 1 : -1;
  // This is where the first row's centre lies when the R rows of pitch H are centred in the inner
  // height.
  const double centred = y0 + ((y1 - y0) - d * (R - 1) * H) / 2;
  const bool fits = d > 0 ? centred >= y0 + H / 2 : centred <= y0 - H / 2;
  if (fits) {
    s->limitState[1] = ZRLimitNone;
    *y = centred;
    return;
  }
  // The scroll offset is reset only when scrolling first becomes needed; after that it survives
  // renders and is only clamped.
  if (s->limitState[1] == ZRLimitNone) {
    s->limitState[1] = ZRLimitExplicit;
    s->yOffset = 0;
  }
  // For example, with y0 = 0, y1 = 100, H = 20 and R = 10, centred is -40, so the rows do not fit
  // and max is 100. At offset 0 the first row is at 10; at offset 100 it is at -90 and the last at
  // 90.
  s->max[1] = H + 2 * std::fabs(y0 - centred);
  if (s->yOffset > s->max[1]) s->yOffset = s->max[1];
  *y = y0 + d * (H / 2 - s->yOffset);
}

bool SliderPosition(double v, double min, double max, bool isLog, double w, double *p) {
  if (!(w > 0) || min == max) return false;
  double pos = 0;
  if (isLog) {
    if (!(min * max > 0)) return false;
    // For example, with min 1, max 100 and w 200, the value 10 lies at ln10·200/ln100 = 100. On a
    // linear 0 to 10 slider, 2.5 lies at 50.
    pos = std::log(v / min) * w / std::log(max / min);
  } else {
    pos = (v - min) * w / (max - min);
  }
  if (!std::isfinite(pos)) return false;
  *p = pos;
  return true;
}

double SliderValue(double p, double min, double max, bool isLog, double w) {
  if (!(w > 0) || min == max || (isLog && !(min * max > 0))) return min;
  // This is the inverse of SliderPosition, so p = 100 on a logarithmic 1 to 100 slider of width
  // 200 gives back 10.
  const double v = isLog ? min * std::exp(p * std::log(max / min) / w) : min + p * (max - min) / w;
  return std::isfinite(v) ? v : min;
}

void CountWidgetRecord(RenderState &st, const double *r, int32_t n, int32_t kind) {
  const double *d = r + ZRRecData;
  switch (kind) {
  case ZRRecRowText:
    countText(st, r, n);
    break;
  case ZRRecSlider:
  case ZRRecLogSlider:
  case ZRRecTextField: {
    // The tab position sits in d[2] for sliders and in d[4] for text fields, and the guard makes
    // sure that slot exists.
    const int32_t at = kind == ZRRecTextField ? 4 : 2;
    if (n <= at) break;
    const int64_t tabPos = ZRSlotInt(d[at]);
    if (tabPos < 1) st.widgetRows += 1;
    // A widget at tab position t needs columns 0 to t + 1, so at least t + 2. For example, t = 1
    // gives 3 columns.
    raiseColumns(st, tabPos + 2 > 2 ? tabPos + 2 : 2);
    break;
  }
  case ZRRecButton:
  case ZRRecCheckBoxes:
  case ZRRecRadioButtons: {
    st.widgetRows += 1;
    ButtonView v;
    if (!ReadButtons(const_cast<double *>(r), n, &v)) break;
    int64_t tabs = 0;
    for (int32_t i = 0; i < v.labelLength; ++i) tabs += v.label[i] == '\t';
    // The caption plus one column per button. "Mode\tA\tB" gives 3 columns, covering columns 0 to
    // 2.
    raiseColumns(st, 1 + tabs);
    break;
  }
  case ZRRecPopupMenu:
    st.widgetRows += 1;
    raiseColumns(st, 2);
    break;
  default:
    break;
  }
}

void RenderWidgetRecord(RenderState &st, double *r, int32_t n, int32_t kind) {
  // Tab stops are handled before placeRows, so a stops record alone never fixes where the rows go.
  if (kind == ZRRecTabStops) {
    renderTabStops(st, r, n);
    return;
  }
  placeRows(st);
  ZRDrawAttr attr = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]);
  if (attr.style & ZRStyleDefault) {
    const uint32_t own = attr.style;
    attr = st.data;
    // The default style takes the data attributes, but keeps the record's own kind bits when they
    // are at least ZRStyleNoLine.
    if ((own & ZRStyleKindMask) >= ZRStyleNoLine) attr.style = (attr.style & ~ZRStyleKindMask) | (own & ZRStyleKindMask);
  }
  switch (kind) {
  case ZRRecRowText:
    renderText(st, r, n);
    break;
  case ZRRecSlider:
  case ZRRecLogSlider:
    renderSlider(st, r, n, kind, attr);
    break;
  case ZRRecButton:
  case ZRRecCheckBoxes:
  case ZRRecRadioButtons:
    renderButtons(st, r, n, kind, attr);
    break;
  case ZRRecPopupMenu:
    renderPopup(st, r, n, attr);
    break;
  case ZRRecTextField:
    renderTextField(st, r, n, attr);
    break;
  default:
    break;
  }
}

void RenderOpenPopupMenu(RenderState &st) {
  PopupView v;
  if (st.openMenu == nullptr || !ReadPopup(st.openMenu, st.openMenuLength, &v)) return;
  ZRDrawAttr attr = ZRRecordAttr(st.openMenu[ZRRecStyle], st.openMenu[ZRRecColour]);
  if (attr.style & ZRStyleDefault) attr = st.data;
  double *d = v.d;
  const ZRRect &in = st.scale->inner;
  // Draws with the open item from d[1], now zero-based. It writes the same layout slots d[5] to
  // d[8] as a closed menu does.
  DrawPopupMenu(in.x0, in.x1, st.openMenuY, st.openMenuX, st.gap, v.label, v.labelLength, v.texts, v.textBytes,
                ZRSlotInt(d[0]) - 1, ZRSlotInt(d[1]) - 1, v.items, &attr, &d[5], &d[6], &d[7], &d[8],
                st.layoutOnly, st.scale, st.cb, st.ud);
}

void DrawScrollMarks(const RenderState &st) {
  const ZRScale *s = st.scale;
  // Marks are drawn only for a scale without data mapping (not valid) that has rows and an active
  // scroll state.
  if (st.widgetRows <= 0 || s->valid || s->limitState[1] == ZRLimitNone || st.cb->drawText == nullptr) return;
  // The top mark appears once rows are scrolled past the top. It is drawn midway between the inner
  // and outer top edges.
  if (s->yOffset > 0)
    st.cb->drawText(s->inner.x1, (s->inner.y0 + s->outer.y0) / 2, "...", 3, ZRAlignRight, nullptr, st.ud);
  // The bottom mark appears while there is more to scroll, meaning yOffset is below its largest
  // value.
  if (s->yOffset < s->max[1])
    st.cb->drawText(s->inner.x1, s->inner.y1, "...", 3, ZRAlignRight | ZRAlignTop, nullptr, st.ud);
}
