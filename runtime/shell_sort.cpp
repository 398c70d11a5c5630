// The Shell-sort kernels (runtime/shell_sort.h): gapped insertion passes with the gaps
// 1, 4, 13, 40, ... (h = 3h + 1), the first gap being the first of these that is not below n.
// Each kernel is one pass loop around its "goes after" rule; none allocates, recurses or fails.
// Item positions are computed in 64 bits so that strided items never overflow an int32 product.
#include "runtime/shell_sort.h"

#include <cmath>

namespace {

// The first gap of the sequence that is not below n (computed in 64 bits: for n near the int32
// limit it exceeds it; the passes start at the next smaller gap anyway).
int64_t firstGap(int32_t n) {
  int64_t h = 1;
  while (n > h) h = 3 * h + 1;
  return h;
}

// Runs pass(h) for every gap below the first one, largest first, while it is below n.
template <typename Pass> void forEachGap(int32_t n, Pass pass) {
  for (int64_t gap = firstGap(n); gap > 1;) {
    gap /= 3;
    if (gap < n) pass(gap);
  }
}

// True when key w (already placed) goes after v in the requested order; NaN goes last in both.
inline bool goesAfter(double v, double w, int32_t descending) {
  if (std::isnan(w)) return !std::isnan(v);
  return descending ? v > w : v < w;
}

} // namespace

void ShellSort1(double *x, int32_t n, int32_t stride, int32_t descending) {
  if (n < 2 || stride == 0) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const double v = x[p * stride];
      int64_t k = p;
      for (; k >= h && goesAfter(v, x[(k - h) * stride], descending); k -= h) x[k * stride] = x[(k - h) * stride];
      x[k * stride] = v;
    }
  });
}

void ShellSort2(double *x, double *index, int32_t n, int32_t stride, int32_t descending) {
  if (n < 2 || stride == 0) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const double v = x[p * stride], c = index[p * stride];
      int64_t k = p;
      for (; k >= h; k -= h) {
        const double w = x[(k - h) * stride];
        if (!goesAfter(v, w, descending) && !(v == w && c < index[(k - h) * stride])) break;
        x[k * stride] = w;
        index[k * stride] = index[(k - h) * stride];
      }
      x[k * stride] = v;
      index[k * stride] = c;
    }
  });
}

void ShellSort4(double *keys, double *a, double *b, double *c, int32_t n, int32_t stride, int32_t descending) {
  if (n < 2 || stride == 0) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const double v = keys[p], va = a[p * stride], vb = b[p * stride];
      const double vc = c ? c[p * stride] : 0;
      int64_t k = p;
      for (; k >= h; k -= h) {
        const double w = keys[k - h];
        if (!goesAfter(v, w, descending) && !(c && v == w && vc < c[(k - h) * stride])) break;
        keys[k] = w;
        a[k * stride] = a[(k - h) * stride];
        b[k * stride] = b[(k - h) * stride];
        if (c) c[k * stride] = c[(k - h) * stride];
      }
      keys[k] = v;
      a[k * stride] = va;
      b[k * stride] = vb;
      if (c) c[k * stride] = vc;
    }
  });
}

void ShellSort2i(double *x, int32_t *index, int32_t n, int32_t stride) {
  if (n < 2 || stride == 0) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const double v = x[p * stride];
      const int32_t carried = index[p * stride];
      int64_t k = p;
      for (; k >= h && v < x[(k - h) * stride]; k -= h) {
        x[k * stride] = x[(k - h) * stride];
        index[k * stride] = index[(k - h) * stride];
      }
      x[k * stride] = v;
      index[k * stride] = carried;
    }
  });
}

void ShellSortCplx(double *re, double *im, int32_t n, int32_t stride, int32_t descending) {
  if (n < 2 || stride < 1) return;
  const auto modulus2 = [&](int64_t k) { return re[k * stride] * re[k * stride] + im[k * stride] * im[k * stride]; };
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const double vr = re[p * stride], vi = im[p * stride], v = vr * vr + vi * vi;
      int64_t k = p;
      for (; k >= h; k -= h) {
        const double w = modulus2(k - h);
        if (!(descending ? v > w : w > v)) break;
        re[k * stride] = re[(k - h) * stride];
        im[k * stride] = im[(k - h) * stride];
      }
      re[k * stride] = vr;
      im[k * stride] = vi;
    }
  });
}

void ShellSortFn(int32_t n, ShellSortCompareFn cmp, int32_t *index, void *data, int32_t descending) {
  if (n < 1) return;
  for (int32_t i = 0; i < n; ++i) index[i] = i;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const int32_t v = index[p];
      int64_t k = p;
      for (; k >= h; k -= h) {
        const int32_t w = index[k - h];
        int32_t r = cmp(v, w, data);
        if (descending) r = -r;
        if (!(r < 0 || (r == 0 && v < w))) break;
        index[k] = w;
      }
      index[k] = v;
    }
  });
}

void ShellSortInt1(int32_t *x, int32_t n) {
  if (n < 2) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const int32_t v = x[p];
      int64_t k = p;
      for (; k >= h && v < x[k - h]; k -= h) x[k] = x[k - h];
      x[k] = v;
    }
  });
}

void ShellSortInt2(int32_t *keys, uint32_t *values, int32_t n) {
  if (n < 2) return;
  forEachGap(n, [&](int64_t h) {
    for (int64_t p = h; p < n; ++p) {
      const int32_t v = keys[p];
      const uint32_t carried = values[p];
      int64_t k = p;
      for (; k >= h && v < keys[k - h]; k -= h) {
        keys[k] = keys[k - h];
        values[k] = values[k - h];
      }
      keys[k] = v;
      values[k] = carried;
    }
  });
}
