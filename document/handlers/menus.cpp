// The document's part of the host's user interface: which of the host's own features the
// document allows, the state of the figure menu, and the menus, imports and exports that the
// document declares (listed for the host, their state, running them).
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/handlers/exchange_text.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

// The userinterface flag that forbids each host feature (features 1 to 9).
constexpr uint32_t kFeatureFlags[] = {0, 32, 32, 32, 2, 32, 32, 1, 16, 8};

} // namespace

int32_t ZR_HasUIFeature(ZRContext *ctx, int32_t id, int32_t feature) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || feature < 1 || feature > 9) return 0;
  return (in->uiFlags & kFeatureFlags[feature]) ? 0 : 1;
}

int32_t ZR_GetFigureFlags(ZRContext *ctx, int32_t id, int32_t figure) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return 0;
  const int32_t selected = ZR_GetSelectedSubPlot(ctx, id);
  const bool enabled = selected >= 0 || (in->rows == 1 && in->columns == 1) ||
                       (in->freeLayout && in->rows * in->columns < in->maxSubplots && figure != ZRFigureUnknown);
  const bool checked = selected >= 0 && in->subplots[selected].figure == figure;
  return (enabled ? 1 : 0) | (checked ? 2 : 0);
}

// ---------------------------------------------------------------------------------------------
// Menus, imports and exports.
//
// Entries are elements of the document named by their word offset from its header; elements of
// another language than the instance's are skipped. The menu-flag cache holds one byte per menu
// entry, per labelled import group and per export entry, 64 of each: entries beyond them answer
// enabled, and no lookup reads past the cache. `_menuFlags` answers for every entry of the
// document whatever its language, so the flags of an entry are found by its position among all
// the entries of its kind.

namespace {

constexpr int32_t kParamId = 28;
constexpr int32_t kCacheEntries = 64;

ZRVariableMgr *store(ZRContext *ctx) { return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables)); }

int32_t kindType(int32_t kind) {
  switch (kind) {
  case 'm':
    return ZRElMenu;
  case 'f':
    return ZRElFigure;
  case 'i':
  case 'I':
    return ZRElImport;
  default:
    return ZRElExport;
  }
}

// The label of an entry element at pos: after the import's two link words for imports.
int32_t labelWord(const int32_t *w, int32_t pos) { return pos + (w[pos] == ZRElImport ? 4 : 2); }

const char *labelOf(const int32_t *w, int32_t pos, int32_t *length) {
  const int32_t at = labelWord(w, pos);
  return ZRElementString(w + at, w[pos + 1] - (at - pos), length);
}

// The handler declaration after an entry's label (offset from the document), or -1.
int32_t declarationOf(const int32_t *w, int32_t doc, int32_t pos) {
  int32_t n = 0;
  if (labelOf(w, pos, &n) == nullptr) return -1;
  const int32_t at = labelWord(w, pos) + 1 + (n + 4) / 4;
  return at + 3 <= pos + w[pos + 1] ? at - doc : -1;
}

// The elements of a document in the instance's language, in order.
struct Walk {
  const int32_t *w;
  int32_t used, doc, language;
  // Calls visit(pos, inScope) for every element after the header until it returns false.
  template <typename Visit> void each(Visit visit) const {
    bool scope = true;
    for (int32_t pos = ZRNextElement(w, used, doc); ZRIsElement(w, used, pos); pos = ZRNextElement(w, used, pos)) {
      if (w[pos] == ZRElHeader) return;
      switch (w[pos]) {
      case ZRElBeginLanguage:
        scope = pos - doc == language;
        break;
      case ZRElLanguageAlias:
        scope = w[pos + 1] > 2 && w[pos + 2] == language;
        break;
      case ZRElEndLanguage:
        scope = false;
        break;
      default:
        break;
      }
      if (!visit(pos, scope)) return;
    }
  }
};

bool makeWalk(ZRContext *ctx, int32_t id, Walk *walk) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  int32_t doc = 0;
  if (in == nullptr || ZRGetLibOffset(ctx, id, &doc) != 0) return false;
  *walk = {ZRGetElements(ctx), ctx->elementsUsed, doc, in->language};
  return true;
}

// The element of the document that starts at offset (header included), or -1: an offset from the
// host that lies outside the document or inside an element's payload names nothing.
int32_t elementAt(const Walk &walk, int32_t offset) {
  if (offset < 0 || offset > walk.used - walk.doc) return -1;
  const int32_t target = walk.doc + offset;
  if (target == walk.doc) return ZRIsElement(walk.w, walk.used, target) ? target : -1;
  int32_t found = -1;
  walk.each([&](int32_t pos, bool) {
    if (pos == target) found = pos;
    return pos < target;
  });
  return found;
}

bool usesParam(const int32_t *w, int32_t doc, int32_t pos) {
  const int32_t decl = declarationOf(w, doc, pos);
  if (decl < 0) return false;
  const int32_t *d = w + doc + decl;
  const int32_t nargin = d[1], nargout = d[2];
  if (nargin < 0 || nargout < 0 || doc + decl + 3 + nargin + nargout > pos + w[pos + 1]) return false;
  for (int32_t k = 0; k < nargin + nargout; ++k)
    if (d[3 + k] == kParamId) return true;
  return false;
}

bool isLabelled(const int32_t *w, int32_t pos) {
  int32_t n = 0;
  return labelOf(w, pos, &n) != nullptr && n > 0;
}

// Whether an element of type lies after pos before the end of the enumeration (or, for menus,
// the end of the menu or of the submenu that holds pos), so that a separator there does not trail.
bool kindFollows(const Walk &walk, int32_t from, int32_t type) {
  bool found = false;
  int32_t depth = 0;
  walk.each([&](int32_t pos, bool scope) {
    if (pos <= from || !scope) return true;
    const int32_t t = walk.w[pos];
    if (t == ZRElHeaderText) return false;
    if (type == ZRElMenu && (t == ZRElEndMenu || t == ZRElBeginMenu)) return false;
    if (type == ZRElMenu && t == ZRElBeginSubmenu) ++depth;
    if (type == ZRElMenu && t == ZRElEndSubmenu && depth-- == 0) return false;
    if (t == type) found = true;
    return !found;
  });
  return found;
}

// Whether a submenu starting at from holds an element of type before its end.
bool submenuHolds(const Walk &walk, int32_t from, int32_t type) {
  int32_t depth = 0;
  bool found = false;
  walk.each([&](int32_t pos, bool scope) {
    if (pos <= from || !scope) return true;
    const int32_t t = walk.w[pos];
    if (t == ZRElBeginSubmenu) ++depth;
    if (t == ZRElEndSubmenu && depth-- == 0) return false;
    if (t == type) found = true;
    return !found && t != ZRElHeaderText;
  });
  return found;
}

// Position of the element at pos among the document's elements of type, in every language
// (labelled imports only for labelledOnly, an unlabelled one counting as its group's), or -1.
int32_t positionAmong(const Walk &walk, int32_t target, int32_t type, bool labelledOnly) {
  int32_t index = -1, found = -1;
  walk.each([&](int32_t pos, bool) {
    if (walk.w[pos] != type) return true;
    if (!labelledOnly || isLabelled(walk.w, pos) || index < 0) ++index;
    if (pos == target) found = index;
    return found < 0;
  });
  return found;
}

// Runs `_menuFlags`: its three outputs on the stack (`_M` on top) on success.
int32_t evalMenuFlags(ZRContext *ctx, int32_t id, const char *text, int32_t length) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int32_t library = ZRGetZRFileLibrary(ctx, id);
  int32_t nargin = 0;
  if (library == 0 ||
      KRN_GetFunctionNarg(krn, "_menuFlags", nullptr, library, 0, &nargin, nullptr, nullptr, nullptr) != 0)
    return KRNErrUndefinedFunction;
  ZRInitFnUserData(&ctx->userData, id, ctx, 0);
  KRN_CleanStack(krn, 0);
  int32_t rc = 0, count = 0;
  for (int32_t index = 0; rc == 0; ++index) {
    int32_t v = 0;
    if (ZRV_GetVarIdFromIndex(store(ctx), id, index, 0, &v) != 0) break;
    if (v <= 105) continue;
    rc = ZRPushZRVar(ctx, id, 0, v);
    if (rc == ZRErrNonexistentUndoSet) rc = KRN_PushEmptyArray(krn);
    ++count;
  }
  if (rc == 0) rc = ZRPushXDataArgin(ctx, 34, text, length);
  if (rc == 0) rc = ZRPushSubplotParam(ctx, id, ZR_GetSelectedSubPlot(ctx, id), 0);
  if (rc == 0) rc = KRN_ExecFunction(krn, "_menuFlags", library, count + 2, 3, ZRGetInstance(ctx, id)->sandbox, 0);
  if (rc != 0) KRN_CleanStack(krn, 0);
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
  return rc;
}

// The top value as logical bytes; false when it does not convert.
bool logicalTop(KRNContext *krn, const uint8_t **flags, int32_t *count) {
  if (KRN_NumToBoolean(krn, 0) != 0) return false;
  int32_t ndims = 0, dims[16] = {}, numel = 0, size = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(krn, 0, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0 || size != 1) return false;
  *flags = static_cast<const uint8_t *>(data);
  *count = numel;
  return true;
}

void fillCache(ZRContext *ctx, int32_t id, const Walk &walk) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ZRInstance *in = ZRGetInstance(ctx, id);
  const bool noSelection = ZR_GetSelectedSubPlot(ctx, id) < 0;
  const uint8_t *f = nullptr;
  int32_t n = 0;
  // `_M`: enabled and checked for each menu entry.
  if (logicalTop(krn, &f, &n)) {
    int32_t k = 0;
    walk.each([&](int32_t pos, bool) {
      if (walk.w[pos] != ZRElMenu) return true;
      if (k < n / 2 && k < kCacheEntries) {
        uint8_t flag = static_cast<uint8_t>((f[2 * k] ? 1 : 0) | (f[2 * k + 1] ? 2 : 0));
        if (noSelection && usesParam(walk.w, walk.doc, pos)) flag = 0;
        in->menuFlags[0][k] = flag;
      }
      ++k;
      return true;
    });
  }
  KRN_RemoveObjects(krn, 0, 1);
  // `_I`: one value per import element, kept per labelled group.
  if (logicalTop(krn, &f, &n)) {
    int32_t k = 0, group = -1;
    walk.each([&](int32_t pos, bool) {
      if (walk.w[pos] != ZRElImport) return true;
      const bool labelled = isLabelled(walk.w, pos);
      if (labelled || group < 0) ++group;
      if (k < n && group < kCacheEntries) {
        uint8_t flag = f[k] ? 1 : 0;
        if (noSelection && usesParam(walk.w, walk.doc, pos)) flag = 0;
        if (labelled || k == 0) in->menuFlags[1][group] = flag;
        else in->menuFlags[1][group] |= flag;
      }
      ++k;
      return true;
    });
  }
  KRN_RemoveObjects(krn, 0, 1);
  // `_E`: one value per export entry.
  if (logicalTop(krn, &f, &n)) {
    int32_t k = 0;
    walk.each([&](int32_t pos, bool) {
      if (walk.w[pos] != ZRElExport) return true;
      if (k < n && k < kCacheEntries) {
        uint8_t flag = f[k] ? 1 : 0;
        if (noSelection && usesParam(walk.w, walk.doc, pos)) flag = 0;
        in->menuFlags[2][k] = flag;
      }
      ++k;
      return true;
    });
  }
  KRN_RemoveObjects(krn, 0, 1);
}

// Runs an entry's handler as a user action in an undo frame of its own, dropped when it fails.
int32_t runAction(ZRContext **pctx, int32_t id, int32_t decl, const char *xdata, int32_t xdataSize) {
  ZRV_CreateNewFrame(store(*pctx), id);
  const int32_t subplot = ZR_GetSelectedSubPlot(*pctx, id);
  const int32_t rc = ZRCallFunction(pctx, id, decl, 0, 1, 0, subplot, 0, 0, 1, -1, const_cast<char *>(xdata),
                                    xdataSize, nullptr, nullptr, 0, nullptr);
  if (rc != 0) ZRV_PopFrame(store(*pctx), id);
  return rc;
}

// After a successful action: the remake and the watch handlers; an action that changed nothing
// leaves no undo step.
int32_t finishAction(ZRContext **pctx, int32_t id) {
  ZR_MakeSubPlots(pctx, id);
  ZRCallWatchHandlers(pctx, id);
  ZRV_DropUnchangedFrame(store(*pctx), id);
  return ZRRedraw;
}

} // namespace

int32_t ZR_SetLanguage(ZRContext **pctx, int32_t id, int32_t offset) {
  ZRInstance *in = ZRGetInstance(*pctx, id);
  int32_t doc = 0;
  if (in == nullptr || ZRGetLibOffset(*pctx, id, &doc) != 0) return ZRLanguageChanged;
  if (in->language == offset) return 0;
  Walk walk{};
  makeWalk(*pctx, id, &walk);
  const int32_t pos = elementAt(walk, offset);
  if (pos < 0 || walk.w[pos] != ZRElBeginLanguage) return ZRErrUndefElement;
  in->language = offset;
  int32_t at = -1, ran = 0;
  while (ZRGetNextLibElement(*pctx, id, &at, ZRElInitOfLanguage) == 0) {
    ++ran;
    const int32_t rc =
        ZRCallFunction(pctx, id, at + 2, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (rc != 0) break;
  }
  if (ran > 0) ZR_MakeSubPlots(pctx, id);
  return ZRLanguageChanged;
}

int32_t ZR_GetNextEntry(ZRContext *ctx, int32_t id, int32_t kind, int32_t *offset, const char **text,
                        int32_t *length, uint8_t *isSubmenu, uint8_t *isTitle) {
  Walk walk{};
  if (!makeWalk(ctx, id, &walk)) return ZRNoMoreElements;
  const int32_t type = kindType(kind);
  const bool fromStart = *offset < 0;
  const int32_t from = fromStart ? walk.doc : elementAt(walk, *offset);
  if (from < 0) return ZRNoMoreElements;
  const int32_t prevType = !fromStart && *offset > 0 ? walk.w[from] : 0;
  const bool afterEntry = !fromStart && *offset > 0 && prevType != ZRElSeparator && prevType != ZRElBeginSubmenu &&
                          prevType != ZRElEndSubmenu && prevType != ZRElBeginMenu;
  bool titleSeen = false, firstReturned = !fromStart;
  int32_t answer = -1;
  const char *t = nullptr;
  int32_t n = 0;
  uint8_t sub = 0, title = 0;
  int32_t skipUntilDepth = -1, depth = 0;
  walk.each([&](int32_t pos, bool scope) {
    const int32_t e = walk.w[pos];
    if (e == ZRElHeaderText) return false;
    if (pos <= from || !scope) {
      if (e == ZRElBeginMenu && pos <= from) titleSeen = true;
      return true;
    }
    if (skipUntilDepth >= 0) { // a submenu without entries of the kind
      if (e == ZRElBeginSubmenu) ++depth;
      if (e == ZRElEndSubmenu && depth-- == skipUntilDepth) skipUntilDepth = -1;
      return true;
    }
    if (kind == 'm' && isTitle != nullptr && e == ZRElMenu && fromStart && !titleSeen) {
      answer = walk.doc; // the synthesized title, offset 0; the next call lists the entry itself
      t = "Settings";
      n = 8;
      title = 1;
      return false;
    }
    if (e == type) {
      if (kind == 'i' && firstReturned && !isLabelled(walk.w, pos)) return true;
      answer = pos;
      t = labelOf(walk.w, pos, &n);
      return false;
    }
    if (kind == 'm' && isTitle != nullptr) {
      if (e == ZRElBeginMenu) {
        answer = pos;
        t = labelOf(walk.w, pos, &n);
        title = 1;
        return false;
      }
    }
    const bool separatorLike = e == ZRElSeparator ||
                               (isSubmenu == nullptr && (e == ZRElBeginSubmenu || e == ZRElEndSubmenu)) ||
                               (isTitle == nullptr && e == ZRElBeginMenu);
    if (separatorLike) {
      if (afterEntry && kindFollows(walk, pos, type)) {
        answer = pos;
        t = nullptr;
        n = 0;
        return false;
      }
      return true;
    }
    if (isSubmenu != nullptr && e == ZRElBeginSubmenu) {
      if (submenuHolds(walk, pos, type)) {
        answer = pos;
        t = labelOf(walk.w, pos, &n);
        sub = 1;
        return false;
      }
      skipUntilDepth = depth;
      return true;
    }
    if (isSubmenu != nullptr && e == ZRElEndSubmenu) {
      answer = pos;
      t = nullptr;
      n = 0;
      sub = 1;
      return false;
    }
    if (e == ZRElBeginMenu) titleSeen = true;
    return true;
  });
  if (answer < 0) return ZRNoMoreElements;
  *offset = answer - walk.doc;
  if (text) *text = t;
  if (length) *length = n;
  if (isSubmenu) *isSubmenu = sub;
  if (isTitle) *isTitle = title;
  return 0;
}

int32_t ZR_ExecMenuCmd(ZRContext **pctx, int32_t id, int32_t offset) {
  Walk walk{};
  if (!makeWalk(*pctx, id, &walk)) return ZRErrNonexistentInstance;
  const int32_t pos = elementAt(walk, offset);
  if (pos < 0 || walk.w[pos] != ZRElMenu) return ZRErrUndefElement;
  const int32_t decl = declarationOf(walk.w, walk.doc, pos);
  if (decl < 0) return ZRErrUndefElement;
  const int32_t rc = runAction(pctx, id, decl, nullptr, 0);
  if (rc != 0) return rc == ZRHandlerBusy ? 0 : rc; // cancelled: nothing of it remains
  return finishAction(pctx, id);
}

int32_t ZR_GetMenuEntryFlags(ZRContext *ctx, int32_t id, int32_t offset, int32_t stamp, const char *text,
                             int32_t length) {
  Walk walk{};
  if (!makeWalk(ctx, id, &walk)) return 0;
  const int32_t pos = elementAt(walk, offset);
  if (pos < 0) return 1;
  if (walk.w[pos] == ZRElBeginLanguage) return offset == walk.language ? 3 : 1;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in->variablesChanged || in->menuFlagStamp != stamp) {
    if (evalMenuFlags(ctx, id, text, length) != 0) return 1;
    makeWalk(ctx, id, &walk);
    fillCache(ctx, id, walk);
    in = ZRGetInstance(ctx, id);
    in->menuFlagStamp = stamp;
    in->variablesChanged = 0;
  }
  const int32_t type = walk.w[pos];
  const int32_t kind = type == ZRElMenu ? 0 : type == ZRElImport ? 1 : type == ZRElExport ? 2 : -1;
  if (kind < 0) return 1;
  const int32_t k = positionAmong(walk, pos, type, type == ZRElImport);
  return k >= 0 && k < kCacheEntries ? in->menuFlags[kind][k] : 1;
}

int32_t ZR_Import(ZRContext **pctx, int32_t id, int32_t offset, const char *text, int32_t length) {
  Walk walk{};
  if (!makeWalk(*pctx, id, &walk)) return ZRErrNonexistentInstance;
  if (text != nullptr && length < 0) length = static_cast<int32_t>(std::strlen(text));
  if (text == nullptr) length = 0;
  int32_t chosen = elementAt(walk, offset);
  if (chosen < 0 || walk.w[chosen] != ZRElImport) return ZRErrUndefElement;
  const int32_t next = ZRNextElement(walk.w, walk.used, chosen);
  if (ZRIsElement(walk.w, walk.used, next) && walk.w[next] == ZRElImport && !isLabelled(walk.w, next)) {
    // Alternatives: the first enabled import from the chosen one on.
    ZRContext *ctx = *pctx;
    if (evalMenuFlags(ctx, id, text, length) != 0) return ZRNoMoreElements;
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    KRN_RemoveObjects(krn, 0, 1); // `_M`
    const uint8_t *f = nullptr;
    int32_t n = 0;
    const bool ok = logicalTop(krn, &f, &n) && n >= 1;
    makeWalk(ctx, id, &walk);
    const bool noSelection = ZR_GetSelectedSubPlot(ctx, id) < 0;
    int32_t k = 0, found = -1;
    if (ok) {
      walk.each([&](int32_t pos, bool scope) {
        if (walk.w[pos] != ZRElImport) return true;
        const bool enabled = k < n && f[k] && !(noSelection && usesParam(walk.w, walk.doc, pos));
        ++k;
        if (scope && pos >= chosen && enabled) found = pos;
        return found < 0;
      });
    }
    KRN_RemoveObjects(krn, 0, 2);
    if (found < 0) return ZRNoMoreElements;
    chosen = found;
  }
  const int32_t chosenOffset = chosen - walk.doc;
  const int32_t decl = declarationOf(walk.w, walk.doc, chosen);
  if (decl < 0) return ZRErrUndefElement;
  const int32_t rc = runAction(pctx, id, decl, text, length);
  if (rc != 0) return rc;
  // The link line after the header: the source instance and the link number.
  int32_t source = 0, link = 0, doc = 0;
  if (ZRReadLinkLine(text, length, &source, &link) && ZRGetLibOffset(*pctx, id, &doc) == 0) {
    int32_t *w = ZRGetElements(*pctx) + doc + chosenOffset;
    w[2] = source;
    w[3] = link;
  }
  return finishAction(pctx, id);
}

int32_t ZR_Export(ZRContext **pctx, int32_t id, int32_t offset, int32_t link, char **text, int32_t *length) {
  Walk walk{};
  if (!makeWalk(*pctx, id, &walk)) return ZRErrNonexistentInstance;
  const int32_t pos = elementAt(walk, offset);
  if (pos < 0 || walk.w[pos] != ZRElExport) return ZRErrUndefElement;
  const int32_t decl = declarationOf(walk.w, walk.doc, pos);
  if (decl < 0) return ZRErrUndefElement;
  char *buffer = nullptr;
  int32_t size = 0;
  ZR_GetTmpMemPlot(*pctx, &buffer, &size);
  *text = buffer;
  *length = 0;
  if (buffer == nullptr) return ZRErrExhaustedResources;
  const int32_t subplot = ZR_GetSelectedSubPlot(*pctx, id);
  return ZRCallFunction(pctx, id, decl, 0, 1, 0, subplot, 0, 0, 1, link, buffer, size, length, nullptr, 0, nullptr);
}

int32_t DoesEntryUseParam(ZRContext *ctx, int32_t id, int32_t, int32_t offset) {
  Walk walk{};
  if (!makeWalk(ctx, id, &walk)) return 0;
  const int32_t pos = elementAt(walk, offset);
  return pos >= 0 && usesParam(walk.w, walk.doc, pos) ? 1 : 0;
}

int32_t DoesNextEntryUseParam(ZRContext *ctx, int32_t id, int32_t kind, int32_t *offset) {
  for (;;) {
    const char *text = nullptr;
    int32_t n = 0;
    if (ZR_GetNextEntry(ctx, id, kind, offset, &text, &n, nullptr, nullptr) != 0) return 0;
    if (text != nullptr) return DoesEntryUseParam(ctx, id, kind, *offset);
  }
}
