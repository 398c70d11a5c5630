// The scale commands: `scale` sets the axis kinds of the current subplot, the kinds the user may
// switch from the figure's menus and the limits (or locks them during the first draw) and reads
// them back; `daspect` sets the 3-D data aspect ratio; `scalefactor` the factors by which tick
// labels are multiplied.
//
// Axis kinds given by a handler take effect on the subplot's first initialisation only (the
// scale keeps the log bits the user chose later), and a lock never overrides limits that the
// user's zoom locked to other values.
#include <cmath>
#include <cstring>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

// Named scale kinds: the kind bits and the choices offered in the figure's menus.
struct NamedKind {
  char name[16];
  uint32_t kind;
  uint32_t choices;
};
constexpr NamedKind scaleNamedOpts[] = {
    {"equal", 0x40, 0},    {"linlin", 0, 0},       {"linlog", 2, 2},         {"loglin", 1, 1},
    {"loglog", 3, 3},      {"lindb", 0x10, 0x12},  {"logdb", 0x11, 0x13},    {"", 0, 0},
};

const NamedKind *findKind(const char *text, int32_t len) {
  for (const NamedKind *k = scaleNamedOpts; k->name[0] != '\0'; ++k)
    if (static_cast<int32_t>(std::strlen(k->name)) == len && std::memcmp(k->name, text, static_cast<size_t>(len)) == 0)
      return k;
  return nullptr;
}

// Bits of a numeric kind or choices code and the kind bits they stand for.
struct CodeBit {
  int32_t code;
  uint32_t kind;
};
constexpr CodeBit kCodeBits[] = {{1, ZRKindXLog}, {64, ZRKindYLog}, {128, ZRKindYdB}, {4096, ZRKindEqual}};

uint32_t kindOfCode(double value, bool choices) {
  const int32_t code = wholeNumber(value);
  uint32_t kind = 0;
  for (const CodeBit &b : kCodeBits)
    if ((code & b.code) && !(choices && b.kind == ZRKindEqual)) kind |= b.kind;
  return kind;
}

int32_t pushRow(KRNContext *ctx, const double *values, int32_t n) {
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, n == 0 ? 0 : 1, n, &re, nullptr);
  for (int32_t k = 0; rc == 0 && k < n; ++k) re[k] = values[k];
  return rc;
}

// The limits as `scale` reports them: all six in 3-D, else the visible range of each axis
// whose limits are explicit or locked.
int32_t pushLimits(KRNContext *ctx, const ZRScale *scale) {
  double v[6];
  if (scale->mode3d) {
    ZRXYZBounds(scale, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return pushRow(ctx, v, 6);
  }
  int32_t n = 0;
  if (explicitOrLocked(scale->limitState[0])) {
    ZRXRange(scale, &v[n], &v[n + 1]);
    n += 2;
  }
  if (explicitOrLocked(scale->limitState[1])) {
    ZRYRange(scale, &v[n], &v[n + 1]);
    n += 2;
  }
  return pushRow(ctx, v, n);
}

// The kind as text: x part then y part, each "db", "log" or "lin".
int32_t pushKindName(KRNContext *ctx, uint32_t kind) {
  char text[7] = {};
  const uint32_t dB[2] = {ZRKindXdB, ZRKindYdB}, log[2] = {ZRKindXLog, ZRKindYLog};
  for (int a = 0; a < 2; ++a) {
    const char *part = (kind & dB[a]) ? "db" : (kind & log[a]) ? "log" : "lin";
    std::strcat(text, part);
  }
  return KRN_PushString(ctx, static_cast<int32_t>(std::strlen(text)), reinterpret_cast<const uint8_t *>(text));
}

// The kind and choices of a string argument: a name, or two names joined by a slash (the kind
// of the first, the choices of the second). 108 for anything else.
int32_t kindOfName(const Style &s, uint32_t *kind, uint32_t *choices) {
  const char *slash = static_cast<const char *>(std::memchr(s.text, '/', static_cast<size_t>(s.len)));
  if (slash == nullptr) {
    const NamedKind *k = findKind(s.text, s.len);
    if (k == nullptr) return KRNErrUnknownOption;
    *kind = k->kind;
    *choices = k->choices;
    return 0;
  }
  const int32_t first = static_cast<int32_t>(slash - s.text);
  if (first + 1 >= s.len || slash[1] != 'l') return KRNErrUnknownOption;
  const NamedKind *a = findKind(s.text, first), *b = findKind(slash + 1, s.len - first - 1);
  if (a == nullptr || b == nullptr) return KRNErrUnknownOption;
  *kind = a->kind;
  *choices = b->choices;
  return 0;
}

// Applies the limits lim (2, 4 or 6 values).
void applyLimits(ZRScale *scale, const double *lim, int32_t n, bool lock, uint32_t kind, uint32_t choices) {
  const double x0 = lim[0], x1 = lim[1], y0 = n >= 4 ? lim[2] : 0, y1 = n >= 4 ? lim[3] : 0;
  if (lock) {
    const int32_t axes = n == 2 ? 1 : 2;
    bool locked = true, differs = false;
    for (int32_t a = 0; a < axes; ++a) locked = locked && scale->limitState[a] == ZRLimitLocked;
    for (int32_t a = 0; a < n / 2; ++a)
      differs = differs || lim[2 * a] != scale->min[a] || lim[2 * a + 1] != scale->max[a];
    if (locked && differs) return; // the user's zoom prevails
    ZRUnlockScale(scale);
    if (n == 6) {
      ZRSet3dMode(scale, 1);
      ZRSetLockedLimits3d(scale, x0, x1, y0, y1, lim[4], lim[5]);
    } else {
      ZRSetLockedLimits(scale, x0, x1, y0, y1);
    }
    return;
  }
  if (scale->mode3d && n < 6) {
    ZRSetLockedLimits(scale, x0, x1, y0, y1);
    return;
  }
  ZRInitScaleOptions(scale, choices, kind);
  if (n == 6) ZRSet3dMode(scale, 1);
  ZRSetLimits(scale, x0, x1, y0, y1, n == 6 ? lim[4] : 0, n == 6 ? lim[5] : 0);
}

// The vector argument of `daspect` and `scalefactor` at depth 0 (43 turns into 44, so that the
// call can be retried as a method of the argument's class).
int32_t vectorArgument(KRNContext *ctx, const double **values, int32_t *count) {
  double *re = nullptr;
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, count, &re, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  *values = re;
  return rc;
}

// The output of `daspect` and `scalefactor`: the three values when asked for, or shown by a
// statement without argument; the void value for a setting statement.
int32_t pushTriple(KRNContext *ctx, int32_t nargin, int32_t nargout, const double v[3]) {
  if (nargout >= 1 || (nargout < 0 && nargin == 0)) return pushRow(ctx, v, 3);
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}

} // namespace

int32_t ZRXF_Scale(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem, int32_t capacity,
                   int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  if (nargin > 0 && (rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  if (nargin > 0 && nargout > 0) return KRNErrTooManyArgin;
  if (nargin == 0) {
    if (nargout == 0) return 0;
    if (nargout >= 2 && (rc = pushKindName(ctx, scale->kind)) != 0) return rc;
    return pushLimits(ctx, scale);
  }
  uint32_t kind = 0, choices = 0;
  bool lock = false;
  for (int32_t p = 0; p < nargin; ++p) {
    const int32_t depth = nargin - 1 - p;
    Style s;
    if (styleAt(ctx, depth, &s) == 0) {
      if (p != 0) return KRNErrWrongType;
      if (s.len == 4 && std::memcmp(s.text, "lock", 4) == 0)
        lock = true;
      else if ((rc = kindOfName(s, &kind, &choices)) != 0)
        return rc;
      continue;
    }
    Matrix m;
    if ((rc = matrixAt(ctx, depth, &m)) != 0) return rc;
    const int64_t n = m.numel();
    if (n == 1 && p <= 1) {
      if (p == 0)
        kind = kindOfCode(m.re[0], false);
      else
        choices = kindOfCode(m.re[0], true);
      continue;
    }
    if ((n != 2 && n != 4 && n != 6) || p != nargin - 1) return KRNErrBadArg;
    for (int64_t i = 0; i < n; ++i)
      if (std::isinf(m.re[i])) return KRNErrBadArg; // no axis can map an infinite limit
    applyLimits(scale, m.re, static_cast<int32_t>(n), lock, kind, choices);
    KRN_RemoveObjects(ctx, 0, nargin);
    return nargout < 0 ? KRN_PushVoid(ctx) : 0;
  }
  scale->plotted = 1; // a scale alone shows its empty axes
  ZRInitScaleOptions(scale, choices, kind);
  if (lock && nargin == 1 && !scale->optionsTaken) ZRLockScale(scale);
  KRN_RemoveObjects(ctx, 0, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}

namespace {
// A setting of three numbers: an argument vector goes to set (which answers an error code for a
// count it does not take) and is popped; the three numbers then in force, from get, are answered.
template <typename Set, typename Get>
int32_t tripleSetting(KRNContext *ctx, int32_t nargin, int32_t nargout, Set set, Get get) {
  if (nargin > 0) {
    const double *v = nullptr;
    int32_t count = 0;
    int32_t rc = vectorArgument(ctx, &v, &count);
    if (rc == 0) rc = set(v, count);
    if (rc != 0) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  double current[3];
  get(current);
  return pushTriple(ctx, nargin, nargout, current);
}
} // namespace

int32_t ZRXF_DAspect(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale) {
  return tripleSetting(
      ctx, nargin, nargout,
      [scale](const double *v, int32_t count) -> int32_t {
        if (count != 0 && count != 3) return KRNErrBadSize;
        const double aspect[3] = {count ? v[0] : 1, count ? v[1] : 1, count ? v[2] : 1};
        ZRSetScale3dAspectRatio(scale, count ? aspect : nullptr);
        return 0;
      },
      [scale](double current[3]) { ZRGetScale3dAspectRatio(scale, current); });
}

int32_t ZRXF_ScaleFactor(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale) {
  return tripleSetting(
      ctx, nargin, nargout,
      [scale](const double *v, int32_t count) -> int32_t {
        if (count < 1 || count > 3) return KRNErrBadSize;
        const double fx = v[0], fy = count >= 2 ? v[1] : v[0],
                     fz = count == 3 ? v[2] : count == 2 ? 1 : v[0];
        ZRSetScaleLabelFactor(scale, fx, fy, fz);
        return 0;
      },
      [scale](double current[3]) { ZRGetScaleLabelFactor(scale, &current[0], &current[1], &current[2]); });
}
