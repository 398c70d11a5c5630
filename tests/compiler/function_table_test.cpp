// Tests of the user-function table and the code area: records made by headers, growth of the
// table, removal and compaction of compiled code, clearing, and the compile-on-demand step up to
// the compiler's entry point.
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "runtime/frames.h"
#include "tests/runtime/hook_fixture.h"

namespace {

class FunctionTableTest : public HookTest {
protected:
  // The 64K block is created before the error table is added.
  void SetUp() override {
    block.create(64 * 1024);
    addErrorTable();
  }

  // sandboxed sets the record's sandboxed bit on a new record; otherLib names a library whose
  // public record may be taken over.
  int32_t add(const char *name, int32_t lib = 0, uint8_t isPrivate = 0, const char *cls = nullptr,
              uint8_t sandboxed = 0, int32_t otherLib = 0) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, static_cast<int32_t>(std::strlen(name)), cls,
                                    cls ? static_cast<int32_t>(std::strlen(cls)) : 0, lib,
                                    isPrivate, sandboxed, otherLib, &index),
              0);
    return index;
  }

  int32_t library(const char *name) {
    int32_t index = -1;
    EXPECT_EQ(KRN_AddLibrary(ctx, name, -1, 1, &index), 0);
    return index;
  }

  // Places a fake compiled function of n words (a code header, then fill words) for record index
  // at the code top, as the compiler would.
  uint32_t fakeCompile(int32_t index, uint16_t n, uint16_t fill) {
    const uint32_t start = (ctx->codeTop + 3) & ~3u;
    for (uint16_t k = 0; k < n; ++k) ctx->codeBase[start + k] = k < 4 ? 0 : fill;
    ctx->codeBase[start + 2] = 1; // nargin
    KRNRecordAt(ctx, index)->code = static_cast<int32_t>(start);
    ctx->codeTop = start + ((n + 3u) & ~3u);
    return start;
  }

  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }

  // Returns the name at offset, or an empty string when the offset gives no characters.
  std::string nameOf(int32_t offset) {
    int32_t len = 0;
    const char *chars = KRNNameAt(ctx, offset, &len);
    return chars ? std::string(chars, static_cast<size_t>(len)) : std::string();
  }
};

TEST_F(FunctionTableTest, ANewContextHoldsOnlyTheBaseLibrary) {
  EXPECT_EQ(ctx->functionCount, 1);
  // The record table lies below the code, with 8 units for each of the maxFunctions records, so
  // the code starts right after it.
  EXPECT_EQ(ctx->codeTop, 8u * static_cast<uint32_t>(ctx->maxFunctions));
  const KRNFunctionRecord *r = KRNRecordAt(ctx, 0);
  EXPECT_EQ(r->name, 0);
  EXPECT_EQ(r->info, 0u);
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(r->owner, 0);
  // The free gap is the code size minus the code top minus one.
  EXPECT_EQ(KRNCodeFreeGap(ctx), static_cast<int64_t>(ctx->codeSize) - ctx->codeTop - 1);
}

TEST_F(FunctionTableTest, HeadersMakeDeclaredRecords) {
  const int32_t lib = library("lib");
  const int32_t f = add("f", lib);
  const int32_t m = add("m", lib, 1, "C", 1);
  // The base library is 0 and lib is 1, so the headers take 2 and 3.
  EXPECT_EQ(f, 2);
  EXPECT_EQ(m, 3);
  const KRNFunctionRecord *rf = KRNRecordAt(ctx, f);
  EXPECT_EQ(nameOf(rf->name), "f");
  // info holds the library index, and code -1 marks a declared record that was never compiled.
  EXPECT_EQ(rf->info, static_cast<uint32_t>(lib));
  EXPECT_EQ(rf->code, -1);
  EXPECT_EQ(rf->owner, 0);
  const KRNFunctionRecord *rm = KRNRecordAt(ctx, m);
  // The private and sandboxed bits are ORed onto the library index, and owner holds the class name
  // offset.
  EXPECT_EQ(rm->info, KRNRecordPrivateBit | KRNRecordSandboxedBit | static_cast<uint32_t>(lib));
  EXPECT_EQ(nameOf(rm->owner), "C");
  EXPECT_EQ(ctx->functionCount, 4);
}

TEST_F(FunctionTableTest, AHeaderSeenAgainOnlyChangesThePrivateBit) {
  const int32_t f = add("f");
  KRNRecordAt(ctx, f)->code = 0;
  // Seeing the header again returns the same record, sets its private bit and keeps its code.
  EXPECT_EQ(add("f", 0, 1), f);
  EXPECT_EQ(KRNRecordAt(ctx, f)->info, KRNRecordPrivateBit);
  EXPECT_EQ(KRNRecordAt(ctx, f)->code, 0);
  EXPECT_EQ(add("f", 0, 0, nullptr, 1), f); // the sandboxed bit of an existing record stays
  EXPECT_EQ(KRNRecordAt(ctx, f)->info, 0u);
  EXPECT_NE(add("f", 0, 0, "C"), f); // another class is another function
  // The count is the base library, f, and f of class C.
  EXPECT_EQ(ctx->functionCount, 3);
}

TEST_F(FunctionTableTest, OtherLibMovesAPublicRecordIntoTheLibrary) {
  const int32_t a = library("a");
  const int32_t b = library("b");
  const int32_t f = add("f", b);
  // The public record f in b is returned, now in library a with the sandboxed bit.
  EXPECT_EQ(add("f", a, 0, nullptr, 1, b), f);
  EXPECT_EQ(KRNRecordAt(ctx, f)->info, KRNRecordSandboxedBit | static_cast<uint32_t>(a));
  // A private header never takes over another library's record.
  const int32_t g = add("g", b);
  // The private header gets a new record, and g stays in b.
  EXPECT_NE(add("g", a, 1, nullptr, 0, b), g);
  EXPECT_EQ(KRNRecordAt(ctx, g)->info, static_cast<uint32_t>(b));
}

TEST_F(FunctionTableTest, NameErrorsLeaveTheTableUnchanged) {
  struct Case {
    const char *name;
    const char *cls;
    int32_t code;
  } cases[] = {
      {"", nullptr, 204},
      {"a23456789012345678901234567890123", nullptr, 205},
      {"f", "C23456789012345678901234567890123", 205},
  };
  // The empty name gives 204, and 33-character function or class names give 205; the table stays
  // at just the base library.
  for (const Case &c : cases) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, c.name, static_cast<int32_t>(std::strlen(c.name)), c.cls,
                                    c.cls ? static_cast<int32_t>(std::strlen(c.cls)) : 0, 0, 0, 0, 0,
                                    &index),
              c.code)
        << c.name;
    EXPECT_EQ(ctx->functionCount, 1);
  }
  int32_t index = -1;
  EXPECT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, 7, 0, 0, 0, &index), 12)
      << "library 7 does not exist";
  // 32 characters is the limit.
  EXPECT_GE(add("a2345678901234567890123456789012"), 1);
}

// The first record gets compiled code and lib gets a use list, so there is something that must
// move when the table grows.
TEST_F(FunctionTableTest, AFullTableGrowsOnlyWhileNoCodeRuns) {
  const int32_t lib = library("lib");
  const int32_t first = add("first", lib);
  const uint32_t start = fakeCompile(first, 10, 0x1234);
  int32_t cap = 0;
  ASSERT_EQ(ResolveUse(ctx, lib, "use other", 9, 1, 0, 0), 0);
  ASSERT_NE(KRNUseList(ctx, lib, &cap), nullptr);
  const int32_t listAt = KRNRecordAt(ctx, lib)->code;
  for (int32_t i = ctx->functionCount; i < ctx->maxFunctions; ++i)
    add(("f" + std::to_string(i)).c_str(), lib);
  ASSERT_EQ(ctx->functionCount, ctx->maxFunctions);

  // While codeRef is set, code may not move, so a full table gives 198.
  ctx->codeRef = 1; // code runs: the code may not move
  int32_t index = -1;
  EXPECT_EQ(AddUserFunctionHeader(ctx, "late", 4, nullptr, 0, lib, 0, 0, 0, &index), 198);
  EXPECT_EQ(ctx->functionCount, ctx->maxFunctions);

  ctx->codeRef = 0;
  const int32_t oldMax = ctx->maxFunctions;
  // The table grows by a 256th of the free gap, and by at least 2 records. Everything above the
  // table shifts up 8 units per new record; for g = 3, that is 24 units.
  int64_t g = KRNCodeFreeGap(ctx) / 256;
  if (g < 2) g = 2;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "late", 4, nullptr, 0, lib, 0, 0, 0, &index), 0);
  EXPECT_EQ(index, oldMax);
  EXPECT_EQ(ctx->maxFunctions, oldMax + g);
  // The compiled code and the use list moved with their records.
  EXPECT_EQ(KRNRecordAt(ctx, first)->code, static_cast<int32_t>(start + 8 * g));
  EXPECT_EQ(ctx->codeBase[KRNRecordAt(ctx, first)->code + 4], 0x1234);
  EXPECT_EQ(KRNRecordAt(ctx, lib)->code, listAt + 8 * g);
  const uint16_t *list = KRNUseList(ctx, lib, &cap);
  ASSERT_NE(list, nullptr);
  // The moved use list still holds 16 entries, and entry 1 is a library record.
  EXPECT_EQ(cap, 16);
  EXPECT_EQ(KRNRecordAt(ctx, list[1])->name, KRNRecordLibrary);
}

TEST_F(FunctionTableTest, AFullTableWithoutRoomGives198) {
  for (int32_t i = ctx->functionCount; i < ctx->maxFunctions; ++i)
    add(("f" + std::to_string(i)).c_str());
  // Leave fewer than 16 units between the code top and the name table.
  ctx->codeTop = static_cast<uint32_t>(ctx->codeSize + ctx->nameLowMark / 2 - 10);
  int32_t index = -1;
  EXPECT_EQ(AddUserFunctionHeader(ctx, "late", 4, nullptr, 0, 0, 0, 0, 0, &index), 198);
}

TEST_F(FunctionTableTest, RemovingCompiledCodeCompactsTheArea) {
  const int32_t a = add("a"), b = add("b"), c = add("c");
  // a takes 12 units, b 8 and c 8, laid out in that order.
  const uint32_t sa = fakeCompile(a, 10, 0xaaaa); // 12 units with padding
  const uint32_t sb = fakeCompile(b, 6, 0xbbbb);
  const uint32_t sc = fakeCompile(c, 5, 0xcccc);
  // A global variable record whose word 2 is a heap block index.
  KRNFunctionRecord *v = KRNRecordAt(ctx, ctx->functionCount++);
  *v = {KRNRecordVariable, 0, static_cast<int32_t>(sb), -1};
  const uint32_t top = ctx->codeTop;

  // b and c move down by a's 12 units, b's fill lands where a's code was, and v is left as it is.
  KRNRemoveUserFnDefinition(ctx, a);
  EXPECT_EQ(KRNRecordAt(ctx, a)->code, 0);
  EXPECT_EQ(KRNRecordAt(ctx, b)->code, static_cast<int32_t>(sb - 12));
  EXPECT_EQ(KRNRecordAt(ctx, c)->code, static_cast<int32_t>(sc - 12));
  EXPECT_EQ(ctx->codeTop, top - 12);
  EXPECT_EQ(ctx->codeBase[sa + 4], 0xbbbb);
  EXPECT_EQ(ctx->codeBase[KRNRecordAt(ctx, c)->code + 4], 0xcccc);
  EXPECT_EQ(KRNRecordAt(ctx, 4)->code, static_cast<int32_t>(sb)) << "heap index untouched";

  // c's 5 units take 8 with padding, so only the top drops by 8.
  KRNRemoveUserFnDefinition(ctx, c); // the last code: only the top comes down
  EXPECT_EQ(ctx->codeTop, top - 12 - 8);
  KRNRemoveUserFnDefinition(ctx, c); // not compiled: nothing happens
  EXPECT_EQ(ctx->codeTop, top - 20);
}

TEST_F(FunctionTableTest, RemovingTheLastFunctionRestoresTheCodeTop) {
  const int32_t lib = library("lib");
  const uint32_t top = ctx->codeTop;
  const int32_t f = add("tmp", lib);
  fakeCompile(f, 9, 1);
  // Removes tmp, the last record, and lowers the code top to where it was before tmp was compiled.
  KRN_RemoveLastUserFunction(ctx);
  EXPECT_EQ(ctx->functionCount, f);
  EXPECT_EQ(ctx->codeTop, top);
  KRN_RemoveLastUserFunction(ctx); // the last record is a library: nothing changes
  EXPECT_EQ(ctx->functionCount, f);
}

TEST_F(FunctionTableTest, ClearingForgetsEveryRecordButKeepsTheNames) {
  const int32_t lib = library("lib");
  fakeCompile(add("f", lib), 8, 7);
  const int32_t low = ctx->nameLowMark;
  // Clearing leaves only the base library, resets the code top to the table's end and keeps the
  // name low mark.
  KRN_ClearUserFunctions(ctx);
  EXPECT_EQ(ctx->functionCount, 1);
  EXPECT_EQ(ctx->codeTop, 8u * static_cast<uint32_t>(ctx->maxFunctions));
  EXPECT_EQ(ctx->nameLowMark, low);
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "f", 99, nullptr, 0, 0, 1, nullptr), -1);
  // The next record made is 1 again.
  EXPECT_EQ(add("f"), 1) << "a function is looked for again";
}

TEST_F(FunctionTableTest, CompilingACompiledFunctionIsARedefinition) {
  const int32_t f = add("f");
  fakeCompile(f, 8, 0);
  // A redefinition gives 199, clears errorFunction to -1 and errorLine to 0, and names the
  // function in the message.
  ctx->errorLine = 7;
  EXPECT_EQ(KRNAddUserFunctionById(ctx, f, "function f", 10, 0, 1, 0), 199);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(message(), "Attempt to redefine function 'f'");
}

TEST_F(FunctionTableTest, AFunctionWithoutSourceIsUndefined) {
  const int32_t f = add("nosource");
  // Without source the result is 122, and code becomes 0 to record that the source was looked for.
  EXPECT_EQ(KRNAddUserFunctionById(ctx, f, nullptr, 0, 0, 1, 0), 122);
  EXPECT_EQ(message(), "Undefined function or variable 'nosource'");
  EXPECT_EQ(KRNRecordAt(ctx, f)->code, 0) << "known: its source was looked for";
  EXPECT_EQ(KRNAddUserFunctionById(ctx, 0, nullptr, 0, 0, 1, 0), 122) << "record 0 is no function";
}

TEST_F(FunctionTableTest, CompilingReachesTheCompilerWithTheCodeTopAligned) {
  const int32_t lib = library("lib");
  // The use list makes the code top unaligned before the compiler is reached.
  ResolveUse(ctx, lib, "use x", 5, 1, 0, 0); // a use list leaves the code top unaligned
  ASSERT_NE(ctx->codeTop % 4, 0u);
  const uint32_t desc = ctx->descTop, data = ctx->dataTop;
  ASSERT_EQ(KRN_AddUserFunction(ctx, "f", nullptr, lib, "function f\n", 11, 1, 0), KRNOk);
  // Records 0 to 2 are taken before f, so f is record 3.
  EXPECT_EQ(ctx->functionCount, 4);
  const KRNFunctionRecord *r = KRNRecordAt(ctx, 3);
  EXPECT_GT(r->code, 0);
  EXPECT_EQ(r->code % 4, 0) << "compiled at the aligned code top";
  EXPECT_EQ(r->info, static_cast<uint32_t>(lib));
  EXPECT_EQ(ctx->codeTop % 4, 0u);
  EXPECT_EQ(ctx->errorFunction, -1) << "a successful compilation clears the error position";
  // Compiling leaves the descriptor and data tops as they were.
  EXPECT_EQ(ctx->descTop, desc);
  EXPECT_EQ(ctx->dataTop, data);
}

// Code compiled into the code area keeps room below it for the names its text may add: the room
// follows the identifiers of the text, so that a long row of numbers (restore code of a large
// value) needs a code area of about its code, not several times its text.
TEST_F(FunctionTableTest, ALongRowOfNumbersNeedsRoomForItsCodeOnly) {
  // The 256K block gives a gap smaller than 6.5 times the text's length.
  block.create(256 * 1024);
  addErrorTable();
  std::string text = "function x = f\nx = [";
  for (int k = 0; k < 2000; ++k) text += k == 0 ? "0.5" : ",0.5";
  text += "];\n";
  const int64_t gap = KRNCodeFreeGap(ctx);
  ASSERT_LT(gap, 13 * static_cast<int64_t>(text.size()) / 2) << "the text's length alone would not fit";
  ASSERT_EQ(KRN_AddUserFunction(ctx, "f", nullptr, 0, text.data(), static_cast<int32_t>(text.size()), 1, 0),
            KRNOk)
      << message();
  // The gap may shrink by no more than 8 units per number plus 200.
  EXPECT_LT(gap - KRNCodeFreeGap(ctx), 8 * 2000 + 200) << "about six words per number";
}

TEST_F(FunctionTableTest, TheCurrentLibraryIsTheInnermostFrames) {
  EXPECT_EQ(KRN_GetCurrentLibrary(ctx), 0);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(KRN_GetCurrentLibrary(ctx), 0) << "the base workspace runs in the base library";
  // A frame opened for library 5 makes it the current library.
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 5, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(KRN_GetCurrentLibrary(ctx), 5);
}

TEST_F(FunctionTableTest, LibraryNameOfAFunction) {
  const int32_t lib = library("mylib");
  const int32_t f = add("f", lib), g = add("g");
  const char *chars = nullptr;
  int32_t len = 0;
  ASSERT_EQ(KRNGetLibraryNameOfFunction(ctx, f, &chars, &len), 0);
  EXPECT_EQ(std::string(chars, static_cast<size_t>(len)), "mylib");
  // A function in the base library, a library record itself and an index past the table all give
  // 214.
  EXPECT_EQ(KRNGetLibraryNameOfFunction(ctx, g, &chars, &len), 214);
  EXPECT_EQ(KRNGetLibraryNameOfFunction(ctx, lib, nullptr, nullptr), 214);
  EXPECT_EQ(KRNGetLibraryNameOfFunction(ctx, 99, nullptr, nullptr), 214);
}

} // namespace
