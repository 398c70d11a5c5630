// The engine context `KRNContext`: the record at the start of the engine's memory block.
//
// The block holds, in this order: the context, the extension-table list, the native-address
// list, the data stack (8-byte units), the variable heap (8-byte units), the descriptor stack
// (32-bit words) and the code area (16-bit units: function records, compiled code growing up,
// name table growing down from the end). While the engine runs, the six region fields marked
// "address" are pointers; between KRN_Flatten and KRN_Unflatten they hold offsets from the
// context. Every other field is position-free (counts, tops, indices), so that nothing else
// changes when the host moves the block.
#pragma once

#include "runtime/krn.h"

struct KRNRandomState {
  uint32_t a;
  uint32_t b;
};

struct KRNDisplayFormat {
  int32_t digits;
  uint8_t letter;
  uint8_t imaginaryLetter;
  uint8_t loose;
  int32_t width;
  int32_t hostFlag; // -1 clear, 0 set
};

struct KRNNotificationEntry {
  void *a; // native routine, or null when b is a function-call buffer
  void *b;
};

// Saved state and scheduling fields of one engine thread. The main thread's record is in the
// context; other threads' records start heap blocks. Stack bases are offsets from the context.
struct KRNThreadRecord {
  int64_t descBaseOffset;
  uint32_t descCapacity;
  uint32_t descTop;
  int32_t currentFrame;
  int64_t dataBaseOffset;
  uint32_t dataCapacity;
  uint32_t dataTop;
  KRNRandomState uniformRandom;
  KRNRandomState normalRandom;
  int32_t codeRef;
  int32_t execState;
  uint32_t pc;
  int32_t errorCode;
  int32_t errorFunction;
  int32_t errorLine;
  char errorToken[32];
  int32_t next;
  int32_t id;
  double sliceStart;
  double accumulatedTime;
  int32_t counter;
  int32_t increment;
  int64_t chronoDataOffset;
  double wakeTime;
  double lastSleep;
};

constexpr int KRNNotificationQueueSize = 16;
constexpr int KRNErrorTokenSize = 32;
constexpr int KRNSyntaxMarkerSize = 8;
constexpr int KRNSuffixListSize = 8;

// One index of element offsets: where the indexed value lies (its header's unit offset in a
// variable block) and the offsets, from the start of its data, of a prefix of its run of
// elements, kept in a heap block of their own. All zero when the slot is unused.
struct KRNElementIndex {
  int32_t block;     // variable block holding the value, 0 none
  uint32_t offset;   // unit offset of the value's element header in that block
  uint32_t size;     // the value's data units, as the index knows them
  uint32_t count;    // elements whose offsets the store holds (the first ones of the run)
  int32_t store;     // heap block of the offsets (u32 each), 0 none
  uint32_t capacity; // offsets the store has room for
  uint32_t used;     // clock value of the last use
  uint32_t reserved;
};
constexpr int KRNElementIndexSlots = 4;

// A callee of user-call instructions as the lookup by name found it from a calling library:
// record fn (stored as fn + 1, so that a zeroed entry holds nothing) called from library gives
// record found of class classId. Valid while the context's function-table stamp and the
// private rule are those it was found under.
struct KRNCallTarget {
  int32_t fnPlusOne;
  int32_t library;
  int32_t found;
  int32_t classId;
  uint32_t stamp;
  uint32_t ignorePrivate;
};
constexpr int KRNCallTargetSlots = 16;
constexpr int KRNSpareBlockSlots = 16;
// Extension functions that may read their one argument where it lies (see borrowingReaders).
constexpr int KRNBorrowingReaderSlots = 4;

struct KRNContext {
  // 1. Callback table.
  KRNStructPr callbacks;
  // 2. Descriptor stack (address).
  uint32_t *descBase;
  uint32_t descCapacity; // words
  uint32_t descTop;      // words in use
  int32_t currentFrame;  // word index of the innermost frame, -1 none
  // 3. Data stack (address).
  uint64_t *dataBase;
  uint32_t dataCapacity; // units
  uint32_t dataTop;      // units in use
  // 4. Variable heap (address).
  uint64_t *heapBase;
  uint32_t heapSize; // units
  // 5. Code area (address).
  uint16_t *codeBase;
  uint32_t codeSize; // 16-bit units
  int32_t maxFunctions;
  int32_t functionCount;
  uint32_t codeTop;    // 16-bit units
  int32_t nameLowMark; // minus the bytes used by the name table
  // 6. Extension tables (address or null).
  KRNXFnTableEntry *xfnTables;
  int32_t xfnTableCount;
  // 7. Running extension tag.
  int32_t runningExtensionTag;
  // 8. Default client data.
  void *defaultClientData;
  // 9. Native-address list (address or null).
  KRNNativeAddress *nativeAddresses;
  int32_t nativeAddressCount;
  // 10. Time source.
  KRNChronoFn chronoFn;
  void *chronoData;
  int32_t chronoDataSize;
  // 11. Notification source.
  void *getKRNPtr;
  void *getKRNPtrInstance;
  // 12. Notification queue.
  KRNNotificationEntry notifications[KRNNotificationQueueSize];
  int32_t notificationCount;
  // 13. Main thread record.
  KRNThreadRecord mainThread;
  // 14. Threads.
  int32_t runningThread;
  int32_t threadListHead;
  int32_t nextThreadId;
  int32_t threadFailure; // code of the last engine thread ended by an error, 0 none (the host clears it)
  double mainSliceTime;
  double timeSlice;
  // 15. Thread-switch hook of the virtual machine.
  void *threadSwitchHook;
  int32_t threadSwitchFlag;
  // 16. Semaphore state.
  int32_t semaphore[3];
  // 17. Compiler syntax markers.
  char syntaxMarkers[3][KRNSyntaxMarkerSize];
  // 18. Random generators.
  KRNRandomState uniformRandom;
  KRNRandomState normalRandom;
  // 19. Execution state.
  int32_t codeRef;
  uint8_t execState;
  uint32_t pc;
  uint8_t vmByte;
  // 20. Error position.
  int32_t errorCode;
  int32_t errorFunction; // -1 none, -2 inline function
  int32_t errorLine;
  char errorToken[KRNErrorTokenSize];
  // 21. Error message blocks (heap block indices, -1 none).
  int32_t activeMessage;
  int32_t pendingMessage;
  // 22. Compiler options.
  uint8_t debuggingInfo;
  uint8_t compilerByte;
  int32_t optimizationLevel;
  uint8_t optimizationFlag;
  uint8_t ignorePrivate;
  // 23. Abort poll.
  KRNAbortFn abortFn;
  void *abortArg;
  // 24. Charset codecs (null: single bytes).
  KRNBOMDecoderFn bomDecoder;
  KRNMBDecoderFn mbDecoder;
  KRNMBEncoderFn mbEncoder;
  // 25. Display format.
  KRNDisplayFormat dispFormat;
  // 26. Streams.
  int32_t nextFd;
  int32_t stream1Target;
  int32_t stream2Target;
  uint8_t stream1Copy;
  uint8_t stream2Copy;
  uint8_t *stringOutput;
  int32_t stringOutputCapacity;
  int32_t *stringOutputLength;
  // 27. Suffix lists: NUL-terminated suffixes ended by an empty one.
  char librarySuffixes[KRNSuffixListSize];
  char helpSuffixes[KRNSuffixListSize];
  // 28. Breakpoints.
  int32_t breakpoints;
  int32_t breakpointCount;
  // 29. Debugger flags.
  uint8_t debugInterrupt;
  uint8_t abortToggle; // 1: a cancel request answered "go on" and pending (runtime/cancel.cpp)
  // Suspended runs that dbquit abandoned since the context was built, so that a host can tell a
  // run it left stopped in the debugger that was given up from one that went on to its end.
  uint32_t abandonedRuns;
  // Errors whose display the caller holds while it may run the code again after growth: an
  // uncaught error with a code of this list (ended by 0; static data, null for none) is not
  // shown but kept in heldError, for the caller to show when it does not run the code again.
  const int32_t *heldErrorCodes;
  int32_t heldError;
  // 30. Profiler.
  int32_t profiledFunction;
  int32_t profilerFirstLine;
  uint8_t profilerRunning;
  int32_t profilerTimeBlock;
  int32_t profilerLineCount;
  int32_t profilerLine;
  // 31. Echo.
  int32_t echoMode;
  int32_t echoOption;
  // Kept texts of functions compiled from text that no file serves again (typed at the prompt,
  // defined in a script): a heap block (-1 none) of pairs {function index, text block}, the
  // first count of them in use; each text block holds {header line, byte count} in its first
  // unit, then the bytes (compiler/function_texts.cpp).
  int32_t functionTexts;
  int32_t functionTextCount;
  // Nonzero while a line marker has more to do than record its line: a breakpoint is set, the
  // profiler times lines, echo is on or a cancel request is pending (KRNLineChecksChanged keeps
  // it after every change).
  int32_t lineChecks;
  // Allocator state of the variable heap (runtime/heap.cpp): a header unit below which every
  // block is allocated, so that first fit may start its walk there; the block of the index of
  // free runs (0 none, runtime/heap_index.cpp); long walks still to come before the index is
  // tried again after no run could hold it, and the heap size then.
  uint32_t heapFirstFree;
  int32_t heapIndex;
  uint32_t heapIndexWait;
  uint32_t heapRefusedSize;
  // Indexes of element offsets of large list-family values held in variable blocks
  // (runtime/element_index.cpp), the least recently used replaced first.
  KRNElementIndex elementIndexes[KRNElementIndexSlots];
  uint32_t elementIndexClock;
  uint32_t elementIndexReserved;
  // Callees of user calls already looked up (vm/calls.cpp). Whatever may change which
  // record a name finds (a record added, removed or moved to another library, a use list
  // entered, the table cleared) moves the stamp on, and every entry found before goes stale.
  KRNCallTarget callTargets[KRNCallTargetSlots];
  uint32_t functionTableStamp;
  uint32_t callTargetsReserved;
  // Scalar-sized variable blocks that returns let go of, kept allocated for the next call
  // (runtime/spare_blocks.h).
  int32_t spareBlocks[KRNSpareBlockSlots];
  int32_t spareBlockCount;
  int32_t spareBlocksReserved;
  // The last request in 8-byte units that the data stack or the heap refused (0: none since the
  // start of the last run or growth), so that growth is not asked for a value it can never make room for.
  uint64_t refusedUnits;
  // Extension functions that take a borrowed argument (runtime/value_stack.h) as their one
  // argument and only read it (vm/borrowed_arguments.cpp); null slots are free.
  KRNXFnFunction borrowingReaders[KRNBorrowingReaderSlots];
  // While such a reader runs as y = f(x), the store into y following its call: y's slot + 1
  // (0: none), and whether the reader wrote its result into y's block instead of the stack
  // (KRNStoreTopInPlace).
  int32_t borrowStoreSlot;
  int32_t borrowStoreDone;
  // The machine's preparation of y's block for the result of a built-in called as y = f(...)
  // (vm/borrowed_arguments.cpp), installed by KRN_New: the built-ins lie below the machine and
  // reach it through this entry (KRNStoreResultInPlace, runtime/value_stack.h).
  uint64_t *(*storeResultInPlace)(KRNContext *ctx);
};

static_assert(offsetof(KRNContext, callbacks) == 0, "the callback table opens the context");
static_assert(sizeof(KRNContext) % 8 == 0, "regions after the context start on a unit boundary");

// The two steps of KRN_New (vm/engine_creation.cpp) below the machine: whether a block is
// refused (null, too small or too large), and the context built at the start of an accepted
// block, its regions cut and every field at its default. The callback table is left empty:
// the machine fills it.
bool KRNBlockRefused(const void *mem, int64_t size);
KRNContext *KRNBuildContext(void *mem, int64_t size);

// Bytes reserved after the context for the extension-table and native-address lists: the list
// rounded down to a multiple of 8, the pairs, and 16 bytes of spacing (8 between the two lists,
// 8 before the data stack).
inline int64_t KRNFixedListRoom(int32_t tableCount, int32_t pairCount) {
  int64_t list = (static_cast<int64_t>(sizeof(KRNXFnTableEntry)) * tableCount) & ~int64_t{7};
  return list + static_cast<int64_t>(sizeof(KRNNativeAddress)) * pairCount + 16;
}

// Whether the caller holds the display of an uncaught error of this code (heldErrorCodes).
inline bool KRNErrorHeld(const KRNContext *ctx, int32_t code) {
  for (const int32_t *p = ctx->heldErrorCodes; p != nullptr && *p != 0; ++p)
    if (*p == code) return true;
  return false;
}

// Sets lineChecks after a change of the breakpoints, the profiler's time block, echo or the
// pending cancel request.
inline void KRNLineChecksChanged(KRNContext *ctx) {
  ctx->lineChecks = ctx->breakpointCount > 0 || ctx->profilerTimeBlock != -1 || ctx->echoMode != -1 ||
                    ctx->abortToggle != 0;
}

// Byte address of the end of the code area; name-table offsets are relative to it.
inline uint8_t *KRNCodeEnd(KRNContext *ctx) {
  return reinterpret_cast<uint8_t *>(ctx->codeBase) + 2 * static_cast<size_t>(ctx->codeSize);
}

// Function-table record (four 32-bit words) at index i of the code area.
inline int32_t *KRNFunctionRecordAt(KRNContext *ctx, int32_t i) {
  return reinterpret_cast<int32_t *>(ctx->codeBase) + 4 * static_cast<size_t>(i);
}
