// The decompositions of the language: svd (values, or U, S and V in the full or economy form),
// eig (eigenvalues, or eigenvectors V and eigenvalues D) and schur (the real or complex Schur
// form, with U on request).
//
// eig takes three paths: the complex Schur form for a complex matrix, the tridiagonal QL
// iteration for an exactly symmetric real one (ascending, orthonormal vectors), the real QR
// iteration otherwise. With two outputs the
// last two paths sort the eigenvalues and take the eigenvectors of each group of (nearly) equal
// eigenvalues as the right singular vectors of A - lambda*I belonging to its smallest singular
// values, one decomposition per group.
#include <cmath>
#include <cstring>

#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/full_svd.h"
#include "numerics/linear_algebra_functions.h"
#include "numerics/stack_arguments.h"
#include "numerics/svd_kernels.h"
#include "runtime/error_codes.h"
#include "runtime/shell_sort.h"
#include "runtime/try_catch.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::outputCount;
using numargs::pushZeros;
using numargs::scratch;
using numargs::at;
using numargs::emptyOutputs;

namespace {

// Copies the rows x cols leading block of src (row length srcCols) into dst (row length cols).
void copyLeading(const double *src, int32_t srcCols, double *dst, int32_t rows, int32_t cols) {
  for (int32_t i = 0; i < rows; ++i) std::memcpy(dst + at(i, 0, cols), src + at(i, 0, srcCols), sizeof(double) * static_cast<size_t>(cols));
}

bool exactlySymmetric(const double *a, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      if (!(a[at(i, j, n)] == a[at(j, i, n)])) return false;
  return true;
}

bool anyNonzero(const double *x, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (x[i] != 0) return true;
  return false;
}

} // namespace

int32_t XF_Svd(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "C[?") != KRNOk) return KRNErrWrongArgTypes;
  const int32_t outs = outputCount(nargout);
  if (outs == 2 || (outs == 1 && nargin == 2)) return KRNErrTooFewArgout;
  bool full = true;
  if (nargin == 2) {
    uint8_t flag = 1;
    if (const int32_t rc = KRN_GetBoolean(ctx, 0, &flag)) return rc;
    full = flag != 0;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  if (a.empty()) return outs == 1 ? KRNOk : emptyOutputs(ctx, outs);
  const int32_t m = a.m, n = a.n, k = m < n ? m : n;
  const bool complex = a.complex();
  if (outs == 1) {
    Matrix s;
    if (const int32_t rc = pushZeros(ctx, k, 1, false, &s)) return rc;
    double *area = nullptr;
    const int64_t units = complex ? n + 4 * static_cast<int64_t>(m) * n + 5 * static_cast<int64_t>(n) + 1 : 2 * static_cast<int64_t>(n);
    if (const int32_t rc = scratch(ctx, units, 0, &area)) return rc;
    matrixAt(ctx, 1, &a, KRNErrWrongType);
    const int32_t ok = complex ? SvdComplex(a.re, a.im, m, n, area, area + n) : SvdRealValues(a.re, m, n, area, area + n);
    if (!ok) return KRNErrNoConvergence;
    std::memcpy(s.re, area, sizeof(double) * static_cast<size_t>(k));
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  // Outputs deepest first: V, S, U.
  const int32_t uCols = full ? m : k, sRows = full ? m : k, sCols = full ? n : k, vCols = full ? n : k;
  Matrix V, S, U;
  if (const int32_t rc = pushZeros(ctx, n, vCols, complex, &V)) return rc;
  if (const int32_t rc = pushZeros(ctx, sRows, sCols, false, &S)) return rc;
  if (const int32_t rc = pushZeros(ctx, m, uCols, complex, &U)) return rc;
  const int64_t uUnits = numargs::unitsOf(m, m, complex), vUnits = numargs::unitsOf(n, n, complex);
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, uUnits + vUnits + k + numsvd::fullSvdScratch(m, n, complex), 0, &area)) return rc;
  double *uRe = area, *vRe = area + uUnits, *s = vRe + vUnits, *work = s + k;
  double *uIm = complex ? uRe + static_cast<int64_t>(m) * m : nullptr, *vIm = complex ? vRe + static_cast<int64_t>(n) * n : nullptr;
  matrixAt(ctx, 3, &a, KRNErrWrongType);
  if (!numsvd::fullSvd(a.re, a.im, m, n, uRe, uIm, s, vRe, vIm, work)) return KRNErrNoConvergence;
  copyLeading(uRe, m, U.re, m, uCols);
  copyLeading(vRe, n, V.re, n, vCols);
  if (complex) {
    copyLeading(uIm, m, U.im, m, uCols);
    copyLeading(vIm, n, V.im, n, vCols);
  }
  for (int32_t i = 0; i < k; ++i) S.re[at(i, i, sCols)] = s[i];
  KRN_RemoveObjects(ctx, 3, 1);
  return KRNOk;
}

namespace {

// Eigenvalues of the n x n A (Aim null when real) into er, ei without changing A; work: a copy
// of A (n^2, 2n^2 complex) and n (2n complex) more.
bool eigenvaluesOf(const double *Are, const double *Aim, int32_t n, double *er, double *ei, double *work) {
  const int64_t square = static_cast<int64_t>(n) * n;
  std::memcpy(work, Are, sizeof(double) * static_cast<size_t>(square));
  if (!Aim) return EigReal(work, n, reinterpret_cast<int32_t *>(work + square), er, ei) != 0;
  std::memcpy(work + square, Aim, sizeof(double) * static_cast<size_t>(square));
  if (!SchurComplex(work, work + square, n, nullptr, nullptr, work + 2 * square)) return false;
  for (int32_t i = 0; i < n; ++i) {
    er[i] = work[at(i, i, n)];
    ei[i] = work[square + at(i, i, n)];
  }
  return true;
}

// [V, D] of a complex or nonsymmetric real A on top, with D and V pushed above it (complex).
int32_t eigenvectors(KRNContext *ctx, int32_t n) {
  Matrix a, D, V;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  const bool complexA = a.complex();
  if (const int32_t rc = pushZeros(ctx, n, n, true, &D)) return rc;
  if (const int32_t rc = pushZeros(ctx, n, n, true, &V)) return rc;
  const int64_t square = static_cast<int64_t>(n) * n;
  // er, ei; then the eigenvalue stage (copy of A, 2n more) or the vector stage (A - lambda*I,
  // the right singular vectors, the values and the decomposition's work), which follow each other.
  const int64_t valueStage = 2 * square + 2 * n;
  const int64_t vectorStage = 4 * square + n + numsvd::fullSvdScratch(n, n, true);
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, 2 * static_cast<int64_t>(n) + (valueStage > vectorStage ? valueStage : vectorStage), 0, &area))
    return rc;
  double *er = area, *ei = area + n, *stage = area + 2 * n;
  matrixAt(ctx, 2, &a, KRNErrWrongType);
  if (!eigenvaluesOf(a.re, a.im, n, er, ei, stage)) return KRNErrNoConvergence;
  const bool complexValues = anyNonzero(ei, n);
  if (complexValues) ShellSortCplx(er, ei, n, 1, 0);
  else ShellSort1(er, n, 1, 0);

  double *mRe = stage, *mIm = stage + square, *vRe = stage + 2 * square, *vIm = stage + 3 * square;
  double *s = stage + 4 * square, *work = s + n;
  const double tolScale = n * kNumEps;
  for (int32_t k = 0; k < n;) {
    if (KRN_CheckAbort(ctx)) return KRNErrHalted; // one decomposition per group: long for large n
    const double lr = er[k], li = ei[k];
    const double tol = tolScale * (std::fabs(lr) + std::fabs(li) + 10);
    int32_t g = 1;
    while (k + g < n && std::fabs(er[k + g] - lr) + std::fabs(ei[k + g] - li) < tol) ++g;
    const bool complexM = complexA || li != 0;
    std::memcpy(mRe, a.re, sizeof(double) * static_cast<size_t>(square));
    if (complexM) {
      if (complexA) std::memcpy(mIm, a.im, sizeof(double) * static_cast<size_t>(square));
      else std::memset(mIm, 0, sizeof(double) * static_cast<size_t>(square));
    }
    for (int32_t i = 0; i < n; ++i) {
      mRe[at(i, i, n)] -= lr;
      if (complexM) mIm[at(i, i, n)] -= li;
    }
    if (!numsvd::fullSvd(mRe, complexM ? mIm : nullptr, n, n, nullptr, nullptr, s, vRe, vIm, work)) return KRNErrNoConvergence;
    for (int32_t c = 0; c < g; ++c) // the last g right singular vectors
      for (int32_t i = 0; i < n; ++i) {
        V.re[at(i, k + c, n)] = vRe[at(i, n - g + c, n)];
        V.im[at(i, k + c, n)] = complexM ? vIm[at(i, n - g + c, n)] : 0;
      }
    k += g;
  }
  for (int32_t i = 0; i < n; ++i) {
    D.re[at(i, i, n)] = er[i];
    D.im[at(i, i, n)] = ei[i];
  }
  if (!complexA && !complexValues) KRN_RealPart(ctx);
  if (!complexValues) numargs::makeRealAt(ctx, 1);
  KRN_RemoveObjects(ctx, 2, 1);
  return KRNOk;
}

// Eigenvalues of a real symmetric A in ascending order, with V and D on request.
int32_t symmetricEigen(KRNContext *ctx, int32_t n, bool withVectors) {
  Matrix a, D, V, e;
  if (withVectors) {
    if (const int32_t rc = pushZeros(ctx, n, n, false, &D)) return rc;
    if (const int32_t rc = pushZeros(ctx, n, n, false, &V)) return rc;
  } else if (const int32_t rc = pushZeros(ctx, n, 1, false, &e)) {
    return rc;
  }
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, n + EigSymmetricScratch(n), 0, &area)) return rc;
  const int32_t outputs = withVectors ? 2 : 1;
  matrixAt(ctx, outputs, &a, KRNErrWrongType);
  double *d = withVectors ? area : e.re;
  if (!EigSymmetric(a.re, n, d, withVectors ? V.re : nullptr, area + n)) return KRNErrNoConvergence;
  if (withVectors)
    for (int32_t i = 0; i < n; ++i) D.re[at(i, i, n)] = d[i];
  KRN_RemoveObjects(ctx, outputs, 1);
  return KRNOk;
}

// Eigenvalues alone of a complex or nonsymmetric real A, in the order the kernel finds them.
int32_t eigenvaluesOnly(KRNContext *ctx, int32_t n, bool complexA) {
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, 3 * static_cast<int64_t>(n), 2 * static_cast<int64_t>(n), &area)) return rc;
  double *er = area, *ei = area + n;
  Matrix a;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  if (complexA) {
    if (!SchurComplex(a.re, a.im, n, nullptr, nullptr, area)) return KRNErrNoConvergence;
    // The diagonal is read into er, ei after the kernel is done with its work area.
    for (int32_t i = 0; i < n; ++i) {
      er[i] = a.re[at(i, i, n)];
      ei[i] = a.im[at(i, i, n)];
    }
  } else if (!EigReal(a.re, n, reinterpret_cast<int32_t *>(area + 2 * n), er, ei)) {
    return KRNErrNoConvergence;
  }
  const bool complexValues = anyNonzero(ei, n);
  Matrix e;
  if (const int32_t rc = pushZeros(ctx, n, 1, complexValues, &e)) return rc;
  std::memcpy(e.re, er, sizeof(double) * static_cast<size_t>(n));
  if (complexValues) std::memcpy(e.im, ei, sizeof(double) * static_cast<size_t>(n));
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

} // namespace

int32_t XF_Eig(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  if (!a.empty() && !a.square()) return KRNErrNonSquare;
  const bool withVectors = outputCount(nargout) >= 2;
  if (a.empty()) return withVectors ? emptyOutputs(ctx, 2) : KRNOk;
  const int32_t n = a.n;
  if (!a.complex() && exactlySymmetric(a.re, n)) return symmetricEigen(ctx, n, withVectors);
  return withVectors ? eigenvectors(ctx, n) : eigenvaluesOnly(ctx, n, a.complex());
}

int32_t XF_Schur(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  bool complexForm = false;
  if (nargin == 2) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
    const char letter = len > 0 ? static_cast<char>(text[0]) : 'r';
    if (letter != 'c' && letter != 'r') return KRNErrUnknownOption;
    complexForm = letter == 'c';
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongType)) return rc;
  if (!a.empty() && !a.square()) return KRNErrNonSquare;
  const bool withU = outputCount(nargout) >= 2;
  const int32_t n = a.n;
  Matrix u;
  if (withU)
    if (const int32_t rc = pushZeros(ctx, n, n, a.complex(), &u)) return rc;
  if (n == 0) return KRNOk;
  double *work = nullptr;
  const int64_t workLen = SchurScratch(n);
  if (const int32_t rc = scratch(ctx, workLen, 0, &work)) return rc;
  const int32_t tDepth = withU ? 1 : 0;
  matrixAt(ctx, tDepth, &a, KRNErrWrongType);
  if (a.complex())
    return SchurComplex(a.re, a.im, n, withU ? u.re : nullptr, withU ? u.im : nullptr, work, workLen) ? KRNOk
                                                                                                      : KRNErrNoConvergence;
  uint8_t complexBlock = 0;
  if (!SchurReal(a.re, n, withU ? u.re : nullptr, &complexBlock, work, workLen)) return KRNErrNoConvergence;
  if (!complexForm || !complexBlock) return KRNOk;
  if (const int32_t rc = numargs::makeComplexAt(ctx, tDepth)) return rc;
  if (withU)
    if (const int32_t rc = numargs::makeComplexAt(ctx, 0)) return rc;
  matrixAt(ctx, tDepth, &a, KRNErrWrongType);
  if (withU) matrixAt(ctx, 0, &u, KRNErrWrongType);
  SchurRealToComplex(a.re, a.im, withU ? u.re : nullptr, withU ? u.im : nullptr, n);
  return KRNOk;
}
