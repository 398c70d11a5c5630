// The figure layout commands of documents: `subplots` (which document figure each subplot of the
// grid shows), `subplotprops` (per-subplot options, locked limits and 3-D cameras),
// `subplotpos` and `subplotspring` (the rectangles and springs of a free layout) and
// `subplotsize` (the figure's size).
//
// A setting form changes the instance, saves the figure properties into the instance's standard
// variables (so that undo, redo and saved data restore them) and asks for new and remade plots
// (bits 0 and 1 of the per-call flags). Called as a statement (nargout < 0) it gives the void
// value; asked for a value it leaves its argument (or, for `subplotprops`, the current values)
// as its result. A failed setting keeps the changes made before the failure.
#include <cmath>
#include <cstring>

#include "document/core/document_functions.h"
#include "document/core/elements.h"

namespace {

// The host passes its per-call data as an untyped pointer; each command reads the context, the
// instance id and the flags from it.
ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

constexpr int32_t kPropsColumns = 5;    // option word, x min, x max, y min, y max
constexpr int32_t kCameraColumns = 17;  // subplot index and the camera fields
constexpr int32_t kPositionColumns = 4; // x0, x1, y0, y1 in grid steps
constexpr int32_t kSpringColumns = 6;   // three for x, three for y
constexpr int32_t kMinNameRoom = 10;    // bytes left after a name before the room is too small

// Bits of the option word of `subplotprops` and the grid option bits they stand for; inverted
// entries stand for a cleared grid option.
struct OptionBit {
  uint32_t word;
  uint32_t grid;
  bool inverted;
};
// In the option word, a bit of an inverted entry is set when its grid option is clear. For
// example, word bit 0x8000 means the frame is off.
constexpr OptionBit kOptionBits[] = {
    {0x20, ZRGridXGrid, false},         {0x800, ZRGridYGrid, false},
    {0x2000, ZRGridControlGrid, false},      {0x4000, ZRGridFullGrid, false},
    {0x8000, ZRGridFrame, true},        {0x10000, ZRGridLabel, true},
    {0x40000, ZRGridLegend, false},     {0x100000, ZRGridLegendLeft, false},
    {0x200000, ZRGridLegendBottom, false}, {0x80000, ZRGridMargin, true},
};
constexpr uint32_t kOptionGridMask = ZRGridXGrid | ZRGridYGrid | ZRGridChoices | ZRGridFrame | ZRGridLabel |
                                     ZRGridLegend | ZRGridLegendLeft | ZRGridLegendBottom | ZRGridMargin;
constexpr uint32_t kWordXLog = 0x1, kWordYLog = 0x40, kWordYdB = 0x80;

// Builds the option word from a scale's kind and grid options. If both y-log and y-dB are set,
// only the y-log bit (0x40) is written, so a word never carries both.
uint32_t wordOf(const ZRScale *s) {
  uint32_t kind = 0;
  ZRGetScaleKind(s, &kind);
  uint32_t word = 0;
  if (kind & ZRKindXLog) word |= kWordXLog;
  if (kind & ZRKindYLog)
    word |= kWordYLog;
  else if (kind & ZRKindYdB)
    word |= kWordYdB;
  const uint32_t grid = ZRGetGridOptions(s);
  for (const OptionBit &b : kOptionBits)
    if (((grid & b.grid) != 0) != b.inverted) word |= b.word;
  return word;
}

// The reverse of wordOf. Y-log again wins over y-dB, and only the three kind bits are changed in
// the scale. The grid options are written through kOptionGridMask, so grid bits outside that mask
// keep their values.
void applyWord(ZRScale *s, uint32_t word) {
  ZRSetScaleInited(s, 0);
  uint32_t kind = 0;
  if (word & kWordXLog) kind |= ZRKindXLog;
  if (word & kWordYLog)
    kind |= ZRKindYLog;
  else if (word & kWordYdB)
    kind |= ZRKindYdB;
  ZRSetScaleKind(s, kind, ZRKindXLog | ZRKindYLog | ZRKindYdB);
  ZRSetScaleInited(s, 1);
  // Without a control-grid choice the word means none.
  uint32_t grid = (word & (ZRGridControlGrid | ZRGridFullGrid)) ? 0u : static_cast<uint32_t>(ZRGridNoControlGrid);
  for (const OptionBit &b : kOptionBits)
    if (((word & b.word) != 0) != b.inverted) grid |= b.grid;
  ZRSetGridOptions(s, grid, kOptionGridMask);
  ZRPreventGridOptChange(s);
}

// The value to leave after a setting form: the argument itself for nargout >= 1, else nothing
// (the void value for a statement).
int32_t settingResult(KRNContext *krn, int32_t nargin, int32_t nargout) {
  // For nargout >= 1 the arguments stay on the stack, so the caller gets back its own argument.
  if (nargout >= 1) return 0;
  KRN_RemoveObjects(krn, 0, nargin);
  return nargout < 0 ? KRN_PushVoid(krn) : 0;
}

// Every successful setting goes through here, so the saved figure properties always follow the
// change that was just made.
void changed(ZRFnUserData *ud) {
  ZRSaveCurrentFigureProps(ud->ctx, ud->id);
  ud->flags |= ZRFlagNewPlot | ZRFlagRemake;
}

// A real matrix argument at depth 0: its elements (row-major) and size.
struct Table {
  const double *re = nullptr;
  int32_t rows = 0, cols = 0;
  bool empty() const { return rows == 0 || cols == 0; }
  // Elements are stored row-major. The offset is computed in 64 bits, so rows × cols beyond the
  // int32 range does not wrap.
  double at(int32_t r, int32_t c) const { return re[static_cast<int64_t>(r) * cols + c]; }
};

int32_t tableArgument(KRNContext *krn, int32_t depth, Table *t) {
  double *re = nullptr;
  const int32_t rc = KRN_GetMatrix(krn, depth, &t->rows, &t->cols, &re, nullptr);
  t->re = re;
  return rc;
}

int32_t pushTable(KRNContext *krn, int32_t rows, int32_t cols, double **re) {
  return KRN_PushMatrix(krn, rows, cols, re, nullptr);
}

// Without host drawing callbacks, the grid steps and the y direction come from nullPlotCB. This
// lets the layout commands run without a display.
const ZRDrawCallbacks *callbacks(ZRContext *ctx) { return ctx->drawCallbacks ? ctx->drawCallbacks : &nullPlotCB; }

// ---------------------------------------------------------------------------------------------
// subplots

int32_t readSubplots(ZRContext *ctx, int32_t id, KRNContext *krn) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t rows = in->rows, columns = in->columns;
  int32_t room = -1;
  uint8_t *buf = nullptr;
  int32_t rc = KRN_BeginPushByteString(krn, &room, &buf);
  if (rc != 0) return rc;
  int32_t len = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      in = ZRGetInstance(ctx, id);
      const int32_t k = r * columns + c;
      const char *name = in->subplots[k].handlers[ZRHandlerDraw] >= 0 ? ZR_GetSubPlotName(ctx, id, r, c) : nullptr;
      const int32_t n = name ? static_cast<int32_t>(std::strlen(name)) : 0;
      // The name and its separator must fit in the room the string was opened with. Otherwise the
      // whole read fails, and no cut-short text is returned.
      if (len + n + 1 > room) return KRNErrDataOverflow;
      if (n > 0) std::memcpy(buf + len, name, static_cast<size_t>(n));
      len += n;
      if (c + 1 < columns)
        buf[len++] = '\t';
      else if (r + 1 < rows)
        buf[len++] = '\n';
      // After each cell, more than kMinNameRoom bytes must remain free, even when no name follows.
      if (room - len <= kMinNameRoom) return KRNErrDataOverflow;
    }
  return KRN_EndPushByteString(krn, len);
}

bool isBreak(uint8_t c) { return c == '\n' || c == '\r'; }

// The offset of the first figure whose whole name stands at text (followed by the end or a
// control character), or ZRFigureUnknown; *used is the length of the text taken.
int32_t matchFigure(ZRContext *ctx, int32_t id, const uint8_t *text, int32_t len, int32_t *used) {
  int32_t offset = -1;
  const char *name = nullptr;
  int32_t nameLen = 0;
  while (ZR_GetNextEntry(ctx, id, 'f', &offset, &name, &nameLen, nullptr, nullptr) == 0) {
    if (nameLen <= 0 || nameLen > len || std::memcmp(name, text, static_cast<size_t>(nameLen)) != 0) continue;
    if (nameLen == len || text[nameLen] < 32) {
      *used = nameLen;
      return offset;
    }
  }
  // Unknown text is skipped up to the next tab or line break, so the following cell is still
  // parsed in its own place.
  int32_t n = 0;
  while (n < len && text[n] != '\t' && !isBreak(text[n])) ++n;
  *used = n;
  return ZRFigureUnknown;
}

int32_t setSubplots(ZRContext *ctx, int32_t id, KRNContext *krn) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringToBytes(krn, 0, false, &text, &len);
  if (rc != 0) return rc;
  // A call that fails changes nothing: what can fail (no document, a figure whose handlers name
  // a function the library lacks) is found before the subplots lose their figures.
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return KRNErrBadContext;
  // First pass: each name is looked up and its figure entries are checked. Nothing is removed
  // until every name has passed.
  for (int32_t i = 0; i < len;) {
    if (text[i] == '\t' || isBreak(text[i])) {
      ++i;
      continue;
    }
    int32_t used = 0, h[11];
    uint8_t filtered = 0;
    const int32_t figure = matchFigure(ctx, id, text + i, len - i, &used);
    rc = ZRGetFigEntries(ctx, id, figure, -1, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &filtered, &h[7],
                         &h[8], &h[9], &h[10]);
    if (rc != 0) return rc;
    // Taking at least one byte makes sure the loop always moves forward.
    i += used > 0 ? used : 1;
  }
  ZR_RemoveSubPlots(ctx, id);
  int32_t rows = 1, columns = 1, tabs = 0;
  for (int32_t i = 0; i < len; ++i) {
    // The column count is the largest number of tabs on any line, plus one. For example, "a\tb\nc"
    // gives rows 2 and columns 2.
    if (text[i] == '\t' && ++tabs + 1 > columns) columns = tabs + 1;
    if (isBreak(text[i])) {
      ++rows;
      tabs = 0;
    }
  }
  ZRSetSubPlotArray(ctx, id, rows, columns);
  int32_t r = 0, k = 0;
  // Second pass: each tab moves to the next column and each line break moves to column 0 of the
  // next row. The cell reached this way is first set to show no figure, and a name that follows
  // fills it. For example, "a\t\tb" leaves (0,1) empty and puts b at (0,2).
  for (int32_t i = 0; i < len;) {
    if (text[i] == '\t' || isBreak(text[i])) {
      if (text[i] == '\t') {
        ++k;
      } else {
        ++r;
        k = 0;
      }
      ++i;
      if ((rc = ZRSetSubPlot(ctx, id, r, k, ZRFigureNone, 0)) != 0) return rc;
      continue;
    }
    int32_t used = 0;
    const int32_t figure = matchFigure(ctx, id, text + i, len - i, &used);
    if ((rc = ZRSetSubPlot(ctx, id, r, k, figure, 0)) != 0) return rc;
    i += used > 0 ? used : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// subplotprops

int32_t setProps(ZRContext *ctx, int32_t id, KRNContext *krn, int32_t nargin) {
  Table props, cameras;
  int32_t rc = tableArgument(krn, nargin - 1, &props);
  if (rc != 0) return rc;
  ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t n = in->rows * in->columns;
  if (!props.empty()) {
    // There must be exactly one row per subplot, in row-major grid order.
    if (props.cols != kPropsColumns || props.rows != n) return KRNErrBadSize;
    for (int32_t k = 0; k < n; ++k) {
      ZRScale *s = &in->subplots[k].scale;
      const double w = props.at(k, 0);
      // Values that are NaN, infinite or at least 2^32 in size become 0. Other values are
      // truncated toward zero, and a negative value then wraps modulo 2^32. For example, −1 gives
      // 0xFFFFFFFF.
      applyWord(s, std::isfinite(w) && std::fabs(w) < 4294967296.0 ? static_cast<uint32_t>(static_cast<int64_t>(w)) : 0);
      ZRSetLockedLimits(s, props.at(k, 1), props.at(k, 2), props.at(k, 3), props.at(k, 4));
    }
  }
  if (nargin >= 2) {
    if ((rc = tableArgument(krn, 0, &cameras)) != 0) return rc;
    // Each camera row holds: index, auto flags, orthographic, auto aspect, position (4–6), target
    // (7–9), up (10–12), zoom (13) and aspect (14–16).
    if (!cameras.empty() && cameras.cols != kCameraColumns) return KRNErrBadSize;
    for (int32_t row = 0; !cameras.empty() && row < cameras.rows; ++row) {
      const double index = cameras.at(row, 0);
      // The negated test also rejects a NaN index. A fractional index is truncated, so 1.7 selects
      // subplot 1.
      if (!(index >= 0 && index < n)) return KRNErrIndexOutOfRange;
      ZRScale *s = &in->subplots[static_cast<int32_t>(index)].scale;
      ZRCamera &cam = s->camera;
      const double flags = cameras.at(row, 1);
      cam.autoFlags = std::isfinite(flags) && flags >= 0 && flags < 4294967296.0 ? static_cast<uint32_t>(flags) : 0;
      cam.orthographic = cameras.at(row, 2) != 0;
      cam.autoAspect = cameras.at(row, 3) != 0;
      for (int32_t a = 0; a < 3; ++a) {
        cam.position[a] = cameras.at(row, 4 + a);
        cam.target[a] = cameras.at(row, 7 + a);
        cam.up[a] = cameras.at(row, 10 + a);
        cam.aspect[a] = cameras.at(row, 14 + a);
      }
      cam.zoom = cameras.at(row, 13);
      // Each camera row is applied by itself, so a later duplicate index overrides an earlier one.
      ZRCalc3dView(s);
    }
  }
  return 0;
}

int32_t readProps(ZRContext *ctx, int32_t id, KRNContext *krn, int32_t nargout) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t n = in->rows * in->columns;
  double *re = nullptr;
  int32_t rc = 0;
  // Only subplots in 3-D mode get a camera row. They are counted first to size the table. This
  // table is pushed before the options table, mirroring the argument order that setProps reads.
  if (nargout >= 2) {
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k) count += ZRIs3dMode(&in->subplots[k].scale) ? 1 : 0;
    if ((rc = pushTable(krn, count, kCameraColumns, &re)) != 0) return rc;
    in = ZRGetInstance(ctx, id);
    for (int32_t k = 0, row = 0; k < n; ++k) {
      const ZRScale *s = &in->subplots[k].scale;
      if (!ZRIs3dMode(s)) continue;
      const ZRCamera &cam = s->camera;
      // The row counter moves only for 3-D subplots, while v[0] keeps the subplot index. The
      // result can therefore be passed back to setProps unchanged.
      double *v = re + static_cast<int64_t>(row++) * kCameraColumns;
      v[0] = k;
      v[1] = cam.autoFlags;
      v[2] = cam.orthographic;
      v[3] = cam.autoAspect;
      for (int32_t a = 0; a < 3; ++a) {
        v[4 + a] = cam.position[a];
        v[7 + a] = cam.target[a];
        v[10 + a] = cam.up[a];
        v[14 + a] = cam.aspect[a];
      }
      v[13] = cam.zoom;
    }
  }
  if ((rc = pushTable(krn, n, kPropsColumns, &re)) != 0) return rc;
  in = ZRGetInstance(ctx, id);
  for (int32_t k = 0; k < n; ++k) {
    const ZRScale *s = &in->subplots[k].scale;
    double *v = re + static_cast<int64_t>(k) * kPropsColumns;
    v[0] = wordOf(s);
    ZRGetLockedLimits(s, &v[1], &v[2], &v[3], &v[4]);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// subplotpos, subplotspring

void normaliseSprings(double *t) {
  for (int32_t i = 0; i < 3; ++i) t[i] = t[i] > 0 ? std::fmin(t[i], 1.0) : 0; // NaN too
  if (t[0] == 0 && t[1] == 0) {
    t[0] = 0.5, t[1] = 0.5, t[2] = 1;
  } else if (t[0] == 0 && t[2] == 0) {
    t[0] = 0.5, t[1] = 1, t[2] = 0.5;
  } else if (t[1] == 0 && t[2] == 0) {
    t[0] = 1, t[1] = 0.5, t[2] = 0.5;
  } else if (t[0] == 1 && t[1] == 1 && t[2] == 1) {
    t[2] = 0;
  }
}

} // namespace

int32_t XF_SubPlots(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ZRGetInstance(ctx, ud->id) == nullptr) return KRNErrBadContext;
  // With no arguments and no requested result, the command does nothing.
  if (nargin == 0) return nargout == 0 ? 0 : readSubplots(ctx, ud->id, krn);
  const int32_t rc = setSubplots(ctx, ud->id, krn);
  if (rc != 0) return rc;
  changed(ud);
  return settingResult(krn, nargin, nargout);
}

int32_t XF_SubPlotProps(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ZRGetInstance(ctx, ud->id) == nullptr) return KRNErrBadContext;
  // After a setting, a call that asks for values gets the current properties as they now stand,
  // read again by readProps.
  if (nargin >= 1) {
    const int32_t rc = setProps(ctx, ud->id, krn, nargin);
    if (rc != 0) return rc;
    changed(ud);
    KRN_RemoveObjects(krn, 0, nargin);
    if (nargout < 1) return nargout < 0 ? KRN_PushVoid(krn) : 0;
  } else if (nargout == 0) {
    return 0;
  }
  return readProps(ctx, ud->id, krn, nargout);
}

int32_t XF_SubPlotPos(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  ZRInstance *in = ZRGetInstance(ctx, ud->id);
  if (in == nullptr) return KRNErrBadContext;
  const ZRDrawCallbacks *cb = callbacks(ctx);
  const int32_t n = in->rows * in->columns;
  const ZRRect area = in->drawingArea;
  if (nargin == 0) {
    if (nargout == 0) return 0;
    double *re = nullptr;
    // Without a free layout there are no positions, and an empty 0 × 0 matrix is returned.
    int32_t rc = pushTable(krn, in->freeLayout ? n : 0, in->freeLayout ? kPositionColumns : 0, &re);
    if (rc != 0 || !in->freeLayout) return rc;
    in = ZRGetInstance(ctx, ud->id);
    for (int32_t k = 0; k < n; ++k) {
      const ZRRect &w = in->subplots[k].scale.outer;
      double *v = re + static_cast<int64_t>(k) * kPositionColumns;
      // Positions are given in grid steps from the drawing area's origin, with y counted downward
      // from the origin whatever the host's axis direction. For example, gridX 10, area.x0 5 and
      // w.x0 25 give 2.
      v[0] = (w.x0 - area.x0) / cb->gridX;
      v[1] = (w.x1 - area.x0) / cb->gridX;
      v[2] = (cb->yAxisUp ? area.y0 - w.y0 : w.y0 - area.y0) / cb->gridY;
      v[3] = (cb->yAxisUp ? area.y0 - w.y1 : w.y1 - area.y0) / cb->gridY;
    }
    return 0;
  }
  Table p;
  int32_t rc = tableArgument(krn, 0, &p);
  if (rc != 0) return rc;
  if (!p.empty()) {
    if (p.cols != kPositionColumns || p.rows != n) return KRNErrBadSize;
    for (int32_t k = 0; k < n; ++k) {
      const double sign = cb->yAxisUp ? -1 : 1;
      // The inverse of the read conversion, so reading the positions back returns the same values.
      ZRSetWindow(&in->subplots[k].scale, p.at(k, 0) * cb->gridX + area.x0, p.at(k, 1) * cb->gridX + area.x0,
                  area.y0 + sign * p.at(k, 2) * cb->gridY, area.y0 + sign * p.at(k, 3) * cb->gridY);
    }
    // Moving into a free layout gives every subplot the springs {1, 1, 0} for x and for y.
    if (!in->freeLayout) {
      for (int32_t k = 0; k < n; ++k) {
        const double fixed[kSpringColumns] = {1, 1, 0, 1, 1, 0};
        std::memcpy(in->springs[k], fixed, sizeof fixed);
      }
      in->freeLayout = 1;
    }
    changed(ud);
  }
  return settingResult(krn, nargin, nargout);
}

int32_t XF_SubPlotSpring(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  ZRInstance *in = ZRGetInstance(ctx, ud->id);
  if (in == nullptr) return KRNErrBadContext;
  const int32_t n = in->rows * in->columns;
  if (nargin == 0) {
    if (nargout == 0) return 0;
    double *re = nullptr;
    int32_t rc = pushTable(krn, in->freeLayout ? n : 0, in->freeLayout ? kSpringColumns : 0, &re);
    if (rc != 0 || !in->freeLayout) return rc;
    in = ZRGetInstance(ctx, ud->id);
    for (int32_t k = 0; k < n; ++k) std::memcpy(re + static_cast<int64_t>(k) * kSpringColumns, in->springs[k], sizeof in->springs[k]);
    return 0;
  }
  Table t;
  int32_t rc = tableArgument(krn, 0, &t);
  if (rc != 0) return rc;
  if (!t.empty()) {
    if (t.cols != kSpringColumns || t.rows != n) return KRNErrBadSize;
    double springs[ZRMaxSubplots][kSpringColumns];
    // All rows are normalised into a local copy first. This copy is made before
    // ZR_MakeSubPlotsFree runs, and it is written into the instance only afterwards.
    for (int32_t k = 0; k < n; ++k) {
      for (int32_t j = 0; j < kSpringColumns; ++j) springs[k][j] = t.at(k, j);
      normaliseSprings(springs[k]);
      normaliseSprings(springs[k] + 3);
    }
    ZR_MakeSubPlotsFree(ctx, ud->id, 0);
    in = ZRGetInstance(ctx, ud->id);
    for (int32_t k = 0; k < n; ++k) std::memcpy(in->springs[k], springs[k], sizeof springs[k]);
    changed(ud);
  }
  return settingResult(krn, nargin, nargout);
}

int32_t XF_SubPlotSize(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (ZRGetInstance(ctx, ud->id) == nullptr) return KRNErrBadContext;
  const ZRDrawCallbacks *cb = callbacks(ctx);
  int32_t rc = 0;
  if (nargin >= 1) {
    double width = 0, height = 0;
    bool given = true;
    // One argument is a two-element size in grid steps, for example [4 3] with gridX 10 and gridY
    // 10 gives 40 × 30. Two arguments (width at depth 1, height at depth 0) are taken as they
    // stand, without grid scaling. An empty matrix sets nothing.
    if (nargin == 1) {
      Table v;
      if ((rc = tableArgument(krn, 0, &v)) != 0) return rc;
      const int64_t count = static_cast<int64_t>(v.rows) * v.cols;
      if (count == 0) {
        given = false;
      } else if (count != 2) {
        return KRNErrBadSize;
      } else {
        width = v.re[0] * cb->gridX;
        height = v.re[1] * cb->gridY;
      }
    } else if ((rc = KRN_GetReal(krn, 1, &width)) != 0 || (rc = KRN_GetReal(krn, 0, &height)) != 0) {
      return rc;
    }
    if (given) {
      // The negated comparisons also reject NaN.
      if (!(width > 0) || !(height > 0)) return KRNErrBadArg;
      ZRSetSublotSize(ctx, ud->id, width, height);
      changed(ud);
    }
    // Like `subplotprops`, a setting that asks for a value returns the current size, not its
    // argument.
    KRN_RemoveObjects(krn, 0, nargin);
    if (nargout < 0) return KRN_PushVoid(krn);
  }
  if (nargout == 0) return 0;
  const ZRRect area = ZRGetInstance(ctx, ud->id)->drawingArea;
  const double width = area.x1 - area.x0, height = std::fabs(area.y1 - area.y0);
  // Two results: height is pushed first and then width, both unscaled.
  if (nargout >= 2) {
    if ((rc = KRN_PushReal(krn, height)) != 0) return rc;
    return KRN_PushReal(krn, width);
  }
  double *re = nullptr;
  if ((rc = KRN_PushMatrix(krn, 1, 2, &re, nullptr)) != 0) return rc;
  // One result, in grid steps: with gridX 10 and a width of 95, this gives (10 + 94) / 10 = 10.4.
  re[0] = (cb->gridX + width - 1) / cb->gridX;
  re[1] = (cb->gridY + height - 1) / cb->gridY;
  return 0;
}
