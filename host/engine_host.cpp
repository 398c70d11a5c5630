// The engine block of the terminal host: reservation, the cut into areas, growth by flattening
// and unflattening, the console streams (output, markup, control, buffering and input), the
// error-message table and `quit`.
//
// The host owns one block of anonymous memory mapped from the system: its pages cost nothing
// until the engines write them, so the block is reserved large and untouched. It holds a
// document context: the language engine's area and the document engine's areas. Everything
// in it is addressed by offsets, so the block may be remapped between ZR_Flatten and
// ZR_Unflatten; after every growth the contexts' addresses are host->zr and host->ctx again. A
// large block is cut by growing the areas of a small context one after the other inside it
// (the growth rule gives each new room to the area named): the document areas keep a small
// share, the language engine takes the rest. The console tables are static data registered
// once, their records carrying the host as user data (the engines' default client data is the
// document engine's per-call user data).
#include "host/engine_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "builtins/extension_functions.h"
#include "document/document.h"
#include "host/chrono.h"
#include "host/interrupt.h"
#include "host/local_files.h"
#include "lisp/lisp.h"
#include "numerics/numerics.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/streams.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/try_catch.h"
#include "text/markup.h"
#include "vm/debugger_commands.h"
#include "vm/engine_functions.h"
#include "vm/value_dump.h"
#include "vm/vm.h"

namespace {

KRNXFnStruct consoleRecord(const char *name, KRNXFnFunction fn, uint8_t lineEnd) {
  KRNXFnStruct r{};
  r.fn = fn;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.minNargin = lineEnd;
  return r;
}

// Console streams: "+write" answers streams 1, 2 and 4 and sends LF line ends; "+read" delivers
// whole lines of stream 0; "+iocontrol" and "+iocbuffering" serve streams 1 and 2; the engine's
// own error messages.
KRNXFnStruct consoleTable[] = {
    consoleRecord("!console", nullptr, 0),
    consoleRecord("+write", KRNHookFunction(EngineHostWrite), 1),
    consoleRecord("+read", KRNHookFunction(EngineHostRead), 1),
    consoleRecord("+iocontrol", KRNHookFunction(EngineHostControl), 0),
    consoleRecord("+iocbuffering", KRNHookFunction(EngineHostBuffering), 0),
    consoleRecord("+errmsgtable", KRNErrorTableHook(standardKRNErrorMsg), 0),
    {},
};

// The console's own command, in the group whose help file is "Zerran".
KRNXFnStruct sessionTable[] = {
    KRNXFnRecord("@Zerran", nullptr, 0, 0, 0, 0, nullptr, -1),
    KRNXFnRecord("quit", XF_Quit, 0, 0, 0, 0, nullptr, -1),
    {},
};

KRNXFnStruct codeRecord(const char *name, KRNXFnFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                        uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, nullptr, -1);
}

// The engine's own code functions: str2obj runs only checked expressions, so it is safe inside
// simple expression lists (after the "!" marker); sandbox and sandboxtrust form a group of
// their own ("@"), out of reach of sandboxed code.
KRNXFnStruct codeTable[] = {
    codeRecord("!KRN", nullptr, 0, 0, 0, 0),
    codeRecord("str2obj", XF_Str2Obj, 1, 1, 1, 64),
    codeRecord("@KRN", nullptr, 0, 0, 0, 0),
    codeRecord("sandbox", XF_Sandbox, 1, 2, 0, 1),
    codeRecord("sandboxtrust", XF_SandboxTrust, 1, 1, 0, 0),
    {},
};

// profile, hasfeature and experimentalcommand. The terminal host opens no files, so it declares
// no feature; its one experimental table is the embedded Lisp's `lisp`.
const KRNExperimentalCmd experimentalTables[] = {{OVKLispFunctionTable(), "lisp"}, {nullptr, nullptr}};
struct ProfilerTable {
  KRNXFnStruct records[6];
  ProfilerTable() { KRNMakeProfilerFunctionTable(records, "", experimentalTables); }
};
const ProfilerTable profilerTable;

// Gives the host's own records the host as their user data.
void attachHost(KRNXFnStruct *table, EngineHost *host) {
  for (KRNXFnStruct *r = table; r->name[0] != '\0' || r->fn != nullptr; ++r)
    if (r->fn != nullptr) r->userData = host;
}

// ---- The block ------------------------------------------------------------------------------

void *mapBlock(int64_t size) {
  void *p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmapBlock(void *block, int64_t size) {
  if (block != nullptr) ::munmap(block, static_cast<size_t>(size));
}

// Bytes that areas of the given sizes take in the block, after the context and its lists.
int64_t blockBytes(const KRNContext *ctx, int64_t dataUnits, int64_t heapUnits, int64_t descWords,
                   int64_t codeUnits) {
  return static_cast<int64_t>(sizeof(KRNContext)) +
         KRNFixedListRoom(ctx->xfnTableCount, ctx->nativeAddressCount) + 8 * dataUnits +
         8 * heapUnits + 4 * descWords + 2 * codeUnits;
}

// Cuts an engine area of size bytes in a block of block bytes for large data; widen(bytes, reason) gives the area named by
// reason (3 data stack, 5 heap, 1 descriptors, 6 code) the room up to an engine area of that
// many bytes. The areas grow in block order (data stack, heap, descriptors, code), so that each
// growth moves only the small areas above it.
template <typename Widen> void cutForLargeData(KRNContext *ctx, int64_t size, int64_t block, Widen widenArea) {
  // The descriptors and the code take their shares of the whole block.
  const int64_t descWords = block / 16 / 4, codeUnits = block / 32 / 2;
  const int64_t rest = size - 4 * descWords - 2 * codeUnits;
  int64_t heapUnits = rest / 7 * 4 / 8;
  // Byte counts of an area are 32-bit in places: the heap and the data stack stay below 2 GiB.
  const int64_t heapLimit = ((int64_t{2} << 30) - (int64_t{64} << 10)) / 8;
  if (heapUnits > heapLimit) heapUnits = heapLimit;
  // The data stack takes what the others leave, below 2 GiB too; the code area takes the rest.
  // (Less the rounding of each widening to whole 2048 bytes, so that the code keeps its share.)
  int64_t dataUnits = (size - blockBytes(ctx, 0, heapUnits, descWords, codeUnits) - 4 * 2048) / 8;
  if (dataUnits > heapLimit) dataUnits = heapLimit;
  if (dataUnits < ctx->dataCapacity) dataUnits = ctx->dataCapacity;
  widenArea(blockBytes(ctx, dataUnits, ctx->heapSize, ctx->descCapacity, ctx->codeSize), 3);
  widenArea(blockBytes(ctx, ctx->dataCapacity, heapUnits, ctx->descCapacity, ctx->codeSize), 5);
  widenArea(blockBytes(ctx, ctx->dataCapacity, ctx->heapSize, descWords, ctx->codeSize), 1);
  widenArea(size, 6);
}

void writeGrowthMessage(EngineHost *host) {
  uint8_t text[80];
  int32_t pos = 0;
  const bool megabytes = host->size >= (int64_t{1} << 20);
  const double amount = static_cast<double>(host->size) / (megabytes ? 1048576.0 : 1024.0);
  KRUAppendString(text, &pos, "ZR memory expanded to ", sizeof text);
  KRUAppendReal(text, &pos, amount, 2, 'g', 0, 0, 0, 0, 0, 0, 0, sizeof text);
  KRUAppendString(text, &pos, megabytes ? " MB\n" : " KB\n", sizeof text);
  KRN_Write(host->ctx, 2, text, pos); // through the hooks: a console of another host shows it too
}

// A link line of lookfor ("##[[help:...]]## description", one write without a line end) is shown
// with its wrapped lines indented under the description.
constexpr int32_t kLinkLineIndent = 4;

bool isLinkLine(const char *text, int32_t len) {
  constexpr char kStart[] = "##[[help:";
  constexpr int32_t kStartLength = sizeof kStart - 1;
  return len > kStartLength && std::memcmp(text, kStart, kStartLength) == 0 &&
         std::memchr(text, '\n', static_cast<size_t>(len)) == nullptr;
}

int32_t indentParagraph(int32_t, int32_t, int32_t begin, const char *, int32_t, RMKContext *ctx, const void *) {
  ctx->indentation = begin != 0 ? kLinkLineIndent : 0;
  return 0;
}

const RMKOutputFormat *linkLineFormat() {
  static const RMKOutputFormat format = [] {
    RMKOutputFormat f = RMKOutputFormatText;
    f.paragraphHook = indentParagraph;
    return f;
  }();
  return &format;
}

// Wiki markup as plain text: the converter works in a buffer that starts at twice the text and
// doubles while the output does not fit, up to ten times the text and 64 KiB.
void writeMarkup(EngineHost *host, const uint8_t *data, int32_t len) {
  const char *source = reinterpret_cast<const char *>(data);
  const RMKOutputFormat *format = isLinkLine(source, len) ? linkLineFormat() : &RMKOutputFormatText;
  const int64_t limit = 10 * int64_t{len} + 65536;
  for (int64_t size = 2 * int64_t{len} + 1024; size <= limit; size *= 2) {
    std::vector<char> buffer(static_cast<size_t>(size));
    char *output = nullptr;
    int32_t outputLength = 0;
    const int32_t rc = RMKProcess(source, len, buffer.data(), static_cast<int32_t>(size), 0, "\n",
                                  format, 0, &output, &outputLength, nullptr);
    if (rc == 1) continue; // the buffer is too small
    if (rc != 0 || output == nullptr) return;
    // A paragraph ends with an empty line; on the console one line end closes it (the blanks of
    // a hanging indent after it go too).
    const int32_t full = outputLength;
    while (outputLength > 0 && (output[outputLength - 1] == '\n' || output[outputLength - 1] == ' ')) --outputLength;
    if (outputLength < full) output[outputLength++] = '\n';
    std::fwrite(output, 1, static_cast<size_t>(outputLength), host->out);
    if (host->bufferingDepth == 0) std::fflush(host->out);
    return;
  }
}

} // namespace

int32_t EngineHostWrite(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len, void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if (fd != 1 && fd != 2 && fd != KRNFdMarkup) return KRNHookPassOn;
  if (len < 0) len = static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(data)));
  if (host == nullptr) {
    std::FILE *f = fd == 2 ? stderr : stdout;
    return len > 0 && std::fwrite(data, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len) ? 302 : KRNOk;
  }
  if (host->quitRequested) return KRNOk;
  if (fd == KRNFdMarkup) {
    if (len > 0) writeMarkup(host, data, len);
    return KRNOk;
  }
  std::FILE *f = fd == 1 ? host->out : host->err;
  if (fd == 2) std::fflush(host->out); // what was shown before the error comes first
  if (len > 0 && std::fwrite(data, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len))
    return 302; // "Read/write error"
  if (host->bufferingDepth == 0) std::fflush(f);
  return KRNOk;
}

int32_t EngineHostControl(KRNContext *ctx, int32_t fd, int32_t code, int32_t *arg, void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if ((fd != 1 && fd != 2) || host == nullptr) return KRNHookPassOn;
  std::FILE *f = fd == 1 ? host->out : host->err;
  if (code == KRNIOFlush) {
    std::fflush(f);
    return KRNOk;
  }
  if (code != KRNIOClear) return KRNHookPassOn;
  // The screen and its scroll-back are cleared on a terminal; a file or pipe keeps its text.
  if (!host->quitRequested && ::isatty(::fileno(f))) {
    std::fputs("\033[H\033[2J\033[3J", f);
    std::fflush(f);
  }
  return KRNOk;
}

int32_t EngineHostBuffering(KRNContext *ctx, int32_t fd, int32_t on, void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if ((fd != 1 && fd != 2) || host == nullptr) return KRNHookPassOn;
  if (on) {
    ++host->bufferingDepth;
  } else if (host->bufferingDepth > 0 && --host->bufferingDepth == 0) {
    std::fflush(host->out);
    std::fflush(host->err);
  }
  return KRNOk;
}

int32_t XF_Quit(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if (host != nullptr) host->quitRequested = true;
  return KRNCancelHalt;
}

int64_t HostMachineMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  const int64_t page = pageSize > 0 ? pageSize : 4096;
  int64_t bytes = pages > 0 ? int64_t{pages} * page : kHostWideBlock;
  if (bytes > kHostLargestBlock) bytes = kHostLargestBlock;
  bytes -= bytes % page;
  return bytes < kHostWideBlock ? kHostWideBlock : bytes;
}

namespace {

// The document engine's expand-memory callback: the host's growth rule, without a message (the
// document engine writes its own). The engines are flattened by the caller.
int32_t expandBlock(ZRContext **block, int32_t *size, void *data) {
  EngineHost *host = static_cast<EngineHost *>(data);
  if (host->size + host->size / 4 >= host->maxSize) return 0;
  int64_t newSize = host->size + host->size / 2;
  if (newSize > host->maxSize) newSize = host->maxSize;
  newSize &= ~int64_t{7};
  void *bigger = ::mremap(host->block, static_cast<size_t>(host->size), static_cast<size_t>(newSize), MREMAP_MAYMOVE);
  if (bigger == MAP_FAILED) return 0;
  host->block = bigger;
  host->size = newSize;
  host->zr = static_cast<ZRContext *>(bigger);
  host->ctx = ZR_GetKRNPtr(host->zr);
  *block = host->zr;
  *size = static_cast<int32_t>(newSize);
  return 1;
}

// Widens the document context's area named by code (an engine code for the engine, a document
// code for its area) to a block of size bytes.
void widenContext(ZRContext *zr, int64_t size, int32_t code) {
  ZR_Flatten(zr);
  ZR_Unflatten(zr, static_cast<int32_t>(size), code);
}

// Cuts a large block: a small document context, its elements area widened for documents, the
// language engine given the rest and cut for large data.
void cutContextForLargeData(ZRContext *zr, int64_t start, int64_t size) {
  widenContext(zr, (start + size / 4096) & ~int64_t{7}, ZRErrNotEnoughMemForZRFile);
  const int64_t others = int64_t{zr->plotSize} + zr->elementsSize + zr->namesSize + zr->variablesSize;
  const int64_t usable = (size - static_cast<int64_t>(sizeof(ZRContext)) - 8) / 2048 * 2048;
  const int64_t engine = usable - others;
  cutForLargeData(ZR_GetKRNPtr(zr), engine, size, [&](int64_t engineBytes, int32_t reason) {
    // The block whose usable size (rounded down to 2048 bytes) leaves the engine that many bytes.
    int64_t block = engineBytes + others + static_cast<int64_t>(sizeof(ZRContext)) + 8 + 2047;
    if (block > size) block = size;
    widenContext(zr, block, reason);
  });
}

} // namespace

int32_t EngineHostStart(EngineHost *host, int64_t size, int64_t maxSize, HostAreas areas) {
  if (size > kHostLargestBlock) size = kHostLargestBlock;
  if (maxSize > kHostLargestBlock) maxSize = kHostLargestBlock;
  if (maxSize < size) maxSize = size;
  void *block = nullptr;
  while (block == nullptr && size >= kHostSmallestBlock) {
    block = mapBlock(size);
    if (block == nullptr) size /= 2;
  }
  if (block == nullptr) return KRNErrInitialization;
  const bool wide = areas == HostAreas::LargeData && size >= kHostWideBlock;
  // A large block starts as a small context that is then widened inside it.
  const int64_t start = wide ? std::max<int64_t>(kHostSmallestBlock, (size / 2048) & ~int64_t{7}) : size;
  ZRContext *zr = nullptr;
  int32_t rc = ZR_InitZR(&host->zr, block, static_cast<int32_t>(start), nullptr, 1);
  zr = host->zr;
  if (rc != KRNOk || zr == nullptr) {
    host->zr = nullptr;
    unmapBlock(block, size);
    return KRNErrInitialization;
  }
  if (wide) cutContextForLargeData(zr, start, size);
  KRNContext *ctx = ZR_GetKRNPtr(zr);
  host->block = block;
  host->size = size;
  host->maxSize = maxSize;
  host->ctx = ctx;
  host->quitRequested = false;
  host->bufferingDepth = 0;
  ZR_ResetConsoleInput();
  attachHost(consoleTable, host);
  attachHost(sessionTable, host);
  ZR_SetMultibyteEncoding(zr, 'u');
  KRN_DebuggingInfo(ctx, 1); // line information: errors name their function and line
  ZR_SetAbortCallback(zr, HostCancelRequested, nullptr);
  ZR_InstallChronoFunction(zr, HostChrono, host->chrono, sizeof host->chrono[0]);
  ZR_SetExpandMemCallback(zr, expandBlock, host);
  ZR_SetPlotCallbacks(zr, &nullPlotCB); // no figures are drawn on a terminal
  rc = HostRegisterLocalFiles(ctx);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, consoleTable, 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, sessionTable, 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, codeTable, 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNDebuggerFunctionTable(), 0);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNIntegerFunctionTable(), 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNIntrospectionFunctionTable(), 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNHelpFunctionTable(), 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNThreadFunctionTable(), 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNTimingFunctionTable(), 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, profilerTable.records, 1);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, KRNDumpFunctionTable(), 1);
  if (rc == KRNOk) rc = NumRegisterFunctionTables(ctx);
  if (rc != KRNOk) EngineHostStop(host);
  return rc;
}

int32_t EngineHostRead(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                       void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if (fd != 0 || host == nullptr) return KRNHookPassOn;
  *nread = 0;
  if (host->inputState == kHostInputHanded) {
    int32_t n = host->inputLen < len ? host->inputLen : len;
    if (n < 0) n = 0;
    for (int32_t i = 0; i < n; ++i) buf[i] = host->input[i] == '\r' ? '\n' : static_cast<uint8_t>(host->input[i]);
    *nread = n;
    host->input += n;
    host->inputLen -= n;
    if (host->inputLen <= 0) EngineHostResetInput(host);
    return KRNOk;
  }
  if (host->inputEnded) {
    ZR_ResetConsoleInput();
    return KRNErrEof;
  }
  if (KRN_CheckAbort(ctx)) {
    ZR_ResetConsoleInput();
    return KRNErrHalted;
  }
  // Console code may read the console; a document's handler (which runs while the document
  // engine is busy) may not.
  ZRFnUserData console{};
  if (host->zr != nullptr) console = host->zr->userData;
  console.console = host->zr != nullptr && host->zr->busy ? 0 : 1;
  const int32_t rc = cbRead(ctx, fd, buf, len, nread, &console);
  if (rc == KRNConsoleInput) host->inputState = kHostInputWanted;
  return rc;
}

void EngineHostHandInput(EngineHost *host, const char *text, int32_t len) {
  host->input = text;
  host->inputLen = len;
  host->inputState = kHostInputHanded;
}

void EngineHostResetInput(EngineHost *host) {
  host->input = nullptr;
  host->inputLen = 0;
  host->inputState = kHostInputNone;
}

int32_t EngineHostGrow(EngineHost *host, int32_t reason) {
  if (host->size + host->size / 4 >= host->maxSize) return reason;
  int64_t newSize = host->size + host->size / 2;
  if (newSize > host->maxSize) newSize = host->maxSize;
  newSize &= ~int64_t{7};
  ZR_Flatten(host->zr);
  void *bigger = ::mremap(host->block, static_cast<size_t>(host->size), static_cast<size_t>(newSize),
                          MREMAP_MAYMOVE);
  if (bigger == MAP_FAILED) {
    ZR_Unflatten(host->zr, 0, reason); // the block stays where it was
    return reason;
  }
  host->block = bigger;
  host->size = newSize;
  host->zr = static_cast<ZRContext *>(bigger);
  host->ctx = ZR_GetKRNPtr(host->zr);
  ZR_Unflatten(host->zr, static_cast<int32_t>(newSize), reason);
  writeGrowthMessage(host);
  return KRNOk;
}

void EngineHostReportMemoryLimit(EngineHost *host) {
  auto amount = [](int64_t bytes, char *out, size_t size) {
    if (bytes >= (int64_t{1} << 20)) std::snprintf(out, size, "%lld MB", static_cast<long long>(bytes >> 20));
    else std::snprintf(out, size, "%lld KB", static_cast<long long>(bytes >> 10));
  };
  char now[32], most[32], text[240];
  amount(host->size, now, sizeof now);
  amount(host->maxSize, most, sizeof most);
  if (host->maxSize > kHostLargestBlock - (int64_t{1} << 20)) // no option can give more
    std::snprintf(text, sizeof text,
                  "zr: not enough memory for this command: the engine's block holds %s, the "
                  "most the engine can use\n",
                  now);
  else
    std::snprintf(text, sizeof text,
                  "zr: not enough memory for this command: the engine's block holds %s and may "
                  "not grow beyond %s; start zr with --maxmem SIZE to allow more\n",
                  now, most);
  EngineHostWrite(host->ctx, 2, reinterpret_cast<const uint8_t *>(text), -1, host);
}

void EngineHostStop(EngineHost *host) {
  unmapBlock(host->block, host->size);
  host->block = nullptr;
  host->zr = nullptr;
  host->ctx = nullptr;
  host->size = 0;
}

bool ParseMemorySize(const char *text, int64_t *bytes) {
  if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > KRNMaxBlockSize) return false;
  }
  int64_t unit = 1;
  if (*text == 'K' || *text == 'k') unit = 1024, ++text;
  else if (*text == 'M' || *text == 'm') unit = 1024 * 1024, ++text;
  if (*text != 0 || value > KRNMaxBlockSize / unit) return false;
  *bytes = value * unit;
  return true;
}
