// The engine context laid out inside the host's block (KRNBuildContext, the part of KRN_New
// below the machine), and the small accessors of context fields (version, time source, suffix
// lists, code position, compiler and display options).
//
// KRNBuildContext cuts the block after the context into data stack, variable heap, descriptor
// stack and code area (sizes below). It writes nothing when it refuses, and on success the
// context is at the start of the block.
#include <cstring>

#include "runtime/context.h"

namespace {

// Holds the version string and the context-building steps, plus accessors that read or set single
// context fields. KRNBuildContext zeroes the context, cuts the rest of the block into regions,
// then initializes heap, code area and defaults in that order, since the later steps use the
// region pointers that layOutRegions sets.
constexpr char kVersion[] = "KRN 5.1";

struct RegionSizes {
  uint32_t dataUnits;
  uint32_t heapUnits;
  uint32_t descWords;
  uint32_t codeUnits;
};

// Creation proportions: R/64 data units, 3R/64 heap units, R/32 descriptor words, the rest
// for code; each rounded down to a multiple of 8 units.
RegionSizes creationSizes(int64_t r) {
  RegionSizes s;
  // r is the byte count after the context. For r = 65536 this gives 1024 data units, 3072 heap
  // units and 2048 descriptor words (8192, 24576 and 8192 bytes), leaving 24576 bytes and so 12288
  // code units.
  s.dataUnits = static_cast<uint32_t>(((r / 8) >> 3) & ~int64_t{7});
  s.heapUnits = static_cast<uint32_t>(((3 * r / 8) >> 3) & ~int64_t{7});
  s.descWords = static_cast<uint32_t>(((r / 8) >> 2) & ~int64_t{7});
  int64_t rest = r - 8 * int64_t{s.dataUnits} - 8 * int64_t{s.heapUnits} - 4 * int64_t{s.descWords};
  s.codeUnits = static_cast<uint32_t>((rest / 2) & ~int64_t{7});
  return s;
}

// Regions follow one another directly after the context, in the order data, heap, descriptor,
// code. The byte sizes are the unit counts times 8, 8, 4 and 2.
void layOutRegions(KRNContext *ctx, const RegionSizes &s) {
  uint8_t *p = reinterpret_cast<uint8_t *>(ctx) + sizeof(KRNContext);
  ctx->dataBase = reinterpret_cast<uint64_t *>(p);
  ctx->dataCapacity = s.dataUnits;
  p += 8 * static_cast<size_t>(s.dataUnits);
  ctx->heapBase = reinterpret_cast<uint64_t *>(p);
  ctx->heapSize = s.heapUnits;
  p += 8 * static_cast<size_t>(s.heapUnits);
  ctx->descBase = reinterpret_cast<uint32_t *>(p);
  ctx->descCapacity = s.descWords;
  p += 4 * static_cast<size_t>(s.descWords);
  ctx->codeBase = reinterpret_cast<uint16_t *>(p);
  ctx->codeSize = s.codeUnits;
}

void initCodeArea(KRNContext *ctx) {
  int32_t c = static_cast<int32_t>(ctx->codeSize);
  int32_t maxFunctions = c / 256;
  // Small code areas get twice the function slots. For 12288 code units, 12288 / 256 = 48 is at
  // most 99, so 12288 / 128 = 96 is used.
  if (maxFunctions <= 99) maxFunctions = c / 128;
  ctx->maxFunctions = maxFunctions;
  ctx->functionCount = 1;
  // Each function record is four 32-bit words, which is 8 code units, so compiled code starts just
  // past the whole function table. Record 0 is zeroed and counted as used.
  ctx->codeTop = 8 * static_cast<uint32_t>(maxFunctions);
  std::memset(KRNFunctionRecordAt(ctx, 0), 0, 16);
  ctx->nameLowMark = 0;
}

void initHeap(KRNContext *ctx) {
  ctx->heapBase[0] = 0;
  // The first heap unit is zeroed, then its first 32-bit word is set to heapSize - 1, the number
  // of units after it.
  reinterpret_cast<uint32_t *>(ctx->heapBase)[0] = ctx->heapSize - 1;
  ctx->heapFirstFree = 0;
  ctx->heapIndex = 0;
  ctx->heapIndexWait = 0;
  ctx->heapRefusedSize = 0;
  std::memset(ctx->elementIndexes, 0, sizeof ctx->elementIndexes);
}

void initDefaults(KRNContext *ctx) {
  ctx->descTop = 0;
  ctx->currentFrame = -1;
  ctx->dataTop = 0;
  ctx->xfnTables = nullptr;
  ctx->xfnTableCount = 0;
  ctx->nativeAddresses = nullptr;
  ctx->nativeAddressCount = 0;
  ctx->mainThread.wakeTime = -1;
  ctx->mainThread.chronoDataOffset = -1;
  ctx->nextThreadId = 1;
  ctx->timeSlice = 0.05;
  ctx->semaphore[0] = -1;
  ctx->uniformRandom = {0, 1};
  ctx->normalRandom = {0, 1};
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  ctx->activeMessage = -1;
  ctx->pendingMessage = -1;
  ctx->optimizationLevel = 1;
  ctx->dispFormat = {4, 'g', 'j', 0, 24, -1};
  ctx->nextFd = 1024;
  ctx->stream1Target = 1;
  ctx->stream2Target = 2;
  // Five bytes are copied: the suffix, its NUL and a second NUL, which is the empty suffix that
  // ends the list.
  std::memcpy(ctx->librarySuffixes, "krl\0", 5);
  std::memcpy(ctx->helpSuffixes, "hlp\0", 5);
  ctx->breakpoints = -1;
  ctx->profiledFunction = -1;
  ctx->profilerTimeBlock = -1;
  ctx->profilerLine = -1;
  ctx->echoMode = -1;
  ctx->functionTexts = -1;
  // This must come after breakpoints, profilerTimeBlock and echoMode are set. With these defaults,
  // and breakpointCount and abortToggle zero from the earlier memset, lineChecks becomes 0.
  KRNLineChecksChanged(ctx);
}

} // namespace

const char *KRN_GetVersionString() { return kVersion; }

bool KRNBlockRefused(const void *mem, int64_t size) {
  // A block is accepted only if it is not null, its size is above KRNMinBlockRefused and at most
  // KRNMaxBlockSize, and it leaves at least 64 bytes after the context.
  return mem == nullptr || size <= KRNMinBlockRefused || size > KRNMaxBlockSize ||
         size < static_cast<int64_t>(sizeof(KRNContext)) + 64;
}

KRNContext *KRNBuildContext(void *mem, int64_t size) {
  KRNContext *ctx = static_cast<KRNContext *>(mem);
  // Zeroing first leaves every field that the init steps do not set, such as the callback table,
  // at zero.
  std::memset(ctx, 0, sizeof(KRNContext));
  layOutRegions(ctx, creationSizes(size - static_cast<int64_t>(sizeof(KRNContext))));
  initHeap(ctx);
  initCodeArea(ctx);
  initDefaults(ctx);
  return ctx;
}

void KRN_InstallChronoFunction(KRNContext *ctx, KRNChronoFn fn, void *data, int32_t dataSize) {
  ctx->chronoFn = fn;
  ctx->chronoData = data;
  ctx->chronoDataSize = dataSize;
}

const char *KRN_GetSuffixList(KRNContext *ctx, char letter) {
  if (letter == 'l') return ctx->librarySuffixes;
  if (letter == 'h') return ctx->helpSuffixes;
  return nullptr;
}

// The mark is the current descriptor-stack top in words.
void KRN_GetContext(KRNContext *ctx, uint32_t *mark) { *mark = ctx->descTop; }

void KRN_GetPC(KRNContext *ctx, KRNCodePosition *rec) {
  rec->codeRef = ctx->codeRef;
  rec->pc = ctx->pc;
}

void KRN_RestorePC(KRNContext *ctx, const KRNCodePosition *rec) {
  ctx->codeRef = rec->codeRef;
  ctx->pc = rec->pc;
  // execState is cleared so execution resumes from the restored position.
  ctx->execState = 0;
}

void KRN_SetAbortFunction(KRNContext *ctx, KRNAbortFn fn, void *arg) {
  ctx->abortFn = fn;
  ctx->abortArg = arg;
}

void KRN_DebuggingInfo(KRNContext *ctx, uint8_t flag) { ctx->debuggingInfo = flag; }

void KRN_SetOptimizationLevel(KRNContext *ctx, int32_t level, uint8_t flag) {
  ctx->optimizationLevel = level;
  ctx->optimizationFlag = flag;
}

void KRN_SetIgnorePrivate(KRNContext *ctx, uint8_t flag) { ctx->ignorePrivate = flag; }

void KRN_SetDispFormat(KRNContext *ctx, uint8_t letter, int32_t digits, uint8_t imaginaryLetter,
                       uint8_t loose, int32_t width, int32_t hostFlag) {
  // A nonzero hostFlag is stored as 0 (set), and zero is stored as -1 (clear).
  ctx->dispFormat = {digits, letter, imaginaryLetter, loose, width, hostFlag != 0 ? 0 : -1};
}

void KRN_GetDispFormat(KRNContext *ctx, uint8_t *letter, int32_t *digits, uint8_t *imaginaryLetter,
                       uint8_t *loose, int32_t *width, uint8_t *hostFlag) {
  const KRNDisplayFormat &f = ctx->dispFormat;
  // Null output pointers are skipped. The stored hostFlag is mapped back to 1 for set and 0 for
  // clear.
  if (letter) *letter = f.letter;
  if (digits) *digits = f.digits;
  if (imaginaryLetter) *imaginaryLetter = f.imaginaryLetter;
  if (loose) *loose = f.loose;
  if (width) *width = f.width;
  if (hostFlag) *hostFlag = f.hostFlag == 0 ? 1 : 0;
}
