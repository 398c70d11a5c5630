// Element-wise arithmetic: the two-scalar fast path that every arithmetic expression meets, and
// the element loops over a 1000 x 1000 double matrix and a million-element int32 array, with an
// array or a scalar second operand. Each iteration copies the operands (untimed) and times
// one operator call, result push and operand removal included.
#include <benchmark/benchmark.h>

#include <memory>

#include "builtins/builtins.h"
#include "runtime/krn.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kSide = 1000;

// An engine whose data stack holds a few million-element arrays: created small, then given a
// large block with the growth going to the data stack.
struct Engine {
  std::unique_ptr<uint64_t[]> mem;
  KRNContext *ctx = nullptr;
  Engine() {
    const int64_t bytes = int64_t{96} << 20;
    mem.reset(new uint64_t[static_cast<size_t>(bytes / 8)]());
    KRN_New(mem.get(), 1 << 20, &ctx);
    KRN_Flatten(ctx);
    KRN_Unflatten(ctx, bytes, KRNErrDataOverflow);
  }
};

void pushDoubleMatrix(KRNContext *ctx, double offset) {
  double *re = nullptr;
  KRN_PushMatrix(ctx, kSide, kSide, &re, nullptr);
  for (int32_t i = 0; i < kSide * kSide; ++i) re[i] = offset + (i % 977) * 0.25;
}

void pushInt32Array(KRNContext *ctx, int32_t offset) {
  const int32_t dims[2] = {kSide, kSide};
  void *p = nullptr;
  KRN_PushIntArray(ctx, 2, dims, 4, false, &p);
  int32_t *v = static_cast<int32_t *>(p);
  for (int32_t i = 0; i < kSide * kSide; ++i) v[i] = offset + i % 1013;
}

void pushInt32Scalar(KRNContext *ctx, int32_t value) {
  const int32_t dims[2] = {1, 1};
  void *p = nullptr;
  KRN_PushIntArray(ctx, 2, dims, 4, false, &p);
  *static_cast<int32_t *>(p) = value;
}

// Times op on copies of the two top values; the originals stay for the next iteration.
void timeOperator(benchmark::State &state, KRNContext *ctx, int32_t op) {
  for (auto _ : state) {
    state.PauseTiming();
    KRN_PickObjects(ctx, 0, 2);
    state.ResumeTiming();
    if (MS_scalarop(ctx, op) != 0) state.SkipWithError("operator failed");
    state.PauseTiming();
    KRN_RemoveObjects(ctx, 0, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_ScalarFastPath(benchmark::State &state) {
  Engine e;
  for (auto _ : state) {
    KRN_PushReal(e.ctx, 1.5);
    KRN_PushReal(e.ctx, 2.5);
    MS_scalarop(e.ctx, static_cast<int32_t>(state.range(0)));
    KRN_RemoveObjects(e.ctx, 0, 1);
  }
}
BENCHMARK(BM_ScalarFastPath)->Arg('+')->Arg('*')->Arg('o');

void BM_DoubleMatrixWithMatrix(benchmark::State &state) {
  Engine e;
  pushDoubleMatrix(e.ctx, 1);
  pushDoubleMatrix(e.ctx, 2);
  timeOperator(state, e.ctx, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_DoubleMatrixWithMatrix)->Arg('+')->Arg('*')->Arg('/')->Arg('o')->Arg('^')
    ->Unit(benchmark::kMicrosecond);

void BM_DoubleMatrixWithScalar(benchmark::State &state) {
  Engine e;
  pushDoubleMatrix(e.ctx, 1);
  KRN_PushReal(e.ctx, 2);
  timeOperator(state, e.ctx, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_DoubleMatrixWithScalar)->Arg('+')->Arg('*')->Arg('^')
    ->Unit(benchmark::kMicrosecond);

void BM_Int32ArrayWithArray(benchmark::State &state) {
  Engine e;
  pushInt32Array(e.ctx, -500);
  pushInt32Array(e.ctx, 1);
  timeOperator(state, e.ctx, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_Int32ArrayWithArray)->Arg('+')->Arg('*')->Arg('/')->Arg('o')
    ->Unit(benchmark::kMicrosecond);

void BM_Int32ArrayWithScalar(benchmark::State &state) {
  Engine e;
  pushInt32Array(e.ctx, -500);
  pushInt32Scalar(e.ctx, 7);
  timeOperator(state, e.ctx, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_Int32ArrayWithScalar)->Arg('+')->Arg('*')->Arg('/')
    ->Unit(benchmark::kMicrosecond);

} // namespace
