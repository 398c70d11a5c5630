// Magic squares: `magic` (`MS_magic`) and the fillers `Magic` and `Loubere`.
//
// Odd orders use the siamese method; orders divisible by 4 keep or mirror each element by the
// position of its row and column within blocks of 4; other even orders 2m build four odd
// squares of order m and exchange columns between the top and bottom halves. Squares are
// written row by row into memory the caller gives; nothing here keeps state.
#include <cmath>

#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

namespace {

constexpr double kMaxOrder = 16383;

bool isOuterOfFour(int32_t k) { return k % 4 == 0 || k % 4 == 3; }

void exchange(double *M, int32_t n, int32_t m, int32_t row, int32_t col) {
  double &top = M[static_cast<int64_t>(row) * n + col];
  double &bottom = M[static_cast<int64_t>(row + m) * n + col];
  const double t = top;
  top = bottom;
  bottom = t;
}

// n = 2m with m odd: quadrants A, A + 2m^2 (top right), A + 3m^2 (bottom left), A + m^2
// (bottom right), then the column exchanges between the halves.
void singlyEven(double *M, int32_t n) {
  const int32_t m = n / 2;
  Loubere(M, m, n);
  const double q = static_cast<double>(m) * m;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j) {
      const double a = M[static_cast<int64_t>(i) * n + j];
      M[static_cast<int64_t>(i) * n + j + m] = a + 2 * q;
      M[static_cast<int64_t>(i + m) * n + j] = a + 3 * q;
      M[static_cast<int64_t>(i + m) * n + j + m] = a + q;
    }
  const int32_t h = (m - 1) / 2;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < h; ++j) exchange(M, n, m, i, j);
  exchange(M, n, m, h, 0);
  exchange(M, n, m, h, h);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = n - h + 1; j < n; ++j) exchange(M, n, m, i, j);
}

} // namespace

void Loubere(double *M, int32_t n, int32_t stride) {
  int32_t i = 0, j = (n - 1) / 2;
  const int64_t count = static_cast<int64_t>(n) * n;
  for (int64_t k = 1; k <= count; ++k) {
    M[static_cast<int64_t>(i) * stride + j] = static_cast<double>(k);
    if (k % n == 0) {
      i = (i + 1) % n; // directly below the value just written
    } else {
      i = (i + n - 1) % n;
      j = (j + 1) % n;
    }
  }
}

void Magic(double *M, int32_t n) {
  if (n < 1) return;
  if (n % 2 == 1) {
    Loubere(M, n, n);
  } else if (n % 4 == 0) {
    const double last = static_cast<double>(n) * n + 1;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const double k = static_cast<double>(i) * n + j + 1;
        M[static_cast<int64_t>(i) * n + j] = isOuterOfFour(i) != isOuterOfFour(j) ? k : last - k;
      }
  } else {
    singlyEven(M, n);
  }
}

int32_t MS_magic(KRNContext *ctx) {
  double re = 0, im = 0;
  if (KRN_PopComplex(ctx, &re, &im) != KRNOk) return KRNErrWrongArgTypes;
  // A NaN order is no size: the empty square, as for orders of 0 and below.
  if (!(re > 0)) return KRN_PushEmptyArray(ctx);
  if (re > kMaxOrder) return KRNErrObjectTooLarge;
  const int32_t n = static_cast<int32_t>(re);
  if (n < 1) return KRN_PushEmptyArray(ctx);
  double *M = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, n, n, &M, nullptr);
  if (rc != KRNOk) return rc;
  Magic(M, n);
  return KRNOk;
}
