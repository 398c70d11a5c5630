// The terminal host's side of the engine: the memory block it owns, its growth when a region
// of the engine overflows, and the console streams offered to the engine as a "+write" hook.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/krn.h"

// Default and limiting sizes of the engine block.
constexpr int64_t kHostDefaultMemory = int64_t{8} << 20;
constexpr int64_t kHostDefaultMaxMemory = int64_t{64} << 20;
constexpr int64_t kHostSmallestBlock = int64_t{64} << 10;

struct EngineHost {
  void *block = nullptr;
  int64_t size = 0;
  int64_t maxSize = 0;
  KRNContext *ctx = nullptr;
  std::FILE *out = stdout; // stream 1
  std::FILE *err = stderr; // stream 2
};

// Allocates the block (halving the request on failure, giving up below 64 KiB), builds the
// engine context in it, selects UTF-8 text and registers the console streams. Returns 0 or an
// engine status (600 when no block could be had or the engine refused it).
int32_t EngineHostStart(EngineHost *host, int64_t size, int64_t maxSize);

// Grows the block after the engine reported `reason` (1 to 6): to 3/2 of its size, capped at
// the maximum; refused when 5/4 of the size already reaches the maximum. The context may move:
// host->ctx is its new address. Writes the new size to stream 2. Returns 0, or the reason
// itself when the block cannot grow (the caller then reports the overflow).
int32_t EngineHostGrow(EngineHost *host, int32_t reason);

// Releases the block.
void EngineHostStop(EngineHost *host);

// The "+write" hook of the console: stream 1 to host->out, stream 2 to host->err, others 301.
int32_t EngineHostWrite(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len, void *userData);

// Reads a size such as "8M", "512K" or "1048576" (bytes); false when it is not one.
bool ParseMemorySize(const char *text, int64_t *bytes);
