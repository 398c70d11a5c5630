// margin and dmargin: gain and phase margins of a loop transfer function num/den (rows of
// coefficients) under unity negative feedback, continuous or discrete with period Ts.
//
// Outputs: the gain-margin interval [gm0, gm1], the phase margin in radians (empty when the
// loop has no gain crossover), the frequencies [wgm0, wgm1] of the gain margins and that of the
// phase margin, frequencies divided by Ts. An unstable closed loop gives empty matrices, a loop
// with a coefficient that is not a finite number NaN in every output.
#include "numerics/control/lti_functions.h"
#include "numerics/control/lti_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;

namespace {

// Phase margins of at least this are the kernels' mark for "no gain crossover".
constexpr double kPhaseMarginShown = 5;

int32_t pushRow(KRNContext *ctx, double a, double b) {
  double *re = nullptr;
  if (const int32_t rc = KRN_PushMatrix(ctx, 1, 2, &re, nullptr)) return rc;
  re[0] = a;
  re[1] = b;
  return KRNOk;
}

int32_t pushScalarOrEmpty(KRNContext *ctx, bool shown, double x) {
  return shown ? KRN_PushReal(ctx, x) : KRN_PushEmptyArray(ctx);
}

// A polynomial argument: a plain double matrix of one row.
int32_t rowAt(KRNContext *ctx, int32_t depth, Matrix *p) {
  if (const int32_t rc = matrixAt(ctx, depth, p, KRNErrWrongType)) return rc;
  return p->m == 1 ? KRNOk : KRNErrNonRowVector;
}

int32_t COrDMargins(KRNContext *ctx, int32_t nargin, int32_t nargout, bool discrete) {
  double Ts = 1;
  if (nargin == 3) {
    int32_t numel = 0;
    if (const int32_t rc = KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel)) return rc;
    if (numel != 1) return KRNErrNonSquare;
    if (const int32_t rc = KRN_PopReal(ctx, &Ts)) return rc;
  }
  Matrix den, num;
  if (const int32_t rc = rowAt(ctx, 0, &den)) return rc;
  if (const int32_t rc = rowAt(ctx, 1, &num)) return rc;
  // Leading zero coefficients are no part of the degree: [0 1 1] is s + 1, whose closed loop
  // would otherwise count as having lost its leading term.
  int32_t degDen = den.n - 1, degNum = num.n - 1;
  const double *denRe = den.re, *numRe = num.re;
  while (degDen > 0 && denRe[0] == 0) ++denRe, --degDen;
  while (degNum > 0 && numRe[0] == 0) ++numRe, --degNum;
  // A denominator of zeros has no degree: every numerator's is above it, as for the plots.
  if (degNum > degDen || denRe[0] == 0) return KRNErrIncompatibleSize;
  double *work = nullptr;
  const int64_t units = discrete ? CalcDMarginsWorkSize(degDen) : CalcMarginsWorkSize(degDen);
  if (const int32_t rc = numargs::scratch(ctx, units, 0, &work)) return rc;
  double pm = 0, wpm = 0, gm[2] = {0, 0}, wgm[2] = {0, 0};
  const int32_t stable = discrete ? CalcDMargins(denRe, degDen, numRe, degNum, &pm, &wpm, gm, wgm, work)
                                  : CalcMargins(denRe, degDen, numRe, degNum, &pm, &wpm, gm, wgm, work);
  KRN_RemoveObjects(ctx, 0, 2);

  const int32_t count = numargs::outputCount(nargout);
  const bool crossover = !(pm >= kPhaseMarginShown); // a NaN (unknown) margin is shown
  for (int32_t k = count; k >= 1; --k) {
    int32_t rc = KRNOk;
    if (!stable) rc = KRN_PushEmptyArray(ctx);
    else if (k == 4) rc = pushScalarOrEmpty(ctx, crossover, wpm / Ts);
    else if (k == 3) rc = pushRow(ctx, wgm[0] / Ts, wgm[1] / Ts);
    else if (k == 2) rc = pushScalarOrEmpty(ctx, crossover, pm);
    else rc = pushRow(ctx, gm[0], gm[1]);
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

} // namespace

int32_t XF_Margin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return COrDMargins(ctx, nargin, nargout, false);
}

int32_t XF_DMargin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return COrDMargins(ctx, nargin, nargout, true);
}
