// The dense linear-algebra kernels on random 200 x 200 and 500 x 500 matrices: eigenvalues of a
// general matrix, singular values, QR with Q, Cholesky of a positive definite matrix, and the
// roots of a polynomial of that degree. Inputs are copied untimed before every run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "numerics/dense_kernels.h"
#include "numerics/eigen_kernels.h"
#include "numerics/svd_kernels.h"

namespace {

std::vector<double> randomMatrix(int32_t n, uint32_t seed) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  uint32_t s = seed;
  for (double &x : a) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<double>(s >> 8) / 8388608.0 - 1.0;
  }
  return a;
}

void EigKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<double> a = randomMatrix(n, 1);
  std::vector<double> A, wr(n), wi(n);
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    state.PauseTiming();
    A = a;
    state.ResumeTiming();
    if (!EigReal(A.data(), n, perm.data(), wr.data(), wi.data())) state.SkipWithError("no convergence");
  }
}
BENCHMARK(EigKernel)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void SvdValuesKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<double> a = randomMatrix(n, 2);
  std::vector<double> A, w(n), work(n);
  for (auto _ : state) {
    state.PauseTiming();
    A = a;
    state.ResumeTiming();
    if (!SvdRealValues(A.data(), n, n, w.data(), work.data())) state.SkipWithError("no convergence");
  }
}
BENCHMARK(SvdValuesKernel)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void QrKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<double> a = randomMatrix(n, 3);
  std::vector<double> A, Q(static_cast<size_t>(n) * n), work(2 * static_cast<size_t>(n));
  for (auto _ : state) {
    state.PauseTiming();
    A = a;
    state.ResumeTiming();
    QrReal(A.data(), n, n, Q.data(), nullptr, work.data());
  }
}
BENCHMARK(QrKernel)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void CholeskyKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<double> a = randomMatrix(n, 4), A;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < i; ++j) a[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(j) * n + i];
  for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] = n;
  for (auto _ : state) {
    state.PauseTiming();
    A = a;
    state.ResumeTiming();
    if (!CholeskyReal(A.data(), n)) state.SkipWithError("not positive definite");
  }
}
BENCHMARK(CholeskyKernel)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
