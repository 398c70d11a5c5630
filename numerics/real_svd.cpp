// The singular value decomposition of a real m x n matrix by the Golub-Reinsch algorithm:
// Householder bidiagonalisation (diagonal in w, superdiagonal in rv1), accumulation of the right
// (V) and left (U, over A) transformations, and implicit-shift QR sweeps on the bidiagonal with
// Givens rotations, at most 30 sweeps per value; then the values are sorted in descending order
// with their vectors.
//
// The column steps of the reduction form their column dot products a block of columns at a time
// in a buffer on the C stack, running along rows (each sum still adds its terms in row order).
// A value that has not converged after 30 sweeps makes the kernel answer 0 at once. A matrix
// beyond the safe range is scaled by a power of two first (see svd_kernels.h).
#include <cmath>

#include "numerics/reflector_updates.h"
#include "numerics/svd_kernels.h"
#include "runtime/shell_sort.h"

namespace {

constexpr int32_t kSweeps = 30;
constexpr int32_t kColumnBlock = 256;

inline double signOf(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// sqrt(a^2 + b^2) without overflow; 0 when both are 0.
double pythag(double a, double b) {
  const double absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) {
    const double r = absb / absa;
    return absa * std::sqrt(1 + r * r);
  }
  if (absb == 0) return 0;
  const double r = absa / absb;
  return absb * std::sqrt(1 + r * r);
}

struct Matrix {
  double *a;
  int32_t cols;
  double &operator()(int32_t i, int32_t j) const { return a[static_cast<int64_t>(i) * cols + j]; }
  double *row(int32_t i) const { return a + static_cast<int64_t>(i) * cols; }
};

// For every column j in first .. last-1: s_j = sum_{k=kFirst}^{kLast-1} X(k, src)*X(k, j) (in k
// order), then X(k, j) += f(s_j, j)*X(k, src) for k = uFirst .. kLast-1.
template <typename Factor>
NUM_KERNEL_VARIANTS void columnUpdate(Matrix X, int32_t src, int32_t first, int32_t last, int32_t kFirst, int32_t kLast,
                                      int32_t uFirst, Factor factor) {
  double s[kColumnBlock];
  for (int32_t c0 = first; c0 < last; c0 += kColumnBlock) {
    const int32_t cn = last - c0 < kColumnBlock ? last - c0 : kColumnBlock;
    for (int32_t j = 0; j < cn; ++j) s[j] = 0;
    for (int32_t k = kFirst; k < kLast; ++k) {
      const double *r = X.row(k);
      const double x = r[src];
      for (int32_t j = 0; j < cn; ++j) s[j] += x * r[c0 + j];
    }
    for (int32_t j = 0; j < cn; ++j) s[j] = factor(s[j]);
    for (int32_t k = uFirst; k < kLast; ++k) {
      double *r = X.row(k);
      const double x = r[src];
      for (int32_t j = 0; j < cn; ++j) r[c0 + j] += s[j] * x;
    }
  }
}

// Rows j = first .. last-1: s = sum_k A(j, k)*A(i, k) over k = l .. n-1, then A(j, k) += s*rv1[k].
// Four rows at a time, each with its own in-order sum.
NUM_KERNEL_VARIANTS
void rowUpdate(Matrix A, int32_t i, int32_t l, int32_t n, int32_t first, int32_t last, const double *rv1) {
  const double *ri = A.row(i);
  int32_t j = first;
  for (; j + 4 <= last; j += 4) {
    double *r0 = A.row(j), *r1 = A.row(j + 1), *r2 = A.row(j + 2), *r3 = A.row(j + 3);
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int32_t k = l; k < n; ++k) {
      s0 += r0[k] * ri[k];
      s1 += r1[k] * ri[k];
      s2 += r2[k] * ri[k];
      s3 += r3[k] * ri[k];
    }
    for (int32_t k = l; k < n; ++k) {
      r0[k] += s0 * rv1[k];
      r1[k] += s1 * rv1[k];
      r2[k] += s2 * rv1[k];
      r3[k] += s3 * rv1[k];
    }
  }
  for (; j < last; ++j) {
    double *rj = A.row(j);
    double s = 0;
    for (int32_t k = l; k < n; ++k) s += rj[k] * ri[k];
    for (int32_t k = l; k < n; ++k) rj[k] += s * rv1[k];
  }
}

// Columns c1, c2 of rows 0 .. rows-1: (y, z) <- (y*c + z*s, z*c - y*s).
void rotate(Matrix X, int32_t rows, int32_t c1, int32_t c2, double c, double s) {
  for (int32_t k = 0; k < rows; ++k) {
    double *r = X.row(k);
    const double y = r[c1], z = r[c2];
    r[c1] = y * c + z * s;
    r[c2] = z * c - y * s;
  }
}

// Householder bidiagonalisation; returns anorm.
double bidiagonalise(Matrix A, int32_t m, int32_t n, double *w, double *rv1) {
  double g = 0, scale = 0, anorm = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t l = i + 1;
    rv1[i] = scale * g;
    g = scale = 0;
    if (i < m) {
      for (int32_t k = i; k < m; ++k) scale += std::fabs(A(k, i));
      if (scale != 0) {
        double s = 0;
        for (int32_t k = i; k < m; ++k) {
          A(k, i) /= scale;
          s += A(k, i) * A(k, i);
        }
        const double f = A(i, i);
        g = -signOf(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, i) = f - g;
        columnUpdate(A, i, l, n, i, m, i, [h](double sum) { return sum / h; });
        for (int32_t k = i; k < m; ++k) A(k, i) *= scale;
      }
    }
    w[i] = scale * g;
    g = scale = 0;
    if (i < m && i != n - 1) {
      for (int32_t k = l; k < n; ++k) scale += std::fabs(A(i, k));
      if (scale != 0) {
        double s = 0;
        for (int32_t k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        const double f = A(i, l);
        g = -signOf(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, l) = f - g;
        for (int32_t k = l; k < n; ++k) rv1[k] = A(i, k) / h;
        rowUpdate(A, i, l, n, l, m, rv1);
        for (int32_t k = l; k < n; ++k) A(i, k) *= scale;
      }
    }
    anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }
  return anorm;
}

void accumulateRight(Matrix A, int32_t n, const double *rv1, Matrix V) {
  double g = 0;
  int32_t l = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0) {
        for (int32_t j = l; j < n; ++j) V(j, i) = (A(i, j) / A(i, l)) / g; // double division avoids underflow
        // s_j = sum_k A(i, k)*V(k, j); V(k, j) += s_j*V(k, i): along rows of V, in k order.
        double s[kColumnBlock];
        for (int32_t c0 = l; c0 < n; c0 += kColumnBlock) {
          const int32_t cn = n - c0 < kColumnBlock ? n - c0 : kColumnBlock;
          for (int32_t j = 0; j < cn; ++j) s[j] = 0;
          for (int32_t k = l; k < n; ++k) {
            const double a = A(i, k);
            const double *vk = V.row(k) + c0;
            for (int32_t j = 0; j < cn; ++j) s[j] += a * vk[j];
          }
          for (int32_t k = l; k < n; ++k) {
            double *vk = V.row(k);
            const double x = vk[i];
            for (int32_t j = 0; j < cn; ++j) vk[c0 + j] += s[j] * x;
          }
        }
      }
      for (int32_t j = l; j < n; ++j) V(i, j) = V(j, i) = 0;
    }
    V(i, i) = 1;
    g = rv1[i];
    l = i;
  }
}

void accumulateLeft(Matrix A, int32_t m, int32_t n, const double *w) {
  for (int32_t i = (m < n ? m : n) - 1; i >= 0; --i) {
    const int32_t l = i + 1;
    double g = w[i];
    for (int32_t j = l; j < n; ++j) A(i, j) = 0;
    if (g != 0) {
      g = 1 / g;
      const double aii = A(i, i);
      // s_j = sum_{k>=l} A(k, i)*A(k, j); A(k, j) += ((s_j/A(i, i))*g)*A(k, i) for k >= i.
      columnUpdate(A, i, l, n, l, m, i, [aii, g](double sum) { return (sum / aii) * g; });
      for (int32_t j = i; j < m; ++j) A(j, i) *= g;
    } else {
      for (int32_t j = i; j < m; ++j) A(j, i) = 0;
    }
    A(i, i) += 1;
  }
}

// QR sweeps on the bidiagonal (w, rv1) with the rotations applied to U (when accumulateU) and V.
bool diagonalise(Matrix A, int32_t m, int32_t n, double *w, double *rv1, double anorm, Matrix *V, bool accumulateU) {
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t its = 1;; ++its) {
      bool cancel = true;
      int32_t l = k, nm = 0;
      for (; l >= 0; --l) {
        nm = l - 1;
        if (std::fabs(rv1[l]) + anorm == anorm) {
          cancel = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (cancel) { // rv1[l] is cancelled by rotations with row nm
        double c = 0, s = 1;
        for (int32_t i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm) break;
          const double g = w[i];
          double h = pythag(f, g);
          w[i] = h;
          h = 1 / h;
          c = g * h;
          s = -f * h;
          if (accumulateU) rotate(A, m, nm, i, c, s);
        }
      }
      double z = w[k];
      if (l == k) { // converged
        if (z < 0) {
          w[k] = -z;
          if (V)
            for (int32_t j = 0; j < n; ++j) (*V)(j, k) = -(*V)(j, k);
        }
        break;
      }
      if (its > kSweeps) return false;
      double x = w[l];
      nm = k - 1;
      double y = 0, g = 0, h = 0;
      double f = SvdSweepShift(x, w[nm], z, rv1[nm], rv1[k]);
      double c = 1, s = 1;
      for (int32_t j = l; j <= nm; ++j) {
        const int32_t i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        if (V) rotate(*V, n, j, i, c, s);
        z = pythag(f, h);
        w[j] = z;
        if (z != 0) {
          z = 1 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        if (accumulateU) rotate(A, m, j, i, c, s);
      }
      rv1[l] = 0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return true;
}

// Row r of X (cols columns) <- its elements in the order idx, through buffer.
void permuteColumns(Matrix X, int32_t rows, int32_t cols, const int32_t *idx, double *buffer) {
  for (int32_t r = 0; r < rows; ++r) {
    double *row = X.row(r);
    for (int32_t j = 0; j < cols; ++j) buffer[j] = row[idx[j]];
    for (int32_t j = 0; j < cols; ++j) row[j] = buffer[j];
  }
}

// Multiplies the m x n A by the power of two that brings it into the safe range; returns it.
double scaleIntoRange(double *A, int32_t m, int32_t n) {
  const int64_t count = static_cast<int64_t>(m) * n;
  double largest = 0;
  for (int64_t i = 0; i < count; ++i) largest = std::fmax(largest, std::fabs(A[i]));
  const double factor = SvdScaleFactor(largest);
  if (factor != 1)
    for (int64_t i = 0; i < count; ++i) A[i] *= factor;
  return factor;
}

void scaleBack(double *w, int32_t n, double factor) {
  if (factor != 1)
    for (int32_t i = 0; i < n; ++i) w[i] /= factor;
}

} // namespace

double SvdScaleFactor(double largest) {
  constexpr int kLimit = 459;
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  const int e = std::ilogb(largest); // largest in [2^e, 2^(e+1))
  if (e >= kLimit) return std::ldexp(1.0, kLimit - 1 - e);
  if (e < -kLimit) return std::ldexp(1.0, -kLimit - e);
  return 1;
}

double SvdSweepShift(double x, double y, double z, double g, double h) {
  double largest = std::fmax(std::fmax(std::fabs(x), std::fabs(y)), std::fmax(std::fabs(z), std::fmax(std::fabs(g), std::fabs(h))));
  // A power of two, so that the shift keeps every bit it has without the scaling.
  const double unit = largest > 0 && std::isfinite(largest) ? std::ldexp(1.0, std::ilogb(largest)) : 1;
  x /= unit;
  y /= unit;
  z /= unit;
  g /= unit;
  h /= unit;
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
  const double r = pythag(f, 1);
  f = ((x - z) * (x + z) + h * ((y / (f + signOf(r, f))) - h)) / x;
  return f * unit;
}

int32_t SvdReal(double *A, int32_t m, int32_t n, double *w, double *V, double *work) {
  if (n < 1) return 1;
  double *rv1 = work;
  const Matrix a{A, n};
  Matrix v{V, n};
  const double factor = scaleIntoRange(A, m, n);
  const double anorm = bidiagonalise(a, m, n, w, rv1);
  if (V) accumulateRight(a, n, rv1, v);
  accumulateLeft(a, m, n, w);
  if (!diagonalise(a, m, n, w, rv1, anorm, V ? &v : nullptr, true)) return 0;
  scaleBack(w, n, factor);
  if (!V) {
    ShellSort1(w, n, 1, 1);
    return 1;
  }
  int32_t *idx = reinterpret_cast<int32_t *>(work + n);
  for (int32_t j = 0; j < n; ++j) idx[j] = j;
  ShellSort2i(w + n - 1, idx + n - 1, n, -1);
  permuteColumns(a, m, n, idx, work);
  permuteColumns(v, n, n, idx, work);
  return 1;
}

int32_t SvdRealValues(double *A, int32_t m, int32_t n, double *w, double *work) {
  if (n < 1) return 1;
  const Matrix a{A, n};
  const double factor = scaleIntoRange(A, m, n);
  const double anorm = bidiagonalise(a, m, n, w, work);
  if (!diagonalise(a, m, n, w, work, anorm, nullptr, false)) return 0;
  scaleBack(w, n, factor);
  ShellSort1(w, n, 1, 1);
  return 1;
}
