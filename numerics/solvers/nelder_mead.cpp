// Nelder-Mead minimisation `fminsearch`: a simplex of N + 1 vertices is reflected, expanded,
// contracted and shrunk until every vertex lies within TolX of the first in every coordinate.
// The answer is the vertex of the smallest value; when that value is NaN or infinite the call
// fails with "Algorithm does not converge" rather than report it as a minimum.
//
// The function is called once per point through the re-entry protocol. Five values above the
// call's arguments hold everything, from deep to top: V (N x (N+1), column j is vertex j), fv
// (1 x (N+1), the vertices' values), xbar (N x 1, the centroid without the worst vertex), d
// (N x 1, the worst vertex minus xbar) and the 1 x 12 state vector. Points reach the function
// in the shape of x0.
#include <cmath>
#include <cstring>

#include "numerics/calculus_functions.h"
#include "numerics/solvers/optimisation.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"

namespace {

using namespace numsolver;

enum : int32_t {
  kStep,
  kNargin,
  kCurrent,     // vertex being evaluated (steps 1 and 5) or the worst vertex h (steps 2 to 4)
  kShrinkVertex, // l, around which the last shrink was made
  kRows,        // shape of x0
  kCols,
  kTolX,
  kDisplay,
  kMaxIter,
  kMaxFunEvals,
  kIterations,
  kEvaluations,
  kStateSize
};

enum : int32_t { kInitial = 1, kReflected = 2, kExpanded = 3, kContracted = 4, kAfterShrink = 5 };

constexpr int32_t kWorkingValues = 5;
constexpr double kTolXMin = 1.4901161193847656e-08; // 2^-26

// The working values, fetched again on every entry.
struct Simplex {
  int32_t n = 0;
  double *v = nullptr;    // N x (N+1), row-major: coordinate i of vertex j at i * (N+1) + j
  double *fv = nullptr;
  double *xbar = nullptr;
  double *d = nullptr;
  double *s = nullptr;
  double &at(int32_t i, int32_t j) const { return v[int64_t{i} * (n + 1) + j]; }
};

bool fetch(KRNContext *ctx, Simplex *x) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  x->s = stateAt(ctx, 0, kStateSize);
  if (x->s == nullptr || KRN_GetMatrix(ctx, 4, &rows, &cols, &re, nullptr) != KRNOk) return false;
  x->n = rows;
  x->v = re;
  if (KRN_GetMatrix(ctx, 3, nullptr, nullptr, &x->fv, nullptr) != KRNOk) return false;
  if (KRN_GetMatrix(ctx, 2, nullptr, nullptr, &x->xbar, nullptr) != KRNOk) return false;
  return KRN_GetMatrix(ctx, 1, nullptr, nullptr, &x->d, nullptr) == KRNOk;
}

int32_t extraCount(const double *s) { return code(s[kNargin]) > 3 ? code(s[kNargin]) - 3 : 0; }

// Calls fun at the point p(i) (i < N), pushed in the shape of x0.
template <typename Point>
int32_t evaluate(KRNContext *ctx, const Simplex &x, Point p) {
  const int32_t nargin = code(x.s[kNargin]), extra = extraCount(x.s);
  const int32_t n = x.n;
  double *re = nullptr;
  int32_t rc = KRN_PushMatrix(ctx, code(x.s[kRows]), code(x.s[kCols]), &re, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i) re[i] = p(i);
  if ((rc = KRN_PickObjects(ctx, 1 + kWorkingValues, extra)) != KRNOk) return rc;
  return callUser(ctx, nargin + kWorkingValues + extra, 1 + extra);
}

int32_t evaluateVertex(KRNContext *ctx, const Simplex &x, int32_t j) {
  return evaluate(ctx, x, [&](int32_t i) { return x.at(i, j); });
}

// The first vertex with the smallest (largest) value.
int32_t bestVertex(const Simplex &x) {
  int32_t l = 0;
  for (int32_t j = 1; j <= x.n; ++j)
    if (x.fv[j] < x.fv[l]) l = j;
  return l;
}
int32_t worstVertex(const Simplex &x) {
  int32_t h = 0;
  for (int32_t j = 1; j <= x.n; ++j)
    if (x.fv[j] > x.fv[h]) h = j;
  return h;
}

void traceVertex(KRNContext *ctx, const Simplex &x, const char *text, int32_t vertex) {
  if (x.s[kDisplay] == 0) return;
  trace(ctx, text);
  traceReal(ctx, vertex + 1);
  traceEol(ctx);
}

// Reflects the worst vertex through the centroid of the others.
int32_t startIteration(KRNContext *ctx, const Simplex &x) {
  const int32_t n = x.n, h = worstVertex(x);
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j <= n; ++j)
      if (j != h) sum += x.at(i, j);
    x.xbar[i] = sum / n;
    x.d[i] = x.at(i, h) - x.xbar[i];
  }
  x.s[kCurrent] = h;
  x.s[kStep] = kReflected;
  return evaluate(ctx, x, [&](int32_t i) { return x.xbar[i] - x.d[i]; });
}

// The vertex to answer: the first with the smallest value, a NaN counted above every number.
int32_t answerVertex(const Simplex &x) {
  int32_t l = 0;
  for (int32_t j = 1; j <= x.n; ++j)
    if (x.fv[j] < x.fv[l] || (std::isnan(x.fv[l]) && !std::isnan(x.fv[j]))) l = j;
  return l;
}

// x = the best vertex, written over x0 so that it keeps its shape; fval and exitflag below it.
// A best value that is not a finite number (the function NaN or infinite at every vertex) is no
// minimum: the search failed, whatever the outputs asked for.
int32_t finish(KRNContext *ctx, const Simplex &x, int32_t nargout, bool converged) {
  const int32_t nargin = code(x.s[kNargin]), n = x.n, l = answerVertex(x);
  const double fval = x.fv[l];
  if (!std::isfinite(fval)) return KRNErrNoConvergence;
  double *x0 = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, kWorkingValues + nargin - 2, nullptr, nullptr, &x0, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i) x0[i] = x.at(i, l);
  KRN_RemoveObjects(ctx, 0, kWorkingValues + nargin - 2);
  KRN_RemoveObjects(ctx, 1, 1);
  if ((rc = KRN_RealPart(ctx)) != KRNOk) return rc;
  int32_t pushed = 0;
  if (nargout >= 3) {
    if ((rc = KRN_PushBoolean(ctx, converged ? 1 : 0)) != KRNOk) return rc;
    ++pushed;
  }
  if (nargout >= 2) {
    if ((rc = KRN_PushReal(ctx, fval)) != KRNOk) return rc;
    ++pushed;
  }
  KRN_RollObjectsN(ctx, pushed + 1, 1);
  return KRNOk;
}

int32_t convergenceTest(KRNContext *ctx, const Simplex &x, int32_t nargout) {
  const int32_t n = x.n;
  bool converged = true;
  for (int32_t j = 1; j <= n && converged; ++j)
    for (int32_t i = 0; i < n; ++i)
      if (!(std::fabs(x.at(i, j) - x.at(i, 0)) <= x.s[kTolX])) {
        converged = false;
        break;
      }
  if (converged) return finish(ctx, x, nargout, true);
  x.s[kIterations] += 1;
  const bool iterationsLeft = x.s[kIterations] <= x.s[kMaxIter];
  if (iterationsLeft && x.s[kEvaluations] <= x.s[kMaxFunEvals]) return startIteration(ctx, x);
  if (x.s[kDisplay] != 0) {
    trace(ctx, iterationsLeft ? "Too many evaluations (" : "Too many iterations (");
    traceReal(ctx, iterationsLeft ? x.s[kEvaluations] : x.s[kIterations]);
    trace(ctx, ")");
    traceEol(ctx);
  }
  if (nargout < 3) return KRNErrNoConvergence;
  return finish(ctx, x, nargout, false);
}

// Re-evaluates the vertices after a shrink, from `from` on, skipping l.
int32_t nextShrunkVertex(KRNContext *ctx, const Simplex &x, int32_t from, int32_t nargout) {
  const int32_t l = code(x.s[kShrinkVertex]);
  int32_t j = from;
  if (j == l) ++j;
  if (j > x.n) return convergenceTest(ctx, x, nargout);
  x.s[kCurrent] = j;
  x.s[kStep] = kAfterShrink;
  return evaluateVertex(ctx, x, j);
}

int32_t start(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rows = 0, cols = 0;
  double *x0 = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, nargin - 2, &rows, &cols, &x0, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  const int64_t count = int64_t{rows} * cols;
  if (count == 0) { // x0 itself, without a call
    KRN_RemoveObjects(ctx, 0, nargin - 2);
    KRN_RemoveObjects(ctx, 1, 1);
    int32_t pushed = 0;
    if (nargout >= 3 && (rc = KRN_PushBoolean(ctx, 1)) == KRNOk) ++pushed;
    if (rc == KRNOk && nargout >= 2 && (rc = KRN_PushReal(ctx, 0)) == KRNOk) ++pushed;
    if (rc != KRNOk) return rc;
    KRN_RollObjectsN(ctx, pushed + 1, 1);
    return KRNOk;
  }
  if (count > 46340) return KRNErrObjectTooLarge; // N x (N+1) must stay addressable
  const int32_t n = static_cast<int32_t>(count);
  double *v = nullptr, *fv = nullptr, *xbar = nullptr, *d = nullptr, *s = nullptr;
  if ((rc = KRN_PushMatrix(ctx, n, n + 1, &v, nullptr)) != KRNOk ||
      (rc = KRN_PushMatrix(ctx, 1, n + 1, &fv, nullptr)) != KRNOk ||
      (rc = KRN_PushMatrix(ctx, n, 1, &xbar, nullptr)) != KRNOk ||
      (rc = KRN_PushMatrix(ctx, n, 1, &d, nullptr)) != KRNOk ||
      (rc = pushState(ctx, kStateSize, &s)) != KRNOk)
    return rc;
  OptimOptions o{kTolXMin, 200.0 * n, 200.0 * n, 0};
  if (nargin >= 3 && (rc = readOptimOptions(ctx, kWorkingValues + nargin - 3, &o)) != KRNOk)
    return rc;
  Simplex x;
  if (!fetch(ctx, &x)) return KRNErrIllegal;
  if ((rc = KRN_GetMatrix(ctx, kWorkingValues + nargin - 2, nullptr, nullptr, &x0, nullptr)) != KRNOk)
    return rc;
  x.s[kNargin] = nargin;
  x.s[kRows] = rows;
  x.s[kCols] = cols;
  x.s[kTolX] = o.tolX < kTolXMin || o.tolX != o.tolX ? kTolXMin : o.tolX;
  x.s[kDisplay] = o.display != 0 ? 1 : 0;
  x.s[kMaxIter] = o.maxIter;
  x.s[kMaxFunEvals] = o.maxFunEvals;
  for (int32_t i = 0; i < n; ++i) {
    const double delta = std::fmax(0.05 * std::fabs(x0[i]), 0.001);
    x.at(i, 0) = x0[i] - delta / (n + 1);
    for (int32_t j = 1; j <= n; ++j) x.at(i, j) = x0[i] + (j - 1 == i ? delta : 0);
  }
  std::memset(x.fv, 0, 8 * static_cast<size_t>(n + 1));
  std::memset(x.xbar, 0, 8 * static_cast<size_t>(n));
  std::memset(x.d, 0, 8 * static_cast<size_t>(n));
  x.s[kStep] = kInitial;
  x.s[kCurrent] = 0;
  return evaluateVertex(ctx, x, 0);
}

int32_t resume(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rc = oneResult(ctx, nargin);
  if (rc != KRNOk) return rc;
  double f = 0;
  if ((rc = KRN_PopReal(ctx, &f)) != KRNOk) return rc;
  Simplex x;
  if (!fetch(ctx, &x)) return KRNErrIllegal;
  x.s[kEvaluations] += 1;
  const int32_t n = x.n, h = code(x.s[kCurrent]);
  switch (code(x.s[kStep])) {
  case kInitial:
    x.fv[h] = f;
    if (h < n) {
      x.s[kCurrent] = h + 1;
      return evaluateVertex(ctx, x, h + 1);
    }
    return startIteration(ctx, x);
  case kReflected:
    if (f < x.fv[h]) {
      x.fv[h] = f;
      x.s[kStep] = kExpanded;
      return evaluate(ctx, x, [&](int32_t i) { return x.xbar[i] - 2 * x.d[i]; });
    }
    x.s[kStep] = kContracted;
    return evaluate(ctx, x, [&](int32_t i) { return x.xbar[i] + 0.5 * x.d[i]; });
  case kExpanded:
    if (f < x.fv[h]) {
      for (int32_t i = 0; i < n; ++i) x.at(i, h) = x.xbar[i] - 2 * x.d[i];
      x.fv[h] = f;
      traceVertex(ctx, x, "Expanding vertex ", h);
    } else {
      for (int32_t i = 0; i < n; ++i) x.at(i, h) = x.xbar[i] - x.d[i];
      traceVertex(ctx, x, "Reflecting vertex ", h);
    }
    return convergenceTest(ctx, x, nargout);
  case kContracted: {
    if (f < x.fv[h]) {
      for (int32_t i = 0; i < n; ++i) x.at(i, h) = x.xbar[i] + 0.5 * x.d[i];
      x.fv[h] = f;
      traceVertex(ctx, x, "Contracting vertex ", h);
      return startIteration(ctx, x);
    }
    const int32_t l = bestVertex(x);
    for (int32_t j = 0; j <= n; ++j)
      if (j != l)
        for (int32_t i = 0; i < n; ++i) x.at(i, j) = (x.at(i, j) + x.at(i, l)) * 0.5;
    x.s[kShrinkVertex] = l;
    traceVertex(ctx, x, "Shrinking around vertex ", l);
    return nextShrunkVertex(ctx, x, 0, nargout);
  }
  default:
    x.fv[h] = f;
    return nextShrunkVertex(ctx, x, h + 1, nargout);
  }
}

} // namespace

// [x, fval, exitflag] = fminsearch(fun, x0[, options[, extra...]]).
int32_t XF_FMinSearch(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? start(ctx, nargin, nargout) : resume(ctx, nargin, nargout);
}
