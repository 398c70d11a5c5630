// The document reader on small documents: every keyword becomes its element; declarations are
// encoded with their ids and constants; bad files give the reader's codes with their lines and
// leave nothing behind; keyword-free text becomes a script document and a text of functions a
// library; the file is read through the engine's hooks (byte-order mark, charset comment,
// sandbox mark, source kept or dropped); a full elements area grows the block and the load is
// run again; names that the name table would confuse are refused.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/literals.h"
#include "document/reader/document_lexer.h"
#include "document/reader/document_reader.h"
#include "document_fixture.h"
#include "runtime/context.h"
#include "vm/vm.h"

namespace {

// A fixture with a 1 MiB block per test. ctx is a reference to the block's own pointer, so it
// follows the context when a growth moves the block.
struct ReaderTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }

  // The element types of an instance's document after its header, in order.
  std::vector<int32_t> types(int32_t id) {
    // Walks from the instance's header with ZRNextElement and stops at the next header (the next
    // document) or at the end of the used words. The result is empty when the instance has no
    // document.
    std::vector<int32_t> t;
    int32_t doc = 0;
    if (ZRGetLibOffset(ctx, id, &doc) != 0) return t;
    const int32_t *w = ZRGetElements(ctx);
    for (int32_t e = ZRNextElement(w, ctx->elementsUsed, doc); ZRIsElement(w, ctx->elementsUsed, e) && w[e] != ZRElHeader;
         e = ZRNextElement(w, ctx->elementsUsed, e))
      t.push_back(w[e]);
    return t;
  }
  // The words of the first element of a type (after type and length).
  std::vector<int32_t> payload(int32_t id, int32_t type) {
    // Offset -1 starts the search at the document's beginning, and the offset found is relative to
    // the document's header. w[1] counts the type and length words too, so the payload is words 2
    // up to w[1].
    int32_t offset = -1, doc = 0;
    if (ZRGetNextLibElement(ctx, id, &offset, type) != 0 || ZRGetLibOffset(ctx, id, &doc) != 0) return {};
    const int32_t *w = ZRGetElements(ctx) + doc + offset;
    return std::vector<int32_t>(w + 2, w + w[1]);
  }
  // The lookup's status is ignored; id keeps -1 unless the name table writes it.
  int32_t nameId(const char *name) {
    int32_t id = -1;
    NMgr_GetNameID(names(ctx), name, -1, &id);
    return id;
  }
  // The engine's text for a reader code, which, as the tests check, ends with the line of the
  // error.
  std::string message(int32_t rc) { return ZR_GetErrorMsg(ctx, rc); }
  // Looks up a function within one library; a negative result means it is absent.
  int32_t functionIndex(const char *name, int32_t library) {
    return KRNGetFunctionIndex(ZR_GetKRNPtr(ctx), name, static_cast<int32_t>(std::strlen(name)), nullptr, 0, library,
                               0, nullptr);
  }
};

// Encodes a small integer the way the reader stores constants in declarations. For example,
// constant(2) = 0x40000002, and constant(-3) = 0xC0000000 - 3 = 0xBFFFFFFD.
constexpr int32_t constant(int32_t n) { return static_cast<int32_t>((n >= 0 ? 0x40000000u : 0xC0000000u) + static_cast<uint32_t>(n)); }

TEST_F(ReaderTest, EveryKeywordBecomesItsElement) {
  const std::string text =
      "// a document with every keyword\n"
      "title \"All\"\n"
      "version {@\n1.0\n@}\n"
      "help {@\nSome help.\n@}\n"
      "contents \"dropped\"\n"
      "userinterface noplotchoice, noselectall\n"
      "header \"Head\"\n"
      "extension \"ext\"\n"
      "variables a b c\n"
      "variable _nondumpable hidden\n"
      "define two = 2\n"
      "define first = _auto; define second = _auto\n"
      "functions {@\n"
      "function r = f(x)\n r = x;\n"
      "function g\n"
      "@}\n"
      "init a = f(two)\n"
      "terminate g\n"
      "input (b) = f(saved)\n"
      "output g(_fd)\n"
      "make c = f(b)\n"
      "publichandler \"pub\" b = f(a)\n"
      "beginmenu \"Menu\"\n"
      "menu \"One\" _enable(a > 0) _checkmark(b) a = f(b)\n"
      "separator\n"
      "beginsubmenu \"Sub\"\n"
      "menu \"Two\" :enable(1) g\n"
      "endsubmenu\n"
      "endmenu\n"
      "import \"Paste\" a = f(_xdata)\n"
      "export \"Copy\" _xdata = f(a)\n"
      "embeddedfile \"notes.txt\" {@\nnotes\n@}\n"
      "data {@\na = 1;\n@}\n"
      "figure \"Plot\"\n"
      "draw g(_param)\n"
      "mousedown first a = f(_x)\n"
      "mousedrag g\n"
      "mouseup g\n"
      "mousedoubleclick g\n"
      "mouseover _msg = f(_id)\n"
      "mouseout g\n"
      "mousescroll g(_dx)\n"
      "dragin g\n"
      "dragout g\n"
      "keydown \"left\" g(_key)\n"
      "keydown g\n"
      "idle _idlerate = f(1)\n"
      "resize g(_width, _height)\n"
      "watch {a, b} g\n"
      "watch _all g\n"
      "beginlanguage \"English;en\"\n"
      "endlanguage\n";
  int32_t id = -1;
  // The console holds instance 0, so the first document gets 1.
  ASSERT_EQ(b.load(text, &id), 0) << b.err;
  EXPECT_EQ(id, 1);
  // contents, variables, variable and functions lines leave no element here, and the three defines
  // give three ZRElDefine.
  const std::vector<int32_t> expected = {
      ZRElTitle, ZRElVersion, ZRElHelp, ZRElUserInterface, ZRElHeaderText, ZRElExtension, ZRElDefine, ZRElDefine,
      ZRElDefine, ZRElInit, ZRElTerminate, ZRElInput, ZRElOutput, ZRElMake, ZRElPublicHandler, ZRElBeginMenu, ZRElMenu, ZRElSeparator, ZRElBeginSubmenu, ZRElMenu,
      ZRElEndSubmenu, ZRElEndMenu, ZRElImport, ZRElExport, ZRElEmbeddedFile, ZRElData, ZRElFigure, ZRElDraw,
      ZRElMouseDown, ZRElMouseDrag, ZRElMouseUp, ZRElMouseDoubleClick, ZRElMouseOver, ZRElMouseOut,
      ZRElMouseScroll, ZRElDragIn, ZRElDragOut, ZRElKeyDown, ZRElKeyDown, ZRElIdle, ZRElResize, ZRElWatch,
      ZRElWatch, ZRElBeginLanguage, ZRElEndLanguage};
  EXPECT_EQ(types(id), expected);
  const ZRInstance *in = ZRGetInstance(ctx, id);
  // The instance's flags word equals the single word of the user-interface element checked below.
  EXPECT_EQ(in->uiFlags, 15u);
  EXPECT_EQ(in->firstRun, 1);
  EXPECT_EQ(payload(id, ZRElUserInterface), std::vector<int32_t>{15});
  // The variables, the nondumpable one flagged; a define is no variable.
  for (const char *v : {"a", "b", "c", "hidden"}) EXPECT_EQ(ZRV_IsVariable(store(ctx), id, nameId(v)), 1) << v;
  int32_t second = -1;
  ASSERT_EQ(ZRV_GetVarIdFromIndex(store(ctx), id, 9, 1, &second), ZRErrVarNotFound); // 6 standard, a, b, c
  // Declarations: the mouse handler's element id is the define `first` (1).
  const int32_t a = nameId("a"), x = 5, f = nameId("f");
  EXPECT_EQ(payload(id, ZRElMouseDown), (std::vector<int32_t>{1, f, 1, 1, a, x}));
  EXPECT_EQ(payload(id, ZRElInit), (std::vector<int32_t>{f, 1, 1, a, constant(2)}));
  // The first word of a watch is the number of listed variables: a and b.
  EXPECT_EQ(payload(id, ZRElWatch)[0], 2);
  // The key of the left arrow is its code as UTF-8; the default key handler has an empty key.
  const std::vector<int32_t> key = payload(id, ZRElKeyDown);
  EXPECT_EQ(key[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&key[1]), 3), "\xEF\x9C\x82");
  // The library holds the functions, the defines and the menu flags.
  const int32_t library = ZRGetZRFileLibrary(ctx, id);
  ASSERT_GT(library, 0);
  // _menuFlags exists because the menu entries carry _enable and _checkmark expressions.
  for (const char *fn : {"f", "g", "two", "second", "_menuFlags"})
    EXPECT_GE(functionIndex(fn, library), 0) << fn;
}

TEST_F(ReaderTest, DeclarationsAreEncodedAsTheirIds) {
  int32_t id = -1;
  ASSERT_EQ(b.load("variables a b c\ndefine seven = 7\nmake a = -3\nmake b = seven\n"
                   "make (a, b) = f(c, -1, seven)\n",
                   &id),
            0)
      << b.err;
  const int32_t a = nameId("a"), bb = nameId("b"), c = nameId("c"), f = nameId("f");
  std::vector<std::vector<int32_t>> makes;
  // doc is read again on each pass so the element address is computed from the current header.
  for (int32_t offset = -1, doc = 0; ZRGetNextLibElement(ctx, id, &offset, ZRElMake) == 0;) {
    ZRGetLibOffset(ctx, id, &doc);
    const int32_t *w = ZRGetElements(ctx) + doc + offset;
    makes.emplace_back(w + 2, w + w[1]);
  }
  ASSERT_EQ(makes.size(), 3u);
  // An input list continued after a comma is one declaration, and the lines still count.
  ASSERT_EQ(b.load("variables a b\ninit f(a, ...\n  b)\ntitle \"x\"\nfrobnicate\n", &id), ZRErrUnknownKeyword);
  EXPECT_EQ(message(ZRErrUnknownKeyword), "Unknown ZR file keyword (line 5)");
  ASSERT_EQ(b.load("variables a b\ninit f(a, ...\n  b)\n", &id), 0);
  // init f(a, b) has two inputs and no outputs, which shows that the input count comes first.
  EXPECT_EQ(payload(id, ZRElInit), (std::vector<int32_t>{nameId("f"), 2, 0, nameId("a"), nameId("b")}));
  // A make without a function has -1 for it. -3 is stored as constant(-3) = 0xBFFFFFFD, and seven
  // as constant(7) = 0x40000007.
  EXPECT_EQ(makes[0], (std::vector<int32_t>{-1, 1, 1, a, static_cast<int32_t>(0xBFFFFFFD)}));
  EXPECT_EQ(makes[1], (std::vector<int32_t>{-1, 1, 1, bb, 0x40000007}));
  // Three inputs and two outputs, with the outputs a and b listed before the inputs c, -1 and
  // seven.
  EXPECT_EQ(makes[2], (std::vector<int32_t>{f, 3, 2, a, bb, c, constant(-1), constant(7)}));
}

// The library is named "_ZR_" plus the file name before its first dot, with blanks turned into
// underscores, cut to 31 characters. For example, 4 + 27 letters gives
// "_ZR_abcdefghijklmnopqrstuvwxyzA", and ".hidden" leaves only "_ZR_".
TEST_F(ReaderTest, TheDocumentsLibraryIsNamedAfterItsFile) {
  const struct {
    const char *file, *library;
  } cases[] = {
      {"my doc.zr", "_ZR_my_doc"},
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN.zr", "_ZR_abcdefghijklmnopqrstuvwxyzA"}, // 31 characters
      {".hidden", "_ZR_"},
  };
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  for (const auto &c : cases) {
    int32_t id = -1;
    ASSERT_EQ(b.load("functions {@\nfunction f\n@}\n", &id, c.file), 0) << c.file << b.err;
    const char *name = nullptr;
    int32_t n = 0;
    KRNGetFunctionName(krn, ZRGetZRFileLibrary(ctx, id), &name, &n);
    EXPECT_EQ(std::string(name, n), c.library);
  }
}

struct BadFile {
  const char *text;
  int32_t code, line;
};

// Errors found only at the end of the file, such as make cycles and missing menu ends, are
// reported on the line after the last one. mousedrag and mousedragcont count as the same handler.
TEST_F(ReaderTest, BadFilesGiveTheirCodesAndLines) {
  const BadFile cases[] = {
      {"title \"x\"\nfrobnicate\n", ZRErrUnknownKeyword, 2},
      {"title \"x\"\n$\n", ZRErrUnexpectedChar, 2},
      {"title \"\"\n", ZRErrEmptyString, 1},
      {"title \"x\"\nvariable a\nvariable b, a\n", ZRErrVarDuplicate, 3},
      {"title \"x\"\nvariable _x\n", ZRErrUnexpectedStdVar, 2},
      {"userinterface noplotchoice, bogus\n", ZRErrUnknownUIOption, 1},
      {"title \"x\"\nfigure \"F\"\nmousedown f\nmousedown g\n", ZRErrInvalidMultipleDecl, 4},
      {"figure \"F\"\nmousedrag f\nmousedragcont g\n", ZRErrInvalidMultipleDecl, 3},
      {"figure \"F\"\ndraw f\ndraw g\n", ZRErrInvalidMultipleDecl, 3},
      {"title \"x\"\nidle f\nidle g\n", ZRErrInvalidMultipleDecl, 3},
      {"keydown f\nkeydown g\n", ZRErrInvalidMultipleDecl, 2},
      {"title \"x\"\nmenu \"a\" f\nmenu \"b\" f\nimport \"c\" f\nmenu \"d\" f\n", ZRErrInvalidMultipleDecl, 5},
      {"figure \"F\"\ninit f\ndraw g\n", ZRErrInvalidDeclHere, 3},
      {"title \"x\"\ndraw g\n", ZRErrInvalidDeclHere, 2},
      {"variables a b\nmake a = f(b)\nmake b = g(a)\n", ZRErrCircularMakeDep, 4},
      {"variables a b c\nmake b = f(a)\nmake c = f(b)\nmake a = f(c)\n", ZRErrCircularMakeDep, 5},
      {"beginmenu \"M\"\nmenu \"a\" f\n", ZRErrMissingEndmenu, 3},
      {"beginmenu \"M\"\nbeginsubmenu \"S\"\nmenu \"a\" f\nendmenu\n", ZRErrMissingEndsubmenu, 5},
      {"title \"x\"\nendmenu\n", ZRErrMenuendMismatch, 2},
      {"title \"x\"\nendsubmenu\n", ZRErrSubmenuendMismatch, 2},
      {"beginmenu \"A\"\nbeginmenu \"B\"\n", ZRErrNestedMenu, 2},
      {"beginsubmenu \"A\"\nbeginsubmenu \"B\"\n", ZRErrNestedSubmenu, 2},
      {"menu \"a\" f\nbeginmenu \"B\"\n", ZRErrMenuOutsideBeginmenu, 2},
      {"beginmenu \"A\"\nendmenu\nmenu \"b\" f\n", ZRErrMenuOutsideBeginmenu, 3},
      {"functions {@\nfunction f\n@}\nextension \"x\"\n", ZRErrExtAfterFunctions, 4},
      {"title \"x\nhelp {@ @}\n", ZRErrUnterminatedString, 1},
      {"title x\n", ZRErrStringExpected, 1},
      {"title \"x\"\nversion \"1\"\n", ZRErrBlockExpected, 2},
      {"title \"x\"\nversion {@ 1\n", ZRErrUnterminatedBlock, 2},
      {"keydown \"ab\" f\n", ZRErrCharExpected, 1},
      {"title \"x\"\ndefine\n", ZRErrBadDef, 2},
      {"define x\n", ZRErrBadDef, 1},
      {"define x = \n", ZRErrBadDef, 1},
      {"variable\n", ZRErrBadVarDecl, 1},
      {"variable a 3\n", ZRErrBadVarDecl, 1},
      {"init\n", ZRErrMissingFunDecl, 1},
      {"init 3\n", ZRErrBadFunDef, 1},
      {"variable a\ninit [a = f\n", ZRErrUnterminatedOutArgs, 2},
      {"variable a\ninit [a ; a] = f\n", ZRErrUnexpectedCharOutArgs, 2},
      {"variable a\ninit [a] f\n", ZRErrMissingEqualInFunDecl, 2},
      {"variable a\ninit a = \n", ZRErrBadFunName, 2},
      {"variable a\ninit f(a\n", ZRErrUnterminatedInArgs, 2},
      {"variable a\ninit f(a ; )\n", ZRErrUnexpectedCharInArgs, 2},
      {"variables a b\ninit a = b(1)\n", ZRErrVarNameAsFunName, 2},
      {"variables a b\npublichandler \"p\" a = b\n", ZRErrVarNameAsFunName, 2},
      {"init f x\n", ZRErrUnexpectedCharAfterFunDecl, 1},
      {"title \"x\"\nwatch\n", ZRErrMissingListOfVar, 2},
      {"variable a\nwatch {a\n", ZRErrUnterminatedListOfVar, 2},
      {"variable a\nwatch {a 3} f\n", ZRErrUnexpectedCharInListOfVar, 2},
      {"init f(zz)\n", ZRErrVarNotFound, 1},
      {"init f(_x)\n", ZRErrUnexpectedStdVar, 1},
      {"variable a\ninit _msg = f(a)\n", ZRErrUnexpectedStdVar, 2},
      {"title \"x\"\nfunction y = f(x)\n", ZRErrBlockExpected, 2},
      {"variable a\nmake a = 1073741824\n", ZRErrSyntaxError, 2},
      {"figure \"F\"\nmousedown 4294967297 f\n", ZRErrSyntaxError, 2},
      {"menu \"a\" _enable(x > 0\n", ZRErrSyntaxError, 1},
      {"menu \"a\"\n", ZRErrBadFunDef, 1},
  };
  // Taken once; each failing load must leave the elements area and the instance count as they were
  // before it.
  const int32_t usedBefore = ctx->elementsUsed;
  for (const BadFile &c : cases) {
    b.err.clear();
    int32_t id = -1;
    const int32_t rc = b.load(c.text, &id);
    EXPECT_EQ(rc, c.code) << c.text;
    const std::string text = message(rc);
    EXPECT_NE(text.find(" (line " + std::to_string(c.line) + ")"), std::string::npos) << c.text << " -> " << text;
    // Nothing of the document remains: no elements, no second instance.
    EXPECT_EQ(ctx->elementsUsed, usedBefore) << c.text;
    EXPECT_EQ(ctx->instanceCount, 1) << c.text;
  }
}

// A string literal beyond its length word is a limit of the language, named with its place: not
// a memory error (which would grow the block again and again) and not a silent failure.
TEST_F(ReaderTest, ALiteralTooLongIsNamedWithItsPlace) {
  // The literal of 65536 characters is one past the 65535 a length word allows.
  const std::string text =
      "variable a\nfunctions {@\nfunction a = f\n  a = '" + std::string(65536, 'x') + "';\n@}\n";
  // Replaces the 1 MiB block with an 8 MiB one.
  ASSERT_EQ(b.create(8 << 20), 0); // room for the statement: the literal's length is no reason to grow
  int32_t id = -1;
  EXPECT_EQ(b.load(text, &id), KRNErrStringTooLong);
  // The place is the library, the function and the source line of the literal.
  EXPECT_EQ(b.err, "String literal longer than 65535 characters (_ZR_doc/f;4)\n");
  // The refusal is not treated as lack of memory, so the block never grows.
  EXPECT_EQ(b.growths, 0);
}

// Many variables and `make` declarations: every variable found by its id (the store and the name
// table keep indexes past a few dozen), a long chain of makes accepted, and the same chain
// closed into a cycle refused.
TEST_F(ReaderTest, ManyVariablesAndALongChainOfMakes) {
  ASSERT_EQ(b.create(32 << 20), 0);
  const int32_t n = 6000;
  std::string text = "variables";
  for (int32_t i = 0; i < n; ++i) text += " v" + std::to_string(i);
  text += "\ndefine three = 3\n";
  // Together, the two loops chain every variable to the one before it: v1 = f(v0, three), v2 =
  // f(v1), v3 = f(v2, three) and so on, a chain of 5999 makes up to v5999.
  for (int32_t i = 0; i + 1 < n; i += 2) text += "make v" + std::to_string(i + 1) + " = f(v" + std::to_string(i) + ", three)\n";
  for (int32_t i = 1; i + 1 < n; i += 2) text += "make v" + std::to_string(i + 1) + " = f(v" + std::to_string(i) + ")\n";
  int32_t id = -1;
  ASSERT_EQ(b.load(text, &id), 0) << b.err;
  // 6000 + 6 = 6006.
  EXPECT_EQ(ZRV_GetVariableCount(store(ctx), id), n + 6); // with the six standard variables
  // Samples every 97th variable and checks that the name id gives an index and the index gives the
  // same id back.
  for (int32_t i = 0; i < n; i += 97) {
    int32_t index = -1;
    const int32_t nameId = nameIdOf(ctx, ("v" + std::to_string(i)).c_str());
    ASSERT_EQ(ZRV_GetVarIndexFromId(store(ctx), id, nameId, &index), 0) << i;
    int32_t back = -1;
    ASSERT_EQ(ZRV_GetVarIdFromIndex(store(ctx), id, index, 0, &back), 0);
    EXPECT_EQ(back, nameId);
  }
  int32_t other = -1;
  // Adding v0 = f(v5999) closes the chain into a cycle.
  EXPECT_EQ(b.load(text + "make v0 = f(v" + std::to_string(n - 1) + ")\n", &other), ZRErrCircularMakeDep);
  EXPECT_EQ(b.load(text + "variable v17\n", &other), ZRErrVarDuplicate);
}

TEST_F(ReaderTest, MessagesOfTheReaderCodes) {
  int32_t id = -1;
  ASSERT_EQ(b.load("title \"x\"\n\n\nwatch {a}\n", &id), ZRErrVarNotFound);
  EXPECT_EQ(message(ZRErrVarNotFound), "Variable not found (line 4)");
  ASSERT_EQ(b.load("beginmenu \"A\"\n", &id), ZRErrMissingEndmenu);
  EXPECT_EQ(message(ZRErrMissingEndmenu), "Missing \"endmenu\" (line 2)");
}

// The common prefix "abcdefghijklmnopqrstuvwxyz01" is 28 characters, so the two 36-character names
// clash.
TEST_F(ReaderTest, NamesThatAgreeInTheirFirst28CharactersAreRefused) {
  int32_t id = -1;
  // Declared twice...
  EXPECT_EQ(b.load("variable abcdefghijklmnopqrstuvwxyz01_one\nvariable abcdefghijklmnopqrstuvwxyz01_two\n", &id),
            ZRErrNameCollision);
  EXPECT_NE(message(ZRErrNameCollision).find("(line 2)"), std::string::npos);
  // ... or declared and referenced.
  EXPECT_EQ(b.load("variable abcdefghijklmnopqrstuvwxyz01_one\ninit f(abcdefghijklmnopqrstuvwxyz01_two)\n", &id),
            ZRErrNameCollision);
  // The same long name again is one name.
  ASSERT_EQ(b.load("variable abcdefghijklmnopqrstuvwxyz01_one\ninit abcdefghijklmnopqrstuvwxyz01_one = f\n", &id), 0)
      << b.err;
}

TEST_F(ReaderTest, KeywordFreeTextIsAScriptDocument) {
  int32_t id = -1;
  uint8_t created = 0;
  const std::string text = "disp(42)\n";
  // A length of -1 takes the text up to its NUL, which std::string's data() provides.
  ASSERT_EQ(ZR_LoadZRFile(&ctx, &id, &created, "s.zr", -1, nullptr, text.data(), -1, nullptr, nullptr, 0, 0,
                          nullptr, nullptr),
            0)
      << b.err;
  EXPECT_EQ(created, 1);
  EXPECT_EQ(types(id), std::vector<int32_t>{ZRElScript});
  EXPECT_EQ(ZRGetInstance(ctx, id)->firstRun, 1);
  EXPECT_TRUE(b.out.empty()); // compiled, not run
  // It runs whole, as a command line, when its figure is made.
  ASSERT_EQ(ZRExecZRScript(&ctx, id), 0) << b.err;
  EXPECT_NE(b.out.find("42"), std::string::npos);
  // An unbalanced call fails with the compiler's error, shown once.
  b.err.clear();
  EXPECT_NE(b.load("disp(42\n", &id), 0);
  EXPECT_FALSE(b.err.empty());
  // The failed load adds no instance; the two are the console and the script document loaded
  // above.
  EXPECT_EQ(ctx->instanceCount, 2);
}

TEST_F(ReaderTest, ATextOfFunctionsIsALibrary) {
  int32_t id = 0;
  ASSERT_EQ(b.load("function y = twice(x)\ny = 2 * x;\n", &id), 0) << b.err;
  // No instance is created, so the id is -1 and only the console remains. The function still runs
  // by name below, turning 21 into 42.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(ctx->instanceCount, 1);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ASSERT_EQ(KRN_PushReal(krn, 21), 0);
  ASSERT_EQ(KRN_ExecFunction(krn, "twice", 0, 1, 1, 0, 0), 0) << b.err;
  double y = 0;
  ASSERT_EQ(KRN_PopReal(krn, &y), 0);
  EXPECT_EQ(y, 42);
}

// The third section repeats the alias "en", so it becomes a ZRElLanguageAlias holding the offset
// of the first section. The instance starts in that first section.
TEST_F(ReaderTest, LanguagesRepeatedByAliasReferToTheirFirstSection) {
  int32_t id = -1;
  ASSERT_EQ(b.load("beginlanguage \"English;en\"\ntitle \"E\"\nendlanguage\n"
                   "beginlanguage \"Francais;fr\"\ntitle \"F\"\nendlanguage\n"
                   "beginlanguage \"British;en\"\nhelp {@\nx\n@}\nendlanguage\n",
                   &id),
            0)
      << b.err;
  int32_t english = -1;
  ASSERT_EQ(ZRGetNextLibElement(ctx, id, &english, ZRElBeginLanguage), 0);
  EXPECT_EQ(ZRGetInstance(ctx, id)->language, english);
  EXPECT_EQ(payload(id, ZRElLanguageAlias), std::vector<int32_t>{english});
  // The languages are listed once each; the instance switches by either name.
  std::vector<std::string> listed;
  const char *first = nullptr, *second = nullptr;
  int32_t fn = 0, sn = 0;
  for (int32_t offset = -1; ZR_GetNextLanguage(ctx, id, &offset, &first, &fn, &second, &sn) == 0;)
    listed.push_back(std::string(first, fn) + "/" + std::string(second, sn));
  EXPECT_EQ(listed, (std::vector<std::string>{"English/en", "Francais/fr"}));
  // Names match regardless of case. Switching gives ZRLanguageChanged, naming the current language
  // gives 0, and an unknown name gives ZRNoMoreElements.
  EXPECT_EQ(ZR_SetLanguageByName(ctx, id, "FR", -1), ZRLanguageChanged);
  EXPECT_EQ(ZR_SetLanguageByName(ctx, id, "francais", -1), 0);
  EXPECT_EQ(ZR_SetLanguageByName(ctx, id, "de", -1), ZRNoMoreElements);
  const char *title = nullptr;
  int32_t n = 0;
  ASSERT_EQ(GetTextElement(ctx, id, ZRElTitle, &title, &n), 0);
  EXPECT_EQ(std::string(title, n), "F");
}

// The generated source is left in the temporary plot memory: the header from offset 0, and the
// body from ZRMenuFlagsBodyStart with one row per entry holding its enable expression or 1 and its
// checkmark or 0.
TEST_F(ReaderTest, MenuFlagsAreGeneratedFromTheEntries) {
  int32_t id = -1;
  ASSERT_EQ(b.load("variable x\nmenu \"a\" _enable(x>0) f\nmenu \"b\" f\nmenu \"c\" f\n", &id), 0) << b.err;
  char *scratch = nullptr;
  int32_t size = 0;
  ZR_GetTmpMemPlot(ctx, &scratch, &size);
  const std::string body = ";_M=[(x>0),0\n1,0\n1,0];\n_I=[];\n_E=[];\n";
  ASSERT_GT(size, ZRMenuFlagsBodyStart + static_cast<int32_t>(body.size()));
  EXPECT_EQ(std::string(scratch + ZRMenuFlagsBodyStart, body.size()), body);
  const std::string header = "function (_M,_I,_E)=_menuFlags(x,_xdatatype,_param)";
  EXPECT_EQ(std::string(scratch, header.size()), header);
  // The generated function computes the flags from the variables.
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // Arguments in the header's order: x = 2, an empty _xdatatype and an empty _param.
  for (double v : {2.0}) ASSERT_EQ(KRN_PushReal(krn, v), 0);
  ASSERT_EQ(KRN_PushString(krn, 0, reinterpret_cast<const uint8_t *>("")), 0);
  ASSERT_EQ(KRN_PushEmptyArray(krn), 0);
  ASSERT_EQ(KRN_ExecFunction(krn, "_menuFlags", ZRGetZRFileLibrary(ctx, id), 3, 3, 0, 0), 0) << b.err;
  int32_t ndims = 0, dims[16] = {}, numel = 0;
  ASSERT_EQ(KRN_GetArraySize(krn, 0, &ndims, dims, &numel), 0); // _M on top: enabled, checked per menu
  // _M has three rows, one per entry, and two columns.
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 2);
  KRN_RemoveObjects(krn, 0, 3);
  // Entries without expressions need no function.
  ASSERT_EQ(b.load("menu \"a\" f\nmenu \"b\" f\n", &id), 0);
  EXPECT_LT(functionIndex("_menuFlags", ZRGetZRFileLibrary(ctx, id)), 0);
}

TEST_F(ReaderTest, DefineCompilesItsWholeSource) {
  int32_t id = -1;
  // The longest name the language takes and the lowest value: more than a short buffer holds.
  const std::string name = "a_constant_with_a_32_letter_name";
  ASSERT_EQ(name.size(), 32u);
  ASSERT_EQ(b.load("define " + name + " = -1073741824\n", &id), 0) << b.err;
  // The define element's last word holds the value as written, not in the constant() encoding.
  EXPECT_EQ(payload(id, ZRElDefine).back(), -1073741824);
  // The constant's compiled code holds the whole value.
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int32_t index = functionIndex(name.c_str(), ZRGetZRFileLibrary(ctx, id));
  ASSERT_GE(index, 0);
  const int32_t code = KRNRecordAt(krn, index)->code;
  ASSERT_GT(code, 0);
  const double value = -1073741824.0;
  uint16_t bits[4];
  std::memcpy(bits, &value, sizeof value);
  bool found = false;
  // Scans up to 64 positions from the function's code start for the eight bytes of the value as a
  // double.
  for (int32_t k = code; k < code + 64 && !found; ++k) found = std::memcmp(krn->codeBase + k, bits, 8) == 0;
  EXPECT_TRUE(found);
  // A name longer than the language takes is refused with the compiler's error.
  b.err.clear();
  // The name is 32 + 9 characters, more than the 32 accepted above.
  EXPECT_NE(b.load("define " + name + "_and_more = 1\n", &id), 0);
  EXPECT_FALSE(b.err.empty());
}

TEST_F(ReaderTest, DataTextReplacesTheDocumentsDataElement) {
  int32_t id = -1;
  // The last argument replaces the text of the document's data element, so "a = 1;" is never
  // stored.
  ASSERT_EQ(b.load("title \"t\"\ndata {@\na = 1;\n@}\n", &id, "doc.zr", 0, "a = 2;"), 0) << b.err;
  EXPECT_EQ(types(id), (std::vector<int32_t>{ZRElTitle, ZRElData}));
  const std::vector<int32_t> data = payload(id, ZRElData);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data[1]), data[0]), "a = 2;");
}

TEST_F(ReaderTest, FilesAreReadThroughTheEngineHooks) {
  // Selects UTF-8 as the multibyte encoding before a file with a byte-order mark is read.
  ZR_SetMultibyteEncoding(ctx, 'u');
  b.files["doc.zr"] = "\xEF\xBB\xBF// charset=utf-8\ntitle \"T\"\nbeginlanguage \"L\"\nendlanguage\nfunctions {@\nfunction f\n@}\n";
  int32_t id = -1;
  ASSERT_EQ(b.loadFile("doc.zr", &id), 0) << b.err;
  // The source element is dropped; the language still names its element.
  EXPECT_EQ(types(id), (std::vector<int32_t>{ZRElTitle, ZRElBeginLanguage, ZRElEndLanguage}));
  int32_t language = -1;
  ASSERT_EQ(ZRGetNextLibElement(ctx, id, &language, ZRElBeginLanguage), 0);
  EXPECT_EQ(ZRGetInstance(ctx, id)->language, language);
  // Kept, it follows the header, without its byte-order mark and charset line, noting the first
  // functions block.
  ASSERT_EQ(b.loadFile("doc.zr", &id, 1), 0) << b.err;
  const std::vector<int32_t> source = payload(id, ZRElSource);
  ASSERT_GE(source.size(), 5u);
  const std::string text(reinterpret_cast<const char *>(&source[4]), source[3]);
  EXPECT_EQ(text, "title \"T\"\nbeginlanguage \"L\"\nendlanguage\nfunctions {@\nfunction f\n@}\n");
  EXPECT_EQ(text.substr(source[0], source[1]), "\nfunction f\n");
  EXPECT_EQ(source[2], 4);
  EXPECT_EQ(types(id)[0], ZRElSource);
  // A missing file is the reader's error.
  EXPECT_EQ(b.loadFile("none.zr", &id), KRNErrLibraryNotFound);
}

TEST_F(ReaderTest, TheSandboxMarkOfAFileReachesEveryCompilation) {
  const std::string text = "variable x\ndefine k = 3\nmenu \"m\" _enable(x) f\nfunctions {@\nfunction f\n@}\n";
  int32_t id = -1;
  // The text comes from the host directly, with no hook involved.
  ASSERT_EQ(b.load(text, &id), 0) << b.err; // given by the host: trusted
  EXPECT_EQ(ZRGetInstance(ctx, id)->sandbox, 0);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const auto sandboxed = [&](const char *fn) {
    const int32_t index = functionIndex(fn, ZRGetZRFileLibrary(ctx, id));
    return index >= 0 && (KRNRecordAt(krn, index)->info & KRNRecordSandboxedBit) != 0;
  };
  EXPECT_FALSE(sandboxed("f"));
  b.files["doc.zr"] = text;
  // The hook now flags each file it reads as remote, which sets the instance's sandbox mark and
  // the sandboxed bit on f, the define k and the generated _menuFlags.
  b.remoteFiles = true;
  ASSERT_EQ(b.loadFile("doc.zr", &id), 0) << b.err;
  EXPECT_EQ(ZRGetInstance(ctx, id)->sandbox, 1);
  for (const char *fn : {"f", "k", "_menuFlags"}) EXPECT_TRUE(sandboxed(fn)) << fn;
}

TEST_F(ReaderTest, AFullElementsAreaGrowsTheBlockAndTheLoadRunsAgain) {
  DocBlock small;
  // A 256 KiB block of its own, so the fixture's large block does not absorb the file.
  ASSERT_EQ(small.create(1 << 18), 0);
  const int32_t before = small.ctx->elementsSize;
  // A file read into the elements area, three times as long as the area.
  std::string text = "title \"big\"\nvariable a\nfunctions {@\n";
  // Adds functions until the text is at least three times the elements area.
  for (int k = 0; static_cast<int32_t>(text.size()) < 3 * before; ++k)
    text += "function y = f" + std::to_string(k) + "(x)\ny = x + " + std::to_string(k) + ";\n";
  text += "@}\ninit a = f1(2)\n";
  small.files["big.zr"] = text;
  int32_t id = -1;
  ASSERT_EQ(small.loadFile("big.zr", &id), 0) << small.err;
  EXPECT_GT(small.ctx->elementsSize, before);
  EXPECT_GE(small.growths, 1);
  size_t messages = 0;
  // Each growth announces itself once on stream 2, so the count of messages equals the count of
  // growths.
  for (size_t p = 0; (p = small.err.find("ZR memory expanded to", p)) != std::string::npos; ++p) ++messages;
  EXPECT_EQ(messages, static_cast<size_t>(small.growths));
  // The console plus one document: the runs after each growth leave no extra instance.
  EXPECT_EQ(small.ctx->instanceCount, 2);
  KRNContext *krn = ZR_GetKRNPtr(small.ctx);
  EXPECT_GE(KRNGetFunctionIndex(krn, "f1", 2, nullptr, 0, ZRGetZRFileLibrary(small.ctx, id), 0, nullptr), 0);
}

TEST_F(ReaderTest, ARefusedGrowthFailsCleanly) {
  // Growth is refused without moving the block.
  b.refuse = true;
  std::string text = "title \"t\"\nhelp {@\n";
  // A help block as long as the whole elements area cannot fit.
  text.append(static_cast<size_t>(ctx->elementsSize), 'x');
  text += "\n@}\n";
  int32_t id = -1;
  EXPECT_EQ(b.load(text, &id), ZRErrNotEnoughMemForZRFile);
  EXPECT_EQ(ctx->instanceCount, 1);
  // The failed load leaves the elements area empty, as after set-up.
  EXPECT_EQ(ctx->elementsUsed, 0);
}

TEST_F(ReaderTest, TheExtensionCallbackSeesEachExtension) {
  struct Seen {
    std::string names;
    int32_t answer = 0;
  } seen;
  // Records each extension name and returns the status chosen by the test.
  const auto callback = [](ZRContext *, const char *name, int32_t n, void *data) -> int32_t {
    Seen *s = static_cast<Seen *>(data);
    s->names += std::string(name, n) + ";";
    return s->answer;
  };
  const std::string text = "extension \"one\"\nextension \"two\"\n";
  int32_t id = -1;
  uint8_t created = 0;
  ASSERT_EQ(ZR_LoadZRFile(&ctx, &id, &created, "e.zr", -1, nullptr, text.data(), -1, nullptr, nullptr, 0, 0,
                          callback, &seen),
            0);
  EXPECT_EQ(seen.names, "one;two;");
  // A nonzero answer from the callback becomes the load's own status.
  seen.answer = 77;
  EXPECT_EQ(ZR_LoadZRFile(&ctx, &id, &created, "e.zr", -1, nullptr, text.data(), -1, nullptr, nullptr, 0, 0,
                          callback, &seen),
            77);
}

TEST_F(ReaderTest, LoadingIntoTheConsoleReplacesEverything) {
  int32_t first = -1;
  ASSERT_EQ(b.load("title \"first\"\n", &first), 0);
  int32_t id = -1;
  const std::string text = "variable v\ntitle \"console\"\n";
  // Without a created flag the text loads into the console, instance 0, replacing the document
  // loaded first.
  ASSERT_EQ(ZR_LoadZRFile(&ctx, &id, nullptr, "c.zr", -1, nullptr, text.data(), -1, nullptr, nullptr, 0, 0,
                          nullptr, nullptr),
            0)
      << b.err;
  EXPECT_EQ(id, 0);
  EXPECT_EQ(ctx->instanceCount, 1);
  EXPECT_EQ(ZRV_IsVariable(store(ctx), 0, nameId("v")), 1);
  int32_t frames = 0;
  ZRV_GetFrameState(store(ctx), 0, &frames, nullptr);
  EXPECT_EQ(frames, 1); // the console keeps its frames
  // A failure leaves the console as after set-up.
  EXPECT_EQ(ZR_LoadZRFile(&ctx, &id, nullptr, "c.zr", -1, nullptr, "title 3", -1, nullptr, nullptr, 0, 0, nullptr,
                          nullptr),
            ZRErrStringExpected);
  ZRV_GetFrameState(store(ctx), 0, &frames, nullptr);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(ctx->elementsUsed, 0);
}

} // namespace
