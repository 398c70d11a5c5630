// Per-subplot display options and texts: `plotoption` (frame, margins, title, legend and its
// corner, grid lines, control-design grids, 3-D fill), `label` (axis labels) and `title`.
//
// Options take effect only before the subplot's first draw is done, so that the choices a user
// makes later from the figure's menus survive the redraws that run the draw handler again.
#include <cstring>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

// The control-design grid modes (bits 0x7000 of the grid options) as the renderer reads them.
constexpr uint32_t kControlGridNone = 0x1000, kControlGridOn = 0x2000, kControlGridFull = 0x4000;

// An option word: on sets the bits of mask in the grid options (off with the prefix "no").
enum OptionTarget { kGridBits, kMarginBits, kFill3d, kControlGrid };

struct PlotOption {
  const char *name;
  OptionTarget target;
  uint32_t bits;
  bool negatable;
};

// In the order of comparison; the legend corners come between "fill3d" and "xgrid".
constexpr PlotOption kLeadingOptions[] = {
    {"frame", kGridBits, ZRGridFrame, true},   {"margin", kMarginBits, ZRGridMargin, true},
    {"label", kGridBits, ZRGridLabel, true},   {"legend", kGridBits, ZRGridLegend, true},
    {"fill3d", kFill3d, ZRCamFill, true},
};
constexpr PlotOption kTrailingOptions[] = {
    {"xgrid", kGridBits, ZRGridXGrid, true},
    {"ygrid", kGridBits, ZRGridYGrid, true},
    {"xygrid", kGridBits, ZRGridXGrid | ZRGridYGrid, true},
    {"grid", kControlGrid, kControlGridOn, true},
    {"fullgrid", kControlGrid, kControlGridFull, false},
};

struct LegendCorner {
  char pair[3];
  uint32_t bits;
};
constexpr LegendCorner kCorners[] = {
    {"tr", 0}, {"tl", ZRGridLegendLeft}, {"br", ZRGridLegendBottom}, {"bl", ZRGridLegendLeft | ZRGridLegendBottom}};

bool matches(const char *text, int32_t len, const char *name) {
  return static_cast<int32_t>(std::strlen(name)) == len && std::memcmp(text, name, static_cast<size_t>(len)) == 0;
}

void setBits(uint32_t &word, uint32_t bits, bool on) { word = on ? word | bits : word & ~bits; }

int32_t apply(ZRScale *scale, const PlotOption &o, bool negated) {
  if (negated && !o.negatable) return KRNErrUnknownOption;
  switch (o.target) {
  case kGridBits: setBits(scale->gridOptions, o.bits, !negated); break;
  case kMarginBits:
    setBits(scale->gridOptions, o.bits, !negated);
    ZRSetWindow(scale, scale->outer.x0, scale->outer.x1, scale->outer.y0, scale->outer.y1);
    break;
  case kFill3d: setBits(scale->camera.autoFlags, o.bits, !negated); break;
  case kControlGrid:
    scale->gridOptions = (scale->gridOptions & ~static_cast<uint32_t>(ZRGridChoices)) |
                         (negated ? kControlGridNone : o.bits);
    ZRPreventGridOptChange(scale);
    break;
  }
  return 0;
}

int32_t applyOption(ZRScale *scale, const char *text, int32_t len, bool negated) {
  for (const PlotOption &o : kLeadingOptions)
    if (matches(text, len, o.name)) return apply(scale, o, negated);
  if (!negated && len == 8 && std::memcmp(text + 2, "legend", 6) == 0) {
    for (const LegendCorner &c : kCorners)
      if (std::memcmp(text, c.pair, 2) == 0) {
        constexpr uint32_t corner = ZRGridLegendLeft | ZRGridLegendBottom;
        scale->gridOptions = (scale->gridOptions & ~corner) | c.bits;
        return 0;
      }
    return KRNErrUnknownOption;
  }
  for (const PlotOption &o : kTrailingOptions)
    if (matches(text, len, o.name)) return apply(scale, o, negated);
  return KRNErrUnknownOption;
}

// Converts the string at depth to bytes (no NUL); 0 or the conversion's code.
int32_t bytesAt(KRNContext *ctx, int32_t depth, const char **text, int32_t *len) {
  uint8_t *p = nullptr;
  const int32_t rc = KRN_ConvertStringToBytes(ctx, depth, false, &p, len);
  *text = reinterpret_cast<const char *>(p);
  return rc;
}

} // namespace

int32_t ZRXF_PlotOption(KRNContext *ctx, ZRScale *scale) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, "S");
  if (rc != 0) return rc;
  if (scale->optionsTaken) {
    KRN_RemoveObjects(ctx, 0, 1);
    return 0;
  }
  Style s;
  if ((rc = styleAt(ctx, 0, &s)) != 0) return rc;
  const char *text = s.text;
  int32_t len = s.len;
  const bool negated = len > 1 && text[0] == 'n' && text[1] == 'o';
  if (negated) {
    text += 2;
    len -= 2;
  }
  rc = applyOption(scale, text, len, negated);
  if (rc == 0) KRN_RemoveObjects(ctx, 0, 1);
  return rc;
}

int32_t ZRXF_Label(KRNContext *ctx, int32_t nargin, ZRScale *scale) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "S[SS");
  if (rc != 0) return rc;
  const char *texts[3] = {nullptr, nullptr, nullptr};
  int32_t lengths[3] = {0, 0, 0};
  // The deepest first: converting a string moves only the values above it.
  for (int32_t a = 0; a < nargin && a < 3; ++a)
    if ((rc = bytesAt(ctx, nargin - 1 - a, &texts[a], &lengths[a])) != 0) return rc;
  ZRSetScaleLabels(scale, texts[0], lengths[0], texts[1], lengths[1], texts[2], lengths[2]);
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Title(KRNContext *ctx, ZRScale *scale) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, "S");
  if (rc != 0) return rc;
  const char *text = nullptr;
  int32_t len = 0;
  if ((rc = bytesAt(ctx, 0, &text, &len)) != 0) return rc;
  ZRSetScaleTitle(scale, text, len);
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}
