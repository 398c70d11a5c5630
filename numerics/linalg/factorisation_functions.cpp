// The factorisation functions of the language: expm, balance, chol, lu, hess, qr, householder
// and householderapply. Each reads its matrix from the value stack, runs the kernel on the
// value's own storage or on pushed outputs, and leaves the outputs in place of the arguments.
//
// Functions that transform their argument in place return it as an output (balance, chol, hess,
// householderapply, lu with one output); the others push their outputs first, take scratch
// above them and copy what the kernel leaves. Shape and type errors come before any push. hess
// of a matrix with an Inf or NaN element answers as numerics/linalg/non_finite_forms.h says.
#include <cstring>
#include <initializer_list>

#include "builtins/builtins.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/linalg/non_finite_forms.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::outputCount;
using numargs::pushZeros;
using numargs::scratch;
using numargs::at;
using numargs::emptyOutputs;

namespace {

// The square matrix on top for functions that retry on other types (44) and need a square
// argument (26); empty matrices pass.
int32_t squareOnTop(KRNContext *ctx, Matrix *a) {
  // A value that is not a matrix gives KRNErrWrongArgTypes before any shape test, and an empty
  // matrix passes whatever its dimensions.
  if (const int32_t rc = matrixAt(ctx, 0, a, KRNErrWrongArgTypes)) return rc;
  return a->empty() || a->square() ? KRNOk : KRNErrNonSquare;
}

// The first character of the string at depth (0 for an empty string); 43 for other values.
int32_t optionLetter(KRNContext *ctx, int32_t depth, char *letter) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  // A value that cannot be converted returns the conversion's error code; an empty string leaves
  // letter 0, which callers take as no option given.
  if (const int32_t rc = KRN_ConvertStringInPlace(ctx, depth, &text, &len)) return rc;
  *letter = len > 0 ? static_cast<char>(text[0]) : 0;
  return KRNOk;
}

} // namespace

int32_t XF_Expm(KRNContext *ctx, int32_t, int32_t, void *) {
  Matrix a;
  if (const int32_t rc = squareOnTop(ctx, &a)) return rc;
  // An empty argument stays on the stack unchanged as its own result.
  if (a.empty()) return KRNOk;
  const int32_t n = a.n;
  const bool complex = a.complex();
  Matrix e;
  if (const int32_t rc = pushZeros(ctx, n, n, complex, &e)) return rc;
  double *work = nullptr;
  const int64_t square = static_cast<int64_t>(n) * n;
  // Scratch is n + 2n² doubles for a real matrix and 2n + 4n² for a complex one, so 21 or 42 for n
  // = 3.
  if (const int32_t rc = scratch(ctx, complex ? 2 * n + 4 * square : n + 2 * square, 0, &work)) return rc;
  // The argument is read again after the pushes, now at depth 1 below e.
  matrixAt(ctx, 1, &a, KRNErrWrongType);
  if (complex) ExpmComplex(a.re, n, e.re, work);
  else ExpmReal(a.re, n, e.re, work);
  // Dropping the argument under e leaves the exponential in its place.
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Balance(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix a;
  if (const int32_t rc = squareOnTop(ctx, &a)) return rc;
  const bool withT = outputCount(nargout) >= 2;
  const int32_t n = a.n;
  Matrix t;
  // T is pushed before the empty check, so an empty argument still comes back with an empty T
  // above it.
  if (withT)
    if (const int32_t rc = pushZeros(ctx, n, n, false, &t)) return rc;
  if (n == 0) return KRNOk;
  double *d = nullptr;
  if (const int32_t rc = scratch(ctx, n, 0, &d)) return rc;
  // The argument lies below T when T was pushed.
  matrixAt(ctx, withT ? 1 : 0, &a, KRNErrWrongType);
  // The argument is balanced in place, and the scaling factors go into d; with two outputs they
  // fill T's diagonal, whose other entries stay zero from pushZeros.
  BalanceMatrix(a.re, a.im, n, d);
  if (withT)
    for (int32_t i = 0; i < n; ++i) t.re[at(i, i, n)] = d[i];
  return KRNOk;
}

int32_t XF_Chol(KRNContext *ctx, int32_t, int32_t, void *) {
  Matrix a;
  if (const int32_t rc = squareOnTop(ctx, &a)) return rc;
  // The argument is factored in place; a zero from the kernel becomes KRNErrBadArg.
  const int32_t ok = a.complex() ? CholeskyComplex(a.re, a.im, a.n) : CholeskyReal(a.re, a.n);
  return ok ? KRNOk : KRNErrBadArg;
}

int32_t XF_Lu(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  const int32_t outs = outputCount(nargout);
  // With one output an empty argument is its own result; with two or three, emptyOutputs supplies
  // them.
  if (a.empty()) return outs == 1 ? KRNOk : emptyOutputs(ctx, outs);
  const int32_t m = a.m, n = a.n, k = m < n ? m : n;
  const bool complex = a.complex();
  if (outs == 1) {
    double *perm = nullptr;
    // m doubles of scratch are used as m int32 pivot indices.
    if (const int32_t rc = scratch(ctx, m, 0, &perm)) return rc;
    // With one output the argument, overwritten by the kernel, is the result.
    if (complex) LuComplex(a.re, a.im, m, n, reinterpret_cast<int32_t *>(perm));
    else LuReal(a.re, m, n, reinterpret_cast<int32_t *>(perm));
    return KRNOk;
  }
  // Outputs deepest first: P (three outputs), U (k x n), L (m x k).
  Matrix P, U, L;
  if (outs == 3)
    if (const int32_t rc = pushZeros(ctx, m, m, false, &P)) return rc;
  if (const int32_t rc = pushZeros(ctx, k, n, complex, &U)) return rc;
  if (const int32_t rc = pushZeros(ctx, m, k, complex, &L)) return rc;
  double *scratchArea = nullptr;
  if (const int32_t rc = scratch(ctx, m, 0, &scratchArea)) return rc;
  int32_t *perm = reinterpret_cast<int32_t *>(scratchArea);
  // The argument now lies below the outs pushed outputs.
  matrixAt(ctx, outs, &a, KRNErrWrongType);
  if (complex) LuComplex(a.re, a.im, m, n, perm);
  else LuReal(a.re, m, n, perm);
  const int64_t uPlane = U.count(), lPlane = L.count(), aPlane = a.count();
  for (int32_t i = 0; i < m; ++i) {
    // With two outputs, row i of the lower factor is written to row perm[i]; with three it stays
    // in place and P carries the permutation.
    const int32_t row = outs == 2 ? perm[i] : i; // two outputs: L is row-permuted
    // Row i takes a unit diagonal and the entries the kernel left to its left in the argument, up
    // to column k-1; indexing is row-major with stride n in the argument and k in L.
    for (int32_t j = 0; j < k && j <= i; ++j) {
      const double re = j == i ? 1 : a.re[at(i, j, n)], im = j == i || !complex ? 0 : a.im[at(i, j, n)];
      L.re[at(row, j, k)] = re;
      // The imaginary part goes lPlane doubles past the real one, into L's imaginary plane.
      if (complex) L.re[lPlane + at(row, j, k)] = im;
    }
  }
  // U is the upper trapezoid of the first k rows of the argument, diagonal included.
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = i; j < n; ++j) {
      U.re[at(i, j, n)] = a.re[at(i, j, n)];
      if (complex) U.re[uPlane + at(i, j, n)] = a.re[aPlane + at(i, j, n)];
    }
  if (outs == 3)
    for (int32_t i = 0; i < m; ++i) P.re[at(i, perm[i], m)] = 1;
  // Removing the argument at depth outs leaves the outputs in its place.
  KRN_RemoveObjects(ctx, outs, 1);
  return KRNOk;
}

int32_t XF_Hess(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix a;
  if (const int32_t rc = squareOnTop(ctx, &a)) return rc;
  const bool withP = outputCount(nargout) >= 2;
  const int32_t n = a.n;
  const bool complex = a.complex();
  Matrix p;
  // P is pushed before the empty check, so an empty argument still yields an empty P.
  if (withP)
    if (const int32_t rc = pushZeros(ctx, n, n, complex, &p)) return rc;
  if (n == 0) return KRNOk;
  // A non-finite matrix is not reduced: if zeroOutsideBand finds it already Hessenberg, it is kept
  // as H with P the identity; otherwise fillNaN overwrites H and, when wanted, P.
  if (!numlinalg::allFinite(a)) { // an upper Hessenberg H with P = I, or NaN
    matrixAt(ctx, withP ? 1 : 0, &a, KRNErrWrongType);
    const bool hessenberg = numlinalg::zeroOutsideBand(a, 1, n);
    if (!hessenberg) numlinalg::fillNaN(a.re, a.im, n, 1);
    if (withP && hessenberg) numlinalg::setIdentity(p.re, p.im, n);
    else if (withP) numlinalg::fillNaN(p.re, p.im, n, n - 1);
    return KRNOk;
  }
  double *work = nullptr;
  if (const int32_t rc = scratch(ctx, complex ? HessenbergComplexScratch(n) : HessenbergRealScratch(n), 0, &work)) return rc;
  // The argument is read again under P after the pushes; the blocked kernel reduces it in place
  // and forms P only when it is wanted.
  matrixAt(ctx, withP ? 1 : 0, &a, KRNErrWrongType);
  if (complex) HessenbergComplexBlocked(a.re, a.im, n, withP ? p.re : nullptr, withP ? p.im : nullptr, work);
  else HessenbergRealBlocked(a.re, n, withP ? p.re : nullptr, work);
  return KRNOk;
}

int32_t XF_Qr(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  bool economy = false;
  // A second argument is a logical where false selects the economy form; it is removed so the
  // matrix is back on top.
  if (nargin == 2) {
    uint8_t full = 1;
    if (const int32_t rc = KRN_GetBoolean(ctx, 0, &full)) return rc;
    economy = full == 0;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongType)) return rc;
  const int32_t outs = outputCount(nargout);
  if (a.empty()) return outs == 1 ? KRNOk : emptyOutputs(ctx, outs);
  const int32_t m = a.m, n = a.n;
  // Only an economy request on a tall matrix changes the shapes, making R n x n and Q m x n.
  const bool complex = a.complex(), cut = economy && m > n;
  const int32_t rRows = cut ? n : m, qCols = cut ? n : m;
  // QrRealBlocked takes no permutation, so real input uses it only when E is not requested.
  const bool blocked = !complex && outs != 3; // no pivoting: the reflectors go in panels
  const int64_t workUnits = complex ? 2 * static_cast<int64_t>(m) + n : blocked ? QrRealBlockedScratch(m, n) : static_cast<int64_t>(m) + n;
  if (outs == 1) {
    Matrix r;
    if (cut)
      if (const int32_t rc = pushZeros(ctx, rRows, n, complex, &r)) return rc;
    double *work = nullptr;
    if (const int32_t rc = scratch(ctx, workUnits, 0, &work)) return rc;
    matrixAt(ctx, cut ? 1 : 0, &a, KRNErrWrongType);
    if (complex) QrComplex(a.re, a.im, m, n, nullptr, nullptr, nullptr, work);
    else QrRealBlocked(a.re, m, n, nullptr, work);
    // Without an economy cut, the factored argument itself is the single output.
    if (!cut) return KRNOk;
    // Rows are stored with stride n, so the first n*n doubles are the top n rows: for m = 5 and n
    // = 3, the 9 values of rows 0 .. 2.
    std::memcpy(r.re, a.re, sizeof(double) * static_cast<size_t>(r.count()));
    if (complex) std::memcpy(r.im, a.im, sizeof(double) * static_cast<size_t>(r.count()));
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  // Outputs deepest first: E (three outputs), R, Q.
  Matrix e, r, q;
  if (outs == 3)
    if (const int32_t rc = pushZeros(ctx, economy ? 1 : n, n, false, &e)) return rc;
  if (const int32_t rc = pushZeros(ctx, rRows, n, complex, &r)) return rc;
  if (const int32_t rc = pushZeros(ctx, m, qCols, complex, &q)) return rc;
  // With an economy cut the kernel still forms the full m x m Q, in scratch, and only its first n
  // columns are copied to q.
  const int64_t fullQ = cut ? numargs::unitsOf(m, m, complex) : 0;
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, workUnits + (outs == 3 ? n : 0) + fullQ, 0, &area)) return rc;
  // Scratch holds the kernel's work first, then n doubles used as int32 perm when E is wanted,
  // then the full Q when cut; without a cut the kernel writes straight into q.
  double *work = area, *qRe = cut ? area + workUnits + (outs == 3 ? n : 0) : q.re;
  double *qIm = complex ? (cut ? qRe + static_cast<int64_t>(m) * m : q.im) : nullptr;
  int32_t *perm = outs == 3 ? reinterpret_cast<int32_t *>(area + workUnits) : nullptr;
  matrixAt(ctx, outs, &a, KRNErrWrongType);
  if (complex) QrComplex(a.re, a.im, m, n, qRe, qIm, perm, work);
  else if (blocked) QrRealBlocked(a.re, m, n, qRe, work);
  else QrReal(a.re, m, n, qRe, perm, work);
  // The leading r.count() doubles of the argument are its top rRows rows, which is all of it when
  // there is no cut.
  std::memcpy(r.re, a.re, sizeof(double) * static_cast<size_t>(r.count()));
  if (complex) std::memcpy(r.im, a.im, sizeof(double) * static_cast<size_t>(r.count()));
  if (cut)
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) {
        q.re[at(i, j, n)] = qRe[at(i, j, m)];
        if (complex) q.im[at(i, j, n)] = qIm[at(i, j, m)];
      }
  if (outs == 3)
    for (int32_t j = 0; j < n; ++j) {
      // Economy E holds 1-based column indices, so perm = {1, 0} gives [2 1]; full E has a 1 in
      // row perm[j] of column j.
      if (economy) e.re[j] = perm[j] + 1;
      else e.re[at(perm[j], j, n)] = 1;
    }
  // Removing the argument under the outs outputs leaves them in its place.
  KRN_RemoveObjects(ctx, outs, 1);
  return KRNOk;
}

int32_t XF_Householder(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix x;
  if (const int32_t rc = matrixAt(ctx, 0, &x, KRNErrWrongArgTypes)) return rc;
  const bool withBeta = outputCount(nargout) >= 2;
  // For an empty x, beta = 1 is pushed and swapped under x, so the empty x becomes u on top with
  // beta beneath it, the same order the nonempty path leaves.
  if (x.empty()) { // u = [] and beta = 1
    if (!withBeta) return KRNOk;
    if (const int32_t rc = KRN_PushReal(ctx, 1)) return rc;
    KRN_SwapObjects(ctx, 2);
    return KRNOk;
  }
  if (x.n != 1) return KRNErrNonColumnVector;
  const int32_t n = x.m;
  // beta is pushed first, so it is deepest, and it is filled in after the kernel runs.
  if (withBeta)
    if (const int32_t rc = KRN_PushReal(ctx, 1)) return rc;
  Matrix u;
  if (const int32_t rc = pushZeros(ctx, n, 1, x.complex(), &u)) return rc;
  // x lies below u, and also below beta when beta was pushed.
  matrixAt(ctx, withBeta ? 2 : 1, &x, KRNErrWrongType);
  double beta = 1;
  if (x.complex()) HouseholderComplex(x.re, x.im, n, 1, u.re, u.im, &beta);
  else HouseholderReal(x.re, n, 1, u.re, &beta);
  if (withBeta) {
    Matrix b;
    // The beta object sits just beneath u.
    matrixAt(ctx, 1, &b, KRNErrWrongType);
    b.re[0] = beta;
  }
  KRN_RemoveObjects(ctx, withBeta ? 2 : 1, 1);
  return KRNOk;
}

int32_t XF_Householderapply(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  bool left = true;
  // From deepest, the arguments are A, u, beta and an optional side string.
  if (nargin == 4) {
    char side = 0;
    if (const int32_t rc = optionLetter(ctx, 0, &side)) return rc;
    // Only the first letter is checked; an empty string and 'l' both apply from the left.
    if (side != 0 && side != 'l' && side != 'r') return KRNErrUnknownOption;
    left = side != 'r';
    KRN_RemoveObjects(ctx, 0, 1);
  }
  double beta = 0;
  if (const int32_t rc = KRN_GetReal(ctx, 0, &beta)) return rc;
  Matrix u, a;
  if (const int32_t rc = matrixAt(ctx, 1, &u, KRNErrWrongType)) return rc;
  if (const int32_t rc = matrixAt(ctx, 2, &a, KRNErrWrongType)) return rc;
  // u may be empty; otherwise it must be a column whose length is A's row count for a left
  // application or its column count for a right one.
  if (!u.empty() && u.n != 1) return KRNErrNonColumnVector;
  const int32_t length = u.empty() ? 0 : u.m;
  if (length != (left ? a.m : a.n)) return KRNErrIncompatibleSize;
  KRN_RemoveObjects(ctx, 0, 1); // beta
  // A complex u needs a complex A, which is at depth 1 once beta is gone.
  if (u.complex() && !a.complex()) {
    if (const int32_t rc = numargs::makeComplexAt(ctx, 1)) return rc;
  }
  // Both are read again after the removal and the possible conversion.
  matrixAt(ctx, 0, &u, KRNErrWrongType);
  matrixAt(ctx, 1, &a, KRNErrWrongType);
  const int32_t m = a.m, n = a.n;
  if (length > 0) {
    if (u.complex()) {
      if (left) HouseholderComplexMultL(a.re, a.im, m, n, u.re, u.im, beta, 0, m);
      else HouseholderComplexMultR(a.re, a.im, m, n, u.re, u.im, beta, 0, n);
    } else {
      // A real reflector acts on each plane of A separately; a real A has no imaginary plane, so
      // that pass is skipped.
      for (double *plane : {a.re, a.im}) {
        if (!plane) continue;
        if (left) HouseholderRealMultL(plane, m, n, u.re, beta, 0, m);
        else HouseholderRealMultR(plane, m, n, u.re, beta, 0, n);
      }
    }
  }
  // Dropping u leaves the transformed A as the result.
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}
