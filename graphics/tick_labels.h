// The spelling of numeric tick labels, shared by the 2-D and the 3-D axes. An axis's labels are
// written in one form: the axes' own spelling ('K') with their usual precision (3, or 1 on a
// 2-D y axis), raised as far as the label step asks for digits; where neighbouring labels still
// read the same, with the smallest precision up to 15 at which they differ; where even that
// spelling cannot tell them apart (it drops what lies within 1e-6 of its mantissa's digits, as
// 100000000 and 100000001 do), in fixed notation with the decimals of the step when that fits;
// and otherwise (beyond 1e18, or a fixed spelling too long, as near 1e-290) in exponent form with
// the fewest mantissa digits that tell neighbours apart. Labels that differ in the usual form are
// written as they always were. Also the check that neighbouring labels stand apart, from which
// the axes widen their label steps. Internal to graphics/.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/graphics.h"

struct ZRTickLabelForm {
  char letter;       // 'K', 'f' or 'e'
  int32_t precision; // digits after the point (at most, for 'K')
};

// The most digits after a mantissa's point that the exponent form writes: a double's 17
// significant digits.
constexpr int32_t ZRTickLabelMaxMantissaDigits = 16;

// Room for one label's text.
constexpr int32_t ZRTickLabelSize = 32;

// Writes value in form into text (ZRTickLabelSize bytes, no terminator); its length.
int32_t ZRFormatTickLabel(double value, ZRTickLabelForm form, char *text);

// The precision that labels first, first + step, ... below bound need at least: precision, and
// the places from the largest label's first digit down to the step's (at most 6).
int32_t ZRTickLabelDigits(int32_t precision, double first, double step, double bound);

// The width in pixels of the widest numeric label that ZRDrawAxis would draw on the scale's 2-D y
// axis, as the host measures it (or its length in character widths); 0 when it draws none.
double YTickLabelsWidth(const ZRScale *scale, const ZRDrawCallbacks *cb, void *ud);

// Whether every label that walk(f) hands to f, in order, reads differently from the one before
// it when written in form.
template <typename Walk>
bool ZRTickLabelsDiffer(ZRTickLabelForm form, Walk walk) {
  char previous[ZRTickLabelSize], text[ZRTickLabelSize];
  int32_t previousLength = -1;
  bool differ = true;
  walk([&](double value) {
    if (!differ) return;
    const int32_t length = ZRFormatTickLabel(value, form, text);
    differ = !(length == previousLength && std::equal(text, text + length, previous));
    std::copy(text, text + length, previous);
    previousLength = length;
  });
  return differ;
}

// The form of an axis's labels first, first + step, ... below bound (which walk hands over, in
// order), from its usual precision.
template <typename Walk>
ZRTickLabelForm ZRTickLabelFormOf(int32_t precision, double first, double step, double bound, Walk walk) {
  const int32_t usual = ZRTickLabelDigits(precision, first, step, bound);
  for (int32_t p = usual; p <= 15; ++p)
    if (ZRTickLabelsDiffer({'K', p}, walk)) return {'K', p};
  if (step > 0 && std::isfinite(step)) {
    const int32_t decimals = static_cast<int32_t>(std::fmin(15, std::fmax(0, -std::floor(std::log10(step)))));
    const ZRTickLabelForm fixed{'f', decimals};
    bool fits = true; // a fixed spelling too long for the room is cut short: no use
    walk([&](double value) {
      char text[ZRTickLabelSize];
      fits = fits && ZRFormatTickLabel(value, fixed, text) < ZRTickLabelSize - 4;
    });
    if (fits && ZRTickLabelsDiffer(fixed, walk)) return fixed;
    for (int32_t p = 1; p <= ZRTickLabelMaxMantissaDigits; ++p)
      if (ZRTickLabelsDiffer({'e', p}, walk)) return {'e', p};
  }
  return {'K', usual};
}

// Whether two neighbours among the labels that walk hands over (in order, each with the pixel
// (x, y) of its anchor, the label centred on it across), written in form, stand too close: less
// than gap apart side by side while less than rise pixels above or below each other (an
// infinite rise: side by side only). widest is raised to the widest label. The widths are the
// host's (cb may lack drawMeasureText, or be NULL: then the length in character widths cw).
template <typename Walk>
bool ZRTickLabelsCrowded(ZRTickLabelForm form, Walk walk, double gap, double rise, const ZRDrawCallbacks *cb,
                         void *ud, double cw, double *widest) {
  bool crowded = false, any = false;
  double previousX = 0, previousY = 0, previousWidth = 0;
  walk([&](double value, double x, double y) {
    char text[ZRTickLabelSize];
    const int32_t length = ZRFormatTickLabel(value, form, text);
    double width = length * cw;
    if (cb && cb->drawMeasureText) cb->drawMeasureText(text, length, &width, nullptr, ud);
    if (any && std::fabs(x - previousX) < (previousWidth + width) / 2 + gap && std::fabs(y - previousY) < rise)
      crowded = true;
    any = true;
    previousX = x;
    previousY = y;
    previousWidth = width;
    *widest = std::fmax(*widest, width);
  });
  return crowded;
}
