// Blocks of Householder reflectors in the compact form H_0*H_1*...*H_(nb-1) = I - V*T*V': the
// triangular factor T, and the application of a block to a matrix from either side as three
// products, two of them through the blocked product (SubtractRealProduct), so that the blocked
// factorisations spend their time in cache-friendly tiles instead of rank-one updates.
//
// The reflectors are the rows of Vt (each v_j contiguous, zero where it does not reach); the
// products also need V itself (len x nb), which the applications transpose into their scratch.
// No state, no allocation; all scratch comes from the caller.
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/reflector_updates.h"

namespace {

inline int64_t offset(int64_t i, int64_t stride, int64_t j) { return i * stride + j; }

// V (len x nb, stride nb) = Vt' .
void transposeInto(const double *Vt, int64_t ldv, int32_t nb, int32_t len, double *V) {
  for (int32_t j = 0; j < nb; ++j) {
    const double *row = Vt + offset(j, ldv, 0);
    for (int32_t i = 0; i < len; ++i) V[offset(i, nb, j)] = row[i];
  }
}

} // namespace

namespace numkernel {

void factorColumn(double *T, int32_t nb, int32_t i, const double *z, double tau) {
  for (int32_t r = 0; r < i; ++r) {
    double s = 0;
    for (int32_t c = r; c < i; ++c) s += T[offset(r, nb, c)] * z[c];
    T[offset(r, nb, i)] = -tau * s;
  }
  for (int32_t c = 0; c < i; ++c) T[offset(i, nb, c)] = 0;
  T[offset(i, nb, i)] = tau;
}

void blockFactor(const double *Vt, int64_t ldv, const double *taus, int32_t nb, int32_t len, double *T) {
  // The products v_j'*v_i (v_i is zero before position i) are gathered into row i of T, below
  // its diagonal, which factorColumn then clears.
  for (int32_t i = 0; i < nb; ++i) {
    const double *vi = Vt + offset(i, ldv, 0);
    double *z = T + offset(i, nb, 0);
    for (int32_t j = 0; j < i; ++j) z[j] = dot(Vt + offset(j, ldv, i), vi + i, len - i);
    factorColumn(T, nb, i, z, taus[i]);
  }
}

int64_t blockApplyScratch(int32_t nb, int32_t len, int32_t other) {
  return static_cast<int64_t>(nb) * len + static_cast<int64_t>(nb) * other;
}

void applyBlockLeft(double *C, int64_t ldc, int32_t len, int32_t cols, const double *Vt, int64_t ldv,
                    const double *T, int32_t nb, bool transposed, double *work) {
  if (nb < 1 || len < 1 || cols < 1) return;
  double *V = work, *W = work + static_cast<int64_t>(nb) * len; // W: nb x cols
  transposeInto(Vt, ldv, nb, len, V);
  std::memset(W, 0, sizeof(double) * static_cast<size_t>(nb) * static_cast<size_t>(cols));
  SubtractRealProduct(nb, len, cols, Vt, static_cast<size_t>(ldv), C, static_cast<size_t>(ldc), W,
                      static_cast<size_t>(cols)); // W = -V'*C
  // W <- -op(T)*W, in place: with T the rows are taken upwards from row 0, with T' downwards
  // from the last, so that each reads only rows not yet rewritten.
  for (int32_t s = 0; s < nb; ++s) {
    const int32_t r = transposed ? nb - 1 - s : s;
    double *wr = W + offset(r, cols, 0);
    const double diag = T[offset(r, nb, r)];
    for (int32_t j = 0; j < cols; ++j) wr[j] = -diag * wr[j];
    const int32_t from = transposed ? 0 : r + 1, to = transposed ? r : nb;
    for (int32_t c = from; c < to; ++c) {
      const double t = transposed ? T[offset(c, nb, r)] : T[offset(r, nb, c)];
      if (t == 0) continue;
      const double *wc = W + offset(c, cols, 0);
      for (int32_t j = 0; j < cols; ++j) wr[j] -= t * wc[j];
    }
  }
  SubtractRealProduct(len, nb, cols, V, static_cast<size_t>(nb), W, static_cast<size_t>(cols), C,
                      static_cast<size_t>(ldc)); // C -= V*op(T)*V'*C
}

void applyBlockRight(double *C, int64_t ldc, int32_t rows, int32_t len, const double *Vt, int64_t ldv,
                     const double *T, int32_t nb, bool transposed, double *work) {
  if (nb < 1 || len < 1 || rows < 1) return;
  double *V = work, *Y = work + static_cast<int64_t>(nb) * len; // Y: rows x nb
  transposeInto(Vt, ldv, nb, len, V);
  std::memset(Y, 0, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(nb));
  SubtractRealProduct(rows, len, nb, C, static_cast<size_t>(ldc), V, static_cast<size_t>(nb), Y,
                      static_cast<size_t>(nb)); // Y = -C*V
  // Y <- -Y*op(T), row by row; with T column c takes y[0..c], with T' y[c..nb-1], so the
  // columns are rewritten downwards from the last (T) or upwards from the first (T').
  for (int32_t i = 0; i < rows; ++i) {
    double *y = Y + offset(i, nb, 0);
    for (int32_t s = 0; s < nb; ++s) {
      const int32_t c = transposed ? s : nb - 1 - s;
      double sum = 0;
      if (transposed)
        for (int32_t r = c; r < nb; ++r) sum += y[r] * T[offset(c, nb, r)];
      else
        for (int32_t r = 0; r <= c; ++r) sum += y[r] * T[offset(r, nb, c)];
      y[c] = -sum;
    }
  }
  SubtractRealProduct(rows, nb, len, Y, static_cast<size_t>(nb), Vt, static_cast<size_t>(ldv), C,
                      static_cast<size_t>(ldc)); // C -= C*V*op(T)*V'
}

void factorColumnComplex(double *Tr, double *Ti, int32_t nb, int32_t i, const double *zr, const double *zi, double tau) {
  for (int32_t r = 0; r < i; ++r) {
    double sr = 0, si = 0;
    for (int32_t c = r; c < i; ++c) {
      const double tr = Tr[offset(r, nb, c)], ti = Ti[offset(r, nb, c)];
      sr += tr * zr[c] - ti * zi[c];
      si += tr * zi[c] + ti * zr[c];
    }
    Tr[offset(r, nb, i)] = -tau * sr;
    Ti[offset(r, nb, i)] = -tau * si;
  }
  for (int32_t c = 0; c < i; ++c) Tr[offset(i, nb, c)] = Ti[offset(i, nb, c)] = 0;
  Tr[offset(i, nb, i)] = tau;
  Ti[offset(i, nb, i)] = 0;
}

void blockFactorComplex(const double *Vtr, const double *Vti, int64_t ldv, const double *taus, int32_t nb, int32_t len,
                        double *Tr, double *Ti) {
  // As blockFactor with z_j = v_j^H*v_i.
  for (int32_t i = 0; i < nb; ++i) {
    const double *ar = Vtr + offset(i, ldv, 0), *ai = Vti + offset(i, ldv, 0);
    double *zr = Tr + offset(i, nb, 0), *zi = Ti + offset(i, nb, 0);
    for (int32_t j = 0; j < i; ++j)
      conjugateDot(Vtr + offset(j, ldv, i), Vti + offset(j, ldv, i), ar + i, ai + i, len - i, zr + j, zi + j);
    factorColumnComplex(Tr, Ti, nb, i, zr, zi, taus[i]);
  }
}

int64_t blockApplyScratchComplex(int32_t nb, int32_t len, int32_t cols) {
  return 4 * static_cast<int64_t>(nb) * len + 2 * static_cast<int64_t>(nb) * cols;
}

void applyBlockLeftComplex(double *Cr, double *Ci, int64_t ldc, int32_t len, int32_t cols, const double *Vtr,
                           const double *Vti, int64_t ldv, const double *Tr, const double *Ti, int32_t nb, bool adjoint,
                           double *work) {
  if (nb < 1 || len < 1 || cols < 1) return;
  const size_t plane = static_cast<size_t>(nb) * static_cast<size_t>(len);
  double *Vr = work, *Vi = Vr + plane, *negVi = Vi + plane, *negVti = negVi + plane; // V (len x nb), -V's, -Vt's
  double *Wr = negVti + plane, *Wi = Wr + static_cast<size_t>(nb) * static_cast<size_t>(cols);
  transposeInto(Vtr, ldv, nb, len, Vr);
  transposeInto(Vti, ldv, nb, len, Vi);
  for (size_t k = 0; k < plane; ++k) negVi[k] = -Vi[k];
  for (int32_t j = 0; j < nb; ++j)
    for (int32_t i = 0; i < len; ++i) negVti[offset(j, len, i)] = -Vti[offset(j, ldv, i)];
  const size_t w = static_cast<size_t>(cols), c = static_cast<size_t>(ldc), v = static_cast<size_t>(ldv);
  const size_t l = static_cast<size_t>(len), b = static_cast<size_t>(nb);
  std::memset(Wr, 0, sizeof(double) * 2 * b * w);
  SubtractRealProduct(nb, len, cols, Vtr, v, Cr, c, Wr, w);    // W = -V^H*C
  SubtractRealProduct(nb, len, cols, Vti, v, Ci, c, Wr, w);
  SubtractRealProduct(nb, len, cols, Vtr, v, Ci, c, Wi, w);
  SubtractRealProduct(nb, len, cols, negVti, l, Cr, c, Wi, w);
  // W <- -op(T)*W in place (T: rows upwards from the first; T^H: downwards from the last).
  for (int32_t s = 0; s < nb; ++s) {
    const int32_t r = adjoint ? nb - 1 - s : s;
    double *wr = Wr + offset(r, cols, 0), *wi = Wi + offset(r, cols, 0);
    const double dr = Tr[offset(r, nb, r)], di = adjoint ? -Ti[offset(r, nb, r)] : Ti[offset(r, nb, r)];
    for (int32_t j = 0; j < cols; ++j) {
      const double xr = wr[j], xi = wi[j];
      wr[j] = -(dr * xr - di * xi);
      wi[j] = -(dr * xi + di * xr);
    }
    const int32_t from = adjoint ? 0 : r + 1, to = adjoint ? r : nb;
    for (int32_t k = from; k < to; ++k) {
      const double tr = adjoint ? Tr[offset(k, nb, r)] : Tr[offset(r, nb, k)];
      const double ti = adjoint ? -Ti[offset(k, nb, r)] : Ti[offset(r, nb, k)];
      if (tr == 0 && ti == 0) continue;
      const double *yr = Wr + offset(k, cols, 0), *yi = Wi + offset(k, cols, 0);
      for (int32_t j = 0; j < cols; ++j) {
        wr[j] -= tr * yr[j] - ti * yi[j];
        wi[j] -= tr * yi[j] + ti * yr[j];
      }
    }
  }
  SubtractRealProduct(len, nb, cols, Vr, b, Wr, w, Cr, c); // C -= V*W
  SubtractRealProduct(len, nb, cols, negVi, b, Wi, w, Cr, c);
  SubtractRealProduct(len, nb, cols, Vr, b, Wi, w, Ci, c);
  SubtractRealProduct(len, nb, cols, Vi, b, Wr, w, Ci, c);
}

} // namespace numkernel
