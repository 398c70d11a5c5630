// Lists, cells and structs: num2cell, num2list, list2num, islist / iscell / isstruct, replist,
// struct, structarray, struct2cell, cell2struct, isfield, getfield, setfield, rmfield,
// fieldnames and orderfields, each as a table of (arguments, call, status, result).
#include <functional>

#include "runtime/frames.h"
#include "runtime/list_layout.h"
#include "tests/builtins/array_values.h"


using namespace arraytest;

namespace {

// Re-exports block for the free runCases below.
class StructuresTest : public EngineTest {
public:
  using EngineTest::block;
};

using Push = std::function<void(KRNContext *)>;
using Call = std::function<int32_t(KRNContext *)>;

// One row: arguments, the call, the expected status and, on success only, the described top value
// and stack depth.
struct Case {
  const char *name;
  Push push;
  Call call;
  int32_t rc;
  const char *result; // the top value after the call (the first output)
  int32_t depth = 1;  // values left on the stack
};

// A list of strings.
void pushNames(KRNContext *c, std::initializer_list<const char *> names) {
  // Each name is pushed, then the top names.size() values are gathered into one list; with no
  // names the list is empty.
  for (const char *n : names) pushText(c, n);
  ASSERT_EQ(KRN_MakeList(c, static_cast<int32_t>(names.size()), false, nullptr, 0), 0);
}

// A 1 x 2 struct array {a: 1, b: 3}, {a: 2, b: 4}.
void pushPairArray(KRNContext *c) {
  pushStruct(c, {{"a", 1}, {"b", 3}});
  pushStruct(c, {{"a", 2}, {"b", 4}});
  // Gathers the two structs into a list, which is then turned into a struct array.
  ASSERT_EQ(KRN_MakeList(c, 2, false, nullptr, 0), 0);
  ASSERT_EQ(KRN_ListToStructArray(c), 0);
  const int32_t row[2] = {1, 2};
  // Fixes the shape at 1 x 2, the dims the expected texts assume, e.g. "cell 2x1x2" from
  // struct2cell.
  ASSERT_EQ(KRN_ReshapeCellArray(c, 2, row), 0);
}

// Unlike the strings runner, a nonzero status ends the check at once, so the depth and result
// fields of error rows are never read.
void runCases(StructuresTest &t, const Case *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    t.block.create(1 << 18);
    KRNContext *ctx = t.block.ctx;
    c.push(ctx);
    ASSERT_EQ(c.call(ctx), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), c.depth);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// The count comes from sizeof, so the table must be an array in scope.
#define CASES(table) runCases(*this, table, sizeof(table) / sizeof(table[0]))

// nargin is 2 when a dims argument is pushed after the value.
Call num2cell(int32_t nargin) { return [nargin](KRNContext *c) { return MS_Num2Cell(c, nargin); }; }
Call num2list(int32_t nargin) { return [nargin](KRNContext *c) { return MS_Num2List(c, nargin); }; }

// Without dims, num2cell puts each element in its own cell of the same shape. The dims argument
// names the dimensions kept whole in each piece, and repeating one still gives the whole array.
// num2cell and num2list read 1 and 2 the other way round: with 1, num2cell gives 2x1 pieces and
// num2list 1x2 ones. A dim past the array's own gives one piece, an empty array gives an empty
// list, and an element with zero imaginary part comes out real. Dim 0 gives 34, text dims 44.
// list2num joins numbers, including rows, into one row.
const Case kNumberCases[] = {
    {"num2cell of a matrix", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); }, num2cell(1), 0,
     "cell 2x2 {1 2 3 4}"},
    {"num2cell columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {1}); }, num2cell(2), 0,
     "cell 1x2 {double 2x1 [1 3] double 2x1 [2 4]}"},
    {"num2cell rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {2}); }, num2cell(2), 0,
     "cell 2x1 {double 1x2 [1 2] double 1x2 [3 4]}"},
    {"num2cell whole", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {2, 1, 2}); }, num2cell(2), 0,
     "cell 1x1 {double 2x2 [1 2 3 4]}"},
    {"num2cell pages", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); pushRow(c, {3}); }, num2cell(2), 0,
     "cell 2x2 {double 1x1x2 [1 5] double 1x1x2 [2 6] double 1x1x2 [3 7] double 1x1x2 [4 8]}"},
    {"num2cell dims 1 and 3", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); pushRow(c, {1, 3}); }, num2cell(2), 0,
     "cell 1x2 {double 2x1x2 [1 3 5 7] double 2x1x2 [2 4 6 8]}"},
    {"num2cell dim 0", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {0}); }, num2cell(2), 34, ""},
    {"num2cell dims text", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushText(c, "a"); }, num2cell(2), 44,
     ""},
    {"num2cell empty", [](KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }, num2cell(1), 0, "list {}"},
    {"num2cell chars", [](KRNContext *c) { pushText(c, "ab"); }, num2cell(1), 0,
     "cell 1x2 {char 1x1 [97] char 1x1 [98]}"},
    {"num2cell complex", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 3}, {2, 0}); }, num2cell(1), 0,
     "cell 1x2 {double 1x1 [1+2i] 3}"},
    {"num2cell int8", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {-1, 5}); }, num2cell(1), 0,
     "cell 1x2 {int8 1x1 [-1] int8 1x1 [5]}"},
    {"num2cell single complex", [](KRNContext *c) { float *re = nullptr, *im = nullptr; const int32_t d[2] = {1, 2}; ASSERT_EQ(KRN_PushSingleArray(c, 2, d, &re, &im), 0); re[0] = 1; re[1] = 2; im[0] = 0; im[1] = 3; },
     num2cell(1), 0, "cell 1x2 {single 1x1 [1] single 1x1 [2+3i]}"},
    {"num2cell logical", [](KRNContext *c) { pushLogicalRow(c, {1, 0}); }, num2cell(1), 0,
     "cell 1x2 {logical 1x1 [1] logical 1x1 [0]}"},
    {"num2cell uint16 columns", [](KRNContext *c) { pushInts<uint16_t>(c, {2, 2}, true, {1, 2, 3, 4}); pushRow(c, {1}); },
     num2cell(2), 0, "cell 1x2 {uint16 2x1 [1 3] uint16 2x1 [2 4]}"},
    {"num2cell complex rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}); pushRow(c, {2}); },
     num2cell(2), 0, "cell 2x1 {double 1x2 [1+5i 2+6i] double 1x2 [3+7i 4+8i]}"},
    {"num2cell of a list", [](KRNContext *c) { pushList(c, {1}); }, num2cell(1), 44, ""},
    {"num2list", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); }, num2list(1), 0, "list {1 2 3 4}"},
    {"num2list rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {1}); }, num2list(2), 0,
     "list {double 1x2 [1 2] double 1x2 [3 4]}"},
    {"num2list columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); pushRow(c, {2}); }, num2list(2), 0,
     "list {double 2x1 [1 3] double 2x1 [2 4]}"},
    {"num2list beyond the dims", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}); pushRow(c, {3}); }, num2list(2), 0,
     "list {double 1x2 [1 2]}"},
    {"num2list pages", [](KRNContext *c) { pushCounting(c, {1, 2, 2}); pushRow(c, {3}); }, num2list(2), 0,
     "list {double 1x2 [1 2] double 1x2 [3 4]}"},
    {"num2list dim 0", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}); pushRow(c, {0}); }, num2list(2), 34, ""},
    {"num2list of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, num2list(1), 44, ""},
    {"list2num", [](KRNContext *c) { ASSERT_EQ(KRN_PushReal(c, 1), 0); pushRow(c, {2, 3}); ASSERT_EQ(KRN_PushReal(c, 4), 0); ASSERT_EQ(KRN_MakeList(c, 3, false, nullptr, 0), 0); },
     MS_List2Num, 0, "double 1x4 [1 2 3 4]"},
    {"list2num of cells", [](KRNContext *c) { pushCells(c, {2, 1}, {5, 6}); }, MS_List2Num, 0, "double 1x2 [5 6]"},
    {"list2num empty", [](KRNContext *c) { pushList(c, {}); }, MS_List2Num, 0, "double 0x0 []"},
    {"list2num of a number", [](KRNContext *c) { pushRow(c, {1}); }, MS_List2Num, 43, ""},
};

TEST_F(StructuresTest, NumbersAndCells) { CASES(kNumberCases); }

// cellToo 0 is islist, true only for lists; 1 is iscell, true for cells and for lists.
Call isList(int32_t cellToo) { return [cellToo](KRNContext *c) { return MS_IsList(c, cellToo); }; }
Call repList = [](KRNContext *c) { return MS_RepList(c); };

// replist repeats a list's items n times, in order: 3 copies of {1 2} give six items. A count of 0
// gives an empty list and 1.5 gives 44. An empty list repeated 2e9 times is still empty, but {1 2}
// would need 4e9 items and gives status 3.
const Case kKindCases[] = {
    {"islist of a list", [](KRNContext *c) { pushList(c, {1}); }, isList(0), 0, "logical 1x1 [1]"},
    {"islist of cells", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); }, isList(0), 0, "logical 1x1 [0]"},
    {"iscell of a list", [](KRNContext *c) { pushList(c, {1}); }, isList(1), 0, "logical 1x1 [1]"},
    {"iscell of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, isList(1), 0, "logical 1x1 [0]"},
    {"isstruct of a struct array", pushPairArray, MS_IsStruct, 0, "logical 1x1 [1]"},
    {"isstruct of a list", [](KRNContext *c) { pushList(c, {}); }, MS_IsStruct, 0, "logical 1x1 [0]"},
    {"replist", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {3}); }, repList, 0, "list {1 2 1 2 1 2}"},
    {"replist once", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {1}); }, repList, 0, "list {1 2}"},
    {"replist zero", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {0}); }, repList, 0, "list {}"},
    {"replist fraction", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {1.5}); }, repList, 44, ""},
    {"replist of cells", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushRow(c, {2}); }, repList, 44, ""},
    {"replist of an empty list", [](KRNContext *c) { pushList(c, {}); pushRow(c, {2e9}); }, repList, 0, "list {}"},
    {"replist too large", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {2e9}); }, repList, 3, ""},
};

TEST_F(StructuresTest, KindsAndRepetition) { CASES(kKindCases); }

// nargin counts the name and value arguments, two per field.
Call structOf(int32_t nargin) { return [nargin](KRNContext *c) { return MS_Struct(c, nargin); }; }
Call structArray(int32_t nargin) { return [nargin](KRNContext *c) { return MS_StructArray(c, nargin); }; }
Call cell2struct(int32_t nargin) { return [nargin](KRNContext *c) { return MS_cell2struct(c, nargin); }; }

// struct takes name / value pairs. One non-struct argument gives 44, three arguments 125, an empty
// name 204. Names may have up to 32 characters (33 gives 205), and a numeric name gives 43. A
// repeated name keeps both fields, as struct2cell shows with 2x1 {1 2}. A struct, even one tagged
// with a class id, comes back as that struct. structarray spreads each cell array over elements of
// its shape; a list counts as 1xN, differing dims give 21. cell2struct takes field names along dim
// 1 unless told otherwise; a dim beyond the cells' own gives one field, too many names give 20,
// and dim 0 gives 34.
const Case kBuildCases[] = {
    {"struct pairs", [](KRNContext *c) { pushText(c, "a"); pushRow(c, {1}); pushText(c, "b"); pushText(c, "x"); },
     structOf(4), 0, "struct (a b) {1 char 1x1 [120]}"},
    {"struct odd", [](KRNContext *c) { pushText(c, "a"); }, structOf(1), 44, ""},
    {"struct odd three", [](KRNContext *c) { pushText(c, "a"); pushRow(c, {1}); pushText(c, "b"); }, structOf(3),
     125, ""},
    {"struct empty name", [](KRNContext *c) { pushText(c, ""); pushRow(c, {1}); }, structOf(2), 204, ""},
    {"struct long name", [](KRNContext *c) { pushText(c, "abcdefghijklmnopqrstuvwxyz0123456"); pushRow(c, {1}); },
     structOf(2), 205, ""},
    {"struct name of 32", [](KRNContext *c) { pushText(c, "abcdefghijklmnopqrstuvwxyz012345"); pushRow(c, {1}); },
     structOf(2), 0, "struct (abcdefghijklmnopqrstuvwxyz012345) {1}"},
    {"struct numeric name", [](KRNContext *c) { pushRow(c, {1}); pushRow(c, {1}); }, structOf(2), 43, ""},
    {"struct holding cells", [](KRNContext *c) { pushText(c, "a"); pushCells(c, {1, 2}, {1, 2}); }, structOf(2), 0,
     "struct (a) {cell 1x2 {1 2}}"},
    {"struct repeated name", [](KRNContext *c) { pushText(c, "a"); pushRow(c, {1}); pushText(c, "a"); pushRow(c, {2}); },
     [](KRNContext *c) { return MS_Struct(c, 4) ? -1 : MS_struct2cell(c); }, 0, "cell 2x1 {1 2}"},
    {"struct of nothing", [](KRNContext *) {}, structOf(0), 0, "struct () {}"},
    {"struct of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, structOf(1), 0, "struct (a) {1}"},
    {"struct of an object", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); int32_t cls = 0; KRNAddName(c, "klass", 5, 32, &cls); c->descBase[c->descTop - 1] = static_cast<uint32_t>(cls); },
     structOf(1), 0, "struct (a) {1}"},
    {"struct of cells", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); }, structOf(1), 44, ""},
    {"structarray",
     [](KRNContext *c) { pushText(c, "a"); pushCells(c, {1, 2}, {1, 2}); pushText(c, "b"); pushCells(c, {1, 2}, {3, 4}); },
     structArray(4), 0, "struct 1x2 (a b) {{1 3} {2 4}}"},
    {"structarray one pair of a list", [](KRNContext *c) { pushText(c, "a"); pushList(c, {1, 2}); }, structArray(2), 0,
     "struct 1x2 (a) {{1} {2}}"},
    {"structarray of a column", [](KRNContext *c) { pushText(c, "a"); pushCells(c, {3, 1}, {1, 2, 3}); }, structArray(2),
     0, "struct 3x1 (a) {{1} {2} {3}}"},
    {"structarray of a matrix",
     [](KRNContext *c) { pushText(c, "a"); pushCells(c, {2, 2}, {1, 2, 3, 4}); pushText(c, "b"); pushCells(c, {2, 2}, {5, 6, 7, 8}); },
     structArray(4), 0, "struct 2x2 (a b) {{1 5} {2 6} {3 7} {4 8}}"},
    {"structarray dims differ",
     [](KRNContext *c) { pushText(c, "a"); pushCells(c, {1, 2}, {1, 2}); pushText(c, "b"); pushCells(c, {1, 1, 2}, {3, 4}); },
     structArray(4), 21, ""},
    {"structarray number", [](KRNContext *c) { pushText(c, "a"); pushRow(c, {1}); }, structArray(2), 44, ""},
    {"structarray odd", [](KRNContext *c) { pushText(c, "a"); }, structArray(1), 125, ""},
    {"cell2struct along 1",
     [](KRNContext *c) { pushCells(c, {2, 1}, {1, 2}); pushNames(c, {"a", "b"}); }, cell2struct(2), 0,
     "struct 1x1 (a b) {{1 2}}"},
    {"cell2struct along 1 of a matrix",
     [](KRNContext *c) { pushCells(c, {2, 3}, {1, 2, 3, 4, 5, 6}); pushNames(c, {"a", "b"}); }, cell2struct(2), 0,
     "struct 3x1 (a b) {{1 4} {2 5} {3 6}}"},
    {"cell2struct along 2",
     [](KRNContext *c) { pushCells(c, {2, 3}, {1, 2, 3, 4, 5, 6}); pushNames(c, {"a", "b", "c"}); pushRow(c, {2}); },
     cell2struct(3), 0, "struct 2x1 (a b c) {{1 2 3} {4 5 6}}"},
    {"cell2struct along 3",
     [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); pushNames(c, {"a"}); pushRow(c, {3}); }, cell2struct(3), 0,
     "struct 1x2 (a) {{1} {2}}"},
    {"cell2struct names in cells",
     [](KRNContext *c) { pushCells(c, {2, 1}, {1, 2}); pushNames(c, {"a", "b"}); const int32_t d[2] = {1, 2}; ASSERT_EQ(KRN_ReshapeCellArray(c, 2, d), 0); },
     cell2struct(2), 0, "struct 1x1 (a b) {{1 2}}"},
    {"cell2struct along a far dim",
     [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); pushNames(c, {"a"}); pushRow(c, {40}); }, cell2struct(3), 0,
     "struct 1x2 (a) {{1} {2}}"},
    {"cell2struct list of values", [](KRNContext *c) { pushList(c, {1, 2}); pushNames(c, {"x"}); }, cell2struct(2), 0,
     "struct 2x1 (x) {{1} {2}}"},
    {"cell2struct too many names",
     [](KRNContext *c) { pushCells(c, {2, 1}, {1, 2}); pushNames(c, {"a", "b", "c"}); }, cell2struct(2), 20, ""},
    {"cell2struct number name", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushList(c, {1}); }, cell2struct(2), 43,
     ""},
    {"cell2struct dim 0", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushNames(c, {"a"}); pushRow(c, {0}); },
     cell2struct(3), 34, ""},
};

TEST_F(StructuresTest, Building) { CASES(kBuildCases); }

// struct2cell gives one row per field, in field order, with the element dims after it (a 1x2 array
// of 2 fields gives 2x1x2). fieldnames keeps field order. getfield gives 39 for an absent name
// even when the context already knows that name from a dropped struct, and 44 on an array.
// setfield keeps an existing field's place and appends a new one. isfield is case sensitive and
// gives 0 for an empty name. rmfield skips unknown and repeated names, takes a list or cell of
// names and works on every element.
const Case kTakeApartCases[] = {
    {"struct2cell of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}, {"c", 3}}); }, MS_struct2cell, 0,
     "cell 3x1 {1 2 3}"},
    {"struct2cell of an empty struct", [](KRNContext *c) { pushStruct(c, {}); }, MS_struct2cell, 0, "cell 0x0 {}"},
    {"struct2cell of a struct array", pushPairArray, MS_struct2cell, 0, "cell 2x1x2 {1 3 2 4}"},
    {"struct2cell of cells", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); }, MS_struct2cell, 44, ""},
    {"fieldnames", [](KRNContext *c) { pushStruct(c, {{"b", 1}, {"a", 2}}); }, MS_FieldNames, 0,
     "list {char 1x1 [98] char 1x1 [97]}"},
    {"fieldnames of an array", pushPairArray, MS_FieldNames, 0, "list {char 1x1 [97] char 1x1 [98]}"},
    {"fieldnames of a list", [](KRNContext *c) { pushList(c, {1}); }, MS_FieldNames, 44, ""},
    {"getfield", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushText(c, "b"); }, MS_GetField, 0, "2"},
    {"getfield missing", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushText(c, "nosuchname"); }, MS_GetField, 39,
     ""},
    {"getfield known name", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushStruct(c, {{"b", 1}}); KRN_RemoveObjects(c, 0, 1); pushText(c, "b"); },
     MS_GetField, 39, ""},
    {"getfield of an array", [](KRNContext *c) { pushPairArray(c); pushText(c, "a"); }, MS_GetField, 44, ""},
    {"setfield keeps place", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushText(c, "a"); pushRow(c, {5, 6}); },
     MS_SetField, 0, "struct (a b) {double 1x2 [5 6] 2}"},
    {"setfield appends", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushText(c, "c"); pushRow(c, {5}); },
     MS_SetField, 0, "struct (a b c) {1 2 5}"},
    {"setfield empty name", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushText(c, ""); pushRow(c, {5}); },
     MS_SetField, 204, ""},
    {"isfield yes", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushText(c, "a"); }, MS_IsField, 0, "logical 1x1 [1]"},
    {"isfield case", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushText(c, "A"); }, MS_IsField, 0, "logical 1x1 [0]"},
    {"isfield empty", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushText(c, ""); }, MS_IsField, 0, "logical 1x1 [0]"},
    {"rmfield", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushText(c, "a"); }, MS_RmField, 0,
     "struct (b) {2}"},
    {"rmfield not a field", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushText(c, "zz"); }, MS_RmField, 0,
     "struct (a b) {1 2}"},
    {"rmfield list", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}, {"c", 3}}); pushNames(c, {"c", "a"}); },
     MS_RmField, 0, "struct (b) {2}"},
    {"rmfield names repeated and unknown",
     [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}); pushNames(c, {"d", "zz", "b", "d"}); },
     MS_RmField, 0, "struct (a c) {1 3}"},
    {"rmfield cell of names",
     [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushNames(c, {"a"}); const int32_t d[2] = {1, 1}; ASSERT_EQ(KRN_ReshapeCellArray(c, 2, d), 0); },
     MS_RmField, 0, "struct (b) {2}"},
    {"rmfield empty list", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushList(c, {}); }, MS_RmField, 0,
     "struct (a) {1}"},
    {"rmfield of an array", [](KRNContext *c) { pushPairArray(c); pushText(c, "a"); }, MS_RmField, 0,
     "struct 1x2 (b) {{3} {4}}"},
    {"rmfield number name", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushList(c, {1}); }, MS_RmField, 43, ""},
    {"rmfield of a list", [](KRNContext *c) { pushList(c, {1}); pushText(c, "a"); }, MS_RmField, 44, ""},
};

TEST_F(StructuresTest, TakingApart) { CASES(kTakeApartCases); }

// nargout 2 also leaves the permutation below the reordered struct.
Call orderFields(int32_t nargin, int32_t nargout) {
  return [nargin, nargout](KRNContext *c) { return MS_OrderFields(c, nargin, nargout); };
}
// Fields b, a, c hold 1, 2, 3, so each reorder can be read off the values.
void pushBAC(KRNContext *c) { pushStruct(c, {{"b", 1}, {"a", 2}, {"c", 3}}); }

// Indices give, for each new place, the old field: {3 1 2} picks c, b, a, giving values 3 1 2. A
// names list or another struct's field order works the same way. A repeated index, an unknown or
// repeated name gives 107, a short order 21, a fractional index 102, and cells 43.
const Case kOrderCases[] = {
    {"sorted", pushBAC, orderFields(1, 1), 0, "struct (a b c) {2 1 3}"},
    {"sorted with permutation", pushBAC, orderFields(1, 2), 0, "struct (a b c) {2 1 3}", 2},
    {"by indices", [](KRNContext *c) { pushBAC(c); pushRow(c, {3, 1, 2}); }, orderFields(2, 1), 0,
     "struct (c b a) {3 1 2}"},
    {"by names", [](KRNContext *c) { pushBAC(c); pushNames(c, {"c", "a", "b"}); }, orderFields(2, 1), 0,
     "struct (c a b) {3 2 1}"},
    {"by a struct", [](KRNContext *c) { pushBAC(c); pushStruct(c, {{"c", 0}, {"b", 0}, {"a", 0}}); }, orderFields(2, 1), 0,
     "struct (c b a) {3 1 2}"},
    {"repeated index", [](KRNContext *c) { pushBAC(c); pushRow(c, {1, 1, 2}); }, orderFields(2, 1), 107, ""},
    {"short order", [](KRNContext *c) { pushBAC(c); pushRow(c, {1, 2}); }, orderFields(2, 1), 21, ""},
    {"fractional index", [](KRNContext *c) { pushBAC(c); pushRow(c, {1, 2.5, 3}); }, orderFields(2, 1), 102, ""},
    {"unknown name", [](KRNContext *c) { pushBAC(c); pushNames(c, {"c", "a", "zzz"}); }, orderFields(2, 1), 107, ""},
    {"repeated name", [](KRNContext *c) { pushBAC(c); pushNames(c, {"c", "a", "a"}); }, orderFields(2, 1), 107, ""},
    {"cells as order", [](KRNContext *c) { pushBAC(c); pushCells(c, {1, 3}, {1, 2, 3}); }, orderFields(2, 1), 43, ""},
    {"empty struct", [](KRNContext *c) { pushStruct(c, {}); }, orderFields(1, 1), 0, "struct () {}"},
};

TEST_F(StructuresTest, OrderFields) { CASES(kOrderCases); }

// The permutation is a column of old positions in the new order: a was 2, b was 1, c was 3.
TEST_F(StructuresTest, OrderFieldsGivesThePermutationBelow) {
  pushBAC(ctx);
  ASSERT_EQ(MS_OrderFields(ctx, 1, 2), 0);
  EXPECT_EQ(describe(ctx, 1), "double 3x1 [2 1 3]");
}

TEST_F(StructuresTest, OrderFieldsSortsSignedBytesAndPrefixesFirst) {
  // Byte 0xE9 is negative as a signed byte: it sorts before the ASCII letters.
  pushStruct(ctx, {{"ab", 1}, {"a", 2}, {"\xe9", 3}, {"B", 4}});
  ASSERT_EQ(MS_OrderFields(ctx, 1, 1), 0);
  // Order: 0xE9 (negative) before 'B' (66) before 'a' (97) before "ab", since a name that is a
  // prefix of another sorts first.
  EXPECT_EQ(describe(ctx), "struct (\xe9 B a ab) {3 4 2 1}");
}

// The last argument picks the direction: 1 turns the struct array at that index into cells with
// the field count as the first dim (2 fields x 1x2 gives 2x2); 0 restores the struct with its
// names. Asking for a struct when the value is already one gives 43.
TEST_F(StructuresTest, StructArrayAndCellsConvertBothWays) {
  pushPairArray(ctx);
  ASSERT_EQ(ConvertStructCellArray(ctx, 0, 1), 0);
  EXPECT_EQ(describe(ctx), "cell 2x2 {1 3 2 4}");
  ASSERT_EQ(ConvertStructCellArray(ctx, 0, 0), 0);
  EXPECT_EQ(describe(ctx), "struct 1x2 (a b) {{1 3} {2 4}}");
  EXPECT_EQ(ConvertStructCellArray(ctx, 0, 0), 43);
}

TEST_F(StructuresTest, CellGainsItsThirdDimensionAboveOtherValues) {
  // The hidden element grows by one unit: the value above it must move with it.
  pushCells(ctx, {2, 2}, {1, 2, 3, 4});
  pushRow(ctx, {7, 8});
  // The 2x2 cells at index 1 become a 1x2 struct of 2 fields, and the row above must still read
  // back unchanged.
  ASSERT_EQ(ConvertStructCellArray(ctx, 1, 0), 0);
  EXPECT_EQ(describe(ctx, 0), "double 1x2 [7 8]");
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[4] = {};
  // 's' asks for the struct view of the value at index 1, reporting its dims and field count.
  ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 1, 's', &nd, dims, &numel, &nfields, nullptr), 0);
  EXPECT_EQ(dimsText(nd, dims) + " " + std::to_string(nfields), "1x2 2");
  ASSERT_EQ(ConvertStructCellArray(ctx, 1, 1), 0);
  EXPECT_EQ(describe(ctx, 1), "cell 2x2 {1 2 3 4}");
  EXPECT_EQ(describe(ctx, 0), "double 1x2 [7 8]");
}

// The empty name in the second pair fails with 204. All four arguments stay in their order, "a" at
// the bottom and 2 on top.
TEST_F(StructuresTest, ErrorsLeaveTheArgumentsInPlace) {
  pushText(ctx, "a");
  pushRow(ctx, {1});
  pushText(ctx, "");
  pushRow(ctx, {2});
  EXPECT_EQ(MS_Struct(ctx, 4), 204);
  EXPECT_EQ(stackDepth(ctx), 4);
  EXPECT_EQ(describe(ctx, 3), "char 1x1 [97]");
  EXPECT_EQ(describe(ctx, 0), "2");
}

TEST_F(StructuresTest, FullDataStackGivesOverflow) {
  pushStruct(ctx, {{"a", 1}});
  pushText(ctx, "a");
  leaveFreeUnits(ctx, 0);
  // With no free unit left, getfield has no room for its result and returns status 3.
  KRN_RollObjectsN(ctx, 3, 2); // the filler at the bottom
  EXPECT_EQ(MS_GetField(ctx), 3);
}

} // namespace

namespace {

// Objects: class C holds an embedded parent object of class P {pf: 1} and its own field
// own: 2. Fields are reached from the methods of C (all of them) and of P (P's part only).
class ObjectFieldTest : public EngineTest {
protected:
  // Class ids that KRNAddName assigns in SetUp, later written into frames and descriptors.
  int32_t clsC = 0, clsP = 0;

  // The base workspace supplies the current frame, whose classId runAs changes.
  void SetUp() override {
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    ASSERT_GE(ctx->currentFrame, 0);
    ASSERT_EQ(KRNAddName(ctx, "C", 1, 32, &clsC), 0);
    ASSERT_EQ(KRNAddName(ctx, "P", 1, 32, &clsP), 0);
  }
  // The class of the running frame decides which fields getfield and setfield may reach; 0 is code
  // outside any method.
  void runAs(int32_t cls) { KRNFrameAt(ctx, ctx->currentFrame)->classId = cls; }
  // Starts from an empty struct, adds the P-tagged struct as field "P" and the value 2 as field
  // "own", then tags the whole as C. The parent part is thus a field named by its class. Each
  // name's length goes with its bytes.
  void pushObject() {
    ASSERT_EQ(KRN_MakeList(ctx, 0, false, bytes(""), 0), 0);
    pushStruct(ctx, {{"pf", 1}});
    ctx->descBase[ctx->descTop - 1] = static_cast<uint32_t>(clsP);
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, bytes("P"), 1), 0);
    ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, bytes("own"), 3), 0);
    ctx->descBase[ctx->descTop - 1] = static_cast<uint32_t>(clsC);
  }
  // getfield(object on top, name) on a copy; the result's text, or the error code.
  std::string get(const char *name) {
    // Works on a copy of the top value, so the object stays on top for the next call.
    EXPECT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
    pushText(ctx, name);
    const int32_t rc = MS_GetField(ctx);
    if (rc != 0) {
      // A failed getfield leaves its two arguments, the copy and the name, so both are removed; on
      // success one result is removed.
      KRN_RemoveObjects(ctx, 0, 2);
      return "error " + std::to_string(rc);
    }
    std::string s = describe(ctx);
    KRN_RemoveObjects(ctx, 0, 1);
    return s;
  }
  // Pushes the name and value above the object and returns setfield's status only; the test reads
  // the changed object from the top afterward.
  int32_t set(const char *name, std::initializer_list<double> row) {
    pushText(ctx, name);
    pushRow(ctx, row);
    return MS_SetField(ctx);
  }
};

// Outside methods both getfield and setfield fail with 40.
TEST_F(ObjectFieldTest, OutsideMethodsFieldsArePrivate) {
  pushObject();
  runAs(0);
  EXPECT_EQ(get("own"), "error 40");
  const uint32_t top = ctx->descTop;
  EXPECT_EQ(set("own", {5}), 40);
  EXPECT_EQ(ctx->descTop, top + 6); // the arguments stay: object, name and value
}

// C's methods reach "own", get 39 for an unknown name, can add new fields, and the result stays an
// object.
TEST_F(ObjectFieldTest, MethodsOfTheClassReachEveryField) {
  pushObject();
  runAs(clsC);
  EXPECT_EQ(get("own"), "2");
  EXPECT_EQ(get("nosuch"), "error 39");
  ASSERT_EQ(set("own", {7, 8}), 0);
  EXPECT_EQ(get("own"), "double 1x2 [7 8]");
  ASSERT_EQ(set("extra", {9}), 0);
  EXPECT_EQ(get("extra"), "9");
  EXPECT_EQ(KRN_IsObject(ctx, 0), 1);
}

// From P's methods "pf" is readable, while "own" is reported as absent (39), not as private (40).
TEST_F(ObjectFieldTest, ParentMethodsReachTheirPartOnly) {
  pushObject();
  runAs(clsP);
  EXPECT_EQ(get("pf"), "1");
  EXPECT_EQ(get("own"), "error 39");
  // The parent's part grows: the enclosing element follows, the fields after it stay readable.
  ASSERT_EQ(set("pf", {1, 2, 3}), 0);
  EXPECT_EQ(get("pf"), "double 1x3 [1 2 3]");
  runAs(clsC);
  EXPECT_EQ(get("own"), "2");
  EXPECT_EQ(get("P"), "other"); // the parent object itself, a field named by its class
}

} // namespace

namespace {

// Uses the fixture's own block and ctx, with no extra state.
class ManyFieldsTest : public EngineTest {};

// A struct of n fields named alternately "b" and "a", field i holding i.
void pushAlternating(KRNContext *ctx, int32_t n) {
  // Each value is added under its name, one call per field: even i is named "b", odd i "a".
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, bytes(""), 0), 0);
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_EQ(KRN_PushReal(ctx, i), 0);
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, bytes(i % 2 ? "a" : "b"), 1), 0);
  }
}

// Reads the double held by field k (counted from 1, as in fieldValue(ctx, 1)) of the struct on
// top. The layout gives the element's position in 8-byte words, and the value is read two words
// past it.
double fieldValue(KRNContext *ctx, int32_t k) {
  const uint8_t *data = krn::dataAt(ctx, 0);
  const int64_t at = krn::elementOffset(data, krn::sizeAt(ctx, 0), k);
  EXPECT_GE(at, 0);
  double v = 0;
  std::memcpy(&v, data + 8 * (at + 2), 8);
  return v;
}

TEST_F(ManyFieldsTest, OrderFieldsOfManyFieldsStaysFast) {
  // Equal names keep their order: all "a" fields (odd values) first, then the "b" ones.
  block.create(1 << 25);
  // Names alternate, so 20000 "a" fields hold 1, 3, ..., 39999 and 20000 "b" fields hold 0, ...,
  // 39998.
  const int32_t n = 40000;
  pushAlternating(ctx, n);
  ASSERT_EQ(MS_OrderFields(ctx, 1, 1), 0);
  // After sorting, field 1 is 1 and field n/2 is 39999 (the last "a"); field n/2 + 1 is 0 and
  // field n is 39998.
  EXPECT_EQ(fieldValue(ctx, 1), 1);
  EXPECT_EQ(fieldValue(ctx, n / 2), n - 1);
  EXPECT_EQ(fieldValue(ctx, n / 2 + 1), 0);
  EXPECT_EQ(fieldValue(ctx, n), n - 2);
  // A reversed order given as indices.
  double *p = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, n, &p, nullptr), 0);
  // p[i] = n - i picks old fields from last to first: new field 1 is old field n (39998), new
  // field n is old field 1 (1).
  for (int32_t i = 0; i < n; ++i) p[i] = n - i;
  ASSERT_EQ(MS_OrderFields(ctx, 2, 1), 0);
  EXPECT_EQ(fieldValue(ctx, 1), n - 2);
  EXPECT_EQ(fieldValue(ctx, n), 1);
}

TEST_F(ManyFieldsTest, OrderFieldsErrorsLeaveTheArguments) {
  pushAlternating(ctx, 3);
  pushRow(ctx, {1, 3, 3});
  const uint32_t top = ctx->descTop, dataTop = ctx->dataTop;
  // The repeated index 3 fails with 107 even with nargout 2, and neither the descriptor top nor
  // the data top moves.
  EXPECT_EQ(MS_OrderFields(ctx, 2, 2), 107);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(ctx->dataTop, dataTop);
}

} // namespace

namespace {

// Repeated names stay separate fields in pair order: there are k elements, field 1 holds 0, field
// k holds k - 1, and the last two are named "b" then "a".
TEST_F(ManyFieldsTest, StructOfManyPairsKeepsTheirOrder) {
  block.create(1 << 24);
  const int32_t k = 20000;
  for (int32_t i = 0; i < k; ++i) {
    pushText(ctx, i % 2 ? "a" : "b");
    ASSERT_EQ(KRN_PushReal(ctx, i), 0);
  }
  ASSERT_EQ(MS_Struct(ctx, 2 * k), 0);
  EXPECT_EQ(krn::countElements(krn::dataAt(ctx, 0), krn::sizeAt(ctx, 0)), k);
  EXPECT_EQ(fieldValue(ctx, 1), 0);
  EXPECT_EQ(fieldValue(ctx, k), k - 1);
  EXPECT_EQ(fieldNames(ctx, k - 1, 2), "b a");
}

} // namespace

namespace {

// With no free units, rmfield still gives the same result as the "rmfield list" case that had
// room.
TEST_F(StructuresTest, RmfieldWithoutScratchSweepsOncePerName) {
  pushStruct(ctx, {{"a", 1}, {"b", 2}, {"c", 3}});
  pushNames(ctx, {"c", "a"});
  leaveFreeUnits(ctx, 0);
  KRN_RollObjectsN(ctx, 3, 2); // the filler at the bottom
  ASSERT_EQ(MS_RmField(ctx), 0);
  EXPECT_EQ(describe(ctx), "struct (b) {2}");
}

} // namespace
