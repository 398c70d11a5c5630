// The check that a document's `make` handlers do not depend on each other in a cycle: a variable
// that, through the inputs and outputs of `make` declarations, is computed from itself (10007).
// Constants and names that are not variables of the instance take no part.
//
// The dependencies form a graph of variables and `make` declarations (an edge from each input
// variable to its declaration, and from the declaration to each of its outputs); a cycle is found
// by one depth-first walk, without recursion, in time linear in the variables and the names the
// declarations mention. Everything lives in the engine's temporary storage, asked for (and its
// answer checked) before anything is written there.
#include <algorithm>

#include "document/reader/document_reader.h"

namespace {

bool isConstant(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) + 0x40000000u) < 0; }

struct Declaration {
  const int32_t *outputs, *inputs;
  int32_t nin, nout;
};

// The `make` declarations of the document, one by one.
template <typename Visit> void forEachMake(ZRDocReader *r, Visit visit) {
  const int32_t *w = ZRGetElements(r->ctx);
  const int32_t used = r->ctx->elementsUsed;
  for (int32_t e = r->doc; ZRIsElement(w, used, e); e = ZRNextElement(w, used, e)) {
    if (e != r->doc && w[e] == ZRElHeader) break;
    if (w[e] != ZRElMake || w[e + 1] < 5) continue;
    const int32_t *decl = w + e + 2;
    const int32_t nin = decl[1], nout = decl[2];
    if (nin < 0 || nout < 0 || 5 + int64_t{nin} + nout > w[e + 1]) continue;
    visit(Declaration{decl + 3, decl + 3 + nout, nin, nout});
  }
}

// The variables of the instance as (name id, index) pairs sorted by id, to find an index by
// binary search.
struct Pair {
  int32_t id, index;
};
struct VariableIndex {
  const Pair *pairs;
  int32_t n;
  int32_t of(int32_t id) const {
    if (isConstant(id)) return -1;
    int32_t lo = 0, hi = n;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (pairs[mid].id < id) lo = mid + 1;
      else hi = mid;
    }
    return lo < n && pairs[lo].id == id ? pairs[lo].index : -1;
  }
};

} // namespace

int32_t ZRCheckMakeClosure(ZRDocReader *r) {
  ZRVariableMgr *store = ZRReaderStore(r);
  const int32_t n = ZRV_GetVariableCount(store, r->id);
  int32_t makes = 0;
  int64_t edges = 0; // input mentions: the edges from variables to declarations
  forEachMake(r, [&](const Declaration &d) {
    ++makes;
    edges += d.nin;
  });
  if (n == 0 || makes == 0) return 0;

  // Words: sorted pairs 2n, first edge of each variable n + 1, the edges, the declarations' output
  // lists and lengths 2m, the state of each node n + m, the walk's stack 2(n + m).
  const int64_t nodes = int64_t{n} + makes;
  const int64_t words = 2 * int64_t{n} + (n + 1) + edges + 2 * int64_t{makes} + nodes + 2 * nodes;
  void *scratch = nullptr;
  const int32_t rc = words > (int64_t{1} << 31) ? KRNErrDataOverflow
                                                 : KRN_GetTemporaryStorage(ZR_GetKRNPtr(r->ctx), static_cast<int32_t>((words + 1) / 2), &scratch);
  if (rc != 0 || scratch == nullptr) return rc != 0 ? rc : KRNErrDataOverflow;
  Pair *pairs = static_cast<Pair *>(scratch);
  int32_t *first = reinterpret_cast<int32_t *>(pairs + n);
  int32_t *edge = first + (n + 1);
  int32_t *makeOutputs = edge + edges; // element words from the elements area's start
  int32_t *makeCounts = makeOutputs + makes;
  int32_t *state = makeCounts + makes; // 0 not seen, 1 on the walk's path, 2 done
  int32_t *stack = state + nodes;      // pairs {node, next edge}

  const int32_t *declared = ZRV_GetVariablePairs(store, r->id);
  for (int32_t k = 0; k < n; ++k) {
    pairs[k].id = declared[2 * k];
    pairs[k].index = k;
  }
  std::sort(pairs, pairs + n, [](const Pair &a, const Pair &b) { return a.id < b.id; });
  const VariableIndex variables{pairs, n};

  // The edges from each variable to the declarations that take it as input, grouped by variable.
  std::fill(first, first + n + 1, 0);
  forEachMake(r, [&](const Declaration &d) {
    for (int32_t i = 0; i < d.nin; ++i)
      if (const int32_t v = variables.of(d.inputs[i]); v >= 0) ++first[v + 1];
  });
  for (int32_t v = 0; v < n; ++v) first[v + 1] += first[v];
  const int32_t *base = ZRGetElements(r->ctx);
  int32_t m = 0;
  forEachMake(r, [&](const Declaration &d) {
    for (int32_t i = 0; i < d.nin; ++i)
      if (const int32_t v = variables.of(d.inputs[i]); v >= 0) edge[first[v]++] = n + m;
    makeOutputs[m] = static_cast<int32_t>(d.outputs - base);
    makeCounts[m] = d.nout;
    ++m;
  });
  for (int32_t v = n; v > 0; --v) first[v] = first[v - 1]; // back to each variable's first edge
  first[0] = 0;

  // The successors of a node: declarations for a variable, output variables for a declaration.
  const auto successor = [&](int32_t node, int32_t at, int32_t *next) {
    if (node < n) {
      if (first[node] + at >= first[node + 1]) return false;
      *next = edge[first[node] + at];
      return true;
    }
    const int32_t d = node - n;
    if (at >= makeCounts[d]) return false;
    *next = variables.of(base[makeOutputs[d] + at]);
    return true;
  };
  std::fill(state, state + nodes, 0);
  for (int32_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    int64_t depth = 0;
    stack[0] = start;
    stack[1] = 0;
    state[start] = 1;
    while (depth >= 0) {
      const int32_t node = stack[2 * depth];
      int32_t next = -1;
      if (!successor(node, stack[2 * depth + 1]++, &next)) {
        state[node] = 2;
        --depth;
        continue;
      }
      if (next < 0 || state[next] == 2) continue; // a constant or a name that is no variable
      if (state[next] == 1) return ZRErrCircularMakeDep;
      state[next] = 1;
      ++depth;
      stack[2 * depth] = next;
      stack[2 * depth + 1] = 0;
    }
  }
  return 0;
}
