// The subplot scale record: its initial values, its pixel windows and character size, its kind,
// grid and figure options, title, labels and label factors.
//
// A scale holds no pointer: it lives in the instance record and moves with the document memory.
// The inner window is always the outer window less the margins (when the margin option is set),
// and the sign of the character height always follows the outer window (negative when y0 > y1).
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"

namespace {

// The mapping from the old inner window to the new one, kept for the axes whose mapping does not
// follow the limits (locked or blocked). A degenerate old window keeps the mapping.
void rescaleMapping(ZRScale *s, const ZRRect &n) {
  const ZRRect &o = s->inner;
  double sx = (n.x1 - n.x0) / (o.x1 - o.x0);
  double sy = (n.y1 - n.y0) / (o.y1 - o.y0);
  if (s->kind & ZRKindEqual) {
    const double e = (std::fabs(n.x1 - n.x0) + std::fabs(n.y0 - n.y1)) /
                     (std::fabs(o.x1 - o.x0) + std::fabs(o.y0 - o.y1));
    sx = (n.x1 - n.x0) * (o.x1 - o.x0) < 0 ? -e : e;
    sy = (n.y0 - n.y1) * (o.y0 - o.y1) < 0 ? -e : e;
  }
  if (!std::isfinite(sx) || sx == 0) sx = 1;
  if (!std::isfinite(sy) || sy == 0) sy = 1;
  if (s->limitState[0] > ZRLimitExplicit)
    s->xOffset = (n.x0 + n.x1) / 2 - sx * ((o.x0 + o.x1) / 2 - s->xOffset);
  if (s->limitState[1] > ZRLimitExplicit)
    s->yOffset = (n.y0 + n.y1) / 2 - sy * ((o.y0 + o.y1) / 2 - s->yOffset);
  s->xFactor *= sx;
  s->yFactor *= sy;
}

// The length of a text cut to at most limit bytes (text holds more) that does not split a UTF-8
// character: a character that the limit would cut is left out whole. Bytes that are not UTF-8
// are cut at the limit.
int32_t characterCut(const char *text, int32_t limit) {
  const auto byte = [&](int32_t i) { return static_cast<uint8_t>(text[i]); };
  if ((byte(limit) & 0xC0) != 0x80) return limit; // the next byte begins a character
  int32_t lead = limit - 1;
  while (lead >= 0 && limit - lead < 4 && (byte(lead) & 0xC0) == 0x80) --lead;
  if (lead < 0 || (byte(lead) & 0xC0) != 0xC0) return limit;
  const int32_t length = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : 2;
  return length > limit - lead ? lead : limit;
}

void copyText(char *field, int32_t size, const char *text, int32_t len) {
  std::memset(field, 0, static_cast<size_t>(size));
  if (len > size) len = characterCut(text, size);
  if (len > 0) std::memcpy(field, text, static_cast<size_t>(len));
}

} // namespace

void ZRInitScale(ZRScale *s) {
  std::memset(s, 0, sizeof *s);
  for (int a = 0; a < 3; ++a) {
    s->min[a] = 1e30;
    s->max[a] = -1e30;
    s->startLimits[2 * a] = 1e30;
    s->startLimits[2 * a + 1] = -1e30;
    s->labelFactor[a] = 1;
    s->positiveMin[a] = 1e30;
  }
  s->inner = {0, 1000, 0, 1000};
  s->outer = {0, 1000, 0, 1000};
  s->charSizeInvalid = 1;
  s->charWidth = 12;
  s->charHeight = 20;
  s->axisParams[0] = 10;
  s->axisParams[1] = 4;
  s->axisParams[2] = 2;
  s->gridOptions = ZRGridInitial;
  Reset3d(s);
  ZRCalc3dView(s);
  // The view leaves its own pixel mapping; a fresh scale maps one to one.
  s->xOffset = 0;
  s->xFactor = 1;
  s->yOffset = 0;
  s->yFactor = 1;
}

void ZRResetScale(ZRScale *s, int32_t resetGrid) {
  const ZRScale kept = *s;
  ZRInitScale(s);
  s->inner = kept.inner;
  s->outer = kept.outer;
  std::memcpy(s->margins, kept.margins, sizeof s->margins);
  s->charSizeInvalid = kept.charSizeInvalid;
  s->charWidth = kept.charWidth;
  s->charHeight = kept.charHeight;
  if (!resetGrid) {
    s->applicableGrid = kept.applicableGrid;
    s->gridOptions = kept.gridOptions;
    s->gridFrozen = kept.gridFrozen;
  }
}

void ZRSetWindow(ZRScale *s, double x0, double x1, double y0, double y1) {
  s->charHeight = y0 > y1 ? -std::fabs(s->charHeight) : std::fabs(s->charHeight);
  ZRRect inner = {x0, x1, y0, y1};
  if (s->gridOptions & ZRGridMargin) {
    inner.x0 = x0 + s->margins[0] * s->charWidth;
    inner.x1 = x1 - s->margins[1] * s->charWidth;
    inner.y0 = y0 + s->margins[2] * s->charHeight;
    inner.y1 = y1 - s->margins[3] * s->charHeight;
  }
  rescaleMapping(s, inner);
  s->outer = {x0, x1, y0, y1};
  s->inner = inner;
  ZRCalcScale(s, 1, 0.04);
}

void ZRSetWindowMargins(ZRScale *s, double left, double right, double top, double bottom) {
  s->margins[0] = left;
  s->margins[1] = right;
  s->margins[2] = top;
  s->margins[3] = bottom;
  ZRSetWindow(s, s->outer.x0, s->outer.x1, s->outer.y0, s->outer.y1);
  s->charSizeInvalid = 0;
}

void ZRGetWindow(const ZRScale *s, double *x0, double *x1, double *y0, double *y1) {
  if (x0) *x0 = s->outer.x0;
  if (x1) *x1 = s->outer.x1;
  if (y0) *y0 = s->outer.y0;
  if (y1) *y1 = s->outer.y1;
}

void ZRGetMinimumSize(const ZRScale *s, double *w, double *h) {
  if (w) *w = 2 * (s->margins[0] + s->margins[1]) * s->charWidth;
  if (h) *h = 2 * (s->margins[2] + s->margins[3]) * std::fabs(s->charHeight);
}

void ZRSetScaleCharSize(ZRScale *s, double w, double h) {
  s->charWidth = w;
  s->charHeight = s->inner.y0 > s->inner.y1 ? -std::fabs(h) : std::fabs(h);
}

void ZRInvalidateCharSize(ZRScale *s) { s->charSizeInvalid = 1; }

int32_t ZRIsCharSizeValid(const ZRScale *s) { return s->charSizeInvalid ? 0 : 1; }

int32_t ZRScaleIsOriginAtTop(const ZRScale *s) { return s->inner.y0 <= s->inner.y1 ? 1 : 0; }

void ZRSetScaleKind(ZRScale *s, uint32_t value, uint32_t mask) {
  s->kind = (s->kind & ~mask) | (value & mask);
}

void ZRGetScaleKind(const ZRScale *s, uint32_t *kind) {
  if (kind) *kind = s->kind;
}

void ZRInitScaleOptions(ZRScale *s, uint32_t applicable, uint32_t kind) {
  s->applicableOptions = applicable;
  if (!s->optionsInited) {
    s->kind = kind;
    ZRCalcScale(s, 1, 0.04);
    s->optionsInited = 1;
  } else {
    // The log and dB bits the user may have changed stay.
    constexpr uint32_t kept = ZRKindXLog | ZRKindYLog | ZRKindYdB;
    s->kind = (s->kind & kept) | (kind & ~kept);
  }
}

void ZRSetScaleInited(ZRScale *s, uint8_t flag) { s->optionsInited = flag; }

void ZRSet3dMode(ZRScale *s, uint8_t on) { s->mode3d = on; }

uint8_t ZRIs3dMode(const ZRScale *s) { return s->mode3d; }

void ZRInitGridOptions(ZRScale *s, uint32_t applicable, uint32_t defaults) {
  s->applicableGrid = applicable;
  if (s->gridFrozen) return;
  s->gridFrozen = 1;
  s->gridOptions = (defaults & ZRGridChoices) | (s->gridOptions & ~static_cast<uint32_t>(ZRGridChoices));
}

void ZRPreventGridOptChange(ZRScale *s) { s->gridFrozen = 1; }

void ZRSetGridEnabled(ZRScale *s, uint32_t applicable) { s->applicableGrid = applicable; }

uint32_t ZRGetGridEnabled(const ZRScale *s) {
  uint32_t enabled = (s->applicableGrid & 0xE7000) | ZRGridMargin;
  if (s->valid) enabled |= s->mode3d ? 0x8444 : 0x8044;
  if (s->title[0] != '\0' && (s->gridOptions & ZRGridMargin)) enabled |= ZRGridLabel;
  return enabled;
}

uint32_t ZRGetGridOptions(const ZRScale *s) {
  uint32_t options = s->gridOptions;
  if (!s->valid) options &= ~static_cast<uint32_t>(ZRGridFrame);
  if (s->title[0] == '\0') options &= ~static_cast<uint32_t>(ZRGridLabel);
  return options;
}

void ZRSetGridOptions(ZRScale *s, uint32_t value, uint32_t mask) {
  const uint32_t old = s->gridOptions;
  s->gridOptions = (old & ~mask) | (value & mask);
  if ((old ^ s->gridOptions) & (ZRGridFrame | ZRGridMargin))
    ZRSetWindow(s, s->outer.x0, s->outer.x1, s->outer.y0, s->outer.y1);
}

void ZRSetScaleTitle(ZRScale *s, const char *title, int32_t len) {
  if (title == nullptr) {
    std::memset(s->title, 0, sizeof s->title);
    return;
  }
  if (len < 0) len = static_cast<int32_t>(strnlen(title, sizeof s->title + 1)); // one byte more tells a cut
  copyText(s->title, sizeof s->title, title, len);
}

void ZRSetScaleLabels(ZRScale *s, const char *x, int32_t xlen, const char *y, int32_t ylen,
                      const char *z, int32_t zlen) {
  const char *texts[3] = {x, y, z};
  const int32_t lengths[3] = {xlen, ylen, zlen};
  for (int a = 0; a < 3; ++a)
    if (texts[a] != nullptr) copyText(s->labels[a], sizeof s->labels[a], texts[a], lengths[a]);
}

void ZRSetScaleLabelFactor(ZRScale *s, double fx, double fy, double fz) {
  s->labelFactor[0] = fx;
  s->labelFactor[1] = fy;
  s->labelFactor[2] = fz;
}

void ZRGetScaleLabelFactor(const ZRScale *s, double *fx, double *fy, double *fz) {
  if (fx) *fx = s->labelFactor[0];
  if (fy) *fy = s->labelFactor[1];
  if (fz) *fz = s->labelFactor[2];
}
