// The engine block of the terminal host: allocation, growth by flattening and unflattening,
// the console streams (output and input) and the error-message table.
//
// The host owns one malloc'ed block; the engine addresses everything in it by offsets, so the
// block may be reallocated between KRN_Flatten and KRN_Unflatten. After every growth the
// context's address is host->ctx again. The console table is static data registered once.
// Console input is handed over, never copied: host->input points at the host's own line.
#include "host/engine_host.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "builtins/extension_functions.h"
#include "host/chrono.h"
#include "host/interrupt.h"
#include "host/local_files.h"
#include "lisp/lisp.h"
#include "numerics/numerics.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/try_catch.h"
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

// Console streams: "+write" answers streams 1 and 2 and sends LF line ends; "+read" delivers
// whole lines of stream 0; the engine's own error messages.
KRNXFnStruct consoleTable[] = {
    consoleRecord("!console", nullptr, 0),
    consoleRecord("+write", KRNHookFunction(EngineHostWrite), 1),
    consoleRecord("+read", KRNHookFunction(EngineHostRead), 1),
    consoleRecord("+errmsgtable", KRNErrorTableHook(standardKRNErrorMsg), 0),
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

void writeGrowthMessage(EngineHost *host) {
  uint8_t text[80];
  int32_t pos = 0;
  const bool megabytes = host->size >= (int64_t{1} << 20);
  const double amount = static_cast<double>(host->size) / (megabytes ? 1048576.0 : 1024.0);
  KRUAppendString(text, &pos, "ZR memory expanded to ", sizeof text);
  KRUAppendReal(text, &pos, amount, 2, 'g', 0, 0, 0, 0, 0, 0, 0, sizeof text);
  KRUAppendString(text, &pos, megabytes ? " MB\n" : " KB\n", sizeof text);
  EngineHostWrite(host->ctx, 2, text, pos, host);
}

} // namespace

int32_t EngineHostWrite(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len, void *userData) {
  const EngineHost *host = static_cast<const EngineHost *>(userData);
  std::FILE *f = fd == 1 ? (host ? host->out : stdout) : fd == 2 ? (host ? host->err : stderr) : nullptr;
  if (f == nullptr) return KRNHookPassOn;
  if (len < 0) len = static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(data)));
  if (len > 0 && std::fwrite(data, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len))
    return 302; // "Read/write error"
  std::fflush(f);
  return KRNOk;
}

int32_t EngineHostStart(EngineHost *host, int64_t size, int64_t maxSize) {
  if (maxSize < size) maxSize = size;
  void *block = nullptr;
  while (block == nullptr && size >= kHostSmallestBlock) {
    block = std::malloc(static_cast<size_t>(size));
    if (block == nullptr) size /= 2;
  }
  if (block == nullptr) return KRNErrInitialization;
  KRNContext *ctx = nullptr;
  int32_t rc = KRN_New(block, size, &ctx);
  if (rc != KRNOk) {
    std::free(block);
    return rc;
  }
  host->block = block;
  host->size = size;
  host->maxSize = maxSize;
  host->ctx = ctx;
  KRN_SetMultibyteEncoding(ctx, 'u');
  KRN_DebuggingInfo(ctx, 1); // line information: errors name their function and line
  KRN_SetExtensionFunctionClientData(ctx, host);
  KRN_SetAbortFunction(ctx, HostCancelRequested, nullptr);
  KRN_InstallChronoFunction(ctx, HostChrono, host->chrono, sizeof host->chrono[0]);
  rc = HostRegisterLocalFiles(ctx);
  if (rc == KRNOk) rc = KRN_AddExtensionFunctions(ctx, consoleTable, 1);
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
  if (rc == KRNOk) rc = KRN_CreateBaseWorkspace(ctx);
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
  if (host->inputEnded) return KRNErrEof;
  if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  host->inputState = kHostInputWanted;
  return KRNConsoleInput;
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
  KRN_Flatten(host->ctx);
  void *bigger = std::realloc(host->block, static_cast<size_t>(newSize));
  if (bigger == nullptr) {
    KRN_Unflatten(host->ctx, 0, reason); // the block stays where it was
    return reason;
  }
  host->block = bigger;
  host->size = newSize;
  host->ctx = static_cast<KRNContext *>(bigger);
  KRN_Unflatten(host->ctx, newSize, reason);
  writeGrowthMessage(host);
  return KRNOk;
}

void EngineHostStop(EngineHost *host) {
  std::free(host->block);
  host->block = nullptr;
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
