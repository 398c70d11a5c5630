// Matrix operators on 200 x 200 double matrices: the product A * B, the solve A \ B and the
// inverse through the operator bodies (push of the result and removal of the operands
// included), and the product and solve kernels alone. Operand copies are made untimed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "builtins/builtins.h"
#include "runtime/krn.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kSide = 200;
constexpr size_t kCount = static_cast<size_t>(kSide) * kSide;

// A well-conditioned matrix: diagonally dominant, with varied off-diagonal elements.
void fill(double *a, double seed) {
  for (int32_t i = 0; i < kSide; ++i)
    for (int32_t j = 0; j < kSide; ++j)
      a[i * kSide + j] = i == j ? 2.0 * kSide : ((i * 31 + j * 17) % 101) * 0.01 + seed;
}

struct Engine {
  std::unique_ptr<uint64_t[]> mem;
  KRNContext *ctx = nullptr;
  Engine() {
    const int64_t bytes = int64_t{16} << 20;
    mem.reset(new uint64_t[static_cast<size_t>(bytes / 8)]());
    KRN_New(mem.get(), 1 << 20, &ctx);
    KRN_Flatten(ctx);
    KRN_Unflatten(ctx, bytes, KRNErrDataOverflow);
    for (double seed : {0.5, 0.25}) {
      double *re = nullptr;
      KRN_PushMatrix(ctx, kSide, kSide, &re, nullptr);
      fill(re, seed);
    }
  }
};

// Times a body of two operands on copies of the two top values.
void timeBinary(benchmark::State &state, int32_t (*body)(KRNContext *), int32_t operands) {
  Engine e;
  for (auto _ : state) {
    state.PauseTiming();
    KRN_PickObjects(e.ctx, 0, operands);
    state.ResumeTiming();
    if (body(e.ctx) != 0) state.SkipWithError("operator failed");
    state.PauseTiming();
    KRN_RemoveObjects(e.ctx, 0, 1);
    state.ResumeTiming();
  }
}

void BM_MtimesOperator(benchmark::State &state) { timeBinary(state, MS_mult, 2); }
void BM_MldivideOperator(benchmark::State &state) { timeBinary(state, MS_backdiv, 2); }
void BM_MrdivideOperator(benchmark::State &state) { timeBinary(state, MS_div, 2); }
void BM_InvOperator(benchmark::State &state) { timeBinary(state, MS_inv, 1); }

void BM_MultRealKernel(benchmark::State &state) {
  std::vector<double> a(kCount), b(kCount), c(kCount);
  fill(a.data(), 0.5);
  fill(b.data(), 0.25);
  for (auto _ : state) {
    MultRealMatrices(kSide, kSide, kSide, a.data(), b.data(), c.data());
    benchmark::DoNotOptimize(c.data());
  }
}

void BM_BackDivRealKernel(benchmark::State &state) {
  std::vector<double> a0(kCount), b0(kCount), a(kCount), b(kCount);
  std::vector<uint32_t> perm(kSide);
  fill(a0.data(), 0.5);
  fill(b0.data(), 0.25);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(a.data(), a0.data(), 8 * kCount);
    std::memcpy(b.data(), b0.data(), 8 * kCount);
    state.ResumeTiming();
    BackDivRealMatrix(a.data(), b.data(), kSide, kSide, perm.data(), 0);
    benchmark::DoNotOptimize(b.data());
  }
}

} // namespace

BENCHMARK(BM_MtimesOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MldivideOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MrdivideOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultRealKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackDivRealKernel)->Unit(benchmark::kMillisecond);
