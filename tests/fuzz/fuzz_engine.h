// The engine the source and document fuzz targets run their inputs in: a terminal host's
// document context in a small block that never grows (a memory error is just an error), with
// its output thrown away and a cancel poll that stops any input after a fixed number of polls,
// so that no input can loop for ever. Each input gets a fresh engine: nothing one input leaves
// behind (functions, variables, instances) changes how the next one runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/engine_host.h"

namespace fuzz {

constexpr int64_t kBlockSize = int64_t{8} << 20;
constexpr int32_t kPollBudget = 2000; // about 20,000 check points of the machine

struct Engine {
  EngineHost host;
  int32_t polls = 0;
  bool started = false;
};

inline int32_t pollBudget(void *data) {
  Engine *e = static_cast<Engine *>(data);
  return ++e->polls > kPollBudget ? 1 : 0;
}

// Starts the engine; false when it could not start (the input is then skipped).
inline bool start(Engine *e) {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  e->host.out = sink;
  e->host.err = sink;
  if (EngineHostStart(&e->host, kBlockSize, kBlockSize) != 0) return false;
  ZR_SetAbortCallback(e->host.zr, pollBudget, e);
  e->started = true;
  return true;
}

inline void stop(Engine *e) {
  if (e->started) EngineHostStop(&e->host);
  e->started = false;
}

} // namespace fuzz
