// The terminal host's start: the block reserved and cut, the engines and their tables set up,
// one command line run (`1`, as `zr -e 1` runs it) and the block released, in a block of 16 MB
// and at the defaults (half of the most the block may grow to, which is the machine's memory up
// to 2047 MB). The counter resident_KB is what the start left resident of the reservation: a
// start must cost the same whatever the size of the block. Process start-up beside the peers'
// is bench/compare_startup.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "host/command_loop.h"
#include "host/engine_host.h"

namespace {

int64_t residentBytes(const EngineHost &host) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> in(static_cast<size_t>((host.reserved + page - 1) / page));
  if (::mincore(host.block, static_cast<size_t>(host.reserved), in.data()) != 0) return -1;
  int64_t pages = 0;
  for (unsigned char c : in) pages += c & 1;
  return pages * page;
}

// range(0): the start in MB, 0 for the defaults.
void BM_StartRunOneLineAndStop(benchmark::State &state) {
  const int64_t most = state.range(0) == 0 ? HostMachineMemory() : state.range(0) << 20;
  const int64_t size = state.range(0) == 0 ? HostDefaultStart(most) : most;
  std::FILE *out = std::fopen("/dev/null", "w");
  int64_t resident = 0;
  for (auto _ : state) {
    EngineHost host;
    host.out = out;
    if (EngineHostStart(&host, size, most) != 0) {
      state.SkipWithError("the engine did not start");
      break;
    }
    ConsoleSource source;
    if (RunCommandLine(&host, "1", 1, &source) != 0) state.SkipWithError("the command failed");
    resident = residentBytes(host);
    EngineHostStop(&host);
  }
  std::fclose(out);
  state.counters["block_MB"] = static_cast<double>(size >> 20);
  state.counters["resident_KB"] = static_cast<double>(resident >> 10);
}
BENCHMARK(BM_StartRunOneLineAndStop)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
