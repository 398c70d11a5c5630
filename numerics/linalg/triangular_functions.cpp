// The principal square root and logarithm of an upper triangular matrix T (a Schur form), for
// sqrtm and logm. Both handle repeated eigenvalues, where Parlett's recurrence would divide by
// their zero difference.
//
// Square root (the Schur method): R is upper triangular with R[j][j] = sqrt(T[j][j]) and, for
// i < j, (R[i][i] + R[j][j]) R[i][j] = T[i][j] - sum_{i<k<j} R[i][k] R[k][j]; the sum only needs
// T's own eigenvalues to have no pair of opposite square roots, which for the principal root
// means no repeated zero eigenvalue. Column j is built from the bottom up in a contiguous
// buffer, so that both factors of each sum run along memory. A zero denominator (a singular T
// without a square root) leaves its element 0; the residual then shows it.
//
// Logarithm (inverse scaling and squaring): s square roots bring R = T^(1/2^s) to within
// theta = 0.3253 of I in the 1-norm, where the 8-point Gauss-Legendre rule for
// log(I + X) = int_0^1 X (I + tX)^-1 dt (the [8/8] Pade approximant) is accurate to the unit
// roundoff: |r(-theta) - log(1 - theta)| <= 2^-53 |log(1 - theta)| bounds the error for every X
// with |X|_1 <= theta. Then log(T) = 2^s r(R - I). The diagonal of R - I is formed as
// (t - 1)/prod_{k=1..s} (1 + t^(1/2^k)), which has no cancellation, and the diagonal and first
// superdiagonal of the result are finally set from their closed forms: log(t_ii), and
// t_i,i+1 (log t_jj - log t_ii)/(t_jj - t_ii) (t_i,i+1 / t_ii for equal eigenvalues).
//
// Real versions serve a real T whose eigenvalues are real and positive (nonnegative for the
// square root), whose functions are then real.
#include <cmath>
#include <cstring>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"

using numkernel::Cx;

namespace {

constexpr double kTheta = 0.32530541770941407;
constexpr int32_t kNodes = 8;
// Nodes and weights of the Gauss-Legendre rule on [0, 1] (50-digit Newton iterations on P_8).
constexpr double kNode[kNodes] = {0.98014492824876811584, 0.89833323870681336979, 0.76276620495816449290,
                                  0.59171732124782490246, 0.40828267875217509753, 0.23723379504183550709,
                                  0.10166676129318663020, 0.01985507175123188415};
constexpr double kWeight[kNodes] = {0.05061426814518812957, 0.11119051722668723527, 0.15685332293894364366,
                                    0.18134189168918099148, 0.18134189168918099148, 0.15685332293894364366,
                                    0.11119051722668723527, 0.05061426814518812957};
constexpr int32_t kMostRoots = 100;
constexpr double kTwoPi = 6.283185307179586;

// ---- Scalars: real or complex -------------------------------------------------------------

inline double modulusOf(double a) { return std::fabs(a); }
inline double modulusOf(Cx a) { return numkernel::modulus(a); }
inline double quotient(double a, double b) { return a / b; }
inline Cx quotient(Cx a, Cx b) { return numkernel::divide(a, b); }
inline bool vanishes(double a) { return a == 0; }
inline bool vanishes(Cx a) { return numkernel::isZero(a); }
inline double principalSqrt(double a) { return std::sqrt(a); }
inline Cx principalSqrt(Cx a) { return numkernel::squareRoot(a); }
inline double principalLog(double a) { return std::log(a); }
inline Cx principalLog(Cx a) { return {std::log(numkernel::modulus(a)), std::atan2(a.im, a.re)}; }
inline double imagOf(double) { return 0; }
inline double imagOf(Cx a) { return a.im; }
inline double addImag(double a, double) { return a; }
inline Cx addImag(Cx a, double v) { return {a.re, a.im + v}; }

template <typename S> S real(double v);
template <> double real<double>(double v) { return v; }
template <> Cx real<Cx>(double v) { return {v, 0}; }

// log(1 + z) without the cancellation of forming 1 + z, for |z| <= 1/2: log1p, and for complex
// z = x + iy, log|1 + z| = log1p(2x + x^2 + y^2)/2 and arg(1 + z) = atan2(y, 1 + x).
inline double logOnePlus(double z) { return std::log1p(z); }
inline Cx logOnePlus(Cx z) { return {0.5 * std::log1p(2 * z.re + z.re * z.re + z.im * z.im), std::atan2(z.im, 1 + z.re)}; }

// (log b - log a)/(b - a) for principal logarithms; 1/a when a = b.
template <typename S> S logDividedDifference(S a, S b) {
  const S d = b - a;
  if (vanishes(d)) return quotient(real<S>(1), a);
  const double scale = std::fmax(modulusOf(a), modulusOf(b));
  if (modulusOf(d) > 0.5 * scale) return quotient(principalLog(b) - principalLog(a), d);
  // log(b/a) = log(1 + d/a), corrected by the multiple of 2 pi i by which the principal
  // logarithms of a and b differ from it across the branch cut.
  S u = logOnePlus(quotient(d, a));
  const double turns = std::round((imagOf(principalLog(b)) - imagOf(principalLog(a)) - imagOf(u)) / kTwoPi);
  u = addImag(u, turns * kTwoPi);
  return quotient(u, d);
}

// Upper triangular matrices as planes of one scalar type.
struct RealMatrix {
  double *re;
  int32_t n;
  double get(int32_t i, int32_t j) const { return re[static_cast<int64_t>(i) * n + j]; }
  void set(int32_t i, int32_t j, double v) const { re[static_cast<int64_t>(i) * n + j] = v; }
  // sum over k in [from, to) of M[i][k] x[k]
  double dot(int32_t i, int32_t from, int32_t to, const double *x) const {
    const double *row = re + static_cast<int64_t>(i) * n;
    double s = 0;
    for (int32_t k = from; k < to; ++k) s += row[k] * x[k];
    return s;
  }
  void clear() const { std::memset(re, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n)); }
};

struct ComplexMatrix {
  double *re, *im;
  int32_t n;
  Cx get(int32_t i, int32_t j) const { return numkernel::load(re, im, static_cast<int64_t>(i) * n + j); }
  void set(int32_t i, int32_t j, Cx v) const { numkernel::store(re, im, static_cast<int64_t>(i) * n + j, v); }
  Cx dot(int32_t i, int32_t from, int32_t to, const Cx *x) const {
    const double *rr = re + static_cast<int64_t>(i) * n, *ri = im + static_cast<int64_t>(i) * n;
    double sr = 0, si = 0;
    for (int32_t k = from; k < to; ++k) {
      sr += rr[k] * x[k].re - ri[k] * x[k].im;
      si += rr[k] * x[k].im + ri[k] * x[k].re;
    }
    return {sr, si};
  }
  void clear() const {
    std::memset(re, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
    std::memset(im, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
  }
};

template <typename S> struct MatrixOf;
template <> struct MatrixOf<double> {
  using Type = RealMatrix;
  static Type make(double *re, double *, int32_t n) { return {re, n}; }
};
template <> struct MatrixOf<Cx> {
  using Type = ComplexMatrix;
  static Type make(double *re, double *im, int32_t n) { return {re, im, n}; }
};

// R <- sqrt(T), both upper triangular (only T's upper triangle is read); column j of R needs
// column j of T and the columns of R before it, so R may be T itself. column holds n scalars.
template <typename S, typename M> void squareRoot(const M &T, const M &R, int32_t n, S *column) {
  for (int32_t j = 0; j < n; ++j) {
    column[j] = principalSqrt(T.get(j, j));
    for (int32_t i = j - 1; i >= 0; --i) {
      const S den = R.get(i, i) + column[j];
      column[i] = vanishes(den) ? real<S>(0) : quotient(T.get(i, j) - R.dot(i, i + 1, j, column), den);
    }
    for (int32_t i = 0; i <= j; ++i) R.set(i, j, column[i]);
  }
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = 0; j < i; ++j) R.set(i, j, real<S>(0));
}

// |R - I|_1 over the upper triangle.
template <typename M> double distanceFromIdentity(const M &R, int32_t n) {
  double largest = 0;
  for (int32_t j = 0; j < n; ++j) {
    double sum = modulusOf(R.get(j, j) - decltype(R.get(j, j)){1});
    for (int32_t i = 0; i < j; ++i) sum += modulusOf(R.get(i, j));
    largest = std::fmax(largest, sum);
  }
  return largest;
}

// Y <- (I + t X)^-1 X for the upper triangular X (column by column from the bottom up).
template <typename S, typename M> void padeTerm(const M &X, const M &Y, int32_t n, double t, S *column) {
  Y.clear();
  for (int32_t c = 0; c < n; ++c) {
    for (int32_t i = c; i >= 0; --i) {
      const S rhs = X.get(i, c) - t * X.dot(i, i + 1, c + 1, column);
      column[i] = quotient(rhs, real<S>(1) + t * X.get(i, i));
    }
    for (int32_t i = 0; i <= c; ++i) Y.set(i, c, column[i]);
  }
}

// work: 4n^2 doubles (two complex matrices) and 4n (two complex vectors), half for real.
template <typename S>
void logarithm(double *Tre, double *Tim, int32_t n, double *Lre, double *Lim, double *work) {
  const int64_t square = static_cast<int64_t>(n) * n;
  constexpr int planes = sizeof(S) / sizeof(double);
  using M = typename MatrixOf<S>::Type;
  const M T = MatrixOf<S>::make(Tre, Tim, n), L = MatrixOf<S>::make(Lre, Lim, n);
  double *a = work, *b = work + planes * square;
  M R = MatrixOf<S>::make(a, a + square, n), Y = MatrixOf<S>::make(b, b + square, n);
  S *product = reinterpret_cast<S *>(work + 2 * planes * square), *column = product + n;
  for (int32_t i = 0; i < n; ++i) {
    product[i] = real<S>(1);
    for (int32_t j = i; j < n; ++j) R.set(i, j, T.get(i, j));
    for (int32_t j = 0; j < i; ++j) R.set(i, j, real<S>(0));
  }
  int32_t roots = 0;
  while (roots < kMostRoots && !(distanceFromIdentity(R, n) <= kTheta)) {
    squareRoot(R, Y, n, column);
    const M swap = R;
    R = Y;
    Y = swap;
    for (int32_t i = 0; i < n; ++i) product[i] = product[i] * (real<S>(1) + R.get(i, i));
    ++roots;
  }
  // X = R - I in R's place, its diagonal without cancellation.
  for (int32_t i = 0; i < n; ++i)
    R.set(i, i, roots == 0 ? T.get(i, i) - real<S>(1) : quotient(T.get(i, i) - real<S>(1), product[i]));
  L.clear();
  for (int32_t q = 0; q < kNodes; ++q) {
    padeTerm(R, Y, n, kNode[q], column);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i; j < n; ++j) L.set(i, j, L.get(i, j) + kWeight[q] * Y.get(i, j));
  }
  const double scale = std::ldexp(1.0, roots);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i; j < n; ++j) L.set(i, j, scale * L.get(i, j));
    L.set(i, i, principalLog(T.get(i, i)));
    if (i + 1 < n) L.set(i, i + 1, T.get(i, i + 1) * logDividedDifference(T.get(i, i), T.get(i + 1, i + 1)));
  }
}

} // namespace

void TriangularSqrt(double *Tre, double *Tim, int32_t n, double *Rre, double *Rim, double *work) {
  if (Tim) squareRoot(ComplexMatrix{Tre, Tim, n}, ComplexMatrix{Rre, Rim, n}, n, reinterpret_cast<Cx *>(work));
  else squareRoot(RealMatrix{Tre, n}, RealMatrix{Rre, n}, n, work);
}

void TriangularLog(double *Tre, double *Tim, int32_t n, double *Lre, double *Lim, double *work) {
  if (Tim) logarithm<Cx>(Tre, Tim, n, Lre, Lim, work);
  else logarithm<double>(Tre, nullptr, n, Lre, nullptr, work);
}
