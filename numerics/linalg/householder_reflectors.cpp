// Householder reflectors: building (v, beta) from a strided vector, and applying H = I - beta*v*v'
// (complex: I - beta*v*v^H) from the left to a range of rows or from the right to a range of
// columns, as rank-one updates without forming H.
//
// A left update forms the row of column sums s_j = beta * sum_i v_i*A[i][j] in a fixed-size
// buffer on the C stack, a block of columns at a time, so that it runs along rows (the storage
// order) and vectorises; each sum still adds its terms in row order. A right update works on four
// rows at once, each with its own in-order dot product. No state, no allocation.
#include <cfloat>
#include <cmath>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"

namespace {

// Columns per block of the left updates. It sizes the stack buffer s (256 doubles) and sr/si in
// the complex form, so a row of width 600 is done as blocks of 256, 256 and 88.
constexpr int32_t kColumnBlock = 256;

// Row i starts i*stride doubles past A; the product is taken in 64 bits so that large matrices do
// not overflow int32.
inline double *rowAt(double *A, int32_t stride, int32_t i) { return A + static_cast<int64_t>(i) * stride; }

} // namespace

// Builds v (n contiguous doubles) and beta from x, read every stride elements, so that H = I -
// beta*v*v' sends x to -sign(x0)*||x||*e1, with sign(0) taken as +. Example x = (3, 4): mu = 4, v
// = (0.75, 1), sigma = 1.25, beta = 1/(1.25*2) = 0.4, v = (2, 1); then v'x = 10 and Hx = (3, 4) -
// 0.4*10*(2, 1) = (-5, 0).
void HouseholderReal(const double *x, int32_t n, int32_t stride, double *v, double *beta) {
  double mu = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = std::fabs(x[static_cast<int64_t>(i) * stride]);
    if (a > mu) mu = a;
  }
  if (mu == 0) { // a zero vector reflects to itself: H = I
    for (int32_t i = 0; i < n; ++i) v[i] = 0;
    *beta = 1;
    return;
  }
  // Dividing by the largest magnitude keeps every v_i in [-1, 1] with one of them at 1, so the sum
  // of squares lies between 1 and n and neither overflows nor underflows.
  const double scale = 1 / mu;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    v[i] = x[static_cast<int64_t>(i) * stride] * scale;
    sum += v[i] * v[i];
  }
  // H does not depend on the scale of v, because beta below equals 2/(v'v) and so scales inversely
  // with it.
  const double sigma = std::sqrt(sum);
  *beta = 1 / (sigma * (sigma + std::fabs(v[0])));
  // v0 moves away from zero by sigma, taking v0's own sign so nothing cancels; afterwards v'v =
  // 2*sigma*(sigma + |v0|), which is why beta was formed from the old |v0|.
  v[0] = v[0] >= 0 ? v[0] + sigma : v[0] - sigma;
}

// Complex form: v and beta with H = I - beta*v*v^H sending x to -(x0/|x0|)*||x||*e1, or to
// -||x||*e1 when x0 = 0. Parts are read every stride elements and written contiguously to vre and
// vim.
void HouseholderComplex(const double *xre, const double *xim, int32_t n, int32_t stride, double *vre,
                        double *vim, double *beta) {
  // mu2 is the largest squared modulus. When it is a normal double, 1/sqrt(mu2) scales the largest
  // element to modulus 1.
  double mu2 = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = static_cast<int64_t>(i) * stride;
    const double a = xre[k] * xre[k] + xim[k] * xim[k];
    if (a > mu2) mu2 = a;
  }
  // The reflector does not depend on the scale of v, only the sum of squares must not leave the
  // range: where the squares themselves did, the largest part sets a power-of-two scale instead.
  int32_t exponent = 0;
  // Out of range includes mu2 == 0, so an all-zero x reaches the zero test below through mu2 = mu
  // = 0.
  const bool squaresInRange = mu2 >= DBL_MIN && mu2 <= DBL_MAX;
  if (!squaresInRange) {
    double mu = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t k = static_cast<int64_t>(i) * stride;
      mu = std::fmax(mu, std::fmax(std::fabs(xre[k]), std::fabs(xim[k])));
    }
    mu2 = mu;
    // For a nonzero finite mu, scaling by 2^-exponent brings the largest part into [1, 2) exactly;
    // exponent stays 0 otherwise.
    if (mu > 0 && std::isfinite(mu)) exponent = std::ilogb(mu);
  }
  if (mu2 == 0) {
    for (int32_t i = 0; i < n; ++i) vre[i] = vim[i] = 0;
    *beta = 1;
    return;
  }
  const double scale = 1 / std::sqrt(mu2);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = static_cast<int64_t>(i) * stride;
    // Both branches scale every element by the same real factor, which changes beta but not H.
    vre[i] = squaresInRange ? xre[k] * scale : std::ldexp(xre[k], -exponent);
    vim[i] = squaresInRange ? xim[k] * scale : std::ldexp(xim[k], -exponent);
    sum += vre[i] * vre[i] + vim[i] * vim[i];
  }
  const double sigma = std::sqrt(sum);
  const double abs0 = std::sqrt(vre[0] * vre[0] + vim[0] * vim[0]);
  *beta = 1 / (sigma * (sigma + abs0));
  // With v0 = 0 any phase serves, and the real one is taken.
  if (vre[0] == 0 && vim[0] == 0) {
    vre[0] = sigma;
  } else {
    // f = 1 + sigma/|v0| adds sigma times the unit phase of v0, the complex counterpart of the
    // real sign rule, so the first element never cancels.
    const double f = 1 + sigma / abs0;
    vre[0] *= f;
    vim[0] *= f;
  }
}

namespace numkernel {

// Applies H from the left to rows first..last-1 within columns colFirst..colLast-1: s_j = beta *
// sum_i v_i*A[i][j], then A[i][j] -= s_j*v_i, with v[0] belonging to row first. All sums of a
// block are finished before any element of it changes, since each sum reads every row that the
// second loop writes.
NUM_KERNEL_VARIANTS
void reflectRows(double *A, int32_t stride, const double *v, double beta, int32_t first, int32_t last,
                 int32_t colFirst, int32_t colLast) {
  double s[kColumnBlock];
  for (int32_t c0 = colFirst; c0 < colLast; c0 += kColumnBlock) {
    const int32_t cn = colLast - c0 < kColumnBlock ? colLast - c0 : kColumnBlock;
    // The buffer is reused from block to block, so it is cleared for each.
    for (int32_t j = 0; j < cn; ++j) s[j] = 0;
    for (int32_t i = first; i < last; ++i) {
      const double vi = v[i - first];
      const double *row = rowAt(A, stride, i) + c0;
      for (int32_t j = 0; j < cn; ++j) s[j] += vi * row[j];
    }
    for (int32_t j = 0; j < cn; ++j) s[j] *= beta;
    for (int32_t i = first; i < last; ++i) {
      const double vi = v[i - first];
      double *row = rowAt(A, stride, i) + c0;
      for (int32_t j = 0; j < cn; ++j) row[j] -= s[j] * vi;
    }
  }
}

// Applies H from the right to columns first..last-1 of rows rowFirst..rowLast-1: per row s = beta
// * sum_j A[i][j]*v_j, then A[i][j] -= s*v_j. An empty or reversed column range returns at once.
NUM_KERNEL_VARIANTS
void reflectColumns(double *A, int32_t stride, const double *v, double beta, int32_t first, int32_t last,
                    int32_t rowFirst, int32_t rowLast) {
  const int32_t len = last - first;
  if (len <= 0) return;
  int32_t i = rowFirst;
  // Rows in groups of four share each load of v. Each sum still runs over j in order, so a row
  // gets the same result here as in the tail loop. Example rows 0..9: rows 0-3 and 4-7 go here,
  // rows 8 and 9 below.
  for (; i + 4 <= rowLast; i += 4) {
    double *r0 = rowAt(A, stride, i) + first, *r1 = r0 + stride, *r2 = r1 + stride, *r3 = r2 + stride;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int32_t j = 0; j < len; ++j) {
      s0 += r0[j] * v[j];
      s1 += r1[j] * v[j];
      s2 += r2[j] * v[j];
      s3 += r3[j] * v[j];
    }
    s0 *= beta;
    s1 *= beta;
    s2 *= beta;
    s3 *= beta;
    for (int32_t j = 0; j < len; ++j) {
      r0[j] -= s0 * v[j];
      r1[j] -= s1 * v[j];
      r2[j] -= s2 * v[j];
      r3[j] -= s3 * v[j];
    }
  }
  for (; i < rowLast; ++i) {
    double *r = rowAt(A, stride, i) + first;
    double s = 0;
    for (int32_t j = 0; j < len; ++j) s += r[j] * v[j];
    s *= beta;
    for (int32_t j = 0; j < len; ++j) r[j] -= s * v[j];
  }
}

// Complex left update with H = I - beta*v*v^H: s_j = beta * sum_i conj(v_i)*A[i][j], then A[i][j]
// -= s_j*v_i, blocked over columns like the real form.
NUM_KERNEL_VARIANTS
void reflectRowsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                        double beta, int32_t first, int32_t last, int32_t colFirst, int32_t colLast) {
  double sr[kColumnBlock], si[kColumnBlock];
  for (int32_t c0 = colFirst; c0 < colLast; c0 += kColumnBlock) {
    const int32_t cn = colLast - c0 < kColumnBlock ? colLast - c0 : kColumnBlock;
    for (int32_t j = 0; j < cn; ++j) sr[j] = si[j] = 0;
    for (int32_t i = first; i < last; ++i) {
      const double a = vre[i - first], b = vim[i - first];
      const double *xr = rowAt(Are, stride, i) + c0, *xi = rowAt(Aim, stride, i) + c0;
      for (int32_t j = 0; j < cn; ++j) { // conj(v_i) * A[i][j]
        sr[j] += a * xr[j] + b * xi[j];
        si[j] += a * xi[j] - b * xr[j];
      }
    }
    for (int32_t j = 0; j < cn; ++j) {
      sr[j] *= beta;
      si[j] *= beta;
    }
    for (int32_t i = first; i < last; ++i) {
      const double a = vre[i - first], b = vim[i - first];
      double *xr = rowAt(Are, stride, i) + c0, *xi = rowAt(Aim, stride, i) + c0;
      for (int32_t j = 0; j < cn; ++j) { // s_j * v_i
        xr[j] -= sr[j] * a - si[j] * b;
        xi[j] -= sr[j] * b + si[j] * a;
      }
    }
  }
}

// Complex right update A*H, a row at a time: s_i = beta * sum_j A[i][j]*v_j, then A[i][j] -=
// s_i*conj(v_j).
NUM_KERNEL_VARIANTS
void reflectColumnsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                           double beta, int32_t first, int32_t last, int32_t rowFirst, int32_t rowLast) {
  const int32_t len = last - first;
  if (len <= 0) return;
  for (int32_t i = rowFirst; i < rowLast; ++i) {
    double *xr = rowAt(Are, stride, i) + first, *xi = rowAt(Aim, stride, i) + first;
    double sr = 0, si = 0;
    for (int32_t j = 0; j < len; ++j) { // A[i][j] * v_j
      sr += xr[j] * vre[j] - xi[j] * vim[j];
      si += xr[j] * vim[j] + xi[j] * vre[j];
    }
    sr *= beta;
    si *= beta;
    for (int32_t j = 0; j < len; ++j) { // s_i * conj(v_j)
      xr[j] -= sr * vre[j] + si * vim[j];
      xi[j] -= si * vre[j] - sr * vim[j];
    }
  }
}

// Keeps four partial sums, lane l taking terms whose index k has k mod 4 = l, and adds the tail
// into lane 0. The order differs from a plain running sum, so results can differ in the last bits.
// Example n = 6: lane 0 sums x0y0, x4y4 and x5y5.
NUM_KERNEL_VARIANTS double dot(const double *x, const double *y, int32_t n) {
  double part[4] = {0, 0, 0, 0};
  int32_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (int32_t l = 0; l < 4; ++l) part[l] += x[k + l] * y[k + l];
  for (; k < n; ++k) part[0] += x[k] * y[k];
  return (part[0] + part[2]) + (part[1] + part[3]);
}

// Sums conj(a_k)*b_k into sr + i*si, one term at a time in order.
void conjugateDot(const double *ar, const double *ai, const double *br, const double *bi, int32_t n, double *sr,
                  double *si) {
  double r = 0, i = 0;
  for (int32_t k = 0; k < n; ++k) {
    r += ar[k] * br[k] + ai[k] * bi[k];
    i += ar[k] * bi[k] - ai[k] * br[k];
  }
  *sr = r;
  *si = i;
}

// Replaces the row-major n x n Q by its conjugate transpose, or by its plain transpose when Qim is
// null. Each pair below and above the diagonal is swapped once with its imaginary parts negated,
// and diagonal imaginary parts are negated in place.
void transposeInPlace(double *Q, double *Qim, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (Qim) Qim[static_cast<int64_t>(i) * n + i] = -Qim[static_cast<int64_t>(i) * n + i];
    for (int32_t j = i + 1; j < n; ++j) {
      const int64_t a = static_cast<int64_t>(i) * n + j, b = static_cast<int64_t>(j) * n + i;
      const double t = Q[a];
      Q[a] = Q[b];
      Q[b] = t;
      if (Qim) {
        const double u = Qim[a];
        Qim[a] = -Qim[b];
        Qim[b] = -u;
      }
    }
  }
}

namespace {

// Right update for a reflector of length L (2 or 3 as instantiated here) on columns
// first..first+L-1; for L = 2, v[2] and each row's third element are not read.
template <int L>
NUM_KERNEL_VARIANTS void shortColumns(double *A, int32_t stride, const double *v, double beta, int32_t first,
                                      int32_t rowFirst, int32_t rowLast) {
  const double v0 = v[0], v1 = v[1], v2 = L == 3 ? v[2] : 0;
  int32_t i = rowFirst;
  for (; i + 4 <= rowLast; i += 4) { // four rows' sums side by side, all loads before any store
    double *x[4] = {rowAt(A, stride, i) + first, rowAt(A, stride, i + 1) + first, rowAt(A, stride, i + 2) + first,
                    rowAt(A, stride, i + 3) + first};
    double a[4][3], s[4];
    for (int r = 0; r < 4; ++r) {
      a[r][0] = x[r][0];
      a[r][1] = x[r][1];
      a[r][2] = L == 3 ? x[r][2] : 0;
    }
    for (int r = 0; r < 4; ++r) {
      s[r] = a[r][0] * v0 + a[r][1] * v1;
      if (L == 3) s[r] += a[r][2] * v2;
      s[r] *= beta;
    }
    for (int r = 0; r < 4; ++r) {
      x[r][0] = a[r][0] - s[r] * v0;
      x[r][1] = a[r][1] - s[r] * v1;
      if (L == 3) x[r][2] = a[r][2] - s[r] * v2;
    }
  }
  // Rows left after the groups of four. The sum adds terms in the same order as above, so both
  // paths agree.
  for (; i < rowLast; ++i) {
    double *x = rowAt(A, stride, i) + first;
    double s = x[0] * v0 + x[1] * v1;
    if (L == 3) s += x[2] * v2;
    s *= beta;
    x[0] -= s * v0;
    x[1] -= s * v1;
    if (L == 3) x[2] -= s * v2;
  }
}

// Four doubles as one value, kept in a vector register where the processor has one; loads and
// stores at any double's alignment. Never passed by value across a function boundary.
typedef double Quad __attribute__((vector_size(32)));
// aligned(8) lowers the required alignment to that of a double, so a load from r + j is valid at
// any column. may_alias allows reading and writing storage declared as double through this type.
typedef double UnalignedQuad __attribute__((vector_size(32), aligned(8), may_alias));

// Left update for the L rows first..first+L-1 over columns colFirst..colLast-1: per column s =
// beta * sum_l w_l*A[l][j], then A[l][j] -= s*w_l. Entries of w past L stay 0 and are unused.
template <int L>
NUM_KERNEL_VARIANTS void shortRows(double *A, int32_t stride, const double *v, double beta, int32_t first,
                                   int32_t colFirst, int32_t colLast) {
  double *r[3];
  double w[3] = {0, 0, 0};
  for (int l = 0; l < L; ++l) {
    r[l] = rowAt(A, stride, first + l);
    w[l] = v[l];
  }
  int32_t j = colFirst;
  // Four columns per vector. The lanes are independent columns, each summed over l in the same
  // order as the scalar tail.
  for (; j + 4 <= colLast; j += 4) {
    Quad s = {0, 0, 0, 0}, x[3];
    for (int l = 0; l < L; ++l) {
      x[l] = *reinterpret_cast<const UnalignedQuad *>(r[l] + j);
      s += w[l] * x[l];
    }
    s *= beta;
    for (int l = 0; l < L; ++l) *reinterpret_cast<UnalignedQuad *>(r[l] + j) = x[l] - s * w[l];
  }
  for (; j < colLast; ++j) {
    double s = 0;
    for (int l = 0; l < L; ++l) s += w[l] * r[l][j];
    s *= beta;
    for (int l = 0; l < L; ++l) r[l][j] -= s * w[l];
  }
}

// Complex left update for L rows. With conjugate set the vector is taken as conj(v) (b holds
// -vim), applying I - beta*conj(v)*v^T instead of I - beta*v*v^H.
template <int L>
NUM_KERNEL_VARIANTS void shortRowsComplex(double *Are, double *Aim, int32_t stride, const double *vre,
                                          const double *vim, double beta, int32_t first, int32_t colFirst,
                                          int32_t colLast, bool conjugate) {
  double *re[3], *im[3];
  double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
  const double sign = conjugate ? -1 : 1;
  for (int l = 0; l < L; ++l) {
    re[l] = rowAt(Are, stride, first + l);
    im[l] = rowAt(Aim, stride, first + l);
    a[l] = vre[l];
    b[l] = sign * vim[l];
  }
  // s = sum of conj(w_l) * A[l][j], then A[l][j] -= beta * s * w_l; four columns at a time.
  int32_t j = colFirst;
  for (; j + 4 <= colLast; j += 4) {
    Quad sr = {0, 0, 0, 0}, si = sr, xr[3], xi[3];
    for (int l = 0; l < L; ++l) {
      xr[l] = *reinterpret_cast<const UnalignedQuad *>(re[l] + j);
      xi[l] = *reinterpret_cast<const UnalignedQuad *>(im[l] + j);
      sr += a[l] * xr[l] + b[l] * xi[l];
      si += a[l] * xi[l] - b[l] * xr[l];
    }
    sr *= beta;
    si *= beta;
    for (int l = 0; l < L; ++l) {
      *reinterpret_cast<UnalignedQuad *>(re[l] + j) = xr[l] - (sr * a[l] - si * b[l]);
      *reinterpret_cast<UnalignedQuad *>(im[l] + j) = xi[l] - (sr * b[l] + si * a[l]);
    }
  }
  for (; j < colLast; ++j) {
    double sr = 0, si = 0;
    for (int l = 0; l < L; ++l) {
      sr += a[l] * re[l][j] + b[l] * im[l][j];
      si += a[l] * im[l][j] - b[l] * re[l][j];
    }
    sr *= beta;
    si *= beta;
    for (int l = 0; l < L; ++l) {
      re[l][j] -= sr * a[l] - si * b[l];
      im[l][j] -= sr * b[l] + si * a[l];
    }
  }
}

// Complex right update on L columns, as in reflectColumnsComplex, with the loop over l fixed by
// the template.
template <int L>
NUM_KERNEL_VARIANTS void shortColumnsComplex(double *Are, double *Aim, int32_t stride, const double *vre,
                                             const double *vim, double beta, int32_t first, int32_t rowFirst,
                                             int32_t rowLast) {
  for (int32_t i = rowFirst; i < rowLast; ++i) {
    double *xr = rowAt(Are, stride, i) + first, *xi = rowAt(Aim, stride, i) + first;
    double sr = 0, si = 0; // sum of A[i][l] * v_l
    for (int l = 0; l < L; ++l) {
      sr += xr[l] * vre[l] - xi[l] * vim[l];
      si += xr[l] * vim[l] + xi[l] * vre[l];
    }
    sr *= beta;
    si *= beta;
    for (int l = 0; l < L; ++l) { // A[i][l] -= s * conj(v_l)
      xr[l] -= sr * vre[l] + si * vim[l];
      xi[l] -= si * vre[l] - sr * vim[l];
    }
  }
}

} // namespace

// len 3 selects the three-term kernel; any other len, not only 2, runs the two-term one.
void reflectShortRows(double *A, int32_t stride, const double *v, double beta, int32_t len, int32_t first,
                      int32_t colFirst, int32_t colLast) {
  if (len == 3) shortRows<3>(A, stride, v, beta, first, colFirst, colLast);
  else shortRows<2>(A, stride, v, beta, first, colFirst, colLast);
}

void reflectShortColumns(double *A, int32_t stride, const double *v, double beta, int32_t len, int32_t first,
                         int32_t rowFirst, int32_t rowLast) {
  if (len == 3) shortColumns<3>(A, stride, v, beta, first, rowFirst, rowLast);
  else shortColumns<2>(A, stride, v, beta, first, rowFirst, rowLast);
}

void reflectShortRowsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                             double beta, int32_t len, int32_t first, int32_t colFirst, int32_t colLast,
                             bool conjugate) {
  if (len == 3) shortRowsComplex<3>(Are, Aim, stride, vre, vim, beta, first, colFirst, colLast, conjugate);
  else shortRowsComplex<2>(Are, Aim, stride, vre, vim, beta, first, colFirst, colLast, conjugate);
}

void reflectShortColumnsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                                double beta, int32_t len, int32_t first, int32_t rowFirst, int32_t rowLast) {
  if (len == 3) shortColumnsComplex<3>(Are, Aim, stride, vre, vim, beta, first, rowFirst, rowLast);
  else shortColumnsComplex<2>(Are, Aim, stride, vre, vim, beta, first, rowFirst, rowLast);
}

// Fills the row-major n x n Q with the identity; the element count is formed in 64 bits.
void setIdentity(double *Q, int32_t n) {
  for (int64_t k = 0, count = static_cast<int64_t>(n) * n; k < count; ++k) Q[k] = 0;
  for (int32_t i = 0; i < n; ++i) Q[static_cast<int64_t>(i) * n + i] = 1;
}

} // namespace numkernel

// A is dense row-major rows x cols, so the stride is cols. H acts on rows first..last-1 across
// every column, with v of length last - first.
void HouseholderRealMultL(double *A, int32_t rows, int32_t cols, const double *v, double beta, int32_t first,
                          int32_t last) {
  numkernel::reflectRows(A, cols, v, beta, first, last, 0, cols);
}

// Same layout as above; H acts from the right on columns first..last-1 of every row.
void HouseholderRealMultR(double *A, int32_t rows, int32_t cols, const double *v, double beta, int32_t first,
                          int32_t last) {
  numkernel::reflectColumns(A, cols, v, beta, first, last, 0, rows);
}

// Complex left form over the two planes, which share the stride cols.
void HouseholderComplexMultL(double *Are, double *Aim, int32_t rows, int32_t cols, const double *vre,
                             const double *vim, double beta, int32_t first, int32_t last) {
  numkernel::reflectRowsComplex(Are, Aim, cols, vre, vim, beta, first, last, 0, cols);
}

// Complex right form: columns first..last-1 of every row, with conj(v) in the update.
void HouseholderComplexMultR(double *Are, double *Aim, int32_t rows, int32_t cols, const double *vre,
                             const double *vim, double beta, int32_t first, int32_t last) {
  numkernel::reflectColumnsComplex(Are, Aim, cols, vre, vim, beta, first, last, 0, rows);
}
