// The Lisp heap's collector: one collection of a heap whose live list is linked in heap order,
// and of the same list linked in a shuffled order (the marking must cost the same). The
// bootstrap library's list functions on a list of n elements (time per element), among them
// the walks that call a function per element (mapcar, remove-if, every). And allocation at
// heap sizes of 1 to 64 MiB: 100,000 short strings must cost about what 100,000 lists of eight
// cells cost, at every size (the block area grows with the heap, and a string is placed without
// walking the blocks already handed out), also when live strings of other sizes are scattered
// between the free blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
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

// An interpreter with the bootstrap library in a heap of 256 MB (or the size given); Run evaluates
// every form of a text and answers whether all of them succeeded.
struct Interpreter {
  std::vector<std::uint64_t> storage;
  ovk::OVKContext ctx{};
  bool ok = false;
  explicit Interpreter(ovk::i32 bytes = 1 << 28) : storage(static_cast<size_t>(bytes) / 8) {
    ok = ovk::OVKInit(&ctx, storage.data(), bytes) == 0 &&
         ovk::OVKTOKRInstall(&ctx, [](std::uint32_t size) { return std::malloc(size); },
                             [](void *p) { std::free(p); }) == 0;
    ovk::OVKSetPrintCB(&ctx, nullptr, nullptr, 1);
    ok = ok && Run(ovk::kBootstrapLibrary, ovk::kBootstrapLibraryLength);
  }
  ~Interpreter() { ovk::OVKReleaseObjects(&ctx); }
  bool Run(const char *text, ovk::i32 length) {
    ovk::i32 position = 0;
    for (;;) {
      ovk::i32 st = ovk::OVKBasicRead(&ctx, text, length, &position, -1);
      if (st == ovk::kOvkEof) return true;
      if (st) return false;
      do st = ovk::OVKEval(&ctx);
      while (st == ovk::kOvkContinue);
      if (st) return false;
    }
  }
  bool Run(const std::string &text) { return Run(text.c_str(), static_cast<ovk::i32>(text.size())); }
};

// form on the list l of n elements (n the benchmark's argument), once per iteration.
void ListFunction(benchmark::State &state, const char *form) {
  Interpreter lisp;
  if (!lisp.ok || !lisp.Run("(progn (setq l (make-list " + std::to_string(state.range(0)) +
                            " :initial-element 1)) nil)")) {
    state.SkipWithError("interpreter setup failed");
    return;
  }
  const std::string text = form;
  for (auto _ : state)
    if (!lisp.Run(text)) {
      state.SkipWithError("form failed");
      return;
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LispReverse(benchmark::State &state) { ListFunction(state, "(progn (reverse l) nil)"); }
void LispAppend(benchmark::State &state) { ListFunction(state, "(progn (append l l) nil)"); }
void LispMapcar(benchmark::State &state) { ListFunction(state, "(progn (mapcar (function 1+) l) nil)"); }
void LispRemoveIf(benchmark::State &state) { ListFunction(state, "(progn (remove-if (function zerop) l) nil)"); }
void LispEvery(benchmark::State &state) { ListFunction(state, "(every (function plusp) l)"); }
void LispCopyList(benchmark::State &state) { ListFunction(state, "(progn (copy-list l) nil)"); }
void LispLength(benchmark::State &state) { ListFunction(state, "(length l)"); }
BENCHMARK(LispReverse)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispAppend)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispMapcar)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(800000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispRemoveIf)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispEvery)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispCopyList)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(LispLength)->Arg(800000)->Unit(benchmark::kMillisecond);

// form, once per iteration, in an interpreter whose heap has the benchmark's argument in MiB.
void Allocation(benchmark::State &state, const char *form) {
  Interpreter lisp(static_cast<ovk::i32>(state.range(0)) << 20);
  const std::string text = form;
  if (!lisp.ok || !lisp.Run("(setq keep (make-array 2000))")) {
    state.SkipWithError("interpreter setup failed");
    return;
  }
  for (auto _ : state)
    if (!lisp.Run(text)) {
      state.SkipWithError("form failed");
      return;
    }
  state.SetItemsProcessed(state.iterations() * 100000);
}

void LispMakeStrings(benchmark::State &state) {
  Allocation(state, "(dotimes (i 100000) (make-string 3))");
}
void LispMakeLists(benchmark::State &state) {
  Allocation(state, "(dotimes (i 100000) (list 1 2 3 4 5 6 7 8))");
}
// Strings of 0 to 40 characters, each stored over one of 2000 kept at random: the free blocks a
// collection leaves lie between live ones and are of every size.
void LispMakeScatteredStrings(benchmark::State &state) {
  Allocation(state,
             "(dotimes (i 100000)"
             " (setf (aref keep (mod (* i 7919) 2000)) (make-string (mod (* i 7) 41))))");
}
BENCHMARK(LispMakeStrings)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMillisecond);
BENCHMARK(LispMakeLists)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMillisecond);
BENCHMARK(LispMakeScatteredStrings)
    ->RangeMultiplier(4)
    ->Range(1, 64)
    ->Unit(benchmark::kMillisecond);

}  // namespace
