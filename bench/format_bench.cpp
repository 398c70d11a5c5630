// Number formatting and parsing: every displayed element and every numeric literal passes here.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/kru.h"

namespace {

// Eight values mixing zero, negatives, tiny and very large magnitudes, so each iteration formats
// eight numbers across many exponent ranges.
const double kValues[] = {0.0, 1.0, -2.5, 3.141592653589793, 1e-7, 6.02214076e23, 12345.678, -0.001};

void formatReals(benchmark::State &state, int letter, int precision)
{
    uint8_t buf[64];
    for (auto _ : state) {
        for (double x : kValues) {
            // Reset for every value so each append starts at the front of buf instead of
            // accumulating after the previous number's text.
            int32_t pos = 0;
            KRUAppendReal(buf, &pos, x, precision, letter, 10, 0, 0, 0, 0, 0, 0, sizeof buf);
            benchmark::DoNotOptimize(buf);
        }
    }
    // Items count every formatted value: iterations times the eight entries of kValues.
    state.SetItemsProcessed(state.iterations() * (sizeof kValues / sizeof kValues[0]));
}

void BM_AppendReal_g4(benchmark::State &state) { formatReals(state, 'g', 4); }
void BM_AppendReal_e15(benchmark::State &state) { formatReals(state, 'e', 15); }
void BM_AppendReal_k(benchmark::State &state) { formatReals(state, 'k', 15); }

void BM_AppendDecimal(benchmark::State &state)
{
    uint8_t buf[32];
    int32_t v = 0;
    for (auto _ : state) {
        int32_t pos = 0;
        // The input grows by 7919 each iteration (0, 7919, 15838, …), so the digits differ from
        // one call to the next.
        KRUAppendDecimal(buf, &pos, v++ * 7919, 0, 8, 0, 0, 0, 1, sizeof buf);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeReal(benchmark::State &state)
{
    const char *texts[] = {"0.3", "1e-7", "3.141592653589793", "6.02214076e23", "-12345.678", "42"};
    for (auto _ : state) {
        for (const char *t : texts) {
            double v = 0;
            // The length comes from strlen, so the text passed ends before the terminating zero.
            KRUDecodeReal(reinterpret_cast<const uint8_t *>(t), static_cast<int32_t>(std::strlen(t)), nullptr, &v);
            benchmark::DoNotOptimize(v);
        }
    }
    // Six texts are decoded per iteration.
    state.SetItemsProcessed(state.iterations() * (sizeof texts / sizeof texts[0]));
}

} // namespace

BENCHMARK(BM_AppendReal_g4);
BENCHMARK(BM_AppendReal_e15);
BENCHMARK(BM_AppendReal_k);
BENCHMARK(BM_AppendDecimal);
BENCHMARK(BM_DecodeReal);
