// Value display of lists, structs, cell arrays, struct arrays, free lists, objects, function
// values and binary data, and the array descriptions of AppendArrayType.
#include <functional>

#include "display_fixture.h"
#include "runtime/error_codes.h"

namespace {

// Expected is the whole text that show produces for the value, newline included.
struct Case {
  const char *name;
  std::function<void(DisplayTest *)> push;
  const char *expected;
};

// Adds a table runner and pushers for function references, binary data, cell arrays and struct
// arrays.
class DisplayCompositeTest : public DisplayTest {
public:
  // The depth is taken before the push and must return to it. A successful show therefore removes
  // the value it printed, and each case starts from the depth the previous one left.
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      const int before = depth();
      c.push(this);
      EXPECT_EQ(show(), c.expected);
      EXPECT_EQ(depth(), before);
    }
  }
  // Builds the layout that display reads: a 2-byte name length, a 2-byte library number of 0, the
  // name bytes and a closing zero. That makes len + 5 bytes in all, so "sin" takes 8.
  void functionRef(const char *name) {
    void *data = nullptr;
    const uint16_t len = static_cast<uint16_t>(std::strlen(name));
    ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagFunctionRef, len + 5u, &data), 0);
    uint8_t *p = static_cast<uint8_t *>(data);
    const uint16_t lib = 0;
    std::memcpy(p, &len, 2);
    std::memcpy(p + 2, &lib, 2);
    std::memcpy(p + 4, name, len);
    p[4 + len] = 0;
  }
  // Leaves the 8 data bytes unset, so the display of such a value depends only on its tag.
  void binary(uint32_t tag) {
    void *data = nullptr;
    ASSERT_EQ(KRN_PushBinaryData(ctx, tag, 8, &data), 0);
  }
  void cells(std::vector<int32_t> dims) {
    ASSERT_EQ(KRN_PushNewCellArray(ctx, static_cast<int32_t>(dims.size()), dims.data()), 0);
  }
  // A struct array of n structs with fields a and b.
  void structArray(int n, bool column) {
    for (int i = 0; i < n; ++i) {
      emptyStruct();
      real(i);
      field("a");
      real(-i);
      field("b");
    }
    list(n);
    ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
    if (!column) {
      const int32_t dims[2] = {1, n};
      ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, dims), 0);
    }
  }
};

// Each element shows as a short text on one line. Scalars are printed and strings quoted, while a
// matrix shows as its kind and size, such as "real 1x3".
TEST_F(DisplayCompositeTest, ListsShowOneLineOfElementTexts) {
  run({
      {"numbers, string, row",
       [](DisplayTest *t) {
         t->real(1);
         t->text("ab");
         t->matrix(1, 3, {1, 2, 3});
         t->list(3);
       },
       " {1,'ab',real 1x3}\n"},
      {"empty", [](DisplayTest *t) { t->list(0); }, " {}\n"},
      {"complex scalar and matrix",
       [](DisplayTest *t) {
         t->complex(1, 2);
         t->matrix(2, 3, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
         t->list(2);
       },
       " {1+2j,complex 2x3}\n"},
      {"empty double and long string",
       [](DisplayTest *t) {
         ASSERT_EQ(KRN_PushEmptyArray(t->ctx), 0);
         // The 21-character string shows as a char array description, while the 20-character one
         // is still quoted in full.
         t->text("abcdefghijklmnopqrstu");
         t->text("abcdefghijklmnopqrst");
         t->text("");
         t->list(4);
       },
       " {[],1x21 char array,'abcdefghijklmnopqrst',''}\n"},
      {"control characters and two-row text",
       [](DisplayTest *t) {
         // A tab prints as '?', and a text of two rows shows only as its size.
         t->text("a\tb");
         t->chars({2, 2}, "abcd");
         t->list(2);
       },
       " {'a?b',2x2 char array}\n"},
      {"integer and single scalars",
       [](DisplayTest *t) {
         // Integer and single scalars carry their class after the number. A complex single adds
         // "(single)" after both parts.
         t->ints<int8_t>({1, 1}, false, {5});
         t->ints<uint8_t>({1, 1}, true, {200});
         t->single({1, 1}, {2});
         t->single({1, 1}, {1.5f}, {-1});
         t->list(4);
       },
       " {5int8,200uint8,2single,1.5-1j (single)}\n"},
      {"typed arrays",
       [](DisplayTest *t) {
         // Typed arrays show their size and class. The double and single arrays both show as plain
         // "array", and a 1x1 logical shows as true.
         t->ints<int16_t>({2, 2}, false, {1, 2, 3, 4});
         t->ints<uint32_t>({1, 3}, true, {1, 2, 3});
         t->ndDouble({2, 3, 2}, std::vector<double>(12, 0));
         t->single({1, 2}, {1, 2});
         t->logical({1, 2}, {1, 0});
         t->logical({1, 1}, {1});
         t->list(6);
       },
       " {2x2 int16 array,1x3 uint32 array,2x3x2 array,1x2 array,1x2 logical array,true}\n"},
      {"nested values",
       [](DisplayTest *t) {
         // An empty list prints as {}, but a non-empty list, a struct, a cell array and an object
         // print only as their kind.
         t->list(0);
         t->real(1);
         t->list(1);
         t->emptyStruct();
         static_cast<DisplayCompositeTest *>(t)->cells({2, 2});
         t->emptyStruct();
         t->makeObject("Quat");
         t->list(5);
       },
       " {{},list,struct,cell,Quat object}\n"},
      {"function values and binary data",
       [](DisplayTest *t) {
         // A function reference shows its name after @, an inline function shows as inline, and
         // raw bytes show as bin.
         static_cast<DisplayCompositeTest *>(t)->functionRef("sin");
         static_cast<DisplayCompositeTest *>(t)->binary(KRNTagInlineFunction);
         static_cast<DisplayCompositeTest *>(t)->binary(KRNTagRawBytes);
         t->list(3);
       },
       " {@sin,inline,bin}\n"},
      {"struct array element",
       [](DisplayTest *t) {
         static_cast<DisplayCompositeTest *>(t)->structArray(2, false);
         t->list(1);
       },
       " {1x2 struct array (2 fields)}\n"},
  });
}

TEST_F(DisplayCompositeTest, ListElementsFollowTheLetterUnchanged) {
  // In the '+' format zero prints as a space and any non-zero value as '+', including the complex
  // 0+1j.
  setFormat('+', 4);
  real(0);
  real(-3);
  complex(0, 1);
  list(3);
  EXPECT_EQ(show(), " { ,+,+}\n");
  setFormat('e', 2);
  // With two digits, 12345 prints as 1.23e4.
  real(12345);
  list(1);
  EXPECT_EQ(show(), " {1.23e4}\n");
  // The whole-number rule of matrices does not apply inside a list.
  setFormat('f', 4);
  real(2);
  list(1);
  EXPECT_EQ(show(), " {2.0000}\n");
}

// A struct shows one line per field, "name: text", using the same short texts as list elements.
TEST_F(DisplayCompositeTest, StructsObjectsAndArrays) {
  run({
      {"struct",
       [](DisplayTest *t) {
         t->emptyStruct();
         t->real(1);
         t->field("a");
         t->text("hi");
         t->field("b");
       },
       "a: 1\nb: 'hi'\n"},
      {"empty struct", [](DisplayTest *t) { t->emptyStruct(); }, " (empty struct)\n"},
      {"nested struct",
       [](DisplayTest *t) {
         t->emptyStruct();
         t->emptyStruct();
         t->field("inner");
         t->matrix(2, 2, {1, 2, 3, 4});
         t->field("m");
       },
       "inner: struct\nm: real 2x2\n"},
      {"object",
       [](DisplayTest *t) {
         // An object shows a header line naming its class, then its fields.
         t->emptyStruct();
         t->real(5);
         t->field("v");
         t->makeObject("Quat");
       },
       " Quat object\nv: 5\n"},
      {"object holding its parent object",
       [](DisplayTest *t) {
         t->emptyStruct();
         t->emptyStruct();
         t->real(2);
         t->field("w");
         t->makeObject("Base");
         t->field("Base");
         t->text("q");
         t->field("name");
         t->makeObject("Derived");
       },
       " Derived object\nBase: Base object\nname: 'q'\n"},
      {"free list inside a list",
       [](DisplayTest *t) {
         // A free list nested in a list shows only as the phrase free list.
         t->real(1);
         t->list(1);
         t->setKind(KRNListFree);
         t->list(1);
       },
       " {free list}\n"},
      {"empty object",
       [](DisplayTest *t) {
         // An object with no fields still prints its header, followed by {}.
         t->emptyStruct();
         t->makeObject("Empty");
       },
       " Empty object\n {}\n"},
      {"cell array", [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->cells({3, 2}); },
       "3x2 cell array\n"},
      {"1x1 cell array", [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->cells({1, 1}); },
       "1x1 cell array\n"},
      {"3-D cell array",
       [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->cells({1, 2, 3}); },
       "1x2x3 cell array\n"},
      {"struct array",
       [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->structArray(2, true); },
       "2x1 struct array (2 fields)\n"},
      {"free list",
       [](DisplayTest *t) {
         // At the top level a free list prints its elements without braces or a leading space. An
         // empty one prints nothing at all.
         t->real(1);
         t->text("x");
         t->list(2);
         t->setKind(KRNListFree);
       },
       "1,'x'\n"},
      {"empty free list",
       [](DisplayTest *t) {
         t->list(0);
         t->setKind(KRNListFree);
       },
       ""},
      {"function reference",
       [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->functionRef("mylib_fn"); },
       "@mylib_fn\n"},
      {"inline function",
       [](DisplayTest *t) { static_cast<DisplayCompositeTest *>(t)->binary(KRNTagInlineFunction); },
       "<inline function>\n"},
  });
}

TEST_F(DisplayCompositeTest, ValuesWithoutATextOfTheirOwnAnswerWrongType) {
  // Loose layout is turned on so that the only text written is its blank line.
  format().loose = 1;
  for (uint32_t tag : {uint32_t{KRNTagRawBytes}, uint32_t{KRNTagFirstExtension + 3}}) {
    SCOPED_TRACE(tag);
    binary(tag);
    const int before = depth();
    // Raw bytes and an extension tag have no text of their own. Show answers the
    // wrong-argument-types code and leaves the value, so it is removed by hand below.
    EXPECT_EQ(show(KRNErrWrongArgTypes), "\n"); // only the loose layout's blank line
    EXPECT_EQ(depth(), before);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(DisplayCompositeTest, LongListsFlushWithoutBreakingTheLine) {
  for (int i = 0; i < 200; ++i) real(i);
  list(200);
  std::string expected = " {";
  for (int i = 0; i < 200; ++i) expected += std::to_string(i) + (i < 199 ? "," : "}\n");
  // Shown with the whole free data stack, then with a buffer of 100 bytes.
  ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  EXPECT_EQ(show(), expected);
  const uint32_t freeUnits = ctx->dataCapacity - ctx->dataTop;
  // One unit is 8 bytes, so leaving 13 free units gives 104 bytes of scratch.
  ctx->dataCapacity -= freeUnits - 13; // 104 bytes of scratch
  cap.writes = 0;
  EXPECT_EQ(show(), expected);
  // More than 10 writes show that the 200 elements were flushed in pieces, yet no line break was
  // added between them.
  EXPECT_GT(cap.writes, 10);
}

TEST_F(DisplayCompositeTest, FreeListsBreakTheLineAtEachBufferFull) {
  for (int i = 0; i < 40; ++i) real(1000 + i);
  list(40);
  setKind(KRNListFree);
  const uint32_t freeUnits = ctx->dataCapacity - ctx->dataTop;
  // Each "10xx," is 5 bytes. Fourteen elements make 70 bytes, short of 74, so the flush comes
  // after the fifteenth (75 bytes). That makes 76 characters per line with the newline.
  ctx->dataCapacity -= freeUnits - 13; // 104 bytes: a flush once 74 bytes are gathered
  const std::string text = show();
  EXPECT_EQ(text.substr(0, 76), "1000,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,1014,\n");
  EXPECT_EQ(text.substr(76, 76), "1015,1016,1017,1018,1019,1020,1021,1022,1023,1024,1025,1026,1027,1028,1029,\n");
  // The last 10 elements print without a trailing comma and end the line.
  EXPECT_EQ(text.substr(152), "1030,1031,1032,1033,1034,1035,1036,1037,1038,1039\n");
}

TEST_F(DisplayCompositeTest, ASmallScratchShowsOnlyAPhrase) {
  struct Small { const char *name; std::function<void(DisplayCompositeTest *)> push; const char *expected; };
  const Small cases[] = {
      {"list", [](DisplayCompositeTest *t) { t->real(1); t->list(1); }, " list\n"},
      {"struct", [](DisplayCompositeTest *t) { t->emptyStruct(); t->real(1); t->field("a"); }, " struct\n"},
      {"cell", [](DisplayCompositeTest *t) { t->cells({1, 1}); }, " cell\n"},
      {"struct array", [](DisplayCompositeTest *t) { t->structArray(2, true); }, " struct array\n"},
      {"free list", [](DisplayCompositeTest *t) { t->real(1); t->list(1); t->setKind(KRNListFree); }, " free list\n"},
      {"object", [](DisplayCompositeTest *t) { t->emptyStruct(); t->real(1); t->field("a"); t->makeObject("Quat"); }, " Quat object\n\n"},
  };
  for (const Small &c : cases) {
    SCOPED_TRACE(c.name);
    c.push(this);
    const uint32_t saved = ctx->dataCapacity;
    // Twelve units of 8 bytes give 96 bytes. With that little room, a composite value prints only
    // its phrase, and an object adds an empty line.
    ctx->dataCapacity = ctx->dataTop + 12; // 96 bytes of scratch
    EXPECT_EQ(show(), c.expected);
    // The room is restored so that the next case builds its value normally. These values are never
    // removed and pile up on the stack.
    ctx->dataCapacity = saved;
  }
}

TEST_F(DisplayCompositeTest, AbortDuringAStructLeavesItOnTheStack) {
  emptyStruct();
  for (const char *name : {"a", "b", "c"}) {
    real(1);
    field(name);
  }
  // The abort hook stops the display partway through the fields. The text ends after b's value
  // without a newline, and the halted code is returned.
  abort.stopAt = 2;
  const int before = depth();
  EXPECT_EQ(show(KRNErrHalted), "a: 1\nb: 1");
  // A halted show leaves the struct where it was.
  EXPECT_EQ(depth(), before);
}

// ---- Array descriptions ----

struct TypeCase {
  int32_t type;
  int32_t isUnsigned, isLogical, isChar;
  std::vector<int32_t> dims;
  int32_t nFields;
  const char *expected;
};

// A 1x1 value has no size in its text; it gets a leading space and "number" or "logical value"
// instead. The field count reads "1 field" but "0 field", and no dimensions at all give " array".
TEST(AppendArrayTypeTest, DescribesEveryClass) {
  const TypeCase cases[] = {
      {1, 0, 0, 0, {2, 3}, -1, "2x3 int8 array"},
      {2, 1, 0, 0, {2, 3}, -1, "2x3 uint16 array"},
      {4, 0, 0, 0, {1, 5}, -1, "1x5 int32 array"},
      {8, 1, 0, 0, {4, 1}, -1, "4x1 uint64 array"},
      {3, 0, 0, 0, {2, 2}, -1, "2x2 ??? array"},
      {0, 0, 0, 0, {2, 3, 2}, -1, "2x3x2 array"},
      {kArrayTypeSingle, 0, 0, 0, {2, 2}, -1, "2x2 single array"},
      {2, 1, 0, 1, {1, 30}, -1, "1x30 char array"},
      {1, 1, 1, 0, {0, 0}, -1, "0x0 logical array"},
      {0, 0, 0, 0, {1, 1}, -1, " number"},
      {1, 0, 0, 0, {1, 1}, -1, " int8 number"},
      {1, 1, 1, 0, {1, 1}, -1, " logical value"},
      {kArrayTypeCell, 0, 0, 0, {1, 1}, -1, "1x1 cell array"},
      {kArrayTypeStruct, 0, 0, 0, {1, 2}, 3, "1x2 struct array (3 fields)"},
      {kArrayTypeStruct, 0, 0, 0, {1, 1}, 1, "1x1 struct array (1 field)"},
      {kArrayTypeStruct, 0, 0, 0, {2, 1}, 0, "2x1 struct array (0 field)"},
      {0, 0, 0, 0, {}, -1, " array"},
  };
  for (const TypeCase &c : cases) {
    uint8_t buf[80];
    int32_t pos = 0;
    // The description is written at pos, and pos is advanced past it. The test compares exactly
    // the bytes from 0 to pos.
    AppendArrayType(buf, sizeof buf, &pos, c.type, c.isUnsigned, c.isLogical, c.isChar,
                    static_cast<int32_t>(c.dims.size()), c.dims.data(), c.nFields);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos)), c.expected);
  }
}

TEST(AppendArrayTypeTest, StopsWhenRoomRunsOut) {
  const int32_t dims[4] = {1000, 2000, 3000, 4000};
  uint8_t buf[64];
  struct RoomCase { int32_t start; int32_t size; const char *expected; };
  // Every expected text starts at 0. Under 20 bytes of room nothing is written. With 22 bytes, the
  // dimensions end in "..." and the noun is cut to fit.
  const RoomCase cases[] = {
      {0, 19, ""},                          // fewer than 20 bytes: nothing
      {0, 22, "1000x2000x3000x... array"},  // cut by the 10-byte rule, the noun by the size
      {0, 64, "1000x2000x3000x4000 array"},
  };
  for (const RoomCase &c : cases) {
    SCOPED_TRACE(c.size);
    int32_t pos = c.start;
    AppendArrayType(buf, c.size, &pos, 0, 0, 0, 0, 4, dims, -1);
    // The write never passes the size it is given, so only the prefix of the expected text up to
    // pos is compared.
    EXPECT_LE(pos, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos)),
              std::string(c.expected).substr(0, static_cast<size_t>(pos)));
  }
}

} // namespace
