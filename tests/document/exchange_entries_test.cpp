// Import and export entries with exchange text: exported values pasted back come back with the
// same dump (numbers written in their shortest exact spelling, so the same bits); damaged text gives the reader's error with nothing of the action
// left; the link line is read only when its numbers are plain decimals; alternatives of an
// import are chosen by their enabled state.
#include "tests/document/document_fixture.h"

#include "builtins/value_dump.h"
#include "document/handlers/exchange_text.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

// The export hands v and its class out as _xdata and _xdatatype. The import's take stores the
// pasted value in w and sets same to 1 only when both the dump and the class of the pasted value
// equal those of v. Cell c holds eleven values: the first nine are the round-trip cases, 10 is the
// scalar 5 and 11 is [1 2].
constexpr const char *kDocument = "variables v, w, same\n"
                                  "export \"Copy\" (_xdata, _xdatatype) = put(v)\n"
                                  "import \"Paste\" (w, same) = take(_xdata, v)\n"
                                  "functions {@\n"
                                  "function (x, t) = put(v)\n  x = v;\n  t = class(v);\n"
                                  "function (w, same) = take(x, v)\n"
                                  "  w = x;\n  same = double(strcmp(dumpvar(x), dumpvar(v)) && strcmp(class(x), class(v)));\n"
                                  "function v = set(x)\n  v = x;\n"
                                  "function v = value(k)\n"
                                  "  c = {[pi, 1/3; 0.1 + 0.2, -1e-300], [1 + 2i, exp(1) - 1e-17i],\n"
                                  "       'text with \"quotes\" and ''apostrophes''', int16([-32768, 7, 32767]),\n"
                                  "       uint8([]), single(1/3), [true, false, true], {1, 'two', [3, 4]},\n"
                                  "       struct('a', 1, 'b', 'x'), 5, [1 2]};\n"
                                  "  v = c{k};\n"
                                  "@}\n";
// Values 10 and 11 are left to the other tests, which need a plain scalar and a short row.
constexpr int32_t kValues = 9; // values 1 to 9 of the document's function value

class ExchangeTest : public ::testing::Test {
protected:
  DocBlock b;
  int32_t id = -1;
  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(ZR_SetExtensionFunctions(b.ctx, KRNDumpFunctionTable()), 0); // dumpvar
  }
  void load(const std::string &text) {
    ASSERT_EQ(b.load(text, &id), 0) << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  }
  // Starts the search at offset -1, so it returns the first entry of the kind: 'e' for the export,
  // 'i' for the import. In a document with several imports, this is the first of them.
  int32_t entry(int32_t kind) {
    int32_t offset = -1;
    EXPECT_EQ(ZR_GetNextEntry(b.ctx, id, kind, &offset, nullptr, nullptr, nullptr, nullptr), 0);
    return offset;
  }
  // Stores value k of the document's function value as variable name.
  void assign(const char *name, int32_t k) {
    KRNContext *krn = ZR_GetKRNPtr(b.ctx);
    ASSERT_EQ(KRN_PushReal(krn, k), 0);
    ASSERT_EQ(KRN_ExecFunction(krn, "value", ZRGetZRFileLibrary(b.ctx, id), 1, 1, 0, 0), 0) << b.err;
    int32_t nameId = 0;
    ASSERT_EQ(NMgr_GetNameID(names(b.ctx), name, -1, &nameId), 0);
    ASSERT_EQ(ZRSetZRVar(b.ctx, id, 0, nameId, 0), 0);
    KRN_RemoveObjects(krn, 0, 1);
  }
  // Returns -1 when the variable has no stored value (size 0). The damaged-text test relies on
  // this to show that w was never assigned. Otherwise the stored object is pushed and popped back
  // as a real.
  double real(const char *name) {
    int32_t nameId = 0, size = 0;
    void *data = nullptr;
    EXPECT_EQ(NMgr_GetNameID(names(b.ctx), name, -1, &nameId), 0);
    EXPECT_EQ(ZRV_GetVariable(store(b.ctx), id, 0, nameId, &size, &data), 0);
    if (size == 0) return -1;
    KRNContext *krn = ZR_GetKRNPtr(b.ctx);
    EXPECT_EQ(KRN_PushObject(krn, static_cast<const double *>(data)), 0);
    double v = -1;
    EXPECT_EQ(KRN_PopReal(krn, &v), 0);
    return v;
  }
  std::string exported(int32_t link) {
    char *text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(ZR_Export(&b.ctx, id, entry('e'), link, &text, &length), 0) << b.err;
    return std::string(text, static_cast<size_t>(length));
  }
  // Words 2 and 3 of the first import entry, counted from the document's offset in the element
  // array. The link test reads the stored id and link from them.
  std::vector<int32_t> linkWords() {
    int32_t doc = 0;
    EXPECT_EQ(ZRGetLibOffset(b.ctx, id, &doc), 0);
    const int32_t *w = ZRGetElements(b.ctx) + doc + entry('i');
    return {w[2], w[3]};
  }
};

// For each value, the export text must start with the xdata header, and the paste must redraw.
// same must come back as 1, meaning the dump and class survived the text unchanged.
TEST_F(ExchangeTest, ExportedValuesPasteBackEqual) {
  load(kDocument);
  for (int32_t v = 1; v <= kValues; ++v) {
    assign("v", v);
    const std::string text = exported(-1);
    ASSERT_EQ(text.rfind("%ZR xdata \"", 0), 0u) << text;
    ASSERT_EQ(ZR_Import(&b.ctx, id, entry('i'), text.data(), static_cast<int32_t>(text.size())), ZRRedraw)
        << v << "\n" << text << b.err;
    EXPECT_EQ(real("same"), 1) << v << "\n" << text;
  }
}

// A status of 0 accepts any nonzero result other than ZRRedraw. Every case must leave w unassigned
// and add no undo frame, so a failed paste leaves no trace of the action.
TEST_F(ExchangeTest, DamagedTextGivesTheReadersErrorAndLeavesNothing) {
  struct Case {
    std::string text;
    int32_t status; // 0: any error
  };
  // The explicit length keeps the embedded zero byte inside the text, where a C string would end
  // at it.
  const Case cases[] = {
      {"%ZR xdata \"real\"\n1, 2\n", KRNErrTooManyArgin},
      {"%ZR xdata \"real\"\n", KRNErrTooManyArgin},
      {"%ZR xdata \"real", KRNErrTooManyArgin},
      {"%ZR xdata \"real\"\nsin(1)\n", KRNErrBadArg},
      {"%ZR xdata \"real\"\n[1, zeros(2)]\n", 0},
      {"%ZR xdata \"real\"\nset(3)\n", 0},
      {"%ZR xdata \"real\"\n[1, disp(2)]\n", 0},
      {"%ZR xdata \"real\"\n[1 2\n", 0},
      {"%ZR xdata \"real\"\n'unterminated\n", 0},
      {"%ZR xdata \"real\"\n{1, 2\n", 0},
      {std::string("%ZR xdata \"real\"\n[1\0 2]\n", 25), 0},
      {"%ZR xdata \"real\"\n)))\n", 0},
  };
  load(kDocument);
  // Value 10 is the scalar 5. So the final paste of "5" below matches v, and same becomes 1.
  assign("v", 10);
  for (const Case &c : cases) {
    const int32_t rc = ZR_Import(&b.ctx, id, entry('i'), c.text.data(), static_cast<int32_t>(c.text.size()));
    if (c.status != 0) {
      EXPECT_EQ(rc, c.status) << c.text;
    }
    EXPECT_NE(rc, 0) << c.text;
    EXPECT_NE(rc, ZRRedraw) << c.text;
    EXPECT_EQ(real("w"), -1) << c.text; // never assigned
    EXPECT_EQ(ZR_CanUndo(b.ctx, id), 0) << c.text;
  }
  // The engine is left ready for the next paste.
  ASSERT_EQ(ZR_Import(&b.ctx, id, entry('i'), "%ZR xdata \"real\"\n5\n", -1), ZRRedraw) << b.err;
  EXPECT_EQ(real("same"), 1);
}

// The link line is accepted only after the first line, even past blank or CRLF lines and with no
// final newline. It is "%ZR link " followed by two decimal fields split by one space, each field
// two to nine digits long, so "1 2", "-1" and "1000000000" fail.
TEST_F(ExchangeTest, TheLinkLineIsReadOnlyAsPlainDecimals) {
  struct Case {
    const char *text;
    int32_t ok, id, link;
  };
  const Case cases[] = {
      {"%ZR xdata \"real\"\r\n%ZR link 01 02\r\n5\r\n", 1, 1, 2},
      {"%ZR xdata \"real\"\n%ZR link 123 07\n5\n", 1, 123, 7},
      {"%ZR xdata \"real\"\n\n\r\n%ZR link 10 99", 1, 10, 99},
      {"%ZR xdata \"real\"\n%ZR link 999999999 00\n5\n", 1, 999999999, 0},
      {"%ZR xdata \"real\"\n%ZR link 1 2\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 0a 02\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 01 0:\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 01 02x\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 01  02\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link -1 02\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 1000000000 02\n5\n", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR link 01", 0, 0, 0},
      {"%ZR xdata \"real\"\n%ZR lin", 0, 0, 0},
      {"%ZR link 01 02\n5\n", 0, 0, 0}, // the first line is never the link line
  };
  for (const Case &c : cases) {
    // Both outputs start at -7 so that a rejected line can be seen to leave them untouched.
    int32_t a = -7, l = -7;
    EXPECT_EQ(ZRReadLinkLine(c.text, static_cast<int32_t>(std::strlen(c.text)), &a, &l), c.ok) << c.text;
    EXPECT_EQ(a, c.ok ? c.id : -7) << c.text;
    EXPECT_EQ(l, c.ok ? c.link : -7) << c.text;
  }
  EXPECT_EQ(ZRReadLinkLine(nullptr, 0, nullptr, nullptr), 0);
}

// Before any paste the link words are 0 and 0. Pasting an export made with link 123 stores the
// document id and 123. A paste whose link line does not parse still succeeds but keeps the earlier
// words.
TEST_F(ExchangeTest, PastingStoresTheLinkOfTheExport) {
  load(kDocument);
  assign("v", 11);
  EXPECT_EQ(linkWords(), (std::vector<int32_t>{0, 0}));
  const std::string text = exported(123);
  ASSERT_NE(text.find("%ZR link "), std::string::npos) << text;
  ASSERT_EQ(ZR_Import(&b.ctx, id, entry('i'), text.c_str(), -1), ZRRedraw) << b.err;
  EXPECT_EQ(linkWords(), (std::vector<int32_t>{id, 123}));
  // A line that is no link line leaves the words as they are.
  ASSERT_EQ(ZR_Import(&b.ctx, id, entry('i'), "%ZR xdata \"real\"\n%ZR link 4x 05\n[1 2]\n", -1), ZRRedraw);
  EXPECT_EQ(linkWords(), (std::vector<int32_t>{id, 123}));
}

TEST_F(ExchangeTest, AlternativesOfAnImportAreChosenByType) {
  load("variables w\n"
       "import \"Paste\" _enable(strcmp(_xdatatype, 'a')) w = one(_xdata)\n"
       "import \"\" _enable(strcmp(_xdatatype, 'b')) w = two(_xdata)\n"
       "functions {@\nfunction w = one(x)\n  w = 1;\nfunction w = two(x)\n  w = 2;\n@}\n");
  // The second import has an empty title and follows the first. One call with the first import's
  // offset reaches both, and the first whose _enable holds runs. When neither is enabled, as for
  // type 'c', the call gives ZRNoMoreElements.
  const int32_t paste = entry('i');
  ASSERT_EQ(ZR_Import(&b.ctx, id, paste, "%ZR xdata \"b\"\n0\n", -1), ZRRedraw) << b.err;
  EXPECT_EQ(real("w"), 2);
  ASSERT_EQ(ZR_Import(&b.ctx, id, paste, "%ZR xdata \"a\"\n0\n", -1), ZRRedraw) << b.err;
  EXPECT_EQ(real("w"), 1);
  EXPECT_EQ(ZR_Import(&b.ctx, id, paste, "%ZR xdata \"c\"\n0\n", -1), ZRNoMoreElements);
  // The host's menu shows the group enabled when any alternative is.
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, paste, 1, "%ZR xdata \"b\"\n0\n", 16), 1);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, paste, 2, "%ZR xdata \"c\"\n0\n", 16), 0);
}

} // namespace
