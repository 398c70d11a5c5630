// Call frames: the records that calls push on the descriptor stack, interleaved with the value
// descriptors. A frame is 22 header words (`KRNCallFrame`) followed by one slot word per local
// variable (the heap block of its value, -1 when unset); a frame of named slots (word 15 = n > 0)
// holds n slot words and then n names of 32 bytes. The context's current-frame field is the word
// index of the innermost frame; each frame's distance word leads to the previous one. The values
// above a frame belong to the code running in it. Everything here is an index, never a pointer,
// so that the memory block may move between calls.
#pragma once

#include "runtime/context.h"

// The 22 header words of a frame, in descriptor-stack order.
struct KRNCallFrame {
  int32_t callerRef;     // 0  caller's code reference; 6 base workspace; 0 entered from outside
  int32_t callerPC;      // 1  caller's program counter
  int32_t distance;      // 2  this frame's index minus the previous one's; -1 none before it
  int32_t catchRef;      // 3  catch target code reference (0: no active try)
  int32_t catchPC;       // 4  catch target program counter
  int32_t catchKeep;     // 5  values above the frame kept when an error is caught
  int32_t ownedValues;   // 6  values above the slots owned by the frame (inline callee, code)
  int32_t suspendedRef;  // 7  suspended code reference (nonzero while stopped in the debugger)
  int32_t suspendedPC;   // 8  suspended program counter
  int32_t library;       // 9  library index of the function
  int32_t classId;       // 10 name-table id of the running method's class, 0 outside methods
  int32_t locals;        // 11 local variables in use
  int32_t nargout;       // 12 asked by the caller; -1 none asked with outputs declared, -2 none
  int32_t nargin;        // 13 given by the caller
  int32_t outputs;       // 14 fixed outputs to deliver
  int32_t namedCapacity; // 15 capacity of named slots; 0 when the names lie elsewhere
  int32_t fromExtension; // 16 entered from an extension function
  int32_t sandbox;       // 17 sandbox flag
  int32_t line;          // 18 current line, -1 unknown
  int32_t function;      // 19 function shown in error positions: -1 none, -2 inline
  int32_t debugState;    // 20 0 run, 2 stop at the first statement, others the debugger's
  int32_t names;         // 21 0 own named slots; > 0 code-area offset; < -1 below data base; -1 none
};
constexpr uint32_t KRNFrameHeaderWords = 22;
static_assert(sizeof(KRNCallFrame) == 4 * KRNFrameHeaderWords, "a frame header is 22 words");

constexpr int32_t KRNBaseWorkspaceRef = 6;  // word 0 of the base workspace
constexpr int32_t KRNBaseWorkspaceSlots = 16;
constexpr int32_t KRNVarNameBytes = 32;     // a slot name, NUL-padded
constexpr uint16_t KRNLineMarkerOpcode = 329;

// Flags of a compiled function's code header (16-bit words: flags, variables, nargin, nargout,
// then one input-slot word per declared input, then the 32-byte variable names).
enum KRNCodeHeaderFlags : uint16_t {
  KRNCodeVarargin = 1,
  KRNCodeVarargout = 2,
  KRNCodeDefine = 4,      // no inputs, at most one output, no locals
  KRNCodeNoNames = 8,     // variable names left out
  KRNCodeTrusted = 16,    // its frames run unsandboxed
  KRNCodeSandboxed = 32,  // its frames run sandboxed
};

// Bytes from the start of a compiled function's code header (flags, variables, nargin,
// nargout, the input slots, the names unless left out) to its first instruction.
inline uint32_t KRNFirstInstructionByte(const uint16_t *header) {
  return 8 + 2u * header[2] + ((header[0] & KRNCodeNoNames) ? 0u : 32u * header[1]);
}

inline KRNCallFrame *KRNFrameAt(KRNContext *ctx, int32_t index) {
  return reinterpret_cast<KRNCallFrame *>(ctx->descBase + index);
}
inline int32_t *KRNFrameSlots(KRNCallFrame *frame) {
  return reinterpret_cast<int32_t *>(frame) + KRNFrameHeaderWords;
}
// Number of slot words of a frame (the named capacity, else the locals in use).
inline int32_t KRNFrameSlotCount(const KRNCallFrame *frame) {
  return frame->namedCapacity > 0 ? frame->namedCapacity : frame->locals;
}
// Words a frame occupies: header, slots and, for named slots, their names.
inline uint32_t KRNFrameWords(const KRNCallFrame *frame) {
  const uint32_t slots = static_cast<uint32_t>(KRNFrameSlotCount(frame) < 0 ? 0 : KRNFrameSlotCount(frame));
  return KRNFrameHeaderWords + (frame->namedCapacity > 0 ? 9 * slots : slots);
}
// The 32-byte variable names of the frame at index: its own named slots, a code header's names
// in the code area, or names kept below the data-stack base; null when the frame has none.
// Valid until the memory block moves.
inline const char *KRNFrameNames(KRNContext *ctx, int32_t index) {
  const KRNCallFrame *f = KRNFrameAt(ctx, index);
  if (f->names == 0 && f->namedCapacity > 0)
    return reinterpret_cast<const char *>(ctx->descBase + index + KRNFrameHeaderWords + f->namedCapacity);
  if (f->names > 0) return reinterpret_cast<const char *>(ctx->codeBase + f->names);
  if (f->names < -1) return reinterpret_cast<const char *>(ctx->dataBase) - static_cast<int64_t>(f->names);
  return nullptr;
}
inline bool KRNIsBaseWorkspace(KRNContext *ctx, int32_t index) {
  return index == 0 && KRNFrameAt(ctx, 0)->callerRef == KRNBaseWorkspaceRef;
}
// Index of the frame before frame index, or -1 when there is none.
inline int32_t KRNPreviousFrame(KRNContext *ctx, int32_t index) {
  const int32_t d = KRNFrameAt(ctx, index)->distance;
  return d < 1 || d > index ? -1 : index - d;
}

// Builds the frame of a call whose nargin arguments are on top of the value stack. callerRef
// (null: words 0 and 1 stay 0) is the place to return to; codeHeader the callee's code header or
// null; inlineCall nonzero when the callee is the inline function or function reference below
// the arguments; namedSlots (low byte) nonzero makes named slots from the list on the top;
// fromExtension (low byte) goes to word 16. Returns 0, 1 (descriptor stack), 3 (data stack),
// 5 (heap), 12 (illegal call form), 124 (too many inputs) or 126 (too many outputs).
int32_t KRNNewStackFrame(KRNContext *ctx, const KRNCodePosition *callerRef,
                         const uint16_t *codeHeader, int32_t library, int32_t classId,
                         int32_t nargout, int32_t nargin, int32_t inlineCall, int32_t namedSlots,
                         int32_t fromExtension);
// The common case of KRNNewStackFrame, for the call of a compiled function whose header h has
// fixed inputs and outputs, with at most 8 arguments, no breakpoint set and no step into: the
// same frame on a short path. -1, having changed nothing, for any other call and for one that
// would fail, which KRNNewStackFrame then builds (or refuses with its code).
int32_t KRNNewFixedFrame(KRNContext *ctx, const KRNCodePosition *callerRef, const uint16_t *h,
                         int32_t library, int32_t classId, int32_t nargout, int32_t nargin);
// Values above the frame at index: where the frame ends (a descriptor index), their count and
// their data units.
struct KRNValuesAbove {
  uint32_t end;
  uint32_t count;
  uint64_t units;
};
KRNValuesAbove KRNValuesAboveFrame(KRNContext *ctx, int32_t index);
// Elements of a list-family value of `units` data units at data; false when the run of
// elements does not end exactly at the value's end. offsets (may be null) receives the unit
// offset of each element's header, at most max of them.
bool KRNWalkElements(const uint64_t *data, uint32_t units, uint32_t *count, uint32_t *offsets,
                     uint32_t max);
// Unwinds frames: level 0 down to the base workspace (and clears the code reference), -1 down
// to the first suspended frame, n > 0 back to a mark from KRN_GetContext. Returns 0.
int32_t KRN_CleanStack(KRNContext *ctx, int32_t level);
// Empties both stacks and frees every heap block except the values of global variables.
void KRN_ClearStack(KRNContext *ctx);
// KRN_ClearStack, then the base workspace frame. Returns 0, or 1 when it does not fit.
int32_t KRN_CreateBaseWorkspace(KRNContext *ctx);
// Sets the sandbox flag of the innermost frame (nothing without a frame).
void KRN_EnableSandbox(KRNContext *ctx);
// Whether the innermost frame runs sandboxed. Sandboxed code may change nothing that outlives
// its call (search path, display format, generator state, stream redirection, compiled
// functions, global variables): the functions that would answer 403 ("Security violation").
inline bool KRNIsSandboxed(KRNContext *ctx) {
  return ctx->currentFrame >= 0 && KRNFrameAt(ctx, ctx->currentFrame)->sandbox != 0;
}
// Number of values above the innermost frame (0 without a frame).
int32_t KRNStackDepthAboveStackFrame(KRNContext *ctx);
// The 32-byte name of variable n of the current variable scope, or null.
const char *KRNGetName(KRNContext *ctx, int32_t n);
// Frees the local variables of the frame at index (global values stay) and marks them unset.
void KRNFreeFrameLocals(KRNContext *ctx, int32_t index);
// Heap block of the value a slot stands for: the slot's own block, or for a global or
// persistent link the shared block of its variable record; -1 when unset.
int32_t KRNSlotValueBlock(KRNContext *ctx, int32_t slotBlock);
