// c2dm, d2cm, ss2tf and tf2ss: conversions of LTI models between continuous and discrete time
// and between transfer-function and state-space form, on plain double matrices (imaginary parts
// ignored).
//
// A transfer-function model is a numerator and a denominator with as many rows, one transfer
// function per row sharing the degrees; a state-space model is A, B, C, D. The argument count
// tells the forms apart: c2dm and d2cm take 3 or 4 arguments for a transfer function and 5 or
// 6 for a state-space model, a 4th or 6th being the method string. Every result is pushed over
// the arguments, scratch is taken from the free data stack after the pushes, and every stack
// address is fetched again after a push.
#include <algorithm>
#include <cmath>

#include "builtins/builtins.h"
#include "numerics/control/lti_functions.h"
#include "numerics/control/lti_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::at;

namespace {

// A matrix argument with its stored dimensions (an empty one keeps them, unlike matrixAt).
int32_t modelMatrixAt(KRNContext *ctx, int32_t depth, Matrix *a) {
  return KRN_GetMatrix(ctx, depth, &a->m, &a->n, &a->re, &a->im) == KRNOk ? KRNOk : KRNErrWrongType;
}

// ---- Methods ------------------------------------------------------------------------------------

// One row of a transfer function converted by a method: num (degree m) over den (degree n) into
// numD (null: denominator only) and denD. den may serve as work and be destroyed. 1, 0 or
// kRootsFailed.
using RowConversion = int32_t (*)(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD,
                                  double *denD, double *work);

int32_t tustinRow(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD, double *denD,
                  double *) {
  SubstRat(num, m, den, n, 2 / Ts, -2 / Ts, 1, 1, 1, numD, denD, den);
  return 1;
}

int32_t inverseTustinRow(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD, double *denD,
                         double *) {
  SubstRat(num, m, den, n, Ts, 2, -Ts, 2, 1, numD, denD, den);
  return 1;
}

int32_t zeroOrderHoldRow(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD, double *denD,
                         double *work) {
  return ContToDiscreteZOH(num, m, den, n, Ts, numD, denD, work);
}

int32_t firstOrderHoldRow(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD, double *denD,
                          double *work) {
  return ContToDiscreteFOH(num, m, den, n, Ts, numD, denD, work);
}

int32_t matchedRow(const double *num, int32_t m, double *den, int32_t n, double Ts, double *numD, double *denD,
                   double *work) {
  return ContToDiscreteZPMap(num, m, den, n, Ts, numD, denD, work);
}

int64_t noWork(int32_t) { return 0; }

// Columns of the discrete numerator of a transfer function with degrees n (den) and m (num).
int32_t fullColumns(int32_t n, int32_t) { return n + 1; }
int32_t zeroOrderHoldColumns(int32_t n, int32_t m) { return m == n ? n + 1 : n; }
int32_t matchedColumns(int32_t n, int32_t m) { return n > m ? n : m + 1; }

enum class StateSpaceForm { tustin, inverseTustin, zeroOrderHold, firstOrderHold, none };

struct Method {
  char letter;
  bool inverse;                      // a d2cm method
  RowConversion row;                 // the transfer-function form
  int32_t (*numeratorColumns)(int32_t n, int32_t m);
  int64_t (*rowWork)(int32_t n);     // scratch of one row, doubles
  StateSpaceForm stateSpace;
};

const Method kMethods[] = {
    {'t', false, tustinRow, fullColumns, noWork, StateSpaceForm::tustin},
    {'z', false, zeroOrderHoldRow, zeroOrderHoldColumns, ContToDiscreteZOHWorkSize, StateSpaceForm::zeroOrderHold},
    {'f', false, firstOrderHoldRow, fullColumns, ContToDiscreteFOHWorkSize, StateSpaceForm::firstOrderHold},
    {'m', false, matchedRow, matchedColumns, ContToDiscreteZPMapWorkSize, StateSpaceForm::none},
    {'t', true, inverseTustinRow, fullColumns, noWork, StateSpaceForm::inverseTustin},
};

const Method *findMethod(char letter, bool inverse) {
  for (const Method &method : kMethods)
    if (method.letter == letter && method.inverse == inverse) return &method;
  return nullptr;
}

// Removes the method string (when the argument count has one) and Ts from the top of the stack.
int32_t takeMethodAndPeriod(KRNContext *ctx, int32_t *nargin, bool inverse, const Method **method, double *Ts) {
  char letter = inverse ? 't' : 'z';
  if (*nargin == 4 || *nargin == 6) {
    if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongType;
    int32_t numel = 0;
    void *data = nullptr;
    if (const int32_t rc = KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, &data)) return rc;
    if (numel > 0) {
      const uint16_t first = *static_cast<const uint16_t *>(data);
      letter = first < 128 ? static_cast<char>(first) : '\0';
    }
    KRN_RemoveObjects(ctx, 0, 1);
    --*nargin;
  }
  *method = findMethod(letter, inverse);
  if (!*method) return KRNErrUnknownOption;
  if (const int32_t rc = KRN_PopReal(ctx, Ts)) return rc;
  --*nargin;
  return KRNOk;
}

// ---- Transfer-function form ---------------------------------------------------------------------

int32_t convertTransferFunction(KRNContext *ctx, int32_t nargout, const Method &method, double Ts) {
  if (nargout > 2) return KRNErrTooManyArgout;
  const bool withNumerator = nargout >= 2;
  Matrix den, num;
  if (const int32_t rc = matrixAt(ctx, 0, &den, KRNErrWrongType)) return rc;
  if (const int32_t rc = matrixAt(ctx, 1, &num, KRNErrWrongType)) return rc;
  // An improper model (more numerator than denominator coefficients) has no conversion.
  if (den.m != num.m || num.n > den.n) return KRNErrIncompatibleSize;
  const int32_t rows = den.m, n = den.n - 1, m = num.n - 1;
  const int32_t numColumns = rows > 0 ? method.numeratorColumns(n, m) : 0;
  Matrix denD, numD;
  if (const int32_t rc = numargs::pushZeros(ctx, rows, n + 1, false, &denD)) return rc;
  if (withNumerator)
    if (const int32_t rc = numargs::pushZeros(ctx, rows, numColumns, false, &numD)) return rc;
  const int32_t outputs = withNumerator ? 2 : 1;
  matrixAt(ctx, outputs, &den, KRNErrWrongType);
  matrixAt(ctx, outputs + 1, &num, KRNErrWrongType);
  matrixAt(ctx, outputs - 1, &denD, KRNErrWrongType);
  double *work = nullptr;
  if (rows > 0)
    if (const int32_t rc = numargs::scratch(ctx, method.rowWork(n), 0, &work)) return rc;
  for (int32_t k = 0; k < rows; ++k) {
    double *numRow = withNumerator ? numD.re + at(k, 0, numColumns) : nullptr;
    const int32_t rc = method.row(num.re + at(k, 0, m + 1), m, den.re + at(k, 0, n + 1), n, Ts, numRow,
                                  denD.re + at(k, 0, n + 1), work);
    if (rc == kRootsFailed) return KRNErrNoConvergence;
    if (rc == kNoFiniteMatch) return KRNErrOutOfRangeArg;
  }
  KRN_RemoveObjects(ctx, outputs, 2);
  return KRNOk;
}

// ---- State-space form ---------------------------------------------------------------------------

struct StateSpace {
  Matrix A, B, C, D;
  int32_t n = 0, m = 0, p = 0;
};

// A n x n, B n x m, C p x n with m and p from D. An empty B fits whenever n x m is empty, and
// so does an empty C for p x n (an empty matrix need not keep both dimensions).
int32_t checkStateSpace(StateSpace *s) {
  s->n = s->A.m;
  s->m = s->D.n;
  s->p = s->D.m;
  if (s->A.n != s->n) return KRNErrIncompatibleSize;
  const bool bFits = (s->B.m == s->n && s->B.n == s->m) || (s->B.empty() && (s->n == 0 || s->m == 0));
  const bool cFits = (s->C.m == s->p && s->C.n == s->n) || (s->C.empty() && (s->n == 0 || s->p == 0));
  return bFits && cFits ? KRNOk : KRNErrIncompatibleSize;
}

// The four model arguments at depths base (C), base+1 (D), base+2 (B) and base+3 (A).
int32_t readStateSpace(KRNContext *ctx, int32_t base, StateSpace *s) {
  if (const int32_t rc = modelMatrixAt(ctx, base, &s->C)) return rc;
  if (const int32_t rc = modelMatrixAt(ctx, base + 1, &s->D)) return rc;
  if (const int32_t rc = modelMatrixAt(ctx, base + 2, &s->B)) return rc;
  return modelMatrixAt(ctx, base + 3, &s->A);
}

// out = scale*out, elementwise.
void scaleBy(double *out, int64_t count, double scale) {
  for (int64_t k = 0; k < count; ++k) out[k] *= scale;
}

// W <- alpha*I + beta*A (n x n).
void shiftedIdentity(const double *A, int32_t n, double alpha, double beta, double *W) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) W[at(i, j, n)] = (i == j ? alpha : 0) + beta * A[at(i, j, n)];
}

// M <- W^-1 (W destroyed), in work after W: n doubles of pivots follow M.
double *inverseOf(double *W, int32_t n) {
  double *M = W + static_cast<int64_t>(n) * n;
  shiftedIdentity(W, n, 1, 0, M);
  BackDivRealMatrix(W, M, n, n, reinterpret_cast<uint32_t *>(M + static_cast<int64_t>(n) * n), 0);
  return M;
}

// Tustin: M = (I - A*Ts/2)^-1, Ad = (I + A*Ts/2)*M, Bd = M*B, Cd = Ts*C*M, Dd = D + 0.5*Cd*B.
// Its inverse: M = (I + Ad)^-1, Ac = (2/Ts)*(Ad - I)*M, Bc = 2*M*Bd, Cc = (2/Ts)*Cd*M,
// Dc = Dd - 0.5*Cd*Bc. work: 2n^2 + n doubles.
void bilinearStateSpace(const StateSpace &s, bool inverse, double Ts, double *Aout, double *Bout, double *Cout,
                        double *Dout, double *work) {
  const int32_t n = s.n, m = s.m, p = s.p;
  double *W = work;
  shiftedIdentity(s.A.re, n, 1, inverse ? 1 : -Ts / 2, W);
  const double *M = inverseOf(W, n);
  shiftedIdentity(s.A.re, n, inverse ? -1 : 1, inverse ? 1 : Ts / 2, W);
  MultRealMatrices(n, n, n, W, M, Aout);
  MultRealMatrices(n, n, m, M, s.B.re, Bout);
  MultRealMatrices(p, n, n, s.C.re, M, Cout);
  if (inverse) {
    scaleBy(Aout, static_cast<int64_t>(n) * n, 2 / Ts);
    scaleBy(Bout, static_cast<int64_t>(n) * m, 2);
    scaleBy(Cout, static_cast<int64_t>(p) * n, 2 / Ts);
  } else {
    scaleBy(Cout, static_cast<int64_t>(p) * n, Ts);
  }
  // D + 0.5*Cd*B forward, Dd - 0.5*Cd*Bc backward (Cd the given C backward).
  MultRealMatrices(p, n, m, inverse ? s.C.re : Cout, inverse ? Bout : s.B.re, Dout);
  const double half = inverse ? -0.5 : 0.5;
  for (int64_t k = 0, count = static_cast<int64_t>(p) * m; k < count; ++k) Dout[k] = s.D.re[k] + half * Dout[k];
}

int32_t convertStateSpace(KRNContext *ctx, int32_t nargout, const Method &method, double Ts) {
  KRN_RollObjectsN(ctx, 2, 1); // C above D: the final removal leaves Ad, Bd, Cd, Dd in order
  StateSpace s;
  if (const int32_t rc = readStateSpace(ctx, 0, &s)) return rc;
  if (const int32_t rc = checkStateSpace(&s)) return rc;
  if (method.stateSpace == StateSpaceForm::none) return KRNErrNotSupported;
  const int32_t n = s.n, m = s.m, p = s.p;
  Matrix Ad, Bd, Cd, Dd;
  switch (method.stateSpace) {
  case StateSpaceForm::tustin:
  case StateSpaceForm::inverseTustin: {
    const int32_t rows[4] = {p, p, n, n}, cols[4] = {m, n, m, n};
    for (int32_t k = 0; k < 4; ++k)
      if (const int32_t rc = numargs::pushZeros(ctx, rows[k], cols[k], false, nullptr)) return rc;
    readStateSpace(ctx, 4, &s);
    matrixAt(ctx, 0, &Ad, KRNErrWrongType);
    matrixAt(ctx, 1, &Bd, KRNErrWrongType);
    matrixAt(ctx, 2, &Cd, KRNErrWrongType);
    matrixAt(ctx, 3, &Dd, KRNErrWrongType);
    double *work = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, 2 * static_cast<int64_t>(n) * n + n, 0, &work)) return rc;
    bilinearStateSpace(s, method.stateSpace == StateSpaceForm::inverseTustin, Ts, Ad.re, Bd.re, Cd.re, Dd.re, work);
    KRN_RemoveObjects(ctx, 4, 4);
    break;
  }
  case StateSpaceForm::zeroOrderHold: {
    if (const int32_t rc = numargs::pushZeros(ctx, n, m, false, nullptr)) return rc;
    if (const int32_t rc = numargs::pushZeros(ctx, n, n, false, nullptr)) return rc;
    readStateSpace(ctx, 2, &s);
    matrixAt(ctx, 0, &Ad, KRNErrWrongType);
    matrixAt(ctx, 1, &Bd, KRNErrWrongType);
    double *work = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, SSContToDiscreteZOHWorkSize(n, m), 0, &work)) return rc;
    SSContToDiscreteZOH(s.A.re, s.B.re, n, m, Ts, Ad.re, Bd.re, work);
    KRN_RemoveObjects(ctx, 4, 2); // A and B: C and D are the discrete ones
    numargs::makeRealAt(ctx, 2);
    numargs::makeRealAt(ctx, 3);
    break;
  }
  case StateSpaceForm::firstOrderHold: {
    const int32_t rows[4] = {p, p, n, n}, cols[4] = {m, n, m, n};
    for (int32_t k = 0; k < 4; ++k)
      if (const int32_t rc = numargs::pushZeros(ctx, rows[k], cols[k], false, nullptr)) return rc;
    readStateSpace(ctx, 4, &s);
    matrixAt(ctx, 0, &Ad, KRNErrWrongType);
    matrixAt(ctx, 1, &Bd, KRNErrWrongType);
    matrixAt(ctx, 2, &Cd, KRNErrWrongType);
    matrixAt(ctx, 3, &Dd, KRNErrWrongType);
    std::copy_n(s.C.re, static_cast<int64_t>(p) * n, Cd.re);
    double *work = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, SSContToDiscreteFOHWorkSize(n, m), 0, &work)) return rc;
    SSContToDiscreteFOH(s.A.re, s.B.re, s.C.re, s.D.re, n, m, p, Ts, Ad.re, Bd.re, Dd.re, work, nullptr, nullptr);
    KRN_RemoveObjects(ctx, 4, 4);
    break;
  }
  case StateSpaceForm::none:
    break;
  }
  const int32_t count = std::min(numargs::outputCount(nargout), 4);
  KRN_RemoveObjects(ctx, count, 4 - count);
  return KRNOk;
}

int32_t convertModel(KRNContext *ctx, int32_t nargin, int32_t nargout, bool inverse) {
  const Method *method = nullptr;
  double Ts = 0;
  if (const int32_t rc = takeMethodAndPeriod(ctx, &nargin, inverse, &method, &Ts)) return rc;
  return nargin == 2 ? convertTransferFunction(ctx, nargout, *method, Ts) : convertStateSpace(ctx, nargout, *method, Ts);
}

// ---- ss2tf helpers ------------------------------------------------------------------------------

// A double truncated toward zero into the int32 range (NaN counts as beyond every input).
int32_t truncatedIndex(double x) {
  if (std::isnan(x) || x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

bool allZero(const Matrix &a) {
  for (int64_t k = 0; k < a.count(); ++k)
    if (a.re[k] != 0) return false;
  return true;
}

// Leading columns of the rows x cols matrix that are zero in every row (all but the last at most).
int32_t zeroLeadingColumns(const double *x, int32_t rows, int32_t cols) {
  int32_t lead = 0;
  while (lead + 1 < cols) {
    for (int32_t r = 0; r < rows; ++r)
      if (x[at(r, lead, cols)] != 0) return lead;
    ++lead;
  }
  return lead;
}

} // namespace

int32_t XF_C2dm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return convertModel(ctx, nargin, nargout, false);
}

int32_t XF_D2cm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return convertModel(ctx, nargin, nargout, true);
}

int32_t XF_SS2TF(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  int32_t iu = -1; // 0-based; below 0: not given
  if (nargin == 5) {
    int32_t numel = 0;
    if (const int32_t rc = KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel)) return rc;
    if (numel != 1) return KRNErrNonScalarArg;
    double x = 0;
    if (const int32_t rc = KRN_PopReal(ctx, &x)) return rc;
    const int32_t oneBased = truncatedIndex(x);
    iu = oneBased == INT32_MIN ? INT32_MIN : oneBased - 1;
  }
  // A, B, C, D from depth base + 3 up to depth base.
  StateSpace s;
  const auto readModel = [ctx, &s](int32_t base) {
    int32_t rc = modelMatrixAt(ctx, base, &s.D);
    if (rc == KRNOk) rc = modelMatrixAt(ctx, base + 1, &s.C);
    if (rc == KRNOk) rc = modelMatrixAt(ctx, base + 2, &s.B);
    if (rc == KRNOk) rc = modelMatrixAt(ctx, base + 3, &s.A);
    return rc;
  };
  if (const int32_t rc = readModel(0)) return rc;
  const Matrix &A = s.A, &B = s.B, &C = s.C, &D = s.D;
  const bool hasD = !D.empty();
  const int32_t n = A.m;
  if (A.n != n) return KRNErrIncompatibleSize;
  if (!B.empty() && !A.empty() && B.m != n) return KRNErrIncompatibleSize;
  if (hasD && !B.empty() && B.n != D.n) return KRNErrIncompatibleSize;
  if (!C.empty() && !A.empty() && C.n != n) return KRNErrIncompatibleSize;
  // Without states C is never read, so an empty one fits any D.
  if (hasD && C.m != D.m && !(C.empty() && n == 0)) return KRNErrIncompatibleSize;
  const int32_t m = hasD ? D.n : B.n, p = hasD ? D.m : C.m;
  const bool direct = hasD && !allZero(D);
  if (iu < 0) {
    if (m > 1) return KRNErrTooFewArgin;
    iu = 0;
  } else if (iu >= m) {
    return KRNErrIndexOutOfRange;
  }

  const bool withNumerator = nargout >= 2;
  const int32_t width = direct ? n + 1 : n;
  // An empty B of a model with states is no input coupling: zeros, with a column for input 0.
  const bool zeroB = B.empty() && n > 0;
  const int32_t kernelM = zeroB ? std::max(m, 1) : m;
  const int64_t numUnits = withNumerator ? static_cast<int64_t>(p) * width : 0;
  const int64_t bUnits = zeroB ? static_cast<int64_t>(n) * kernelM : 0;
  Matrix den;
  if (const int32_t rc = numargs::pushZeros(ctx, 1, n + 1, false, &den)) return rc;
  readModel(1);
  double *area = nullptr;
  if (const int32_t rc = numargs::scratch(ctx, SsToTfWorkSize(n) + numUnits + bUnits, numUnits, &area)) return rc;
  double *num = area + SsToTfWorkSize(n), *zeros = num + numUnits;
  std::fill_n(zeros, bUnits, 0.0);
  const double *Bk = zeroB ? zeros : s.B.re;
  const int32_t rc = SsToTf(s.A.re, Bk, s.C.re, direct ? s.D.re : nullptr, iu, n, kernelM, p, area,
                            withNumerator ? num : nullptr, den.re);
  if (rc == kRootsFailed) return KRNErrNoConvergence;
  if (withNumerator) {
    const int32_t lead = p > 0 ? zeroLeadingColumns(num, p, width) : 0;
    Matrix out;
    if (const int32_t push = numargs::pushZeros(ctx, p, width - lead, false, &out)) return push;
    for (int32_t r = 0; r < p; ++r)
      for (int32_t j = lead; j < width; ++j) out.re[at(r, j - lead, width - lead)] = num[at(r, j, width)];
  }
  KRN_RemoveObjects(ctx, withNumerator ? 2 : 1, 4);
  return KRNOk;
}

int32_t XF_TF2SS(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix den, num;
  if (const int32_t rc = matrixAt(ctx, 0, &den, KRNErrWrongType)) return rc;
  if (den.m != 1) return KRNErrNonRowVector;
  if (const int32_t rc = matrixAt(ctx, 1, &num, KRNErrWrongType)) return rc;
  const int32_t n = den.n - 1, p = num.m, degNum = num.n - 1;
  if (degNum > n) return KRNErrIncompatibleSize;
  const int32_t count = std::min(numargs::outputCount(nargout), 4);
  if (p == 0) {
    for (int32_t k = 0; k < count; ++k)
      if (const int32_t rc = KRN_PushEmptyArray(ctx)) return rc;
    KRN_RemoveObjects(ctx, count, 2);
    return KRNOk;
  }
  // D, C, B, A as far as asked for, A on top.
  const int32_t rows[4] = {n, n, p, p}, cols[4] = {n, 1, n, 1};
  for (int32_t k = count - 1; k >= 0; --k)
    if (const int32_t rc = numargs::pushZeros(ctx, rows[k], cols[k], false, nullptr)) return rc;
  Matrix out[4];
  for (int32_t k = 0; k < count; ++k) matrixAt(ctx, k, &out[k], KRNErrWrongType);
  matrixAt(ctx, count, &den, KRNErrWrongType);
  matrixAt(ctx, count + 1, &num, KRNErrWrongType);
  Tf2Ss(num.re, degNum, p, den.re, n, out[0].re, count > 1 ? out[1].re : nullptr, count > 2 ? out[2].re : nullptr,
        count > 3 ? out[3].re : nullptr);
  KRN_RemoveObjects(ctx, count, 2);
  return KRNOk;
}
