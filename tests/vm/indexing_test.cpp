// The machine's indexing instructions: objects answering subsref, subsasgn and end through
// their class methods, the subscript structs the retry builds, `end` values, nested
// assignments that keep the heap consistent, and a full heap that leaves a variable as it was.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "tests/vm/vm_fixture.h"
#include "vm/errors.h"
#include "vm/indexed_access.h"

namespace {

// mkobj(): an object of class C with one field x = 1.
int32_t makeObject(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t cls = 0, x = 0;
  // Registers the names C and x to get their ids; if either fails, the function returns
  // KRNErrIllegal.
  if (KRNAddName(ctx, "C", 1, 32, &cls) != 0 || KRNAddName(ctx, "x", 1, 32, &x) != 0) return KRNErrIllegal;
  // The object is written straight into the data area as four 32-bit words, the last holding the
  // id of x, followed by the double 1.
  uint32_t *w = reinterpret_cast<uint32_t *>(ctx->dataBase + ctx->dataTop);
  w[0] = 0;
  w[1] = 1;
  w[2] = 1;
  w[3] = static_cast<uint32_t>(x);
  const double one = 1;
  std::memcpy(w + 4, &one, 8);
  // Sixteen bytes of words plus eight for the double make 3 data words. The descriptor is tagged
  // with the id of C.
  krn::pushDescriptor(ctx, KRNFlagList, 3, static_cast<uint32_t>(cls));
  return 0;
}

class IndexingTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // Each test starts with a base workspace for the command lines that run evaluates.
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    KRNXFnStruct rec = hookRecord("mkobj", makeObject);
    // mkobj may return one value, so it can be assigned.
    rec.maxNargout = 1;
    addTable({rec});
  }

  // Evaluates the line, then resumes execution while it reports KRNNotFinished, at most limit
  // times, and returns the last code.
  int32_t run(const std::string &line, int32_t limit = 100000) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // Stream 1 with runs of blanks and line ends made one blank; stream 2 as written.
  std::string shown(int fd = 1) const {
    std::string out;
    const std::string tag = std::to_string(fd) + ":";
    // Log entries are tagged with the stream number and a colon and separated by '|'. A tag counts
    // only at the start or right after '|', so text such as "1:" inside an entry is skipped.
    for (size_t at = 0; (at = log.text.find(tag, at)) != std::string::npos;) {
      if (at > 0 && log.text[at - 1] != '|') {
        ++at;
        continue;
      }
      // With no closing '|', end is npos and substr takes the rest of the log, which also ends the
      // search.
      const size_t end = log.text.find('|', at);
      for (char ch : log.text.substr(at + tag.size(), end - at - tag.size())) {
        const bool blank = ch == ' ' || ch == '\n' || ch == '\r';
        // Blanks collapse only for stream 1, so "ans =\n   2\n" reads "ans = 2"; stream 2 keeps
        // its line ends.
        if (!blank || fd != 1) out += ch;
        else if (!out.empty() && out.back() != ' ') out += ' ';
      }
      at = end;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Defines a class method by running its source, and shows stream 2 if that fails.
  void method(const char *text) { ASSERT_EQ(run(text), 0) << shown(2); }
};

// ---- Objects: the indexing instructions call the class's methods ----------------------------------

TEST_F(IndexingTest, ReadingAnObjectCallsSubsrefWithTheSubscriptStruct) {
  // Returning the subscript struct lets each line read back its type and subs. A colon index
  // arrives as the text ':'.
  method("function r = C::subsref(o, s)\n r = s;");
  struct Case {
    const char *line;
    const char *shows;
  } cases[] = {
      {"o = mkobj(); s = o(2, :); s.type, s.subs{1}, s.subs{2}", "ans = () ans = 2 ans = :"},
      {"o = mkobj(); s = o.x; s.type, s.subs", "ans = . ans = x"},
      {"o = mkobj(); n = 'x'; s = o.(n); s.type, s.subs", "ans = . ans = x"},
      {"o = mkobj(); s = o{3}; s.type, s.subs{1}", "ans = {} ans = 3"},
      {"s = mkobj()(4); s.subs{1}", "ans = 4"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << shown(2);
    EXPECT_EQ(shown(), c.shows) << c.line;
  }
}

TEST_F(IndexingTest, EndInsideAnObjectsIndexCallsItsEndMethod) {
  method("function r = C::subsref(o, s)\n r = s.subs{end};");
  // 10 k + n shows which index end stood in and how many there were: o(1, end) is position 2 of 2,
  // giving 22, and o(end) gives 11.
  method("function n = C::end(o, k, n)\n n = 10 * k + n;");
  EXPECT_EQ(run("o = mkobj(); o(1, end)"), 0) << shown(2);
  EXPECT_EQ(shown(), "ans = 22") << "end as the second of two indices: k 2, n 2";
  EXPECT_EQ(run("o(end)"), 0) << shown(2);
  EXPECT_EQ(shown(), "ans = 11");
}

TEST_F(IndexingTest, AssigningIntoAnObjectCallsSubsasgnAndStoresItsResult) {
  // The result of subsasgn replaces the variable, so o becomes a list of the type and the value.
  // For s.p(3) = 8 the result is stored back into field p.
  method("function o = C::subsasgn(o, s, v)\n o = {s.type, v};");
  struct Case {
    const char *line;
    const char *shows;
  } cases[] = {
      {"o = mkobj(); o(2) = 5; o{1}, o{2}", "ans = () ans = 5"},
      {"o = mkobj(); o.y = 6; o{1}, o{2}", "ans = . ans = 6"},
      {"o = mkobj(); o{2} = 7; o{1}, o{2}", "ans = {} ans = 7"},
      {"s.p = mkobj(); s.p(3) = 8; s.p{2}", "ans = 8"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << shown(2);
    EXPECT_EQ(shown(), c.shows) << c.line;
  }
}

TEST_F(IndexingTest, WithoutTheMethodTheErrorNamesClassAndMethod) {
  EXPECT_EQ(run("o = mkobj(); o(2)"), KRNErrUndefinedFunction);
  EXPECT_EQ(shown(2), "Undefined function 'C::subsref'\n");
  EXPECT_EQ(run("o = mkobj(); o(2) = 1"), KRNErrUndefinedFunction);
  EXPECT_EQ(shown(2), "Undefined function 'C::subsasgn'\n");
  // A field read from outside also goes through subsref, so even o.x fails. The catch prints the
  // message on stream 1.
  EXPECT_EQ(run("o = mkobj(); try, o.x, catch, disp(lasterr), end"), 0);
  EXPECT_EQ(shown(), "Undefined function 'C::subsref'") << "a private field read from outside";
  EXPECT_EQ(run("o = mkobj(); o(end)"), KRNErrUndefinedFunction);
  EXPECT_EQ(shown(2), "Undefined function 'C::end'\n");
}

// ---- Values of an extension type: the type's own records answer ----------------------------------

// The tag of the type numbered 1 in the table that holds the record "mkext".
int32_t extensionTag(KRNContext *ctx) {
  // Searches every table for mkext and builds the tag of type 1 in that table, or 0 if no table
  // has it.
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t)
    for (int32_t i = 0; i < ctx->xfnTables[t].count; ++i)
      if (std::strcmp(ctx->xfnTables[t].table[i].name, "mkext") == 0) return KRNExtensionTypeTag(t, 1);
  return 0;
}

int32_t makeExtension(KRNContext *ctx, int32_t, int32_t, void *) {
  void *data = nullptr;
  // The extension value is 8 bytes of binary data carrying that tag, zeroed when the push
  // succeeds.
  const int32_t rc = KRN_PushBinaryData(ctx, static_cast<uint32_t>(extensionTag(ctx)), 8, &data);
  if (rc == 0) std::memset(data, 0, 8);
  return rc;
}

// subsref(x, S): ten times the first subscript (index values reach it as int32).
int32_t extensionSubsref(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t x = 0;
  // The stack holds x and then S. The subs field and its first element are pushed, and the element
  // is popped as an int.
  int32_t rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("subs"), 4);
  if (rc == 0) rc = KRN_PushElFromList(ctx, 0, 1);
  if (rc == 0) rc = KRN_PopInt(ctx, &x);
  if (rc != 0) return rc;
  // Removes the subs list, S and x, which leaves room for the single result: e(3) gives 30.
  KRN_RemoveObjects(ctx, 0, 3);
  return KRN_PushReal(ctx, 10 * x);
}

// end(x, k, n): 100 k + n.
int32_t extensionEnd(KRNContext *ctx, int32_t, int32_t, void *) {
  double k = 0, n = 0;
  // n is on top, so it is popped before k. Then x is removed. For e(end, 1), k is 1 and n is 2,
  // giving 102, and subsref then gives 1020.
  KRN_PopReal(ctx, &n);
  KRN_PopReal(ctx, &k);
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushReal(ctx, 100 * k + n);
}

// subsasgn(x, S, v): v.
int32_t extensionSubsasgn(KRNContext *ctx, int32_t, int32_t, void *) {
  // Removes S and x below v, so v alone is the result and replaces the variable.
  KRN_RemoveObjects(ctx, 1, 2);
  return 0;
}

class ExtensionIndexingTest : public IndexingTest {
protected:
  void SetUp() override {
    IndexingTest::SetUp();
    KRNXFnStruct make = hookRecord("mkext", makeExtension);
    make.maxNargout = 1;
    KRNXFnStruct ref = hookRecord("subsref", extensionSubsref, nullptr, 2, 1);
    ref.maxNargin = 2;
    ref.maxNargout = 1;
    KRNXFnStruct end = hookRecord("end", extensionEnd, nullptr, 3, 1);
    end.maxNargin = 3;
    end.maxNargout = 1;
    KRNXFnStruct asgn = hookRecord("subsasgn", extensionSubsasgn, nullptr, 3, 1);
    asgn.maxNargin = 3;
    asgn.maxNargout = 1;
    // All four records go in one table, the same table whose type extensionTag names.
    addTable({make, ref, end, asgn});
  }
};

TEST_F(ExtensionIndexingTest, IndexingAValueOfAnExtensionTypeCallsItsMethods) {
  struct Case {
    const char *line;
    const char *shows;
  } cases[] = {
      {"e = mkext(); e(3)", "ans = 30"},
      {"e = mkext(); e(end, 1)", "ans = 1020"},
      {"e = mkext(); e(2) = 5; e", "e = 5"},
      {"s.e = mkext(); s.e(2) = 7; s.e", "ans = 7"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << shown(2);
    EXPECT_EQ(shown(), c.shows) << c.line;
  }
}

// ---- Argument builders ---------------------------------------------------------------------------

class BuilderTest : public IndexingTest {
protected:
  std::string field(int32_t depth, const char *name) {
    EXPECT_EQ(KRN_PushFieldFromStruct(ctx, depth, reinterpret_cast<const uint8_t *>(name),
                                      static_cast<int32_t>(std::strlen(name))),
              0);
    // Reads the named field from the struct at that depth and pops it as text.
    return popStringValue(ctx);
  }
};

TEST_F(BuilderTest, SubscriptsOfAnIndexReadListTheIndicesWithColonsAsText) {
  ASSERT_EQ(KRN_PushReal(ctx, 9), 0); // the object
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0);
  const uint16_t instr[] = {KRNOpIndexValue, 3, 2, 1}; // (2, :, 4)
  ASSERT_EQ(MakeSubsrefArgs(ctx, instr), 0);
  // The builder leaves two objects above the frame, with the subscript struct on top.
  ASSERT_EQ(KRNStackDepthAboveStackFrame(ctx), 2);
  EXPECT_EQ(field(0, "type"), "()");
  // Null outputs only check that field 1 exists, before its name is read.
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 1, nullptr, nullptr), 0);
  const uint8_t *first = nullptr;
  int32_t len = 0;
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 1, &first, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(first), static_cast<size_t>(len)), "subs");
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("subs"), 4), 0);
  int32_t count = 0;
  // The list is exploded with the last subscript on top, so pops give 4, then ':', then 2.
  ASSERT_EQ(KRN_ExplodeList(ctx, &count), 0);
  ASSERT_EQ(count, 3);
  double x = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(popStringValue(ctx), ":");
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 2);
}

TEST_F(BuilderTest, EndArgumentsAreTheObjectThenPositionAndCount) {
  ASSERT_EQ(KRN_PushReal(ctx, 9), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  const uint16_t instr[] = {KRNOpIndexEnd, 1, 2, 3};
  ASSERT_EQ(MakeBegEndArgs(ctx, instr), 0);
  // The object 9 and the 1 stay; then come a copy of the object and the position 2 and count 3.
  EXPECT_EQ(reals(), (std::vector<double>{9, 1, 9, 2, 3}));
  const uint16_t other[] = {KRNOpRefStore};
  // A builder given an instruction that is not an index read refuses with KRNErrPrivateField.
  EXPECT_EQ(MakeSubsrefArgs(ctx, other), KRNErrPrivateField);
}

// ---- end, and the sizes it reads ------------------------------------------------------------------

TEST(LastIndexTest, EndCountsTheDimensionsFromItsPositionOn) {
  struct Case {
    int32_t k, n;
    double value;
  } cases[] = {{1, 1, 24}, {2, 2, 12}, {2, 3, 3}, {3, 3, 4}, {4, 4, 1}, {1, 2, 2}};
  EngineBlock block(64 * 1024);
  const int32_t dims[3] = {2, 3, 4};
  for (const Case &c : cases) {
    ASSERT_EQ(PushLastIndex(block.ctx, c.k, c.n, 3, dims), 0);
    double x = 0;
    ASSERT_EQ(KRN_PopReal(block.ctx, &x), 0);
    EXPECT_EQ(x, c.value) << c.k << " of " << c.n;
  }
}

// ---- for over values that are no double matrix or list ------------------------------------------------

TEST_F(IndexingTest, ForGivesTheColumnsOfEveryPageOfTypedArraysCellsAndStructs) {
  struct Case {
    const char *line;
    const char *shows;
  } cases[] = {
      {"n = 0; for v = zeros(2, 2, 2), n = n + 1; size(v), end, n", "ans = 2 1 2 ans = 2 1 2 n = 2"},
      {"for v = int8(zeros(0, 3)), 1, end", ""},
      {"for v = '', 1, end", ""},
      {"c = {1, 2; 3, 4}; for v = c, v{2}, end", "ans = 3 ans = 4"},
      {"s(2).a = 5; s(1).a = 4; for v = s, v.a, end", "ans = 4 ans = 5"},
      {"for v = true(1, 2), ~v, end", "ans = false ans = false"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << shown(2);
    EXPECT_EQ(shown(), c.shows) << c.line;
  }
}

// ---- Nested assignments keep the heap and the element sizes consistent ------------------------------

TEST_F(IndexingTest, NestedAssignmentsKeepTheHeapConsistent) {
  const char *lines[] = {
      "s.a.b = 1; s.a.c = [1 2 3]; s.d{3}.e(2) = 5; s.a.b(4) = 2;",
      "s.d{3}.e(:) = []; s.f(2).g = 'text'; s.f(3).h = {1, 2}; s.f(2) = [];",
      "c = {}; c{2, 3} = 1; c{1}.x = 2; c(:, 2) = []; c{end + 1, 1} = 4;",
      "s.d{1} = s; q = s.d{1}.a.c(end);",
  };
  for (const char *line : lines) {
    ASSERT_EQ(run(line), 0) << line << shown(2);
    // The heap is checked after every line, not only at the end, so the line that breaks it is
    // named.
    EXPECT_TRUE(KRNHeapIsConsistent(ctx)) << line;
  }
  EXPECT_EQ(run("s.a.b, s.a.c(2), s.f(2).h{2}, q, size(c), c{1, 1}.x"), 0) << shown(2);
  // b(4) = 2 pads b with zeros. c goes 2-by-3, loses column 2, then gains a row, ending 3-by-2.
  EXPECT_EQ(shown(), "ans = 1 0 0 2 ans = 2 ans = 2 q = 3 ans = 3 2 ans = 2");
}

TEST_F(IndexingTest, AFullHeapLeavesTheVariableAsItWas) {
  ASSERT_EQ(run("a = [1 2 3]; s.f = a;"), 0);
  // Each assignment asks for 40000000 doubles, 320 MB, and is expected to fail.
  EXPECT_NE(run("a(40000000) = 1"), 0);
  EXPECT_NE(run("s.f(40000000) = 1"), 0);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  EXPECT_EQ(run("a, s.f"), 0) << shown(2);
  // After both failures a and s.f still hold 1 2 3.
  EXPECT_EQ(shown(), "a = 1 2 3 ans = 1 2 3");
}

} // namespace
