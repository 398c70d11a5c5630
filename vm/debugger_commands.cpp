// The debugger commands of the language, as extension functions: breakpoints (dbstop, dbclear,
// dbstatus), suspension and resumption (dbhalt, dbcont, dbstep, dbquit), the call stack
// (dbstack), a function's source (dbtype) and the echo of executed lines (echo).
//
// They own no memory: the breakpoint list, the echo setting and the interrupt flag live in the
// context (vm/debugger_state.cpp), the stepping state in frame word 20, which the machine
// reads at each line marker. Frames are reached by index and fetched again after any call that
// may move the memory block. Each command consumes its arguments; all output goes to stream 1.
#include "vm/debugger_commands.h"

#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kOut = 1;              // the stream of every listing
constexpr int32_t kNameBytes = 128;      // a function name, class::method included
constexpr int32_t kFullNameMax = 100;    // full function names are cut to this
constexpr int32_t kEchoDefaultOption = 2;
constexpr int32_t kStopNextLine = 2;     // frame word 20: stop at the next line of this frame
constexpr int32_t kStopNextLineIn = 3;   // ... also inside the functions it calls
constexpr int32_t kInlineFunction = -2;  // frame word 19 of an inline function

// The record fields in table order: function, user data, number, name, arity.
constexpr KRNXFnStruct record(const char *name, KRNXFnFunction fn, uint8_t minIn, uint8_t maxIn,
                              uint8_t minOut, uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, nullptr, -1);
}

const KRNXFnStruct kTable[] = {
    record("@debug", nullptr, 0, 0, 0, 0),
    record("dbstack", XF_DBStack, 0, 1, 0, 1),
    record("dbhalt", XF_DBHalt, 0, 0, 0, 0),
    record("dbstop", XF_DBStop, 1, 2, 0, 0),
    record("dbclear", XF_DBClear, 0, 2, 0, 0),
    record("dbstatus", XF_DBStatus, 0, 1, 0, 0),
    record("dbcont", XF_DBCont, 0, 0, 0, 0),
    record("dbstep", XF_DBStep, 0, 1, 0, 0),
    record("dbquit", XF_DBQuit, 0, 0, 0, 0),
    record("dbtype", XF_DBType, 0, 1, 0, 0),
    record("echo", XF_Echo, 1, 3, 0, 0),
    KRNXFnStruct{},
};

// ---------------------------------------------------------------------------------------------
// Arguments. Argument k of n lies at depth n - 1 - k.

struct Text {
  char chars[kNameBytes + 1];
  int32_t len;
};

int32_t depthOf(int32_t nargin, int32_t k) { return nargin - 1 - k; }

// The text at depth; 43 when it is no text, 121 when it cannot be a function name (too long).
int32_t getText(KRNContext *ctx, int32_t depth, Text *t) {
  t->len = 0;
  const int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(t->chars), kNameBytes,
                                   &t->len);
  if (rc == KRNErrObjectTooLarge) return KRNErrUndefinedFunction;
  if (rc != KRNOk) return rc;
  t->chars[t->len] = 0;
  return KRNOk;
}

// A line argument: a text of decimal digits (empty: 0), or an integer. 107 for other texts.
int32_t getLine(KRNContext *ctx, int32_t depth, int32_t *line) {
  Text t;
  const int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(t.chars), kNameBytes,
                                   &t.len);
  if (rc == KRNErrWrongType) return KRN_GetInt(ctx, depth, line);
  if (rc == KRNErrObjectTooLarge) return KRNErrBadArg;
  if (rc != KRNOk) return rc;
  int64_t value = 0;
  for (int32_t i = 0; i < t.len; ++i) {
    if (t.chars[i] < '0' || t.chars[i] > '9') return KRNErrBadArg;
    value = 10 * value + (t.chars[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX; // saturates: no function has that many lines
  }
  *line = static_cast<int32_t>(value);
  return KRNOk;
}

bool textIs(const Text &t, const char *word) {
  return static_cast<size_t>(t.len) == std::strlen(word) && std::memcmp(t.chars, word, t.len) == 0;
}

bool textIsNoCase(const Text &t, const char *word) {
  if (static_cast<size_t>(t.len) != std::strlen(word)) return false;
  for (int32_t i = 0; i < t.len; ++i) {
    char c = t.chars[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Raises 121 naming the function as given.
int32_t undefinedFunction(KRNContext *ctx, const Text &name) {
  uint8_t text[KRNMaxIdentifierLength + 1] = {};
  const int32_t n = name.len < KRNMaxIdentifierLength ? name.len : KRNMaxIdentifierLength;
  std::memcpy(text, name.chars, static_cast<size_t>(n));
  return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedFunction, -1, 0, -1, text);
}

// The user function a command names: the one a call typed at the prompt runs; 121 when none.
int32_t lookUpFunction(KRNContext *ctx, const Text &name, int32_t *index) {
  *index = KRNGetPromptFunctionIndex(ctx, name.chars, name.len);
  if (*index == KRNBadQualifier) return KRNErrBadArg;
  if (*index < 0) return undefinedFunction(ctx, name);
  return KRNOk;
}

// ---------------------------------------------------------------------------------------------
// Frames.

bool hasCaller(KRNContext *ctx, int32_t f) { return KRNPreviousFrame(ctx, f) >= 0; }

// The frame being debugged: the innermost one when it has no caller, else the innermost frame,
// walking outward while frames have callers, whose debug state is nonzero; -1 for none.
int32_t debuggedFrame(KRNContext *ctx) {
  int32_t f = ctx->currentFrame;
  if (f < 0) return -1;
  if (!hasCaller(ctx, f)) return f;
  for (; f >= 0 && hasCaller(ctx, f); f = KRNPreviousFrame(ctx, f))
    if (KRNFrameAt(ctx, f)->debugState != 0) return f;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Output.

int32_t writeText(KRNContext *ctx, const char *s, int32_t len) {
  return KRN_Write(ctx, kOut, reinterpret_cast<const uint8_t *>(s), len);
}

int32_t writeFullName(KRNContext *ctx, int32_t fn) {
  char name[kFullNameMax + 1] = {};
  int32_t len = 0;
  KRNGetFullFunctionName(ctx, fn, name, sizeof name, &len);
  if (len > kFullNameMax) len = kFullNameMax;
  return len > 0 ? writeText(ctx, name, len) : KRNOk;
}

// "name;line" and an end of line.
int32_t writeEntry(KRNContext *ctx, int32_t fn, int32_t line) {
  int32_t rc = fn >= 0 ? writeFullName(ctx, fn) : writeText(ctx, "(inline)", 8);
  if (rc == KRNOk) rc = writeText(ctx, ";", 1);
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, kOut, line);
  if (rc == KRNOk) rc = KRN_WriteEol(ctx, kOut);
  return rc;
}

// The breakpoint pair k of the list.
void breakpointAt(KRNContext *ctx, int32_t k, int32_t *fn, int32_t *line) {
  const int32_t *p = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints));
  *fn = p[2 * k];
  *line = p[2 * k + 1];
}

int32_t breakpointCount(KRNContext *ctx) {
  if (ctx->breakpointCount <= 0 || !KRNIsHeapBlock(ctx, ctx->breakpoints)) return 0;
  const uint32_t units = KRNHeapBlockUnits(ctx, ctx->breakpoints);
  return static_cast<uint32_t>(ctx->breakpointCount) < units ? ctx->breakpointCount
                                                              : static_cast<int32_t>(units);
}

// ---------------------------------------------------------------------------------------------
// dbstop and dbclear share their arguments: a name and an optional line.

struct BreakArgs {
  Text name;
  int32_t line;
  bool hasLine;
};

int32_t getBreakArgs(KRNContext *ctx, int32_t nargin, BreakArgs *a) {
  a->line = 0;
  a->hasLine = nargin >= 2;
  int32_t rc = KRNOk;
  if (a->hasLine && (rc = getLine(ctx, depthOf(nargin, 1), &a->line)) != KRNOk) return rc;
  return getText(ctx, depthOf(nargin, 0), &a->name);
}

// ---------------------------------------------------------------------------------------------
// dbtype.

struct Listing {
  int32_t fn;          // the function listed
  int32_t currentLine; // line shown with '>' (-1 none)
  int32_t firstLine;   // the header's line
};

// The function of the innermost frame, or of its caller when the innermost runs none.
bool frameFunction(KRNContext *ctx, int32_t *fn, int32_t *line) {
  int32_t f = ctx->currentFrame;
  if (f < 0) return false;
  if (KRNFrameAt(ctx, f)->function < 0) {
    f = KRNPreviousFrame(ctx, f);
    if (f < 0) return false;
  }
  const KRNCallFrame *frame = KRNFrameAt(ctx, f);
  if (frame->function < 0) return false;
  *fn = frame->function;
  *line = frame->line;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the line, after blanks, begins with the keyword "function" or "define".
bool beginsDefinition(const char *s, int32_t len) {
  int32_t i = 0;
  while (i < len && isBlank(s[i])) ++i;
  for (const char *word : {"function", "define"}) {
    const int32_t n = static_cast<int32_t>(std::strlen(word));
    if (len - i >= n && std::memcmp(s + i, word, static_cast<size_t>(n)) == 0 &&
        (len - i == n || !isIdentifierChar(s[i + n])))
      return true;
  }
  return false;
}

bool hasBreakpointAt(KRNContext *ctx, const Listing &l, int32_t line) {
  const int32_t n = breakpointCount(ctx);
  for (int32_t k = 0; k < n; ++k) {
    int32_t fn = 0, at = 0;
    breakpointAt(ctx, k, &fn, &at);
    if (fn == l.fn && (at == line || (line == l.firstLine && at < 1))) return true;
  }
  return false;
}

// The 7-character prefix: current-line mark, breakpoint mark, the number in 4 positions, blank.
// Numbers of 5 digits and more widen the field.
int32_t writePrefix(KRNContext *ctx, const Listing &l, int32_t line) {
  char prefix[24];
  int32_t n = 0;
  prefix[n++] = line == l.currentLine ? '>' : ' ';
  prefix[n++] = hasBreakpointAt(ctx, l, line) ? '#' : ' ';
  char digits[12];
  int32_t d = 0;
  for (uint32_t v = static_cast<uint32_t>(line < 0 ? 0 : line); d == 0 || v > 0; v /= 10)
    digits[d++] = static_cast<char>('0' + v % 10);
  for (int32_t pad = d; pad < 4; ++pad) prefix[n++] = ' ';
  while (d > 0) prefix[n++] = digits[--d];
  prefix[n++] = ' ';
  return writeText(ctx, prefix, n);
}

// Lists the source held in the binary value on the top, from line l.firstLine on.
int32_t listSource(KRNContext *ctx, const Listing &l, uint32_t size) {
  uint32_t pos = 0;
  for (int32_t line = l.firstLine;; ++line) {
    if (pos >= size) return KRNOk;
    uint32_t nbytes = 0;
    void *data = nullptr;
    int32_t rc = KRN_GetBinaryData(ctx, 0, nullptr, &nbytes, &data);
    if (rc != KRNOk) return rc;
    const char *text = static_cast<const char *>(data);
    uint32_t end = pos;
    while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
    const int32_t len = static_cast<int32_t>(end - pos);
    if (line > l.firstLine && beginsDefinition(text + pos, len)) return KRNOk;
    if (KRN_CheckAbort(ctx)) return KRNOk;
    // Writing may move the block: the line is copied out in pieces.
    if ((rc = writePrefix(ctx, l, line)) != KRNOk) return rc;
    for (uint32_t at = pos; at < end;) {
      char piece[256];
      const uint32_t n = end - at < sizeof piece ? end - at : static_cast<uint32_t>(sizeof piece);
      if ((rc = KRN_GetBinaryData(ctx, 0, nullptr, &nbytes, &data)) != KRNOk) return rc;
      std::memcpy(piece, static_cast<const char *>(data) + at, n);
      if ((rc = writeText(ctx, piece, static_cast<int32_t>(n))) != KRNOk) return rc;
      at += n;
    }
    if ((rc = KRN_WriteEol(ctx, kOut)) != KRNOk) return rc;
    if ((rc = KRN_GetBinaryData(ctx, 0, nullptr, &nbytes, &data)) != KRNOk) return rc;
    text = static_cast<const char *>(data);
    pos = end;
    if (pos < size && text[pos] == '\r') {
      ++pos;
      if (pos < size && text[pos] == '\n') ++pos;
    } else if (pos < size) {
      ++pos; // '\n'
    }
  }
}

// Reads the function's source into the scratch space and keeps it on the stack while listing.
int32_t typeFunction(KRNContext *ctx, Listing *l) {
  uint32_t room = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &room, &scratch);
  int32_t len = 0, header = 1;
  const int32_t cap = room > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(room);
  int32_t rc = KRNGetFunctionSourceCode(ctx, l->fn, static_cast<char *>(scratch), cap, &len, &header);
  if (rc != KRNOk) return rc;
  l->firstLine = header;
  // The pushed value's data lands where the scratch text lies (or below it): moved, not copied.
  KRN_GetAllTemporaryStorage(ctx, &room, &scratch);
  const uint8_t *source = static_cast<const uint8_t *>(scratch);
  uint64_t offset = static_cast<uint64_t>(source - reinterpret_cast<const uint8_t *>(ctx->dataBase));
  void *data = nullptr;
  if ((rc = KRN_PushMyBinaryData(ctx, static_cast<uint32_t>(len), &data)) != KRNOk) return rc;
  std::memmove(data, reinterpret_cast<const uint8_t *>(ctx->dataBase) + offset, static_cast<size_t>(len));
  KRN_IOControlBuffering(ctx, kOut, 1);
  rc = listSource(ctx, *l, static_cast<uint32_t>(len));
  KRN_IOControlBuffering(ctx, kOut, 0);
  KRN_RemoveObjects(ctx, 0, 1);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// dbstack.

int32_t pushStackEntry(KRNContext *ctx, int32_t fn, int32_t line) {
  static const uint8_t kName[] = "name";
  static const uint8_t kLine[] = "line";
  char name[kFullNameMax + 1] = {};
  int32_t len = 8;
  if (fn >= 0) {
    KRNGetFullFunctionName(ctx, fn, name, sizeof name, &len);
    if (len > kFullNameMax) len = kFullNameMax;
  } else {
    std::memcpy(name, "(inline)", 8);
  }
  int32_t rc = KRN_MakeList(ctx, 0, false, kName, 0);
  if (rc == KRNOk) rc = KRN_PushString(ctx, len, reinterpret_cast<const uint8_t *>(name));
  if (rc == KRNOk) rc = KRN_MakeList(ctx, 1, true, kName, 4);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, line);
  if (rc == KRNOk) rc = KRN_MakeList(ctx, 1, true, kLine, 4);
  return rc;
}

} // namespace

const KRNXFnStruct *KRNDebuggerFunctionTable() { return kTable; }

int32_t XF_DBStop(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  BreakArgs a;
  int32_t rc = getBreakArgs(ctx, nargin, &a);
  if (rc != KRNOk) return rc;
  if (textIs(a.name, "-interrupt")) {
    if (a.hasLine) return KRNErrTooManyArgin;
    rc = KRN_SetInterruptDebug(ctx, 1);
  } else {
    rc = KRN_AddBreakpoint(ctx, a.name.chars, a.name.len, a.line);
  }
  if (rc == KRNOk) KRN_RemoveObjects(ctx, 0, nargin);
  return rc;
}

int32_t XF_DBClear(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 0 || nargin > 2) return KRNErrIllegal;
  if (nargin == 0) return KRN_ClearBreakpoint(ctx, nullptr, 0, -1);
  BreakArgs a;
  int32_t rc = getBreakArgs(ctx, nargin, &a);
  if (rc != KRNOk) return rc;
  if (textIs(a.name, "-interrupt")) {
    if (a.hasLine) return KRNErrTooManyArgin;
    rc = KRN_SetInterruptDebug(ctx, 0);
  } else {
    // The name is checked even when no breakpoint is stored: unknown names give 121.
    int32_t fn = -1;
    rc = lookUpFunction(ctx, a.name, &fn);
    if (rc == KRNOk) rc = KRN_ClearBreakpoint(ctx, a.name.chars, a.name.len, a.line);
  }
  if (rc == KRNOk) KRN_RemoveObjects(ctx, 0, nargin);
  return rc;
}

int32_t XF_DBStatus(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 0 || nargin > 1) return KRNErrIllegal;
  int32_t only = -1;
  int32_t rc = KRNOk;
  if (nargin == 1) {
    Text name;
    if ((rc = getText(ctx, 0, &name)) != KRNOk) return rc;
    if ((rc = lookUpFunction(ctx, name, &only)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  } else if (KRN_GetInterruptDebug(ctx)) {
    static const char kLine[] = "Interrupt key enters debugging mode";
    rc = writeText(ctx, kLine, sizeof kLine - 1);
    if (rc == KRNOk) rc = KRN_WriteEol(ctx, kOut);
  }
  for (int32_t k = 0; rc == KRNOk && k < breakpointCount(ctx); ++k) {
    int32_t fn = 0, line = 0;
    breakpointAt(ctx, k, &fn, &line);
    if (only < 0 || fn == only) rc = writeEntry(ctx, fn, line);
  }
  return rc;
}

int32_t XF_DBHalt(KRNContext *ctx, int32_t, int32_t, void *) {
  if (ctx->currentFrame >= 0) KRNFrameAt(ctx, ctx->currentFrame)->debugState = kStopNextLine;
  return KRNSuspended;
}

int32_t XF_DBCont(KRNContext *ctx, int32_t, int32_t, void *) {
  const int32_t rc = KRN_Resume(ctx);
  if (rc != KRNOk) return rc;
  for (int32_t f = ctx->currentFrame; f >= 0 && hasCaller(ctx, f); f = KRNPreviousFrame(ctx, f)) {
    KRNCallFrame *frame = KRNFrameAt(ctx, f);
    if (frame->debugState != 0) {
      frame->debugState = 0;
      break;
    }
  }
  return KRNOk;
}

int32_t XF_DBStep(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 0 || nargin > 1) return KRNErrIllegal;
  enum { kOver, kIn, kOut } mode = kOver;
  if (nargin == 1) {
    Text t;
    const int32_t rc = getText(ctx, 0, &t);
    if (rc != KRNOk) return rc == KRNErrUndefinedFunction ? KRNErrUnknownOption : rc;
    if (textIs(t, "in")) mode = kIn;
    else if (textIs(t, "out")) mode = kOut;
    else return KRNErrUnknownOption;
  }
  // The argument goes before resuming: resumption unwinds the stack above the suspended frame.
  if (nargin == 1) KRN_RemoveObjects(ctx, 0, 1);
  const int32_t rc = KRN_Resume(ctx);
  if (rc != KRNOk) return rc;
  const int32_t f = debuggedFrame(ctx);
  if (f < 0) return KRNOk;
  KRNCallFrame *frame = KRNFrameAt(ctx, f);
  if (mode == kOver) {
    frame->debugState = kStopNextLine;
  } else if (mode == kIn) {
    frame->debugState = kStopNextLineIn;
  } else {
    frame->debugState = 0;
    const int32_t caller = KRNPreviousFrame(ctx, f);
    if (caller >= 0 && KRNFrameAt(ctx, caller)->function >= 0)
      KRNFrameAt(ctx, caller)->debugState = kStopNextLine;
  }
  return KRNOk;
}

int32_t XF_DBQuit(KRNContext *ctx, int32_t, int32_t, void *) {
  for (int32_t f = ctx->currentFrame; f >= 0; f = KRNPreviousFrame(ctx, f)) {
    if (KRNFrameAt(ctx, f)->suspendedRef != 0) {
      ++ctx->abandonedRuns;
      break;
    }
  }
  return KRN_CleanStack(ctx, 0);
}

int32_t XF_DBStack(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin < 0 || nargin > 1) return KRNErrIllegal;
  bool all = false;
  if (nargin == 1) {
    Text t;
    const int32_t rc = getText(ctx, 0, &t);
    if (rc != KRNOk) return rc == KRNErrUndefinedFunction ? KRNErrUnknownOption : rc;
    if (!textIs(t, "all")) return KRNErrUnknownOption;
    all = true;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  int32_t f = ctx->currentFrame;
  if (f >= 0 && KRNFrameAt(ctx, f)->callerRef == 0) f = KRNPreviousFrame(ctx, f);
  int32_t entries = 0;
  int32_t rc = KRNOk;
  for (; rc == KRNOk && f >= 0 && hasCaller(ctx, f); f = KRNPreviousFrame(ctx, f)) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, f);
    if (frame->callerRef == 0 && !all) break;
    const int32_t fn = frame->function, line = frame->line;
    // A function called back by an extension function is the last entry, unless "all".
    const bool boundary = frame->fromExtension != 0 && !all;
    if (fn < 0 && fn != kInlineFunction) {
      if (boundary) break;
      continue;
    }
    if (nargout > 0) {
      rc = pushStackEntry(ctx, fn, line);
      ++entries;
    } else {
      rc = writeEntry(ctx, fn, line);
    }
    if (boundary) break;
  }
  if (rc != KRNOk) {
    if (nargout > 0 && entries > 0) KRN_RemoveObjects(ctx, 0, entries);
    return rc;
  }
  if (nargout > 0) {
    if (entries == 0) return KRN_PushEmptyArray(ctx);
    if ((rc = KRN_MakeList(ctx, entries, false, nullptr, 0)) != KRNOk) {
      KRN_RemoveObjects(ctx, 0, entries);
      return rc;
    }
    if ((rc = KRN_ListToStructArray(ctx)) != KRNOk) KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  return nargout == -1 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t XF_DBType(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 0 || nargin > 1) return KRNErrIllegal;
  Listing l{-1, -1, 1};
  int32_t rc = KRNOk;
  int32_t frameFn = -1, frameLine = -1;
  const bool inFrame = frameFunction(ctx, &frameFn, &frameLine);
  if (nargin == 1) {
    Text name;
    if ((rc = getText(ctx, 0, &name)) != KRNOk) return rc;
    if ((rc = lookUpFunction(ctx, name, &l.fn)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  } else if (inFrame) {
    l.fn = frameFn;
  } else {
    return KRNOk; // no function to list
  }
  if (inFrame && frameFn == l.fn) l.currentLine = frameLine;
  return typeFunction(ctx, &l);
}

int32_t XF_Echo(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 1 || nargin > 3) return KRNErrIllegal;
  for (int32_t d = 0; d < nargin; ++d)
    if (KRN_IsObject(ctx, d)) return KRNErrWrongArgTypes;
  int32_t option = kEchoDefaultOption;
  int32_t onoffArg = 0, nameArg = -1;
  int32_t rc = KRNOk;
  if (nargin == 3) {
    if (KRN_IsCharArray(ctx, 0)) return KRNErrWrongType; // the option is a number
    if ((rc = KRN_GetInt(ctx, 0, &option)) != KRNOk) return rc;
    nameArg = 0;
    onoffArg = 1;
  } else if (nargin == 2) {
    const bool numeric = !KRN_IsCharArray(ctx, 0) && !KRN_IsLogicalArray(ctx, 0);
    if (numeric) {
      if ((rc = KRN_GetInt(ctx, 0, &option)) != KRNOk) return rc;
    } else {
      nameArg = 0;
      onoffArg = 1;
    }
  }
  // onoff: "on" or "off" in any case, or a boolean value.
  uint8_t on = 0;
  Text t;
  rc = getText(ctx, depthOf(nargin, onoffArg), &t);
  if (rc == KRNOk) {
    if (textIsNoCase(t, "on")) on = 1;
    else if (!textIsNoCase(t, "off")) return KRNErrUnknownOption;
  } else if (rc == KRNErrWrongType) {
    if ((rc = KRN_GetBoolean(ctx, depthOf(nargin, onoffArg), &on)) != KRNOk) return rc;
  } else {
    return KRNErrUnknownOption;
  }
  Text name{};
  if (nameArg >= 0 && (rc = getText(ctx, depthOf(nargin, nameArg), &name)) != KRNOk) return rc;
  // The name is looked up before the arguments go (the error message quotes it).
  if (on && name.len > 0) {
    int32_t fn = -1;
    if ((rc = lookUpFunction(ctx, name, &fn)) != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return KRN_SetEcho(ctx, on, name.len > 0 ? name.chars : nullptr, name.len, option);
}
