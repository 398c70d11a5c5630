// Lists, cell arrays, structs, struct arrays and objects: building, taking apart, reshaping,
// element and field access, field names and inline-function parts.
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "builtins/builtins.h"
#include "runtime/lists.h"

namespace {

using Desc = std::array<uint32_t, 3>;

// Views a C string literal as the byte pointer the name arguments take. Nothing is copied, so the
// literal must stay alive while the pointer is used.
const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

// Reads the real at the given depth. The -999 preset makes a failed read show up as an obviously
// wrong value, and EXPECT rather than ASSERT lets the calling test go on.
double realAt(KRNContext *ctx, int depth) {
  double x = -999;
  EXPECT_EQ(KRN_GetReal(ctx, depth, &x), 0);
  return x;
}

// Copies the text at the given depth into a 256-byte buffer and returns it up to its first zero
// byte, so the text and its terminator must fit in 256 bytes.
std::string stringAt(KRNContext *ctx, int depth) {
  char buf[256];
  EXPECT_EQ(KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), sizeof buf, nullptr), 0);
  return buf;
}

// Pushes a 2x1 struct array of two structs {a, b}: (1, 2) and (3, 4).
void pushStructArray(KRNContext *ctx) {
  // Each struct holds two one-unit reals and takes 6 units. The struct array built from them is 18
  // units, as ListToStructArrayStacksStructs checks.
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  pushStruct(ctx, {{"a", 3}, {"b", 4}});
  // Packs the two structs, the top two values, into a plain list; ListToStructArray needs that
  // list on top.
  ASSERT_EQ(KRN_MakeList(ctx, 2, false, nullptr, 0), 0);
  ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
}

// Pushes a cell array of the given dims whose cells hold 1, 2, 3, ... in element order.
void pushNumberedCells(KRNContext *ctx, std::vector<int32_t> dims) {
  // The cell count is the product of the dims, e.g. {2, 3} gives the six reals 1..6. An empty dims
  // vector gives a single cell.
  int32_t n = 1;
  for (int32_t d : dims) n *= d;
  for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(KRN_PushReal(ctx, i), 0);
  // The list is built first because ReshapeCellArray turns the list already on top into a cell
  // array of the given shape.
  ASSERT_EQ(KRN_MakeList(ctx, n, false, nullptr, 0), 0);
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, static_cast<int32_t>(dims.size()), dims.data()), 0);
}

// Always returns at least two dims. When fewer are reported, the zero-initialised buffer supplies
// the rest, so a one-dim answer reads as {d, 0}.
std::vector<int32_t> sizeOf(KRNContext *ctx, int depth, int32_t *numel) {
  int32_t nd = 0, dims[16] = {};
  EXPECT_EQ(KRN_GetArraySize(ctx, depth, &nd, dims, numel), 0);
  return std::vector<int32_t>(dims, dims + (nd < 2 ? 2 : nd));
}

// Values of the cells of the cell array or list on top, read by pushing each element.
std::vector<double> cellValues(KRNContext *ctx) {
  int32_t count = 0;
  EXPECT_EQ(KRN_GetList(ctx, 0, &count, nullptr), 0);
  // GetList counts the hidden dims element of a cell array, so one is taken off for cells. A 2x3
  // cell array reports 7 and yields 6 values.
  const int32_t cells = descriptor(ctx, 0)[2] == KRNListCell ? count - 1 : count;
  std::vector<double> out;
  for (int32_t k = 1; k <= cells; ++k) {
    // Indices start at 1, and for a cell array index 1 is already the first cell, so the hidden
    // element is never read. Each pushed copy is removed to keep the list at depth 0.
    EXPECT_EQ(KRN_PushElFromList(ctx, 0, k), 0);
    out.push_back(realAt(ctx, 0));
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return out;
}

// ---- Kind tests -------------------------------------------------------------------------------

TEST_F(EngineTest, KindTestsTellListsStructsAndObjects) {
  // The real at the bottom shows that plain values answer no to all three tests. MakeList with
  // zero values leaves it in place and pushes an empty list above it.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, nullptr, 0), 0);            // list
  ASSERT_EQ(KRN_PushNewCellArray(ctx, 2, std::array<int32_t, 2>{1, 2}.data()), 0); // cell
  pushStruct(ctx, {{"x", 1}});                                        // struct
  pushStructArray(ctx);                                               // struct array
  // An object: a struct whose kind word is a class-name id.
  pushStruct(ctx, {{"v", 5}});
  // The class name must be in the name table so that its id can serve as the kind word.
  int32_t classId = 0;
  ASSERT_EQ(KRNAddName(ctx, "Quat", 4, 32, &classId), 0);
  // The last of the top descriptor's three words is the kind word. Overwriting it with the class
  // id turns the plain struct into an object of class Quat.
  ctx->descBase[ctx->descTop - 1] = static_cast<uint32_t>(classId);
  struct Case { int depth; int list; int str; int obj; };
  // From the bottom, the stack holds the real (depth 5), the empty list, the 1x2 cell array, the
  // struct, the struct array and the object (depth 0). A struct array counts as neither a list nor
  // a struct here.
  const Case cases[] = {{5, 0, 0, 0}, {4, 1, 0, 0}, {3, 1, 0, 0}, {2, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(KRN_IsListOrCellArray(ctx, c.depth), c.list);
    EXPECT_EQ(KRN_IsStruct(ctx, c.depth), c.str);
    EXPECT_EQ(KRN_IsObject(ctx, c.depth), c.obj);
  }
  // GetList refuses the real at the bottom rather than reading it as a list.
  EXPECT_EQ(KRN_GetList(ctx, 5, nullptr, nullptr), KRNErrWrongType);
}

// ---- MakeList and ExplodeList ------------------------------------------------------------------

TEST_F(EngineTest, MakeListPacksValuesAndExplodeGivesThemBack) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushText(ctx, "a");
  pushMatrix(ctx, 1, 2, {2, 3});
  // The data top before packing, against which the list's size is checked.
  const uint32_t units = ctx->dataTop;
  ASSERT_EQ(KRN_MakeList(ctx, 3, false, nullptr, 0), 0);
  // The list adds two units of header per element, so three values grow the data by 6 units. Kind
  // 0 marks a plain list.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, units + 6, 0}));
  EXPECT_EQ(stackDepth(ctx), 1);
  int32_t count = 0;
  ASSERT_EQ(KRN_GetList(ctx, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 3);
  const uint8_t *name = bytes("x");
  int32_t len = 7;
  EXPECT_EQ(KRN_GetFieldName(ctx, 0, 1, &name, &len), KRNErrWrongType); // lists have no names

  // Explode reverses MakeList. The headers are dropped, so the data top falls back to the recorded
  // value, and the first value packed ends up deepest.
  ASSERT_EQ(KRN_ExplodeList(ctx, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(stackDepth(ctx), 3);
  EXPECT_EQ(ctx->dataTop, units);
  EXPECT_EQ(realAt(ctx, 2), 1);
  EXPECT_EQ(stringAt(ctx, 1), "a");
  int32_t m = 0, n = 0;
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(re[0], 2);
  EXPECT_EQ(re[1], 3);
}

TEST_F(EngineTest, MakeListWithoutValues) {
  // With no values and no name, the result is an empty plain list with zero units of data.
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, nullptr, 0), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 0, 0}));
  // A name with no values makes an empty struct, kind 1, rather than a list.
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, bytes("s"), 1), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 0, 1}));
  // Appending zero values with a name leaves the struct below as it was and pushes nothing, so two
  // objects remain.
  ASSERT_EQ(KRN_MakeList(ctx, 0, true, bytes("s"), 1), 0); // nothing to append
  EXPECT_EQ(stackDepth(ctx), 2);
  int32_t count = -1;
  ASSERT_EQ(KRN_ExplodeList(ctx, &count), 0); // an empty struct explodes into nothing
  EXPECT_EQ(count, 0);
  // Explode pops the empty struct and pushes no fields, leaving only the empty list.
  EXPECT_EQ(stackDepth(ctx), 1);
}

TEST_F(EngineTest, MakeListAppendsANamedFieldToAStruct) {
  // A one-field struct takes 3 units: a two-unit field header plus the one-unit real.
  pushStruct(ctx, {{"a", 1}});
  ASSERT_EQ(KRN_PushReal(ctx, 7), 0);
  // With append set, the value on top becomes a new field f of the struct just below it. The
  // struct grows from 3 to 6 units and keeps kind 1.
  ASSERT_EQ(KRN_MakeList(ctx, 1, true, bytes("f"), 1), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 6, 1}));
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("f"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 7);
  const uint8_t *name = nullptr;
  int32_t len = 0;
  // The copied field is on top, so the struct is read at depth 1. Field names are numbered from 1
  // in stored order, which makes the appended f field 2.
  ASSERT_EQ(KRN_GetFieldName(ctx, 1, 2, &name, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), "f");
  // Only two fields exist, so index 3 is out of range.
  EXPECT_EQ(KRN_GetFieldName(ctx, 1, 3, &name, &len), KRNErrIndexOutOfRange);
}

TEST_F(EngineTest, MakeListAppendToANonListConsumesTheValues) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  // The target below the two values is a real, neither list nor struct, so the call fails. The two
  // values are still popped.
  EXPECT_EQ(KRN_MakeList(ctx, 2, true, nullptr, 0), KRNErrBadArg);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(ctx->dataTop, 1u);
  EXPECT_EQ(realAt(ctx, 0), 1);
}

TEST_F(EngineTest, MakeListRoomAndNameErrorsLeaveTheStack) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  // Snapshots both stack tops so the name-length refusal can be shown to change nothing.
  const uint32_t top = ctx->dataTop, desc = ctx->descTop;
  const std::string longName(33, 'n');
  EXPECT_EQ(KRN_MakeList(ctx, 2, false, bytes(longName.c_str()), 33), KRNErrNameTooLong);
  EXPECT_EQ(ctx->dataTop, top);
  EXPECT_EQ(ctx->descTop, desc);
  EXPECT_EQ(realAt(ctx, 0), 2);

  // With three units free, the two reals below use two of them, leaving one.
  leaveFreeUnits(ctx, 3);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0); // one unit free: two headers do not fit
  // Two values need two two-unit headers, but only one unit is free, so packing fails and both
  // values stay on the stack.
  EXPECT_EQ(KRN_MakeList(ctx, 2, false, nullptr, 0), KRNErrDataOverflow);
  EXPECT_EQ(realAt(ctx, 0), 4);
  KRN_RemoveObjects(ctx, 0, 1);
  // Removing the real 4 gives two free units, and the empty array uses none of them.
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  EXPECT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0); // its header fills the stack exactly
  EXPECT_EQ(freeDataUnits(ctx), 0u);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 2, 0}));
}

TEST_F(EngineTest, ExplodeOfACellSkipsTheHiddenElementButNotOfAStructArray) {
  pushNumberedCells(ctx, {1, 2});
  int32_t count = 0;
  // Exploding a cell array drops its hidden dims element and pushes only the two cells, with the
  // first cell deepest.
  ASSERT_EQ(KRN_ExplodeList(ctx, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(realAt(ctx, 1), 1);
  EXPECT_EQ(realAt(ctx, 0), 2);
  KRN_RemoveObjects(ctx, 0, 2);

  pushStruct(ctx, {{"a", 1}});
  pushStruct(ctx, {{"a", 2}});
  // Packs the two structs and turns them into a 2x1 struct array.
  ASSERT_EQ(KRN_MakeList(ctx, 2, false, nullptr, 0), 0);
  ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
  // A struct array explodes into three values: the hidden dims element comes first (deepest), then
  // each struct.
  ASSERT_EQ(KRN_ExplodeList(ctx, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(descriptor(ctx, 2), (Desc{0x02, 4, 3})); // the hidden dims {2, 1, 1}
  EXPECT_EQ(realAt(ctx, 1), 1);
  EXPECT_EQ(realAt(ctx, 0), 2);
  EXPECT_EQ(KRN_ExplodeList(ctx, &count), KRNErrWrongType);
}

TEST_F(EngineTest, ExplodeNeedsDescriptorRoomForEveryElement) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(KRN_PushReal(ctx, i), 0);
  ASSERT_EQ(KRN_MakeList(ctx, 4, false, nullptr, 0), 0);
  // Explode first pops the list's three descriptor words, leaving 11 words free. Four 3-word
  // descriptors need 12.
  ctx->descCapacity = ctx->descTop + 8; // room for three descriptors after the pop, not four
  // Without room the call fails and the list stays whole on the stack.
  EXPECT_EQ(KRN_ExplodeList(ctx, nullptr), KRNErrStackOverflow);
  EXPECT_EQ(stackDepth(ctx), 1);
  // One more word gives exactly the 12 words that four descriptors need.
  ctx->descCapacity += 1;
  EXPECT_EQ(KRN_ExplodeList(ctx, nullptr), 0);
  EXPECT_EQ(stackDepth(ctx), 4);
}

// ---- Cell arrays -------------------------------------------------------------------------------

TEST_F(EngineTest, NewCellArraysTheirSizeAndLayout) {
  // Each case holds the dims to pass, whether to pass a null dims pointer, the expected data
  // units, the reported size and the element count.
  struct Case { std::vector<int32_t> dims; bool nullDims; uint32_t units; std::vector<int32_t> size; int32_t numel; };
  // The units are the hidden element (5 for two dims) plus 2 per empty cell, so 2x3 gives 5 + 12 =
  // 17. A single dim n means n x n, trailing ones are dropped, and three dims need a 6-unit hidden
  // element. A zero or negative dim yields an empty 0x0 array of 5 units.
  const Case cases[] = {
      {{2, 3}, false, 17, {2, 3}, 6},
      {{3}, false, 5 + 18, {3, 3}, 9},
      {{}, true, 5, {0, 0}, 0},
      {{0, 3}, false, 5, {0, 0}, 0},
      {{2, 3, 1, 1}, false, 17, {2, 3}, 6},
      {{2, 1, 2}, false, 6 + 8, {2, 1, 2}, 4},
      {{-2, 3}, false, 5, {0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.units);
    ASSERT_EQ(KRN_PushNewCellArray(ctx, static_cast<int32_t>(c.dims.size()), c.nullDims ? nullptr : c.dims.data()), 0);
    // Every case yields kind 2, a cell array, even when it is empty.
    EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, c.units, 2}));
    int32_t numel = -1;
    EXPECT_EQ(sizeOf(ctx, 0, &numel), c.size);
    EXPECT_EQ(numel, c.numel);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // The 2x3 layout word by word: hidden element, then six empty cells.
  const int32_t dims[2] = {2, 3};
  ASSERT_EQ(KRN_PushNewCellArray(ctx, 2, dims), 0);
  // Points at the first 32-bit word of the 17-unit value, which ends at the data top; 17 units are
  // 34 words.
  const uint32_t *w = reinterpret_cast<const uint32_t *>(ctx->dataBase + ctx->dataTop - 17);
  const uint32_t hidden[10] = {0x02, 3, 3, 0, 4, 2, 1, 2, 2, 3};
  // The first ten words (5 units) are compared with the expected hidden element. The remaining 24
  // words, two units per cell, must all be zero, which is how an empty cell reads.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(w[i], hidden[i]) << i;
  for (int i = 10; i < 34; ++i) EXPECT_EQ(w[i], 0u) << i;
  int32_t nd = 0, d[16], numel = 0;
  void *first = nullptr;
  // GetCellArray reports shape and count from the hidden element and returns a pointer to the
  // first cell, just past it.
  ASSERT_EQ(KRN_GetCellArray(ctx, 0, &nd, d, &numel, &first), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(numel, 6);
  EXPECT_EQ(first, static_cast<const void *>(w + 10));
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 6), 0);
  // An empty cell is pushed as a value whose descriptor is all zeros.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 0, 0}));
  // The copy now on top puts the cell array at depth 1. With six cells, index 7 is out of range.
  EXPECT_EQ(KRN_PushElFromList(ctx, 1, 7), KRNErrIndexOutOfRange);
}

TEST_F(EngineTest, NewCellArrayRefusals) {
  const int32_t many[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  // A shape of 17 dims is refused as an out-of-range argument.
  EXPECT_EQ(KRN_PushNewCellArray(ctx, 17, many), KRNErrOutOfRangeArg);
  const int32_t huge[2] = {100000, 100000};
  // 100000 x 100000 is 10^10 cells, far more than the data stack holds, so the push reports
  // overflow.
  EXPECT_EQ(KRN_PushNewCellArray(ctx, 2, huge), KRNErrDataOverflow);
  leaveFreeUnits(ctx, 16);
  const int32_t dims[2] = {2, 3};
  // A 2x3 cell array needs 17 units, one more than is free.
  EXPECT_EQ(KRN_PushNewCellArray(ctx, 2, dims), KRNErrDataOverflow);
  KRN_RemoveObjects(ctx, 0, 1);
  leaveFreeUnits(ctx, 17);
  EXPECT_EQ(KRN_PushNewCellArray(ctx, 2, dims), 0); // may fill the stack exactly
  // Two objects remain: the one leaveFreeUnits pushed and the new cell array.
  EXPECT_EQ(stackDepth(ctx), 2);
}

TEST_F(EngineTest, PushElFromListReadsListsCellsAndStructArrays) {
  ASSERT_EQ(KRN_PushReal(ctx, 10), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 20), 0);
  ASSERT_EQ(KRN_MakeList(ctx, 2, false, nullptr, 0), 0);
  // List indices start at 1, so index 2 copies the second value, 20.
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 2), 0);
  EXPECT_EQ(realAt(ctx, 0), 20);
  KRN_RemoveObjects(ctx, 0, 1);
  // Indices outside 1..2, including 0, are refused.
  EXPECT_EQ(KRN_PushElFromList(ctx, 0, 3), KRNErrIndexOutOfRange);
  EXPECT_EQ(KRN_PushElFromList(ctx, 0, 0), KRNErrIndexOutOfRange);

  pushNumberedCells(ctx, {2, 2});
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 1), 0); // the first cell, not the hidden element
  EXPECT_EQ(realAt(ctx, 0), 1);
  KRN_RemoveObjects(ctx, 0, 1);

  pushStructArray(ctx);
  // Element 2 of the struct array is the second struct, a 6-unit value of kind 1.
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 2), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 6, 1}));
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("a"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 3);
  // The copy of field a is on top, so the struct copy is read at depth 1.
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 1, bytes("b"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 4);
  // Drops both field copies and the struct copy, which brings the struct array back to the top.
  KRN_RemoveObjects(ctx, 0, 3);
  // The struct array holds two structs, so index 3 is out of range even though the value also
  // holds its hidden element.
  EXPECT_EQ(KRN_PushElFromList(ctx, 0, 3), KRNErrIndexOutOfRange);

  pushStruct(ctx, {{"a", 1}});
  // A plain struct cannot be indexed by element, and neither can a real.
  EXPECT_EQ(KRN_PushElFromList(ctx, 0, 1), KRNErrWrongType);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRN_PushElFromList(ctx, 0, 1), KRNErrWrongType);
}

TEST_F(EngineTest, PushElFromListRoomTests) {
  pushMatrix(ctx, 1, 3, {1, 2, 3});
  // A list holding one 1x3 matrix. Copying that element out needs 3 units of data.
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  leaveFreeUnits(ctx, 2);
  // The list is read at depth 1, under the object leaveFreeUnits pushes. Two free units are too
  // few.
  EXPECT_EQ(KRN_PushElFromList(ctx, 1, 1), KRNErrDataOverflow);
  KRN_RemoveObjects(ctx, 0, 1);
  leaveFreeUnits(ctx, 3);
  EXPECT_EQ(KRN_PushElFromList(ctx, 1, 1), 0); // fills the data stack exactly
  EXPECT_EQ(freeDataUnits(ctx), 0u);
  KRN_RemoveObjects(ctx, 0, 1);
  // Fewer than the three words of one descriptor are left, so the push fails on the descriptor
  // stack although 3 data units are free.
  ctx->descCapacity = ctx->descTop + 2;
  EXPECT_EQ(KRN_PushElFromList(ctx, 1, 1), KRNErrStackOverflow);
}

// ---- Structs and fields --------------------------------------------------------------------------

TEST_F(EngineTest, FieldAccessByName) {
  pushStruct(ctx, {{"alpha", 1}, {"beta", 2}});
  // Fields are matched by name bytes and length.
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("beta"), 4), 0);
  EXPECT_EQ(realAt(ctx, 0), 2);
  KRN_RemoveObjects(ctx, 0, 1);
  // A name no one ever used is not even in the name table.
  const int32_t low = ctx->nameLowMark;
  EXPECT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("neverSeen"), 9), KRNErrUndefinedField);
  EXPECT_EQ(ctx->nameLowMark, low);
  // A name in the table that the struct does not hold.
  int32_t id = 0;
  ASSERT_EQ(KRNAddName(ctx, "gamma", 5, 32, &id), 0);
  // gamma is now a known name but not a field of this struct. alph is only a prefix of alpha and
  // does not match either.
  EXPECT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("gamma"), 5), KRNErrUndefinedField);
  EXPECT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("alph"), 4), KRNErrUndefinedField);
  // Failed lookups push nothing, so only the struct remains.
  EXPECT_EQ(stackDepth(ctx), 1);
  pushStructArray(ctx);
  // Field lookup by name needs a single struct; a struct array is refused.
  EXPECT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("a"), 1), KRNErrWrongType);
}

TEST_F(EngineTest, FieldNamesOfStructArraysAndFreeLists) {
  pushStructArray(ctx);
  const uint8_t *name = bytes("?");
  int32_t len = -1;
  // Field-name indices run over the whole struct array. Index 1 is the hidden element, which has
  // no name, then come a and b of the first struct (2, 3) and of the second (4, 5).
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 1, &name, &len), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(len, 0);
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 3, &name, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), "b");
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 5, &name, &len), 0); // field b of struct 2
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), "b");
  // There are five entries in all, so 6 and 0 are out of range.
  EXPECT_EQ(KRN_GetFieldName(ctx, 0, 6, &name, &len), KRNErrIndexOutOfRange);
  EXPECT_EQ(KRN_GetFieldName(ctx, 0, 0, &name, &len), KRNErrIndexOutOfRange);
  // A free list (kind 4) of unnamed values answers null names.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  // Overwrites the kind word of the new list with the free-list kind.
  ctx->descBase[ctx->descTop - 1] = KRNListFree;
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 1, &name, &len), 0);
  EXPECT_EQ(name, nullptr);
}

TEST_F(EngineTest, SetStructFieldReplacesInPlaceOrAppends) {
  pushStruct(ctx, {{"a", 1}, {"b", 2}, {"c", 3}});
  // Field ids come from the name table. The struct just below the new value is the one changed.
  int32_t idB = KRNFindName(ctx, "b", 1);
  pushMatrix(ctx, 1, 4, {5, 6, 7, 8}); // grows field b by three units
  // The value on top replaces field b and is popped.
  ASSERT_EQ(KRNSetStructField(ctx, idB), 0);
  // Each field is a 2-unit header plus its data: a takes 1, b now takes 4 and c takes 1, giving 12
  // units.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 2 + 1 + 2 + 4 + 2 + 1, 1}));
  // The struct is the only value left, so the data top equals its 12 units.
  EXPECT_EQ(ctx->dataTop, 12u);
  const char *order[] = {"a", "b", "c"};
  for (int k = 1; k <= 3; ++k) {
    const uint8_t *name = nullptr;
    int32_t len = 0;
    ASSERT_EQ(KRN_GetFieldName(ctx, 0, k, &name, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), order[k - 1]);
  }
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("c"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 3);
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0); // shrinks it to nothing
  ASSERT_EQ(KRNSetStructField(ctx, idB), 0);
  // With b empty, the struct is 2+1 + 2+0 + 2+1 = 8 units.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 8, 1}));
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("b"), 1), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 0, 0}));
  KRN_RemoveObjects(ctx, 0, 1);
  int32_t idD = 0;
  // The name d must be registered before it can be passed as an id.
  ASSERT_EQ(KRNAddName(ctx, "d", 1, 32, &idD), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 9), 0);
  // d is not yet a field, so it is appended after c instead of replacing a field.
  ASSERT_EQ(KRNSetStructField(ctx, idD), 0);
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("d"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 9);
  // The appended field leaves c in place. The struct is read at depth 1, under the copy of d.
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 1, bytes("c"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 3);
}

// ---- Struct arrays -----------------------------------------------------------------------------

TEST_F(EngineTest, ListToStructArrayStacksStructs) {
  pushStructArray(ctx);
  // Kind 3 marks a struct array. Its 18 units are 6 for the hidden element plus two 6-unit
  // structs.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 6 + 12, 3}));
  // Reads three 32-bit words starting 8 words (4 units) into the value, inside the hidden element.
  const int32_t *hidden = reinterpret_cast<const int32_t *>(ctx->dataBase + ctx->dataTop - 18) + 8;
  EXPECT_EQ(hidden[0], 2);
  EXPECT_EQ(hidden[1], 1);
  EXPECT_EQ(hidden[2], 2);
  int32_t numel = 0;
  // The size comes from the hidden element: 2x1, one struct per row.
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(numel, 2);
  int32_t nd = 0, dims[4], nfields = 0;
  // 's' asks for a struct view and reports the field count. 'c' asks for a cell view, which a
  // struct array does not give.
  ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 0, 's', &nd, dims, &numel, &nfields, nullptr), 0);
  EXPECT_EQ(nfields, 2);
  EXPECT_EQ(KRNGetCellArrayOrStruct(ctx, 0, 'c', &nd, dims, &numel, &nfields, nullptr), KRNErrWrongType);
  EXPECT_EQ(KRN_GetCellArray(ctx, 0, &nd, dims, &numel, nullptr), KRNErrWrongType);
}

TEST_F(EngineTest, ListToStructArraySpecialCases) {
  // An empty cell array becomes a struct without fields.
  ASSERT_EQ(KRN_PushNewCellArray(ctx, 0, nullptr), 0);
  // The empty cell array becomes an empty struct, kind 1 with no data.
  ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 0, 1}));
  // A cell holding one struct gives that struct.
  pushStruct(ctx, {{"a", 4}});
  // The struct is packed into a one-element list, which is reshaped to a 1x1 cell array before the
  // conversion.
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  const int32_t one[2] = {1, 1};
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, one), 0);
  ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
  // A single struct comes back as itself: 3 units of kind 1, not a struct array.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 3, 1}));
  // Refusals leave the value where it is.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushStruct(ctx, {{"a", 1}});
  ASSERT_EQ(KRN_MakeList(ctx, 2, false, nullptr, 0), 0);
  const uint32_t top = ctx->dataTop;
  // A list holding a real beside a struct is refused, and its data is left as it was.
  EXPECT_EQ(KRN_ListToStructArray(ctx), KRNErrWrongType);
  EXPECT_EQ(ctx->dataTop, top);
  pushStruct(ctx, {{"a", 1}});
  EXPECT_EQ(KRN_ListToStructArray(ctx), KRNErrWrongType); // a struct is no list
}

// Structs whose fields differ in order or in names are aligned by concatenation: the result is
// an n x 1 struct array over the union of the fields; a missing field is an empty array.
TEST_F(EngineTest, ListToStructArrayAlignsDifferingFields) {
  for (bool asCell : {false, true}) {
    SCOPED_TRACE(asCell ? "cell array" : "list");
    // The second struct holds the same fields in the other order, and the third lacks b.
    pushStruct(ctx, {{"a", 1}, {"b", 2}});
    pushStruct(ctx, {{"b", 3}, {"a", 4}});
    pushStruct(ctx, {{"a", 5}});
    ASSERT_EQ(KRN_MakeList(ctx, 3, false, nullptr, 0), 0);
    if (asCell) {
      const int32_t dims[2] = {1, 3};
      // The same three structs as a 1x3 cell array must give the same result as the plain list.
      ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, dims), 0);
    }
    ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
    EXPECT_EQ(stackDepth(ctx), 1);
    int32_t numel = 0;
    // Whatever the input shape, the result is a 3x1 column.
    EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{3, 1}));
    int32_t nd = 0, dims[4], nfields = 0;
    ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 0, 's', &nd, dims, &numel, &nfields, nullptr), 0);
    // Only a and b appear, each once, in the union of the fields.
    EXPECT_EQ(nfields, 2);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

// ---- Reshaping -----------------------------------------------------------------------------------

TEST_F(EngineTest, ReshapeCellArrayKeepsCellsInOrder) {
  pushNumberedCells(ctx, {2, 3});
  const std::vector<double> cells = {1, 2, 3, 4, 5, 6};
  // 3x2 has the same six cells, so only the hidden dims element changes.
  const int32_t d32[2] = {3, 2};
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, d32), 0);
  int32_t numel = 0;
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(cellValues(ctx), cells);
  const int32_t d5[5] = {1, 2, 1, 3, 1};
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 5, d5), 0);
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{1, 2, 1, 3, 1}));
  // Five dims widen the hidden element from 5 to 7 units. The six cells keep their 18 units, a
  // 2-unit header plus a 1-unit real each.
  EXPECT_EQ(descriptor(ctx, 0)[1], 7u + 18);
  EXPECT_EQ(cellValues(ctx), cells);
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 0, nullptr), 0); // back to a plain list
  // With no dims, the hidden element is dropped and the value reverts to a kind-0 list of 18
  // units.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 18, 0}));
  EXPECT_EQ(cellValues(ctx), cells);
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 0, nullptr), 0); // a list stays a list
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 18, 0}));
  // Only the 18-unit list is on the stack.
  EXPECT_EQ(ctx->dataTop, 18u);
}

TEST_F(EngineTest, ReshapeCellArrayOfStructsAndRefusals) {
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 0, nullptr), 0); // a struct without dims: unchanged
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 6, 1}));
  const int32_t one[2] = {1, 1};
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, one), 0); // a 1x1 struct array of two fields
  // The 1x1 struct array adds a 6-unit hidden element to the 6-unit struct and takes kind 3.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 6 + 6, 3}));
  int32_t numel = 0, nfields = 0;
  // nd and dims may be null when only the element and field counts are wanted.
  ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 0, '?', nullptr, nullptr, &numel, &nfields, nullptr), 0);
  EXPECT_EQ(numel, 1);
  EXPECT_EQ(nfields, 2);
  KRN_RemoveObjects(ctx, 0, 1);

  pushStructArray(ctx);
  const int32_t row[2] = {1, 2};
  // The 2x1 struct array becomes a 1x2 row.
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, row), 0);
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 0, nullptr), 0); // a struct array becomes a column
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{2, 1}));
  // The structs keep their order, so element 2 is still the struct holding a = 3 and b = 4.
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 2), 0);
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("b"), 1), 0);
  EXPECT_EQ(realAt(ctx, 0), 4);
  KRN_RemoveObjects(ctx, 0, 2);

  const int32_t many[17] = {};
  // 17 dims are refused as an out-of-range argument.
  EXPECT_EQ(KRN_ReshapeCellArray(ctx, 17, many), KRNErrOutOfRangeArg);
  pushStruct(ctx, {{"x", 1}});
  // The new struct's kind word is overwritten with the free-list kind, which reshaping refuses.
  ctx->descBase[ctx->descTop - 1] = KRNListFree;
  EXPECT_EQ(KRN_ReshapeCellArray(ctx, 2, row), KRNErrWrongType);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRN_ReshapeCellArray(ctx, 2, row), KRNErrWrongType);
}

TEST_F(EngineTest, ReshapeCellArrayRoomTest) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // A one-element list takes 3 units: a 2-unit header and the real.
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  // Leaves four units free. The roll then brings the list back to the top, as the final descriptor
  // check shows.
  leaveFreeUnits(ctx, 4);
  KRN_RollObjectsN(ctx, 2, 1);
  const int32_t dims[2] = {1, 1};
  const uint32_t top = ctx->dataTop;
  EXPECT_EQ(KRN_ReshapeCellArray(ctx, 2, dims), KRNErrDataOverflow); // needs 5 units
  // The refusal leaves the data top unchanged, along with the list's descriptor.
  EXPECT_EQ(ctx->dataTop, top);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x04, 3, 0}));
}

TEST_F(EngineTest, ReshapeArrayOfNumericValues) {
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  const int32_t d32[2] = {3, 2};
  // A 2x3 real matrix reshaped to 3x2 stays a plain two-dim matrix. Its six reals keep their place
  // from the data base.
  ASSERT_EQ(KRN_ReshapeArray(ctx, 2, d32), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 6, 2}));
  EXPECT_EQ(reinterpret_cast<double *>(ctx->dataBase)[5], 6);
  const int32_t d42[2] = {4, 2};
  // 4x2 needs 8 elements but there are only 6, so the size is refused.
  EXPECT_EQ(KRN_ReshapeArray(ctx, 2, d42), KRNErrBadSize);
  const int32_t d123[3] = {1, 2, 3};
  // Three dims need a 3-unit N-d header, class word 0x02, in front of the 6 units of data: 9 in
  // all.
  ASSERT_EQ(KRN_ReshapeArray(ctx, 3, d123), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 6, 3}));
  int32_t nd = 0, dims[16], numel = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetDoubleArray(ctx, 0, &nd, dims, &numel, &re, &im), 0);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(dims[2], 3);
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(re[5], 6);
  EXPECT_EQ(im, nullptr);
  ASSERT_EQ(KRN_ReshapeArray(ctx, 0, nullptr), 0); // back to a plain column
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 6, 1}));
  // The header is removed and the data shifted back, so the sixth real is again at index 5 from
  // the base.
  EXPECT_EQ(reinterpret_cast<double *>(ctx->dataBase)[5], 6);
  KRN_RemoveObjects(ctx, 0, 1);

  // A complex 1x2 matrix with real parts {1, 2} and imaginary parts {3, 4}: 4 units in all.
  pushMatrix(ctx, 1, 2, {1, 2}, {3, 4});
  const int32_t d112[3] = {1, 1, 2};
  ASSERT_EQ(KRN_ReshapeArray(ctx, 3, d112), 0);
  // The three-dim header adds 3 units to the 4 units of real and imaginary data.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 4, 3}));
  const int32_t d21[2] = {2, 1};
  ASSERT_EQ(KRN_ReshapeArray(ctx, 2, d21), 0);
  // Two dims drop the header again. Class word 0x01 is the complex matrix, with both parts kept.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x01, 4, 1}));
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, &im), 0);
  EXPECT_EQ(re[1], 2);
  EXPECT_EQ(im[1], 4);
  KRN_RemoveObjects(ctx, 0, 1);

  // A 2x3 int8 array. Passing no dims turns it into a 6x1 column.
  pushInts<int8_t>(ctx, {2, 3}, false, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(KRN_ReshapeArray(ctx, 0, nullptr), 0);
  int32_t elsize = 0;
  uint8_t isUnsigned = 1;
  void *data = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, &nd, dims, &numel, &elsize, &isUnsigned, &data), 0);
  EXPECT_EQ(dims[0], 6);
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ(static_cast<int8_t *>(data)[5], 6);
  const int32_t d11123[5] = {1, 1, 1, 2, 3}; // taken as given: a five-dim header
  ASSERT_EQ(KRN_ReshapeArray(ctx, 5, d11123), 0);
  // Five dims take a 4-unit header, and the six int8 values fit in one unit.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 4 + 1, 3}));
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, &nd, dims, &numel, &elsize, &isUnsigned, &data), 0);
  EXPECT_EQ(nd, 5);
  EXPECT_EQ(static_cast<int8_t *>(data)[5], 6);
  // Reads the 32-bit word just before the data, which must be zero.
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(static_cast<uint8_t *>(data) - 4)[0], 0u); // pad word
  KRN_RemoveObjects(ctx, 0, 1);

  pushText(ctx, "abcd");
  const int32_t d22[2] = {2, 2};
  ASSERT_EQ(KRN_ReshapeArray(ctx, 2, d22), 0);
  // A char array stays a char array after reshaping.
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  // A void value has no shape to change.
  EXPECT_EQ(KRN_ReshapeArray(ctx, 2, d22), KRNErrWrongType);
  const int32_t big[17] = {};
  EXPECT_EQ(KRN_ReshapeArray(ctx, 17, big), KRNErrOutOfRangeArg);
}

TEST_F(EngineTest, ReshapeArrayGoesThroughCellsAndTestsRoom) {
  pushNumberedCells(ctx, {2, 2});
  const int32_t d14[2] = {1, 4};
  // ReshapeArray on a cell array reshapes its cells the same way ReshapeCellArray does, so 2x2
  // cells become 1x4.
  ASSERT_EQ(KRN_ReshapeArray(ctx, 2, d14), 0);
  int32_t numel = 0;
  EXPECT_EQ(sizeOf(ctx, 0, &numel), (std::vector<int32_t>{1, 4}));
  KRN_RemoveObjects(ctx, 0, 1);
  pushMatrix(ctx, 2, 2, {1, 2, 3, 4});
  // Leaves two free units; the roll puts the matrix back on top.
  leaveFreeUnits(ctx, 2);
  KRN_RollObjectsN(ctx, 2, 1);
  const int32_t d221[3] = {2, 2, 1};
  EXPECT_EQ(KRN_ReshapeArray(ctx, 3, d221), KRNErrDataOverflow); // a 3-unit header
  // The refusal leaves the 2x2 matrix's descriptor untouched.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 4, 2}));
}

// ---- Decoding from data ------------------------------------------------------------------------

TEST_F(EngineTest, DecodingListsAndStructsFromTheirData) {
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, nullptr, 0), 0);
  // dims and numel are preset so the test shows that they are overwritten.
  int32_t nd = 0, dims[2] = {9, 9}, numel = -1, nfields = 0;
  // An empty plain list read with 'c' reports one dim, writes 0 into both dims entries, counts no
  // elements and sets the field count to -1.
  ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 0, 'c', &nd, dims, &numel, &nfields, nullptr), 0);
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(numel, 0);
  EXPECT_EQ(nfields, -1);
  pushStruct(ctx, {{"a", 1}, {"b", 2}, {"c", 3}});
  void *first = nullptr, *firstEl = nullptr;
  // GetList returns a pointer to the struct's data. Together with the top descriptor, which begins
  // three words below descTop, the data can be decoded without the stack.
  ASSERT_EQ(KRN_GetList(ctx, 0, nullptr, &first), 0);
  ASSERT_EQ(KRNGetCellArrayOrStructFromData(ctx->descBase + ctx->descTop - 3, first, 's', &nd, dims,
                                            &numel, &nfields, &firstEl), 0);
  // A single struct reads as 1x1 with one element and three fields. Its first element is the data
  // pointer itself, since a struct has no hidden element.
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ(numel, 1);
  EXPECT_EQ(nfields, 3);
  EXPECT_EQ(firstEl, first);
  // 'x' is a kind the decoder does not accept.
  EXPECT_EQ(KRNGetCellArrayOrStructFromData(ctx->descBase + ctx->descTop - 3, first, 'x', nullptr,
                                            nullptr, nullptr, nullptr, nullptr), KRNErrWrongType);
}

// ---- Inline functions ----------------------------------------------------------------------------

TEST_F(EngineTest, InlineFunctionParts) {
  // Three code words, the text "y=x;" and no captured values: 2 + 6 + 2 + 4 = 14 bytes.
  void *p = nullptr;
  // Reserves 14 bytes for an inline-function value and returns a pointer for filling them.
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagInlineFunction, 14, &p), 0);
  uint8_t *b = static_cast<uint8_t *>(p);
  // A 16-bit count of 3 followed by the three code words, 8 bytes in all.
  const uint16_t head[4] = {3, 11, 22, 33};
  std::memcpy(b, head, 8);
  const uint16_t textLen = 4;
  // The 16-bit text length sits at byte 8, followed by the four text bytes from byte 10 to byte
  // 14.
  std::memcpy(b + 8, &textLen, 2);
  std::memcpy(b + 10, "y=x;", 4);
  const uint16_t *code = nullptr;
  const uint8_t *text = nullptr;
  int32_t len = 0;
  // A non-null sentinel, so the test can see the call write null when nothing is captured.
  const double *captured = reinterpret_cast<const double *>(1);
  // code points past the count word, at the three code words.
  ASSERT_EQ(KRNGetInline(ctx, 0, &code, &text, &len, &captured), 0);
  EXPECT_EQ(code[0], 11);
  EXPECT_EQ(code[2], 33);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), 4), "y=x;");
  // No bytes follow the text, so the captured pointer comes back null.
  EXPECT_EQ(captured, nullptr);
  KRN_RemoveObjects(ctx, 0, 1);
  // The same with one captured scalar serialised after the text.
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagInlineFunction, 16 + 32, &p), 0);
  b = static_cast<uint8_t *>(p);
  std::memcpy(b, head, 8);
  std::memcpy(b + 8, &textLen, 2);
  std::memcpy(b + 10, "y=x;", 4);
  ASSERT_EQ(KRNGetInline(ctx, 0, nullptr, nullptr, nullptr, &captured), 0);
  // Captured data starts at byte 16, the first multiple of 8 at or after the end of the text at
  // byte 14.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(captured), b + 16);
  // A text length that runs past the value is refused, as is any other kind of value.
  const uint16_t badLen = 200;
  std::memcpy(b + 8, &badLen, 2);
  // The text would end at byte 210, past the end of the 48-byte value, so the value is refused.
  EXPECT_EQ(KRNGetInline(ctx, 0, &code, &text, &len, &captured), KRNErrWrongType);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // A real is not an inline function.
  EXPECT_EQ(KRNGetInline(ctx, 0, &code, &text, &len, &captured), KRNErrWrongType);
}

} // namespace
