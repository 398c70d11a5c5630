// The execution loop: runs the code that the context's code reference and program counter
// designate, one instruction after another, until the code ends, an error is not caught, the
// host must step in (console input, cancel, the debugger) or a backward jump of a console
// command gives the host its turn.
//
// The loop owns no memory. It keeps three locals: the program counter as an address (written
// back with KRNChangeProgramCounterOffset before anything that may move memory or read it, and
// read again after), a pass counter for the cancel poll, and the caller's debugChecks. The
// running byte (ctx->vmByte) is 1 for the whole call and refuses re-entry; it is cleared on
// every way out unless the execution-state byte marks a nested run of checked expression code.
// Rare and slow cases live in helpers, kept out of line, so that the dispatch stays one tight
// function whose locals fit in registers. Each call starts with the quick steps (KRN_Execute),
// a small dispatch of its own over the instructions of plain scalar loops, and hands over to the
// loop proper (runLoop) at the first thing they do not do: a console loop of scalar steps, which
// returns to the host at every backward jump, runs each pass without entering the loop proper.
//
// Engine threads: the context's execution fields belong to the running thread. Only an outermost
// run switches threads (a nested run of checked expression code never does): at the check point
// after an instruction when engine threads exist (one test when none does), when an instruction
// answers 502 or 504, and when a thread's code ends. A thread whose code ends or fails is removed
// and the main thread goes on. Notifications are drained one per step, never in a nested run.
#include <array>
#include <cstddef>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "runtime/spare_blocks.h"
#include "runtime/threads.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/counted_ranges.h"
#include "vm/program_counter.h"
#include "vm/errors.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kPassesPerPoll = 12; // the cancel poll runs on every twelfth pass
constexpr int32_t kLoopOver = KRNErrIndexOutOfRange; // a loop test's "no more values"
// The element-wise operators whose real scalar case the loop does itself.
constexpr int32_t KRNOpPlus = 233, KRNOpMinus = 234, KRNOpTimes = 238, KRNOpRDivide = 239;

// outer: the running byte was already set when this call began (a nested run of checked
// expression code), so it stays set for the run around it. A cancel request still pending when
// the run ends (not when it only gives the host its turn) goes with it.
int32_t leave(KRNContext *ctx, int32_t result, bool outer) {
  if (!outer) {
    ctx->vmByte = 0;
    if (result != KRNNotFinished && result != KRNConsoleInput && ctx->abortToggle != 0) KRNDropCancelRequest(ctx);
  }
  return result;
}

// The running engine thread is over: it is removed and the main thread runs again.
void endThread(KRNContext *ctx) {
  if (ctx->runningThread != 0) KRNRemoveThread(ctx, ctx->runningThread);
}

// An engine thread's place is kept and the main thread's state comes back into the context.
void backToMain(KRNContext *ctx) {
  if (ctx->runningThread != 0) KRNSwitchThread(ctx, 0);
}

// End of a run: no code left in the current thread. A finished engine thread goes; the answer
// tells whether the main thread still has code to run.
[[gnu::cold, gnu::noinline]] int32_t endOfRun(KRNContext *ctx, bool outer) {
  ctx->codeRef = KRNCodeNone;
  if (!outer) endThread(ctx);
  return leave(ctx, ctx->codeRef != KRNCodeNone ? KRNNotFinished : 0, outer);
}

// The scheduler's turn: stores the program counter and lets it choose. 1 when no thread has
// code (the main thread is current again and the run must return to the host); 0 with pc
// reloaded from the thread now current.
[[gnu::cold, gnu::noinline]] int32_t DoSwitch(KRNContext *ctx, KRNBytecode **pc) {
  KRNStoreProgramCounter(ctx, *pc);
  KRNSwitchThread(ctx, -1);
  if (ctx->threadSwitchHook == nullptr) ctx->threadSwitchFlag = 0;
  if (ctx->codeRef == KRNCodeNone) {
    backToMain(ctx);
    return 1;
  }
  *pc = KRNProgramCounterAddress(ctx);
  return 0;
}

// Whether the running thread's slice is over: the host's hook decides when installed; else the
// time source measures the slice; else the switch flag (set by the debugger's step) asks.
bool sliceOver(KRNContext *ctx) {
  if (ctx->threadSwitchHook != nullptr)
    return reinterpret_cast<KRNThreadSwitchHookFn>(ctx->threadSwitchHook)(ctx->threadSwitchFlag) !=
           0;
  if (ctx->chronoFn == nullptr) return ctx->threadSwitchFlag != 0;
  const double elapsed = ctx->chronoFn(KRNRunningChronoData(ctx), 0, 1);
  if (KRNThreadRecord *thread = KRNCurrentThread(ctx)) {
    thread->sliceStart += elapsed;
    thread->accumulatedTime += elapsed;
    return thread->sliceStart > ctx->timeSlice;
  }
  ctx->mainSliceTime += elapsed;
  return ctx->mainSliceTime > ctx->timeSlice;
}

// The check point after an instruction, when engine threads exist: 1 when the run must return
// to the host with 0, else 0 (pc may now be another thread's).
[[gnu::cold, gnu::noinline]] int32_t threadCheckPoint(KRNContext *ctx, KRNBytecode **pc) {
  if (!sliceOver(ctx)) return 0;
  return DoSwitch(ctx, pc);
}

// An error that an instruction (instr, null for the user's cancel) answered: retried as an
// object method, caught by a try of an enclosing frame (the run goes on, result 0), or displayed
// with its call chain, the frames of the run dropped and the code returned (vm/errors.cpp). A
// nested run (checked expression code started inside a running machine) drops only the frames
// from its own first one up, is never caught and shows nothing: its code goes back through the
// extension function that started it to the outer run, whose try or display it meets.
int32_t raiseError(KRNContext *ctx, int32_t code, bool nested = false, int32_t nestedMark = 0,
                   const KRNBytecode *instr = nullptr) {
  return KRNRaiseError(ctx, code, instr, nested ? 1 : 0, nestedMark);
}

// Keeps the stored program counter as the innermost frame's place to resume, when the
// debugger stopped that frame.
void markSuspended(KRNContext *ctx) {
  if (ctx->currentFrame < 0) return;
  KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  if (frame->debugState > 1) {
    frame->suspendedRef = ctx->codeRef;
    frame->suspendedPC = static_cast<int32_t>(ctx->pc);
  }
}

// Suspends for the debugger at the stored program counter (a cancel into the debugger, or an
// extension function's answer such as dbhalt's); an engine thread cannot be debugged and is
// removed. As after a suspension at a line, every call then answers 505 until the error state is
// reset: a host's call that only gives engine threads their time (a timer) must not run the
// suspended code on.
[[gnu::cold, gnu::noinline]] int32_t suspend(KRNContext *ctx, bool outer) {
  markSuspended(ctx);
  if (!outer) endThread(ctx);
  if (KRN_IsSuspended(ctx)) ctx->errorCode = KRNSuspended;
  return leave(ctx, KRNSuspended, outer);
}

// Suspension before the line of a line marker; pc is the line's first instruction. From then
// on every call answers 505 until the error state is reset.
[[gnu::cold, gnu::noinline]] int32_t suspendAtLine(KRNContext *ctx, const KRNBytecode *pc,
                                                   bool outer) {
  KRNStoreProgramCounter(ctx, pc);
  markSuspended(ctx);
  if (!outer) backToMain(ctx);
  ctx->errorCode = KRNSuspended;
  return leave(ctx, KRNSuspended, outer);
}

// An error that ended an engine thread's code (message shown, its frames dropped): the thread
// goes and the main thread runs on. The user's cancel stops the main thread's run too. Returns
// 0 when the main thread goes on, else the code to leave with.
[[gnu::cold, gnu::noinline]] int32_t threadFailed(KRNContext *ctx, int32_t code) {
  endThread(ctx);
  ctx->threadFailure = code; // shown already; the host's status still reports it
  if (code != KRNCancelHalt) return 0;
  if (ctx->codeRef != KRNCodeNone) KRN_CleanStack(ctx, 0);
  ctx->codeRef = KRNCodeNone;
  return code;
}

// Error handling of the loop: -1 when the run goes on at the context's program counter (a try
// caught the error, a method retry started, or a failed engine thread gave way to the main
// thread), else the code to leave with.
[[gnu::cold, gnu::noinline]] int32_t failure(KRNContext *ctx, int32_t code, bool outer,
                                             int32_t nestedMark, const KRNBytecode *instr) {
  int32_t rc = raiseError(ctx, code, outer, nestedMark, instr);
  if (rc == 0) return -1;
  if (!outer && ctx->runningThread != 0 && (rc = threadFailed(ctx, rc)) == 0) return -1;
  return leave(ctx, rc, outer);
}

// The debug check: the host's cancel request is polled; the run returns 500 (from the main
// thread) so that the host gets its turn, also when a new request into the debugger is left
// pending for the next line marker (which shows where the code stops); a request still pending
// here suspends at once. -1 means the run goes on at the context's program counter. The program
// counter is stored already.
inline int32_t debugCheckStored(KRNContext *ctx, bool outer, int32_t nestedMark) {
  // The poll of the host here: the answer "go on" (nearly always) needs no call of its own.
  const int32_t answer = ctx->abortToggle != 0                                         ? KRNDebugInterruptAnswer(ctx)
                         : ctx->abortFn == nullptr || ctx->abortFn(ctx->abortArg) == 0 ? KRNCancelGoOn
                                                                                       : KRNTakeCancelRequest(ctx);
  if (answer == KRNCancelGoOn) {
    if (!outer) backToMain(ctx);
    return leave(ctx, KRNNotFinished, outer);
  }
  if (answer == KRNCancelSuspend) return suspend(ctx, outer);
  return failure(ctx, KRNCancelHalt, outer, nestedMark, nullptr);
}

inline int32_t debugCheck(KRNContext *ctx, const KRNBytecode *pc, bool outer, int32_t nestedMark) {
  KRNStoreProgramCounter(ctx, pc);
  return debugCheckStored(ctx, outer, nestedMark);
}

// The error position belongs to one instruction.
inline void resetErrorPosition(KRNContext *ctx) {
  ctx->errorLine = -1;
  ctx->errorFunction = -1;
  ctx->errorToken[0] = 0;
}

[[gnu::cold, gnu::noinline]] void housekeeping(KRNContext *ctx) {
  if (ctx->pendingMessage >= 0) {
    KRNFreeVarData(ctx, ctx->pendingMessage);
    ctx->pendingMessage = -1;
  }
  resetErrorPosition(ctx);
}

// Entry steps 3 to 5 of an outermost run: one notification, a thread chosen when the main thread
// has nothing to run, the slice's clock restarted.
[[gnu::cold, gnu::noinline]] void entrySteps(KRNContext *ctx) {
  if (ctx->notificationCount > 0) ProcessNotifications(ctx, nullptr);
  if (!KRNHasEngineThreads(ctx)) return;
  if (ctx->codeRef == KRNCodeNone) KRNSwitchThread(ctx, -1);
  if (ctx->chronoFn != nullptr) ctx->chronoFn(KRNRunningChronoData(ctx), 0, 1);
}

// Line marker [329, f, line]: the frame's error position; true when nothing more is to be done,
// false when the profiler, echo, breakpoints or a frame being debugged want their checks
// (KRNLineMarkerChecks). Writing the position again is harmless.
[[gnu::always_inline]] inline bool markLine(KRNContext *ctx, const KRNBytecode *operands) {
  const int32_t fn = KRNSignedWord(operands[0]);
  const int32_t line = KRNSignedWord(operands[1]);
  // Quiet: a frame not debugged, and no breakpoint, profiler time block or echo (lineChecks);
  // one branch for all of them.
  uint32_t debugState = 0;
  if (ctx->currentFrame >= 0) {
    KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
    static_assert(offsetof(KRNCallFrame, function) == offsetof(KRNCallFrame, line) + 4);
    const uint64_t position = static_cast<uint32_t>(line) | uint64_t{static_cast<uint32_t>(fn)} << 32;
    std::memcpy(&frame->line, &position, 8);
    debugState = static_cast<uint32_t>(frame->debugState);
  }
  return (debugState | static_cast<uint32_t>(ctx->lineChecks)) == 0;
}

// The line marker whole: 0 to go on or KRNSuspended.
inline int32_t lineMarker(KRNContext *ctx, const KRNBytecode *operands, int32_t debugChecks) {
  if (markLine(ctx, operands)) return 0;
  return KRNLineMarkerChecks(ctx, KRNSignedWord(operands[0]), KRNSignedWord(operands[1]), debugChecks);
}

// Pops a condition for a conditional jump; with keepWhen 0 or 1 the popped value is put back
// (its words are still in place) when the condition equals keepWhen.
int32_t popCondition(KRNContext *ctx, uint8_t *condition, int32_t keepWhen) {
  const int32_t rc = KRN_PopPredicate(ctx, condition);
  if (rc == 0 && keepWhen >= 0 && (*condition != 0) == (keepWhen != 0)) {
    ctx->descTop += 3;
    ctx->dataTop += ctx->descBase[ctx->descTop - 2];
  }
  return rc;
}

inline bool pushConstant(KRNContext *ctx, double x) {
  if (krn::descriptorFull(ctx) || krn::dataExceeds(ctx, 1)) return false;
  std::memcpy(ctx->dataBase + ctx->dataTop, &x, 8);
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = 0;
  d[1] = 1;
  d[2] = 1;
  ctx->descTop += 3;
  ctx->dataTop += 1;
  return true;
}

// ---- Hot scalar paths ----------------------------------------------------------------------
// A real scalar read or written in a slot of the variable scope: the same words as MS_getvar and
// MS_setvar write, without the global-link test and the library calls.
// Anything else (another scope, a global link, another size, a full stack, any error) takes the
// full instruction, so results and error codes stay those of the instruction.

// The frame whose slots are the variables of the running code: the innermost frame with locals
// (frames without, such as a command line's, see their caller's), else the base workspace.
inline int32_t variableScope(KRNContext *ctx) {
  // The common case first, with its two frames read side by side: the running frame has locals,
  // or it is a frame without (a command line's) right above the base workspace, which has.
  if (const int32_t current = ctx->currentFrame; current > 0) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, current);
    const KRNCallFrame *base = KRNFrameAt(ctx, 0);
    if (frame->locals > 0) return current;
    if (frame->distance == current && base->locals > 0) [[likely]]
      return 0;
  }
  for (int32_t index = ctx->currentFrame; index >= 0;) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, index);
    if (frame->locals > 0) return index;
    const int32_t d = frame->distance;
    index = d < 1 || d > index ? -1 : index - d;
  }
  return ctx->descTop >= KRNFrameHeaderWords && ctx->descBase[0] == KRNBaseWorkspaceRef ? 0 : -1;
}

// The slot words of the variable scope and their count (none when there is no scope), with the
// heap's base and size: the loop keeps them while the scope's frame is current, for nothing
// that it does in between (fast steps that allocate at most) moves the memory block, resizes
// the heap or changes the frame's slots.
struct ScopeSlots {
  int32_t *slots;
  uint32_t count;
  uint32_t heapSize;
  uint64_t *heap;
};

// Of the scope frame f (variableScope's answer, which the loop keeps while its frame is
// current).
[[gnu::always_inline]] inline ScopeSlots scopeSlots(KRNContext *ctx, int32_t f) {
  if (f < 0 || ctx->heapSize < 4) [[unlikely]]
    return {nullptr, 0, 0, nullptr};
  KRNCallFrame *frame = KRNFrameAt(ctx, f);
  const int32_t count = KRNFrameSlotCount(frame);
  return {KRNFrameSlots(frame), count > 0 ? static_cast<uint32_t>(count) : 0u, ctx->heapSize,
          ctx->heapBase};
}

// The value header of slot's block when the scope holds the slot and its own block is an
// allocated block of exactly one data unit (value header and one unit), else null.
[[gnu::always_inline]] inline uint32_t *scalarBlockOf(const ScopeSlots &scope, uint32_t slot) {
  if (slot >= scope.count) return nullptr;
  // One unsigned test keeps 1 <= b and b + 3 <= heap size (0 and -1 wrap past it; a scope has
  // slots only in a heap of 4 units or more).
  const uint64_t b = static_cast<uint32_t>(scope.slots[slot]);
  if (b - 1 >= uint64_t{scope.heapSize} - 3) return nullptr;
  const uint32_t *h = reinterpret_cast<const uint32_t *>(scope.heap + (b - 1));
  if ((h[0] & (KRNHeapAllocatedBit | KRNHeapSizeMask)) != (KRNHeapAllocatedBit | 3u)) return nullptr;
  uint32_t *v = reinterpret_cast<uint32_t *>(scope.heap + b);
  return ((v[0] & KRNFlagVarRef) | (v[1] ^ 1u)) == 0 ? v : nullptr;
}

inline bool loadScalar(KRNContext *ctx, const ScopeSlots &scope, uint32_t slot) {
  const uint32_t *v = scalarBlockOf(scope, slot);
  if (v == nullptr || ctx->descCapacity - ctx->descTop <= 3 || ctx->dataCapacity - ctx->dataTop <= 1)
    return false;
  std::memcpy(ctx->dataBase + ctx->dataTop, v + 4, 8);
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = v[0];
  d[1] = v[1];
  d[2] = v[2];
  ctx->descTop += 3;
  ctx->dataTop += 1;
  return true;
}

// The slot word of an unset variable of the scope (no block: -1), else null.
inline int32_t *unsetSlot(const ScopeSlots &scope, uint32_t slot) {
  if (slot >= scope.count) return nullptr;
  int32_t *holder = scope.slots + slot;
  return *holder <= 0 ? holder : nullptr;
}

// A plain double value of one unit on the top goes into a block of that size: reused in place,
// or allocated for an unset variable (a full heap leaves it to the full instruction, which
// reports it).
inline bool storeScalar(KRNContext *ctx, const ScopeSlots &scope, uint32_t slot) {
  if (ctx->descTop < 3 || ctx->dataTop < 1) return false;
  const uint32_t *d = ctx->descBase + ctx->descTop - 3;
  if ((d[0] & KRNFlagNotPlainMask) != 0 || d[1] != 1) return false;
  uint32_t *v = scalarBlockOf(scope, slot);
  if (v == nullptr) {
    int32_t *holder = unsetSlot(scope, slot);
    int32_t b = 0;
    if (holder == nullptr || KRNAllocCallBlock(ctx, 3, &b) != KRNOk) return false;
    *holder = b;
    v = reinterpret_cast<uint32_t *>(ctx->heapBase + b);
  }
  v[0] = d[0];
  v[1] = d[1];
  v[2] = d[2];
  v[3] = 0;
  std::memcpy(v + 4, ctx->dataBase + ctx->dataTop - 1, 8);
  ctx->descTop -= 3;
  ctx->dataTop -= 1;
  return true;
}

// The step of a counted double range followed at once by the store of the loop variable: the
// value goes straight into the variable's own scalar block, with the words that the step's push
// and the store would write. False (nothing done) for anything else, the first step (which makes
// the count) and the last (which ends the loop).
[[gnu::always_inline]] inline bool rangeIntoVariable(KRNContext *ctx, const ScopeSlots &scope, uint32_t slot) {
  uint32_t *v = scalarBlockOf(scope, slot);
  double x;
  if (v == nullptr || !KRNTakeCountedRangeValue(ctx, &x)) return false;
  v[0] = 0;
  v[1] = 1;
  v[2] = 1;
  v[3] = 0;
  std::memcpy(v + 4, &x, 8);
  return true;
}

// Whether the two values on top of the stack are real double scalars {flags with no kind bit,
// size 1, aux 1}; if so ab holds them, the deeper first.
inline bool topTwoRealScalars(const KRNContext *ctx, double ab[2]) {
  if (ctx->descTop < 6 || ctx->dataTop < 2) return false;
  const uint32_t *d = ctx->descBase + ctx->descTop - 6;
  if ((d[0] & KRNFlagKindMask) != 0 || d[1] != 1 || d[2] != 1 || (d[3] & KRNFlagKindMask) != 0 ||
      d[4] != 1 || d[5] != 1)
    return false;
  std::memcpy(ab, ctx->dataBase + ctx->dataTop - 2, 2 * sizeof(double));
  return true;
}

// a + b, a - b, a * b or a / b for the opcode of + - * or / (the last for anything else).
inline double scalarOperation(int32_t opcode, double a, double b) {
  switch (opcode) {
  [[likely]] case KRNOpPlus: return a + b;
  case KRNOpMinus: return a - b;
  case KRNOpTimes: return a * b;
  default: return a / b;
  }
}

// + - * / of two real double scalars {flags with no kind bit, size 1, aux 1}: the top is popped
// and the result overwrites the deeper unit, whose descriptor stays, as the operators' own
// scalar path does.
inline bool scalarArithmetic(KRNContext *ctx, int32_t opcode) {
  double ab[2];
  if (!topTwoRealScalars(ctx, ab)) return false;
  const double r = scalarOperation(opcode, ab[0], ab[1]);
  std::memcpy(ctx->dataBase + ctx->dataTop - 2, &r, 8);
  ctx->descTop -= 3;
  ctx->dataTop -= 1;
  return true;
}

// Scalar expressions: the load of a real scalar variable a, then the load of a real scalar
// variable or a constant b (0, 1, a small integer), then one of + - * / or a comparison, done
// as one step on the values in the variables' blocks, with what follows:
// - + - * / and the store into a variable c (c = a op b): the result goes straight into c's
//   block, given one as the store would give it when c is unset;
// - + - * / and anything else: the result is pushed, as the operator pushes it;
// - a comparison and a conditional jump: the comparison decides the jump, and nothing is pushed.
// The values written are those the instructions would write (a's descriptor words for the
// result, as the operators' scalar path keeps them). Anything else (another type or size, a
// variable of another scope, a stack without the room the two loads would need) leaves the
// instructions to run as they are, so that results and errors stay theirs.
inline double scalarValue(const uint32_t *v) {
  double x;
  std::memcpy(&x, v + 4, 8);
  return x;
}

inline bool realScalarBlock(const uint32_t *v) {
  return v != nullptr && (v[0] & KRNFlagKindMask) == 0 && v[2] == 1;
}

constexpr int32_t kOpEqual = 252, kOpNotEqual = 253, kOpLess = 256, kOpGreater = 257,
                  kOpLessEqual = 258, kOpGreaterEqual = 259;

// One shift and one mask each: the operators' codes lie within a few words of each other.
constexpr uint32_t kArithmeticSet = 1u << (KRNOpPlus - KRNOpPlus) | 1u << (KRNOpMinus - KRNOpPlus) |
                                    1u << (KRNOpTimes - KRNOpPlus) | 1u << (KRNOpRDivide - KRNOpPlus);
constexpr uint32_t kComparisonSet = 1u << (kOpEqual - kOpEqual) | 1u << (kOpNotEqual - kOpEqual) |
                                    1u << (kOpLess - kOpEqual) | 1u << (kOpGreater - kOpEqual) |
                                    1u << (kOpLessEqual - kOpEqual) | 1u << (kOpGreaterEqual - kOpEqual);
static_assert(KRNOpRDivide - KRNOpPlus < 32 && kOpGreaterEqual - kOpEqual < 32);
inline bool isArithmetic(int32_t op) {
  const uint32_t k = static_cast<uint32_t>(op - KRNOpPlus);
  return k < 32 && ((kArithmeticSet >> k) & 1u) != 0;
}
inline bool isComparison(int32_t op) {
  const uint32_t k = static_cast<uint32_t>(op - kOpEqual);
  return k < 32 && ((kComparisonSet >> k) & 1u) != 0;
}

inline bool compareScalars(int32_t op, double a, double b) {
  switch (op) {
  case kOpEqual: return a == b;
  case kOpNotEqual: return a != b;
  case kOpLess: return a < b;
  case kOpGreater: return a > b;
  case kOpLessEqual: return a <= b;
  default: return a >= b;
  }
}

// What a scalar expression came to: the words after the first load's operand word that it
// carried out (0: nothing done), the passes of the cancel poll's count they stand for besides
// the load's own, and for a comparison whether the jump is taken and its offset.
struct ScalarStep {
  int32_t words = 0;
  int32_t passes = 0;
  bool jumps = false;
  int32_t offset = 0;
};

[[gnu::always_inline]] inline ScalarStep scalarExpression(KRNContext *ctx, const ScopeSlots &scope, const KRNBytecode *operands) {
  // The instruction words first, the variables' blocks only for a whole pattern.
  const int32_t second = KRNSignedWord(operands[1]);
  const int32_t at = second == KRNOpPushOne || second == KRNOpPushZero ? 2 : 3; // the operator
  if (at == 3 && second != KRNOpLoadVar && second != KRNOpRealWord) return {};
  const int32_t op = KRNSignedWord(operands[at]);
  const int32_t after = KRNSignedWord(operands[at + 1]);
  const bool arithmetic = isArithmetic(op);
  if (!arithmetic && !(isComparison(op) && after == KRNOpJumpIfFalse)) return {};
  // The room the two loads would need, so that a full stack is still reported where it was.
  if (ctx->descCapacity - ctx->descTop <= 6 || ctx->dataCapacity - ctx->dataTop <= 2) return {};
  double b;
  const uint32_t *va = scalarBlockOf(scope, operands[0]);
  if (!realScalarBlock(va)) return {};
  if (second == KRNOpLoadVar) [[likely]] {
    const uint32_t *vb = operands[2] == operands[0] ? va : scalarBlockOf(scope, operands[2]);
    if (!realScalarBlock(vb)) return {};
    b = scalarValue(vb);
  } else if (second == KRNOpRealWord) {
    b = KRNSignedWord(operands[2]);
  } else {
    b = second == KRNOpPushOne ? 1.0 : 0.0;
  }
  const double a = scalarValue(va);
  // The pushes of 0 and 1 go on without a check point of their own.
  if (!arithmetic) {
    ScalarStep s{at + 2, at, !compareScalars(op, a, b), KRNSignedWord(operands[at + 2])};
    return s;
  }
  const double r = scalarOperation(op, a, b);
  if (after != KRNOpStoreVar) [[unlikely]] {
    std::memcpy(ctx->dataBase + ctx->dataTop, &r, 8);
    uint32_t *d = ctx->descBase + ctx->descTop;
    d[0] = va[0];
    d[1] = 1;
    d[2] = 1;
    ctx->descTop += 3;
    ctx->dataTop += 1;
    return {at, at - 1};
  }
  const uint32_t c = operands[at + 2];
  uint32_t *vc = c == operands[0] ? const_cast<uint32_t *>(va) : scalarBlockOf(scope, c);
  if (vc == nullptr) [[unlikely]] {
    // An unset c gets its block as the store gives it one (a full heap is left to the store,
    // which reports it); the heap never moves, so a's block stays where it is.
    int32_t block = 0;
    if (c >= scope.count || scope.slots[c] > 0 || KRNAllocCallBlock(ctx, 3, &block) != KRNOk) return {};
    scope.slots[c] = block;
    vc = reinterpret_cast<uint32_t *>(ctx->heapBase + block);
  }
  vc[0] = va[0];
  vc[1] = 1;
  vc[2] = 1;
  vc[3] = 0;
  std::memcpy(vc + 4, &r, 8);
  return {at + 2, at};
}

// A load of a real scalar variable and the store into another variable (c = a): the value goes
// straight into c's block, as storeScalar puts it there. False (nothing done) for anything else.
[[gnu::always_inline]] inline bool copyScalar(KRNContext *ctx, const ScopeSlots &scope, uint32_t from, uint32_t to) {
  if (ctx->descCapacity - ctx->descTop <= 3 || ctx->dataCapacity - ctx->dataTop <= 1) return false;
  const uint32_t *va = scalarBlockOf(scope, from);
  if (va == nullptr || (va[0] & KRNFlagNotPlainMask) != 0) return false;
  uint32_t *vc = scalarBlockOf(scope, to);
  if (vc == nullptr) {
    int32_t block = 0;
    if (to >= scope.count || scope.slots[to] > 0 || KRNAllocCallBlock(ctx, 3, &block) != KRNOk) return false;
    scope.slots[to] = block;
    vc = reinterpret_cast<uint32_t *>(ctx->heapBase + block);
  }
  vc[0] = va[0];
  vc[1] = va[1];
  vc[2] = va[2];
  vc[3] = 0;
  std::memcpy(vc + 4, va + 4, 8);
  return true;
}

// A comparison of two real double scalars followed at once by a conditional jump: the operands
// are popped and the comparison decides the jump, without the logical value that the
// comparison would push and the jump pop. False (nothing done) for any other operands.
inline bool scalarComparison(KRNContext *ctx, int32_t opcode, uint8_t *condition) {
  double ab[2];
  if (!topTwoRealScalars(ctx, ab)) return false;
  const bool c = compareScalars(opcode, ab[0], ab[1]);
  ctx->descTop -= 6;
  ctx->dataTop -= 2;
  *condition = c ? 1 : 0;
  return true;
}

// ---- Size queries of a variable ----------------------------------------------------------------
// A load of a variable followed at once by numel, length, or size with one argument and at most
// one output: when the variable holds a plain double matrix the answer needs its descriptor
// words only, so the matrix is not copied onto the stack to be measured and dropped. The results
// are those of the size queries (two dimensions, rows from size and columns); anything else runs
// the two instructions as they are.
constexpr int32_t kOpSize = 70, kOpLength = 71, kOpNumel = 72;

// The value header of a slot of the scope when its own block holds a value, else null.
inline const uint32_t *ownValueBlock(KRNContext *ctx, uint32_t slot) {
  const int32_t f = variableScope(ctx);
  if (f < 0) return nullptr;
  KRNCallFrame *frame = KRNFrameAt(ctx, f);
  if (slot >= static_cast<uint32_t>(KRNFrameSlotCount(frame))) return nullptr;
  const int32_t b = KRNFrameSlots(frame)[slot];
  if (b <= 0 || static_cast<uint64_t>(b) + 2 > ctx->heapSize) return nullptr;
  const uint32_t h = reinterpret_cast<const uint32_t *>(ctx->heapBase + (b - 1))[0];
  const uint32_t units = h & KRNHeapSizeMask;
  if ((h & KRNHeapAllocatedBit) == 0 || units < 2 || static_cast<uint64_t>(b) + units > ctx->heapSize)
    return nullptr;
  const uint32_t *v = reinterpret_cast<const uint32_t *>(ctx->heapBase + b);
  return (v[0] & KRNFlagVarRef) == 0 && uint64_t{v[1]} + 2 <= units ? v : nullptr;
}

// operands: the load's operand word. The number of words after it that the fused query took
// (the query's opcode and operands), or 0.
[[gnu::noinline]] int32_t sizeOfVariable(KRNContext *ctx, const KRNBytecode *operands) {
  const int32_t query = KRNSignedWord(operands[1]);
  if (query != kOpNumel && query != kOpLength &&
      !(query == kOpSize && KRNSignedWord(operands[2]) == 1 && KRNSignedWord(operands[3]) <= 1))
    return 0;
  const uint32_t *v = ownValueBlock(ctx, operands[0]);
  if (v == nullptr || (v[0] & KRNFlagNotPlainMask) != 0) return 0;
  // Rows and columns as a plain matrix's descriptor gives them.
  uint32_t rows = v[2] == 0 ? 0 : v[1] / v[2];
  if (v[0] & KRNFlagComplex) rows /= 2;
  const int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(v[2])};
  if (query == kOpSize) {
    double *re = nullptr;
    if (KRN_PushMatrix(ctx, 1, 2, &re, nullptr) != KRNOk) return 0;
    re[0] = dims[0];
    re[1] = dims[1];
    return 3;
  }
  double result = query == kOpNumel ? 1 : 0;
  for (const int32_t d : dims) {
    if (query == kOpNumel)
      result *= d;
    else
      result = d > result ? d : result;
  }
  return KRN_PushReal(ctx, result) == KRNOk ? 1 : 0;
}

// A load of a variable followed at once by a built-in that only reads its argument (kept out of
// the loop: the built-in's time is what counts).
[[gnu::noinline]] int32_t borrowedRead(KRNContext *ctx, const KRNBytecode *operands) {
  const uint32_t *v = ownValueBlock(ctx, operands[0]);
  if (v == nullptr) return 0;
  const auto block = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(v) - ctx->heapBase);
  return KRNBuiltinOnBorrowedVariable(ctx, operands, block);
}

// Two loads of variables followed at once by a built-in that only reads both (kept out of the
// loop likewise).
[[gnu::noinline]] int32_t borrowedPair(KRNContext *ctx, const KRNBytecode *operands) {
  const uint32_t *a = ownValueBlock(ctx, operands[0]);
  const uint32_t *b = a ? ownValueBlock(ctx, operands[2]) : nullptr;
  if (b == nullptr) return 0;
  const auto first = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(a) - ctx->heapBase);
  const auto second = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(b) - ctx->heapBase);
  const int32_t words = KRNBuiltinOnBorrowedPair(ctx, operands + 2, first, second);
  return words > 0 ? 2 + words : 0;
}

// A load of a variable followed at once by a call of an extension function (kept out of the
// loop likewise): run on the variable's array when the function reads it where it lies.
[[gnu::noinline]] int32_t borrowedExtension(KRNContext *ctx, const KRNBytecode *operands) {
  const uint32_t *v = ownValueBlock(ctx, operands[0]);
  if (v == nullptr) return 0;
  const auto block = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(v) - ctx->heapBase);
  return KRNExtensionOnBorrowedVariable(ctx, operands, block);
}

// A load of a variable used as the index of A(v) (kept out of the loop likewise).
[[gnu::noinline]] int32_t borrowedIndex(KRNContext *ctx, const KRNBytecode *operands) {
  const uint32_t *v = ownValueBlock(ctx, operands[0]);
  if (v == nullptr) return 0;
  const auto block = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(v) - ctx->heapBase);
  return KRNIndexByBorrowedVariable(ctx, operands, block);
}

// A load of a variable together with the instructions after it that the loop carries out with
// it: a scalar assignment, a size query, a built-in that only reads its argument (and at
// times the store of its result), or a second load and a built-in that reads both. The number
// of words after the load's operand word that were carried out, and in passes how many passes of
// the cancel poll's count they stand for besides the load's own; 0 when the load must run as it
// is.
inline int32_t loadWithNext(KRNContext *ctx, const KRNBytecode *operands, int32_t *passes) {
  const int32_t next = KRNSignedWord(operands[1]);
  switch (next) {
  case kOpSize:
  case kOpLength:
  case kOpNumel:
    *passes = 1;
    return sizeOfVariable(ctx, operands);
  case KRNOpRefIndex:
    *passes = 1;
    return borrowedIndex(ctx, operands);
  case KRNOpLoadVar:
    *passes = 2; // the second load and the built-in
    return KRNReadsBorrowedPair(KRNSignedWord(operands[3])) ? borrowedPair(ctx, operands) : 0;
  default:
    *passes = 1;
    if (next >= KRNOpExtensionBase) {
      const int32_t words = borrowedExtension(ctx, operands);
      *passes = words > 3 ? 2 : 1; // the store after the call carried out too
      return words;
    }
    return KRNReadsBorrowedArgument(next) ? borrowedRead(ctx, operands) : 0;
  }
}

inline int32_t stackFullCode(KRNContext *ctx) {
  return krn::descriptorFull(ctx) ? KRNErrStackOverflow : KRNErrDataOverflow;
}

// ---- Dispatch ------------------------------------------------------------------------------------
// Each opcode with a handler of its own has an entry of the loop's table of handlers (the labels
// of KRN_Execute, listed there in the order of LoopHandler); every other opcode, and every
// extension-call opcode, goes to the general path.

enum LoopHandler : uint8_t {
  hGeneral,
  hNop,
  hPush01,
  hRealWord,
  hRealDouble,
  hDrop,
  hJump,
  hConditionalJump,
  hShortCircuit,
  hNeverJump,
  hCaseTest,
  hForNext,
  hForRange,
  hForEmpty,
  hCallUser,
  hReturn,
  hLoad,
  hStore,
  hArithmetic,
  hComparison,
  hLine,
  hEndThread,
  hNargs,
  hInfo,
  hRowOrList,
  hAppend,
  hAssert,
  hReservedCall,
  hSetCatch,
  hHandlerCount
};

// Indexed by the instruction word itself (every 16-bit value has its entry), so that the
// dispatch needs no range test: extension calls and negative words get the general path.
constexpr size_t kWordValues = 65536;
constexpr std::array<uint8_t, kWordValues> makeHandlerKinds() {
  std::array<uint8_t, kWordValues> k{}; // hGeneral
  k[KRNOpNop] = hNop;
  k[KRNOpPushZero] = hPush01;
  k[KRNOpPushOne] = hPush01;
  k[KRNOpRealWord] = hRealWord;
  k[KRNOpRealDouble] = hRealDouble;
  k[KRNOpDrop] = hDrop;
  k[KRNOpJump] = hJump;
  k[KRNOpJumpIfTrue] = hConditionalJump;
  k[KRNOpJumpIfFalse] = hConditionalJump;
  k[KRNOpOrElse] = hShortCircuit;
  k[KRNOpAndThen] = hShortCircuit;
  k[KRNOpNeverJump] = hNeverJump;
  k[KRNOpCaseTest] = hCaseTest;
  k[KRNOpForNext] = hForNext;
  k[KRNOpForRangeNext] = hForNext;
  k[KRNOpForRange] = hForRange;
  k[KRNOpForEmpty] = hForEmpty;
  k[KRNOpCallUser] = hCallUser;
  k[KRNOpReturn] = hReturn;
  k[KRNOpEndOfCode] = hReturn;
  k[KRNOpLoadVar] = hLoad;
  k[KRNOpStoreVar] = hStore;
  k[KRNOpPlus] = hArithmetic;
  k[KRNOpMinus] = hArithmetic;
  k[KRNOpTimes] = hArithmetic;
  k[KRNOpRDivide] = hArithmetic;
  k[kOpEqual] = hComparison;
  k[kOpNotEqual] = hComparison;
  k[kOpLess] = hComparison;
  k[kOpGreater] = hComparison;
  k[kOpLessEqual] = hComparison;
  k[kOpGreaterEqual] = hComparison;
  k[KRNOpLine] = hLine;
  k[KRNOpEndThread] = hEndThread;
  k[KRNOpNargin] = hNargs;
  k[KRNOpNargout] = hNargs;
  k[KRNOpInfo] = hInfo;
  k[KRNOpHorzcat] = hRowOrList;
  k[KRNOpCellRow] = hRowOrList;
  k[KRNOpListAppend] = hAppend;
  k[KRNOpAssert] = hAssert;
  k[KRNOpReservedCall] = hReservedCall;
  k[KRNOpSetCatch] = hSetCatch;
  return k;
}
constexpr std::array<uint8_t, kWordValues> kHandlerKinds = makeHandlerKinds();

} // namespace

// The handlers' table takes the addresses of the loop's labels (a GNU extension of the language
// that both compilers of the build offer).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

namespace {

// Where the loop takes over from the quick steps: at a check point (the instruction before is
// done and its check not yet), at the dispatch of the instruction at pc (nothing of it done), or
// at the housekeeping step after the program counter came back from the context.
enum class Resume { check, dispatch, next };

// The loop proper, from the state the quick steps leave (see KRN_Execute); found is the variable
// scope of the current frame when they found it, else null.
[[gnu::noinline]] int32_t runLoop(KRNContext *ctx, int32_t debugChecks, KRNBytecode *pc, int32_t pollIn,
                                  bool outer, int32_t nestedMark, Resume resumeAt, const ScopeSlots *found) {
  static const void *const kHandlers[hHandlerCount] = {
      &&general, &&op_nop, &&op_push01, &&op_realWord, &&op_realDouble, &&op_drop, &&op_jump,
      &&op_conditionalJump, &&op_shortCircuit, &&op_neverJump, &&op_caseTest, &&op_forNext,
      &&op_forRange, &&op_forEmpty, &&op_callUser, &&op_return, &&op_load, &&op_store,
      &&op_arithmetic, &&op_comparison, &&op_line, &&op_endThread, &&op_nargs, &&op_info,
      &&op_rowOrList, &&op_append, &&op_assert, &&op_reservedCall, &&op_setCatch};
  KRNBytecode *instr = pc;
  int32_t rc = 0;
  int32_t opcode = 0;
  uint8_t condition = 0;
  // The variable scope of the running code, kept while the frame it was found for is the current
  // one. Whatever may start, end or switch code (calls, returns, errors, the general path,
  // thread switches, notifications) forgets it, so that a frame built later at the same index is
  // looked at anew.
  constexpr int32_t kNoFrame = INT32_MIN;
  int32_t scopeFor = kNoFrame;
  ScopeSlots scope; // set by the first use
  const auto variables = [&]() -> const ScopeSlots & {
    if (ctx->currentFrame != scopeFor) {
      scopeFor = ctx->currentFrame;
      scope = scopeSlots(ctx, variableScope(ctx));
    }
    return scope;
  };
  if (found != nullptr) {
    scopeFor = ctx->currentFrame;
    scope = *found;
  }

  if (resumeAt == Resume::dispatch) goto dispatch;
  if (resumeAt == Resume::check) goto check;
  goto next;

reloaded:
  // The program counter came back from the context: a callee may have ended the code.
  scopeFor = kNoFrame;
  if (pc == nullptr) goto next;
check:
  // The check point after an instruction, then the housekeeping step before the next one. With
  // no engine thread, no queued notification and no pending message (-1), both are this one
  // test and the reset of the error position.
  if ((ctx->threadListHead | ctx->notificationCount | (ctx->pendingMessage + 1)) == 0) {
    resetErrorPosition(ctx);
    goto poll;
  }
  if ((ctx->threadListHead | ctx->notificationCount) == 0) goto next;
  // (Helpers get a copy of pc: the loop's own never has its address taken, so that it stays in a
  // register.)
  if (KRNHasEngineThreads(ctx) && !outer) {
    KRNBytecode *at = pc;
    if (threadCheckPoint(ctx, &at) != 0) return leave(ctx, 0, outer);
    pc = at;
  }
next:
  scopeFor = kNoFrame;
  if (pc == nullptr) return endOfRun(ctx, outer);
  housekeeping(ctx);
  if (ctx->notificationCount > 0 && !outer) {
    KRNBytecode *at = pc;
    ProcessNotifications(ctx, &at);
    pc = at;
    if (pc == nullptr) return endOfRun(ctx, outer); // the entry ended the code
  }
poll:
  if (--pollIn == 0) {
    pollIn = kPassesPerPoll;
    if (KRNMachineCheckAbort(ctx, debugChecks)) {
      // The user's cancel: never caught by a try.
      KRNStoreProgramCounter(ctx, pc);
      if ((rc = failure(ctx, KRNCancelHalt, outer, nestedMark, nullptr)) != -1) return rc;
      pc = KRNProgramCounterAddress(ctx);
      goto next;
    }
  }

dispatch:
  instr = pc;
  opcode = KRNSignedWord(*pc);
  // One table lookup: the handler of the opcode, or the general path for the opcodes without
  // one of their own and those of extension calls.
  goto *kHandlers[kHandlerKinds[*pc++]];

op_nop:
  goto dispatch;
op_push01:
  if (!pushConstant(ctx, opcode == KRNOpPushOne ? 1.0 : 0.0)) goto stackFull;
  goto dispatch;
op_realWord:
  if (!pushConstant(ctx, KRNSignedWord(*pc))) goto stackFull;
  ++pc;
  goto check;
op_realDouble: {
  double x;
  std::memcpy(&x, pc, 8);
  if (!pushConstant(ctx, x)) goto stackFull;
  pc += 4;
  goto check;
}
op_drop:
  if (ctx->descTop >= 3) krn::popValue(ctx);
  goto dispatch;
op_jump: {
  const int32_t offset = KRNSignedWord(*pc);
  pc += 1 + offset;
  if (offset >= 0) goto dispatch;
  if (debugChecks) goto debug;
  // A loop back passes the check point and the cancel poll, so that no loop is beyond the
  // user's reach or keeps other engine threads waiting.
  goto check;
}
op_conditionalJump: {
  if ((rc = popCondition(ctx, &condition, -1)) != 0) goto fail;
  const int32_t offset = KRNSignedWord(*pc);
  const bool jump = (condition != 0) == (opcode == KRNOpJumpIfTrue);
  pc += jump ? 1 + offset : 1;
  if (jump && offset < 0 && debugChecks && opcode == KRNOpJumpIfFalse) goto debug;
  goto check;
}
op_shortCircuit: {
  const int32_t keepWhen = opcode == KRNOpOrElse ? 1 : 0;
  if ((rc = popCondition(ctx, &condition, keepWhen)) != 0) goto fail;
  pc += (condition != 0) == (keepWhen != 0) ? 1 + KRNSignedWord(*pc) : 1;
  goto check;
}
op_neverJump:
  ++pc;
  goto dispatch;
op_caseTest:
  if ((rc = MS_comparecase(ctx, &condition)) != 0) goto fail;
  pc += condition ? 1 : 1 + KRNSignedWord(*pc);
  goto check;
op_forNext:
  if (opcode == KRNOpForRangeNext && KRNSignedWord(pc[1]) == KRNOpStoreVar &&
      rangeIntoVariable(ctx, variables(), pc[2])) {
    // Two instructions, two passes of the cancel poll's count (the poll itself is not skipped).
    if (pollIn > 1) --pollIn;
    pc += 3;
    goto check;
  }
  rc = opcode == KRNOpForRangeNext ? MS_getcount(ctx) : MS_getfor(ctx);
  if (rc == 0) {
    ++pc;
    // The assignment of the loop variable that follows, as its own case does it, counted as a
    // pass of its own (the poll is not skipped).
    if (KRNSignedWord(*pc) == KRNOpStoreVar && storeScalar(ctx, variables(), pc[1])) {
      if (pollIn > 1) --pollIn;
      pc += 2;
    }
    goto check;
  }
  if (rc != kLoopOver) goto fail;
  pc += 1 + KRNSignedWord(*pc);
  goto check;
op_forRange:
  if ((rc = KRNPackRange(ctx, *pc)) != 0) goto fail;
  ++pc;
  goto check;
op_forEmpty:
  if ((rc = KRNRangeLastElement(ctx)) != 0) goto fail;
  goto check;
op_callUser:
  rc = KRNCallUserFunction(ctx, pc[0], pc[1], KRNSignedWord(pc[2]), pc + 3);
  if (rc != 0) goto fail;
  pc = KRNProgramCounterAddress(ctx);
  goto reloaded;
op_return:
  scopeFor = kNoFrame;
  if (opcode == KRNOpReturn && ctx->profilerTimeBlock >= 0 && ctx->currentFrame >= 0)
    KRNProfilerCloseLine(ctx, KRNFrameAt(ctx, ctx->currentFrame)->function);
  // The common return takes the short path, which needs no program counter of the callee.
  if (opcode != KRNOpReturn || (rc = KRNPopFixedFrame(ctx)) < 0) {
    KRNStoreProgramCounter(ctx, pc);
    rc = KRNReturnFromFrame(ctx, opcode == KRNOpEndOfCode);
  }
  if (rc != 0) goto fail;
  pc = KRNProgramCounterAddress(ctx);
  if (pc != nullptr) goto check;
  // The outermost frame of the run is gone: an engine thread is over, the main thread goes on.
  if (outer || ctx->runningThread == 0) return endOfRun(ctx, outer);
  endThread(ctx);
  pc = KRNProgramCounterAddress(ctx);
  goto next;
op_load: // as their table rows do, without the row lookup and the adapter call
  switch (KRNSignedWord(pc[1])) {
  case KRNOpLoadVar:
  case KRNOpRealWord:
  case KRNOpPushOne:
  case KRNOpPushZero:
    if (const ScalarStep s = scalarExpression(ctx, variables(), pc); s.words > 0) {
      // The instructions carried out count their passes (the poll itself is not skipped).
      pollIn = pollIn - s.passes > 1 ? pollIn - s.passes : 1;
      pc += 1 + s.words + (s.jumps ? s.offset : 0);
      if (s.jumps && s.offset < 0 && debugChecks) goto debug;
      goto check;
    }
    break;
  case KRNOpStoreVar:
    if (copyScalar(ctx, variables(), pc[0], pc[2])) {
      if (pollIn > 1) --pollIn;
      pc += 3;
      goto check;
    }
    break;
  default:
    break;
  }
  if (int32_t passes = 0; const int32_t fused = loadWithNext(ctx, pc, &passes)) {
    // The instructions carried out count their passes (the poll itself is not skipped).
    pollIn = pollIn - passes > 1 ? pollIn - passes : 1;
    pc += 1 + fused;
    goto check;
  }
  if (!loadScalar(ctx, variables(), *pc) && (rc = KRNLoadVariable(ctx, *pc)) != 0) goto fail;
  ++pc;
  goto check;
op_store:
  if (!storeScalar(ctx, variables(), *pc) && (rc = MS_setvar(ctx, *pc)) != 0) goto fail;
  ++pc;
  goto check;
op_arithmetic:
  if (!scalarArithmetic(ctx, opcode)) goto general;
  // The store that follows, as its own case does it, counted as a pass of its own.
  if (KRNSignedWord(*pc) == KRNOpStoreVar && storeScalar(ctx, variables(), pc[1])) {
    if (pollIn > 1) --pollIn;
    pc += 2;
  }
  goto check;
op_comparison:
  if (KRNSignedWord(*pc) == KRNOpJumpIfFalse && scalarComparison(ctx, opcode, &condition)) {
    // The jump as its own case does it, counted as a pass of its own (the poll is not skipped).
    if (pollIn > 1) --pollIn;
    const int32_t offset = KRNSignedWord(pc[1]);
    const bool jump = condition == 0;
    pc += jump ? 2 + offset : 2;
    if (jump && offset < 0 && debugChecks) goto debug;
    goto check;
  }
  goto general;
op_line:
  if (lineMarker(ctx, pc, debugChecks) != 0) return suspendAtLine(ctx, pc + 2, outer);
  pc += 2;
  goto dispatch;
op_endThread:
  scopeFor = kNoFrame;
  if (outer || ctx->runningThread == 0) return endOfRun(ctx, outer);
  endThread(ctx);
  pc = KRNProgramCounterAddress(ctx);
  goto next;
op_nargs: // nargin, nargout
  rc = *pc == 0 ? MS_pushnarginout(ctx, opcode == KRNOpNargout)
                : MS_pushnarginout1(ctx, ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0,
                                    opcode == KRNOpNargout);
  if (rc != 0) goto fail;
  ++pc;
  goto check;
op_info:
  if ((rc = KRN_PushString(ctx, 7, reinterpret_cast<const uint8_t *>("KRN 5.1"))) != 0) goto fail;
  goto check;
op_rowOrList:
  if ((rc = KRNBuildRowOrList(ctx, opcode, *pc)) != 0) goto fail;
  ++pc;
  goto check;
op_append:
  if ((rc = KRNBuildRowOrList(ctx, opcode, 2)) != 0) goto fail;
  goto check;
op_assert:
  if ((rc = KRNAssert(ctx, *pc)) != 0) goto fail;
  ++pc;
  goto check;
op_reservedCall:
  rc = KRNErrNotSupported;
  goto fail;
op_setCatch:
  KRNSetCatchHandler(ctx, pc);
  pc += 2;
  goto check;
general:
  scopeFor = kNoFrame;
  if (opcode >= KRNOpExtensionBase || opcode < 0) {
    rc = KRNCallExtensionOpcode(ctx, opcode, pc);
    if (rc == 0) {
      if (debugChecks) pollIn = 1; // a cancel during the call stops the line here
      pc = KRNProgramCounterAddress(ctx);
      goto reloaded;
    }
    if (rc == KRNNotFinished || rc == KRNSuspended) {
      pc = KRNProgramCounterAddress(ctx);
      if (rc == KRNSuspended) return suspend(ctx, outer);
      goto debug;
    }
    goto fail;
  }
  if (const KRNOpcodeRow *row = KRNOpcodeHandlerRow(opcode); row != nullptr) {
    // Built-in, variable and indexed-access opcodes: the handler reads its operand words at
    // pc. Bodies that may start code get the program counter stored past the operands and
    // hand back the (possibly moved) one.
    if ((row->flags & KRNHandlerSavesPC) == 0) {
      if ((row->flags & KRNHandlerResultInPlace) != 0 && KRNSignedWord(pc[row->words]) == KRNOpStoreVar) {
        bool stored = false;
        if ((rc = KRNCallIntoVariable(ctx, row, pc, &stored)) != 0) goto fail;
        pc += row->words + (stored ? 2 : 0); // the store, when the result went into its variable
      } else {
        if ((rc = KRNCallOpcodeRow(ctx, row, pc)) != 0) goto fail;
        pc += row->words;
      }
      // A built-in runs to its end: a cancel asked for meanwhile stops the line right after it.
      if (debugChecks && (row->flags & KRNHandlerVariable) == 0) pollIn = 1;
      goto check;
    }
    KRNStoreProgramCounter(ctx, pc + row->words);
    if ((rc = KRNCallOpcodeRow(ctx, row, pc)) != 0) goto fail;
    pc = KRNProgramCounterAddress(ctx);
    goto reloaded;
  }
  if (KRNIsLiteralOpcode(opcode)) {
    if ((rc = KRNPushLiteral(ctx, opcode, pc)) != 0) goto fail;
    pc = instr + KRNGetInstrLength(instr);
    goto check;
  }
  KRNStoreProgramCounter(ctx, pc);
  rc = KRNCallAndDataInstruction(ctx, opcode, pc);
  if (rc != 0) goto fail;
  pc = KRNProgramCounterAddress(ctx);
  goto reloaded;

stackFull:
  rc = stackFullCode(ctx);
fail:
  // pc is just after the opcode: the operand words are not skipped.
  scopeFor = kNoFrame;
  KRNStoreProgramCounter(ctx, pc);
  switch (rc) {
  case KRNConsoleInput:
    // Asked again once the host has handed over a line; an engine thread cannot wait for it.
    KRNStoreProgramCounter(ctx, instr);
    if (!outer) endThread(ctx);
    return leave(ctx, KRNConsoleInput, outer);
  case KRNNoDataYet:
    pc = instr; // executed again later
    if (!outer && ctx->runningThread != 0) {
      KRNStoreProgramCounter(ctx, pc);
      backToMain(ctx);
      return leave(ctx, KRNNotFinished, outer);
    }
    goto yield;
  case KRNThreadSleeps:
    pc = instr + KRNGetInstrLength(instr); // the instruction has completed
    goto yield;
  case KRNNotFinished:
    goto debug;
  case KRNSuspended:
    return suspend(ctx, outer);
  default:
    if ((rc = failure(ctx, rc, outer, nestedMark, instr)) != -1) return rc;
    pc = KRNProgramCounterAddress(ctx);
    goto next;
  }

yield:
  // Other threads get their turn; the main thread, when it is current again, gives the host its.
  if (!outer) {
    KRNBytecode *at = pc;
    if (DoSwitch(ctx, &at) != 0) return leave(ctx, 0, outer);
    pc = at;
    if (ctx->runningThread != 0) goto next;
  }

debug:
  if ((rc = debugCheck(ctx, pc, outer, nestedMark)) != -1) return rc;
  pc = KRNProgramCounterAddress(ctx);
  goto next;
}

} // namespace

// The entry steps, then the quick steps: the instructions of plain scalar loops (quiet line
// markers, the step of a counted range into its variable, scalar expressions and copies, jumps)
// with their check points and the debug check of a backward jump, in a small function of their
// own, so that a console loop's pass, which returns to the host at every backward jump, seldom
// enters the loop proper. Each quick step is the loop's own (the same helpers, the same passes
// of the poll's count); anything else (another instruction, a fast path that declines, a check
// point or poll with work to do) hands over to the loop at the same place, with nothing of the
// instruction done.
int32_t KRN_Execute(KRNContext *ctx, int32_t debugChecks) {
  if (ctx->vmByte && ctx->execState == 0) return 0;
  if (ctx->errorCode == KRNSuspended) return KRNSuspended;
  const bool outer = ctx->vmByte != 0;
  const bool quietStart = (ctx->notificationCount | ctx->threadListHead) == 0;
  if (!quietStart && !outer) entrySteps(ctx);
  if (ctx->codeRef == KRNCodeNone) return 0;

  // The region's base is kept: no quick step changes the code reference or moves the code.
  uint8_t *const codeBase = KRNCodeRegionBase(ctx, ctx->codeRef);
  KRNBytecode *pc = KRNProgramCounterFrom(ctx, codeBase);
  const int32_t nestedMark = outer && ctx->currentFrame > 0 ? ctx->currentFrame : 0;
  ctx->refusedUnits = 0; // a refusal before this run (a handled one) does not stop growth after it
  ctx->vmByte = 1;
  int32_t pollIn = kPassesPerPoll; // passes until the cancel poll
  if (!quietStart || pc == nullptr || ctx->pendingMessage != -1)
    return runLoop(ctx, debugChecks, pc, pollIn, outer, nestedMark, Resume::next, nullptr);
  // The first step's housekeeping and poll count (twelve passes to go: no poll yet).
  resetErrorPosition(ctx);
  --pollIn;

  // No quick step starts, ends or switches code: the variable scope stays that of the start.
  const ScopeSlots scope = scopeSlots(ctx, variableScope(ctx));
  // The quick steps' own handlers; every other kind hands over.
  static const void *const kQuick[hHandlerCount] = {
      &&handOver, &&nop,      &&handOver, &&handOver, &&handOver, &&handOver, &&jump,
      &&handOver, &&handOver, &&handOver, &&handOver, &&forNext,  &&handOver, &&handOver,
      &&handOver, &&handOver, &&load,     &&handOver, &&handOver, &&handOver, &&line,
      &&handOver, &&handOver, &&handOver, &&handOver, &&handOver, &&handOver, &&handOver,
      &&handOver};
  static_assert(hNop == 1 && hJump == 6 && hForNext == 11 && hLoad == 16 && hLine == 20 &&
                hHandlerCount == 29);

dispatch: // pc is at an instruction's opcode
  goto *kQuick[kHandlerKinds[*pc]];
nop:
  ++pc;
  goto dispatch;
line:
  if (!markLine(ctx, pc + 1)) goto handOver;
  pc += 3;
  goto dispatch;
jump: {
  const int32_t offset = KRNSignedWord(pc[1]);
  pc += 2 + offset;
  if (offset >= 0) goto dispatch;
  if (debugChecks) goto debug;
  goto check;
}
forNext:
  if (KRNSignedWord(*pc) != KRNOpForRangeNext || KRNSignedWord(pc[2]) != KRNOpStoreVar ||
      !rangeIntoVariable(ctx, scope, pc[3]))
    goto handOver;
  if (pollIn > 1) --pollIn;
  pc += 4;
  goto check;
load:
  switch (KRNSignedWord(pc[2])) {
  case KRNOpLoadVar:
  case KRNOpRealWord:
  case KRNOpPushOne:
  case KRNOpPushZero:
    if (const ScalarStep s = scalarExpression(ctx, scope, pc + 1); s.words > 0) {
      pollIn = pollIn - s.passes > 1 ? pollIn - s.passes : 1;
      pc += 2 + s.words + (s.jumps ? s.offset : 0);
      if (s.jumps && s.offset < 0 && debugChecks) goto debug;
      goto check;
    }
    goto handOver;
  case KRNOpStoreVar:
    if (!copyScalar(ctx, scope, pc[1], pc[3])) goto handOver;
    if (pollIn > 1) --pollIn;
    pc += 4;
    goto check;
  default:
    goto handOver;
  }
handOver:
  return runLoop(ctx, debugChecks, pc, pollIn, outer, nestedMark, Resume::dispatch, &scope);

check:
  // The check point and the next step's housekeeping: no quick step starts an engine thread,
  // posts a notification, leaves a message or sets the error position, so that both still find
  // what the start found (no thread, no notification, no message, the position reset) and do
  // nothing. The poll's count goes on; the loop takes the poll itself.
  if (pollIn == 1) return runLoop(ctx, debugChecks, pc, pollIn, outer, nestedMark, Resume::check, &scope);
  --pollIn;
  goto dispatch;

debug:
  KRNStoreProgramCounterFrom(ctx, codeBase, pc);
  if (const int32_t rc = debugCheckStored(ctx, outer, nestedMark); rc != -1) return rc;
  return runLoop(ctx, debugChecks, KRNProgramCounterAddress(ctx), pollIn, outer, nestedMark, Resume::next, nullptr);
}

#pragma GCC diagnostic pop
