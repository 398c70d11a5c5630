// The heap: layout, symbols, the collector under pressure, blocks and destructors, argument
// specifications and the evaluator's stepping interface.
#include <gtest/gtest.h>

#include <cstring>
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
