// The legend box at render time: its place and size (`LegendRect`), the hit test of the click
// conversion (`IsInLegend`), and its drawing (`DrawLegend`): a filled and framed box in the
// corner that the grid options choose, one sample and one label per entry.
//
// The box follows from the entry count, the newline-separated labels measured through the host's
// callbacks, and the host's free-layout grid steps (gridX, gridY) as spacing units; nothing is
// kept between calls. Entries beyond the lines of the text have empty labels.
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"

namespace {

struct LegendBox {
  double cx, cy, halfWidth, halfHeight, sampleX, firstLineY, lineStep, sampleSize;
};

// The labels line by line, each without its line feed; lines past the end of the text are empty.
// Read in order, so that a legend of many entries costs one pass over its text.
struct LabelLines {
  const char *text;
  int32_t len;
  int32_t at = 0;
  void next(const char **start, int32_t *lineLen) {
    const void *lf = at < len ? std::memchr(text + at, '\n', static_cast<size_t>(len - at)) : nullptr;
    const int32_t end = lf ? static_cast<int32_t>(static_cast<const char *>(lf) - text) : len;
    *start = text + at;
    *lineLen = end - at;
    at = lf ? end + 1 : len;
  }
};

LegendBox legendBox(const ZRScale *scale, int32_t n, int32_t len, const char *text, uint8_t framed,
                    const ZRDrawCallbacks *cb, void *ud) {
  const double gx = cb->gridX, gy = cb->gridY;
  double W = 0, H = 0, m = 0;
  LabelLines lines{text, len};
  if (cb->drawMeasureText) {
    for (int32_t i = 0; i < n; ++i) {
      const char *line;
      int32_t lineLen;
      lines.next(&line, &lineLen);
      double w = 0, h = 0;
      cb->drawMeasureText(line, lineLen, &w, &h, ud);
      W = std::fmax(W, w);
      H = std::fmax(H, h);
    }
    double mw = 0;
    cb->drawMeasureText("M", 1, &mw, nullptr, ud);
    m = mw / 2;
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const char *line;
      int32_t lineLen;
      lines.next(&line, &lineLen);
      W = std::fmax(W, lineLen * gx);
    }
    H = std::fabs(scale->inner.y0 - scale->outer.y0);
    m = gx;
  }
  LegendBox b;
  b.halfWidth = (W + 1.5 * gx + m) / 2;
  b.halfHeight = (n * H + gy) / 2;
  const double gapX = framed ? gx : 1, gapY = framed ? gy : 1;
  const uint32_t options = scale->gridOptions;
  const ZRRect &in = scale->inner;
  b.cx = (options & ZRGridLegendLeft) ? in.x0 + gapX + b.halfWidth : in.x1 - gapX - b.halfWidth;
  b.sampleX = b.cx - b.halfWidth + (gx + m) / 2;
  b.sampleSize = m;
  const bool bottom = (options & ZRGridLegendBottom) != 0;
  if (in.y0 < in.y1) {
    b.cy = bottom ? in.y1 - gapY - b.halfHeight : in.y0 + gapY + b.halfHeight;
    b.firstLineY = b.cy - b.halfHeight + (H + gy) / 2;
    b.lineStep = H;
  } else {
    b.cy = bottom ? in.y1 + gapY + b.halfHeight : in.y0 - gapY - b.halfHeight;
    b.firstLineY = b.cy + b.halfHeight - (H + gy) / 2;
    b.lineStep = -H;
  }
  return b;
}

} // namespace

void LegendRect(const ZRScale *scale, int32_t n, int32_t len, const char *text, uint8_t framed,
                const ZRDrawCallbacks *cb, void *ud, double *cx, double *cy, double *halfWidth,
                double *halfHeight, double *sampleX, double *firstLineY, double *lineStep,
                double *sampleSize) {
  const LegendBox b = legendBox(scale, n, len, text, framed, cb, ud);
  *cx = b.cx;
  *cy = b.cy;
  *halfWidth = b.halfWidth;
  *halfHeight = b.halfHeight;
  if (sampleX) *sampleX = b.sampleX;
  if (firstLineY) *firstLineY = b.firstLineY;
  if (lineStep) *lineStep = b.lineStep;
  if (sampleSize) *sampleSize = b.sampleSize;
}

int32_t IsInLegend(const ZRScale *scale, int32_t n, int32_t len, const char *text, double px, double py,
                   uint8_t framed, const ZRDrawCallbacks *cb, void *ud) {
  const LegendBox b = legendBox(scale, n, len, text, framed, cb, ud);
  return std::fabs(px - b.cx) < b.halfWidth && std::fabs(py - b.cy) < b.halfHeight ? 1 : 0;
}

void DrawLegend(const ZRScale *scale, int32_t n, int32_t len, const char *labels, const double *pairs,
                uint8_t framed, const ZRDrawAttr *frameAttr, const ZRDrawAttr *backAttr,
                const ZRDrawCallbacks *cb, void *ud) {
  const LegendBox b = legendBox(scale, n, len, labels, framed, cb, ud);
  const double l = b.cx - b.halfWidth, r = b.cx + b.halfWidth;
  const double t = b.cy - b.halfHeight, u = b.cy + b.halfHeight;
  if (cb->drawLines) {
    const double xs[5] = {l, l, r, r, l}, ys[5] = {t, u, u, t, t};
    cb->drawLines(xs, ys, 5, backAttr, ud); // its fill bit makes the host fill the box
    cb->drawLines(xs, ys, 5, frameAttr, ud);
  }
  const double m = b.sampleSize, sx = b.sampleX;
  LabelLines lines{labels, len};
  for (int32_t i = 0; i < n; ++i) {
    const double y = b.firstLineY + i * b.lineStep;
    const ZRDrawAttr attr = ZRRecordAttr(pairs[2 * i], pairs[2 * i + 1]);
    if (cb->drawLines) {
      if ((attr.style & 0x30) == 0x20) {
        const double xs[4] = {sx - m / 2, sx + m / 2, sx + m / 2, sx - m / 2};
        const double ys[4] = {y - m / 2, y - m / 2, y + m / 2, y + m / 2};
        cb->drawLines(xs, ys, 4, &attr, ud);
      } else if (((attr.style >> 6) & 15) <= 4) {
        const double xs[2] = {sx - m / 2, sx + m / 2}, ys[2] = {y, y};
        cb->drawLines(xs, ys, 2, &attr, ud);
      } else {
        cb->drawLines(&sx, &y, 1, &attr, ud);
      }
    }
    const char *line;
    int32_t lineLen;
    lines.next(&line, &lineLen);
    if (cb->drawText) {
      cb->drawText(sx + (cb->gridX + m) / 2, y, line, lineLen, ZRAlignLeft, nullptr, ud);
    }
  }
}
