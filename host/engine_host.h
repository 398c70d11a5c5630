// The terminal host's side of the engine: the memory block it owns (a document context that holds
// the language engine and the document engine's areas), its growth when a region overflows, the console streams offered to the engine as "+write", "+read",
// "+iocontrol" and "+iocbuffering" hooks (stream 4, wiki markup, shown as plain text), the
// engine's error-message table, the abort poll and the console's own command, `quit`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "document/document.h"
#include "host/interrupt.h"
#include "runtime/krn.h"

struct FigureOutput;

// The smallest block the host asks for; below it the engine cannot start.
constexpr int64_t kHostSmallestBlock = int64_t{64} << 10;
// The largest block: the document context measures its areas in 32-bit sizes (2047 MB).
constexpr int64_t kHostLargestBlock = int64_t{0x7FFFF000};
// From this size on a block is cut for large data (below it keeps the engine's own proportions).
constexpr int64_t kHostWideBlock = int64_t{64} << 20;

// The machine's memory as a block size: the physical memory, at most the largest block the
// host takes, in whole pages (at least kHostWideBlock).
int64_t HostMachineMemory();

// The block a session starts with when no size is asked for: half of the most it may grow to
// (the rest is room for growth), at least kHostWideBlock and at most maxSize.
int64_t HostDefaultStart(int64_t maxSize);

struct EngineHost {
  void *block = nullptr; // the reservation: it never moves
  int64_t reserved = 0;  // bytes reserved
  int64_t size = 0;      // the block the context is given: it grows inside the reservation
  int64_t maxSize = 0;   // the most it may grow to (within the reservation)
  ZRContext *zr = nullptr;  // the document context at the start of the block
  KRNContext *ctx = nullptr; // its language engine (ZR_GetKRNPtr), again after every growth
  bool quitRequested = false; // `quit` ran: the session ends, nothing more is shown
  int32_t bufferingDepth = 0; // nesting of output buffering: output is flushed when it ends
  std::FILE *out = stdout; // stream 1
  std::FILE *err = stderr; // stream 2
  // Console input (stream 0). Running code that reads the console makes the engine answer 503
  // (inputState 1); the host then hands over a line (inputState 2) that the "+read" hook
  // delivers. The text is not copied: it stays valid while the command that asked runs.
  const char *input = nullptr;
  int32_t inputLen = 0;
  int32_t inputState = 0; // 0 nothing pending, 1 the engine asked, 2 a line handed over
  bool inputEnded = false; // no more input: reads of stream 0 meet the end of file
  // The user cancelled the wait for console input: the read that asked halts when it is made
  // again, with no line handed over.
  bool inputCancelled = false;
  // The engines' time-source data: one reference time per slot (thread slices, profiler, tic,
  // then the document engine's idle, progress and drag timers).
  double chrono[6] = {};
  // Figure files (host/figure_output.h), written after each command line when set; whether the
  // command line drew into the current figure; figures that could not be written (told on
  // standard error).
  FigureOutput *figures = nullptr;
  bool figureChanged = false;
  int32_t figureFailures = 0;
  // The cancel poll's argument: what a request that ends the session does first.
  HostEndingCancel endingCancel;
};

// Console input states.
constexpr int32_t kHostInputNone = 0;
constexpr int32_t kHostInputWanted = 1;
constexpr int32_t kHostInputHanded = 2;

// Reserves the block (at most kHostLargestBlock): maxSize bytes, or less while the system
// refuses (never below size), else a smaller size; its pages cost nothing until used. Builds the
// document context over its first size bytes (the language engine with its base workspace,
// instance 0 for console plots), cut for large data from kHostWideBlock on, and installs the
// growth callback. Returns 0 or 600 when no block could be had or the engine refused it.
int32_t EngineHostReserve(EngineHost *host, int64_t size, int64_t maxSize);

// EngineHostReserve, then: selects UTF-8 text, registers the console streams and the engine's
// error-message table and installs the cancel poll (host/interrupt.h). A request that ends the
// session (SIGHUP, SIGTERM) halts the running code even when the interrupt key enters the
// debugger: that setting is cleared as the poll takes it, since no one will be at the prompt.
// Returns 0 or an engine status.
int32_t EngineHostStart(EngineHost *host, int64_t size, int64_t maxSize);

// Grows the block after the engine reported the memory error `reason` (the region or area that
// it names gets the new room): to 3/2 of its size, or to the
// maximum when that is less; refused when it is as large as it may be. The block stays in place
// (host->zr and host->ctx keep their addresses). Writes the new size to stream 2. Returns 0, or
// the reason itself when the block cannot grow (the caller then reports the overflow). The
// document engine grows the block through the same rule (its expand-memory callback).
int32_t EngineHostGrow(EngineHost *host, int32_t reason);
// Asks for large pages (where the system grants them on request) for the language engine's data
// stack and heap: long arrays lie there and are read with large strides (a long transform's
// columns), which then miss the address cache once per 2 MB instead of once per 4 KB page. The
// other areas, which hold most of what a session starts with, keep small pages, so that the
// start touches hardly more memory. Made after the block is cut and again after each growth,
// which may move the areas; a refusal changes nothing else. The pages of the two areas' free
// space (the data stack above its top, the data of free heap blocks) are given back then, so
// that the small pages written while the areas moved do not keep large ones out.
void EngineHostAdviseLargePages(const EngineHost *host);

// Whether the block may grow further.
bool EngineHostCanGrow(const EngineHost *host);

// Tells, on stream 2, that a command failed (with the memory error code) for want of memory that
// the block cannot give, and how to allow more (the --maxmem option) unless the block may grow
// to the most the engine can use (named in the message). A value that the block could not hold
// however it grew is named by its size.
void EngineHostReportMemoryLimit(EngineHost *host, int32_t code);

// Tells, on stream 2, that a command that failed for want of memory can be entered again now
// that the block has grown (it is not run again by itself).
void EngineHostReportGrowth(EngineHost *host);

// Releases the block.
void EngineHostStop(EngineHost *host);

// The "+write" hook of the console: stream 1 to host->out, stream 2 to host->err, stream 4 (wiki
// markup) converted to plain text on host->out, others 301. After `quit` nothing is written.
int32_t EngineHostWrite(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len, void *userData);

// The "+iocontrol" hook of streams 1 and 2: flush (5) flushes, clear (6) clears a terminal's
// screen and scroll-back (nothing else is cleared); other codes and streams 301.
int32_t EngineHostControl(KRNContext *ctx, int32_t fd, int32_t code, int32_t *arg, void *userData);

// The "+iocbuffering" hook of streams 1 and 2: while buffering is on (it nests) output is held
// in the C streams; when it ends they are flushed. An unbalanced end does nothing.
int32_t EngineHostBuffering(KRNContext *ctx, int32_t fd, int32_t on, void *userData);

// `quit`: ends the session. The running code stops at once (as after a cancel, which no try
// catches) and nothing more is shown; the host then ends with status 0.
int32_t XF_Quit(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// The "+read" hook of the console: stream 0 only (others 301). After the user cancelled the
// wait for input (EngineHostCancelInput) the read answers 501 ("Execution halted"), whatever
// the interrupt key is set to do and whatever was handed over meanwhile. Else a handed-over line
// is delivered (each CR as LF; what does not fit stays for the next read): one given to
// EngineHostHandInput, else the one the document engine holds (the line that ZR_ExecCommand
// handed to waiting code); with none, 305 after the end of input, 501 when the user has
// cancelled (a request the poll left pending for the debugger too: the code would otherwise
// wait for a line with the cancel unanswered), 400 in a document's handler, else 503 (the
// engine stops and asks the host).
int32_t EngineHostRead(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                       void *userData);

// Hands a line to running code that asked for console input (the text must outlive the run).
void EngineHostHandInput(EngineHost *host, const char *text, int32_t len);
// The user cancelled the wait for console input (Ctrl+C at a terminal, Escape in the desktop
// shell): the host runs the code on with nothing handed over, and the read that asked answers
// 501, so that the code halts with its variable unchanged. The host's cancel request of the
// press is taken here: it has done its work.
void EngineHostCancelInput(EngineHost *host);
// Forgets console input of the command that has ended.
void EngineHostResetInput(EngineHost *host);

// Reads a size such as "8M", "512K" or "1048576" (bytes); false when it is not one.
bool ParseMemorySize(const char *text, int64_t *bytes);
