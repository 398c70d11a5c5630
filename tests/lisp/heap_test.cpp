// The heap: layout, symbols, the collector under pressure, blocks and destructors, argument
// specifications and the evaluator's stepping interface.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lisp/lisp.h"
#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

using namespace ovk;

struct Heap {
  explicit Heap(i32 bytes) : storage((static_cast<size_t>(bytes) + 7) / 8), size(bytes) {
    status = OVKInit(&ctx, storage.data(), bytes);
  }
  std::vector<std::uint64_t> storage;
  i32 size;
  OVKContext ctx{};
  i32 status;
};

u32 Cons(OVKContext &ctx, u32 parent, i32 inCdr) {
  u32 c = kNil;
  EXPECT_EQ(NewCons(&ctx, parent, inCdr, &c), 0);
  return c;
}

i32 FreeCells(const OVKContext &ctx) {
  i32 n = 0;
  for (u32 c = ctx.cells[kRootFreeList].car; c != kNil; c = ctx.cells[c].cdr) ++n;
  return n;
}

TEST(LispHeap, Layout) {
  Heap small(1023);
  EXPECT_EQ(small.status, kOvkInit);
  Heap big(1048576);
  ASSERT_EQ(big.status, 0);
  EXPECT_EQ(big.ctx.cellCount, 87381);
  EXPECT_EQ(big.ctx.blockAreaWords, 32768);
  EXPECT_EQ(big.ctx.symbolAreaSize, 131072);
  auto *base = reinterpret_cast<std::uint8_t *>(big.storage.data());
  EXPECT_EQ(big.ctx.symbols + big.ctx.symbolAreaSize, base + 1048576);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.ctx.blocks) % 4, 0u);
  EXPECT_GE(reinterpret_cast<std::uint8_t *>(big.ctx.blocks), big.ctx.tags + big.ctx.cellCount);
  // Every odd size keeps the three areas inside the block.
  for (i32 size : {1024, 1025, 1031, 4099, 65537}) {
    Heap h(size);
    auto *b = reinterpret_cast<std::uint8_t *>(h.storage.data());
    EXPECT_LE(h.ctx.symbols + h.ctx.symbolAreaSize, b + size) << size;
    EXPECT_LE(reinterpret_cast<std::uint8_t *>(h.ctx.blocks), h.ctx.symbols) << size;
  }
}

TEST(LispHeap, Symbols) {
  Heap h(65536);
  ASSERT_EQ(h.status, 0);
  u32 a, b, k, nil;
  ASSERT_EQ(OVKFindSymbol(&h.ctx, "abc", -1, &a), 0);
  ASSERT_EQ(OVKFindSymbol(&h.ctx, "abcx", 3, &b), 0);
  EXPECT_EQ(a, b);
  ASSERT_EQ(OVKFindSymbol(&h.ctx, ":key", -1, &k), 0);
  EXPECT_NE(h.ctx.symbols[k] & 0x80, 0);
  EXPECT_NE(h.ctx.symbols[a] & 0x80 ? 1 : 0, 1);
  ASSERT_EQ(OVKFindSymbol(&h.ctx, "nil", -1, &nil), 0);
  EXPECT_EQ(nil, 0u);
  EXPECT_NE(h.ctx.symbols[h.ctx.sym[kSymT]] & 0x80, 0);
  const char *chars;
  i32 length;
  OVKGetSymbolString(&h.ctx, a, &chars, &length);
  EXPECT_EQ(std::string(chars, static_cast<size_t>(length)), "abc");
  EXPECT_EQ(GetSymbol(&h.ctx, "abc"), a);
  std::string longName(128, 'x');
  u32 id;
  EXPECT_EQ(OVKFindSymbol(&h.ctx, longName.c_str(), -1, &id), kOvkNoSymbolSpace);
}

TEST(LispHeap, CollectorMarksInBothDirections) {
  Heap h(16384);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  OVKCollectGarbage(&ctx);
  i32 freeBefore = FreeCells(ctx);
  // Take many cells, keep a chain that jumps between high and low indices, drop the rest.
  std::vector<u32> cells;
  for (int i = 0; i < 200; ++i) cells.push_back(Cons(ctx, kNil, 0));
  // root 5 -> cells[199] -> cells[0] -> cells[198] -> cells[1] ... alternately by car and cdr
  ctx.cells[kRootReserved].car = cells[199];
  u32 prev = cells[199];
  for (int i = 0; i < 20; ++i) {
    u32 low = cells[static_cast<size_t>(i)], high = cells[static_cast<size_t>(198 - i)];
    ctx.cells[prev].car = low;
    ctx.cells[low].cdr = high;
    prev = high;
  }
  // A float cell whose bytes look like cell references is never followed.
  u32 f;
  ASSERT_EQ(NewFloat(&ctx, prev, 1, 0.0, &f), 0);
  std::uint32_t fake[2] = {cells[100], cells[101]};
  std::memcpy(&ctx.cells[f], fake, sizeof fake);
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(FreeCells(ctx), freeBefore - 42);
  bool unreachableIsFree = false;
  for (u32 c = ctx.cells[kRootFreeList].car; c != kNil; c = ctx.cells[c].cdr) {
    EXPECT_EQ(ctx.tags[c] & 0x80, 0);
    if (c == cells[100]) unreachableIsFree = true;
  }
  EXPECT_TRUE(unreachableIsFree);
  // Dropping the root frees all of it again.
  ctx.cells[kRootReserved].car = kNil;
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(FreeCells(ctx), freeBefore);
}

// The cells reachable from the roots by the collector's rules: cars and cdrs of cell words,
// the element words of arrays; floats and the free-list head (cell 7) are not followed.
std::vector<bool> Reachable(const OVKContext &ctx) {
  std::vector<bool> seen(static_cast<size_t>(ctx.cellCount), false);
  std::vector<u32> work{0};
  seen[0] = true;
  auto visit = [&](u32 word, u8 type) {
    if (type == kWordArray) {
      const u32 *b = &ctx.blocks[word];
      for (u32 i = 0; i < b[2]; ++i) {
        u32 e = b[5 + b[4] + i];
        if (e != kNil && !seen[e]) seen[e] = true, work.push_back(e);
      }
    } else if (type == kWordCell && word != kNil && !seen[word]) {
      seen[word] = true;
      work.push_back(word);
    }
  };
  std::vector<bool> arrayDone(static_cast<size_t>(ctx.blockAreaWords), false);
  while (!work.empty()) {
    u32 c = work.back();
    work.pop_back();
    if (c == kRootFreeList || (ctx.tags[c] & kTagFloat)) continue;
    for (int side = 0; side < 2; ++side) {
      u8 type = side ? (ctx.tags[c] >> 3) & 7 : ctx.tags[c] & 7;
      u32 word = side ? ctx.cells[c].cdr : ctx.cells[c].car;
      if (type == kWordArray) {
        if (arrayDone[word]) continue;
        arrayDone[word] = true;
      }
      visit(word, type);
    }
  }
  return seen;
}

// An array block of count elements, all never set; its element words are set by the caller.
u32 MakeArray(OVKContext &ctx, u32 count) {
  u32 b;
  EXPECT_EQ(NewBlock(&ctx, 20 + 4 * (1 + count), &b), 0);
  ctx.blocks[b + 1] = 0;
  ctx.blocks[b + 2] = count;
  ctx.blocks[b + 3] = kNil;
  ctx.blocks[b + 4] = 1;
  ctx.blocks[b + 5] = count;
  for (u32 i = 0; i < count; ++i) ctx.blocks[b + 6 + i] = kNil;
  return b;
}

// A graph of cells linked in shuffled heap order, through cars and cdrs, with sharing, cycles,
// floats, strings and arrays (nested through their elements). After a collection every
// reachable cell holds exactly what it held, the others are free, and the arrays' spare word is
// back to 0.
TEST(LispHeap, CollectorMarksScatteredGraphsAndRestoresThem) {
  Heap h(1 << 20);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  std::mt19937 random(12345);
  const int n = 20000;
  std::vector<u32> cells;
  for (int i = 0; i < n; ++i) cells.push_back(Cons(ctx, kNil, 0));
  std::shuffle(cells.begin(), cells.end(), random);
  auto pick = [&] { return cells[random() % (n / 2)]; };  // the first half is kept
  auto link = [&](u32 from, int side, OVKValue v) {
    if (side) {
      ctx.cells[from].cdr = v.word;
      ctx.tags[from] = static_cast<u8>((ctx.tags[from] & 0xC7) | (v.type << 3));
    } else {
      ctx.cells[from].car = v.word;
      ctx.tags[from] = static_cast<u8>((ctx.tags[from] & 0xF8) | v.type);
    }
  };
  // A chain through the first half, each step by car or cdr; the other field points anywhere.
  ctx.cells[kRootReserved].car = cells[0];
  for (int i = 0; i + 1 < n / 2; ++i) {
    int side = static_cast<int>(random() % 2);
    link(cells[static_cast<size_t>(i)], side, {cells[static_cast<size_t>(i) + 1], kWordCell});
    u32 r = random() % 10;
    OVKValue other = r < 5 ? OVKValue{pick(), kWordCell} : r < 8 ? OVKValue{r, kWordFixnum} : OVKValue{kNil, kWordCell};
    link(cells[static_cast<size_t>(i)], 1 - side, other);
  }
  // Floats whose bytes look like cell words, strings and nested arrays hang off chain cells.
  for (int k = 0; k < 50; ++k) {
    u32 holder = pick();
    u32 f;
    ASSERT_EQ(NewFloat(&ctx, holder, 1, 0.0, &f), 0);
    std::uint32_t fake[2] = {cells[static_cast<size_t>(n - 1 - k)], 0};
    std::memcpy(&ctx.cells[f], fake, sizeof fake);
  }
  u32 inner = MakeArray(ctx, 3);
  u32 outer = MakeArray(ctx, 4);
  u32 holder = Cons(ctx, kNil, 0);
  link(holder, 0, {inner, kWordArray});
  ctx.blocks[outer + 6] = holder;
  ctx.blocks[outer + 7] = cells[static_cast<size_t>(n - 1)];  // reachable only through the array
  ctx.blocks[outer + 8] = pick();
  ctx.blocks[inner + 6] = cells[static_cast<size_t>(n - 2)];
  link(pick(), 0, {outer, kWordArray});
  link(pick(), 1, {inner, kWordArray});  // met twice
  u32 text;
  ASSERT_EQ(NewBlock(&ctx, 20, &text), 0);
  ctx.blocks[text + 1] = 0;
  link(pick(), 0, {text, kWordBlock});

  std::vector<bool> reachable = Reachable(ctx);
  ASSERT_TRUE(reachable[cells[static_cast<size_t>(n - 1)]]);
  ASSERT_TRUE(reachable[cells[static_cast<size_t>(n - 2)]]);
  std::vector<OVKCell> before(ctx.cells, ctx.cells + ctx.cellCount);
  std::vector<u8> tagsBefore(ctx.tags, ctx.tags + ctx.cellCount);
  OVKCollectGarbage(&ctx);
  int free = 0;
  for (u32 c = 0; c < static_cast<u32>(ctx.cellCount); ++c) {
    if (c == kRootFreeList) continue;  // its car is the new free list
    if (reachable[c]) {
      ASSERT_EQ(ctx.cells[c].car, before[c].car) << c;
      ASSERT_EQ(ctx.cells[c].cdr, before[c].cdr) << c;
      ASSERT_EQ(ctx.tags[c], tagsBefore[c]) << c;
    } else {
      ++free;
    }
  }
  EXPECT_EQ(FreeCells(ctx), free);
  for (u32 b : {inner, outer, text}) {
    EXPECT_EQ(ctx.blocks[b] & (kBlockFree | kBlockMark), 0u) << b;
    EXPECT_EQ(ctx.blocks[b + 1], 0u) << b;
  }
  // Dropping the root frees the graph and its blocks.
  ctx.cells[kRootReserved].car = kNil;
  OVKCollectGarbage(&ctx);
  EXPECT_NE(ctx.blocks[outer] & kBlockFree, 0u);
  EXPECT_TRUE(reachable[cells[0]]);
  EXPECT_EQ(ctx.tags[cells[0]], 0);
}

// A list of 60,000 cells linked from the highest index down, and another through cars only:
// marking takes time in proportion to the cells, whatever their order.
TEST(LispHeap, CollectorMarksLongListsInAnyOrder) {
  Heap h(1 << 20);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  std::vector<u32> cells;
  for (int i = 0; i < 60000; ++i) cells.push_back(Cons(ctx, kNil, 0));
  ctx.cells[kRootReserved].car = cells.back();
  for (size_t i = cells.size() - 1; i > 30000; --i) ctx.cells[cells[i]].cdr = cells[i - 1];
  for (size_t i = 0; i + 1 < 30000; ++i) ctx.cells[cells[i]].car = cells[i + 1];
  ctx.cells[cells[30000]].cdr = cells[0];
  OVKCollectGarbage(&ctx);
  std::vector<bool> isFree(static_cast<size_t>(ctx.cellCount), false);
  for (u32 c = ctx.cells[kRootFreeList].car; c != kNil; c = ctx.cells[c].cdr) isFree[c] = true;
  for (u32 c : cells) ASSERT_FALSE(isFree[c]) << c;
  int length = 0;
  for (u32 c = ctx.cells[kRootReserved].car; c != kNil; c = ctx.cells[c].cdr) ++length;
  EXPECT_EQ(length, 30001);
}

TEST(LispHeap, AllocationFailsCleanlyWhenFull) {
  Heap h(16384);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  // Keep everything reachable from root 5 until no cell is left.
  u32 last = kRootReserved;
  i32 inCdr = 0, count = 0;
  u32 c;
  while (NewCons(&ctx, last, inCdr, &c) == 0) {
    last = c;
    inCdr = 1;
    ++count;
  }
  EXPECT_GT(count, 100);
  EXPECT_EQ(NewCons(&ctx, kNil, 0, &c), kOvkNoCons);
  ctx.cells[kRootReserved].car = kNil;
  EXPECT_EQ(NewCons(&ctx, kNil, 0, &c), 0);
}

TEST(LispHeap, BlocksMergeAfterCollection) {
  Heap h(16384);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  const u32 words = static_cast<u32>(ctx.blockAreaWords);
  std::vector<u32> blocks;
  u32 b;
  // Each block is kept reachable from a holder cell made before it.
  u32 last = kRootReserved;
  i32 inCdr = 0;
  for (;;) {
    u32 holder = Cons(ctx, last, inCdr);
    if (NewBlock(&ctx, 28, &b) != 0) break;  // 8 words each
    ctx.cells[holder].car = b;
    ctx.tags[holder] = kWordBlock;
    blocks.push_back(b);
    last = holder;
    inCdr = 1;
  }
  EXPECT_EQ(blocks.size(), words / 8);
  EXPECT_EQ(NewBlock(&ctx, 4, &b), kOvkNoBlock);
  ctx.cells[kRootReserved].car = kNil;
  // Unreferenced blocks are freed by the collection inside NewBlock and merged as it walks.
  ASSERT_EQ(NewBlock(&ctx, 4 * (words - 1), &b), 0);
  EXPECT_EQ(b, 0u);
}

// Blocks kept alive through holder cells chained from root 5, made up front so that keeping a
// block allocates nothing; a block is dropped by clearing its holder.
struct KeptBlocks {
  KeptBlocks(OVKContext &context, int slots) : ctx(context) {
    u32 last = kRootReserved;
    for (int i = 0; i < slots; ++i) {
      holders.push_back(Cons(ctx, last, i == 0 ? 0 : 1));
      last = holders.back();
    }
  }
  void Keep(int slot, u32 block) {
    ctx.cells[holders[static_cast<size_t>(slot)]].car = block;
    ctx.tags[holders[static_cast<size_t>(slot)]] = kWordBlock;
  }
  void Drop(int slot) {
    ctx.cells[holders[static_cast<size_t>(slot)]].car = kNil;
    ctx.tags[holders[static_cast<size_t>(slot)]] = 0;
  }
  OVKContext &ctx;
  std::vector<u32> holders;
};

u32 Block(OVKContext &ctx, u32 bytes) {
  u32 b = kNil;
  EXPECT_EQ(NewBlock(&ctx, bytes, &b), 0);
  return b;
}

// Where a first-fit search from word 0 places a request of need words: the start of the first
// run of adjacent free blocks that long; -1 when there is none.
std::int64_t FirstFit(const OVKContext &ctx, u32 need) {
  const u32 end = static_cast<u32>(ctx.blockAreaWords);
  for (u32 b = 0; b < end;) {
    u32 header = ctx.blocks[b];
    if (!(header & kBlockFree)) {
      b += 1 + ((header & kBlockSizeMask) + 3) / 4;
      continue;
    }
    u32 run = 0, q = b;
    while (q < end && (ctx.blocks[q] & kBlockFree)) {
      run += ctx.blocks[q] & kBlockSizeMask;
      q = b + run;
    }
    if (run >= need) return b;
    b = q;
  }
  return -1;
}

// A block freed by a collection is found again below the blocks handed out since the last one:
// the search does not start above it once a sweep has run.
TEST(LispHeap, FreedLowBlockIsReusedAfterTheSweep) {
  Heap h(16384);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  KeptBlocks kept(ctx, 8);
  u32 a = Block(ctx, 12), b = Block(ctx, 12), c = Block(ctx, 12);  // 4 words each
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 4u);
  EXPECT_EQ(c, 8u);
  kept.Keep(1, b);
  kept.Keep(2, c);
  EXPECT_EQ(Block(ctx, 12), 12u);  // a is unreachable, but not free before a collection
  OVKCollectGarbage(&ctx);         // frees a and the block at 12
  EXPECT_EQ(Block(ctx, 40), 12u);  // too long for a's 4 words
  EXPECT_EQ(Block(ctx, 12), a);    // first fit: the low block again
  EXPECT_EQ(Block(ctx, 12), 23u);  // after the 11 words of the block at 12
  // The collection inside NewBlock when nothing fits resets the search as well.
  kept.Drop(1);
  kept.Drop(2);
  u32 none;
  EXPECT_EQ(NewBlock(&ctx, 4 * static_cast<u32>(ctx.blockAreaWords), &none), kOvkNoBlock);
  EXPECT_EQ(Block(ctx, 12), 0u);
}

// Placement is first fit whatever the history: random requests of every size, blocks kept and
// dropped at random, collections between them; each block lands where a search from word 0 puts it.
TEST(LispHeap, BlocksArePlacedFirstFit) {
  Heap h(1 << 16);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  constexpr int kSlots = 100;
  KeptBlocks kept(ctx, kSlots);
  std::mt19937 random(75);
  int collections = 0;
  for (int step = 0; step < 5000; ++step) {
    u32 r = random() % 100;
    u32 bytes = r < 60 ? random() % 48 : r < 90 ? random() % 300 : random() % 2000;
    u32 need = 1 + (bytes + 3) / 4;
    if (random() % 200 == 0 || FirstFit(ctx, need) < 0) {
      OVKCollectGarbage(&ctx);
      ++collections;
    }
    while (FirstFit(ctx, need) < 0) {
      kept.Drop(static_cast<int>(random() % kSlots));
      OVKCollectGarbage(&ctx);
    }
    std::int64_t expected = FirstFit(ctx, need);
    u32 b = Block(ctx, bytes);
    ASSERT_EQ(static_cast<std::int64_t>(b), expected) << "step " << step << ": " << bytes;
    EXPECT_EQ(ctx.blocks[b], bytes);
    if (random() % 3 != 0) kept.Keep(static_cast<int>(random() % kSlots), b);
  }
  EXPECT_GT(collections, 50);
}

int gDestroyed = 0;
void CountDestroy(u32 type, u32 size, void *data) {
  EXPECT_EQ(type, kBinaryTypeBase + 7);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(static_cast<unsigned char *>(data)[0], 0xAB);
  ++gDestroyed;
}

TEST(LispHeap, DestructorRunsOnceWhenUnreachable) {
  Heap h(16384);
  ASSERT_EQ(h.status, 0);
  OVKContext &ctx = h.ctx;
  gDestroyed = 0;
  u32 holder = Cons(ctx, kRootReserved, 0);
  void *data;
  ASSERT_EQ(OVKSetResultBinary(&ctx, holder, 7, 12, CountDestroy, &data), 0);
  static_cast<unsigned char *>(data)[0] = 0xAB;
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(gDestroyed, 0);
  ctx.cells[kRootReserved].car = kNil;
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(gDestroyed, 1);
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(gDestroyed, 1);
  // A reset releases the blocks that are still alive.
  holder = Cons(ctx, kRootVariables, 0);
  ASSERT_EQ(OVKSetResultBinary(&ctx, holder, 7, 12, CountDestroy, &data), 0);
  static_cast<unsigned char *>(data)[0] = 0xAB;
  ASSERT_EQ(OVKReset(&ctx), 0);
  EXPECT_EQ(gDestroyed, 2);
  OVKCollectGarbage(&ctx);
  EXPECT_EQ(gDestroyed, 2);
}

TEST(LispHeap, FloatArrayResult) {
  LispRunner lisp;
  OVKContext &ctx = lisp.ctx();
  ASSERT_EQ(lisp.Run("(setq a 1)"), "1\n");
  u32 entry = LookupFnOrVar(&ctx, kRootVariables, 0, 0, GetSymbol(&ctx, "a"));
  ASSERT_NE(entry, kNil);
  const double values[] = {1.5, 2.5, 3.5};
  const i32 dims[] = {3};
  // The array is stored in the car of the entry (the cdr holds the value).
  ctx.collectEveryAllocation = 1;
  u32 holder = Cons(ctx, entry, 1);
  ASSERT_EQ(OVKSetResultFloatArray(&ctx, holder, values, 1, dims), 0);
  ctx.collectEveryAllocation = 0;
  EXPECT_EQ(lisp.Run("a"), "(#(1.5 2.5 3.5))\n");
  const i32 dims2[] = {2, 1};
  ASSERT_EQ(OVKSetResultFloatArray(&ctx, holder, values, 2, dims2), 0);
  EXPECT_EQ(lisp.Run("a"), "(#<array>)\n");
}

struct SpecCase {
  const char *source;  // a quoted list evaluated into the argument cell
  const char *spec;
  i32 expected;
};

TEST(LispHeap, CheckType) {
  static const SpecCase kCases[] = {
      {"'(1 2 3)", "(ii)", kOvkTooMany},
      {"'(1)", "(ii)", kOvkTooFew},
      {"'(1 . 2)", "(ii)", kOvkDottedList},
      {"'(1 2)", "(ii)", 0},
      {"'((a) 1)", "(ei.)", 0},
      {"'(\"ab\" 1 2)", "(ei.)", 0},
      {"'((a) 1 2 3)", "(ei.)", kOvkTooMany},
      {"'(5 1)", "(ei.)", kOvkBadType},
      {"'(a b c)", "(s*)", 0},
      {"'(nil)", "(s)", 0},
      {"'(1.5)", "(c)", kOvkBadType},
      {"'(1.5)", "(F)", 0},
      {"'(1.5)", "(f)", 0},
      {"'(1)", "(f)", kOvkBadType},
      {"'(#\\a)", "(C)", 0},
      {"'(\"x\")", "(S)", 0},
      {"'(x)", "(S)", kOvkBadType},
      {"'(x)", "(t)", 0},
      {"'(nil)", "(t)", 0},
      {"'(lambda)", "(l)", 0},
      {"'(x)", "(l)", kOvkBadType},
      {"'(1 2)", "(n?)", 0},
      {"'(1)", "(b)", 0},
      {"'((1 2))", "((ii))", 0},
      {"'((1 x))", "((ii))", kOvkBadType},
      {"5", "(i)", kOvkBadType},
  };
  for (const SpecCase &c : kCases) {
    LispRunner lisp;
    OVKContext &ctx = lisp.ctx();
    lisp.Run(std::string("(setq v ") + c.source + ")");
    u32 entry = LookupFnOrVar(&ctx, kRootVariables, 0, 0, GetSymbol(&ctx, "v"));
    ASSERT_NE(entry, kNil);
    // The value is the cdr of the entry: hand the checker a cell whose car holds it.
    u32 cell = Cons(ctx, kRootReserved, 0);
    ctx.cells[cell].car = ctx.cells[entry].cdr;
    ctx.tags[cell] = static_cast<std::uint8_t>((ctx.tags[entry] >> 3) & 7);
    const char *spec = c.spec;
    OVKArgValue out[8];
    i32 count = 0;
    EXPECT_EQ(OVKCheckType(&ctx, cell, &spec, out, &count, GetSymbol(&ctx, "who")), c.expected)
        << c.source << " " << c.spec;
    if (c.expected) {
      EXPECT_EQ(lisp.Run("nil"), "nil\n");
    }
  }
}

TEST(LispHeap, CheckTypeUnpacks) {
  LispRunner lisp;
  OVKContext &ctx = lisp.ctx();
  lisp.Run("(setq v '(7 2.5 #\\z \"str\" sym nil))");
  u32 entry = LookupFnOrVar(&ctx, kRootVariables, 0, 0, GetSymbol(&ctx, "v"));
  u32 cell = Cons(ctx, kRootReserved, 0);
  ctx.cells[cell].car = ctx.cells[entry].cdr;
  const char *spec = "(iFCSts)";
  OVKArgValue out[8];
  i32 count = 0;
  ASSERT_EQ(OVKCheckType(&ctx, cell, &spec, out, &count, kNil), 0);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(out[0].integer, 7);
  EXPECT_EQ(out[1].real, 2.5);
  EXPECT_EQ(out[2].integer, 'z');
  EXPECT_EQ(std::string(out[3].text, static_cast<size_t>(out[3].count)), "str");
  EXPECT_EQ(std::string(out[4].text, static_cast<size_t>(out[4].count)), "sym");
  EXPECT_EQ(out[5].word, kNil);
  EXPECT_EQ(*spec, '\0');
}

TEST(LispHeap, SubrTables) {
  LispRunner lisp;
  OVKContext &ctx = lisp.ctx();
  u32 ref;
  ASSERT_EQ(FindSubrByName(&ctx, "car", &ref), 0);
  EXPECT_EQ(ref, 30u);
  ASSERT_EQ(FindSubrByName(&ctx, "address", &ref), 0);
  EXPECT_EQ(ref, 172u);
  EXPECT_EQ(FindSubrByName(&ctx, "no-such", &ref), kOvkUnknownFunction);
  static const OVKSubr kTable[] = {{subr_eval, 0, 0, "car"}, {nullptr, 0, 0, nullptr}};
  ASSERT_EQ(OVKAddSubrTable(&ctx, kTable, 9), 0);
  // A later table re-binds the name in place: car is now eval.
  EXPECT_EQ(lisp.Run("(car '(+ 1 2))"), "3\n");
  for (int i = 2; i < kMaxSubrTables; ++i) ASSERT_EQ(OVKAddSubrTable(&ctx, kTable, 0), 0);
  EXPECT_EQ(OVKAddSubrTable(&ctx, kTable, 0), kOvkInit);
  // A reset keeps the installed tables and their bindings.
  ASSERT_EQ(OVKReset(&ctx), 0);
  EXPECT_EQ(lisp.Run("(car '(+ 1 2))"), "3\n");
}

TEST(LispHeap, StackErrors) {
  LispRunner lisp;
  OVKContext &ctx = lisp.ctx();
  // An empty stack is complete at once.
  ctx.cells[kRootStack].car = kNil;
  EXPECT_EQ(OVKEval(&ctx), 0);
  // A frame whose E0 is not a subr reference.
  u32 arg;
  ASSERT_EQ(NewStackFrame(&ctx, "progn", -2, 0, &arg, 0), 0);
  u32 frame = ctx.cells[ctx.cells[kRootStack].car].car;
  ctx.tags[frame] = static_cast<std::uint8_t>((ctx.tags[frame] & ~7) | kWordFixnum);
  EXPECT_EQ(OVKEval(&ctx), kOvkCorruptFrame);
  EXPECT_EQ(NewStackFrame(&ctx, "no-such", -2, 0, &arg, 0), kOvkUnknownFunction);
  EXPECT_EQ(IsMacroOrSpecForm(&ctx, GetSymbol(&ctx, "if")), 1);
  EXPECT_EQ(IsMacroOrSpecForm(&ctx, GetSymbol(&ctx, "car")), 0);
}

}  // namespace
}  // namespace lisptest
