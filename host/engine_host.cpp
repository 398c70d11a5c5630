// The console side of the terminal host's engine: the console streams (output, markup, control,
// buffering and input), the error-message table and `quit`, registered with the engines once
// the block is reserved and cut (host/engine_block.cpp). The console tables are static data
// registered once, their records carrying the host as user data (the engines' default client
// data is the document engine's per-call user data). After every growth the contexts'
// addresses are host->zr and host->ctx.
#include "host/engine_host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "text/markup.h"
#include "vm/debugger_commands.h"
#include "vm/engine_functions.h"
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

// A cancel request that ends the session halts the running code, never leaving it in the
// debugger.
void haltWhenEnding(void *data) {
  EngineHost *host = static_cast<EngineHost *>(data);
  if (host->ctx != nullptr) KRN_SetInterruptDebug(host->ctx, 0);
}

// Gives the host's own records the host as their user data.
void attachHost(KRNXFnStruct *table, EngineHost *host) {
  for (KRNXFnStruct *r = table; r->name[0] != '\0' || r->fn != nullptr; ++r)
    if (r->fn != nullptr) r->userData = host;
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

int32_t EngineHostStart(EngineHost *host, int64_t size, int64_t maxSize) {
  if (EngineHostReserve(host, size, maxSize) != KRNOk) return KRNErrInitialization;
  ZRContext *zr = host->zr;
  KRNContext *ctx = host->ctx;
  host->quitRequested = false;
  host->bufferingDepth = 0;
  ZR_ResetConsoleInput();
  attachHost(consoleTable, host);
  attachHost(sessionTable, host);
  ZR_SetMultibyteEncoding(zr, 'u');
  KRN_DebuggingInfo(ctx, 1); // line information: errors name their function and line
  host->endingCancel = {haltWhenEnding, host};
  ZR_SetAbortCallback(zr, HostCancelRequested, &host->endingCancel);
  ZR_InstallChronoFunction(zr, HostChrono, host->chrono, sizeof host->chrono[0]);
  ZR_SetPlotCallbacks(zr, &nullPlotCB); // no figures are drawn on a terminal
  int32_t rc = HostRegisterLocalFiles(ctx);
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

namespace {

// The read of stream 0 halts: nothing handed over stays for a later read, and no cancel request
// stays pending for the debugger (the code stops here).
int32_t haltRead(KRNContext *ctx, EngineHost *host) {
  EngineHostResetInput(host);
  ZR_ResetConsoleInput();
  KRNDropCancelRequest(ctx);
  return KRNErrHalted;
}

} // namespace

int32_t EngineHostRead(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                       void *userData) {
  EngineHost *host = static_cast<EngineHost *>(userData);
  if (fd != 0 || host == nullptr) return KRNHookPassOn;
  *nread = 0;
  if (host->inputCancelled) {
    CallOnAbortCallbacks(ctx); // as when a poll takes a cancel
    return haltRead(ctx, host);
  }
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
  // A cancel that the poll answers with "go on" (the interrupt key enters the debugger) stays
  // pending for the next line: the code would first wait for a line, so it halts here too.
  if (KRN_CheckAbort(ctx) || ctx->abortToggle != 0) return haltRead(ctx, host);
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

void EngineHostCancelInput(EngineHost *host) {
  host->inputCancelled = true;
  HostClearCancel();
}

void EngineHostResetInput(EngineHost *host) {
  host->input = nullptr;
  host->inputLen = 0;
  host->inputState = kHostInputNone;
  host->inputCancelled = false;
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
