// Lazily computed values: a document's `make` handlers compute variables from others. Before a
// handler runs, the undefined variables it reads are made by running the `make` handlers they
// depend on, in dependency order; after a handler changed variables, the `make` results that
// depended on them are undefined so that they are made again when next needed.
//
// Marks (the variable store's undefined-and-marked slots) exist only inside these functions and
// are removed before either returns or calls out. Cycles are refused when the document is read,
// so each pass of the resolution defines at least one needed variable; a pass whose handler
// defines none (a `cancel(false)` in a make handler) ends the resolution instead of looping.
#include "document/core/elements.h"
#include "document/core/areas.h"
#include "document/core/variable_store.h"

namespace {

constexpr int32_t kFirstNonStandard = 40; // ids 1 to 39 are the special arguments

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

bool isVariableId(int32_t id) { return !ZRIsConstantId(id) && (id < 1 || id >= kFirstNonStandard); }

// A declaration: outputs then inputs.
struct Decl {
  const int32_t *outputs;
  int32_t nargout;
  const int32_t *inputs;
  int32_t nargin;
};

bool declAt(ZRContext *ctx, int32_t doc, int32_t offset, Decl *d) {
  const int32_t *w = ZRGetElements(ctx);
  const int64_t at = int64_t{doc} + offset;
  if (offset < 0 || at + 3 > ctx->elementsUsed) return false;
  const int32_t nin = w[at + 1], nout = w[at + 2];
  if (nin < 0 || nout < 0 || at + 3 + int64_t{nin} + nout > ctx->elementsUsed) return false;
  *d = {w + at + 3, nout, w + at + 3 + nout, nin};
  return true;
}

// Walks the make elements of the instance's document in the current language: f(decl offset,
// declaration) returns true to stop; the result is the offset where it stopped, or -1.
template <typename F> int32_t forEachMake(ZRContext *ctx, int32_t id, int32_t doc, F f) {
  int32_t offset = -1;
  while (ZRGetNextLibElement(ctx, id, &offset, ZRElMake) == 0) {
    Decl d;
    if (declAt(ctx, doc, offset + 2, &d) && f(offset + 2, d)) return offset + 2;
  }
  return -1;
}

bool contains(const int32_t *ids, int32_t n, int32_t id) {
  for (int32_t k = 0; k < n; ++k)
    if (ids[k] == id) return true;
  return false;
}

// Marks the needed variables of one pass; the number marked.
int32_t markNeeded(ZRContext *ctx, int32_t id, int32_t doc, int32_t declOffset, int32_t back) {
  ZRVariableMgr *store = variableStore(ctx);
  int32_t marked = 0;
  const auto need = [&](int32_t var) {
    if (!isVariableId(var) || !ZRV_IsVariable(store, id, var) || ZRV_IsVariableDefined(store, id, back, var)) return;
    if (ZRV_UndefineVariable(store, id, back, var, 1) == 0) ++marked;
  };
  if (declOffset >= 0) {
    Decl d;
    if (!declAt(ctx, doc, declOffset, &d)) return 0;
    for (int32_t k = 0; k < d.nargin; ++k) need(d.inputs[k]);
  } else {
    int32_t var = 0;
    for (int32_t k = 0; ZRV_GetVarIdFromIndex(store, id, k, 0, &var) == 0; ++k) need(var);
  }
  return marked;
}

// Marks the undefined inputs of every make whose output is marked, until nothing changes.
void propagateMarks(ZRContext *ctx, int32_t id, int32_t doc, int32_t back) {
  ZRVariableMgr *store = variableStore(ctx);
  for (bool again = true; again;) {
    again = forEachMake(ctx, id, doc, [&](int32_t, const Decl &d) {
      bool wanted = false;
      for (int32_t k = 0; k < d.nargout; ++k) wanted = wanted || ZRV_IsVariableMarked(store, id, back, d.outputs[k]);
      if (!wanted) return false;
      bool added = false;
      for (int32_t k = 0; k < d.nargin; ++k) {
        const int32_t var = d.inputs[k];
        if (!isVariableId(var) || !ZRV_IsVariable(store, id, var) || ZRV_IsVariableDefined(store, id, back, var) ||
            ZRV_IsVariableMarked(store, id, back, var))
          continue;
        added = ZRV_UndefineVariable(store, id, back, var, 1) == 0 || added;
      }
      return added; // restart from the first make
    }) >= 0;
  }
}

// The first make with a marked output whose variable inputs are all defined, or -1.
int32_t readyMake(ZRContext *ctx, int32_t id, int32_t doc, int32_t back) {
  ZRVariableMgr *store = variableStore(ctx);
  return forEachMake(ctx, id, doc, [&](int32_t, const Decl &d) {
    bool wanted = false;
    for (int32_t k = 0; k < d.nargout; ++k) wanted = wanted || ZRV_IsVariableMarked(store, id, back, d.outputs[k]);
    if (!wanted) return false;
    for (int32_t k = 0; k < d.nargin; ++k) {
      const int32_t var = d.inputs[k];
      if (isVariableId(var) && ZRV_IsVariable(store, id, var) && !ZRV_IsVariableDefined(store, id, back, var)) return false;
    }
    return true;
  });
}

bool anyDefined(ZRContext *ctx, int32_t id, int32_t doc, int32_t offset, int32_t back) {
  Decl d;
  if (!declAt(ctx, doc, offset, &d)) return false;
  for (int32_t k = 0; k < d.nargout; ++k)
    if (ZRV_IsVariableDefined(variableStore(ctx), id, back, d.outputs[k])) return true;
  return false;
}

} // namespace

int32_t ZRResolveMake(ZRContext **pctx, int32_t id, int32_t declOffset, int32_t fromPrevious,
                      int32_t retryOnMemory) {
  int32_t doc = 0;
  int32_t rc = ZRGetLibOffset(*pctx, id, &doc);
  if (rc != 0) return rc;
  const int32_t back = fromPrevious > 0 ? 1 : 0;
  for (;;) {
    ZRContext *ctx = *pctx;
    if (ZRGetLibOffset(ctx, id, &doc) != 0) return 0;
    ZRVariableMgr *store = variableStore(ctx);
    if (ZRV_RemoveMarks(store, id, back) != 0) return 0; // no frames: nothing to make
    if (markNeeded(ctx, id, doc, declOffset, back) == 0) return 0;
    propagateMarks(ctx, id, doc, back);
    const int32_t make = readyMake(ctx, id, doc, back);
    ZRV_RemoveMarks(store, id, back);
    if (make < 0) return 0;
    rc = ZRCallFunction(pctx, id, make, fromPrevious, retryOnMemory, 1, -1, 0, 0, -1, -1, nullptr, 0, nullptr,
                        nullptr, 0, nullptr);
    if (rc != 0) return rc;
    if (!anyDefined(*pctx, id, doc, make, back)) return 0;
  }
}

int32_t ZRUndefineMakeDep(ZRContext *ctx, int32_t id, int32_t declOffsetOrVar, int32_t byVariable) {
  int32_t doc = 0;
  const int32_t rc = ZRGetLibOffset(ctx, id, &doc);
  if (rc != 0) return rc;
  Decl changed{&declOffsetOrVar, 1, nullptr, 0};
  if (!byVariable && !declAt(ctx, doc, declOffsetOrVar, &changed)) return 0;
  if (changed.nargout == 0) return 0;
  ZRVariableMgr *store = variableStore(ctx);
  // The makes that read a changed variable lose their other outputs.
  bool undefined = false;
  forEachMake(ctx, id, doc, [&](int32_t, const Decl &d) {
    bool reads = false;
    for (int32_t k = 0; k < d.nargin; ++k) reads = reads || contains(changed.outputs, changed.nargout, d.inputs[k]);
    if (!reads) return false;
    for (int32_t k = 0; k < d.nargout; ++k) {
      if (contains(changed.outputs, changed.nargout, d.outputs[k])) continue;
      undefined = ZRV_UndefineVariable(store, id, 0, d.outputs[k], 1) == 0 || undefined;
    }
    return false;
  });
  // And so on down the chains.
  for (bool again = undefined; again;) {
    again = false;
    forEachMake(ctx, id, doc, [&](int32_t, const Decl &d) {
      bool reads = false;
      for (int32_t k = 0; k < d.nargin; ++k) reads = reads || ZRV_IsVariableMarked(store, id, 0, d.inputs[k]);
      if (!reads) return false;
      for (int32_t k = 0; k < d.nargout; ++k) {
        if (ZRV_IsVariableMarked(store, id, 0, d.outputs[k])) continue;
        again = ZRV_UndefineVariable(store, id, 0, d.outputs[k], 1) == 0 || again;
      }
      return false;
    });
  }
  ZRV_RemoveMarks(store, id, 0);
  return 0;
}
