// Linear programming: linprog minimises c.x subject to A.x <= b and optional bounds on x, by a
// two-phase revised simplex method with an explicit basis inverse updated in product form
// (LinProg, lpstep, permuteVar) after the bounds are turned into the method's standard form
// (LinProgBounds: maximise c.x, A.x <= b, x >= 0 except for free variables).
//
// Variables of the simplex: structural 0..n-1, slack n..n+m-1 (slack i has column e_i, or -e_i
// when row i was negated for a negative right-hand side), artificial n+m.. for the negated rows.
// All storage is one scratch area from the engine; the solution is written over c's own storage.
//
// A NaN in c, A, b or the bounds, or an infinite cost or coefficient, is refused ("Bad
// argument"); an infeasible problem answers NaN in every element (a right-hand side of -Inf, a
// lower bound of +Inf or an upper bound of -Inf make one) and an unbounded one +Inf (-Inf for a
// variable with only an upper bound); a row whose right-hand side is +Inf never binds.
//
// Kept true beyond the textbook method: the right-hand side is perturbed only to break cycling,
// so feasibility and the reported x are evaluated with the unperturbed b; an artificial variable
// left in the basis at zero level is exchanged only through a pivot that is not zero, and one
// whose row admits none (a redundant constraint) stays basic at zero, where it never moves.
#include <cmath>
#include <cstring>

#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kArtificialLevel = 2.220446049250313e-15;
// Smallest pivot through which an artificial variable is exchanged after phase 1.
constexpr double kExchangePivot = 1e-9;
constexpr uint32_t kSeedStart = 1013904223u;
constexpr uint32_t kSeedStep = 1664525u;
constexpr double kPerturbation = 1e-7 / 4294967296.0;

// The simplex work area of LinProg for m rows and n structural variables, carved from one block.
struct SimplexWork {
  double *binv;     // m x m, row-major
  double *column;   // m: the transformed entering column
  double *bOrig;    // m: the right-hand side before any perturbation
  int32_t *slack;   // m: i, or ~i for a negated row
  int32_t *negated; // up to m: the row of each artificial variable
  int32_t *basis;   // m
  int32_t *nonBasis; // n + m
};

size_t simplexDoubles(int64_t m) { return static_cast<size_t>(m * m + 2 * m); }
size_t simplexWords(int64_t m, int64_t n) { return static_cast<size_t>(4 * m + n); }

SimplexWork carveSimplex(double *doubles, int32_t *words, int32_t m, int32_t n) {
  SimplexWork w{};
  w.binv = doubles;
  w.column = doubles + static_cast<size_t>(m) * m;
  w.bOrig = w.column + m;
  w.slack = words;
  w.negated = words + m;
  w.basis = words + 2 * m;
  w.nonBasis = words + 3 * m;
  (void)n;
  return w;
}

struct Problem {
  const double *A; // m x n row-major
  double *b;       // m, perturbed in place
  const double *c; // n, or null for phase 1
  const uint8_t *free;
  int32_t m, n, k; // k: artificial variables
};

// Entry i of the column of variable v.
double columnEntry(const Problem &p, const SimplexWork &w, int32_t v, int32_t i) {
  if (v < p.n) return p.A[static_cast<size_t>(i) * p.n + v];
  if (v < p.n + p.m) {
    const int32_t row = v - p.n;
    if (i != row) return 0;
    return w.slack[row] < 0 ? -1.0 : 1.0;
  }
  return w.negated[v - p.n - p.m] == i ? 1.0 : 0.0;
}

// The cost of variable v in the current phase.
double cost(const Problem &p, int32_t v) {
  if (!p.c) return v >= p.n + p.m ? -1.0 : 0.0;
  return v < p.n ? p.c[v] : 0.0;
}

// y = B^-1 a_v into the column buffer.
void transformColumn(const Problem &p, const SimplexWork &w, int32_t v) {
  const int32_t m = p.m;
  for (int32_t i = 0; i < m; ++i) w.column[i] = 0;
  if (v >= p.n) {
    // A unit column: one column of B^-1, signed.
    const int32_t row = v < p.n + p.m ? v - p.n : w.negated[v - p.n - p.m];
    const double sign = columnEntry(p, w, v, row);
    for (int32_t i = 0; i < m; ++i) w.column[i] = sign * w.binv[static_cast<size_t>(i) * m + row];
    return;
  }
  for (int32_t j = 0; j < m; ++j) {
    const double a = p.A[static_cast<size_t>(j) * p.n + v];
    if (a == 0) continue;
    for (int32_t i = 0; i < m; ++i) w.column[i] += w.binv[static_cast<size_t>(i) * m + j] * a;
  }
}

double rowTimes(const SimplexWork &w, int32_t m, int32_t row, const double *b) {
  double s = 0;
  for (int32_t j = 0; j < m; ++j) s += w.binv[static_cast<size_t>(row) * m + j] * b[j];
  return s;
}

// Exchanges the non-basis entry at q with the basis entry at r and updates B^-1 (product form).
void permuteVar(const Problem &p, const SimplexWork &w, int32_t q, int32_t r) {
  const int32_t m = p.m;
  transformColumn(p, w, w.nonBasis[q]);
  double *y = w.column;
  const double pivot = y[r];
  for (int32_t i = 0; i < m; ++i) y[i] = i == r ? 1 / pivot : -y[i] / pivot;
  double *rowR = w.binv + static_cast<size_t>(r) * m;
  for (int32_t i = 0; i < m; ++i) {
    if (i == r || y[i] == 0) continue;
    double *row = w.binv + static_cast<size_t>(i) * m;
    for (int32_t j = 0; j < m; ++j) row[j] += y[i] * rowR[j];
  }
  for (int32_t j = 0; j < m; ++j) rowR[j] *= y[r];
  const int32_t t = w.nonBasis[q];
  w.nonBasis[q] = w.basis[r];
  w.basis[r] = t;
}

// One simplex step over a non-basis list of nonBasisCount entries: 0 a step was made, 1 optimal,
// 2 a degenerate step was made, 3 no leaving variable (unbounded).
int32_t lpstep(const Problem &p, const SimplexWork &w, int32_t nonBasisCount) {
  const int32_t m = p.m;
  // Prices pi = c_B B^-1 (held in the column buffer), then reduced costs d_v = c_v - pi a_v.
  for (int32_t j = 0; j < m; ++j) {
    double s = 0;
    for (int32_t i = 0; i < m; ++i) s += cost(p, w.basis[i]) * w.binv[static_cast<size_t>(i) * m + j];
    w.column[j] = s;
  }
  int32_t entering = -1;
  bool decreasing = false;
  double best = 0;
  for (int32_t q = 0; q < nonBasisCount; ++q) {
    const int32_t v = w.nonBasis[q];
    if (p.c && v >= p.n + p.m) continue; // artificial variables never enter in phase 2
    double d = cost(p, v);
    if (v < p.n) {
      for (int32_t i = 0; i < m; ++i) d -= w.column[i] * p.A[static_cast<size_t>(i) * p.n + v];
    } else {
      const int32_t row = v < p.n + p.m ? v - p.n : w.negated[v - p.n - p.m];
      d -= w.column[row] * columnEntry(p, w, v, row);
    }
    if (d > best) {
      best = d;
      entering = q;
      decreasing = false;
    } else if (v < p.n && p.free[v] && -d > best) {
      best = -d;
      entering = q;
      decreasing = true;
    }
  }
  if (entering < 0) return 1;
  if (m <= 0) return 3;
  transformColumn(p, w, w.nonBasis[entering]);
  int32_t leaving = -1;
  double chosen = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = w.basis[i];
    if (v < p.n && p.free[v]) continue; // free variables never leave
    const double alpha = w.column[i];
    if (decreasing ? !(alpha < 0) : !(alpha > 0)) continue;
    const double ratio = rowTimes(w, m, i, p.b) / alpha;
    if (leaving < 0 || (decreasing ? ratio > chosen : ratio < chosen)) {
      leaving = i;
      chosen = ratio;
    }
  }
  if (leaving < 0) return 3;
  permuteVar(p, w, entering, leaving);
  return chosen > 0 ? 0 : 2;
}

enum class PhaseEnd { Optimal, Unbounded, Limit };

// Runs lpstep up to limit times, perturbing b against cycling.
PhaseEnd runPhase(const Problem &p, const SimplexWork &w, int32_t nonBasisCount, int32_t limit) {
  uint32_t seed = kSeedStart;
  int32_t degenerate = 0;
  for (int32_t call = 0; call < limit; ++call) {
    const int32_t r = lpstep(p, w, nonBasisCount);
    seed += kSeedStep;
    if (r == 1) return PhaseEnd::Optimal;
    if (r == 3) return PhaseEnd::Unbounded;
    if (r == 0) {
      degenerate = 0;
      continue;
    }
    if (degenerate > p.n + p.m) {
      uint32_t s = seed;
      for (int32_t i = 0; i < p.m; ++i, s += kSeedStep) p.b[i] += static_cast<int32_t>(s) * kPerturbation;
      degenerate = 0;
    } else {
      ++degenerate;
    }
  }
  return PhaseEnd::Limit;
}

void fillAll(double *x, int32_t n, double v) {
  for (int32_t j = 0; j < n; ++j) x[j] = v;
}

// Maximises c.x subject to A.x <= b and x >= 0 except where free is set. A, b and c are
// modified. 1 when finished (x optimal, +Inf unbounded, NaN infeasible), 0 at the iteration
// limit. work holds simplexDoubles(m) doubles followed by simplexWords(m, n) words.
int32_t LinProg(double *A, double *b, double *c, const uint8_t *free, int32_t m, int32_t n, double *x, double *work,
                int32_t *words) {
  SimplexWork w = carveSimplex(work, words, m, n);
  Problem p{A, b, nullptr, free, m, n, 0};
  for (int32_t i = 0; i < m; ++i) w.slack[i] = i;
  for (int32_t j = 0; j < n; ++j) w.nonBasis[j] = j;
  int32_t nonBasisCount = n;
  for (int32_t i = 0; i < m; ++i) {
    w.basis[i] = n + i;
    if (b[i] < 0) {
      for (int32_t j = 0; j < n; ++j) A[static_cast<size_t>(i) * n + j] = -A[static_cast<size_t>(i) * n + j];
      b[i] = -b[i];
      w.slack[i] = ~i;
      w.negated[p.k] = i;
      w.nonBasis[nonBasisCount++] = n + i;
      w.basis[i] = n + m + p.k;
      ++p.k;
    }
  }
  std::memset(w.binv, 0, sizeof(double) * static_cast<size_t>(m) * m);
  for (int32_t i = 0; i < m; ++i) w.binv[static_cast<size_t>(i) * m + i] = 1;
  std::memcpy(w.bOrig, b, sizeof(double) * static_cast<size_t>(m));

  if (p.k > 0) {
    const PhaseEnd end = runPhase(p, w, nonBasisCount, 100 * m);
    if (end == PhaseEnd::Limit) return 0;
    if (end == PhaseEnd::Unbounded) {
      fillAll(x, n, HUGE_VAL);
      return 1;
    }
    for (int32_t i = 0; i < m; ++i) {
      if (w.basis[i] < n + m) continue;
      if (!(rowTimes(w, m, i, w.bOrig) < kArtificialLevel)) {
        fillAll(x, n, std::nan(""));
        return 1;
      }
      // Exchange through the largest pivot of a non-artificial variable; none: the row is
      // redundant and its artificial stays basic at zero.
      int32_t best = -1;
      double bestPivot = kExchangePivot;
      for (int32_t q = 0; q < nonBasisCount; ++q) {
        if (w.nonBasis[q] >= n + m) continue;
        transformColumn(p, w, w.nonBasis[q]);
        if (std::fabs(w.column[i]) > bestPivot) {
          bestPivot = std::fabs(w.column[i]);
          best = q;
        }
      }
      if (best >= 0) permuteVar(p, w, best, i);
    }
    int32_t kept = 0;
    for (int32_t q = 0; q < nonBasisCount; ++q)
      if (w.nonBasis[q] < n + m) w.nonBasis[kept++] = w.nonBasis[q];
    nonBasisCount = kept;
  }

  p.c = c;
  const PhaseEnd end = runPhase(p, w, nonBasisCount, 100 * m + 1);
  if (end == PhaseEnd::Limit) return 0;
  if (end == PhaseEnd::Unbounded) {
    fillAll(x, n, HUGE_VAL);
    return 1;
  }
  fillAll(x, n, 0);
  for (int32_t i = 0; i < m; ++i)
    if (w.basis[i] < n) x[w.basis[i]] = rowTimes(w, m, i, w.bOrig);
  return 1;
}

// The bound-transformation work area for m rows and n variables.
struct BoundsWork {
  double *A2, *b2, *c2, *shift, *simplex;
  int32_t *words;
  uint8_t *negate, *free;
};

int64_t boundsUnits(int64_t m, int64_t n) {
  const int64_t N = m + n;
  const int64_t doubles = N * n + N + 2 * n + static_cast<int64_t>(simplexDoubles(N));
  const int64_t wordUnits = (static_cast<int64_t>(simplexWords(N, n)) + 1) / 2;
  const int64_t byteUnits = (2 * n + 7) / 8;
  return doubles + wordUnits + byteUnits;
}

BoundsWork carveBounds(double *base, int32_t m, int32_t n) {
  const int64_t N = static_cast<int64_t>(m) + n;
  BoundsWork w{};
  w.A2 = base;
  w.b2 = w.A2 + N * n;
  w.c2 = w.b2 + N;
  w.shift = w.c2 + n;
  w.simplex = w.shift + n;
  w.words = reinterpret_cast<int32_t *>(w.simplex + simplexDoubles(N));
  w.negate = reinterpret_cast<uint8_t *>(w.words + ((simplexWords(N, n) + 1) & ~size_t{1}));
  w.free = w.negate + n;
  return w;
}

// Maximises c.x subject to A.x <= b and xlb <= x <= xub (bound j present when j is below the
// bound's length and it is finite; an infinite b or bound on the side that holds nothing makes
// the problem infeasible). 1 when LinProg finished, 0 at its iteration limit.
int32_t LinProgBounds(const double *A, const double *b, const double *c, int32_t m, int32_t n, const double *xlb,
                      int32_t nlb, const double *xub, int32_t nub, double *x, double *work) {
  BoundsWork w = carveBounds(work, m, n);
  // No x meets a right-hand side of -Inf, a lower bound of +Inf or an upper bound of -Inf.
  bool infeasible = false;
  for (int32_t i = 0; i < m; ++i) infeasible |= b[i] == -HUGE_VAL;
  for (int32_t j = 0; j < nlb; ++j) infeasible |= xlb[j] == HUGE_VAL;
  for (int32_t j = 0; j < nub; ++j) infeasible |= xub[j] == -HUGE_VAL;
  if (infeasible) {
    fillAll(x, n, std::nan(""));
    return 1;
  }
  // A row whose right-hand side is +Inf holds for every x: it is left out.
  int32_t rows = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (b[i] == HUGE_VAL) continue;
    std::memcpy(w.A2 + static_cast<size_t>(rows) * n, A + static_cast<size_t>(i) * n, sizeof(double) * n);
    w.b2[rows++] = b[i];
  }
  std::memcpy(w.c2, c, sizeof(double) * static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    w.shift[j] = 0;
    w.negate[j] = 0;
    w.free[j] = 0;
    const bool hasLower = j < nlb && xlb[j] != -HUGE_VAL;
    const bool hasUpper = j < nub && xub[j] != HUGE_VAL;
    if (hasLower) {
      w.shift[j] = xlb[j];
      for (int32_t i = 0; i < rows; ++i) w.b2[i] -= xlb[j] * w.A2[static_cast<size_t>(i) * n + j];
      if (hasUpper) {
        double *row = w.A2 + static_cast<size_t>(rows) * n;
        for (int32_t k = 0; k < n; ++k) row[k] = k == j ? 1 : 0;
        w.b2[rows++] = xub[j] - xlb[j];
      }
    } else if (hasUpper) {
      w.shift[j] = xub[j];
      for (int32_t i = 0; i < rows; ++i) {
        double &a = w.A2[static_cast<size_t>(i) * n + j];
        w.b2[i] -= xub[j] * a;
        a = -a;
      }
      w.c2[j] = -w.c2[j];
      w.negate[j] = 1;
    } else {
      w.free[j] = 1;
    }
  }
  if (!LinProg(w.A2, w.b2, w.c2, w.free, rows, n, x, w.simplex, w.words)) return 0;
  for (int32_t j = 0; j < n; ++j) x[j] = (w.negate[j] ? -x[j] : x[j]) + w.shift[j];
  return 1;
}

} // namespace

int32_t XF_linprog(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  // Arguments from the deepest: c, A, b, xlb, xub.
  int32_t rows[5] = {}, cols[5] = {};
  double *re[5] = {};
  for (int32_t i = 0; i < nargin; ++i) {
    const int32_t rc = KRN_GetMatrix(ctx, nargin - 1 - i, &rows[i], &cols[i], &re[i], nullptr);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
  }
  const int32_t m = rows[1];
  const int32_t n = m == 0 ? (rows[0] == 1 ? cols[0] : rows[0] * cols[0]) : cols[1];
  if (rows[0] * cols[0] != n || (n > 1 && rows[0] != 1)) return KRNErrIncompatibleSize;
  if (rows[2] != m || cols[2] > 1) return KRNErrIncompatibleSize;
  for (int32_t i = 3; i < nargin; ++i)
    if (rows[i] > n || cols[i] > 1) return KRNErrIncompatibleSize;
  // A NaN anywhere would be read as a bound or a coefficient that is no number; the costs and
  // the coefficients of the constraints must be finite (infinite right-hand sides and bounds
  // have their meaning).
  for (int32_t i = 0; i < nargin; ++i)
    for (int64_t k = 0; k < int64_t{rows[i]} * cols[i]; ++k)
      if (i < 2 ? !std::isfinite(re[i][k]) : std::isnan(re[i][k])) return KRNErrBadArg;
  const int64_t units = boundsUnits(m, n);
  if (units > 0x7fffffff) return KRNErrDataOverflow;
  void *work = nullptr;
  if (const int32_t rc = KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(units), &work)) return rc;
  double *c = re[0];
  for (int32_t j = 0; j < n; ++j) c[j] = -c[j];
  const int32_t nlb = nargin > 3 ? rows[3] * cols[3] : 0;
  const int32_t nub = nargin > 4 ? rows[4] * cols[4] : 0;
  if (!LinProgBounds(re[1], re[2], c, m, n, re[3], nlb, re[4], nub, c, static_cast<double *>(work)))
    return KRNErrNoConvergence;
  // c's storage now holds x: keep it alone, real, as a column.
  KRN_RemoveObjects(ctx, 0, nargin - 1);
  KRN_RealPart(ctx);
  return KRN_Transpose(ctx);
}
