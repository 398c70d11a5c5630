// The terminal host's memory block: one reservation of anonymous memory, as large as the block
// may ever grow, whose pages cost nothing until the engines write them (large pages for long
// arrays where the system gives them, EngineHostAdviseLargePages). The document context
// (the language engine's area and the document engine's areas) starts smaller inside it, and
// the rest of the reservation is the room it grows into: growth never moves the block, it only
// tells the context that more of the reservation is its own.
//
// Invariants: host->block stays where it was reserved for the whole session; host->size is the
// block the context was given (at most host->maxSize, which the reservation holds whole); the
// context's areas never shrink. A block from kHostWideBlock on is cut for large data: the
// document areas take small shares and the language engine the rest, its data stack and heap
// the most of it. The same cut serves every start, chosen by --mem or not.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <sys/mman.h>
#include <unistd.h>

#include "document/document.h"
#include "host/engine_host.h"
#include "runtime/context.h"
#include "runtime/heap.h"
#include "runtime/kru.h"
#include "runtime/streams.h"

namespace {

void *mapBlock(int64_t size) {
  void *p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Gives the advice to the whole 2 MB pages inside an area: MADV_HUGEPAGE, large pages where the
// system grants them on request (see EngineHostAdviseLargePages), or MADV_DONTNEED for an area
// that holds nothing worth keeping (free space), so that the next write there takes a large page:
// pages written before the area was advised (while the block was cut or grown, areas moving
// through it) would otherwise stay small.
[[maybe_unused]] void adviseWholeLargePages(const void *area, int64_t bytes, int advice) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (start + static_cast<uintptr_t>(bytes)) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void *>(from), to - from, advice);
}

// The free space of the data stack (above its top) and of the heap (the data of its free blocks,
// which the allocator never reads: it reads headers only) given back, see adviseWholeLargePages.
[[maybe_unused]] void releaseFreeSpace(const KRNContext *ctx) {
  adviseWholeLargePages(ctx->dataBase + ctx->dataTop, int64_t{8} * (ctx->dataCapacity - ctx->dataTop), MADV_DONTNEED);
  for (uint64_t unit = 0; unit < ctx->heapSize;) {
    const uint32_t header = reinterpret_cast<const uint32_t *>(ctx->heapBase + unit)[0];
    const uint64_t units = header & KRNHeapSizeMask;
    if ((header & KRNHeapAllocatedBit) == 0)
      adviseWholeLargePages(ctx->heapBase + unit + 1, int64_t{8} * static_cast<int64_t>(units), MADV_DONTNEED);
    unit += 1 + units;
  }
}

// Bytes that areas of the given sizes take in the engine's area, after the context and its lists.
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

// Widens the document context's area named by code (an engine code for the engine, a document
// code for its area) to a block of size bytes.
void widenContext(ZRContext *zr, int64_t size, int32_t code) {
  ZR_Flatten(zr);
  ZR_Unflatten(zr, static_cast<int32_t>(size), code);
}

int64_t areasBytes(const ZRContext *zr) {
  return int64_t{zr->engineSize} + zr->plotSize + zr->elementsSize + zr->namesSize + zr->variablesSize;
}

// The block whose usable size (less the header and 8 bytes, rounded down to 2048 bytes) holds
// areas of the given bytes.
int64_t blockHolding(int64_t areas) { return areas + static_cast<int64_t>(sizeof(ZRContext)) + 8 + 2047; }

// The bytes of the document area that growth after code widens.
int64_t areaBytes(const ZRContext *zr, int32_t code) {
  switch (code) {
  case ZRErrPlotOverflow: return zr->plotSize;
  case ZRErrNotEnoughMemForZRFile: return zr->elementsSize;
  case ZRErrNoMoreNameSlot: return zr->namesSize;
  default: return zr->variablesSize;
  }
}

// The share of a wide block that each document area starts with (block / denominator), by the
// code whose growth widens it: plot memory, compiled documents, names, document variables. What
// a document of a few megabytes and a plot of a million points need, a small part of the block.
constexpr struct {
  int32_t code;
  int64_t denominator;
} kDocumentShares[] = {
    {ZRErrPlotOverflow, 32},
    {ZRErrNotEnoughMemForZRFile, 256},
    {ZRErrNoMoreNameSlot, 512},
    {ZRErrVarTooLargeForUndo, 64},
};

// Cuts a large block: the language engine first, cut for large data, while the document areas
// are still small (each widening of the engine moves what lies above it, and so moves little),
// then each document area widened to its share, the last taking what rounding left.
void cutContextForLargeData(ZRContext *zr, int64_t size) {
  int64_t others = 0; // the document areas' bytes once widened
  for (const auto &share : kDocumentShares) others += std::max(size / share.denominator, areaBytes(zr, share.code));
  // Each widening rounds its block to whole 2048 bytes: the engine leaves that room to the last
  // document area, so that every area gets at least its share.
  const int64_t usable = (size - static_cast<int64_t>(sizeof(ZRContext)) - 8) / 2048 * 2048;
  const int64_t rounding = 2048 * (4 + static_cast<int64_t>(std::size(kDocumentShares)));
  const int64_t now = areasBytes(zr) - zr->engineSize;
  cutForLargeData(ZR_GetKRNPtr(zr), usable - others - rounding, size, [&](int64_t engineBytes, int32_t reason) {
    widenContext(zr, std::min(blockHolding(engineBytes + now), size), reason);
  });
  for (const auto &share : kDocumentShares) {
    const int64_t want = size / share.denominator, have = areaBytes(zr, share.code);
    if (&share == std::end(kDocumentShares) - 1) widenContext(zr, size, share.code);
    else if (want > have) widenContext(zr, blockHolding(areasBytes(zr) + want - have) & ~int64_t{7}, share.code);
  }
}

// The bytes of the area, or of the language engine's region, that the error code names for
// growth (the regions as the engine's growth takes them: descriptors, data stack, heap, code).
int64_t grownAreaBytes(const EngineHost *host, int32_t code) {
  const KRNContext *ctx = host->ctx;
  switch (code) {
  case 1: case 2: return int64_t{4} * ctx->descCapacity;
  case 3: case 4: case 180: case 183: return int64_t{8} * ctx->dataCapacity;
  case 5: return int64_t{8} * ctx->heapSize;
  case 6: case 198: return int64_t{2} * ctx->codeSize;
  case ZRErrPlotOverflow: case ZRErrExhaustedResources: return host->zr->plotSize;
  case ZRErrNotEnoughMemForZRFile: return host->zr->elementsSize;
  case ZRErrNoMoreNameSlot: return host->zr->namesSize;
  case ZRErrVarTooLargeForUndo: case ZRErrTooManyVarInUndoBuf: return host->zr->variablesSize;
  default: return host->size;
  }
}

// The size of the block after growth after the error code: 3/2 of it, or the maximum (within the
// reservation) when that is less; 0 when the block is already as large as it may be. A wide
// block grows by less when the area that ran out is small (below a quarter of the block): by a
// quarter of the room still left, or by the area's size when that is more; else one small area
// that ran out (the compiled document, the code or the variables of a large data file) would take
// the half of a gigabyte that the next area to run out then lacks. Each such step leaves three
// quarters of the room to the areas that run out after it.
int64_t grownSize(const EngineHost *host, int32_t code) {
  const int64_t size = host->size, maxSize = std::min(host->maxSize, host->reserved);
  if (size >= maxSize) return 0;
  // A value larger than its region could be with all the room left: no growth serves it.
  const uint64_t shortfall = KRN_RefusedShortfall(ZR_GetKRNPtr(host->zr), code);
  if (shortfall > static_cast<uint64_t>(maxSize - size)) return 0;
  int64_t step = size / 2;
  const int64_t area = grownAreaBytes(host, code);
  if (size >= kHostWideBlock && area < size / 4) step = std::min(step, std::max(area, (maxSize - size) / 4));
  // A refused request of known size gets what its region lacks in this one step, and an eighth
  // more: the command entered again then fits, however small the block was.
  if (shortfall > 0) step = std::max(step, static_cast<int64_t>(shortfall + shortfall / 8));
  // A value the data stack refused needs the heap's room next (the engine gives the heap what the
  // stack does not need): the step holds both when the heap is smaller than twice the value.
  const KRNContext *ctx = ZR_GetKRNPtr(host->zr);
  const bool stackValue = code == KRNErrDataOverflow || code == KRNErrDataOverflowVar;
  if (shortfall > 0 && stackValue && uint64_t{ctx->heapSize} < 2 * ctx->refusedUnits) {
    const uint64_t value = 8 * ctx->refusedUnits;
    step = std::max(step, static_cast<int64_t>(shortfall + value + (shortfall + value) / 8));
  }
  const int64_t grown = std::min(size + step, maxSize) & ~int64_t{7};
  return grown > size ? grown : 0;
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

// The document engine's expand-memory callback: the host's growth rule, without a message (the
// document engine writes its own). The block stays where it is.
int32_t expandBlock(ZRContext **block, int32_t *size, void *data) {
  EngineHost *host = static_cast<EngineHost *>(data);
  const int64_t grown = grownSize(host, host->zr->growthCode);
  if (grown == 0) return 0;
  host->size = grown;
  *block = host->zr;
  *size = static_cast<int32_t>(grown);
  return 1;
}

} // namespace

int64_t HostMachineMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  const int64_t page = pageSize > 0 ? pageSize : 4096;
  int64_t bytes = pages > 0 ? int64_t{pages} * page : kHostWideBlock;
  if (bytes > kHostLargestBlock) bytes = kHostLargestBlock;
  bytes -= bytes % page;
  return bytes < kHostWideBlock ? kHostWideBlock : bytes;
}

int64_t HostDefaultStart(int64_t maxSize) {
  const int64_t half = (maxSize / 2) & ~int64_t{4095};
  return std::min(maxSize, std::max(half, kHostWideBlock));
}

int32_t EngineHostReserve(EngineHost *host, int64_t size, int64_t maxSize) {
  size = std::min(size, kHostLargestBlock) & ~int64_t{7};
  maxSize = std::max(std::min(maxSize, kHostLargestBlock), size) & ~int64_t{7};
  // The reservation: the most the block may grow to, else less (halved while the system refuses
  // it, but never below the start), else a smaller start.
  int64_t reserved = maxSize;
  void *block = nullptr;
  while ((block = mapBlock(reserved)) == nullptr && reserved > size) reserved = std::max(size, reserved / 2 & ~int64_t{7});
  while (block == nullptr && size / 2 >= kHostSmallestBlock) {
    size = size / 2 & ~int64_t{7};
    reserved = size;
    block = mapBlock(size);
  }
  if (block == nullptr) return KRNErrInitialization;
  const bool wide = size >= kHostWideBlock;
  // A wide block starts as the smallest context, then widened inside it: each widening moves what
  // the areas above the widened one hold, which in the smallest context lies on a few pages.
  const int64_t start = wide ? kHostSmallestBlock : size;
  const int32_t rc = ZR_InitZR(&host->zr, block, static_cast<int32_t>(start), nullptr, 1);
  if (rc != KRNOk || host->zr == nullptr) {
    host->zr = nullptr;
    ::munmap(block, static_cast<size_t>(reserved));
    return KRNErrInitialization;
  }
  if (wide) cutContextForLargeData(host->zr, size);
  host->block = block;
  host->reserved = reserved;
  host->size = size;
  host->maxSize = reserved;
  host->ctx = ZR_GetKRNPtr(host->zr);
  ZR_SetExpandMemCallback(host->zr, expandBlock, host);
  ZR_SetExpandMemInPlace(host->zr, 1);
  EngineHostAdviseLargePages(host);
  return KRNOk;
}

void EngineHostAdviseLargePages(const EngineHost *host) {
#ifdef MADV_HUGEPAGE
  if (host->zr == nullptr) return;
  const KRNContext *ctx = ZR_GetKRNPtr(host->zr);
  adviseWholeLargePages(ctx->dataBase, int64_t{8} * ctx->dataCapacity, MADV_HUGEPAGE);
  adviseWholeLargePages(ctx->heapBase, int64_t{8} * ctx->heapSize, MADV_HUGEPAGE);
  releaseFreeSpace(ctx);
#else
  (void)host;
#endif
}

bool EngineHostCanGrow(const EngineHost *host) { return grownSize(host, 0) != 0; }

int32_t EngineHostGrow(EngineHost *host, int32_t reason) {
  const int64_t grown = grownSize(host, reason);
  if (grown == 0) return reason;
  ZR_Flatten(host->zr);
  if (!ZR_Unflatten(host->zr, static_cast<int32_t>(grown), reason)) return reason;
  host->size = grown;
  EngineHostAdviseLargePages(host);
  writeGrowthMessage(host);
  return KRNOk;
}

void EngineHostReportMemoryLimit(EngineHost *host, int32_t code) {
  auto amount = [](uint64_t bytes, char *out, size_t size) {
    if (bytes >= (uint64_t{1} << 20)) std::snprintf(out, size, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    else std::snprintf(out, size, "%llu KB", static_cast<unsigned long long>(bytes >> 10));
  };
  char now[32], most[32], limit[32], what[160], text[320];
  amount(static_cast<uint64_t>(host->size), now, sizeof now);
  amount(static_cast<uint64_t>(host->maxSize), most, sizeof most);
  amount(static_cast<uint64_t>(kHostLargestBlock), limit, sizeof limit);
  bool noOption = host->maxSize > kHostLargestBlock - (int64_t{1} << 20); // no option can give more
  // A value larger than its region with all the room the block may gain: growth was not tried.
  const uint64_t shortfall = KRN_RefusedShortfall(host->ctx, code);
  const int64_t room = std::min(host->maxSize, host->reserved) - host->size;
  if (shortfall == UINT64_MAX) {
    std::snprintf(what, sizeof what,
                  "it asks for an array beyond the engine's limits (an integer, char or logical array has "
                  "at most %u elements)", KRNMaxIntArrayElements);
  } else if (room > 0 && shortfall > static_cast<uint64_t>(room)) {
    const uint64_t bytes = shortfall > UINT64_MAX / 2 ? shortfall : shortfall + static_cast<uint64_t>(grownAreaBytes(host, code));
    char value[32], grown[64];
    amount(bytes > UINT64_MAX - 0xFFFFF ? bytes : bytes + 0xFFFFF, value, sizeof value); // rounded up
    noOption = noOption || bytes >= static_cast<uint64_t>(kHostLargestBlock);
    std::snprintf(grown, sizeof grown, "hold when it grows to %s", most);
    std::snprintf(what, sizeof what, "it needs %s at once, more than the engine's block can %s", value,
                  noOption ? "ever hold" : grown);
  } else {
    std::snprintf(what, sizeof what, "the engine's block holds %s%s%s", now, noOption ? "" : " and may not grow beyond ",
                  noOption ? "" : most);
  }
  if (shortfall == UINT64_MAX)
    std::snprintf(text, sizeof text, "zr: not enough memory for this command: %s\n", what);
  else if (noOption)
    std::snprintf(text, sizeof text, "zr: not enough memory for this command: %s; %s is the most the engine can use\n",
                  what, limit);
  else
    std::snprintf(text, sizeof text,
                  "zr: not enough memory for this command: %s; start zr with --maxmem SIZE to allow more (at most %s)\n",
                  what, limit);
  EngineHostWrite(host->ctx, 2, reinterpret_cast<const uint8_t *>(text), -1, host);
}

void EngineHostReportGrowth(EngineHost *host) {
  static const char text[] = "zr: the block has grown: the command can be entered again\n";
  EngineHostWrite(host->ctx, 2, reinterpret_cast<const uint8_t *>(text), -1, host);
}

void EngineHostStop(EngineHost *host) {
  if (host->block != nullptr) ::munmap(host->block, static_cast<size_t>(host->reserved));
  host->block = nullptr;
  host->zr = nullptr;
  host->ctx = nullptr;
  host->size = 0;
  host->reserved = 0;
}
