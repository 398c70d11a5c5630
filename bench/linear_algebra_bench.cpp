// Dense linear algebra on random 200 x 200 and 500 x 500 matrices, as a user meets it and at
// the kernels: eigenvalues of a general matrix (eig), singular values (svd, also with both
// factors), the QR
// factorisation with Q ([Q, R] = qr), Cholesky of a positive definite matrix (chol) and the
// roots of a polynomial of that degree (roots); then the sizes that bench/compare_numerics.sh
// sets beside Octave: eigenvalues of a symmetric matrix at 400 and 800 and its eigenvectors at
// 200, expm, schur (with and without U, below), sqrtm (below) and qr (R alone and [Q, R]) at
// 400. The language
// cases run command lines through the engine of the terminal host (argument copies and result
// pushes included); the kernel cases copy their input untimed before every run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "host/engine_host.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/svd_kernels.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

// ---- Through the language ---------------------------------------------------------------------

// Runs command once per iteration after setup, with n substituted for every "N".
void runCommand(benchmark::State &state, std::string setup, const char *command) {
  const std::string n = std::to_string(state.range(0));
  for (size_t at = setup.find('N'); at != std::string::npos; at = setup.find('N', at + n.size())) setup.replace(at, 1, n);
  BenchEngine engine(int64_t{1} << 30);
  runCommandIn(state, engine, setup.c_str(), command);
}

constexpr const char *kRandom = "rand('seed', 1); A = 2 * rand(N) - 1;";

void Eig(benchmark::State &state) { runCommand(state, kRandom, "e = eig(A);"); }
BENCHMARK(Eig)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void Svd(benchmark::State &state) { runCommand(state, kRandom, "s = svd(A);"); }
BENCHMARK(Svd)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void SvdVectors(benchmark::State &state) { runCommand(state, kRandom, "[U, S, V] = svd(A);"); }
BENCHMARK(SvdVectors)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void Qr(benchmark::State &state) { runCommand(state, kRandom, "[Q, R] = qr(A);"); }
BENCHMARK(Qr)->Arg(200)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond);

void Chol(benchmark::State &state) {
  runCommand(state, std::string(kRandom) + " S = A' * A + N * eye(N);", "R = chol(S);");
}
BENCHMARK(Chol)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

constexpr const char *kSymmetric = "rand('seed', 1); A = 2 * rand(N) - 1; S = A + A';";

void EigSymmetric(benchmark::State &state) { runCommand(state, kSymmetric, "e = eig(S);"); }
BENCHMARK(EigSymmetric)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

void EigSymmetricVectors(benchmark::State &state) { runCommand(state, kSymmetric, "[V, D] = eig(S);"); }
BENCHMARK(EigSymmetricVectors)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void Expm(benchmark::State &state) { runCommand(state, kRandom, "E = expm(A);"); }
BENCHMARK(Expm)->Arg(400)->Unit(benchmark::kMillisecond);

void Schur(benchmark::State &state) { runCommand(state, kRandom, "T = schur(A);"); }
BENCHMARK(Schur)->Arg(400)->Unit(benchmark::kMillisecond);

void QrR(benchmark::State &state) { runCommand(state, kRandom, "R = qr(A);"); }
BENCHMARK(QrR)->Arg(400)->Unit(benchmark::kMillisecond);

void Roots(benchmark::State &state) { runCommand(state, "rand('seed', 1); p = 2 * rand(1, N + 1) - 1;", "r = roots(p);"); }
BENCHMARK(Roots)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// Eigenvectors from the Schur form, and the matrix square root and logarithm (the Schur
// method and inverse scaling and squaring): random matrices, and a positive definite one whose
// functions take the real path.

void EigVectors(benchmark::State &state) { runCommand(state, kRandom, "[V, D] = eig(A);"); }
BENCHMARK(EigVectors)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void Sqrtm(benchmark::State &state) { runCommand(state, kRandom, "F = sqrtm(A);"); }
BENCHMARK(Sqrtm)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void SqrtmPositiveDefinite(benchmark::State &state) {
  runCommand(state, std::string(kRandom) + " S = A' * A + eye(N);", "F = sqrtm(S);");
}
BENCHMARK(SqrtmPositiveDefinite)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void Logm(benchmark::State &state) { runCommand(state, kRandom, "L = logm(A);"); }
BENCHMARK(Logm)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void SchurWithU(benchmark::State &state) { runCommand(state, kRandom, "[U, T] = schur(A);"); }
BENCHMARK(SchurWithU)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// ---- The kernels alone ------------------------------------------------------------------------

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
