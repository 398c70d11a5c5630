// The singular value decomposition of a real m x n matrix by the Golub-Reinsch algorithm:
// Householder bidiagonalisation (diagonal in w, superdiagonal in rv1), accumulation of the right
// (V) and left (U, over A) transformations, and implicit-shift QR sweeps on the bidiagonal with
// Givens rotations (numerics/linalg/bidiagonal_qr.cpp); then the values are sorted in descending
// order with their vectors.
//
// The column steps of the reduction form their column dot products a block of columns at a time
// in a buffer on the C stack, running along rows (each sum still adds its terms in row order).
// Large matrices are reduced in panels whose reflectors reach the rest of the matrix through the
// blocked product (see "Blocked bidiagonalisation" below); the last 96 or so steps, and every
// step of a small matrix, go one at a time.
// A matrix beyond the safe range is scaled by a power of two first (see svd_kernels.h).
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/bidiagonal_qr.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/svd_kernels.h"
#include "runtime/shell_sort.h"

namespace {

constexpr int32_t kColumnBlock = 256;

inline double signOf(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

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

// The bidiagonalisation carries, from one step to the next, the superdiagonal element of the
// previous row step (scale*g) and the running anorm.
struct Bidiagonal {
  double next = 0;
  double anorm = 0;
};

// The reflector H = I + x x'/h of x[0], x[stride], ... (len elements): x is divided by scale (the
// sum of the magnitudes) and becomes its vector, first element f - g; a zero x (scale 0) makes
// none and is left as it is.
struct Reflector {
  double scale = 0, g = 0, h = 0;
};
Reflector makeReflector(double *x, int64_t stride, int32_t len) {
  Reflector r;
  for (int32_t k = 0; k < len; ++k) r.scale += std::fabs(x[k * stride]);
  if (r.scale == 0) return r;
  double s = 0;
  for (int32_t k = 0; k < len; ++k) {
    x[k * stride] /= r.scale;
    s += x[k * stride] * x[k * stride];
  }
  const double f = x[0];
  r.g = -signOf(std::sqrt(s), f);
  r.h = f * r.g - s;
  x[0] = f - r.g;
  return r;
}

// One unblocked step i of the Householder bidiagonalisation (column i, then row i).
void bidiagonalStep(Matrix A, int32_t m, int32_t n, int32_t i, double *w, double *rv1, Bidiagonal &b) {
  const int32_t l = i + 1;
  rv1[i] = b.next;
  Reflector col;
  if (i < m) {
    col = makeReflector(&A(i, i), n, m - i);
    if (col.scale != 0) {
      const double h = col.h;
      columnUpdate(A, i, l, n, i, m, i, [h](double sum) { return sum / h; });
      for (int32_t k = i; k < m; ++k) A(k, i) *= col.scale;
    }
  }
  w[i] = col.scale * col.g;
  Reflector row;
  if (i < m && i != n - 1) {
    row = makeReflector(&A(i, l), 1, n - l);
    if (row.scale != 0) {
      for (int32_t k = l; k < n; ++k) rv1[k] = A(i, k) / row.h;
      rowUpdate(A, i, l, n, l, m, rv1);
      for (int32_t k = l; k < n; ++k) A(i, k) *= row.scale;
    }
  }
  b.next = row.scale * row.g;
  b.anorm = std::fmax(b.anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
}

// ---- Blocked bidiagonalisation ------------------------------------------------------------------
//
// A panel of nb steps from p applies its reflectors to the rest of the matrix once, at its end:
// with the column reflectors H_t = I + u_t u_t'/hc_t and the row reflectors G_t = I + v_t v_t'/hr_t
// (u_t, v_t the scaled vectors the steps leave in A), the matrix after t steps is
//   A0 - U Y' - X V',  y_t = -(current' u_t)/hc_t,  x_t = -(current v_t)/hr_t,
// the current matrix being the one each reflector meets. A step brings only its own column and
// row up to date; the product form reaches the rest (two passes over it per step, in place of the
// four of the unblocked step) and the final update goes through the blocked product. Only the
// order of the operations differs from the unblocked steps: the reflectors are the same.

constexpr int32_t kPanelMax = 16;        // steps of a panel
constexpr int64_t kPanelUnits = 12288;   // doubles of X and Y' on the C stack (96 KiB)
constexpr int32_t kBlockedFrom = 96;     // panels while the rest is at least this long

// z[0 .. len-1] += x*row[0 .. len-1].
NUM_KERNEL_VARIANTS void addScaled(double *z, double x, const double *row, int32_t len) {
  for (int32_t j = 0; j < len; ++j) z[j] += x * row[j];
}

// z[0 .. len-1] += sum over r < count of u[r*us]*row_r (row r at rows + r*ld), the rows taken
// in order, four per pass over z.
NUM_KERNEL_VARIANTS void addScaledRows(double *z, const double *rows, int64_t ld, const double *u, int64_t us,
                                       int32_t count, int32_t len) {
  int32_t r = 0;
  for (; r + 4 <= count; r += 4) {
    const double *r0 = rows + r * ld, *r1 = r0 + ld, *r2 = r1 + ld, *r3 = r2 + ld;
    const double u0 = u[r * us], u1 = u[(r + 1) * us], u2 = u[(r + 2) * us], u3 = u[(r + 3) * us];
    for (int32_t j = 0; j < len; ++j) z[j] = (((z[j] + u0 * r0[j]) + u1 * r1[j]) + u2 * r2[j]) + u3 * r3[j];
  }
  for (; r < count; ++r) {
    const double *row = rows + r * ld;
    const double x = u[r * us];
    for (int32_t j = 0; j < len; ++j) z[j] += x * row[j];
  }
}

// Four doubles as one value, loaded from any address.
typedef double Lanes __attribute__((vector_size(32)));
inline void loadLanes(Lanes *to, const double *p) { std::memcpy(to, p, sizeof *to); }

// out[r*os] = row_r . v over len elements for r < count (row r at rows + r*ld): four rows at a
// time, each summed in four interleaved parts.
NUM_KERNEL_VARIANTS void rowDots(const double *rows, int64_t ld, int32_t count, const double *v, int32_t len,
                                 double *out, int64_t os) {
  int32_t r = 0;
  for (; r + 4 <= count; r += 4) {
    const double *r0 = rows + r * ld, *r1 = r0 + ld, *r2 = r1 + ld, *r3 = r2 + ld;
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    int32_t k = 0;
    for (; k + 4 <= len; k += 4) {
      Lanes x, y0, y1, y2, y3;
      loadLanes(&x, v + k);
      loadLanes(&y0, r0 + k);
      loadLanes(&y1, r1 + k);
      loadLanes(&y2, r2 + k);
      loadLanes(&y3, r3 + k);
      s0 += y0 * x;
      s1 += y1 * x;
      s2 += y2 * x;
      s3 += y3 * x;
    }
    for (; k < len; ++k) {
      s0[0] += r0[k] * v[k];
      s1[0] += r1[k] * v[k];
      s2[0] += r2[k] * v[k];
      s3[0] += r3[k] * v[k];
    }
    out[r * os] = (s0[0] + s0[2]) + (s0[1] + s0[3]);
    out[(r + 1) * os] = (s1[0] + s1[2]) + (s1[1] + s1[3]);
    out[(r + 2) * os] = (s2[0] + s2[2]) + (s2[1] + s2[3]);
    out[(r + 3) * os] = (s3[0] + s3[2]) + (s3[1] + s3[3]);
  }
  for (; r < count; ++r) out[r * os] = numkernel::dot(rows + r * ld, v, len);
}

struct Panel {
  Matrix A;
  int32_t m, n, p, nb;
  double *X;  // m x nb (stride nb): x_t in column t, rows below the step's own
  double *Yt; // nb x n (stride n): y_t in row t, columns right of the step's own
  double U(int32_t r, int32_t t) const { return A(r, p + t); }
  double V(int32_t t, int32_t c) const { return A(p + t, c); }
  double &x(int32_t r, int32_t t) const { return X[static_cast<int64_t>(r) * nb + t]; }
  double *y(int32_t t) const { return Yt + static_cast<int64_t>(t) * n; }
};

// Step t of the panel (row and column i = p + t).
void panelStep(const Panel &P, int32_t t, double *w, double *rv1, Bidiagonal &b, Reflector *cols, Reflector *rows) {
  const Matrix A = P.A;
  const int32_t m = P.m, n = P.n, i = P.p + t, l = i + 1;
  double c1[kPanelMax], c2[kPanelMax];
  // Column i, rows i .. m-1, brought up to date.
  for (int32_t s = 0; s < t; ++s) c1[s] = P.y(s)[i], c2[s] = P.V(s, i);
  for (int32_t r = i; r < m; ++r) {
    double sum = 0;
    for (int32_t s = 0; s < t; ++s) sum += P.U(r, s) * c1[s] + P.x(r, s) * c2[s];
    A(r, i) -= sum;
  }
  rv1[i] = b.next;
  cols[t] = makeReflector(&A(i, i), n, m - i);
  w[i] = cols[t].scale * cols[t].g;
  // y_t over columns l .. n-1: A0'u less the earlier steps' share, over -hc.
  double *yt = P.y(t) + l;
  const int32_t len = n - l;
  for (int32_t j = 0; j < len; ++j) yt[j] = 0;
  if (cols[t].scale != 0) {
    for (int32_t s = 0; s < t; ++s) c1[s] = c2[s] = 0;
    addScaledRows(yt, A.row(i) + l, n, &A(i, i), n, m - i, len);
    for (int32_t r = i; r < m; ++r) {
      const double u = A(r, i);
      for (int32_t s = 0; s < t; ++s) c1[s] += P.U(r, s) * u, c2[s] += P.x(r, s) * u;
    }
    for (int32_t s = 0; s < t; ++s) {
      addScaled(yt, -c1[s], P.y(s) + l, len);
      addScaled(yt, -c2[s], A.row(P.p + s) + l, len);
    }
    const double h = cols[t].h;
    for (int32_t j = 0; j < len; ++j) yt[j] = -(yt[j] / h);
  }
  // Row i, columns l .. n-1, brought up to date.
  for (int32_t s = 0; s <= t; ++s) c1[s] = P.U(i, s);
  for (int32_t s = 0; s < t; ++s) c2[s] = P.x(i, s);
  double *ri = A.row(i) + l;
  for (int32_t s = 0; s <= t; ++s) addScaled(ri, -c1[s], P.y(s) + l, len);
  for (int32_t s = 0; s < t; ++s) addScaled(ri, -c2[s], A.row(P.p + s) + l, len);
  rows[t] = makeReflector(ri, 1, len);
  b.next = rows[t].scale * rows[t].g;
  b.anorm = std::fmax(b.anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  // x_t over rows l .. m-1: A0 v less the share of the steps so far, over -hr.
  if (rows[t].scale == 0) {
    for (int32_t r = l; r < m; ++r) P.x(r, t) = 0;
    return;
  }
  for (int32_t s = 0; s <= t; ++s) c1[s] = numkernel::dot(P.y(s) + l, ri, len);
  for (int32_t s = 0; s < t; ++s) c2[s] = numkernel::dot(A.row(P.p + s) + l, ri, len);
  const double h = rows[t].h;
  rowDots(A.row(l) + l, n, m - l, ri, len, &P.x(l, t), P.nb);
  for (int32_t r = l; r < m; ++r) {
    double z = P.x(r, t);
    for (int32_t s = 0; s <= t; ++s) z -= P.U(r, s) * c1[s];
    for (int32_t s = 0; s < t; ++s) z -= P.x(r, s) * c2[s];
    P.x(r, t) = -(z / h);
  }
}

// A panel of nb steps from p, then the update of the rest and the vectors scaled back.
void bidiagonalPanel(const Panel &P, double *w, double *rv1, Bidiagonal &b) {
  Reflector cols[kPanelMax], rows[kPanelMax];
  for (int32_t t = 0; t < P.nb; ++t) panelStep(P, t, w, rv1, b, cols, rows);
  const int32_t q = P.p + P.nb, n = P.n;
  const size_t ld = static_cast<size_t>(n);
  double *rest = P.A.row(q) + q;
  SubtractRealProduct(P.m - q, P.nb, n - q, P.A.row(q) + P.p, ld, P.Yt + q, ld, rest, ld);
  SubtractRealProduct(P.m - q, P.nb, n - q, P.X + static_cast<int64_t>(q) * P.nb, static_cast<size_t>(P.nb),
                      P.A.row(P.p) + q, ld, rest, ld);
  for (int32_t t = 0; t < P.nb; ++t) {
    const int32_t i = P.p + t;
    if (cols[t].scale != 0)
      for (int32_t r = i; r < P.m; ++r) P.A(r, i) *= cols[t].scale;
    if (rows[t].scale != 0)
      for (int32_t c = i + 1; c < n; ++c) P.A(i, c) *= rows[t].scale;
  }
}

// Householder bidiagonalisation; returns anorm. Large matrices go in panels (X and Y' in space,
// of room doubles), the last steps one at a time.
double bidiagonalise(Matrix A, int32_t m, int32_t n, double *w, double *rv1, double *space, int64_t room) {
  Bidiagonal b;
  int32_t p = 0;
  const int64_t fit = room / (static_cast<int64_t>(m) + n);
  const int32_t nb = fit < kPanelMax ? static_cast<int32_t>(fit) : kPanelMax;
  const int32_t last = (m < n - 1 ? m : n - 1) - kBlockedFrom; // panels end before this step
  if (nb >= 2)
    for (; p + nb <= last; p += nb)
      bidiagonalPanel(Panel{A, m, n, p, nb, space, space + static_cast<int64_t>(m) * nb}, w, rv1, b);
  for (int32_t i = p; i < n; ++i) bidiagonalStep(A, m, n, i, w, rv1, b);
  return b.anorm;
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

// The targets of the bidiagonal's rotations: columns of U (over A) or V.
struct Columns {
  Matrix X;
  int32_t rows;
};
void rotateColumns(void *target, int32_t c1, int32_t c2, double c, double s) {
  const Columns &t = *static_cast<const Columns *>(target);
  rotate(t.X, t.rows, c1, c2, c, s);
}
void negateColumn(void *target, int32_t j) {
  const Columns &t = *static_cast<const Columns *>(target);
  for (int32_t k = 0; k < t.rows; ++k) t.X(k, j) = -t.X(k, j);
}

// Row r of X (cols columns) <- its elements in the order idx, through buffer.
void permuteColumns(Matrix X, int32_t rows, int32_t cols, const int32_t *idx, double *buffer) {
  for (int32_t r = 0; r < rows; ++r) {
    double *row = X.row(r);
    for (int32_t j = 0; j < cols; ++j) buffer[j] = row[idx[j]];
    for (int32_t j = 0; j < cols; ++j) row[j] = buffer[j];
  }
}

// The power of two that brings a largest element magnitude into [2^-459, 2^459]: 1 when it
// lies there already, or is 0, infinite or NaN.
double scaleFactor(double largest) {
  constexpr int kLimit = 459;
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  const int e = std::ilogb(largest); // largest in [2^e, 2^(e+1))
  if (e >= kLimit) return std::ldexp(1.0, kLimit - 1 - e);
  if (e < -kLimit) return std::ldexp(1.0, -kLimit - e);
  return 1;
}

// Multiplies the m x n A by the power of two that brings it into the safe range; returns it.
double scaleIntoRange(double *A, int32_t m, int32_t n) {
  const int64_t count = static_cast<int64_t>(m) * n;
  double largest = 0;
  for (int64_t i = 0; i < count; ++i) { // NaNs are passed over, as std::fmax would
    const double x = std::fabs(A[i]);
    if (x > largest) largest = x;
  }
  const double factor = scaleFactor(largest);
  if (factor != 1)
    for (int64_t i = 0; i < count; ++i) A[i] *= factor;
  return factor;
}

void scaleBack(double *w, int32_t n, double factor) {
  if (factor != 1)
    for (int32_t i = 0; i < n; ++i) w[i] /= factor;
}

} // namespace

int32_t SvdReal(double *A, int32_t m, int32_t n, double *w, double *V, double *work) {
  if (n < 1) return 1;
  double *rv1 = work;
  const Matrix a{A, n};
  Matrix v{V, n};
  const double factor = scaleIntoRange(A, m, n);
  // V is written only after the bidiagonalisation: until then it may hold the panels' work.
  double panel[kPanelUnits];
  const bool roomInV = V && static_cast<int64_t>(n) * n > kPanelUnits;
  const double anorm = bidiagonalise(a, m, n, w, rv1, roomInV ? V : panel, roomInV ? static_cast<int64_t>(n) * n : kPanelUnits);
  if (V) accumulateRight(a, n, rv1, v);
  accumulateLeft(a, m, n, w);
  Columns left{a, m}, right{v, n};
  if (!DiagonaliseBidiagonal(w, rv1, n, anorm, BidiagonalVectors{rotateColumns, negateColumn, &left, V ? &right : nullptr}))
    return 0;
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
  double panel[kPanelUnits];
  const double anorm = bidiagonalise(a, m, n, w, work, panel, kPanelUnits);
  if (!DiagonaliseBidiagonal(w, work, n, anorm, BidiagonalVectors{rotateColumns, negateColumn, nullptr, nullptr})) return 0;
  scaleBack(w, n, factor);
  ShellSort1(w, n, 1, 1);
  return 1;
}
