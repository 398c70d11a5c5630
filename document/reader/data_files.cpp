// Data files: a document's state saved as a script of assignments (its variables, its figure
// layout, its texts) and applied again by running that script as a generated function `_d_`
// whose outputs become the variables.
//
// A data file may come from anywhere, so its restore code runs sandboxed (it only has to assign
// values), and the values it leaves unassigned (the sentinel '_undef') keep the instance's own:
// a block without figure values leaves the figure alone. Numbers are written by the value-dump
// writer, whose numbers read back to the same bits.
#include <cstring>

#include "builtins/value_dump.h"
#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "document/reader/document_reader.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/streams.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kLastStandardVariable = 105;
constexpr int32_t kDumpDigits = 15;
constexpr int32_t kWorkingRoom = 1024;
constexpr char kUndefined[] = "_undef";

// The figure values of a data file, in the order of `_d_`'s outputs, and the functions they go
// to (subplotprops takes the two values that follow it).
struct FigureValue {
  const char *name;
  const char *function;
  int32_t values;
};
constexpr FigureValue kFigureValues[] = {
    {"_plots", "subplots", 1},       {"_plotprops", "subplotprops", 2}, {"_plot3d", nullptr, 0},
    {"_plotpos", "subplotpos", 1},   {"_plotsize", "subplotsize", 1},   {"_plotspring", "subplotspring", 1},
    {"_plotparam", "subplotparam", 1}, {"_title", "zrtitle", 1},        {"_version", "zrversion", 1},
    {"_help", "zrhelp", 1},
};
constexpr int32_t kFigureValueCount = sizeof kFigureValues / sizeof kFigureValues[0];

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// A bounded text being built; overflow is remembered, nothing is written past the end.
struct Text {
  char *buf;
  int32_t size;
  int32_t len;
  bool overflow;
  void put(const char *s, int32_t n) {
    if (n < 0) n = static_cast<int32_t>(std::strlen(s));
    if (overflow || int64_t{len} + n > size) {
      overflow = true;
      return;
    }
    std::memcpy(buf + len, s, static_cast<size_t>(n));
    len += n;
  }
  void put(const char *s) { put(s, -1); }
};

// The name of an id, with its length (the table keeps 28 characters at most).
const char *nameOf(ZRContext *ctx, int32_t nameId, int32_t *length) {
  const char *field = nullptr;
  if (NMgr_GetNameFromID(reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)), nameId, &field) != 0) {
    *length = 0;
    return "";
  }
  int32_t n = 0;
  while (n < NMgrNameLength && field[n] != '\0') ++n;
  *length = n;
  return field;
}

// The declared dumpable variables of the instance, in declaration order: the next one from
// position *at on (*at moves past it), or false after the last.
bool nextDumpable(ZRContext *ctx, int32_t id, int32_t *at, int32_t *nameId) {
  ZRVariableMgr *store = variableStore(ctx);
  const int32_t n = ZRV_GetVariableCount(store, id);
  const int32_t *pairs = ZRV_GetVariablePairs(store, id);
  while (*at < n) {
    const int32_t k = (*at)++;
    if ((pairs[2 * k + 1] & ZRVNonDumpable) || pairs[2 * k] <= kLastStandardVariable) continue;
    *nameId = pairs[2 * k];
    return true;
  }
  return false;
}

// The input handler's declaration, or -1.
int32_t inputHandler(ZRContext *ctx, int32_t id) {
  int32_t at = -1;
  return ZRGetNextLibElement(ctx, id, &at, ZRElInput) == 0 ? at + 2 : -1;
}

// Calls visit(name, length) for each output of `_d_`: the input handler's inputs in reverse
// order, or the dumpable variables and the figure values.
template <typename Visit> void forEachOutput(ZRContext *ctx, int32_t id, int32_t inputDecl, Visit visit) {
  if (inputDecl >= 0) {
    int32_t doc = 0;
    ZRGetLibOffset(ctx, id, &doc);
    const int32_t *d = ZRGetElements(ctx) + doc + inputDecl;
    const int32_t nargin = d[1], nargout = d[2];
    for (int32_t k = nargin - 1; k >= 0; --k) {
      int32_t n = 0;
      const char *name = nameOf(ctx, d[3 + nargout + k], &n);
      visit(name, n);
    }
    return;
  }
  int32_t v = 0;
  for (int32_t at = 0; nextDumpable(ctx, id, &at, &v);) {
    int32_t n = 0;
    const char *name = nameOf(ctx, v, &n);
    visit(name, n);
  }
  for (const FigureValue &f : kFigureValues) visit(f.name, static_cast<int32_t>(std::strlen(f.name)));
}

// Writes the source of `_d_`: its outputs, each first set to the sentinel, then the data text.
void buildRestoreSource(ZRContext *ctx, int32_t id, int32_t inputDecl, const char *data, int32_t length, Text *t) {
  t->put("function (");
  bool first = true;
  forEachOutput(ctx, id, inputDecl, [&](const char *name, int32_t n) {
    if (!first) t->put(",");
    first = false;
    t->put(name, n);
  });
  t->put(")=f; ");
  forEachOutput(ctx, id, inputDecl, [&](const char *name, int32_t n) {
    t->put(name, n);
    t->put("='_undef'; ");
  });
  t->put("\n");
  t->put(data, length);
  t->put("\n");
}

// Whether the top value is the sentinel '_undef' (read without converting the value in place,
// which would change how a string is stored).
bool isUndefinedMarker(KRNContext *krn) {
  if (!KRN_IsCharArray(krn, 0)) return false;
  uint8_t text[16];
  int32_t n = 0;
  return KRN_GetString(krn, 0, text, sizeof text, &n) == 0 && n == 6 && std::memcmp(text, kUndefined, 6) == 0;
}

// A layout function refused a figure value of the data: the engine's error is shown as the
// errors of the data's own code are, since no code ran that would show it, and it names the
// value (the document engine's own codes are shown by the host).
int32_t showFigureValueError(KRNContext *krn, int32_t rc, const char *value) {
  if (rc >= ZRErrExhaustedResources || ZRIsMemoryError(rc)) return rc;
  uint8_t text[160];
  int32_t n = 0;
  if (krn->pendingMessage > 0) { // the function's own words
    KRN_GetErrorMessage(krn, rc, 1, text, sizeof text - 48, &n);
  } else {
    const KRNErrorMsg *r = GetErrorMsg(krn, rc, 0);
    KRUAppendString(text, &n, r != nullptr ? r->message : "Error", sizeof text - 48);
  }
  KRUAppendString(text, &n, " for the data's ", sizeof text);
  KRUAppendString(text, &n, value, sizeof text);
  KRN_SetErrorMessage(krn, rc, text, n, 0);
  KRN_DisplayErrorMessage(krn, rc, 1);
  return rc;
}

// `cancel` in the data's code stops the load, which says so (a cancelled handler's 402 would
// pass in silence) with the place in the data.
int32_t reportCancel(KRNContext *krn) {
  char where[96] = {};
  const int32_t line = KRN_GetErrorInfo(krn, where, sizeof where, nullptr, 0);
  uint8_t text[160];
  int32_t n = 0;
  KRUAppendString(text, &n, "Data not loaded: its code called cancel", sizeof text);
  if (line > 0) {
    KRUAppendString(text, &n, " (", sizeof text);
    if (where[0] != '\0') {
      KRUAppendString(text, &n, where, sizeof text);
      KRUAppendString(text, &n, ";", sizeof text);
    }
    KRUAppendDecimal(text, &n, line, 0, 0, 0, 0, 0, 1, sizeof text);
    KRUAppendString(text, &n, ")", sizeof text);
  }
  KRN_SetErrorMessage(krn, KRNErrHalted, text, n, 0);
  KRN_DisplayErrorMessage(krn, KRNErrHalted, 1);
  return KRNErrHalted;
}

// Hands the figure values (on the stack, the first on top) to the layout functions.
int32_t applyFigureValues(ZRContext *ctx, int32_t id) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ZRInitFnUserData(&ctx->userData, id, ctx, 0);
  int32_t result = 0;
  for (int32_t k = 0; k < kFigureValueCount; ++k) {
    const FigureValue &f = kFigureValues[k];
    if (f.values == 0) continue;
    if (f.values == 2) {
      // subplotprops(_plotprops, _plot3d): the second value lies below the first, and arguments
      // go first deepest.
      const bool firstSet = !isUndefinedMarker(krn);
      KRN_RollObjectsN(krn, 2, 1);
      if (isUndefinedMarker(krn)) {
        KRN_RemoveObjects(krn, 0, 1);
        KRN_PushEmptyArray(krn);
      }
      const KRNXFnStruct *rec = KRN_GetExtensionFunction(krn, f.function, nullptr, 0, nullptr);
      int32_t rc = 0;
      if (firstSet && rec != nullptr && result == 0) rc = KRN_ExecXFunction(krn, rec->fn, 2, 0);
      else KRN_RemoveObjects(krn, 0, 2);
      if (rc != 0 && result == 0) result = showFigureValueError(krn, rc, f.name);
      ++k;
      continue;
    }
    const KRNXFnStruct *rec = KRN_GetExtensionFunction(krn, f.function, nullptr, 0, nullptr);
    int32_t rc = 0;
    if (!isUndefinedMarker(krn) && rec != nullptr && result == 0) rc = KRN_ExecXFunction(krn, rec->fn, 1, 0);
    else KRN_RemoveObjects(krn, 0, 1);
    if (rc != 0 && result == 0) result = showFigureValueError(krn, rc, f.name);
  }
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
  return result;
}

// Stores the value on top as variable v of the instance, growing the block while the variable
// store lacks the room (before any undo frame is forgotten for it): the values made by the
// data's code survive growth, and running that code again would cost as much as the whole load.
int32_t storeTop(ZRContext **pctx, int32_t id, int32_t v) { return ZRStoreValue(pctx, id, 0, v, 0, ZRStoreMayGrow); }

// Stores the variables from `_d_`'s outputs (the first on top) and applies the figure values.
int32_t storeOutputs(ZRContext **pctx, int32_t id) {
  int32_t v = 0, rc = 0;
  for (int32_t at = 0; nextDumpable(*pctx, id, &at, &v);) {
    KRNContext *krn = ZR_GetKRNPtr(*pctx);
    if (rc == 0 && !isUndefinedMarker(krn)) rc = storeTop(pctx, id, v);
    KRN_RemoveObjects(ZR_GetKRNPtr(*pctx), 0, 1);
  }
  if (rc != 0) {
    KRN_RemoveObjects(ZR_GetKRNPtr(*pctx), 0, kFigureValueCount);
    return rc;
  }
  return applyFigureValues(*pctx, id);
}

// Calls the input handler with `_d_`'s outputs and stores its outputs ('_undef' as []).
int32_t callInputHandler(ZRContext **pctx, int32_t id, int32_t inputDecl, int32_t library, int32_t sandbox) {
  ZRContext *ctx = *pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t doc = 0;
  ZRGetLibOffset(ctx, id, &doc);
  const int32_t *d = ZRGetElements(ctx) + doc + inputDecl;
  const int32_t fn = d[0], nargin = d[1], nargout = d[2];
  if (fn == -1) {
    KRN_RemoveObjects(krn, 0, nargin);
    return KRNErrIllegal;
  }
  int32_t n = 0;
  const char *field = nameOf(ctx, fn, &n);
  char name[NMgrNameLength + 1] = {};
  std::memcpy(name, field, static_cast<size_t>(n));
  ZRInitFnUserData(&ctx->userData, id, ctx, 0);
  int32_t rc = KRN_ExecFunction(krn, name, library, nargin, nargout, sandbox, 0);
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
  if (rc != 0) {
    KRN_CleanStack(krn, -1);
    return rc;
  }
  for (int32_t k = 0; k < nargout; ++k) {
    krn = ZR_GetKRNPtr(*pctx);
    if (isUndefinedMarker(krn)) {
      KRN_RemoveObjects(krn, 0, 1);
      KRN_PushEmptyArray(krn);
    }
    d = ZRGetElements(*pctx) + doc + inputDecl;
    const int32_t stored = storeTop(pctx, id, d[3 + k]);
    KRN_RemoveObjects(ZR_GetKRNPtr(*pctx), 0, 1);
    if (stored != 0 && rc == 0) rc = stored;
  }
  return rc;
}

// Writes the value on top of the stack as "name = value;" and removes it.
int32_t dumpTop(KRNContext *krn, int32_t fd, const char *name, int32_t length) {
  return KRNDumpAnyKindOfDumpableObj(krn, nullptr, 0, nullptr, fd, name, length, kDumpDigits);
}

void writeText(KRNContext *krn, int32_t fd, const char *text, int32_t length = -1) {
  KRN_Write(krn, fd, reinterpret_cast<const uint8_t *>(text), length);
}

// The figure values: each layout function's value, until one cannot be had or written.
void saveFigure(ZRContext *ctx, int32_t id, int32_t fd) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const bool free = in->freeLayout != 0;
  struct Query {
    const char *function;
    int32_t outputs;
    const char *names[2];
    bool freeOnly;
  };
  static const Query kQueries[] = {
      {"subplots", 1, {"_plots", nullptr}, false},         {"subplotprops", 2, {"_plotprops", "_plot3d"}, false},
      {"subplotpos", 1, {"_plotpos", nullptr}, true},      {"subplotsize", 1, {"_plotsize", nullptr}, true},
      {"subplotspring", 1, {"_plotspring", nullptr}, true}, {"subplotparam", 1, {"_plotparam", nullptr}, false},
  };
  ZRInitFnUserData(&ctx->userData, id, ctx, 0);
  for (const Query &q : kQueries) {
    if (q.freeOnly && !free) continue;
    const KRNXFnStruct *rec = KRN_GetExtensionFunction(krn, q.function, nullptr, 0, nullptr);
    uint32_t mark = 0;
    KRN_GetContext(krn, &mark);
    if (rec == nullptr || KRN_ExecXFunction(krn, rec->fn, 0, q.outputs) != 0) break;
    if (std::strcmp(q.names[0], "_plots") == 0 && !KRN_IsCharArray(krn, 0)) { // `_plots` must be text
      KRN_RemoveObjects(krn, 0, 1);
      break;
    }
    bool failed = false;
    for (int32_t k = 0; k < q.outputs; ++k) {
      if (failed || dumpTop(krn, fd, q.names[k], -1) != 0) {
        failed = true;
        uint32_t top = 0;
        KRN_GetContext(krn, &top);
        if (top > mark) KRN_RemoveObjects(krn, 0, static_cast<int32_t>((top - mark) / 3));
      }
    }
    if (failed) break;
  }
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
}

void saveTexts(ZRContext *ctx, int32_t id, int32_t fd) {
  static const struct {
    char which;
    const char *name;
  } kTexts[] = {{'t', "_title"}, {'v', "_version"}, {'h', "_help"}};
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  for (const auto &t : kTexts)
    if (ZRPushInstanceString(ctx, id, t.which, 1) == 0) dumpTop(krn, fd, t.name, -1);
}

// Grows the block, before anything is written, until the stack holds what writing each variable
// takes (a value and, for lists, cells and structs, their elements): a save that failed half
// way could not be started again, its text being gone to the stream. Growth refused leaves the
// writer to fail as it would have.
void makeRoomForValues(ZRContext **pctx, int32_t id) {
  int32_t v = 0;
  for (int32_t at = 0; nextDumpable(*pctx, id, &at, &v);) {
    for (;;) {
      ZRContext *ctx = *pctx;
      if (!ZRV_IsVariableDefined(variableStore(ctx), id, 0, v)) break;
      KRNContext *krn = ZR_GetKRNPtr(ctx);
      int32_t code = ZRPushZRVar(ctx, id, 0, v);
      if (code == 0) {
        uint64_t units = 0, words = 0;
        KRNDumpStackNeeds(krn, &units, &words);
        code = units > krn->dataCapacity - krn->dataTop   ? KRNErrDataOverflow
               : words > krn->descCapacity - krn->descTop ? KRNErrStackOverflow
                                                          : 0;
        KRN_RemoveObjects(krn, 0, 1);
      }
      if (code == 0 || !ZRIsMemoryError(code) || !ZRExpandMem(pctx, code)) break;
    }
  }
}

int32_t saveData(ZRContext **pctx, int32_t id, int32_t fd, bool dataFile) {
  ZRContext *ctx = *pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t doc = 0;
  ZRGetLibOffset(ctx, id, &doc);
  int32_t n = 0;
  const char *fileName = ZRHeaderFileName(ZRGetElements(ctx) + doc, &n);
  if (n > 0) {
    writeText(krn, fd, "%ZR ");
    writeText(krn, fd, fileName, n);
    KRN_WriteEol(krn, fd);
    KRN_WriteEol(krn, fd);
  }
  if (dataFile && ctx->charset != nullptr && ctx->charset[0] != '\0') {
    writeText(krn, fd, "// charset=");
    writeText(krn, fd, ctx->charset);
    KRN_WriteEol(krn, fd);
  }
  int32_t v = 0;
  for (int32_t at = 0; nextDumpable(ctx, id, &at, &v);) {
    if (!ZRV_IsVariableDefined(variableStore(ctx), id, 0, v)) continue;
    int32_t rc = ZRPushZRVar(ctx, id, 0, v);
    int32_t length = 0;
    const char *field = nameOf(ctx, v, &length);
    char name[NMgrNameLength + 1] = {};
    std::memcpy(name, field, static_cast<size_t>(length));
    if (rc == 0) rc = dumpTop(krn, fd, name, length);
    if (rc != 0) return rc;
  }
  saveFigure(ctx, id, fd);
  saveTexts(ctx, id, fd);
  return 0;
}

} // namespace

int32_t ZR_LoadVariables(ZRContext **pctx, int32_t id, const char *text, int32_t length) {
  ZRContext *ctx = *pctx;
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  const ZRKeptFramePlace place(pctx); // the data's compile errors name their place, and only theirs
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  KRN_ResetErrorInfo(krn); // an error of this load has its own place, or none
  const int32_t library = ZRGetZRFileLibrary(ctx, id);
  const int32_t inputDecl = inputHandler(ctx, id);
  // The working buffer: free elements, else the largest free block of plot memory.
  char *buffer = reinterpret_cast<char *>(ZRGetElements(ctx) + ctx->elementsUsed);
  int64_t room = int64_t{ctx->elementsSize} - 4 * int64_t{ctx->elementsUsed};
  if (room < int64_t{length} + kWorkingRoom) {
    int32_t size = 0;
    ZR_GetTmpMemPlot(ctx, &buffer, &size);
    room = size;
  }
  if (buffer == nullptr || room < int64_t{length} + kWorkingRoom) return ZRErrExhaustedResources;
  Text t{buffer, room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room), 0, false};
  // The data text may lie in the elements area, before the free part: copying it after stays safe.
  buildRestoreSource(ctx, id, inputDecl, text, length, &t);
  if (t.overflow) return ZRErrExhaustedResources;
  // Restore code runs sandboxed: it only assigns values. Its generated first line is line 0, so
  // that errors name the lines of the data text.
  int32_t rc = KRN_AddUserFunction(krn, "_d_", nullptr, library, t.buf, t.len, 0, 1);
  if (rc != 0) {
    ZRShowOrHoldError(ctx, rc); // the data text does not compile, or not in the room there is
    return rc;
  }
  int32_t nargout = 0;
  rc = KRN_GetFunctionNarg(krn, "_d_", nullptr, library, 0, nullptr, &nargout, nullptr, nullptr);
  if (rc == KRNErrUndefinedFunction) {
    KRN_RemoveLastUserFunction(krn);
    return 0;
  }
  ZRInitFnUserData(&ctx->userData, id, ctx, 0); // what `cancel` and the layout functions act on
  // The data's code acts on its own document only: zrcall refuses it.
  const uint8_t restoring = ctx->restoring;
  ctx->restoring = 1;
  if (rc == 0) rc = KRN_ExecFunction(krn, "_d_", library, 0, nargout, 1, 0);
  (*pctx)->restoring = restoring;
  // `cancel(false)` loads nothing of the data; `cancel` stops the load and says where (while
  // `_d_` can still be named).
  const bool partial = ZRIsPartialCancel(ctx, rc) != 0;
  if (rc == ZRHandlerBusy && !partial) rc = reportCancel(krn);
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
  KRN_RemoveLastUserFunction(krn);
  if (rc != 0) {
    KRN_CleanStack(krn, -1);
    return partial ? 0 : rc;
  }
  if (inputDecl >= 0) return callInputHandler(pctx, id, inputDecl, library, ZRGetInstance(ctx, id)->sandbox);
  return storeOutputs(pctx, id);
}

int32_t ZR_SaveVariables(ZRContext **pctx, int32_t id, int32_t fd, int32_t asDocument) {
  ZRContext *ctx = *pctx;
  int32_t doc = 0;
  if (ZRGetInstance(ctx, id) == nullptr || ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
  int32_t at = -1;
  const bool outputHandler = ZRGetNextLibElement(ctx, id, &at, ZRElOutput) == 0;
  if (!outputHandler) makeRoomForValues(pctx, id);
  ctx = *pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t mark = 0;
  KRN_GetContext(krn, &mark);
  int32_t rc = 0;
  if (asDocument) {
    rc = ZRWriteDocumentSource(ctx, id, fd);
    if (rc != 0) return rc;
  }
  KRN_IOControlBuffering(krn, fd, 1);
  if (outputHandler) {
    ctx->saving = 1; // what a failed attempt wrote is dropped before the next one
    rc = ZRCallFunction(pctx, id, at + 2, 0, 1, 0, -1, 0, 0, fd, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
    (*pctx)->saving = 0;
  } else {
    rc = saveData(pctx, id, fd, !asDocument);
  }
  ctx = *pctx;
  krn = ZR_GetKRNPtr(ctx);
  if (asDocument) {
    KRN_WriteEol(krn, fd);
    writeText(krn, fd, "@}");
    KRN_WriteEol(krn, fd);
  }
  uint32_t top = 0;
  KRN_GetContext(krn, &top);
  if (top > mark) KRN_RemoveObjects(krn, 0, static_cast<int32_t>((top - mark) / 3));
  if (rc != 0) KRN_IOControl(krn, fd, KRNIODiscard, 0, nullptr, nullptr); // a failed save gives no data
  KRN_IOControlBuffering(krn, fd, 0);
  return rc;
}
