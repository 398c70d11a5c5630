// Data files: a document's variables saved and loaded back bit for bit (with its title), values
// the data leaves unassigned kept, restore code run sandboxed, only plain document names
// followed, whole file names kept, the document's functions served by the "+readlib" hook,
// instances renumbered and closed with their terminate handlers.
#include <cstring>

#include "compiler/literals.h"
#include "runtime/error_codes.h"
#include "runtime/search_path.h"
#include "tests/document/document_fixture.h"

namespace {

const char kDocument[] =
    "variables a b c d e f g\n"
    "variable _nondumpable h\n"
    "init (a, b, c, d, e, f, g, h) = zeroes\n"
    "keydown \"f\" (a, b, c, d, e, f, g) = fill\n"
    "terminate bye\n"
    "functions {@\n"
    "function (a, b, c, d, e, f, g, h) = zeroes\n"
    "  a = 0; b = 0; c = 0; d = 0; e = 0; f = 0; g = 0; h = 0;\n"
    "function (a, b, c, d, e, f, g) = fill\n"
    "  a = [0.1, 1/3, pi; -0, 1e-310, 2^53 + 1];\n"
    "  b = 'text with ''quotes''';\n"
    "  c = int8([-128, 127]);\n"
    "  d = {1, 'x'; [], 2.5e-7};\n"
    "  e = single(0.1);\n"
    "  f = 1/3 + 2i/7;\n"
    "  g = struct('p', exp(1), 'q', 'r');\n"
    "  zrtitle('Saved title');\n"
    "function bye\n"
    "  disp('bye');\n"
    "function nop\n"
    "@}\n"
    "figure \"F\"\n"
    "draw nop\n";

class DataFileTest : public ::testing::Test {
protected:
  DocBlock b;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }

  int32_t open(const std::string &data, int32_t *id, const char *name = "saved.zrd") {
    uint8_t created = 0, dataFile = 0;
    const int32_t rc = ZR_LoadFileFromData(&b.ctx, id, &created, name, -1, nullptr, data.data(),
                                           static_cast<int32_t>(data.size()), 0, &dataFile, nullptr, nullptr);
    if (rc == 0) {
      EXPECT_EQ(dataFile, 1);
    }
    return rc;
  }
  // The stored bytes of a variable of the current frame.
  std::string stored(int32_t id, const char *name) {
    int32_t nameId = 0, size = 0;
    void *data = nullptr;
    EXPECT_EQ(NMgr_GetNameID(names(b.ctx), name, -1, &nameId), 0) << name;
    EXPECT_EQ(ZRV_GetVariable(store(b.ctx), id, 0, nameId, &size, &data), 0) << name;
    return std::string(static_cast<const char *>(data), 8 * static_cast<size_t>(size));
  }
  std::string title(int32_t id) {
    const char *t = nullptr;
    int32_t n = 0;
    return ZR_GetZRTitle(b.ctx, id, &t, &n) == 0 ? std::string(t, static_cast<size_t>(n)) : "(none)";
  }
};

TEST_F(DataFileTest, SavedVariablesLoadBackBitForBit) {
  b.files["doc.zr"] = kDocument;
  int32_t first = -1;
  ASSERT_EQ(b.load(kDocument, &first), 0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, first), 0) << b.err;
  ASSERT_EQ(ZR_Keydown(&b.ctx, first, 'f'), ZRRedraw) << b.err;
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, first, 1, 2), 0) << b.err; // the figure layout is saved too
  b.out.clear();
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, first, 1, 0), 0) << b.err;
  const std::string saved = b.out;
  EXPECT_EQ(saved.rfind("%ZR doc.zr\n\n", 0), 0u) << saved;
  EXPECT_EQ(saved.find("h ="), std::string::npos) << saved; // not dumpable
  EXPECT_NE(saved.find("_title = 'Saved title';"), std::string::npos) << saved;

  int32_t second = -1;
  ASSERT_EQ(open(saved, &second), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, second), 0) << b.err;
  for (const char *name : {"a", "b", "c", "d", "e", "f", "g"}) EXPECT_EQ(stored(first, name), stored(second, name)) << name;
  EXPECT_EQ(ZRGetInstance(b.ctx, second)->rows, 1);
  EXPECT_EQ(ZRGetInstance(b.ctx, second)->columns, 2);
  EXPECT_EQ(ZRGetInstance(b.ctx, second)->subplots[0].figure, ZRGetInstance(b.ctx, first)->subplots[0].figure);
  EXPECT_EQ(title(second), "Saved title");
  EXPECT_EQ(b.err, "");
}

// Values beyond the literal limits (a row of more values than a bracket row takes, a string
// longer than a literal, a column of more rows than one join takes, a cell array of more
// elements) are saved in pieces and load back bit for bit, the block growing as they need: the
// save makes the room its values take on the stack before it writes anything.
TEST_F(DataFileTest, LargeValuesSaveAndLoadBack) {
  const char document[] =
      "variables a b c d\n"
      "init (a, b, c, d) = zeroes\n"
      "keydown \"f\" (a, b, c, d) = fill\n"
      "functions {@\n"
      "function (a, b, c, d) = zeroes\n"
      "  a = 0; b = 0; c = 0; d = 0;\n"
      "function (a, b, c, d) = fill\n"
      "  r = mod((1:70000) * 7919, 10007);\n"
      "  a = r / 7;\n"
      "  b = char(mod(r, 94) + 33);\n"
      "  c = int16(r)';\n"
      "  d = num2cell(r);\n"
      "@}\n"
      "figure \"F\"\n";
  b.files["big.zr"] = document;
  int32_t first = -1;
  ASSERT_EQ(b.load(document, &first, "big.zr"), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, first), 0) << b.err;
  ASSERT_EQ(ZR_Keydown(&b.ctx, first, 'f'), ZRRedraw) << b.err;
  b.out.clear();
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, first, 1, 0), 0) << b.err;
  const std::string saved = b.out;
  EXPECT_NE(saved.find("a = [["), std::string::npos);
  EXPECT_NE(saved.find("b = ['"), std::string::npos);
  EXPECT_NE(saved.find("d = reshape([{"), std::string::npos);

  int32_t second = -1;
  ASSERT_EQ(open(saved, &second, "big.zrd"), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, second), 0) << b.err.substr(0, 200);
  for (const char *name : {"a", "b", "c", "d"}) EXPECT_EQ(stored(second, name), stored(first, name)) << name;
}

// Values the data's code made are kept while the variable store grows for them: the code runs
// once, not again after the growth.
TEST_F(DataFileTest, TheDataRunsOnceWhileTheStoreGrowsForItsValues) {
  b.files["doc.zr"] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\na = ones(1, 200000);\ndisp('ran');\n", &id), 0) << b.err;
  b.out.clear();
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  EXPECT_EQ(b.out, "ran\n");
  EXPECT_EQ(stored(id, "a").size(), 8u * (200000 + 3) ) << "the whole value is stored";
}

TEST_F(DataFileTest, ValuesTheDataDoesNotAssignAreKept) {
  b.files["doc.zr"] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\nb = 5;\n", &id), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  ASSERT_EQ(KRN_PushObject(krn, reinterpret_cast<const double *>(stored(id, "b").data())), 0);
  double v = 0;
  ASSERT_EQ(KRN_PopReal(krn, &v), 0);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(KRN_PushObject(krn, reinterpret_cast<const double *>(stored(id, "a").data())), 0);
  ASSERT_EQ(KRN_PopReal(krn, &v), 0);
  EXPECT_EQ(v, 0); // from init
  EXPECT_EQ(title(id), "(none)");
}

TEST_F(DataFileTest, RestoreCodeRunsSandboxed) {
  b.files["doc.zr"] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\na = 5; dialog('x');\n", &id), 0);
  EXPECT_NE(ZR_MakeSubPlots(&b.ctx, id), 0);
  EXPECT_NE(b.err.find("Security violation"), std::string::npos) << b.err;
}

// What a data file does wrong is said with its place in the data: a literal too long (a limit of
// the language, not of memory), `cancel` (which would otherwise pass in silence), a figure value
// a layout function refuses (named).
TEST_F(DataFileTest, FaultsOfTheDataAreNamedWithTheirPlace) {
  ASSERT_EQ(b.create(8 << 20), 0); // room for the long statement: no reason to grow
  b.files["doc.zr"] = kDocument;
  struct Case {
    std::string data;
    int32_t code;
    const char *err;
  } cases[] = {
      {"%ZR doc.zr\n\na = 1;\nb = '" + std::string(65536, 'x') + "';\n", KRNErrStringTooLong,
       "String literal longer than 65535 characters (_ZR_doc/_d_;4)\n"},
      {"%ZR doc.zr\n\na = 1;\ncancel;\n", KRNErrHalted, "Data not loaded: its code called cancel (_ZR_doc/_d_;4)\n"},
      {"%ZR doc.zr\n\n_plotprops = {1};\n", KRNErrWrongType, "Wrong type for the data's _plotprops\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    b.err.clear();
    int32_t id = -1;
    ASSERT_EQ(open(c.data, &id), 0) << b.err;
    EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), c.code);
    EXPECT_EQ(b.err, c.err);
    EXPECT_EQ(b.growths, 0);
  }
  // `cancel(false)` loads nothing of the data and is no fault.
  b.err.clear();
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\nb = 5;\ncancel(false);\n", &id), 0);
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0);
  EXPECT_EQ(b.err, "");
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  ASSERT_EQ(KRN_PushObject(krn, reinterpret_cast<const double *>(stored(id, "b").data())), 0);
  double v = -1;
  ASSERT_EQ(KRN_PopReal(krn, &v), 0);
  EXPECT_EQ(v, 0); // from init
}

// A load that fails after growth was refused shows its own place, or none: never the place of
// the restore code of an earlier load, which is gone (it showed as "((none);4)").
TEST_F(DataFileTest, AFailedLoadShowsItsOwnPlaceOrNone) {
  b.refuse = true;
  b.files["doc.zr"] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\na = 1;\nb = zeros(1, 1e6);\n", &id), 0) << b.err;
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), KRNErrDataOverflow);
  EXPECT_EQ(b.err, "Data stack overflow (_ZR_doc/_d_;4) 'zeros'\n");
  b.err.clear();
  const std::string tooLong(2 << 20, ' '); // more than the working buffers hold
  const int32_t rc = ZR_LoadVariables(&b.ctx, id, tooLong.data(), static_cast<int32_t>(tooLong.size()));
  ASSERT_EQ(rc, ZRErrExhaustedResources);
  KRN_DisplayErrorMessage(ZR_GetKRNPtr(b.ctx), rc, 1); // as the host shows the document engine's codes
  EXPECT_EQ(b.err, "Exhausted resources\n");
}

// A compile error held while growth might let the data load is shown, once growth is refused,
// with its own text and place, not the text of the error before it.
TEST_F(DataFileTest, AHeldCompileErrorIsShownWithItsOwnText) {
  b.files["doc.zr"] = kDocument;
  b.maxSize = 1800 << 10; // room for the data text, not for compiling it
  b.command("error('an earlier error')");
  std::string literal = "%ZR doc.zr\n\na = 1;\nb = [";
  for (int k = 0; k < 60000; ++k) literal += k ? ",0.5" : "0.5";
  int32_t id = -1;
  ASSERT_EQ(open(literal + "];\n", &id), 0) << b.err;
  b.err.clear();
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), 183);
  EXPECT_EQ(b.err, "Expression too large (_ZR_doc/_d_;4)\n");
}

TEST_F(DataFileTest, OnlyAPlainDocumentNameIsFollowed) {
  b.files["doc.zr"] = kDocument;
  const char *refused[] = {"%ZR ../doc.zr\n", "%ZR /tmp/doc.zr\n", "%ZR http://example.com/doc.zr\n",
                           "%ZR dir\\doc.zr\n", "%ZR .hidden.zr\n"};
  for (const char *data : refused) {
    int32_t id = -1;
    EXPECT_EQ(open(data, &id), ZRErrNotZRD) << data;
    // The message says why the data file is refused.
    KRN_DisplayErrorMessage(ZR_GetKRNPtr(b.ctx), ZRErrNotZRD, 1);
    EXPECT_NE(b.err.find("is not a plain file name"), std::string::npos) << data << " -> " << b.err;
    b.err.clear();
  }
  int32_t id = -1;
  EXPECT_EQ(open("%ZR doc.zr\n", &id), 0);
  // A library file is never opened as a document; "%ZR" followed by a letter is a document text.
  uint8_t created = 0;
  EXPECT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "lib.krl", -1, nullptr, "x", 1, 0, nullptr, nullptr, nullptr),
            ZRErrCannotOpenLib);
  uint8_t dataFile = 7;
  const std::string text = "%ZRx\ny = 1;\n"; // a script: its first line is a comment
  EXPECT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "t.zr", -1, nullptr, text.data(),
                                static_cast<int32_t>(text.size()), 0, &dataFile, nullptr, nullptr),
            0);
  EXPECT_EQ(dataFile, 0);
}

// The name runs to the end of the header line (LF, CR or CR LF), blanks in it kept and those
// after it dropped: every header the writer makes reads back.
TEST_F(DataFileTest, TheDocumentNameOfADataFile) {
  const struct {
    std::string data;
    const char *name;
  } cases[] = {
      {"%ZR doc.zr\r\nx", "doc.zr"},    {"%ZR my doc.zr\n\nx = 1;", "my doc.zr"},
      {"%ZR my doc.zr \t\r\n", "my doc.zr"}, {"%ZR a  b.zr\rx", "a  b.zr"},
      {"%ZR doc.zr", "doc.zr"},         {std::string("%ZR d.zr\0x", 10), "d.zr"},
  };
  for (const auto &c : cases) {
    char name[16];
    int32_t n = 0;
    EXPECT_EQ(ZR_GetZRFilenameFromZRDFile(c.data.data(), static_cast<int32_t>(c.data.size()), name, sizeof name, &n), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.name)));
  }
  char name[16];
  int32_t n = 0;
  EXPECT_EQ(ZR_GetZRFilenameFromZRDFile("%ZR a-very-long-name.zr\n", 24, name, sizeof name, &n), ZRErrExhaustedResources);
  EXPECT_EQ(ZR_GetZRFilenameFromZRDFile("%ZX doc.zr\n", 11, name, sizeof name, &n), ZRErrNotZRD);
}

// A document whose file name holds a blank saves a header that opens it again, with its data.
TEST_F(DataFileTest, ADocumentNameWithABlankReopens) {
  b.files["my doc.zr"] = kDocument;
  int32_t first = -1;
  ASSERT_EQ(b.load(kDocument, &first, "my doc.zr"), 0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, first), 0) << b.err;
  ASSERT_EQ(ZR_Keydown(&b.ctx, first, 'f'), ZRRedraw) << b.err;
  b.out.clear();
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, first, 1, 0), 0) << b.err;
  const std::string saved = b.out;
  EXPECT_EQ(saved.rfind("%ZR my doc.zr\n\n", 0), 0u) << saved;
  int32_t second = -1;
  ASSERT_EQ(open(saved, &second), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, second), 0) << b.err;
  EXPECT_EQ(stored(second, "b"), stored(first, "b"));
  EXPECT_EQ(ZR_DataLoadFailed(b.ctx, second), 0);
}

// Restore code acts on its own document only: zrcall answers "Security violation" (the other
// document keeps its values), while the console and a document's own handlers keep zrcall.
TEST_F(DataFileTest, RestoreCodeReachesNoDocumentThroughZrcall) {
  const char *target =
      "variables n\n"
      "init n = start\n"
      "publichandler \"bump\" n = bump(n)\n"
      "functions {@\n"
      "function n = start\n  n = 1;\n"
      "function n = bump(n)\n  n = n + 100;\n"
      "@}\n";
  int32_t other = -1;
  ASSERT_EQ(b.load(target, &other, "target.zr"), 0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, other), 0) << b.err;
  const std::string before = stored(other, "n");
  b.files["doc.zr"] = kDocument;
  for (const std::string &call : {"zrcall(" + std::to_string(other) + ", 'bump');", std::string("x = zrcall(1, 'bump');")}) {
    SCOPED_TRACE(call);
    int32_t id = -1;
    ASSERT_EQ(open("%ZR doc.zr\n\na = 5;\n" + call + "\n", &id), 0) << b.err;
    b.err.clear();
    EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), KRNErrSecurityViolation);
    EXPECT_NE(b.err.find("Security violation"), std::string::npos) << b.err;
    EXPECT_EQ(stored(other, "n"), before);
    EXPECT_EQ(ZR_DataLoadFailed(b.ctx, id), KRNErrSecurityViolation);
  }
  // The console's zrcall still runs, and so does one from a document's handler.
  b.err.clear();
  b.command("zrcall(" + std::to_string(other) + ", 'bump');");
  EXPECT_EQ(b.err, "");
  EXPECT_NE(stored(other, "n"), before);
  const std::string caller = "variables m\ninit m = start\nfunctions {@\nfunction m = start\n  zrcall(" +
                             std::to_string(other) + ", 'bump');\n  m = 1;\n@}\n";
  int32_t third = -1;
  ASSERT_EQ(b.load(caller, &third, "caller.zr"), 0);
  const std::string bumped = stored(other, "n");
  b.err.clear();
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, third), 0) << b.err;
  EXPECT_NE(stored(other, "n"), bumped);
}

// A file opened as a data file stays data: without its header it runs sandboxed, and as restore
// code it reaches no other document; one with nothing to load is refused.
TEST_F(DataFileTest, AFileOpenedAsDataStaysData) {
  for (const std::string &empty : {std::string(), std::string("%ZR"), std::string("%ZR "), std::string("%ZR\n")}) {
    int32_t id = -1;
    uint8_t created = 0;
    EXPECT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "x.zrd", -1, nullptr, empty.data(),
                                  static_cast<int32_t>(empty.size()), 0, nullptr, nullptr, nullptr),
              ZRErrNotZRD)
        << empty;
  }
  KRN_DisplayErrorMessage(ZR_GetKRNPtr(b.ctx), ZRErrNotZRD, 1);
  EXPECT_EQ(b.err, "Not an ZR data file\n");
  const struct {
    const char *text;
    const char *err;
  } cases[] = {
      {"disp('hello'); dialog('x');\n", "Security violation"}, // the hosts add path and quit
      {"zrcall(0, 'x');\n", "Security violation"},
      {"a = 1;\nb = [1 2 3];\n_title = 'No name';\n", ""}, // what the writer makes without a file name
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t id = -1;
    uint8_t created = 0, dataFile = 7;
    const std::string text = c.text;
    ASSERT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "nameless.zrd", -1, nullptr, text.data(),
                                  static_cast<int32_t>(text.size()), 0, &dataFile, nullptr, nullptr),
              0)
        << b.err;
    EXPECT_EQ(dataFile, 0);
    EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), 1);
    b.err.clear();
    b.out.clear();
    const int32_t rc = ZR_MakeSubPlots(&b.ctx, id);
    EXPECT_EQ(rc != 0, c.err[0] != '\0') << b.err;
    EXPECT_NE(b.err.find(c.err), std::string::npos) << b.err;
  }
  EXPECT_EQ(ZR_GetDefaultSandboxMode(b.ctx), 0); // the default is back
}

// What a data file holds runs sandboxed however it is reached: opened without its header, named
// by another data file's header (the writer makes such headers: a headerless file's data is
// saved under its name), loaded by name with any case of the extension. Its handlers cannot leave
// the sandbox, nor reach other documents through zrcall.
TEST_F(DataFileTest, AFileNamedAsDataRunsSandboxedHoweverItIsReached) {
  const std::string document = "variables n\n"
                               "init n = start\n"
                               "functions {@\n"
                               "function n = start\n"
                               "  n = 1;\n"
                               "  ESCAPE\n"
                               "@}\n";
  const auto withInit = [&](const std::string &code) {
    std::string text = document;
    return text.replace(text.find("ESCAPE"), 6, code);
  };
  b.files["b.zrd"] = withInit("dialog('x');");
  b.files["B.ZRD"] = withInit("dialog('x');");
  b.files["calls.zrd"] = withInit("zrcall(0, 'x');");
  const struct {
    const char *road;
    std::string data; // opened as "a.zrd"; empty: loaded by name with ZR_LoadZRFile
    const char *name;
  } cases[] = {
      {"a header naming a headerless data file", "%ZR b.zrd\n\nn = 5;\n", nullptr},
      {"the extension in capitals", "%ZR B.ZRD\n\nn = 5;\n", nullptr},
      {"its handlers' zrcall", "%ZR calls.zrd\n\nn = 5;\n", nullptr},
      {"ZR_LoadZRFile reading the file", "", "b.zrd"},
      {"ZR_LoadZRFile reading it in capitals", "", "B.ZRD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.road);
    int32_t id = -1;
    b.err.clear();
    b.out.clear();
    if (c.name != nullptr) ASSERT_EQ(b.loadFile(c.name, &id), 0) << b.err;
    else ASSERT_EQ(open(c.data, &id, "a.zrd"), 0) << b.err;
    EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), 1);
    EXPECT_EQ(ZRGetInstance(b.ctx, id)->dataText, 1); // zrcall refused
    EXPECT_NE(ZR_MakeSubPlots(&b.ctx, id), 0);
    EXPECT_NE(b.err.find("Security violation"), std::string::npos) << b.err;
    EXPECT_EQ(ZR_GetDefaultSandboxMode(b.ctx), 0);
  }
  // The same document named as a document runs with full rights.
  b.files["b.zr"] = b.files["b.zrd"];
  int32_t id = -1;
  ASSERT_EQ(open("%ZR b.zr\n\nn = 5;\n", &id), 0) << b.err;
  EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), 0);
}

// A data file names a document, never a data file: one whose header names a file that holds data
// (by its content, whatever its name: itself, two naming each other, a chain) is refused with
// 10054, the message naming both files, and nothing of either is loaded or run. A header naming
// a document stored under a data file's name without a header of its own opens it, sandboxed.
TEST_F(DataFileTest, ADataFileNamingADataFileIsRefused) {
  const std::string document = "variables n\ninit n = start\nfunctions {@\nfunction n = start\n  n = 1;\n"
                               "  disp('the document ran');\n@}\nfigure \"F\"\n";
  b.files["self.zrd"] = "%ZR self.zrd\n\nn = 3;\ndisp('data ran');\n";
  b.files["a.zrd"] = "%ZR b.zrd\n\nn = 3;\n";
  b.files["b.zrd"] = "%ZR a.zrd\n\nn = 4;\n";
  b.files["c.zrd"] = "%ZR d.zr\n\nn = 5;\n";
  b.files["d.zr"] = document;
  b.files["stored.zrd"] = document;
  b.files["named.zr"] = "%ZR d.zr\n\nn = 6;\n"; // a data file under a document's name
  const struct {
    const char *road;
    const char *opened; // opened as a data file, with its own text
    const char *message; // empty: it opens, sandboxed
  } cases[] = {
      {"a file naming itself", "self.zrd", "Not an ZR data file: self.zrd: its document 'self.zrd' is itself a data file"},
      {"two naming each other", "a.zrd", "Not an ZR data file: a.zrd: its document 'b.zrd' is itself a data file"},
      {"a chain of three", "chain.zrd", "Not an ZR data file: chain.zrd: its document 'c.zrd' is itself a data file"},
      {"content, not the name", "byname.zrd", "Not an ZR data file: byname.zrd: its document 'named.zr' is itself a data file"},
      {"a document stored as a data file", "opens.zrd", ""},
  };
  b.files["chain.zrd"] = "%ZR c.zrd\n\nn = 7;\n";
  b.files["byname.zrd"] = "%ZR named.zr\n\nn = 8;\n";
  b.files["opens.zrd"] = "%ZR stored.zrd\n\nn = 9;\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.road);
    b.err.clear();
    b.out.clear();
    const int32_t instances = ZR_GetNumberOfInstances(b.ctx), elements = b.ctx->elementsUsed;
    KRN_ResetErrorInfo(ZR_GetKRNPtr(b.ctx));
    int32_t id = -1;
    const int32_t rc = open(b.files[c.opened], &id, c.opened);
    if (c.message[0] == '\0') {
      ASSERT_EQ(rc, 0) << b.err;
      EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), 1);
      EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
      EXPECT_EQ(b.out, "the document ran\n");
      continue;
    }
    EXPECT_EQ(rc, ZRErrNotZRD);
    EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, rc), c.message); // the host's alert text
    EXPECT_EQ(ZR_GetNumberOfInstances(b.ctx), instances);
    EXPECT_EQ(b.ctx->elementsUsed, elements);
    EXPECT_EQ(b.out, "");
  }
  // Another refusal after it does not take its words.
  KRN_ResetErrorInfo(ZR_GetKRNPtr(b.ctx));
  uint8_t created = 0;
  int32_t id = -1;
  EXPECT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "empty.zrd", -1, nullptr, "", 0, 0, nullptr, nullptr, nullptr),
            ZRErrNotZRD);
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, ZRErrNotZRD), "Not an ZR data file");
}

// A file that leads to a data file although its name does not say so (a link named as a
// document) is read as one: sandboxed, its zrcall refused. The host says so for the text it
// gives (a mark that only the next load takes), the read hook for a file the engine reads by name.
TEST_F(DataFileTest, AFileThatLeadsToADataFileIsReadAsOne) {
  const std::string document = "variables n\ninit n = start\nfunctions {@\nfunction n = start\n  n = 1;\n@}\n";
  b.files["link.zr"] = document;
  const auto loadGiven = [&](const char *name, int32_t *id) {
    uint8_t created = 0;
    return ZR_LoadFileFromData(&b.ctx, id, &created, name, -1, nullptr, document.data(),
                               static_cast<int32_t>(document.size()), 0, nullptr, nullptr, nullptr);
  };
  const struct {
    const char *road;
    bool hostMark, hookMark, header;
    uint8_t data;
  } cases[] = {
      {"text given, no mark", false, false, false, 0},
      {"text given, marked by the host", true, false, false, 1},
      {"the mark is taken by that load", false, false, false, 0},
      {"named by a header, read unmarked", false, false, true, 0},
      {"named by a header, marked by the read hook", false, true, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.road);
    b.remoteFiles = c.hookMark;
    if (c.hostMark) ZR_MarkNextFileAsData(b.ctx);
    int32_t id = -1;
    if (c.header) ASSERT_EQ(open("%ZR link.zr\n\nn = 2;\n", &id, "h.zrd"), 0) << b.err;
    else ASSERT_EQ(loadGiven("link.zr", &id), 0) << b.err;
    EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), c.data);
    EXPECT_EQ(ZRGetInstance(b.ctx, id)->dataText, c.data);
    const char *name = nullptr;
    int32_t n = 0;
    ZR_GetZRFileFilename(b.ctx, id, &name, &n);
    EXPECT_EQ(std::string(name, static_cast<size_t>(n)), "link.zr"); // the name it was opened by
  }
  // A load refused before it reads anything takes the mark too.
  ZR_MarkNextFileAsData(b.ctx);
  int32_t id = -1;
  uint8_t created = 0;
  EXPECT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "lib.krl", -1, nullptr, "x", 1, 0, nullptr, nullptr, nullptr),
            ZRErrCannotOpenLib);
  ASSERT_EQ(loadGiven("link.zr", &id), 0) << b.err;
  EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, id), 0);
}

// A header naming what cannot be read says why: the reason the read hook gave for the file that
// is there, else that there is none.
TEST_F(DataFileTest, AHeaderNamingWhatCannotBeReadSaysWhy) {
  b.refusals = {{"sub.zr", KRNReadIsDirectory}, {"zero.zr", KRNReadNotPlainFile}, {"locked.zr", KRNReadDenied}};
  const struct {
    const char *name;
    const char *message;
  } cases[] = {
      {"sub.zr", "cannot read sub.zr: Is a directory\n"},
      {"zero.zr", "cannot read zero.zr: is not a plain file\n"},
      {"locked.zr", "cannot read locked.zr: Permission denied\n"},
      {"gone.zr", "cannot read gone.zr: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    b.err.clear();
    int32_t id = -1;
    EXPECT_EQ(open("%ZR " + std::string(c.name) + "\n\nn = 1;\n", &id), KRNErrLibraryNotFound) << c.name;
    EXPECT_EQ(b.err, c.message);
  }
}

// The header the writer makes for a data file opened without its header names that file: the
// data saved that way reopens, sandboxed, with its values.
TEST_F(DataFileTest, TheDataOfAHeaderlessFileReopensSandboxed) {
  const std::string text = "variables n\ninit n = start\nfunctions {@\nfunction n = start\n  n = 1;\n@}\n";
  b.files["b.zrd"] = text;
  int32_t first = -1;
  uint8_t created = 0, dataFile = 7;
  ASSERT_EQ(ZR_LoadFileFromData(&b.ctx, &first, &created, "b.zrd", -1, nullptr, text.data(),
                                static_cast<int32_t>(text.size()), 0, &dataFile, nullptr, nullptr),
            0)
      << b.err;
  EXPECT_EQ(dataFile, 0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, first), 0) << b.err;
  b.out.clear();
  ASSERT_EQ(ZR_LoadVariables(&b.ctx, first, "n = 42;", -1), 0) << b.err;
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, first, 1, 0), 0) << b.err;
  const std::string saved = b.out;
  ASSERT_EQ(saved.rfind("%ZR b.zrd\n\n", 0), 0u) << saved;
  int32_t second = -1;
  ASSERT_EQ(open(saved, &second, "saved.zrd"), 0) << b.err;
  EXPECT_EQ(ZR_GetInstanceSandboxMode(b.ctx, second), 1);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, second), 0) << b.err;
  EXPECT_EQ(stored(second, "n"), stored(first, "n"));
}

// A header written by hand with words after the document's name opens that document when the
// whole line names none; a name with blanks that names a document still wins over its first
// word; a line that names nothing says so as before.
TEST_F(DataFileTest, AHeaderWithWordsAfterTheNameOpensItsDocument) {
  b.files["my.zr"] = kDocument;
  b.files["my doc.zr"] = kDocument;
  b.files["my"] = "disp('the first word');\n";
  int32_t reference = -1;
  ASSERT_EQ(open("%ZR my.zr\n\na = 5;\n", &reference), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, reference), 0) << b.err;
  const struct {
    std::string header;
    const char *document; // the name the document keeps, or null: refused
    const char *err;
  } cases[] = {
      {"%ZR my.zr saved by hand", "my.zr", ""},
      {"%ZR my.zr saved 1/2/2024", "my.zr", ""},
      {"%ZR my.zr\tsaved", "my.zr", ""},
      {"%ZR my.zr " + std::string(300, 'x'), "my.zr", ""},
      {"%ZR my doc.zr", "my doc.zr", ""},
      {"%ZR my doc.zr  ", "my doc.zr", ""},
      {"%ZR gone.zr saved by hand", nullptr, "cannot read gone.zr saved by hand: No such file or directory"},
      {"%ZR gone.zr saved 1/2/2024", nullptr, "'gone.zr saved 1/2/2024' is not a plain file name"},
      {"%ZR ../my.zr saved by hand", nullptr, "'../my.zr saved by hand' is not a plain file name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    int32_t id = -1;
    b.err.clear();
    const int32_t rc = open(c.header + "\n\na = 5;\n", &id);
    if (c.document == nullptr) {
      EXPECT_NE(rc, 0);
      if (rc == ZRErrNotZRD) KRN_DisplayErrorMessage(ZR_GetKRNPtr(b.ctx), rc, 1);
      EXPECT_NE(b.err.find(c.err), std::string::npos) << b.err;
      continue;
    }
    ASSERT_EQ(rc, 0) << b.err;
    const char *name = nullptr;
    int32_t n = 0;
    ZR_GetZRFileFilename(b.ctx, id, &name, &n);
    EXPECT_EQ(std::string(name, static_cast<size_t>(n)), c.document);
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(stored(id, "a"), stored(reference, "a")); // the data's a = 5
  }
}

// A data file whose document is found nowhere says so as the hosts say it of a file.
TEST_F(DataFileTest, AMissingDocumentIsNamedAsAFileThatCannotBeRead) {
  b.command("function broken\n  x = [1;\nendfunction"); // an earlier error, with a place of its own
  b.err.clear();
  int32_t id = -1;
  EXPECT_EQ(open("%ZR gone doc.zr\n\na = 1;\n", &id), KRNErrLibraryNotFound);
  EXPECT_EQ(b.err, "cannot read gone doc.zr: No such file or directory\n");
}

// The data a start could not apply is noted until a start applies it.
TEST_F(DataFileTest, AFailedDataLoadIsNotedUntilTheDataLoads) {
  b.files["doc.zr"] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\na = 5;\nc = int8([-128,0,127];\n", &id), 0) << b.err;
  EXPECT_NE(ZR_MakeSubPlots(&b.ctx, id), 0);
  const int32_t failed = ZR_DataLoadFailed(b.ctx, id);
  EXPECT_NE(failed, 0);
  // A remake does not start it again (nor run the data's code again, nor show its error again);
  // a reset does.
  b.err.clear();
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, id), failed);
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(ZR_ResetZRFile(&b.ctx, id), failed);
  EXPECT_NE(b.err, "");
  EXPECT_EQ(ZR_DataLoadFailed(b.ctx, id), failed);
  int32_t good = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\na = 5;\n", &good), 0) << b.err;
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, good), 0) << b.err;
  EXPECT_EQ(ZR_DataLoadFailed(b.ctx, good), 0);
  EXPECT_EQ(ZR_DataLoadFailed(b.ctx, 9999), 0);
}

// A document with language sections: a data file's data and the document's own data block (saved
// after the sections) are its values in every language, and their failure is noted as any.
TEST_F(DataFileTest, DataLoadsInADocumentWithLanguages) {
  const std::string document = std::string(kDocument) +
                               "beginlanguage \"English;en\"\nendlanguage\nbeginlanguage \"Deutsch;de\"\nendlanguage\n";
  b.files["doc.zr"] = document;
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  const auto valueOf = [&](int32_t id, const char *name) {
    double v = -1;
    EXPECT_EQ(KRN_PushObject(krn, reinterpret_cast<const double *>(stored(id, name).data())), 0);
    EXPECT_EQ(KRN_PopReal(krn, &v), 0);
    return v;
  };
  int32_t fromFile = -1, fromBlock = -1, bad = -1;
  ASSERT_EQ(open("%ZR doc.zr\n\nb = 5;\n", &fromFile), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, fromFile), 0) << b.err;
  EXPECT_EQ(valueOf(fromFile, "b"), 5);
  ASSERT_EQ(b.load(document + "data\n{@\n%ZR doc.zr\n\nb = 6;\n@}\n", &fromBlock), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, fromBlock), 0) << b.err;
  EXPECT_EQ(valueOf(fromBlock, "b"), 6);
  ASSERT_EQ(b.load(document + "data\n{@\nb = [6;\n@}\n", &bad), 0) << b.err;
  EXPECT_NE(ZR_MakeSubPlots(&b.ctx, bad), 0);
  EXPECT_NE(ZR_DataLoadFailed(b.ctx, bad), 0);
}

TEST_F(DataFileTest, LongFileNamesAreKeptWhole) {
  const std::string longName = "a_document_whose_file_name_is_much_longer_than_32_bytes.zr";
  b.files[longName] = kDocument;
  int32_t id = -1;
  ASSERT_EQ(open("%ZR " + longName + "\n\nb = 1;\n", &id), 0) << b.err;
  const char *name = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ZR_GetZRFileFilename(b.ctx, id, &name, &n), 0);
  EXPECT_EQ(std::string(name, static_cast<size_t>(n)), longName);
  b.out.clear();
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, id, 1, 0), 0);
  EXPECT_EQ(b.out.rfind("%ZR " + longName + "\n", 0), 0u) << b.out;
}

TEST_F(DataFileTest, TheReadLibHookServesADocumentsFunctions) {
  int32_t id = -1;
  ASSERT_EQ(b.load(kDocument, &id, "doc.zr", 1), 0) << b.err;
  char buffer[4096];
  int32_t length = 0, line = 0;
  uint8_t sandbox = 7;
  ZRFnUserData ud{b.ctx, 0, 0, 0, 0};
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  ASSERT_EQ(ZRXF_ReadLib(krn, "_ZR_doc", "krl", nullptr, reinterpret_cast<uint8_t *>(buffer), sizeof buffer, &length,
                         &line, &sandbox, &ud),
            0);
  const std::string text(buffer, static_cast<size_t>(length));
  EXPECT_EQ(text.rfind("\nfunction (a, b, c, d, e, f, g, h) = zeroes", 0), 0u) << text; // the block after "{@"
  EXPECT_EQ(line, 6);
  EXPECT_EQ(sandbox, 0);
  EXPECT_EQ(ZRXF_ReadLib(krn, "_ZR_other", "krl", nullptr, nullptr, 0, &length, &line, &sandbox, &ud),
            KRNErrFileNotFound);
  EXPECT_EQ(ZRXF_ReadLib(krn, "lib", "krl", nullptr, nullptr, 0, &length, &line, &sandbox, &ud), KRNErrFileNotFound);
}

TEST_F(DataFileTest, InstancesAreRenumberedAndClosed) {
  int32_t first = -1, second = -1;
  ASSERT_EQ(b.load(kDocument, &first), 0);
  ASSERT_EQ(b.load("variables z\n", &second, "other.zr"), 0);
  EXPECT_EQ(ZR_GetNumberOfInstances(b.ctx), 3);
  EXPECT_EQ(ZR_ChangeZRFileId(b.ctx, first, second), first); // in use
  EXPECT_EQ(ZR_ChangeZRFileId(b.ctx, first, 0), first);
  EXPECT_EQ(ZR_ChangeZRFileId(b.ctx, 99, 100), -1);
  EXPECT_EQ(ZR_ChangeZRFileId(b.ctx, first, 40), 40);
  int32_t ids[3] = {};
  ZR_GetInstanceIDs(b.ctx, ids);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 40);
  // Never initialised: no terminate handler runs, the instance goes.
  EXPECT_EQ(ZR_TerminateZRFile(&b.ctx, 40), 0);
  EXPECT_EQ(b.out, "");
  EXPECT_EQ(ZR_GetNumberOfInstances(b.ctx), 2);
  ASSERT_EQ(b.load(kDocument, &first), 0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, first), 0);
  EXPECT_EQ(ZR_TerminateZRFile(&b.ctx, first), 0);
  EXPECT_EQ(b.out, "bye\n");
  EXPECT_EQ(ZR_TerminateZRFile(&b.ctx, first), ZRErrNonexistentInstance);
  int32_t third = -1;
  ASSERT_EQ(b.load("variables y\n", &third, "third.zr"), 0);
  EXPECT_GT(third, 40); // ids stay unique after a renumbering
}

TEST_F(DataFileTest, SavedAsADocumentTheSourceGetsANewDataBlock) {
  const std::string source =
      "title \"T\"\n"
      "variables a\n"
      "help {@\nSome help.\n@}\n"
      "data {@\na = 1;\n@}\n"
      "init a = one\n"
      "functions {@\nfunction a = one\n  a = 2;\n@}\n";
  int32_t id = -1;
  ASSERT_EQ(b.load(source, &id, "doc.zr", 1), 0) << b.err;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  b.out.clear();
  ASSERT_EQ(ZR_SaveVariables(&b.ctx, id, 1, 1), 0) << b.err;
  EXPECT_EQ(b.out,
            "// charset=UTF-8\n"
            "title \"T\"\n"
            "variables a\n"
            "help {@\nSome help.\n\nSaved as ZR file (default values are new).\n@}\n"
            "init a = one\n"
            "functions {@\nfunction a = one\n  a = 2;\n@}\n"
            "\ndata\n{@\n%ZR doc.zr\n\na = 1;\n_plots = '';\n_plotprops = [360448,zeros(1,4)];\n_plot3d = [];\n"
            "_plotparam = {[]};\n\n@}\n");
  // Without its source, a document cannot be saved as one.
  int32_t other = -1;
  ASSERT_EQ(b.load("variables q\n", &other, "other.zr"), 0);
  EXPECT_EQ(ZR_SaveVariables(&b.ctx, other, 1, 1), ZRErrZRSrcNotAvailable);
}

TEST_F(DataFileTest, HelpAndVersionAreConvertedForTheHost) {
  int32_t id = -1;
  ASSERT_EQ(b.load("title \"**Title**\"\nversion {@\n**1.0**\n@}\nhelp {@\n=Use=\nText.\n@}\n", &id), 0);
  const char *text = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ZR_GetZRTitle(b.ctx, id, &text, &n), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "**Title**"); // never converted
  ASSERT_EQ(ZR_GetZRVersion(b.ctx, id, 't', 12, &text, &n), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)).find("**"), std::string::npos);
  b.ctx->eolMode = 2;
  ASSERT_EQ(ZR_GetZRHelp(b.ctx, id, 't', 12, &text, &n), 0);
  const std::string help(text, static_cast<size_t>(n));
  EXPECT_NE(help.find("Use\r\n"), std::string::npos) << help;
  EXPECT_EQ(help.find("="), std::string::npos) << help;
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0); // the reset gives the instance its frames
  ASSERT_EQ(ZR_SetZRTitle(b.ctx, id, "New", -1), 0);
  ASSERT_EQ(ZR_GetZRTitle(b.ctx, id, &text, &n), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "New");
}

} // namespace

namespace {

// A document whose load grows the block gets the number it would have had: documents are numbered
// from 1 (an attempt undone for growth gives its id back).
TEST(DocumentNumbers, TheFirstDocumentIsOneAfterGrowth) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  int32_t id = -1;
  ASSERT_EQ(b.load(kDocument, &id), 0) << b.err;
  EXPECT_GT(b.growths, 0);
  EXPECT_EQ(id, 1);
  int32_t next = -1;
  ASSERT_EQ(b.load(kDocument, &next), 0) << b.err;
  EXPECT_EQ(next, 2);
}

} // namespace

namespace {

// An error names its own place, never that of an earlier load's error (a document or a data text
// that did not compile marked the running frame with its place).
TEST(ErrorPlaces, AnErrorCarriesNoPlaceOfAnEarlierLoad) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  b.files["doc.zr"] = "variables x\ninit x = start\nfunctions {@\nfunction x = start\n  x = 1;\n@}\n";
  const std::string uses = "variables x\ninit x = start\nfunctions {@\nuse nothere\nfunction x = start\n  x = 1;\n@}\n";
  int32_t id = -1;
  EXPECT_NE(b.load("variables x\ninit x = start\nfunctions {@\nfunction x = start\n  x = 1;\n\n\n  x = [1;\n@}\n", &id,
                   "broken.zr"),
            0);
  EXPECT_EQ(b.err, "Incomplete expression (_ZR_broken/start;8)\n");
  b.err.clear();
  EXPECT_NE(b.load(uses, &id, "uses.zr"), 0);
  EXPECT_EQ(b.err, "Library not found 'nothere'\n");
  b.err.clear();
  uint8_t created = 0;
  const std::string data = "%ZR doc.zr\n\nx = [2;\n";
  ASSERT_EQ(ZR_LoadFileFromData(&b.ctx, &id, &created, "d.zrd", -1, nullptr, data.data(),
                                static_cast<int32_t>(data.size()), 0, nullptr, nullptr, nullptr),
            0);
  EXPECT_NE(ZR_MakeSubPlots(&b.ctx, id), 0);
  EXPECT_EQ(b.err, "Incomplete expression (_ZR_doc/_d_;3)\n");
  b.err.clear();
  EXPECT_NE(b.load(uses, &id, "uses.zr"), 0);
  EXPECT_EQ(b.err, "Library not found 'nothere'\n");
}

} // namespace
