// The terminal host's side of the engine: the memory block it owns, its growth when a region
// of the engine overflows, the console streams offered to the engine as "+write" and "+read"
// hooks, the engine's error-message table and the abort poll.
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
  // Console input (stream 0). Running code that reads the console makes the engine answer 503
  // (inputState 1); the host then hands over a line (inputState 2) that the "+read" hook
  // delivers. The text is not copied: it stays valid while the command that asked runs.
  const char *input = nullptr;
  int32_t inputLen = 0;
  int32_t inputState = 0; // 0 nothing pending, 1 the engine asked, 2 a line handed over
  bool inputEnded = false; // no more input: reads of stream 0 meet the end of file
  // The engine's time-source data: one reference time per slot (thread slices, profiler, tic).
  double chrono[3] = {};
};

// Console input states.
constexpr int32_t kHostInputNone = 0;
constexpr int32_t kHostInputWanted = 1;
constexpr int32_t kHostInputHanded = 2;

// Allocates the block (halving the request on failure, giving up below 64 KiB), builds the
// engine context in it, selects UTF-8 text, registers the console streams and the engine's
// error-message table, installs the cancel poll (host/interrupt.h) and creates the base
// workspace. Returns 0 or an engine status (600 when no block could be had or the engine
// refused it).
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

// The "+read" hook of the console: stream 0 only (others 301). A handed-over line is delivered
// (each CR as LF; what does not fit stays for the next read); with none, 305 after the end of
// input, 501 when the user has cancelled, else 503 (the engine stops and asks the host).
int32_t EngineHostRead(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                       void *userData);

// Hands a line to running code that asked for console input (the text must outlive the run).
void EngineHostHandInput(EngineHost *host, const char *text, int32_t len);
// Forgets console input of the command that has ended.
void EngineHostResetInput(EngineHost *host);

// Reads a size such as "8M", "512K" or "1048576" (bytes); false when it is not one.
bool ParseMemorySize(const char *text, int64_t *bytes);
