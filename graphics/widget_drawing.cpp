// The drawing of single widgets: plain and bevelled boxes, sliders with their thumbs, numeric
// text fields with their selection or caret, and pop-up menus closed or held open.
//
// Each function first computes the widget's layout (stored through the out pointers, also in
// layout-only mode), then draws through the callbacks it finds; a missing callback only leaves
// out what it would draw. A text field's value stays inside its box: one too wide for it is cut
// and shows "…" where it is cut (at its end, or at its start while it is edited, so that the
// caret stays in sight). Bevels and thumbs are grey pixel rows of at most 64 pixels when the
// host draws images, polylines otherwise. Nothing that is not a finite number reaches the host.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/widgets.h"

namespace {

constexpr uint8_t kLight = 250, kDark = 127, kRaisedFace = 220, kSunkenFace = 200, kThumbShade = 150;
constexpr int32_t kPixmapPiece = 64;
constexpr int64_t kWidestBevel = 1 << 16; // columns of the widest bevel drawn as images
constexpr double kFieldGap = 3;            // a text field's box ends this far before the next column
constexpr double kFieldPadding = 3;        // between the box's right edge and the value text
constexpr uint32_t kOutlineOnly = 48;      // style width bits: an outline 1 unit wide
constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…", where a value too wide for its box is cut
constexpr int32_t kEllipsisBytes = sizeof kEllipsis - 1;
constexpr int32_t kShownValueRoom = 64;     // bytes of a value as shown (a record holds 16 at most)

// One grey row of n pixels (first, inner, last values) from (x, y), stretched by sy, in pieces.
void greyRow(double x, double y, int64_t n, uint8_t first, uint8_t inner, uint8_t last, int32_t sy,
             const ZRDrawCallbacks *cb, void *ud) {
  uint8_t row[kPixmapPiece];
  for (int64_t start = 0; start < n; start += kPixmapPiece) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kPixmapPiece, n - start));
    for (int32_t i = 0; i < count; ++i) {
      const int64_t at = start + i;
      row[i] = at == 0 ? first : at == n - 1 ? last : inner;
    }
    cb->drawPixmap(x + static_cast<double>(start), y, count, 1, 1, sy, row, row, row, ud);
  }
}

bool finiteBox(double x0, double x1, double y0, double y1) {
  return std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
}

// Walks the NUL-terminated items of a pop-up menu within B bytes.
struct ItemWalk {
  const char *items;
  int32_t bytes;
  int32_t pos = 0;
  bool next(const char **text, int32_t *len) {
    if (pos >= bytes) return false;
    const void *nul = std::memchr(items + pos, '\0', static_cast<size_t>(bytes - pos));
    const int32_t end = nul ? static_cast<int32_t>(static_cast<const char *>(nul) - items) : bytes;
    *text = items + pos;
    *len = end - pos;
    pos = end + 1;
    return true;
  }
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

double textWidth(const char *text, int32_t len, const ZRDrawCallbacks *cb, void *ud) {
  double w = 0;
  cb->drawMeasureText(text, len, &w, nullptr, ud);
  return std::isfinite(w) ? w : 0;
}

// A text field's value as it fits into room units of width: the whole value, or, cut at a
// character boundary, its start followed by "…" (atEnd) or "…" followed by its end. Written into
// shown (kShownValueRoom bytes); *hidden is the count of the value's bytes left out before what
// is shown (0 when cut at the end). Without a measure the value is shown whole.
int32_t fitValue(const char *value, int32_t n, double room, bool atEnd, const ZRDrawCallbacks *cb, void *ud,
                 char *shown, int32_t *hidden) {
  *hidden = 0;
  n = std::min(n, kShownValueRoom - kEllipsisBytes);
  if (cb->drawMeasureText == nullptr || textWidth(value, n, cb, ud) <= room) {
    std::memcpy(shown, value, static_cast<size_t>(n));
    return n;
  }
  // A value the record has cut already loses its "…" first: it shows one where it is cut now.
  if (atEnd && n >= kEllipsisBytes && std::memcmp(value + n - kEllipsisBytes, kEllipsis, kEllipsisBytes) == 0)
    n -= kEllipsisBytes;
  const double mark = textWidth(kEllipsis, kEllipsisBytes, cb, ud);
  if (mark > room) return 0; // not even "…" fits
  // The longest piece that fits beside "…" (pieces grow a character at a time).
  int32_t best = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t from = atEnd ? 0 : n - k;
    if ((atEnd && k < n && isContinuationByte(value[k])) || (!atEnd && isContinuationByte(value[from]))) continue;
    if (textWidth(value + from, k, cb, ud) + mark > room) break;
    best = k;
  }
  if (atEnd) {
    std::memcpy(shown, value, static_cast<size_t>(best));
    std::memcpy(shown + best, kEllipsis, kEllipsisBytes);
  } else {
    std::memcpy(shown, kEllipsis, kEllipsisBytes);
    std::memcpy(shown + kEllipsisBytes, value + n - best, static_cast<size_t>(best));
    *hidden = n - best;
  }
  return best + kEllipsisBytes;
}

} // namespace

void SetStyleColor(ZRDrawAttr *attr) {
  static const uint8_t basic[8][3] = {{0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                      {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  const uint32_t index = attr->style & ZRStyleColourMask;
  if (index == 0) return;
  attr->red = basic[index][0];
  attr->green = basic[index][1];
  attr->blue = basic[index][2];
}

void DrawRect(double x0, double x1, double y0, double y1, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb,
              void *ud) {
  if (cb->drawLines == nullptr || !finiteBox(x0, x1, y0, y1)) return;
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
  cb->drawLines(xs, ys, 5, attr, ud);
}

void DrawRect3d(double x0, double x1, double y0, double y1, const ZRDrawAttr *attr, uint8_t sunken,
                const ZRScale *s, const ZRDrawCallbacks *cb, void *ud) {
  if (!finiteBox(x0, x1, y0, y1)) return;
  if (cb->drawPixmap == nullptr) {
    DrawRect(x0, x1, y0, y1, &filledWhite, cb, ud);
    DrawRect(x0, x1, y0, y1, attr, cb, ud);
    return;
  }
  const double width = std::trunc(x1 - x0) + 1;
  if (!(width > 2) || width > kWidestBevel) return;
  const int64_t n = static_cast<int64_t>(width);
  if (!sunken) y1 += 1;
  const uint8_t top = sunken ? kDark : kLight, bottom = sunken ? kLight : kDark;
  const bool upward = s->inner.y0 > s->inner.y1;
  // The rows cover [y0, y1 + 1] (a row drawn at y covers [y, y + 1] in either direction), which
  // reaches one unit past the box, two when raised, on the side where y grows. Where y grows
  // upward they are moved down by as much, so that they are the mirror image of the rows where
  // y grows downward: a figure drawn either way shows its bevels on the same pixel rows.
  const double shift = upward ? (sunken ? -1 : -2) : 0;
  // The face first, over the whole height between the lines (rounded up, so that no strip of
  // the background shows between the face and a line when the height is not whole), then the
  // two lines over its ends.
  const double stretch = std::ceil(y1 - y0 - 1);
  if (stretch >= 1 && stretch < 1e9)
    greyRow(x0, y0 + 1 + shift, n + 1, top, sunken ? kSunkenFace : kRaisedFace, bottom, static_cast<int32_t>(stretch),
            cb, ud);
  greyRow(x0, (upward ? y1 : y0) + shift, n, top, top, top, 1, cb, ud);
  greyRow(x0 + 1, (upward ? y0 : y1) + shift, n, bottom, bottom, bottom, 1, cb, ud);
}

void DrawHorSlider(double x0, double x1, double y, int32_t C, const double *tabs, int32_t k, int32_t tabPos,
                   double h, double H, const double *values, int32_t nv, double min, double max, uint8_t isLog,
                   const char *label, int32_t L, const ZRDrawAttr *attr, const double *colours, double *left,
                   double *right, double *ylo, double *yhi, uint8_t layoutOnly, const ZRScale *s,
                   const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr) return;
  const double half = std::fabs(H) < 12 ? std::fabs(H) / 2 - 1 : h;
  const double labelX = tabPos < 1 ? x0 : CalcTab(x0, x1, C, tabs, k, tabPos);
  if (!layoutOnly && cb->drawText) cb->drawText(labelX, y, label, L, ZRAlignLeft, nullptr, ud);
  const double l = tabPos < 1 ? CalcTab(x0, x1, C, tabs, k, 1) : CalcTab(x0, x1, C, tabs, k, tabPos + 1);
  const double r = tabPos >= 0 ? CalcTab(x0, x1, C, tabs, k, tabPos + 2) - 3 : x1 - 3;
  *left = l;
  *right = r;
  *ylo = y - half;
  *yhi = y + half;
  if (layoutOnly) return;
  DrawRect3d(l, r, y - half, y + half, attr, 1, s, cb, ud);
  for (int32_t j = 0; j < nv; ++j) {
    const double v = values[j];
    double p = 0;
    // A thumb outside the range, or on a slider whose range or width gives no place, is not drawn.
    if (!(v >= std::fmin(min, max) && v <= std::fmax(min, max)) || !SliderPosition(v, min, max, isLog, r - l, &p))
      continue;
    const double tx = l + p - 0.5;
    if (cb->drawPixmap) {
      const uint32_t rgb = colours[j] > 0 && colours[j] < 16777216.0 ? static_cast<uint32_t>(colours[j]) : 0;
      const uint8_t light[3] = {kLight, kLight, kLight}, shade[3] = {kThumbShade, kThumbShade, kThumbShade};
      uint8_t planes[3][4];
      for (int c = 0; c < 3; ++c) {
        const uint8_t v8 = static_cast<uint8_t>(rgb >> (16 - 8 * c));
        const uint8_t row[4] = {kLight, v8, v8, kThumbShade};
        std::memcpy(planes[c], row, 4);
      }
      const double stretch = std::trunc(2 * half + 3);
      // The light row on top and the shade row below as seen: where y grows upward each row
      // [r, r + rows] goes to its mirror image about y, as the bevel's rows do.
      const bool upward = s->inner.y0 > s->inner.y1;
      const auto at = [&](double from, double rows) { return upward ? 2 * y - from - rows : from; };
      cb->drawPixmap(tx - 1, at(y - half - 2, 1), 3, 1, 1, 1, light, light, light, ud);
      if (stretch >= 1 && stretch < 1e9)
        cb->drawPixmap(tx - 1, at(y - half - 1, stretch), 4, 1, 1, static_cast<int32_t>(stretch), planes[0], planes[1],
                       planes[2], ud);
      cb->drawPixmap(tx, at(y + half + 1, 1), 3, 1, 1, 1, shade, shade, shade, ud);
    } else {
      const double xs[5] = {tx, tx + 1, tx + 1, tx, tx};
      const double ys[5] = {y + half + 1, y + half + 1, y - half - 1, y - half - 1, y + half + 1};
      cb->drawLines(xs, ys, 5, attr, ud);
    }
  }
}

void DrawTextField(double x0, double x1, double y, int32_t C, const double *tabs, int32_t k, int32_t tabPos,
                   double H, const char *text, int32_t textSize, int32_t selStart, int32_t selEnd,
                   ZRDrawAttr *attr, double *left, double *right, double *ylo, double *yhi, uint8_t layoutOnly,
                   const ZRDrawCallbacks *cb, void *ud) {
  const double labelX = CalcTab(x0, x1, C, tabs, k, tabPos);
  const double l = CalcTab(x0, x1, C, tabs, k, tabPos + 1), r = CalcTab(x0, x1, C, tabs, k, tabPos + 2);
  const double lo = y - 0.4 * H, hi = y + 0.4 * H;
  if (left) *left = l;
  if (right) *right = r;
  if (ylo) *ylo = lo;
  if (yhi) *yhi = hi;
  if (layoutOnly || cb->drawText == nullptr) return;
  SetStyleColor(attr);
  TextFieldView view{nullptr, const_cast<char *>(text), textSize};
  int32_t labelLength = 0, n = 0;
  const char *value = TextFieldValue(view, &n, &labelLength);
  // A caret or a selection end beyond the value text counts as its end.
  const int32_t start = std::min(selStart, n), end = std::min(selEnd, n);
  cb->drawText(labelX, y, text, labelLength, ZRAlignLeft, nullptr, ud);
  // The box leaves room before the next column, as a slider's bar does, and the value stands a
  // little inside its frame, so that the next label never runs into it.
  const double boxRight = r - kFieldGap > l ? r - kFieldGap : r;
  const double textRight = boxRight - kFieldPadding > l ? boxRight - kFieldPadding : boxRight;
  DrawRect(l, boxRight, lo, hi, &filledWhite, cb, ud);
  // The value inside the box (the same padding on its left): cut where it does not fit. While it
  // is edited, the start is cut, and the caret and the selection, measured from the end, stay
  // where the value shows (a place cut off is shown at the "…").
  const bool editing = start >= 0;
  const double textLeft = std::fmin(l + kFieldPadding, textRight);
  char shown[kShownValueRoom];
  int32_t hidden = 0;
  const int32_t shownLength = fitValue(value, n, textRight - textLeft, !editing, cb, ud, shown, &hidden);
  const auto fromEnd = [&](int32_t at) { // the width of the value shown after byte at
    if (at >= hidden) return textWidth(value + at, n - at, cb, ud);
    return textWidth(shown, shownLength, cb, ud) - textWidth(kEllipsis, kEllipsisBytes, cb, ud); // hidden > 0 here
  };
  if (start >= 0 && end > start && cb->drawMeasureText) {
    const double w1 = fromEnd(start), w2 = fromEnd(end);
    DrawRect(textRight - w1, textRight - w2, lo, hi, &filledYellow, cb, ud);
  }
  // The frame: a white field is visible on a white figure only by its outline.
  ZRDrawAttr frame = *attr;
  frame.style = (attr->style & ZRStyleColourMask) | kOutlineOnly;
  DrawRect(l, boxRight, lo, hi, &frame, cb, ud);
  const uint8_t rgb[3] = {attr->red, attr->green, attr->blue};
  if (shownLength > 0) cb->drawText(textRight, y, shown, shownLength, ZRAlignRight, rgb, ud);
  if (editing && end == start && cb->drawLines && cb->drawMeasureText) {
    const double w = fromEnd(start);
    const double xs[2] = {textRight - w, textRight - w}, ys[2] = {hi, lo};
    cb->drawLines(xs, ys, 2, attr, ud);
  }
}

void DrawPopupMenu(double x0, double, double y, double xp, double h, const char *label, int32_t L,
                   const char *items, int32_t B, int32_t sel, int32_t open, int32_t m, const ZRDrawAttr *attr,
                   double *left, double *right, double *ylo, double *yhi, uint8_t layoutOnly, const ZRScale *s,
                   const ZRDrawCallbacks *cb, void *ud) {
  double W = 0, ih = std::fabs(s->charHeight);
  const char *text = nullptr;
  int32_t len = 0;
  for (ItemWalk walk{items, B}; walk.next(&text, &len);) {
    double w = len * s->charWidth;
    if (cb->drawMeasureText) cb->drawMeasureText(text, len, &w, &ih, ud);
    W = std::fmax(W, w);
  }
  const double l = xp, r = xp + W + 2 * h, lo = y - ih / 2, hi = y + ih / 2;
  *left = l;
  *right = r;
  *ylo = lo;
  *yhi = hi;
  if (layoutOnly) return;
  double bottom = lo, top = hi;
  if (open >= 0) {
    if (s->inner.y1 <= s->inner.y0) {
      bottom = lo - (m - sel - 1) * ih;
      top = hi + sel * ih;
    } else {
      bottom = lo - sel * ih;
      top = hi + (m - sel - 1) * ih;
    }
  }
  DrawRect3d(l, r, bottom, top, attr, 0, s, cb, ud);
  if (cb->drawText == nullptr) return;
  cb->drawText(x0, y, label, L, ZRAlignLeft, nullptr, ud);
  int32_t i = 0;
  if (open < 0) {
    for (ItemWalk walk{items, B}; walk.next(&text, &len); ++i)
      if (i == sel) cb->drawText(xp + h, y, text, len, ZRAlignLeft, nullptr, ud);
    return;
  }
  const double step = s->inner.y0 > s->inner.y1 ? -ih : ih;
  const uint8_t white[3] = {filledWhite.red, filledWhite.green, filledWhite.blue};
  for (ItemWalk walk{items, B}; walk.next(&text, &len) && i < m; ++i) {
    const double at = y + (i - sel) * step;
    if (i != open) {
      cb->drawText(xp + h, at, text, len, ZRAlignLeft, nullptr, ud);
      continue;
    }
    if (cb->drawLines) {
      ZRDrawAttr bar = *attr;
      bar.style |= ZRStyleFill;
      const double b0 = y + (i - sel - 0.5) * step, b1 = y + (i - sel + 0.5) * step;
      DrawRect(l, r, b0, b1, &bar, cb, ud);
    }
    cb->drawText(xp + h, at, text, len, ZRAlignLeft, white, ud);
  }
}
