// The index of the variable heap's free runs: a treap (a binary search tree by run start whose
// nodes also form a heap by random priority, so that its depth stays logarithmic whatever the
// order of the runs), each node holding a run [start, end) of header units and the longest run
// below it. The first run of at least L units is found by walking down: left while the left
// subtree holds one, else the node itself when long enough, else right.
//
// Memory: one heap block, the index block, named by ctx->heapIndex (0 none): eight header words
// {heap size covered, node capacity, root, free-node list, random state, nodes in use}, then
// nodes of eight words {start, end, left, right, parent, longest, priority, spare}. Nodes are
// numbered from 1; 0 is "none". The block is placed at the top of the highest free run that can
// hold it and counts as free in the runs it keeps, so that what the index answers is what first
// fit would answer without it; a request that reaches into it takes the index away first.
//
// Invariants between calls: the nodes hold exactly the maximal free runs of the heap (the index
// block counted free) below the covered size, in address order; a node's longest word is the
// largest end - start in its subtree; a heap that grew since (size above the covered one) has
// one free block more at the old end, added at the next call.
#include <cassert>

#include "runtime/heap.h"
#include "runtime/heap_index.h"

namespace {

enum IndexWord : uint32_t { kCovered, kCapacity, kRoot, kFreeNodes, kRandom, kInUse, kIndexHeaderWords = 8 };
enum NodeWord : uint32_t { kStart, kEnd, kLeft, kRight, kParent, kLongest, kPriority, kNodeWords = 8 };
constexpr uint32_t kLeastNodes = 256;

inline uint32_t &headerAt(KRNContext *ctx, uint64_t unit) {
  return reinterpret_cast<uint32_t *>(ctx->heapBase + unit)[0];
}
inline bool isAllocated(uint32_t h) { return (h & KRNHeapAllocatedBit) != 0; }
inline uint64_t sizeOf(uint32_t h) { return h & KRNHeapSizeMask; }

// Units of an index block (its header unit included) for a node capacity.
uint64_t blockUnits(uint64_t capacity) { return 1 + (kIndexHeaderWords + kNodeWords * capacity) / 2; }

// The index of a context that has one: its words and its nodes.
struct Index {
  KRNContext *ctx;
  uint32_t *w;

  explicit Index(KRNContext *c) : ctx(c), w(reinterpret_cast<uint32_t *>(c->heapBase + c->heapIndex)) {}

  uint32_t *node(uint32_t k) const { return w + kIndexHeaderWords + (k - 1) * kNodeWords; }
  uint32_t &at(uint32_t k, NodeWord f) const { return node(k)[f]; }
  uint32_t length(uint32_t k) const { return at(k, kEnd) - at(k, kStart); }
  uint32_t longest(uint32_t k) const { return k ? at(k, kLongest) : 0; }
  uint32_t &root() const { return w[kRoot]; }
  // The index block's units: [blockStart, blockEnd).
  uint64_t blockStart() const { return static_cast<uint64_t>(ctx->heapIndex) - 1; }
  uint64_t blockEnd() const { return blockStart() + 1 + sizeOf(headerAt(ctx, blockStart())); }

  uint32_t random() const {
    uint32_t x = w[kRandom];
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return w[kRandom] = x;
  }

  void update(uint32_t k) const {
    uint32_t m = length(k);
    const uint32_t l = longest(at(k, kLeft)), r = longest(at(k, kRight));
    if (l > m) m = l;
    if (r > m) m = r;
    at(k, kLongest) = m;
  }
  void updateUp(uint32_t k) const {
    for (; k != 0; k = at(k, kParent)) update(k);
  }

  // Puts child in the place of old below parent (the root when parent is 0).
  void replaceChild(uint32_t parent, uint32_t old, uint32_t child) const {
    if (parent == 0) root() = child;
    else if (at(parent, kLeft) == old) at(parent, kLeft) = child;
    else at(parent, kRight) = child;
    if (child != 0) at(child, kParent) = parent;
  }

  // Turns x's parent into x's child, keeping the order.
  void rotateUp(uint32_t x) const {
    const uint32_t p = at(x, kParent), g = at(p, kParent);
    if (at(p, kLeft) == x) {
      const uint32_t b = at(x, kRight);
      at(p, kLeft) = b;
      if (b != 0) at(b, kParent) = p;
      at(x, kRight) = p;
    } else {
      const uint32_t b = at(x, kLeft);
      at(p, kRight) = b;
      if (b != 0) at(b, kParent) = p;
      at(x, kLeft) = p;
    }
    at(p, kParent) = x;
    replaceChild(g, p, x);
    update(p);
    update(x);
  }

  // A new node for the run [start, end), or 0 when every node is in use.
  uint32_t newNode(uint32_t start, uint32_t end) const {
    const uint32_t k = w[kFreeNodes];
    if (k == 0) return 0;
    w[kFreeNodes] = at(k, kLeft);
    uint32_t *n = node(k);
    n[kStart] = start;
    n[kEnd] = end;
    n[kLeft] = n[kRight] = n[kParent] = 0;
    n[kLongest] = end - start;
    n[kPriority] = random();
    ++w[kInUse];
    return k;
  }

  void insert(uint32_t k) const {
    if (root() == 0) {
      root() = k;
      return;
    }
    uint32_t x = root();
    for (;;) {
      const NodeWord side = at(k, kStart) < at(x, kStart) ? kLeft : kRight;
      if (at(x, side) == 0) {
        at(x, side) = k;
        at(k, kParent) = x;
        break;
      }
      x = at(x, side);
    }
    while (at(k, kParent) != 0 && at(at(k, kParent), kPriority) < at(k, kPriority)) rotateUp(k);
    updateUp(k);
  }

  void erase(uint32_t k) const {
    for (;;) {
      const uint32_t l = at(k, kLeft), r = at(k, kRight);
      if (l == 0 && r == 0) break;
      rotateUp(l == 0 || (r != 0 && at(r, kPriority) > at(l, kPriority)) ? r : l);
    }
    const uint32_t p = at(k, kParent);
    replaceChild(p, k, 0);
    updateUp(p);
    at(k, kLeft) = w[kFreeNodes];
    w[kFreeNodes] = k;
    --w[kInUse];
  }

  // The run with the largest start below unit (0 none), or with later the one with the smallest
  // start above it.
  uint32_t neighbour(uint64_t unit, bool later) const {
    uint32_t best = 0;
    for (uint32_t x = root(); x != 0;) {
      const bool beyond = later ? at(x, kStart) > unit : at(x, kStart) < unit;
      if (beyond) best = x;
      x = at(x, beyond == later ? kLeft : kRight);
    }
    return best;
  }

  // The first run (lowest address) of at least units, or 0.
  uint32_t firstFit(uint64_t units) const {
    uint32_t x = root();
    if (x == 0 || longest(x) < units) return 0;
    for (;;) {
      const uint32_t l = at(x, kLeft);
      if (longest(l) >= units) x = l;
      else if (length(x) >= units) return x;
      else x = at(x, kRight);
    }
  }

  // The units [start, end) are free now: joined to the runs they touch, or a run of their own.
  // False when a new run needs a node and none is left.
  bool addFree(uint32_t start, uint32_t end) const {
    const uint32_t p = neighbour(start, false), n = neighbour(start, true);
    if (p != 0 && at(p, kEnd) == start) {
      at(p, kEnd) = end;
      if (n != 0 && at(n, kStart) == end) {
        at(p, kEnd) = at(n, kEnd);
        erase(n);
      }
      updateUp(p);
      return true;
    }
    if (n != 0 && at(n, kStart) == end) {
      at(n, kStart) = start;
      updateUp(n);
      return true;
    }
    const uint32_t k = newNode(start, end);
    if (k == 0) return false;
    insert(k);
    return true;
  }

  // Takes in the runs the units that the heap grew by since the index last looked. False when
  // that needs a node and none is left.
  bool follow() const {
    const uint64_t covered = w[kCovered];
    if (covered >= ctx->heapSize) return true;
    w[kCovered] = ctx->heapSize;
    return addFree(static_cast<uint32_t>(covered), ctx->heapSize);
  }
};

// Takes r units at header unit a, the start of a free run of at least r + 1 units, as the walk
// takes them: the free blocks from a are merged until they hold r data units, the rest is split
// off as a free block (of 0 units, perhaps). Gives the block's index.
int32_t takeAt(KRNContext *ctx, uint64_t a, uint64_t r) {
  uint32_t &h = headerAt(ctx, a);
  uint64_t s = sizeOf(h);
  while (s < r) {
    const uint64_t n = a + s + 1;
    assert(n < ctx->heapSize && !isAllocated(headerAt(ctx, n)));
    s += sizeOf(headerAt(ctx, n)) + 1;
  }
  if (s > r) headerAt(ctx, a + 1 + r) = static_cast<uint32_t>(s - r - 1);
  h = static_cast<uint32_t>(r) | KRNHeapAllocatedBit;
  return static_cast<int32_t>(a + 1);
}

// Merges the free block at i with the free blocks after it, as the walk does; gives its size.
uint64_t mergeFrom(KRNContext *ctx, uint64_t i) {
  uint32_t &h = headerAt(ctx, i);
  uint64_t s = sizeOf(h);
  for (;;) {
    const uint64_t n = i + s + 1;
    if (n >= ctx->heapSize) return s;
    const uint32_t hn = headerAt(ctx, n);
    if (isAllocated(hn) || i + s + sizeOf(hn) + 2 > ctx->heapSize) return s;
    s += sizeOf(hn) + 1;
    h = static_cast<uint32_t>(s);
  }
}

// Calls visit(start, end) for each run of free blocks (the units [skipStart, skipEnd) counted
// free), merging each run's blocks; false when a header claims more than the heap holds.
template <typename Visit> bool forEachRun(KRNContext *ctx, uint64_t skipStart, uint64_t skipEnd, Visit visit) {
  const uint64_t heap = ctx->heapSize;
  uint64_t runStart = 0;
  bool inRun = false;
  for (uint64_t i = 0; i < heap;) {
    const bool skipped = i == skipStart;
    const bool free = skipped || !isAllocated(headerAt(ctx, i));
    const uint64_t end = skipped ? skipEnd : i + (free ? mergeFrom(ctx, i) : sizeOf(headerAt(ctx, i))) + 1;
    if (end > heap) return false;
    if (free && !inRun) runStart = i;
    if (!free && inRun) visit(runStart, i);
    inRun = free;
    i = end;
  }
  if (inRun) visit(runStart, heap);
  return true;
}

} // namespace

int32_t KRNHeapBuildIndex(KRNContext *ctx) {
  if (ctx->heapIndex > 0) return KRNOk;
  const uint64_t none = ~uint64_t{0};
  // The runs, and the highest one long enough for an index of twice their number of nodes.
  uint64_t runs = 0;
  if (!forEachRun(ctx, none, none, [&](uint64_t, uint64_t) { ++runs; })) return KRNErrVariableOverflow;
  const uint64_t capacity = 2 * runs + kLeastNodes;
  const uint64_t units = blockUnits(capacity);
  if (units - 1 > KRNHeapSizeMask) return KRNErrVariableOverflow;
  uint64_t place = none, placeEnd = 0, runStart = 0;
  forEachRun(ctx, none, none, [&](uint64_t start, uint64_t end) {
    if (end - start >= units) {
      runStart = start;
      place = end - units;
      placeEnd = end;
    }
  });
  if (place == none) return KRNErrVariableOverflow;
  // The run is one free block after the merging walks: its top becomes the index's block.
  if (place > runStart) headerAt(ctx, runStart) = static_cast<uint32_t>(place - runStart - 1);
  headerAt(ctx, place) = static_cast<uint32_t>(units - 1) | KRNHeapAllocatedBit;
  ctx->heapIndex = static_cast<int32_t>(place + 1);

  Index x(ctx);
  x.w[kCovered] = ctx->heapSize;
  x.w[kCapacity] = static_cast<uint32_t>(capacity);
  x.w[kRoot] = 0;
  x.w[kRandom] = 2463534242u;
  x.w[kInUse] = 0;
  for (uint32_t k = 1; k <= capacity; ++k) x.at(k, kLeft) = k < capacity ? k + 1 : 0;
  x.w[kFreeNodes] = 1;
  // The runs in address order make the tree at once: each new node goes to the right spine,
  // above the nodes of lower priority, which become its left subtree.
  uint32_t last = 0;
  forEachRun(ctx, place, placeEnd, [&](uint64_t start, uint64_t end) {
    const uint32_t k = x.newNode(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    x.at(k, kLongest) = 0; // computed below, once the tree stands
    uint32_t below = 0, above = last;
    while (above != 0 && x.at(above, kPriority) < x.at(k, kPriority)) {
      below = above;
      above = x.at(above, kParent);
    }
    x.at(k, kLeft) = below;
    if (below != 0) x.at(below, kParent) = k;
    x.at(k, kParent) = above;
    if (above != 0) x.at(above, kRight) = k;
    else x.root() = k;
    last = k;
  });
  // The longest runs, children before parents.
  for (uint32_t k = x.root(); k != 0;) {
    if (x.at(k, kLeft) != 0 && x.at(x.at(k, kLeft), kLongest) == 0) {
      k = x.at(k, kLeft);
    } else if (x.at(k, kRight) != 0 && x.at(x.at(k, kRight), kLongest) == 0) {
      k = x.at(k, kRight);
    } else {
      x.update(k);
      k = x.at(k, kParent);
    }
  }
  return KRNOk;
}

int32_t KRNHeapIndexAllocate(KRNContext *ctx, uint32_t r, int32_t *index) {
  if (ctx->heapIndex <= 0) return -1;
  const Index x(ctx);
  if (!x.follow()) {
    KRNHeapDropIndex(ctx);
    return -1;
  }
  const uint64_t units = uint64_t{r} + 1;
  const uint32_t k = x.firstFit(units);
  if (k == 0) return KRNErrVariableOverflow;
  const uint64_t a = x.at(k, kStart);
  if (a + units > x.blockStart() && a < x.blockEnd()) {
    // The index's own units are wanted: it goes, and its block joins the run again.
    KRNHeapDropIndex(ctx);
    *index = takeAt(ctx, a, r);
    return KRNOk;
  }
  *index = takeAt(ctx, a, r);
  if (a + units == x.at(k, kEnd)) {
    x.erase(k);
  } else {
    x.at(k, kStart) = static_cast<uint32_t>(a + units);
    x.updateUp(k);
  }
  return KRNOk;
}

void KRNHeapIndexFreed(KRNContext *ctx, uint32_t headerUnit, uint32_t units) {
  if (ctx->heapIndex <= 0) return;
  const Index x(ctx);
  if (!x.follow() || !x.addFree(headerUnit, headerUnit + units)) KRNHeapDropIndex(ctx);
}

void KRNHeapDropIndex(KRNContext *ctx) {
  if (ctx->heapIndex <= 0) return;
  *KRNHeapHeaderWord(ctx, ctx->heapIndex) &= ~KRNHeapAllocatedBit;
  ctx->heapIndex = 0;
  ctx->heapFirstFree = 0;
}
