// Building call frames; variable names of the current scope. Returning from a frame and dropping
// it are the machine's (vm/frame_return.cpp): a return may re-enter the extension function that
// called the function.
//
// A frame is built over the arguments on top of the value stack: they move into heap blocks
// named by the frame's slots, and the frame's header takes the place of their descriptors.
// Invariants between calls: the current frame is the innermost one; the values above it lie
// between its end (header, slots, names) and the descriptor top; each slot is -1 or the index
// of an allocated heap block owned by that frame alone (a global's value is reached through a
// link block and never owned by a frame).
#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/fixed_frames.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Codes of this file that the value API does not name (texts in the error tables).
constexpr int32_t kTooManyInputs = 124;     // "Too many input arguments"
constexpr int32_t kTooManyOutputs = 126;    // "Too many output arguments"

// Words after the 16-byte header of a global link block: word 2 is the variable record.
constexpr uint32_t kLinkRecordWord = 4 + 2;
constexpr uint32_t kLinkBlockUnits = 6;

inline uint16_t readU16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A compiled function's code header, read once.
struct CodeHeader {
  const uint16_t *words = nullptr;
  uint16_t flags = 0;
  uint16_t vars = 0;
  uint16_t nargin = 0;
  uint16_t nargout = 0;
  const uint16_t *inputs() const { return words + 4; }
  const uint16_t *firstInstruction() const {
    return words + 4 + nargin + ((flags & KRNCodeNoNames) ? 0 : 16 * static_cast<size_t>(vars));
  }
};

CodeHeader readHeader(const uint16_t *h) {
  CodeHeader c;
  c.words = h;
  c.flags = h[0];
  c.vars = h[1];
  c.nargin = h[2];
  c.nargout = h[3];
  return c;
}

// Every input slot must name a variable of the function, and varargin needs an input for it.
bool headerIsSound(const CodeHeader &c) {
  if ((c.flags & KRNCodeVarargin) && c.nargin == 0) return false;
  for (uint16_t k = 0; k < c.nargin; ++k)
    if (c.inputs()[k] >= c.vars) return false;
  return true;
}

// The parts of an inline function value at depth: its code header and, when present, its
// captured values as a serialised object. False when the value is malformed.
struct InlineParts {
  const uint16_t *header = nullptr;
  const double *captured = nullptr;
};

bool readInline(KRNContext *ctx, int32_t depth, InlineParts *out) {
  const uint32_t units = sizeAt(ctx, depth);
  const uint64_t bytes = 8 * static_cast<uint64_t>(units);
  const uint8_t *data = dataAt(ctx, depth);
  if (bytes < 4) return false;
  const uint32_t codeWords = readU16(data);
  if (codeWords < 4 || 4 + 2 * static_cast<uint64_t>(codeWords) > bytes) return false;
  const uint32_t textLen = readU16(data + 2 + 2 * codeWords);
  const uint64_t textEnd = 4 + 2 * static_cast<uint64_t>(codeWords) + textLen;
  if (textEnd > bytes) return false;
  const CodeHeader c = readHeader(reinterpret_cast<const uint16_t *>(data + 2));
  const uint64_t headerWords =
      4 + uint64_t{c.nargin} + ((c.flags & KRNCodeNoNames) ? 0 : 16 * uint64_t{c.vars});
  if (headerWords > codeWords) return false;
  out->header = c.words;
  const uint64_t codeUnits = (textEnd + 7) / 8;
  out->captured = nullptr;
  if (units > codeUnits) {
    const double *obj = reinterpret_cast<const double *>(data + 8 * codeUnits);
    const double size = obj[1];
    if (units - codeUnits < 3 || !(size >= 0) || size > static_cast<double>(units - codeUnits - 3))
      return false;
    out->captured = obj;
  }
  return true;
}

// Packs the c top values into one plain list in place (c may be 0: an empty list).
int32_t packTopIntoList(KRNContext *ctx, uint32_t c) {
  if (c == 0 && descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, 2 * uint64_t{c})) return KRNErrDataOverflow;
  const uint64_t total = unitsOfTop(ctx, static_cast<int32_t>(c));
  uint64_t *base = ctx->dataBase + (ctx->dataTop - total);
  uint64_t end = total;
  for (uint32_t j = 0; j < c; ++j) {
    const uint32_t *d = descriptorAt(ctx, static_cast<int32_t>(j));
    const uint32_t size = d[1];
    const uint64_t start = end - size;
    const uint64_t i = c - 1 - j;
    std::memmove(base + start + 2 * (i + 1), base + start, 8 * static_cast<size_t>(size));
    uint32_t *h = reinterpret_cast<uint32_t *>(base + start + 2 * i);
    h[0] = d[0];
    h[1] = size;
    h[2] = d[2];
    h[3] = 0;
    end = start;
  }
  ctx->descTop -= 3 * c;
  ctx->dataTop -= static_cast<uint32_t>(total);
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total + 2 * uint64_t{c}), KRNListPlain);
  return KRNOk;
}

// True when the code at first opens with a line marker of a function that has a breakpoint on
// entry (a stored line below 1).
bool stopsOnEntry(KRNContext *ctx, const uint16_t *first) {
  if (ctx->breakpointCount <= 0 || !KRNIsHeapBlock(ctx, ctx->breakpoints)) return false;
  if (first[0] != KRNLineMarkerOpcode) return false;
  const int32_t fn = static_cast<int16_t>(first[1]);
  const int32_t *pairs = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints));
  const int32_t count = std::min<int64_t>(ctx->breakpointCount, KRNHeapBlockUnits(ctx, ctx->breakpoints));
  for (int32_t k = 0; k < count; ++k)
    if (pairs[2 * k] == fn && pairs[2 * k + 1] < 1) return true;
  return false;
}

// The first instruction of a header lies inside the code area or the data stack; it is read
// only then.
bool instructionReadable(KRNContext *ctx, const uint16_t *p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t code = reinterpret_cast<uintptr_t>(ctx->codeBase);
  const uintptr_t data = reinterpret_cast<uintptr_t>(ctx->dataBase);
  return (a >= code && a + 4 <= code + 2 * uintptr_t{ctx->codeSize}) ||
         (a >= data && a + 4 <= data + 8 * uintptr_t{ctx->dataCapacity});
}

// Named slots from the elements of the list whose descriptor is listDesc (its data on the data
// top): slot k gets a block with element k's value, name k its name, at most 32 characters.
int32_t fillNamedSlots(KRNContext *ctx, const uint32_t *listDesc, int32_t *slots, uint32_t n) {
  const uint64_t *list = ctx->dataBase + (ctx->dataTop - listDesc[1]);
  char *names = reinterpret_cast<char *>(slots + n);
  uint64_t off = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t *eh = reinterpret_cast<const uint32_t *>(list + off);
    const int32_t rc = KRNArgumentIntoBlock(ctx, eh, list + off + 2, &slots[k]);
    if (rc != KRNOk) return rc;
    char *dst = names + KRNVarNameBytes * static_cast<size_t>(k);
    std::memset(dst, 0, KRNVarNameBytes);
    int32_t len = 0;
    const char *chars = static_cast<int32_t>(eh[3]) < 0 ? KRNNameAt(ctx, static_cast<int32_t>(eh[3]), &len) : nullptr;
    if (chars) std::memcpy(dst, chars, static_cast<size_t>(std::clamp(len, 0, KRNVarNameBytes)));
    off += 2 + uint64_t{eh[1]};
  }
  return KRNOk;
}

} // namespace

int32_t KRNSlotValueBlock(KRNContext *ctx, int32_t slotBlock) {
  if (!KRNIsHeapBlock(ctx, slotBlock)) return -1;
  const uint32_t *h = KRNVarBlockHeader(ctx, slotBlock);
  if ((h[0] & KRNFlagVarRef) == 0) return slotBlock;
  if (KRNHeapBlockUnits(ctx, slotBlock) < kLinkBlockUnits) return -1;
  const int32_t rec = static_cast<int32_t>(h[kLinkRecordWord]);
  if (rec < 1 || rec >= ctx->functionCount) return -1;
  const int32_t *r = KRNFunctionRecordAt(ctx, rec);
  if (r[0] != 1 || !KRNIsHeapBlock(ctx, r[2])) return -1;
  return r[2];
}

void KRNFreeFrameLocals(KRNContext *ctx, int32_t index) {
  KRNCallFrame *frame = KRNFrameAt(ctx, index);
  int32_t *slots = KRNFrameSlots(frame);
  const int32_t n = KRNFrameSlotCount(frame);
  for (int32_t k = 0; k < n; ++k) {
    KRNFreeVarData(ctx, slots[k]);
    slots[k] = -1;
  }
}

int32_t KRNNewFixedFrame(KRNContext *ctx, const KRNCodePosition *callerRef, const uint16_t *h,
                         int32_t library, int32_t classId, int32_t nargout, int32_t nargin) {
  return KRNBuildFixedFrame(ctx, callerRef, h, library, classId, nargout, nargin);
}

int32_t KRNNewStackFrame(KRNContext *ctx, const KRNCodePosition *callerRef,
                         const uint16_t *codeHeader, int32_t library, int32_t classId,
                         int32_t nargout, int32_t nargin, int32_t inlineCall, int32_t namedSlots,
                         int32_t fromExtension) {
  const bool named = (namedSlots & 0xff) != 0;
  const bool inl = inlineCall != 0;
  if (codeHeader != nullptr && !named && !inl && (fromExtension & 0xff) == 0) {
    const int32_t rc = KRNNewFixedFrame(ctx, callerRef, codeHeader, library, classId, nargout, nargin);
    if (rc >= 0) return rc;
  }
  if (nargin < 0 || (named && (inl || nargin > 0))) return KRNErrIllegal;
  const uint64_t below = uint64_t{static_cast<uint32_t>(nargin)} + (inl ? 1 : 0) + (named ? 1 : 0);
  if (3 * below > ctx->descTop) return KRNErrIllegal;

  // 1. The callee: a code header given, or the one inside the inline function below the arguments.
  const uint16_t *headerWords = codeHeader;
  const double *captured = nullptr;
  bool inlineValue = false;
  if (inl) {
    const uint32_t *d = descriptorAt(ctx, nargin);
    if (isBinary(d[0]) && d[2] == KRNTagInlineFunction) {
      InlineParts parts;
      if (!readInline(ctx, nargin, &parts)) return KRNErrIllegal;
      headerWords = parts.header;
      captured = parts.captured;
      inlineValue = true;
    } else if (headerWords == nullptr) {
      return KRNErrIllegal;
    }
  }
  CodeHeader c;
  const bool hasHeader = headerWords != nullptr;
  if (hasHeader) {
    c = readHeader(headerWords);
    if (!headerIsSound(c)) return KRNErrIllegal;
  }
  const bool define = hasHeader && (c.flags & KRNCodeDefine);

  // 2. Argument and output counts.
  int32_t args = nargin;
  if (define) {
    captured = nullptr;
    if (nargin > 0) return kTooManyInputs;
    if (inlineValue) {
      if (nargout == -1) nargout = 1;
      if (nargout != 1) return kTooManyOutputs;
    } else if (nargout > 1) {
      return kTooManyOutputs;
    }
  } else if (hasHeader) {
    const int32_t given = nargin + (captured ? 1 : 0);
    if (given > c.nargin && !(c.flags & KRNCodeVarargin)) return kTooManyInputs;
    if (nargout > c.nargout && !(c.flags & KRNCodeVarargout)) return kTooManyOutputs;
  } else if (nargin > 0) {
    return kTooManyInputs;
  }
  if (captured) {
    const int32_t rc = KRN_PushObject(ctx, captured);
    if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrIllegal : rc;
    KRN_RollObjectsN(ctx, args + 1, args);
    ++args;
  }
  bool emptyVarargin = false;
  if (hasHeader && !define && (c.flags & KRNCodeVarargin)) {
    if (args >= c.nargin - 1) {
      const int32_t rc = packTopIntoList(ctx, static_cast<uint32_t>(args - (c.nargin - 1)));
      if (rc != KRNOk) return rc;
      args = c.nargin;
    } else {
      emptyVarargin = true;
    }
  }

  // Named slots come from the elements of the list on the top.
  uint32_t namedCount = 0;
  if (named) {
    const uint32_t *d = descriptorAt(ctx, 0);
    if (!isListFamily(d[0]) || d[2] == KRNListCell || d[2] == KRNListStructArray)
      return KRNErrIllegal;
    if (!KRNWalkElements(reinterpret_cast<const uint64_t *>(dataAt(ctx, 0)), d[1], &namedCount,
                      nullptr, 0))
      return KRNErrIllegal;
  }

  // 3. Room on the descriptor stack; the descriptors of the arguments (or of the list) and of
  // the inline value move up past the new header and slots.
  const uint32_t locals = named ? namedCount : (hasHeader && !define ? c.vars : 0);
  const uint32_t frameWords = KRNFrameHeaderWords + (named ? 9 * locals : locals);
  const uint32_t moved = 3 * (static_cast<uint32_t>(args) + (inl ? 1 : 0) + (named ? 1 : 0));
  const uint32_t frameIndex = ctx->descTop - moved;
  if (uint64_t{frameIndex} + frameWords + moved > ctx->descCapacity) return KRNErrStackOverflow;
  uint32_t *desc = ctx->descBase;
  std::memmove(desc + frameIndex + frameWords, desc + frameIndex, 4 * static_cast<size_t>(moved));
  int32_t *slots = reinterpret_cast<int32_t *>(desc + frameIndex + KRNFrameHeaderWords);
  for (uint32_t k = 0; k < locals; ++k) slots[k] = -1;
  const uint32_t dataTop = ctx->dataTop;

  // 4 and 5. Each argument (or named value) moves into a heap block of its own; a full heap
  // undoes the step, so that the stacks are as they were before it.
  int32_t rc = KRNOk;
  if (named) {
    rc = fillNamedSlots(ctx, desc + frameIndex + frameWords, slots, locals);
    if (rc == KRNOk) ctx->dataTop -= desc[frameIndex + frameWords + 1];
  } else {
    const uint32_t *argDesc = desc + frameIndex + frameWords + (inl ? 3 : 0);
    for (int32_t k = args - 1; k >= 0 && rc == KRNOk; --k) {
      const uint32_t *d = argDesc + 3 * k;
      int32_t b = -1;
      rc = KRNArgumentIntoBlock(ctx, d, ctx->dataBase + (ctx->dataTop - d[1]), &b);
      if (rc == KRNOk) {
        slots[c.inputs()[k]] = b;
        ctx->dataTop -= d[1];
      }
    }
    if (rc == KRNOk && emptyVarargin) {
      const uint32_t emptyList[3] = {KRNFlagList, 0, KRNListPlain};
      rc = KRNArgumentIntoBlock(ctx, emptyList, emptyList, &slots[c.inputs()[c.nargin - 1]]); // no data to copy
    }
  }
  if (rc != KRNOk) {
    for (uint32_t k = 0; k < locals; ++k) KRNFreeVarData(ctx, slots[k]);
    ctx->dataTop = dataTop;
    std::memmove(desc + frameIndex, desc + frameIndex + frameWords, 4 * static_cast<size_t>(moved));
    return rc;
  }

  // 6. The header.
  const int32_t previous = ctx->currentFrame;
  const KRNCallFrame *outer = previous >= 0 ? KRNFrameAt(ctx, previous) : nullptr;
  int32_t sandbox = (callerRef && outer) ? outer->sandbox : 0;
  int32_t debugState = (outer && outer->debugState == 3) ? 2 : 0;
  if (hasHeader) {
    if (c.flags & KRNCodeSandboxed) sandbox = 1;
    if (c.flags & KRNCodeTrusted) sandbox = 0;
    const uint16_t *first = c.firstInstruction();
    if (debugState == 0 && instructionReadable(ctx, first) && stopsOnEntry(ctx, first)) debugState = 2;
  }
  KRNCallFrame frame{};
  frame.callerRef = callerRef ? callerRef->codeRef : 0;
  frame.callerPC = callerRef ? static_cast<int32_t>(callerRef->pc) : 0;
  frame.distance = previous >= 0 ? static_cast<int32_t>(frameIndex) - previous : -1;
  frame.ownedValues = inl ? 1 : 0;
  frame.library = library;
  frame.classId = classId;
  frame.locals = static_cast<int32_t>(locals);
  const bool declaresOutputs = hasHeader && c.nargout > 0;
  frame.nargout = nargout >= 0 ? nargout : (declaresOutputs ? -1 : -2);
  frame.nargin = nargin;
  if (hasHeader && !define && (c.flags & KRNCodeVarargout))
    frame.outputs = c.nargout - 1;
  else
    frame.outputs = nargout < 0 ? 1 : nargout;
  frame.namedCapacity = named ? static_cast<int32_t>(locals) : 0;
  frame.fromExtension = fromExtension & 0xff;
  frame.sandbox = sandbox;
  frame.line = -1;
  frame.function = -1;
  frame.debugState = debugState;
  frame.names = named ? 0 : (hasHeader && !define ? KRNHeaderNamesLocation(ctx, c.words) : -1);
  std::memcpy(desc + frameIndex, &frame, sizeof frame);

  // 7. The frame becomes current.
  ctx->currentFrame = static_cast<int32_t>(frameIndex);
  ctx->descTop = frameIndex + frameWords + (inl ? 3 : 0);
  return KRNOk;
}

KRNValuesAbove KRNValuesAboveFrame(KRNContext *ctx, int32_t index) {
  KRNValuesAbove v{};
  v.end = static_cast<uint32_t>(index) + KRNFrameWords(KRNFrameAt(ctx, index));
  if (v.end >= ctx->descTop) {
    v.end = std::min(v.end, ctx->descTop);
    return v;
  }
  v.count = (ctx->descTop - v.end) / 3;
  for (uint32_t w = v.end; w + 3 <= ctx->descTop; w += 3) v.units += ctx->descBase[w + 1];
  return v;
}

bool KRNWalkElements(const uint64_t *data, uint32_t units, uint32_t *count, uint32_t *offsets,
                     uint32_t max) {
  uint64_t off = 0;
  uint32_t n = 0;
  while (off < units) {
    if (off + 2 > units) return false;
    const uint32_t size = reinterpret_cast<const uint32_t *>(data + off)[1];
    if (offsets && n < max) offsets[n] = static_cast<uint32_t>(off);
    off += 2 + uint64_t{size};
    ++n;
  }
  *count = n;
  return off == units;
}

// ---------------------------------------------------------------------------------------------
// Small queries.

void KRN_EnableSandbox(KRNContext *ctx) {
  if (ctx->currentFrame >= 0) KRNFrameAt(ctx, ctx->currentFrame)->sandbox = 1;
}

int32_t KRNStackDepthAboveStackFrame(KRNContext *ctx) {
  if (ctx->currentFrame < 0) return 0;
  return static_cast<int32_t>(KRNValuesAboveFrame(ctx, ctx->currentFrame).count);
}

const char *KRNGetName(KRNContext *ctx, int32_t n) {
  if (n < 0) return nullptr;
  int32_t index = ctx->currentFrame;
  while (index >= 0 && KRNFrameAt(ctx, index)->locals <= 0) index = KRNPreviousFrame(ctx, index);
  if (index < 0) {
    if (ctx->descTop < KRNFrameHeaderWords || ctx->descBase[0] != KRNBaseWorkspaceRef) return nullptr;
    index = 0;
  }
  const KRNCallFrame *frame = KRNFrameAt(ctx, index);
  if (n >= KRNFrameSlotCount(frame)) return nullptr;
  const char *names = KRNFrameNames(ctx, index);
  return names ? names + KRNVarNameBytes * static_cast<size_t>(n) : nullptr;
}
