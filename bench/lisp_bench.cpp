// The Lisp heap's collector: one collection of a heap whose live list is linked in heap order,
// and of the same list linked in a shuffled order (the marking must cost the same).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lisp/lisp.h"

namespace {

struct Heap {
  std::vector<std::uint64_t> storage = std::vector<std::uint64_t>(1 << 17);
  ovk::OVKContext ctx{};
  Heap() { ovk::OVKInit(&ctx, storage.data(), 1 << 20); }
};

void Collect(benchmark::State &state, bool shuffled) {
  Heap h;
  std::vector<ovk::u32> cells(static_cast<size_t>(state.range(0)));
  for (auto &c : cells) ovk::NewCons(&h.ctx, ovk::kNil, 0, &c);
  if (shuffled) std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
  h.ctx.cells[ovk::kRootReserved].car = cells[0];
  for (size_t i = 0; i + 1 < cells.size(); ++i) h.ctx.cells[cells[i]].cdr = cells[i + 1];
  for (auto _ : state) ovk::OVKCollectGarbage(&h.ctx);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CollectListInOrder(benchmark::State &state) { Collect(state, false); }
void CollectScatteredList(benchmark::State &state) { Collect(state, true); }

BENCHMARK(CollectListInOrder)->Arg(20000)->Arg(80000);
BENCHMARK(CollectScatteredList)->Arg(20000)->Arg(80000);

}  // namespace
