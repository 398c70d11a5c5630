// Continuous-to-discrete conversion of LTI models: zero-order and first-order hold through the
// exponential of one augmented matrix, matched pole-zero mapping, and the substitution of a
// rational function's variable by a Moebius expression (Tustin's method and its inverse).
//
// The hold conversions of a transfer function go through state space: the zero-order hold uses
// the companion form and reads the discrete numerator off det(zI - Phi + Gamma*c) =
// det(zI - Phi)*(1 + c*(zI - Phi)^-1*Gamma); the first-order hold realises the model, converts
// the realisation and converts it back. Every matrix lives in the caller's work array at the
// offsets stated with each kernel, so one scratch block serves a whole conversion.
#include <cmath>
#include <algorithm>

#include "builtins/builtins.h"
#include "numerics/lti_kernels.h"
#include "numerics/polynomial_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// kRootsFailed when either result is a failure, else the later one.
inline int32_t combine(int32_t earlier, int32_t later) {
  return earlier == kRootsFailed || later == kRootsFailed ? kRootsFailed : later;
}

// E (N x N) <- exp(M) for M in work[0 .. N^2-1]; E at work[N^2], the exponential's scratch after.
double *exponentialOfWork(double *work, int32_t N) {
  const int64_t square = static_cast<int64_t>(N) * N;
  double *E = work + square;
  ExpmReal(work, N, E, work + 2 * square);
  return E;
}

} // namespace

int32_t ContToDiscreteZOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work) {
  const int32_t n = degDen, N = n + 1;
  const int64_t square = static_cast<int64_t>(N) * N;
  // M = (Ts*[A b; 0 0])' for the companion form A of den and b = e1.
  double *M = work;
  std::fill_n(M, square, 0.0);
  for (int32_t i = 0; i < n; ++i) M[at(i, 0, N)] = -Ts * den[i + 1] / den[0];
  M[at(n, 0, N)] = Ts;
  for (int32_t i = 0; i + 1 < n; ++i) M[at(i, i + 1, N)] = Ts;
  double *E = exponentialOfWork(work, N);
  double *scratch = work + 2 * square;
  // E's leading n x n block is Phi', the first n entries of its last row g = Gamma'.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) E[at(i, j, n)] = E[at(i, j, N)];
  const double *g = E + at(n, 0, N);
  double *PhiT = work;
  std::copy_n(E, static_cast<int64_t>(n) * n, PhiT);
  const int32_t denResult = CharPolyReal(E, n, denD, scratch);
  if (!numD) return denResult;

  // c: the output row of the realisation, before the division by den[0].
  double *c = scratch + 4 * static_cast<int64_t>(n) + 1;
  if (degNum == n) {
    for (int32_t i = 0; i < n; ++i) c[i] = num[i + 1] - num[0] * den[i + 1] / den[0];
  } else {
    for (int32_t i = 0; i < n; ++i) c[i] = 0;
    for (int32_t k = 0; k <= degNum; ++k) c[n - 1 - degNum + k] = num[k];
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) PhiT[at(i, j, n)] -= c[i] * g[j];
  double *P = E;
  const int32_t numResult = CharPolyReal(PhiT, n, P, scratch);
  if (degNum == n) {
    for (int32_t k = 0; k <= n; ++k) numD[k] = (P[k] + (num[0] - 1) * denD[k]) / den[0];
  } else {
    for (int32_t k = 0; k < n; ++k) numD[k] = (P[k + 1] - denD[k + 1]) / den[0];
  }
  return combine(denResult, numResult);
}

int32_t ContToDiscreteFOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work) {
  const int64_t n = degDen;
  double *scratch = work;
  double *A = work + std::max(n * n + 4 * n + 1, 4 * (n + 2) * (n + 2) + n + 2);
  double *B = A + n * n, *C = B + n, *D = C + n, *Phi = D + 1, *Gamma = Phi + n * n, *Dd = Gamma + n;
  Tf2Ss(num, degNum, 1, den, degDen, A, B, C, D);
  SSContToDiscreteFOH(A, B, C, D, degDen, 1, 1, Ts, Phi, Gamma, Dd, scratch, nullptr, nullptr);
  return SsToTf(Phi, Gamma, C, Dd, 0, degDen, 1, 1, scratch, numD, denD);
}

int32_t PolyMapZeros(const double *p, int32_t deg, int32_t extra, double Ts, double *out, double *work) {
  const int32_t K = deg + extra;
  double *re = work, *im = work + K, *copy = work + 2 * static_cast<int64_t>(K);
  std::copy_n(p, deg + 1, copy);
  if (RootsEigReal(copy, deg, re, im, work + 3 * static_cast<int64_t>(K) + 1) == kRootsFailed) return kRootsFailed;
  for (int32_t k = 0; k < deg; ++k) {
    const double radius = std::exp(Ts * re[k]), angle = Ts * im[k];
    re[k] = radius * std::cos(angle);
    im[k] = radius * std::sin(angle);
  }
  for (int32_t k = deg; k < K; ++k) {
    re[k] = -1;
    im[k] = 0;
  }
  return PolyComplex(re, im, K, out, work + 2 * static_cast<int64_t>(K));
}

int32_t ContToDiscreteZPMap(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts,
                            double *numD, double *denD, double *work) {
  const int32_t n = degDen, m = degNum;
  if (PolyMapZeros(den, n, 0, Ts, denD, work) == kRootsFailed) return kRootsFailed;
  if (!numD) return 1;
  // A relative degree above 1 puts the zeros at infinity, but one, at z = -1.
  const int32_t extra = n > m ? n - m - 1 : 0, L = n > m ? n - 1 : m;
  if (PolyMapZeros(num, m, extra, Ts, numD, work) == kRootsFailed) return kRootsFailed;
  double gN = 0, gD = 0;
  for (int32_t k = 0; k <= L; ++k) gN += numD[k];
  for (int32_t k = 0; k <= n; ++k) gD += denD[k];
  const double gain = num[m] / (gN * den[n]) * gD;
  for (int32_t k = 0; k <= L; ++k) numD[k] *= gain;
  return 1;
}

void SubstRat(const double *num, int32_t degNum, const double *den, int32_t degDen, double a, double b, double c,
              double d, int32_t normalise, double *numOut, double *denOut, double *work) {
  const int32_t n = degDen, shift = n - degNum;
  // numP: num padded in front to n+1 coefficients.
  const auto numP = [num, shift](int32_t i) { return i < shift ? 0.0 : num[i - shift]; };
  // Horner-like accumulation: out <- (a*z + b)*out + coefficient*(c*z + d)^i, top down in place.
  const auto accumulate = [a, b, work](double *out, int32_t i, double coefficient) {
    out[i] = b * out[i - 1] + coefficient * work[i];
    for (int32_t j = i - 1; j >= 1; --j) out[j] = a * out[j] + b * out[j - 1] + coefficient * work[j];
    out[0] = a * out[0] + coefficient * work[0];
  };
  if (numOut) numOut[0] = numP(0);
  const double lead = den[0]; // read before work[0] is written: work may be den
  if (denOut) denOut[0] = lead;
  work[0] = 1;
  for (int32_t i = 1; i <= n; ++i) {
    const double denI = den[i], numI = numP(i); // before work[i] is written
    work[i] = d * work[i - 1];
    for (int32_t j = i - 1; j >= 1; --j) work[j] = c * work[j] + d * work[j - 1];
    work[0] = c * work[0];
    if (denOut) accumulate(denOut, i, denI);
    if (numOut) accumulate(numOut, i, numI);
  }
  // A zero leading coefficient (the substitution maps a root to infinity) is left as it is.
  if (!normalise || !denOut || denOut[0] == 0) return;
  const double scale = 1 / denOut[0];
  if (numOut)
    for (int32_t k = 0; k <= n; ++k) numOut[k] *= scale;
  for (int32_t k = 1; k <= n; ++k) denOut[k] *= scale;
  denOut[0] = 1;
}

void SSContToDiscreteZOH(const double *A, const double *B, int32_t n, int32_t m, double Ts, double *Phi, double *Gamma,
                         double *work) {
  const int32_t N = n + m;
  double *M = work;
  std::fill_n(M, static_cast<int64_t>(N) * N, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[at(i, j, N)] = Ts * A[at(i, j, n)];
    for (int32_t k = 0; k < m; ++k) M[at(i, n + k, N)] = Ts * B[at(i, k, m)];
  }
  const double *E = exponentialOfWork(work, N);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Phi[at(i, j, n)] = E[at(i, j, N)];
    for (int32_t k = 0; k < m; ++k) Gamma[at(i, k, m)] = E[at(i, n + k, N)];
  }
}

void SSContToDiscreteFOH(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t m,
                         int32_t p, double Ts, double *Phi, double *Gamma, double *Dd, double *work, double *x,
                         const double *u) {
  const int32_t N = n + 2 * m;
  // M = [Ts*A, Ts*B, 0; 0, 0, I; 0, 0, 0]: exp(M) holds Phi, E12 and E13 in its first n rows.
  double *M = work;
  std::fill_n(M, static_cast<int64_t>(N) * N, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[at(i, j, N)] = Ts * A[at(i, j, n)];
    for (int32_t k = 0; k < m; ++k) M[at(i, n + k, N)] = Ts * B[at(i, k, m)];
  }
  for (int32_t k = 0; k < m; ++k) M[at(n + k, n + m + k, N)] = 1;
  const double *E = exponentialOfWork(work, N);
  const auto E12 = [E, N, n](int32_t i, int32_t k) { return E[at(i, n + k, N)]; };
  const auto E13 = [E, N, n, m](int32_t i, int32_t k) { return E[at(i, n + m + k, N)]; };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) Phi[at(i, j, n)] = E[at(i, j, N)];
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < m; ++k) {
      double s = E12(i, k) - E13(i, k);
      for (int32_t j = 0; j < n; ++j) s += Phi[at(i, j, n)] * E13(j, k);
      Gamma[at(i, k, m)] = s;
    }
  for (int32_t r = 0; r < p; ++r)
    for (int32_t k = 0; k < m; ++k) {
      double s = D[at(r, k, m)];
      for (int32_t j = 0; j < n; ++j) s += C[at(r, j, n)] * E13(j, k);
      Dd[at(r, k, m)] = s;
    }
  if (!x) return;
  for (int32_t i = 0; i < n; ++i) {
    double s = x[i];
    for (int32_t k = 0; k < m; ++k) s -= E13(i, k) * u[k];
    x[i] = s;
  }
}
