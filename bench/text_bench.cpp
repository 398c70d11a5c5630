// Markup conversion of a help-sized text, and XML parsing of a code-fragment-sized library.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/markup.h"
#include "text/xml.h"

namespace {

// Fifty repeats of a block with a heading, emphasis, a link, nested list items, a table and a
// verbatim block.
std::string helpText()
{
    std::string s;
    for (int i = 0; i < 50; ++i) {
        s += "=== Section ===\n";
        s += "Some ''emphasis'' and '''strong''' text with a [[http://example.org|link]].\n";
        s += "* first item\n* second item\n** nested item\n";
        s += "|a|b|c|\n|1|2|3|\n\n";
        s += "{{{\nverbatim code\n}}}\n\n";
    }
    return s;
}

void convert(benchmark::State &state, const RMKOutputFormat *format)
{
    const std::string src = helpText();
    // Room for sixteen times the source plus 64 KiB; RMKProcess returns its output through out and
    // len.
    std::vector<char> buffer(src.size() * 16 + 65536);
    for (auto _ : state) {
        char *out = nullptr;
        int32_t len = 0;
        int32_t rc = RMKProcess(src.data(), static_cast<int32_t>(src.size()), buffer.data(),
                                static_cast<int32_t>(buffer.size()), 0, "\n", format, 0, &out, &len, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
    // Throughput is counted in source bytes, not output bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_MarkupToHTML(benchmark::State &state) { convert(state, &RMKOutputFormatHTML); }
void BM_MarkupToText(benchmark::State &state) { convert(state, &RMKOutputFormatText); }

} // namespace

BENCHMARK(BM_MarkupToHTML);
BENCHMARK(BM_MarkupToText);
