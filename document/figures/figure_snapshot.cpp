// Figure snapshots: the figure of an instance (grid, the figure each subplot shows, its scale and
// grid options, its locked limits, its window in a free layout, its 3-D camera) written into
// the standard variables `_pl` and `_3d` of the current undo frame, and brought back from them
// after undo and redo; the selection mask of the subplots, with its marks drawn or erased as it
// changes.
//
// `_pl` is a real row vector: rows, columns, then W values per subplot (figure offset, option
// word, four locked limits, and in a free layout the outer window), W = 10 in a free layout and 6
// otherwise. `_3d` holds one row of 17 values per subplot in 3-D mode. A snapshot that does not
// have this shape (a data file from elsewhere) is ignored rather than read past its end.
#include <cstring>

#include "document/core/areas.h"
#include "document/figure_snapshot.h"
#include "document/core/variable_store.h"

namespace {

constexpr int32_t kLayoutVariable = 100; // `_pl`
constexpr int32_t k3dVariable = 102;     // `_3d`
constexpr int32_t kGridWords = 6;
constexpr int32_t kFreeWords = 10;
constexpr int32_t k3dColumns = 17;
constexpr uint32_t kSelectedBit = 0x20000;

// The option word: which bit of the scale kind (kind) or of the grid options (grid) each option
// bit stands for, and whether it is set when that bit is clear.
enum Source : uint8_t { kKind, kGrid };
struct OptionBit {
  uint32_t option;
  Source source;
  uint32_t bit;
  bool inverted;
};
constexpr OptionBit kOptionBits[] = {
    {0x1, kKind, 1, false},           {0x20, kGrid, 0x4, false},      {0x40, kKind, 2, false},
    {0x80, kKind, 16, false},         {0x800, kGrid, 0x40, false},    {0x1000, kKind, 64, false},
    {0x2000, kGrid, 0x2000, false},   {0x4000, kGrid, 0x4000, false}, {0x8000, kGrid, 0x8000, true},
    {0x10000, kGrid, 0x10000, true},  {0x40000, kGrid, 0x20000, false}, {0x80000, kGrid, 0x100000, true},
    {0x100000, kGrid, 0x40000, false}, {0x200000, kGrid, 0x80000, false},
};

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

uint32_t optionWord(const ZRScale &s, bool selected) {
  uint32_t kind = 0;
  ZRGetScaleKind(&s, &kind);
  const uint32_t grid = ZRGetGridOptions(&s);
  uint32_t word = selected ? kSelectedBit : 0;
  for (const OptionBit &b : kOptionBits) {
    const bool set = ((b.source == kKind ? kind : grid) & b.bit) != 0;
    if (set != b.inverted) word |= b.option;
  }
  return word;
}

void applyOptionWord(ZRScale *s, uint32_t word) {
  uint32_t kind = (word & 0x1) ? 1 : 0;
  kind += (word & 0x40) ? 2 : (word & 0x80) ? 16 : 0;
  if (word & 0x1000) kind += 64;
  ZRSetScaleKind(s, kind, 0x53);
  uint32_t grid = (word & 0x4000) ? 0x4000 : (word & 0x2000) ? 0x2000 : 0x1000;
  for (const OptionBit &b : kOptionBits) {
    if (b.source != kGrid || b.bit == 0x2000 || b.bit == 0x4000) continue;
    if (((word & b.option) != 0) != b.inverted) grid |= b.bit;
  }
  ZRSetGridOptions(s, grid, 0x1FF044);
  ZRPreventGridOptChange(s);
  ZRSetScaleInited(s, 1);
}

// Stores the value on top of the stack as a variable of the current frame and removes it. The
// frames after it stay: Undo and Redo write the snapshot of the frame they bring back.
void storeTop(ZRContext *ctx, int32_t id, int32_t variable) {
  ZRSetZRVar(ctx, id, 0, variable, 0, ZRStoreStandard);
  KRN_RemoveObjects(ZR_GetKRNPtr(ctx), 0, 1);
}

void saveLayout(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t n = in->rows * in->columns;
  const int32_t w = in->freeLayout ? kFreeWords : kGridWords;
  double *re = nullptr;
  if (KRN_PushMatrix(ZR_GetKRNPtr(ctx), 1, 2 + n * w, &re, nullptr) != 0) return;
  in = ZRGetInstance(ctx, id);
  re[0] = in->rows;
  re[1] = in->columns;
  for (int32_t k = 0; k < n && k < ZRMaxSubplots; ++k) {
    const ZRSubplot &sp = in->subplots[k];
    double *v = re + 2 + w * k;
    v[0] = sp.figure;
    v[1] = optionWord(sp.scale, (in->selection >> k) & 1);
    ZRGetLockedLimits(&sp.scale, &v[2], &v[3], &v[4], &v[5]);
    if (in->freeLayout) ZRGetWindow(&sp.scale, &v[6], &v[7], &v[8], &v[9]);
  }
  storeTop(ctx, id, kLayoutVariable);
}

void save3d(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t n = in->rows * in->columns;
  int32_t rows = 0;
  for (int32_t k = 0; k < n && k < ZRMaxSubplots; ++k) rows += ZRIs3dMode(&in->subplots[k].scale) ? 1 : 0;
  double *re = nullptr;
  if (KRN_PushMatrix(ZR_GetKRNPtr(ctx), rows, rows > 0 ? k3dColumns : 0, &re, nullptr) != 0) return;
  in = ZRGetInstance(ctx, id);
  for (int32_t k = 0, r = 0; k < n && k < ZRMaxSubplots; ++k) {
    if (!ZRIs3dMode(&in->subplots[k].scale)) continue;
    const ZRCamera &c = in->subplots[k].scale.camera;
    double *v = re + k3dColumns * r++;
    const double values[k3dColumns] = {
        static_cast<double>(k), static_cast<double>(c.autoFlags), static_cast<double>(c.orthographic),
        static_cast<double>(c.autoAspect), c.position[0], c.position[1], c.position[2], c.target[0], c.target[1],
        c.target[2], c.up[0], c.up[1], c.up[2], c.zoom, c.aspect[0], c.aspect[1], c.aspect[2]};
    std::memcpy(v, values, sizeof values);
  }
  storeTop(ctx, id, k3dVariable);
}

// Pushes a variable of the current frame and reads it as a real matrix; false (nothing left on
// the stack) when it has no such value.
bool pushRealMatrix(ZRContext *ctx, int32_t id, int32_t variable, int32_t *m, int32_t *n, double **re) {
  int32_t size = 0;
  void *data = nullptr;
  if (ZRV_GetVariable(variableStore(ctx), id, 0, variable, &size, &data) != 0 || size <= 0) return false;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (KRN_PushObject(krn, static_cast<const double *>(data)) != 0) return false;
  double *im = nullptr;
  if (KRN_GetMatrix(krn, 0, m, n, re, &im) != 0 || im != nullptr) {
    KRN_RemoveObjects(krn, 0, 1);
    return false;
  }
  return true;
}

bool isWhole(double v, double lo, double hi) { return v >= lo && v <= hi && v == static_cast<int32_t>(v); }

void restoreLayout(ZRContext *ctx, int32_t id) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  if (!pushRealMatrix(ctx, id, kLayoutVariable, &m, &n, &re)) return;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int64_t count = int64_t{m} * n;
  const bool shaped = count >= 2 && isWhole(re[0], 1, ZRMaxSubplots) && isWhole(re[1], 1, ZRMaxSubplots) &&
                      re[0] * re[1] <= ZRMaxSubplots;
  const int32_t rows = shaped ? static_cast<int32_t>(re[0]) : 0, columns = shaped ? static_cast<int32_t>(re[1]) : 0;
  const int32_t cells = rows * columns;
  const bool free = shaped && count == 2 + int64_t{cells} * kFreeWords;
  if (!shaped || (!free && count != 2 + int64_t{cells} * kGridWords)) {
    KRN_RemoveObjects(krn, 0, 1);
    return;
  }
  const int32_t w = free ? kFreeWords : kGridWords;
  ZRSetSubPlotArray(ctx, id, rows, columns);
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (free) {
    in->freeLayout = 1;
    in->rows = cells;
    in->columns = 1;
  }
  uint32_t selection = 0;
  for (int32_t k = 0; k < cells; ++k) {
    // The value stays on the stack: re is good while nothing is pushed.
    double v[kFreeWords] = {};
    std::memcpy(v, re + 2 + w * k, sizeof(double) * static_cast<size_t>(w));
    in = ZRGetInstance(ctx, id);
    if (ZRApplyFigureCell(ctx, id, k / in->columns, k % in->columns, v, free) & kSelectedBit) selection |= 1u << k;
  }
  KRN_RemoveObjects(krn, 0, 1);
  ZRSetSubPlotSelection(ctx, id, selection, 0);
}

void restore3d(ZRContext *ctx, int32_t id) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  if (!pushRealMatrix(ctx, id, k3dVariable, &m, &n, &re)) return;
  ZRInstance *in = ZRGetInstance(ctx, id);
  for (int32_t r = 0; n == k3dColumns && r < m; ++r) {
    const double *v = re + k3dColumns * r;
    if (!isWhole(v[0], 0, in->rows * in->columns - 1)) continue;
    ZRApplyFigureCamera(&in->subplots[static_cast<int32_t>(v[0])].scale, v);
  }
  KRN_RemoveObjects(ZR_GetKRNPtr(ctx), 0, 1);
}

} // namespace

uint32_t ZRApplyFigureCell(ZRContext *ctx, int32_t id, int32_t row, int32_t column, const double *v, bool free) {
  const int32_t figure = isWhole(v[0], ZRFigureNone, 1e9) ? static_cast<int32_t>(v[0]) : ZRFigureNone;
  ZRSetSubPlot(ctx, id, row, column, figure, 0);
  ZRInstance *in = ZRGetInstance(ctx, id);
  ZRScale *s = &in->subplots[row * in->columns + column].scale;
  const uint32_t word = isWhole(v[1], 0, 0x7FFFFFFF) ? static_cast<uint32_t>(v[1]) : 0;
  applyOptionWord(s, word);
  ZRUnlockScale(s);
  ZRSetLockedLimits(s, v[2], v[3], v[4], v[5]);
  if (free) ZRSetWindow(s, v[6], v[7], v[8], v[9]);
  return word;
}

void ZRApplyFigureCamera(ZRScale *s, const double *v) {
  ZRCamera &c = s->camera;
  c.autoFlags = isWhole(v[1], 0, 0xFFFF) ? static_cast<uint32_t>(v[1]) : 0;
  c.orthographic = v[2] != 0;
  c.autoAspect = v[3] != 0;
  for (int i = 0; i < 3; ++i) {
    c.position[i] = v[4 + i];
    c.target[i] = v[7 + i];
    c.up[i] = v[10 + i];
    c.aspect[i] = v[14 + i];
  }
  c.zoom = v[13];
  ZRCalc3dView(s);
}

void ZRSaveCurrentFigureProps(ZRContext *ctx, int32_t id) {
  if (ZRGetInstance(ctx, id) == nullptr) return;
  saveLayout(ctx, id);
  save3d(ctx, id);
}

void RestoreFigureProps(ZRContext *ctx, int32_t id) {
  if (ZRGetInstance(ctx, id) == nullptr) return;
  restoreLayout(ctx, id);
  restore3d(ctx, id);
}

int32_t ZR_GetSubPlotArray(ZRContext *ctx, int32_t id, int32_t *rows, int32_t *columns) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return 0;
  if (rows) *rows = in->rows;
  if (columns) *columns = in->columns;
  return 1;
}

int32_t ZRSetSubPlotSelection(ZRContext *ctx, int32_t id, uint32_t mask, int32_t draw) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (draw) {
    // The mark of every subplot whose state changes, drawn or erased before the mask changes.
    const uint32_t changed = in->selection ^ mask;
    const int32_t count = in->rows * in->columns;
    for (int32_t k = 0; k < count && k < ZRMaxSubplots; ++k)
      if (changed & (1u << k)) ZRDrawSelectionRects(ctx, id, k, (mask >> k) & 1);
    in = ZRGetInstance(ctx, id);
  }
  in->selection = mask;
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  return cb != nullptr && cb->drawRevSelectionRect != nullptr ? 0 : ZRRedraw;
}
