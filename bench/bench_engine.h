// The engine of the terminal host as the benchmarks drive it: a block set up by the host (its
// output sent to /dev/null), command lines compiled and run to their end, and a benchmark body
// that runs one command per iteration after an untimed setup. A benchmark whose engine or
// setup fails is skipped with the reason, never timed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/engine_host.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

struct BenchEngine {
  EngineHost host;
  bool ok = false;
  explicit BenchEngine(int64_t size) {
    host.out = std::fopen("/dev/null", "w");
    ok = host.out != nullptr && EngineHostStart(&host, size, size) == KRNOk;
  }
  ~BenchEngine() {
    if (ok) EngineHostStop(&host);
    if (host.out != nullptr) std::fclose(host.out);
  }
  BenchEngine(const BenchEngine &) = delete;
  BenchEngine &operator=(const BenchEngine &) = delete;
  // Compiles and runs one command line; returns its final status.
  int32_t run(const char *text, int32_t length) {
    int32_t rc = KRN_EvalCmdLineCommand(host.ctx, text, length, 1);
    while (rc == KRNNotFinished) rc = KRN_Execute(host.ctx, 1);
    if (rc != KRNOk) KRN_CleanStack(host.ctx, -1);
    return rc;
  }
  int32_t run(const char *text) { return run(text, static_cast<int32_t>(std::strlen(text))); }
  int32_t run(const std::string &text) { return run(text.c_str(), static_cast<int32_t>(text.size())); }
};

// Runs text once per iteration in the engine after setup (none when null); false when the
// benchmark was skipped.
inline bool runCommandIn(benchmark::State &state, BenchEngine &engine, const char *setup, const char *text) {
  if (!engine.ok || (setup != nullptr && engine.run(setup) != KRNOk)) {
    state.SkipWithError("engine setup failed");
    return false;
  }
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  for (auto _ : state) {
    if (engine.run(text, length) != KRNOk) {
      state.SkipWithError("command failed");
      return false;
    }
  }
  return true;
}
