// Variable instructions on hand-built frames: load and store (block reuse, shrinking, growth,
// full heap), increments, clearing, global and persistent declarations, the clear command,
// references into nested elements, and the scope queries.
#include <vector>

#include "compiler/compiler.h"
#include "runtime/element_index.h"
#include "tests/runtime/frame_fixture.h"
#include "vm/variable_instructions.h"

namespace {

// Fixture for the variable instructions. Each test starts in the base workspace, and helpers build
// function frames, name workspace slots, add variable records and move real matrices between the
// stack and slots.
class VarTest : public FrameTest {
protected:
  // The base workspace gives the tests a scope at the prompt before any function frame is entered.
  void SetUp() override { ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0); }

  // Enters a function frame whose variables are vars (no inputs, no outputs).
  void enterFunction(std::vector<std::string> vars) {
    CodeHeaderLayout s;
    s.vars = std::move(vars);
    // The frame has zero inputs and zero outputs, so every listed name is a plain local slot that
    // starts without a value.
    ASSERT_EQ(newFrame(writeHeader(s), 0, 0), 0);
  }

  // Names slot k of the base workspace and counts it as in use.
  void nameWorkspaceSlot(int k, const char *name) {
    // Slot names sit in 32-byte entries, so slot k starts at byte 32*k; zero-filling first leaves
    // no bytes of an earlier, longer name.
    char *names = reinterpret_cast<char *>(ctx->descBase + 22 + 16);
    std::memset(names + 32 * k, 0, 32);
    std::memcpy(names + 32 * k, name, std::strlen(name));
    KRNCallFrame *base = KRNFrameAt(ctx, 0);
    // locals is only ever raised here, so naming slot 2 after slot 1 gives 3 and never drops a
    // slot already counted.
    if (base->locals <= k) base->locals = k + 1;
  }

  // A variable record of the function table (owner -1: global).
  int32_t addVariableRecord(const char *name, int32_t owner) {
    const int32_t index = ctx->functionCount++;
    EXPECT_LT(index, ctx->maxFunctions);
    *KRNRecordAt(ctx, index) = KRNFunctionRecord{KRNRecordVariable,
                                                 static_cast<uint32_t>(nameId(name)), -1, owner};
    return index;
  }

  // The pushed matrix is consumed by MS_setvar; a nonzero result ends only this helper, and the
  // test goes on with the fatal failure recorded.
  void store(int slot, int m, int n, std::initializer_list<double> values) {
    pushMatrix(ctx, m, n, values);
    ASSERT_EQ(MS_setvar(ctx, slot), 0);
  }

  // Data of the double matrix at the top, real plane then imaginary plane (popped).
  std::vector<double> popReals() {
    const auto d = descriptor(ctx, 0);
    EXPECT_EQ(d[0] & 0x3e, 0u);
    // Word 1 counts doubles over both planes, so a 1x2 complex value gives n = 4, listed as real
    // parts then imaginary parts.
    const uint32_t n = d[1];
    std::vector<double> v(n);
    if (n) std::memcpy(v.data(), krn::dataAt(ctx, 0), 8 * n);
    krn::popValue(ctx);
    return v;
  }

  std::vector<double> load(int slot) {
    EXPECT_EQ(MS_getvar(ctx, slot), 0);
    return popReals();
  }

  // Allocates filler blocks until no block of `units` units fits.
  void fillHeap(uint32_t units = 1) {
    int32_t b = 0;
    // Sizes halve from 65536 down to units, and each size is taken until allocation fails, so a
    // later request of units units fails; the filler indices are dropped.
    for (int32_t size = 1 << 16; size >= static_cast<int32_t>(units); size /= 2)
      while (KRNAllocVarData(ctx, size, &b) == 0) {
      }
  }
};

using V = std::vector<double>;

// The free rest of a shrunk block is found by the next allocation that fits it, however many
// live blocks lie below and above it.
TEST_F(VarTest, ShrinkingLeavesARestThatLaterAllocationsFind) {
  // Thirty-two live 3-unit blocks put every shrunk block between live neighbours on both sides.
  int32_t blocks[32];
  for (int32_t &b : blocks) ASSERT_EQ(KRNAllocVarData(ctx, 3, &b), 0);
  int32_t index = 0;
  ReduceVarSize(ctx, blocks[20], 1);
  ASSERT_EQ(KRNAllocVarData(ctx, 1, &index), 0);
  // The rest starts one unit past the kept size: keeping 1 puts it at blocks[20] + 2, and keeping
  // 0 puts it at blocks[5] + 1.
  EXPECT_EQ(index, blocks[20] + 2);
  ReduceVarSize(ctx, blocks[5], 0);
  ASSERT_EQ(KRNAllocVarData(ctx, 2, &index), 0);
  EXPECT_EQ(index, blocks[5] + 1);
}

TEST_F(VarTest, StoreAndLoadRoundTrip) {
  enterFunction({"a", "b"});
  store(0, 1, 3, {1, 2, 3});
  EXPECT_EQ(load(0), (V{1, 2, 3}));
  // Zero depth shows the store consumed its matrix and the load pushed exactly one value, which
  // popReals removed.
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
  const int32_t b = slots()[0];
  const auto *h = KRNVarBlockHeader(ctx, b);
  EXPECT_EQ(h[0], 0u);
  EXPECT_EQ(h[1], 3u);
  EXPECT_EQ(h[2], 3u);
  EXPECT_EQ(h[3], 0u);
  // Units are 8 bytes, so the four 32-bit header words take 2 units and three doubles take 3 more:
  // 5 in all.
  EXPECT_EQ(KRNHeapBlockUnits(ctx, b), 5u);
}

TEST_F(VarTest, SameSizeReusesTheBlockAndSmallerShrinksIt) {
  enterFunction({"a"});
  store(0, 1, 3, {1, 2, 3});
  const int32_t b = slots()[0];
  // A 3x1 matrix holds the same three doubles as 1x3, so the same block is rewritten.
  store(0, 3, 1, {4, 5, 6});
  EXPECT_EQ(slots()[0], b);
  store(0, 1, 1, {9});
  EXPECT_EQ(slots()[0], b);
  // Shrinking to one double keeps the block index but trims it to 2 header units plus 1 data unit.
  EXPECT_EQ(KRNHeapBlockUnits(ctx, b), 3u);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  EXPECT_EQ(load(0), (V{9}));
  // Four doubles need more than the trimmed block; only the value and heap consistency are
  // checked, not where the value lands.
  store(0, 1, 4, {1, 2, 3, 4});
  EXPECT_EQ(load(0), (V{1, 2, 3, 4}));
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(VarTest, VoidLeavesTheVariableAndFreeListIsRefused) {
  enterFunction({"x"});
  store(0, 1, 1, {5});
  const uint32_t top = ctx->descTop;
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  // Storing void pops it and leaves the old value.
  EXPECT_EQ(MS_setvar(ctx, 0), 0);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(load(0), (V{5}));
  pushRealList({1, 2}, KRNListFree);
  // Code 129 refuses a free list and leaves it on the stack; a descriptor is three words, hence
  // top + 3.
  EXPECT_EQ(MS_setvar(ctx, 0), 129);
  EXPECT_EQ(ctx->descTop, top + 3) << "the free list stays for the error handling";
  EXPECT_EQ(load(0 + 0), (V{5}));
}

TEST_F(VarTest, FullHeapKeepsTheOldValue) {
  enterFunction({"x"});
  store(0, 1, 2, {7, 8});
  fillHeap();
  // Three doubles exceed the old 2-unit data and no block fits, so MS_setvar gives 5 and leaves
  // the matrix for the test to pop.
  pushMatrix(ctx, 1, 3, {1, 2, 3});
  EXPECT_EQ(MS_setvar(ctx, 0), 5);
  krn::popValue(ctx);
  EXPECT_EQ(load(0), (V{7, 8}));
  // The same size and smaller need no allocation.
  store(0, 1, 2, {3, 4});
  EXPECT_EQ(load(0), (V{3, 4}));
  store(0, 1, 1, {6});
  EXPECT_EQ(load(0), (V{6}));
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(VarTest, LoadErrorsNameTheVariable) {
  enterFunction({"alpha", "beta"});
  // A slot in scope without a value gives 120, and the pending text names that slot.
  EXPECT_EQ(MS_getvar(ctx, 1), 120);
  EXPECT_STREQ(pendingText(), "Undefined variable 'beta'");
  store(1, 1, 3, {1, 2, 3});
  leaveFreeUnits(ctx, 3);
  EXPECT_EQ(MS_getvar(ctx, 1), 4) << "three free units do not hold a three-unit value";
  EXPECT_EQ(MS_getvar(ctx, 7), 12) << "a slot outside the scope";
}

TEST_F(VarTest, LoadWithAFullDescriptorStackGivesTwo) {
  enterFunction({"a"});
  store(0, 1, 1, {1});
  // The capacity leaves room for one more three-word descriptor, yet the load is refused with 2.
  ctx->descCapacity = ctx->descTop + 3;
  EXPECT_EQ(MS_getvar(ctx, 0), 2);
  EXPECT_STREQ(pendingText(), "Stack overflow for variable 'a'");
}

TEST_F(VarTest, IncrementInPlace) {
  enterFunction({"x", "c", "e", "z", "u"});
  store(0, 1, 3, {1, 2, 3});
  const int32_t b = slots()[0];
  // The increment works in the same block: {1,2,3} + 1 gives {2,3,4}, and -1 restores it.
  EXPECT_EQ(MS_incvar(ctx, 0, 1.0), 0);
  EXPECT_EQ(slots()[0], b);
  EXPECT_EQ(load(0), (V{2, 3, 4}));
  EXPECT_EQ(MS_incvar(ctx, 0, -1.0), 0);
  EXPECT_EQ(load(0), (V{1, 2, 3}));

  pushText(ctx, "a");
  ASSERT_EQ(MS_setvar(ctx, 1), 0);
  // Text is not incremented; the result is 35 with the variable's name.
  EXPECT_EQ(MS_incvar(ctx, 1, 1.0), 35);
  EXPECT_STREQ(pendingText(), "Wrong type for variable 'c'");

  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  ASSERT_EQ(MS_setvar(ctx, 2), 0);
  EXPECT_EQ(MS_incvar(ctx, 2, 1.0), 0);
  EXPECT_TRUE(load(2).empty());

  // Only the real plane of a complex value moves.
  pushMatrix(ctx, 1, 2, {1, 2}, {5, 6});
  ASSERT_EQ(MS_setvar(ctx, 3), 0);
  // Real parts {1,2} become {2,3} while the imaginary parts {5,6} stay, read back as {2,3,5,6}.
  EXPECT_EQ(MS_incvar(ctx, 3, 1.0), 0);
  EXPECT_EQ(load(3), (V{2, 3, 5, 6}));

  EXPECT_EQ(MS_incvar(ctx, 4, 1.0), 120);
  EXPECT_STREQ(pendingText(), "Undefined variable 'u'");
}

TEST_F(VarTest, ClearFreesTheBlock) {
  enterFunction({"x"});
  // Counting free units before the store shows that clear returns the whole block, header
  // included.
  const uint32_t before = freeUnits();
  store(0, 1, 3, {1, 2, 3});
  EXPECT_EQ(MS_clear(ctx, 0), 0);
  // -1 marks a slot without a value, so the load below gives 120 and a second clear returns 0.
  EXPECT_EQ(slots()[0], -1);
  EXPECT_EQ(freeUnits(), before);
  EXPECT_EQ(MS_getvar(ctx, 0), 120);
  EXPECT_EQ(MS_clear(ctx, 0), 0) << "clearing twice";
}

TEST_F(VarTest, GlobalIsSharedAndClearedForEveryScope) {
  // Owner -1 makes the record global; its code field comes to name the heap block holding the
  // shared value.
  const int32_t rec = addVariableRecord("g", -1);
  enterFunction({"a", "g"});
  ASSERT_EQ(MS_global(ctx, 1, -1), 0);
  // A new global holds an empty double matrix.
  EXPECT_TRUE(load(1).empty());
  ASSERT_TRUE(KRNIsHeapBlock(ctx, KRNRecordAt(ctx, rec)->code));
  // The slot holds a link block (header words 8 and 4, the record index rec among its words), not
  // the value.
  const uint32_t *link = KRNVarBlockHeader(ctx, slots()[1]);
  EXPECT_EQ(link[0], 8u);
  EXPECT_EQ(link[1], 4u);
  EXPECT_EQ(link[4 + 1], 1u);
  EXPECT_EQ(link[4 + 2], static_cast<uint32_t>(rec));
  EXPECT_EQ(link[4 + 6], 1u);
  store(1, 1, 2, {4, 5});
  // Storing through the link writes the record's block, whose size becomes 2 for the two doubles.
  EXPECT_EQ(KRNVarBlockHeader(ctx, KRNRecordAt(ctx, rec)->code)[1], 2u);

  // A second function that declares g sees the value.
  enterFunction({"g"});
  ASSERT_EQ(MS_global(ctx, 0, -1), 0);
  EXPECT_EQ(load(0), (V{4, 5}));
  // The increment also goes through the link, so the shared value changes for every declaring
  // scope.
  ASSERT_EQ(MS_incvar(ctx, 0, 1.0), 0);
  // clear g in this scope clears it for everyone; declaring again gives [].
  EXPECT_EQ(MS_clear(ctx, 0), 0);
  // Clearing a linked slot resets the record's code to -1, removing the value for every scope, not
  // just this link.
  EXPECT_EQ(KRNRecordAt(ctx, rec)->code, -1);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(MS_getvar(ctx, 1), 120) << "the first function's link has no value now";
  ASSERT_EQ(MS_global(ctx, 1, -1), 0);
  EXPECT_TRUE(load(1).empty());
}

TEST_F(VarTest, PersistentsOfTwoFunctionsAreIndependent) {
  // Two records share the name p and differ only by owner, 4 or 5; MS_global's third argument
  // selects between them.
  addVariableRecord("p", 4);
  addVariableRecord("p", 5);
  enterFunction({"p"});
  ASSERT_EQ(MS_global(ctx, 0, 4), 0);
  store(0, 1, 1, {1});
  enterFunction({"p"});
  ASSERT_EQ(MS_global(ctx, 0, 5), 0);
  EXPECT_TRUE(load(0).empty());
  store(0, 1, 1, {2});
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  // Back in the outer frame, p still reads 1, untouched by the 2 stored under the other owner.
  EXPECT_EQ(load(0), (V{1}));
}

TEST_F(VarTest, DeclarationErrorsLeaveTheSlot) {
  enterFunction({"q", "r"});
  store(0, 1, 1, {3});
  EXPECT_EQ(MS_global(ctx, 0, -1), 12) << "no variable record";
  // A refused declaration leaves the slot's own value in place.
  EXPECT_EQ(load(0), (V{3}));
  addVariableRecord("q", -1);
  fillHeap();
  // With a record present, the declaration needs a block for the new empty value; on a full heap
  // it gives 5 and the slot keeps 3.
  EXPECT_EQ(MS_global(ctx, 0, -1), 5);
  EXPECT_EQ(load(0), (V{3}));
  EXPECT_EQ(MS_global(ctx, 9, -1), 12);
}

TEST_F(VarTest, ClearCommandByName) {
  // At the prompt these slots belong to the base workspace, so the stores and loads below use
  // workspace variables.
  nameWorkspaceSlot(1, "x");
  nameWorkspaceSlot(2, "xy");
  store(1, 1, 1, {1});
  store(2, 1, 1, {2});
  const uint32_t top = ctx->descTop;
  pushText(ctx, "xy");
  pushText(ctx, "nothing");
  // Both pushed names are consumed; a name with no variable, such as "nothing", is passed over
  // without error.
  EXPECT_EQ(MS_clearcmd(ctx, 2), 0);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(load(1), (V{1})) << "x is not a prefix match of xy";
  EXPECT_EQ(MS_getvar(ctx, 2), 120);
  // With no names, the command clears every variable of the scope, x included.
  EXPECT_EQ(MS_clearcmd(ctx, 0), 0);
  EXPECT_EQ(MS_getvar(ctx, 1), 120);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  EXPECT_NE(MS_clearcmd(ctx, 1), 0) << "a number is no name";
}

TEST_F(VarTest, ClearFunctionsOnlyAtThePrompt) {
  pushText(ctx, "-functions");
  EXPECT_EQ(MS_clearcmd(ctx, 1), 0);
  enterFunction({"a"});
  pushText(ctx, "-f");
  // Inside a function, "-f" is taken as the functions option and refused with 400, leaving its
  // argument for the pop below.
  EXPECT_EQ(MS_clearcmd(ctx, 1), 400);
  krn::popValue(ctx);
  pushText(ctx, "-");
  EXPECT_EQ(MS_clearcmd(ctx, 1), 0) << "one character names a variable";
}

TEST_F(VarTest, ClearFunctionsForgetsCompiledCode) {
  const char *src = "function y = f(x)\ny = x + 1;\n";
  ASSERT_EQ(KRN_AddUserFunction(ctx, "f", nullptr, 0, src, static_cast<int32_t>(std::strlen(src)), 1, 0), 0);
  int32_t fn = -1;
  // The loop keeps the highest index whose name field is negative, and that record is the one
  // checked.
  for (int32_t i = 1; i < ctx->functionCount; ++i)
    if (KRNRecordAt(ctx, i)->name < 0) fn = i;
  ASSERT_GT(fn, 0);
  ASSERT_GT(KRNRecordAt(ctx, fn)->code, 0);
  const uint32_t codeTop = ctx->codeTop;
  pushText(ctx, "-functions");
  EXPECT_EQ(MS_clearcmd(ctx, 1), 0);
  EXPECT_EQ(KRNRecordAt(ctx, fn)->code, 0) << "known, to be compiled again";
  // A lower codeTop shows the code area was reclaimed along with the compiled body.
  EXPECT_LT(ctx->codeTop, codeTop);
}

TEST_F(VarTest, ReferenceToAMissingVariable) {
  enterFunction({"a"});
  const uint32_t top = ctx->descTop;
  // With a second argument of 0, a missing variable is not created: 120 and nothing pushed.
  EXPECT_EQ(MS_pushvarref(ctx, 0, 0), 120);
  EXPECT_EQ(ctx->descTop, top);
  // With 1, the missing variable becomes an empty list and a reference is pushed; word 3 names the
  // slot's block and word 4 holds offset 0.
  ASSERT_EQ(MS_pushvarref(ctx, 0, 1), 0);
  const auto d = descriptor(ctx, 0);
  EXPECT_EQ(d, (std::array<uint32_t, 3>{8, 4, 0}));
  const uint32_t *w = reinterpret_cast<const uint32_t *>(krn::dataAt(ctx, 0));
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 2u);
  EXPECT_EQ(static_cast<int32_t>(w[3]), slots()[0]);
  EXPECT_EQ(w[4], 0u);
  EXPECT_EQ(w[5], 1u);
  EXPECT_EQ(w[6], 0u);
  const uint32_t *h = KRNVarBlockHeader(ctx, slots()[0]);
  EXPECT_EQ(h[0], 4u) << "an empty list: no value yet";
  EXPECT_EQ(h[1], 0u);
  // Storing through it sets the variable.
  krn::popValue(ctx);
  pushMatrix(ctx, 1, 2, {1, 2});
  ASSERT_EQ(MS_pushvarref(ctx, 0, 1), 0);
  // Word 5 is 0 now that the variable already exists, where it was 1 for the reference that
  // created it.
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(krn::dataAt(ctx, 0))[5], 0u);
  // The value beneath the reference is stored and both are popped, so the depth is back at top.
  ASSERT_EQ(MS_setvaluetovarref(ctx), 0);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(load(0), (V{1, 2}));
}

TEST_F(VarTest, ValueFromAReference) {
  enterFunction({"a"});
  store(0, 1, 3, {1, 2, 3});
  ASSERT_EQ(MS_pushvarref(ctx, 0, 0), 0);
  // A reference on top is replaced by the value it points at.
  ASSERT_EQ(MS_getvaluefromvarref(ctx), 0);
  EXPECT_EQ(popReals(), (V{1, 2, 3}));
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0);
  EXPECT_EQ(MS_getvaluefromvarref(ctx), 0) << "any other value stays";
  EXPECT_EQ(popReals(), (V{4}));
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0);
  // Without a reference on top there is nowhere to store, so the result is 12.
  EXPECT_EQ(MS_setvaluetovarref(ctx), 12);
}

// A struct variable s with fields f1 = 1, f2 = inner struct {g1 = 2, g2 = 3}, f3 = 4 (unit
// offsets of the headers: f1 0+2, f2 5, g1 7, g2 10, f3 13; 16 data units in all).
class NestedRefTest : public VarTest {
protected:
  int32_t block = -1;
  void SetUp() override {
    VarTest::SetUp();
    enterFunction({"s"});
    // The 14 value units are built with offsets two lower than in the stored block, whose own
    // header takes units 0 and 1.
    std::vector<uint64_t> data(16);
    auto header = [&](int at, uint32_t flags, uint32_t size, uint32_t aux) {
      uint32_t *h = reinterpret_cast<uint32_t *>(data.data() + at);
      h[0] = flags;
      h[1] = size;
      h[2] = aux;
      h[3] = 0;
    };
    // Each real takes 3 units: a 2-unit header with size 1, then its double.
    auto real = [&](int at, double x) {
      header(at, 0, 1, 1);
      std::memcpy(data.data() + at + 2, &x, 8);
    };
    real(0, 1);
    // The inner struct spans g1 and g2 at 3 units each, hence size 6.
    header(3, KRNFlagList, 6, KRNListStruct);
    real(5, 2);
    real(8, 3);
    real(11, 4);
    // Descriptor and data are written by hand at the stack tops, and both tops are advanced so
    // MS_setvar sees an ordinary struct value.
    uint32_t *d = ctx->descBase + ctx->descTop;
    d[0] = KRNFlagList;
    d[1] = 14;
    d[2] = KRNListStruct;
    std::memcpy(ctx->dataBase + ctx->dataTop, data.data(), 8 * 14);
    ctx->descTop += 3;
    ctx->dataTop += 14;
    ASSERT_EQ(MS_setvar(ctx, 0), 0);
    block = slots()[0];
  }
  // Pushes value then a reference to the element whose header is at unit offset off.
  void refTo(uint32_t off) {
    ASSERT_EQ(MS_pushvarref(ctx, 0, 0), 0);
    // Overwriting word 4, the offset, turns the whole-variable reference into one for the element
    // whose header is at off.
    reinterpret_cast<uint32_t *>(krn::dataAt(ctx, 0))[4] = off;
  }
  uint32_t sizeAt(uint32_t off) {
    // The slot is read afresh so the helpers follow a reallocated block; word 1 of a header is its
    // size.
    return reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, slots()[0]) + off)[1];
  }
  double realAt(uint32_t off) {
    double x = 0;
    std::memcpy(&x, KRNHeapBlockData(ctx, slots()[0]) + off + 2, 8);
    return x;
  }
};

TEST_F(NestedRefTest, GrowingAnInnerFieldGrowsEveryEnclosingElement) {
  const uint32_t top = ctx->descTop;
  pushMatrix(ctx, 1, 3, {7, 8, 9});
  // g2 grows from 1 to 3 units, so f2 goes from 6 to 8, the variable from 14 to 16, and f3 moves
  // from 13 to 15.
  refTo(2 + 3 + 2 + 3); // g2
  ASSERT_EQ(MS_setvaluetovarref(ctx), 0);
  EXPECT_EQ(ctx->descTop, top);
  // 2 header units plus 16 data units exceed the old block, so the value moves and the old block
  // is freed.
  EXPECT_NE(slots()[0], block) << "the block was reallocated";
  EXPECT_FALSE(KRNIsHeapBlock(ctx, block));
  EXPECT_EQ(sizeAt(0), 16u);
  EXPECT_EQ(sizeAt(5), 8u) << "the inner struct";
  EXPECT_EQ(sizeAt(10), 3u);
  EXPECT_EQ(realAt(2), 1);
  EXPECT_EQ(realAt(7), 2);
  EXPECT_EQ(realAt(10), 7);
  EXPECT_EQ(realAt(15), 4) << "f3 moved behind the grown field";
  EXPECT_GE(KRNHeapBlockUnits(ctx, slots()[0]), 18u) << "room for growth may come with it";
}

TEST_F(NestedRefTest, ShrinkingAFieldMovesTheRestDown) {
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  // An empty array replacing f2's 6 units shrinks the variable from 14 to 8 and moves f3 from 13
  // to 7.
  refTo(5); // f2, the inner struct
  ASSERT_EQ(MS_setvaluetovarref(ctx), 0);
  EXPECT_EQ(slots()[0], block);
  EXPECT_EQ(sizeAt(0), 8u);
  EXPECT_EQ(sizeAt(5), 0u);
  EXPECT_EQ(realAt(7), 4) << "f3";
  // The same block is kept, trimmed to 2 header units plus 8 data units.
  EXPECT_EQ(KRNHeapBlockUnits(ctx, block), 10u);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(NestedRefTest, SameSizeOverwritesInPlaceAndFullHeapKeepsTheValue) {
  ASSERT_EQ(KRN_PushReal(ctx, 5), 0);
  refTo(2 + 3 + 2); // g1
  ASSERT_EQ(MS_setvaluetovarref(ctx), 0);
  EXPECT_EQ(slots()[0], block);
  EXPECT_EQ(realAt(7), 5);
  fillHeap();
  pushMatrix(ctx, 1, 2, {1, 2});
  refTo(2); // f1
  // Two doubles in f1 would need 17 data units against the 16 held; the full heap refuses with 5,
  // leaving size 14 and f1 unchanged.
  EXPECT_EQ(MS_setvaluetovarref(ctx), 5);
  EXPECT_EQ(slots()[0], block);
  EXPECT_EQ(sizeAt(0), 14u);
  EXPECT_EQ(realAt(2), 1);
}

TEST_F(NestedRefTest, ReadingAnElementThroughAReference) {
  refTo(13); // f3
  ASSERT_EQ(MS_getvaluefromvarref(ctx), 0);
  EXPECT_EQ(popReals(), (V{4}));
  refTo(200);
  EXPECT_EQ(MS_getvaluefromvarref(ctx), 12) << "an offset outside the variable";
}

TEST_F(VarTest, EnclosingSizesGrowInEveryContainer) {
  // Outer header at 0 (size 10), a 1-unit element at 2, an inner list at 5 (size 5) holding an
  // element at 7 (size 1) and one at 10 (size 0).
  int32_t b = 0;
  // Units are 8 bytes, so word 2*unit + 1 is the size word of the header at that unit.
  ASSERT_EQ(KRNAllocVarData(ctx, 12, &b), 0);
  uint32_t *words = reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, b));
  std::memset(words, 0, 8 * 12);
  auto set = [&](int unit, uint32_t size) { words[2 * unit + 1] = size; };
  set(0, 10);
  set(2, 1);
  set(5, 5);
  set(7, 1);
  set(10, 0);
  // Growth of 3 at unit 10 adds to each container whose data covers unit 10. The outer one (data 2
  // to 11) becomes 13 and the inner list at 5 (data 7 to 11) becomes 8. The elements at 2 and 7
  // end before unit 10 and stay as they are.
  KRNUpdateEnclosingSizes(ctx, b, 10, 3);
  EXPECT_EQ(words[1], 13u);
  EXPECT_EQ(words[2 * 5 + 1], 8u);
  EXPECT_EQ(words[2 * 2 + 1], 1u);
  EXPECT_EQ(words[2 * 7 + 1], 1u);
  KRNUpdateEnclosingSizes(ctx, b, 0, 5);
  EXPECT_EQ(words[1], 13u) << "offset 0 is the variable itself";
}

TEST_F(VarTest, ScopeQueries) {
  const char *names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(KRNGetLocalVar(ctx, &names, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(names, "ans");
  enterFunction({"a", "obj"});
  ASSERT_EQ(KRNGetLocalVar(ctx, &names, &count), 0);
  EXPECT_EQ(count, 2);
  // Names come back in 32-byte entries, so slot 1's name starts at byte 32.
  EXPECT_STREQ(names + 32, "obj");
  pushRealList({1}, 77);
  ASSERT_EQ(MS_setvar(ctx, 1), 0);
  EXPECT_EQ(KRNGetVariableObjectClass(ctx, 1), 77u);
  // The class is read from the stored list; a slot without a value gives 0.
  EXPECT_EQ(KRNGetVariableObjectClass(ctx, 0), 0u);
  ASSERT_EQ(MS_pushvarref(ctx, 1, 0), 0);
  // A reference reports the class of the list it points to, while its binary tag is 0.
  EXPECT_EQ(KRNGetObjectClass(ctx, 0), 77u);
  EXPECT_EQ(KRNGetBinaryTag(ctx, 0), 0u) << "a reference to a list";
  pushText(ctx, "s");
  EXPECT_EQ(KRNGetBinaryTag(ctx, 0), static_cast<uint32_t>(KRNTagChar));
  EXPECT_EQ(KRNGetObjectClass(ctx, 0), 0u);
  EXPECT_EQ(KRNGetObjectClass(ctx, 50), 0u);
}

TEST_F(VarTest, NoScopeWithoutAWorkspace) {
  KRN_ClearStack(ctx);
  // Nonzero starting values show that both outputs are overwritten when there is no scope.
  const char *names = reinterpret_cast<const char *>(1);
  int32_t count = 5;
  ASSERT_EQ(KRNGetLocalVar(ctx, &names, &count), 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(count, 0);
  // With no frame, slot 0 is outside any scope, so both loading and storing give 12.
  EXPECT_EQ(MS_getvar(ctx, 0), 12);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(MS_setvar(ctx, 0), 12);
}

} // namespace
