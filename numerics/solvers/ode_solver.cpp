// The ODE solvers ode23 and ode45 (`XF_Ode`, one function driven by a Runge-Kutta tableau given
// as user data) and their options (`odeset`, `odeOptTable`). An embedded explicit pair with
// adaptive step size integrates y' = f(t, y) from t0 to tend, with dense output between the
// steps. When the options ask for events (Events, EventTime or Past) the problem goes to the
// event integrator, a compiled function of the language held in the program image.
//
// The derivative is called through the re-entry protocol: every stage is one call, and all
// state lives on the value stack above the call's arguments, from deep to top: the 1 x 18 state
// vector, two empty matrices, Y (the solution at t), ynew, K (stage j + 1 in column j) and the
// output accumulator (one row [t, y(t).'] per output point); Y, ynew, K and the accumulator
// always carry an imaginary plane. While the derivative runs, an empty matrix (or the output
// function) lies above them, and the state vector is found at depth results + 7.
#include <cmath>
#include <cstring>

#include "compiler/compiler.h"
#include "numerics/calculus_functions.h"
#include "numerics/solvers/ode.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/lists.h"
#include "runtime/options.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

const KRNOptDescr odeOptTable[] = {
    {"AbsTol", KRNOptReal, 0, {}, {{1e-6, 0, 0, 0}}},
    {"Events", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"EventTime", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"InitialStep", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"MaxStep", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"MinStep", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"NormControl", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"OnEvent", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"OutputFcn", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"Past", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"PreArg", KRNOptList, 0, {}, {{0, 0, 0, 0}}},
    {"Refine", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"RelTol", KRNOptReal, 0, {}, {{1e-3, 0, 0, 0}}},
    {"Stats", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

// Bogacki-Shampine 3(2): c, b, e (third minus second order), a column by column, dense output.
const double paramOde23[29] = {
    2, 3, 1.0 / 3, 1,
    1.0 / 2, 3.0 / 4,
    2.0 / 9, 1.0 / 3, 4.0 / 9,
    -5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8,
    1.0 / 2, 0, 0, 3.0 / 4,
    1, -4.0 / 3, 5.0 / 9,
    0, 1, -2.0 / 3,
    0, 4.0 / 3, -8.0 / 9,
    0, -1, 1,
};

// Dormand-Prince 5(4): c, b (fifth order), e (fifth minus fourth order), a column by column,
// dense output.
const double paramOde45[75] = {
    5, 4, 1.0 / 5, 4,
    1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1,
    35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84,
    71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40,
    1.0 / 5, 3.0 / 40, 44.0 / 45, 19372.0 / 6561, 9017.0 / 3168,
    0, 9.0 / 40, -56.0 / 15, -25360.0 / 2187, -355.0 / 33,
    0, 0, 32.0 / 9, 64448.0 / 6561, 46732.0 / 5247,
    0, 0, 0, -212.0 / 729, 49.0 / 176,
    0, 0, 0, 0, -5103.0 / 18656,
    1, -183.0 / 64, 37.0 / 12, -145.0 / 128,
    0, 0, 0, 0,
    0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371,
    0, -125.0 / 32, 125.0 / 12, -375.0 / 64,
    0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784,
    0, -11.0 / 7, 11.0 / 3, -55.0 / 28,
    0, 3.0 / 2, -4, 5.0 / 2,
};

namespace {

using namespace numsolver;

// The parts of an OdeParam record.
struct Tableau {
  int32_t nst, d;
  double exponent;
  int32_t refine;
  const double *c, *b, *e, *a, *dense;
  explicit Tableau(const double *p)
      : nst(static_cast<int32_t>(p[0])), d(static_cast<int32_t>(p[1])), exponent(p[2]),
        refine(static_cast<int32_t>(p[3])), c(p + 4), b(p + 4 + nst), e(p + 5 + 2 * nst),
        a(p + 7 + 3 * nst), dense(p + 7 + 3 * nst + nst * nst) {}
  // Weight of stage j + 1 in stage i + 2.
  double weight(int32_t j, int32_t i) const { return a[j * nst + i]; }
  int32_t stages() const { return nst + 2; }
};

enum : int32_t {
  kStep,        // 0 first evaluation; s = 1 .. nst stage s + 1; nst + 1 f(t + h, ynew); 100 output
  kNargin,
  kT,
  kH,
  kComplex,
  kRows,        // n, rows of the first derivative value
  kRelTol,
  kThreshold,   // AbsTol / RelTol
  kNormControl,
  kMaxStep,
  kMinStep,
  kRefine,
  kReserved1,
  kReserved2,
  kStats,
  kAccepted,
  kFailed,
  kEvaluations,
  kStateSize
};

constexpr int32_t kOutputStep = 100;
constexpr int32_t kWorkingValues = 7; // state, two empty matrices, Y, ynew, K, accumulator
constexpr double kEps = 2.220446049250313e-16;
constexpr double kStepFloor = 3.552713678800501e-15; // 16 eps
constexpr int32_t kMaxRefine = 32000;

int32_t extraCount(int32_t nargin) { return nargin > 4 ? nargin - 4 : 0; }

// The working values, fetched again on every entry; `above` values lie over the accumulator.
struct Work {
  double *s = nullptr;
  int32_t n = 0;               // length of y0
  double *yRe = nullptr, *yIm = nullptr;
  double *newRe = nullptr, *newIm = nullptr;
  double *kRe = nullptr, *kIm = nullptr;
  int32_t accRows = 0;
  double *accRe = nullptr, *accIm = nullptr;
};

bool fetch(KRNContext *ctx, int32_t above, Work *w) {
  int32_t rows = 0, cols = 0;
  w->s = stateAt(ctx, above + 6, kStateSize);
  if (w->s == nullptr) return false;
  if (KRN_GetMatrix(ctx, above + 3, &w->n, nullptr, &w->yRe, &w->yIm) != KRNOk ||
      KRN_GetMatrix(ctx, above + 2, nullptr, nullptr, &w->newRe, &w->newIm) != KRNOk ||
      KRN_GetMatrix(ctx, above + 1, nullptr, nullptr, &w->kRe, &w->kIm) != KRNOk ||
      KRN_GetMatrix(ctx, above, &rows, &cols, &w->accRe, &w->accIm) != KRNOk)
    return false;
  w->accRows = rows;
  return w->yIm && w->newIm && w->kIm && w->accIm;
}

// K(i, j), real and imaginary parts.
double &kr(const Work &w, const Tableau &tb, int32_t i, int32_t j) { return w.kRe[i * tb.stages() + j]; }
double &ki(const Work &w, const Tableau &tb, int32_t i, int32_t j) { return w.kIm[i * tb.stages() + j]; }

// Calls fun(PreArg..., t, y, extra...) with y from fill(re, im) (im null for a real problem).
template <typename Fill>
int32_t callDerivative(KRNContext *ctx, const Work &w, double t, Fill fill) {
  const int32_t nargin = code(w.s[kNargin]), extra = extraCount(nargin), n = w.n;
  const bool complex = w.s[kComplex] != 0;
  int32_t rc = KRN_PushEmptyArray(ctx);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, t);
  double *re = nullptr, *im = nullptr;
  if (rc == KRNOk) rc = KRN_PushMatrix(ctx, n, 1, &re, complex ? &im : nullptr);
  if (rc != KRNOk) return rc;
  fill(re, im);
  if ((rc = KRN_PickObjects(ctx, kWorkingValues + 3, extra)) != KRNOk) return rc;
  int32_t pre = 0;
  if (nargin >= 4) {
    rc = KRNPickStructOpt(ctx, 2 * extra + kWorkingValues + 3, "PreArg", odeOptTable);
    if (rc == KRNOk) rc = KRN_ExplodeList(ctx, &pre);
    if (rc != KRNOk) return rc;
    KRN_RollObjectsN(ctx, 2 + extra + pre, 2 + extra);
  }
  const int32_t args = pre + 2 + extra;
  return callUser(ctx, (nargin - 1) + kWorkingValues + 1 + args, args);
}

// Calls fun at the stage s + 1 (s = 1 .. nst) of the step from t with h.
int32_t callStage(KRNContext *ctx, const Work &w, const Tableau &tb, int32_t s) {
  const double t = w.s[kT], h = w.s[kH];
  return callDerivative(ctx, w, t + tb.c[s - 1] * h, [&](double *re, double *im) {
    for (int32_t i = 0; i < w.n; ++i) {
      double sumRe = 0, sumIm = 0;
      for (int32_t j = 0; j < s; ++j) {
        sumRe += tb.weight(j, s - 1) * kr(w, tb, i, j);
        sumIm += tb.weight(j, s - 1) * ki(w, tb, i, j);
      }
      re[i] = w.yRe[i] + h * sumRe;
      if (im) im[i] = w.yIm[i] + h * sumIm;
    }
  });
}

// ynew = Y + h sum b_j K(:, j), then fun at (t + h, ynew).
int32_t callStepEnd(KRNContext *ctx, const Work &w, const Tableau &tb) {
  const double h = w.s[kH];
  for (int32_t i = 0; i < w.n; ++i) {
    double sumRe = 0, sumIm = 0;
    for (int32_t j = 0; j <= tb.nst; ++j) {
      sumRe += tb.b[j] * kr(w, tb, i, j);
      sumIm += tb.b[j] * ki(w, tb, i, j);
    }
    w.newRe[i] = w.yRe[i] + h * sumRe;
    w.newIm[i] = w.yIm[i] + h * sumIm;
  }
  return callDerivative(ctx, w, w.s[kT] + h, [&](double *re, double *im) {
    std::memcpy(re, w.newRe, 8 * static_cast<size_t>(w.n));
    if (im) std::memcpy(im, w.newIm, 8 * static_cast<size_t>(w.n));
  });
}

// The weighted error of the step (NaN when the estimate is not a number).
double stepError(const Work &w, const Tableau &tb) {
  const double h = w.s[kH], thr = w.s[kThreshold];
  double worst = 0, errSquares = 0, newSquares = 0;
  bool nan = false;
  for (int32_t i = 0; i < w.n; ++i) {
    double sumRe = 0, sumIm = 0;
    for (int32_t j = 0; j < tb.stages(); ++j) {
      sumRe += tb.e[j] * kr(w, tb, i, j);
      sumIm += tb.e[j] * ki(w, tb, i, j);
    }
    const double er = h * sumRe, ei = h * sumIm;
    const double errAbs = std::hypot(er, ei), newAbs = std::hypot(w.newRe[i], w.newIm[i]);
    if (errAbs != errAbs || newAbs != newAbs) nan = true;
    const double ratio = errAbs / std::fmax(newAbs, thr);
    if (ratio > worst) worst = ratio;
    errSquares += er * er + ei * ei;
    newSquares += w.newRe[i] * w.newRe[i] + w.newIm[i] * w.newIm[i];
  }
  if (nan) return NAN;
  if (w.s[kNormControl] != 0) return std::sqrt(errSquares) / std::fmax(std::sqrt(newSquares), thr);
  return worst;
}

// Appends R rows to the accumulator on top: its real plane grows in place, its imaginary plane
// moves up (copied from the last element down).
int32_t growAccumulator(KRNContext *ctx, int32_t add) {
  uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint64_t cols = d[2], rows = d[1] / 2 / cols;
  const uint64_t units = 2 * static_cast<uint64_t>(add) * cols;
  if (2 * (rows + add) * cols > 2147483647u || krn::dataExceeds(ctx, units)) return KRNErrDataOverflow;
  double *re = reinterpret_cast<double *>(krn::dataAt(ctx, 0));
  std::memmove(re + (rows + add) * cols, re + rows * cols, 8 * rows * cols);
  d[1] += static_cast<uint32_t>(units);
  ctx->dataTop += static_cast<uint32_t>(units);
  return KRNOk;
}

// Accepted step: R output rows by the dense output (the last one ynew), then t += h, Y = ynew,
// and the last stage becomes the first of the next step.
int32_t acceptStep(KRNContext *ctx, Work &w, const Tableau &tb) {
  const int32_t refine = code(w.s[kRefine]);
  int32_t rc = growAccumulator(ctx, refine);
  if (rc != KRNOk) return rc;
  if (!fetch(ctx, 0, &w)) return KRNErrIllegal;
  const double t = w.s[kT], h = w.s[kH];
  const int32_t n = w.n, cols = n + 1, first = w.accRows - refine;
  const bool complex = w.s[kComplex] != 0;
  for (int32_t r = 1; r <= refine; ++r) {
    double *rowRe = w.accRe + int64_t{first + r - 1} * cols;
    double *rowIm = w.accIm + int64_t{first + r - 1} * cols;
    rowRe[0] = (r * h) / refine + t;
    rowIm[0] = 0;
    const double theta = static_cast<double>(r) / refine;
    for (int32_t i = 0; i < n; ++i) {
      if (r == refine) {
        rowRe[1 + i] = w.newRe[i];
        rowIm[1 + i] = complex ? w.newIm[i] : 0;
        continue;
      }
      double re = w.yRe[i], im = w.yIm[i], power = 1;
      for (int32_t p = 1; p <= tb.d; ++p) {
        power *= theta;
        double qRe = 0, qIm = 0;
        for (int32_t j = 0; j < tb.stages(); ++j) {
          qRe += kr(w, tb, i, j) * tb.dense[j * tb.d + p - 1];
          qIm += ki(w, tb, i, j) * tb.dense[j * tb.d + p - 1];
        }
        re += power * (h * qRe);
        im += power * (h * qIm);
      }
      rowRe[1 + i] = re;
      rowIm[1 + i] = complex ? im : 0;
    }
  }
  w.s[kT] = t + h;
  std::memcpy(w.yRe, w.newRe, 8 * static_cast<size_t>(n));
  std::memcpy(w.yIm, w.newIm, 8 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    kr(w, tb, i, 0) = kr(w, tb, i, tb.nst + 1);
    ki(w, tb, i, 0) = ki(w, tb, i, tb.nst + 1);
  }
  return KRNOk;
}

// The outputs t, y and empty te, ye, ie in place of everything; the statistics on stream 2.
int32_t finish(KRNContext *ctx, const Work &w, int32_t nargout) {
  const int32_t nargin = code(w.s[kNargin]), n = w.n, rows = w.accRows, cols = n + 1;
  const bool complex = w.s[kComplex] != 0;
  if (w.s[kStats] != 0) {
    trace(ctx, "Number of function evaluations: ");
    traceReal(ctx, w.s[kEvaluations]);
    traceEol(ctx);
    trace(ctx, "Successful steps: ");
    traceReal(ctx, w.s[kAccepted]);
    traceEol(ctx);
    trace(ctx, "Failed steps (error too large): ");
    traceReal(ctx, w.s[kFailed]);
    traceEol(ctx);
  }
  int32_t rc = KRNOk;
  for (int32_t k = 3; k <= nargout && rc == KRNOk; ++k) rc = KRN_PushEmptyArray(ctx);
  if (rc != KRNOk) return rc;
  int32_t pushed = nargout >= 3 ? nargout - 2 : 0;
  if (nargout >= 2) {
    double *re = nullptr, *im = nullptr;
    if ((rc = KRN_PushMatrix(ctx, rows, n, &re, complex ? &im : nullptr)) != KRNOk) return rc;
    Work now;
    if (!fetch(ctx, pushed + 1, &now)) return KRNErrIllegal;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t i = 0; i < n; ++i) {
        re[int64_t{r} * n + i] = now.accRe[int64_t{r} * cols + 1 + i];
        if (im) im[int64_t{r} * n + i] = now.accIm[int64_t{r} * cols + 1 + i];
      }
    ++pushed;
  }
  if (nargout >= 1) {
    double *re = nullptr;
    if ((rc = KRN_PushMatrix(ctx, rows, 1, &re, nullptr)) != KRNOk) return rc;
    Work now;
    if (!fetch(ctx, pushed + 1, &now)) return KRNErrIllegal;
    for (int32_t r = 0; r < rows; ++r) re[r] = now.accRe[int64_t{r} * cols];
    ++pushed;
  }
  KRN_RemoveObjects(ctx, pushed, nargin + kWorkingValues);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

// The test that decides whether another step follows, and its first stage.
int32_t continueOrFinish(KRNContext *ctx, Work &w, const Tableau &tb, int32_t nargout) {
  double tspan[2];
  const int32_t nargin = code(w.s[kNargin]);
  double *span = nullptr;
  if (KRN_GetMatrix(ctx, (nargin - 2) + kWorkingValues, nullptr, nullptr, &span, nullptr) != KRNOk)
    return KRNErrIllegal;
  tspan[0] = span[0];
  tspan[1] = span[1];
  const double tend = tspan[1], t = w.s[kT];
  // The end counts as reached within 10 eps of it (relative to its magnitude).
  const bool endReached = !(t < tend - 10 * kEps * std::fabs(tend));
  if (endReached) return finish(ctx, w, nargout);
  if (!(w.s[kH] >= w.s[kMinStep])) {
    // Never a silent short result: the early end is reported.
    trace(ctx, "Step size below MinStep: integration stopped at t=");
    traceReal(ctx, t);
    traceEol(ctx);
    return finish(ctx, w, nargout);
  }
  if (t + w.s[kH] > tend) w.s[kH] = tend - t;
  w.s[kStep] = 1;
  return callStage(ctx, w, tb, 1);
}

// Calls the output function with the last R output points: fun(PreArg..., tout, yout).
int32_t callOutputFunction(KRNContext *ctx, Work &w) {
  const int32_t nargin = code(w.s[kNargin]), extra = extraCount(nargin);
  const int32_t refine = code(w.s[kRefine]), n = w.n, cols = n + 1;
  const bool complex = w.s[kComplex] != 0;
  int32_t pre = 0;
  int32_t rc = KRNPickStructOpt(ctx, extra + kWorkingValues + 1, "PreArg", odeOptTable);
  if (rc == KRNOk) rc = KRN_ExplodeList(ctx, &pre);
  if (rc != KRNOk) return rc;
  double *times = nullptr, *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushMatrix(ctx, 1, refine, &times, nullptr)) != KRNOk) return rc;
  if ((rc = KRN_PushMatrix(ctx, refine, n, &re, complex ? &im : nullptr)) != KRNOk) return rc;
  Work now;
  if (!fetch(ctx, pre + 3, &now)) return KRNErrIllegal;
  const int32_t first = now.accRows - refine;
  for (int32_t r = 0; r < refine; ++r) {
    const int64_t row = int64_t{first + r} * cols;
    times[r] = now.accRe[row];
    for (int32_t i = 0; i < n; ++i) {
      re[int64_t{r} * n + i] = now.accRe[row + 1 + i];
      if (im) im[int64_t{r} * n + i] = now.accIm[row + 1 + i];
    }
  }
  now.s[kStep] = kOutputStep;
  return callUser(ctx, pre + 2, pre + 2);
}

// After a step was accepted or refused: the new step size, then the output function or the
// next step.
int32_t afterStep(KRNContext *ctx, Work &w, const Tableau &tb, double err, bool accepted,
                  int32_t nargout) {
  double fac = 0.5;
  if (err == 0) fac = 1.6;
  else if (err == err) fac = std::fmin(std::fmax(0.8 * std::pow(w.s[kRelTol] / err, tb.exponent), 0.5), 1.6);
  double h = fac * w.s[kH];
  if (h > w.s[kMaxStep]) h = w.s[kMaxStep];
  else h = std::fmax(h, kStepFloor * w.s[kT] + kStepFloor);
  w.s[kH] = h;
  const int32_t nargin = code(w.s[kNargin]);
  if (accepted && nargin >= 4) {
    const int32_t rc = KRNPickStructOpt(ctx, extraCount(nargin) + kWorkingValues, "OutputFcn", odeOptTable);
    if (rc != KRNOk) return rc;
    int32_t rows = 0, cols = 0;
    const bool none = KRN_GetMatrix(ctx, 0, &rows, &cols, nullptr, nullptr) == KRNOk && rows * int64_t{cols} == 0;
    if (!none) {
      if (!fetch(ctx, 1, &w)) return KRNErrIllegal;
      return callOutputFunction(ctx, w);
    }
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return continueOrFinish(ctx, w, tb, nargout);
}

// The derivative value of step code `step` (popped), stored as column `step` of K.
int32_t storeDerivative(KRNContext *ctx, Work &w, const Tableau &tb, int32_t step) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  int32_t rc = KRN_PopMatrix(ctx, &rows, &cols, &re, &im);
  if (rc != KRNOk) return rc;
  if (!fetch(ctx, 1, &w)) return KRNErrIllegal;
  if (cols != 1) return KRNErrBadSize;
  if (step == 0) {
    if (rows > w.n) return KRNErrBadSize;
    w.s[kRows] = rows;
  } else if (rows != code(w.s[kRows])) {
    return KRNErrBadSize;
  }
  w.s[kEvaluations] += 1;
  if (im) w.s[kComplex] = 1;
  for (int32_t i = 0; i < rows; ++i) {
    kr(w, tb, i, step) = re[i];
    ki(w, tb, i, step) = im ? im[i] : 0;
  }
  KRN_RemoveObjects(ctx, 0, 1); // the empty matrix below the result
  return fetch(ctx, 0, &w) ? KRNOk : KRNErrIllegal;
}

int32_t resume(KRNContext *ctx, int32_t nargin, int32_t nargout, const Tableau &tb) {
  int32_t rc = oneResult(ctx, nargin);
  if (rc != KRNOk) return rc;
  double *s = stateAt(ctx, 1 + kWorkingValues, kStateSize);
  if (s == nullptr) return KRNErrIllegal;
  const int32_t step = code(s[kStep]);
  Work w;
  if (step == kOutputStep) {
    uint8_t stop = 0;
    if ((rc = KRN_PopBoolean(ctx, &stop)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, 1); // the output function
    if (!fetch(ctx, 0, &w)) return KRNErrIllegal;
    if (stop) return finish(ctx, w, nargout);
    return continueOrFinish(ctx, w, tb, nargout);
  }
  if ((rc = storeDerivative(ctx, w, tb, step)) != KRNOk) return rc;
  if (step < tb.nst) {
    w.s[kStep] = step + 1;
    return callStage(ctx, w, tb, step + 1);
  }
  if (step == tb.nst) {
    w.s[kStep] = step + 1;
    return callStepEnd(ctx, w, tb);
  }
  // The error estimate decides; a step whose estimate is not a number fails.
  const double err = stepError(w, tb);
  const bool accepted = err < w.s[kRelTol];
  if (accepted) {
    w.s[kAccepted] += 1;
    if ((rc = acceptStep(ctx, w, tb)) != KRNOk) return rc;
  } else {
    w.s[kFailed] += 1;
  }
  return afterStep(ctx, w, tb, err, accepted, nargout);
}

// The event integrator gets the problem: the tableau as nine values below the caller's
// arguments, in a frame of the compiled template that runs as static code.
int32_t startEventIntegrator(KRNContext *ctx, int32_t nargin, int32_t nargout, const Tableau &tb) {
  int32_t rc = KRN_PushReal(ctx, tb.nst);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, tb.d);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, tb.exponent);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, tb.refine);
  struct Part {
    int32_t rows, cols;
    const double *data;
  };
  // A(i, j) = weight of stage i + 1 in stage j + 2 and the dense table (row = stage) have the
  // record's own order when stored row by row.
  const Part parts[] = {{1, tb.nst, tb.c},        {tb.nst + 1, 1, tb.b}, {tb.nst + 2, 1, tb.e},
                        {tb.nst, tb.nst, tb.a},   {tb.nst + 2, tb.d, tb.dense}};
  for (const Part &p : parts) {
    double *re = nullptr;
    if (rc == KRNOk) rc = KRN_PushMatrix(ctx, p.rows, p.cols, &re, nullptr);
    if (rc == KRNOk) std::memcpy(re, p.data, 8 * static_cast<size_t>(p.rows) * p.cols);
  }
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, nargin + 9, nargin);
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  const KRNBytecode *header = OdeEventTemplate();
  rc = KRNNewStackFrame(ctx, &caller, header, KRN_GetCurrentLibrary(ctx), 0, nargout, nargin + 9,
                        0, 0, 0);
  if (rc != KRNOk) return rc;
  ctx->codeRef = KRNCodeStatic;
  ctx->execState = 0;
  KRNChangeProgramCounterOffset(ctx, header + kOdeTemplateHeaderWords);
  ctx->errorFunction = -1;
  return KRNOk;
}

// True when the options (4th argument) ask for the event integrator.
int32_t wantsEvents(KRNContext *ctx, int32_t optsDepth, bool *events) {
  uint8_t past = 0;
  int32_t rc = KRNGetBooleanOpt(ctx, optsDepth, "Past", odeOptTable, 0, &past);
  if (rc != KRNOk) return rc;
  *events = past != 0;
  for (const char *name : {"Events", "EventTime"}) {
    if (*events) break;
    if ((rc = KRNPickStructOpt(ctx, optsDepth, name, odeOptTable)) != KRNOk) return rc;
    int32_t rows = 0, cols = 0;
    const bool empty = KRN_GetMatrix(ctx, 0, &rows, &cols, nullptr, nullptr) == KRNOk &&
                       rows * int64_t{cols} == 0;
    KRN_RemoveObjects(ctx, 0, 1);
    *events = !empty;
  }
  return KRNOk;
}

// A time span that does not go forward: the initial point is the whole result.
int32_t initialPointOnly(KRNContext *ctx, int32_t nargin, int32_t nargout, double t0) {
  int32_t rc = KRNOk, pushed = 0;
  for (int32_t k = 3; k <= nargout && rc == KRNOk; ++k, ++pushed) rc = KRN_PushEmptyArray(ctx);
  if (rc == KRNOk && nargout >= 2) {
    if ((rc = KRN_PickObjects(ctx, pushed + nargin - 3, 1)) == KRNOk) rc = KRN_Transpose(ctx);
    ++pushed;
  }
  if (rc == KRNOk && nargout >= 1) {
    rc = KRN_PushReal(ctx, t0);
    ++pushed;
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, pushed, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t start(KRNContext *ctx, int32_t nargin, int32_t nargout, const Tableau &tb) {
  int32_t rc = KRNOk;
  bool events = false;
  if (nargin >= 4 && (rc = wantsEvents(ctx, nargin - 4, &events)) != KRNOk) return rc;
  // tspan is [t0, tend] on both paths: the event integrator reads only its first two elements.
  int32_t rows = 0, cols = 0;
  double *span = nullptr;
  if ((rc = KRN_GetMatrix(ctx, nargin - 2, &rows, &cols, &span, nullptr)) != KRNOk) return rc;
  if (int64_t{rows} * cols != 2) return KRNErrBadSize;
  const double t0 = span[0], tend = span[1];
  // An infinite span cannot be stepped through (the steps would be infinite or never end).
  if (!(std::isfinite(t0) && std::isfinite(tend))) return KRNErrOutOfRangeArg;
  if (events) return startEventIntegrator(ctx, nargin, nargout, tb);
  double *y0Re = nullptr, *y0Im = nullptr;
  if ((rc = KRN_GetMatrix(ctx, nargin - 3, &rows, &cols, &y0Re, &y0Im)) != KRNOk) return rc;
  if (cols != 1) return KRNErrNonColumnVector;
  if (!(tend > t0)) return initialPointOnly(ctx, nargin, nargout, t0);
  double *s = nullptr;
  if ((rc = pushState(ctx, kStateSize, &s)) != KRNOk) return rc;
  s[kNargin] = nargin;
  s[kT] = t0;
  double h = (tend - t0) / 1e5, relTol = 1e-3, absTol = 1e-6, normControl = 0;
  double maxStep = (tend - t0) / 10, minStep = (tend - t0) / 1e6, refine = tb.refine, stats = 0;
  if (nargin >= 4) {
    const int32_t at = nargin - 3;
    struct Read {
      const char *name;
      double *to;
    };
    const Read reads[] = {{"RelTol", &relTol},   {"AbsTol", &absTol},   {"NormControl", &normControl},
                          {"MinStep", &minStep}, {"MaxStep", &maxStep}, {"InitialStep", &h},
                          {"Refine", &refine},   {"Stats", &stats}};
    for (const Read &r : reads)
      if ((rc = KRNGetRealOpt(ctx, at, r.name, odeOptTable, *r.to, r.to)) != KRNOk) return rc;
    if (relTol < kEps) relTol = kEps;
    absTol = std::fmax(absTol, kEps);
    if (minStep < kEps) minStep = kEps;
    if (maxStep < minStep) maxStep = minStep;
    if (h < minStep) h = minStep;
    refine = refine != refine ? 1 : std::trunc(std::fmin(std::fmax(refine, 1), kMaxRefine));
  }
  // The first step is bounded as every other step is: by MaxStep and by the end of the span.
  h = std::fmin(std::fmin(h, maxStep), tend - t0);
  s = stateAt(ctx, 0, kStateSize);
  s[kH] = h;
  s[kRelTol] = relTol;
  s[kThreshold] = absTol / relTol;
  s[kNormControl] = normControl != 0 ? 1 : 0;
  s[kMaxStep] = maxStep;
  s[kMinStep] = minStep;
  s[kRefine] = refine;
  s[kStats] = stats != 0 ? 1 : 0;

  if ((rc = KRN_GetMatrix(ctx, nargin - 2, &rows, &cols, &y0Re, &y0Im)) != KRNOk) return rc;
  const int32_t n = rows;
  s[kComplex] = y0Im != nullptr ? 1 : 0;
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushEmptyArray(ctx)) != KRNOk || (rc = KRN_PushEmptyArray(ctx)) != KRNOk) return rc;
  for (int32_t k = 0; k < 2; ++k) { // Y = y0, ynew
    if ((rc = KRN_PushMatrix(ctx, n, 1, &re, &im)) != KRNOk) return rc;
    KRN_GetMatrix(ctx, nargin + 1 + k, nullptr, nullptr, &y0Re, &y0Im);
    std::memcpy(re, y0Re, 8 * static_cast<size_t>(n));
    if (y0Im) std::memcpy(im, y0Im, 8 * static_cast<size_t>(n));
    else std::memset(im, 0, 8 * static_cast<size_t>(n));
  }
  if ((rc = KRN_PushMatrix(ctx, n, tb.stages(), &re, &im)) != KRNOk) return rc;
  std::memset(re, 0, 16 * static_cast<size_t>(n) * tb.stages());
  if ((rc = KRN_PushMatrix(ctx, 1, n + 1, &re, &im)) != KRNOk) return rc;
  Work w;
  if (!fetch(ctx, 0, &w)) return KRNErrIllegal;
  re[0] = t0;
  im[0] = 0;
  std::memcpy(re + 1, w.yRe, 8 * static_cast<size_t>(n));
  std::memcpy(im + 1, w.yIm, 8 * static_cast<size_t>(n));
  w.s[kStep] = 0;
  return callDerivative(ctx, w, t0, [&](double *yr, double *yi) {
    std::memcpy(yr, w.yRe, 8 * static_cast<size_t>(n));
    if (yi) std::memcpy(yi, w.yIm, 8 * static_cast<size_t>(n));
  });
}

} // namespace

// options = odeset(...), odeset(options, ...).
int32_t XF_OdeSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return KRNStructOptions(ctx, nargin, odeOptTable);
}

// [t, y, te, ye, ie] = ode45(fun, tspan, y0[, opts[, extra...]]) and ode23, the tableau given
// as user data.
int32_t XF_Ode(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const Tableau tb(static_cast<const double *>(userData));
  return nargin >= 0 ? start(ctx, nargin, nargout, tb) : resume(ctx, nargin, nargout, tb);
}
