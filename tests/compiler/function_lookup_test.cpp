// Tests of function lookup: the library search order and the private rule, methods of objects
// and their parents, extension records typed for extension values, built-ins, arity queries,
// function references, modules of extension records and the built-in `exist`.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "compiler/language_tables.h"
#include "runtime/frames.h"
#include "tests/runtime/hook_fixture.h"

namespace {

// Gives every extension record built here a function pointer; its body does nothing and returns 0.
int32_t noFunction(KRNContext *, int32_t, int32_t, void *) { return 0; }

// Starts from hookRecord, passing minIn, then overwrites the upper input bound and both output
// bounds, so all four counts come from the arguments. For example, fnRecord("ext", 1, 1, 1, 1, 3)
// takes exactly one input and one output and carries number 3.
KRNXFnStruct fnRecord(const char *name, uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                      int32_t number = 0) {
  KRNXFnStruct r = hookRecord(name, noFunction, nullptr, minIn, number);
  r.maxNargin = maxIn;
  r.minNargout = minOut;
  r.maxNargout = maxOut;
  return r;
}

// One element of a list-family value: header words and data units.
struct Element {
  // Element header flags; 0 for a plain field, KRNFlagList for an object.
  uint32_t flags;
  // For an object, the name offset of its class.
  uint32_t aux;
  // Name offset of the field this element fills.
  int32_t nameId;
  // The element's data units; their count goes into the header, not here.
  std::vector<uint64_t> data;
};

// Writes each element as its KRNListElementHeader, packed into two 64-bit words, followed by its
// data units. The header's count field is data.size(), so an element with one data unit takes
// three words.
std::vector<uint64_t> elementRun(const std::vector<Element> &elements) {
  std::vector<uint64_t> out;
  for (const Element &e : elements) {
    KRNListElementHeader h{e.flags, static_cast<uint32_t>(e.data.size()), e.aux, e.nameId};
    uint64_t words[2];
    std::memcpy(words, &h, sizeof h);
    out.insert(out.end(), words, words + 2);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

// An object of class cls (a name offset) whose fields are the given elements.
Element object(int32_t cls, int32_t fieldName, const std::vector<Element> &fields) {
  // Nested fields are serialized first and become the object's data, so objects can hold objects
  // to any depth.
  return Element{KRNFlagList, static_cast<uint32_t>(cls), fieldName, elementRun(fields)};
}

// Places data units at dataTop and a three-word descriptor {flags, unit count, aux} at descTop,
// then advances both tops. The stacks must already have room for the data and the three descriptor
// words.
void pushRaw(KRNContext *ctx, uint32_t flags, uint32_t aux, const std::vector<uint64_t> &data) {
  std::memcpy(ctx->dataBase + ctx->dataTop, data.data(), 8 * data.size());
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = flags;
  d[1] = static_cast<uint32_t>(data.size());
  d[2] = aux;
  ctx->descTop += 3;
  ctx->dataTop += static_cast<uint32_t>(data.size());
}

// Each helper checks its call's return code with EXPECT or ASSERT, so a failed setup step shows up
// as a test failure.
class LookupTest : public HookTest {
protected:
  void SetUp() override { addErrorTable(); }

  // Returns the new library's record index, or -1 if the call left it unset.
  int32_t library(const char *name) {
    int32_t index = -1;
    EXPECT_EQ(KRN_AddLibrary(ctx, name, -1, 1, &index), 0);
    return index;
  }
  // A null cls gives a class length of 0, which makes a plain function. The two trailing zeros
  // leave the sandboxed flag and otherLib off.
  int32_t add(const char *name, int32_t lib = 0, uint8_t isPrivate = 0, const char *cls = nullptr) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, static_cast<int32_t>(std::strlen(name)), cls,
                                    cls ? static_cast<int32_t>(std::strlen(cls)) : 0, lib,
                                    isPrivate, 0, 0, &index),
              0);
    return index;
  }
  // Returns the offset of the text in the name table; classes, fields and the class outputs of
  // lookups are all compared by such offsets.
  int32_t name(const char *text) {
    int32_t offset = 0;
    EXPECT_EQ(KRNAddName(ctx, text, static_cast<int32_t>(std::strlen(text)), 32, &offset), 0);
    return offset;
  }
  // ASSERT stops the test here, because a failed use would leave every later lookup meaningless.
  void use(int32_t lib, const char *text) {
    ASSERT_EQ(ResolveUse(ctx, lib, text, static_cast<int32_t>(std::strlen(text)), 1, 0, 0), 0);
  }
  // A fake compiled header {flags, 0 variables, nargin, nargout} for record index.
  void compiled(int32_t index, uint16_t flags, uint16_t nargin, uint16_t nargout) {
    // The code top is rounded up to a multiple of 4, so for a code top of 13 the header goes to
    // 16. The four 16-bit header words are copied there, the record points at them, and the top
    // moves to at + 8, that is 24.
    const uint32_t at = (ctx->codeTop + 3) & ~3u;
    const uint16_t header[4] = {flags, 0, nargin, nargout};
    std::memcpy(ctx->codeBase + at, header, sizeof header);
    KRNRecordAt(ctx, index)->code = static_cast<int32_t>(at);
    ctx->codeTop = at + 8;
  }
  // A length of 99 takes the whole name, and no class is given. `chains` chooses whether the use
  // lists of lib are followed. The result is -1 when nothing is found.
  int32_t index(const char *fn, int32_t lib, uint8_t chains = 1) {
    return KRNGetFunctionIndex(ctx, fn, 99, nullptr, 0, lib, chains, nullptr);
  }
  // Makes the pending error message active and returns its text, or an empty string when there is
  // none.
  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }
  // b starts at 2, so a pop that writes nothing cannot pass as either 0 or 1.
  uint8_t popLogical() {
    EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
    uint8_t b = 2;
    EXPECT_EQ(KRN_PopBoolean(ctx, &b), 0);
    return b;
  }
};

// ---- User functions ------------------------------------------------------------------------------

TEST_F(LookupTest, PrivateFunctionsAreSeenFromTheirOwnLibraryOnly) {
  // p is private to a, and q is public in a; b reaches a only through its use.
  const int32_t a = library("a"), b = library("b");
  const int32_t p = add("p", a, 1), q = add("q", a);
  use(b, "use a");
  // A private function is seen from its own library.
  EXPECT_EQ(index("p", a), p);
  EXPECT_EQ(index("p", b), -1);
  EXPECT_EQ(index("q", b), q);
  EXPECT_EQ(index("q", b, 0), -1) << "without use chains only the library itself";
  ctx->ignorePrivate = 1;
  // With ignorePrivate set, the private rule is lifted and b finds p through its use of a.
  EXPECT_EQ(index("p", b), p);
}

// With "use a, b", b is searched before a. A second use statement reorders the chain so that a
// comes first, and the library's own function beats both.
TEST_F(LookupTest, TheLaterUseWins) {
  const int32_t a = library("a"), b = library("b"), lib = library("lib");
  const int32_t fa = add("f", a), fb = add("f", b);
  use(lib, "use a, b");
  EXPECT_EQ(index("f", lib), fb);
  use(lib, "use a");
  EXPECT_EQ(index("f", lib), fa);
  const int32_t own = add("f", lib);
  EXPECT_EQ(index("f", lib), own) << "the library itself comes first";
}

TEST_F(LookupTest, NamesClassesAndConstructors) {
  // m is a method of C; ctor is a method of C named C, which is C's constructor.
  const int32_t f = add("f"), m = add("m", 0, 0, "C"), ctor = add("C", 0, 0, "C");
  int32_t cls = -1;
  // The name ends at '(', so "f(x)" finds f, and the class output is 0 for a plain function.
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "f(x)", 99, nullptr, 0, 0, 1, &cls), f);
  EXPECT_EQ(cls, 0);
  // Only the first character is compared, so "fg" finds f.
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "fg", 1, nullptr, 0, 0, 1, nullptr), f) << "prefix of 1";
  // For a method, the class output is the name offset of its class.
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "m", 99, "C", 99, 0, 1, &cls), m);
  EXPECT_EQ(cls, name("C"));
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "m", 99, nullptr, 0, 0, 1, nullptr), -1);
  // A class length of -1 matches a method of any class.
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "m", 99, nullptr, -1, 0, 1, nullptr), m) << "any class";
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "m", 99, "D", 99, 0, 1, nullptr), -1);
  EXPECT_EQ(KRNGetFunctionIndex(ctx, "C", 99, nullptr, 0, 0, 1, nullptr), ctor) << "constructor";

  struct Case {
    const char *text;
    int32_t expected;
  } cases[] = {{"C::m", m}, {"f", f}, {"m", -1}, {"C:m", KRNBadQualifier}, {"::m", -1},
               {"C::C", ctor}, {"D::m", -1}};
  // The qualified form needs two colons; a single colon gives KRNBadQualifier, while an empty
  // class before "::" just finds nothing.
  for (const Case &c : cases)
    EXPECT_EQ(KRNGetFunctionOrMethodIndex(ctx, c.text, 99, 0), c.expected) << c.text;
}

TEST_F(LookupTest, ThePromptsFunctionPassesOverRecordsThatHoldNoFunction) {
  // Records whose code is 0 stand for functions that are known but not compiled here.
  const int32_t cli = library("_cli"), lp = library("lp");
  // Calls of f and g before either was defined left records in the base library.
  const int32_t staleF = add("f"), staleG = add("g");
  KRNRecordAt(ctx, staleF)->code = 0;
  KRNRecordAt(ctx, staleG)->code = 0;
  const int32_t f = add("f", cli), g = add("g", lp), failed = add("h", cli);
  compiled(f, 0, 1, 1);
  KRNRecordAt(ctx, g)->code = 0; // known from its library's file, compiled when first called
  KRNRecordAt(ctx, failed)->code = 0; // its definition did not compile
  // _cli is used last, so it is searched before lp.
  use(0, "use lp");
  use(0, "use _cli");
  // The ordinary lookup returns the first name match, even though that record holds no code.
  EXPECT_EQ(index("f", 0), staleF) << "the plain lookup stops at the base library's record";
  struct Case {
    const char *text;
    int32_t expected;
  } cases[] = {{"f", f}, {"g", g}, {"h", -1}, {"nothing", -1}, {"C:f", KRNBadQualifier}};
  for (const Case &c : cases) EXPECT_EQ(KRNGetPromptFunctionIndex(ctx, c.text, -1), c.expected) << c.text;

  // A function compiled into the base library is its own; a method is named class::method.
  const int32_t base = add("b"), method = add("m", cli, 0, "C");
  compiled(base, 0, 0, 0);
  compiled(method, 0, 1, 1);
  EXPECT_EQ(KRNGetPromptFunctionIndex(ctx, "b", -1), base);
  EXPECT_EQ(KRNGetPromptFunctionIndex(ctx, "C::m", -1), method);
  // An unqualified method name is not found at the prompt.
  EXPECT_EQ(KRNGetPromptFunctionIndex(ctx, "m", -1), -1);
  // The later use wins, as for a call.
  const int32_t other = library("other"), g2 = add("g", other);
  KRNRecordAt(ctx, g2)->code = 0;
  use(0, "use other");
  EXPECT_EQ(KRNGetPromptFunctionIndex(ctx, "g", -1), g2);
}

// ---- Objects ------------------------------------------------------------------------------------

class ObjectLookupTest : public LookupTest {
protected:
  // Record indices of the three methods and the plain function, and name offsets of the classes
  // Base and Derived.
  int32_t base = 0, derived = 0, describe = 0, own = 0, plain = 0, top = 0;

  // describe belongs to Base, own to Derived and top to Root, so each level of the object built
  // below has one method.
  void SetUp() override {
    LookupTest::SetUp();
    describe = add("describe", 0, 0, "Base");
    own = add("own", 0, 0, "Derived");
    top = add("top", 0, 0, "Root");
    plain = add("plain");
    base = name("Base");
    derived = name("Derived");
  }
  // A Derived object whose fields are a number and its Base parent (itself with a Root parent).
  void pushDerived() {
    // The Base field holds a Root object, which makes Root a grandparent of Derived. The x field
    // has flags 0, aux 1 and a single data unit.
    const int32_t root = name("Root");
    const Element parent = object(base, base, {object(root, root, {})});
    pushRaw(ctx, KRNFlagList, static_cast<uint32_t>(derived),
            elementRun({{0, 1, name("x"), {0}}, parent}));
  }
  // Expects return code 0 when a record is found and 121 otherwise. fnIndex starts at -2, so a
  // call that writes nothing fails the check.
  int32_t which(const char *fn, int32_t nargin, int32_t *cls) {
    int32_t fnIndex = -2;
    const int32_t rc = KRNWhichFunction(ctx, fn, 0, nargin, 1, &fnIndex, cls, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, fnIndex >= 0 ? 0 : 121) << fn;
    return fnIndex;
  }
};

TEST_F(ObjectLookupTest, MethodsOfTheObjectsClassThenOfItsParentsThenPlainFunctions) {
  // The real value sits below the object, and the object is the top value.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushDerived();
  int32_t cls = -1;
  EXPECT_EQ(which("own", 2, &cls), own);
  EXPECT_EQ(cls, derived);
  EXPECT_EQ(which("describe", 2, &cls), describe);
  EXPECT_EQ(cls, base);
  EXPECT_EQ(which("top", 2, &cls), top) << "grandparent";
  EXPECT_EQ(which("plain", 2, &cls), plain);
  EXPECT_EQ(cls, 0);
  // With nargin 0, no argument is inspected, so own is not found as a method.
  EXPECT_EQ(which("own", 0, &cls), -1) << "without arguments no method is looked for";
  // Without a class output, methods are not searched either.
  EXPECT_EQ(which("own", 2, nullptr), -1) << "nor without classOut";
}

TEST_F(ObjectLookupTest, TheParentSearchNeedsScratchStorage) {
  pushDerived();
  // Leaves only one free unit for the parent walk, which makes the call return 3 instead of
  // finding describe.
  leaveFreeUnits(ctx, 1);
  int32_t fnIndex = 0, cls = 0;
  EXPECT_EQ(KRNWhichFunction(ctx, "describe", 0, 2, 1, &fnIndex, &cls, nullptr, nullptr, nullptr), 3);
}

// ---- Extension functions and built-ins ----------------------------------------------------------

class NativeLookupTest : public LookupTest {
protected:
  void SetUp() override {
    // The error table's record comes first in the global numbering; this table adds a "@mod"
    // marker, an untyped ext, an ext typed for extension type 3, a function taking any counts, and
    // clock.
    LookupTest::SetUp(); // table 0: the error table (one record)
    addTable({fnRecord("@mod", 0, 0, 0, 0), fnRecord("ext", 0, 1, 0, 1),
              fnRecord("ext", 1, 1, 1, 1, 3), fnRecord("anyin", 0, 64, 0, 64),
              fnRecord("clock", 0, 0, 0, 1)});
  }
  struct Found {
    int32_t rc;
    const KRNXFnStruct *record;
    int32_t opcode;
    const KRNBuiltinRecord *builtin;
  };
  // Only a function index is passed, so user functions are searched too, but methods are not,
  // because no class output is given.
  Found which(const char *fn, int32_t nargin, int32_t nargout) {
    Found f{0, nullptr, 0, nullptr};
    int32_t fnIndex = 0;
    f.rc = KRNWhichFunction(ctx, fn, 0, nargin, nargout, &fnIndex, nullptr, &f.record, &f.opcode,
                            &f.builtin);
    return f;
  }
};

TEST_F(NativeLookupTest, ARecordTypedForAnArgumentsTypeWins) {
  void *p = nullptr;
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  Found f = which("ext", 1, 1);
  EXPECT_EQ(f.rc, 0);
  // The numbering starts at 333: the error record is 0, the marker 1 and the untyped ext 2.
  EXPECT_EQ(f.opcode, 333 + 2) << "global index counts every record, markers included";
  // A binary value tagged with extension type 3 selects the record whose number is 3.
  ASSERT_EQ(KRN_PushBinaryData(ctx, static_cast<uint32_t>(KRNExtensionTypeTag(1, 3)), 8, &p), 0);
  f = which("ext", 1, 1);
  EXPECT_EQ(f.opcode, 333 + 3);
  EXPECT_EQ(f.record->number, 3);
  // Removes the typed value so the next push is the only argument again.
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRN_PushBinaryData(ctx, static_cast<uint32_t>(KRNExtensionTypeTag(1, 4)), 8, &p), 0);
  f = which("ext", 1, 1);
  EXPECT_EQ(f.opcode, 333 + 2) << "a value of another extension type uses the untyped record";
}

TEST_F(NativeLookupTest, ArgumentCountsOfExtensionsAndBuiltins) {
  // The untyped ext accepts 0 to 1 inputs and 0 to 1 outputs, so 3 inputs give 186 and 2 outputs
  // give 187, each with a message.
  EXPECT_EQ(which("ext", 3, 1).rc, 186);
  EXPECT_EQ(message(), "Wrong number of input arguments (3) for function 'ext'");
  EXPECT_EQ(which("ext", 0, 2).rc, 187);
  EXPECT_EQ(message(), "Wrong number of output arguments (2) for function 'ext'");
  EXPECT_EQ(which("ext", 0, -1).rc, 0) << "nargout -1 is not checked";
  EXPECT_EQ(which("anyin", 40, 9).rc, 0) << "64: any number";

  // A built-in is reported through its own record, and the extension record stays null.
  Found f = which("sin", 1, 1);
  ASSERT_EQ(f.rc, 0);
  ASSERT_NE(f.builtin, nullptr);
  EXPECT_EQ(std::string(f.builtin->name), "sin");
  EXPECT_EQ(f.builtin->opcode, 151);
  EXPECT_EQ(f.record, nullptr);
  EXPECT_EQ(which("sin", 2, 1).rc, 186);
  // A bad count for a built-in sets no message, so pendingMessage stays -1.
  EXPECT_EQ(ctx->pendingMessage, -1) << "a built-in's bad count has no message";
  EXPECT_EQ(which("max", 1, 3).rc, 187);
  // horzcat takes this many inputs, as its input bound of 32767 in the arity test shows.
  EXPECT_EQ(which("horzcat", 200, 1).rc, 0);
  // An unknown name gives 121 and an "Undefined function" message.
  EXPECT_EQ(which("nosuch", 0, 1).rc, 121);
  EXPECT_EQ(message(), "Undefined function 'nosuch'");
}

TEST_F(NativeLookupTest, UserFunctionsComeFirstAndEachKindCanBeSkipped) {
  // A user function named sin shadows the built-in whenever user functions are searched.
  const int32_t sin = add("sin");
  int32_t fnIndex = 0;
  const KRNBuiltinRecord *b = nullptr;
  EXPECT_EQ(KRNWhichFunction(ctx, "sin", 0, 1, 1, &fnIndex, nullptr, nullptr, nullptr, &b), 0);
  EXPECT_EQ(fnIndex, sin);
  EXPECT_EQ(b, nullptr);
  // With no fnIndex output, user functions are skipped and the built-in is found.
  EXPECT_EQ(KRNWhichFunction(ctx, "sin", 0, 1, 1, nullptr, nullptr, nullptr, nullptr, &b), 0);
  EXPECT_NE(b, nullptr);
  // With every output null, nothing is searched and the name is undefined.
  EXPECT_EQ(KRNWhichFunction(ctx, "sin", 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 121);
  const KRNXFnStruct *r = nullptr;
  // Only extension records are searched; ext is found but rejects 5 inputs, and that count error
  // is what gets returned.
  EXPECT_EQ(KRNWhichFunction(ctx, "ext", 0, 5, 1, nullptr, nullptr, &r, nullptr, nullptr), 186)
      << "the remembered count error when nothing else is searched";
}

TEST_F(NativeLookupTest, ArityQueries) {
  struct Case {
    const char *name;
    int32_t nargin, nargout;
    uint8_t varargin, varargout;
  } cases[] = {{"ext", 1, 1, 0, 0},      {"anyin", 64, 64, 1, 1}, {"sin", 1, 1, 0, 0},
               {"max", 3, 2, 0, 0},      {"horzcat", 32767, 1, 0, 0}};
  for (const Case &c : cases) {
    int32_t in = -1, out = -1;
    // Starting at 9, the flags show any output the call does not write.
    uint8_t vin = 9, vout = 9;
    ASSERT_EQ(KRN_GetFunctionNarg(ctx, c.name, nullptr, 0, 1, &in, &out, &vin, &vout), 0) << c.name;
    EXPECT_EQ(in, c.nargin) << c.name;
    EXPECT_EQ(out, c.nargout) << c.name;
    EXPECT_EQ(vin, c.varargin) << c.name;
    EXPECT_EQ(vout, c.varargout) << c.name;
  }
  int32_t in = 0, out = 0;
  // An unknown name gives 122 with an "or variable" message, and a single-colon name gives 107.
  EXPECT_EQ(KRN_GetFunctionNarg(ctx, "nosuch", nullptr, 0, 1, &in, &out, nullptr, nullptr), 122);
  EXPECT_EQ(message(), "Undefined function or variable 'nosuch'");
  EXPECT_EQ(KRN_GetFunctionNarg(ctx, "C:m", nullptr, 0, 1, &in, &out, nullptr, nullptr), 107);

  const int32_t f = add("f"), m = add("m", 0, 0, "C");
  EXPECT_EQ(KRN_GetFunctionNarg(ctx, "f", nullptr, 0, 1, &in, &out, nullptr, nullptr), 122)
      << "a user function is compiled on demand: its source is looked for";
  // The header flags decide the vararg outputs, and its nargin and nargout words decide the
  // counts.
  compiled(f, KRNCodeVarargin | KRNCodeVarargout, 2, 1);
  compiled(m, 0, 4, 3);
  uint8_t vin = 0, vout = 0;
  ASSERT_EQ(KRN_GetFunctionNarg(ctx, "f", nullptr, 0, 1, &in, &out, &vin, &vout), 0);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(vin, 1);
  EXPECT_EQ(vout, 1);
  // A method is found either with its class passed on its own or through the "C::m" form.
  ASSERT_EQ(KRN_GetFunctionNarg(ctx, "m", "C", 0, 1, &in, &out, nullptr, nullptr), 0);
  EXPECT_EQ(in, 4);
  ASSERT_EQ(KRN_GetFunctionNarg(ctx, "C::m", nullptr, 0, 1, &in, &out, nullptr, nullptr), 0);
  EXPECT_EQ(out, 3);
}

TEST_F(NativeLookupTest, ArityOfFunctionValues) {
  const int32_t a = library("a");
  // g is compiled in library a with 5 inputs and 2 outputs, and the method m with 7 inputs and 1
  // output.
  compiled(add("g", a), 0, 5, 2);
  compiled(add("m", 0, 0, "C"), 0, 7, 1);
  int32_t in = 0, out = 0;

  // A length of 1 takes "g", and the reference stores library a.
  ASSERT_EQ(KRN_PushFunctionRef(ctx, "g", 1, a), 0);
  ASSERT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 0) << "a reference carries its library";
  EXPECT_EQ(in, 5);
  EXPECT_EQ(out, 2);

  // A length of -1 takes the name up to its terminating NUL.
  ASSERT_EQ(KRN_PushFunctionRef(ctx, "C::m", -1, 0), 0);
  ASSERT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 0) << "a reference to a method";
  EXPECT_EQ(in, 7);

  // A text value is looked up as a function name, here the built-in sin.
  pushText(ctx, "sin");
  ASSERT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 0);
  EXPECT_EQ(in, 1);
  pushText(ctx, "m");
  // The class name offset passed here selects the method m of C.
  ASSERT_EQ(KRN_GetObjectNarg(ctx, 0, name("C"), 0, &in, &out), 0);
  EXPECT_EQ(in, 7);
  // A 33-character name is not found (121), and a real value is not a function at all (43).
  pushText(ctx, "a23456789012345678901234567890123");
  EXPECT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 121);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 43);

  // An inline function: L code words (a header), then the text length.
  const uint16_t data[6] = {4, 0, 0, 3, 2, 0};
  void *p = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagInlineFunction, sizeof data, &p), 0);
  std::memcpy(p, data, sizeof data);
  ASSERT_EQ(KRN_GetObjectNarg(ctx, 0, 0, 0, &in, &out), 0);
  EXPECT_EQ(in, 3);
  EXPECT_EQ(out, 2);
}

TEST_F(NativeLookupTest, FunctionReferenceLayout) {
  ASSERT_EQ(KRN_PushFunctionRef(ctx, "myfun", -1, 7), 0);
  // Ten bytes of data take two 8-byte units, so the descriptor's count is 2.
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{KRNFlagBinary, 2, KRNTagFunctionRef}));
  uint32_t tag = 0, nbytes = 0;
  void *data = nullptr;
  ASSERT_EQ(KRN_GetBinaryData(ctx, 0, &tag, &nbytes, &data), 0);
  // A 16-bit name length of 5, then the 16-bit library 7, then the name and a terminating NUL.
  const uint8_t expected[10] = {5, 0, 7, 0, 'm', 'y', 'f', 'u', 'n', 0};
  EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
  const char *n = nullptr;
  int32_t len = 0;
  KRNGetFunctionRefName(ctx, data, &n, &len);
  EXPECT_EQ(std::string(n, static_cast<size_t>(len)), "myfun");
}

TEST_F(NativeLookupTest, ModulesOfExtensionRecords) {
  // "first" comes before this table's marker, "!sec" starts module "sec", and g at offset 2 falls
  // in that module.
  addTable({fnRecord("first", 0, 0, 0, 0), fnRecord("!sec", 0, 0, 0, 0), fnRecord("g", 0, 0, 0, 0)});
  const KRNXFnStruct *ext = KRN_GetExtensionFunction(ctx, "ext", nullptr, 0, nullptr);
  ASSERT_NE(ext, nullptr);
  // ext follows the "@mod" marker of its table, so its module is "mod".
  EXPECT_STREQ(KRN_GetExtFunctionModuleNameByFn(ctx, ext), "mod");
  EXPECT_STREQ(KRN_GetExtFunctionModuleNameByFn(ctx, tables.back().data() + 2), "sec");
  EXPECT_EQ(KRN_GetExtFunctionModuleNameByFn(ctx, tables.back().data()), nullptr)
      << "a record before its table's first marker belongs to no module";
  // This record is in no table that was added, so it has no module.
  const KRNXFnStruct unregistered = fnRecord("x", 0, 0, 0, 0);
  EXPECT_EQ(KRN_GetExtFunctionModuleNameByFn(ctx, &unregistered), nullptr);
}

// ---- exist ----------------------------------------------------------------------------------------

TEST_F(NativeLookupTest, Exist) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0); // "ans": declared, unset
  const int32_t uf = add("uf");
  struct Case {
    const char *name;
    const char *kind; // null: one argument
    uint8_t expected;
  } known[] = {{"ans", nullptr, 1}, {"ans", "f", 0}, {"ans", "variable", 1}, {"uf", nullptr, 0},
               {"clock", nullptr, 1}, {"clock", "b", 1}, {"clock", "f", 0}, {"sin", nullptr, 1},
               {"sin", "v", 0}, {"sin", "", 1}, {"nosuch", nullptr, 0}, {"a b", nullptr, 0},
               {"a23456789012345678901234567890123", nullptr, 0}};
  // Pushes the name, and the kind if there is one, calls exist with one or two arguments, and pops
  // the logical result. The descriptor depth must come back to where it was.
  auto check = [&](const Case &c) {
    const uint32_t depth = ctx->descTop;
    pushText(ctx, c.name);
    if (c.kind) pushText(ctx, c.kind);
    ASSERT_EQ(MS_exist(ctx, 0, c.kind ? 2 : 1), 0) << c.name;
    EXPECT_EQ(popLogical(), c.expected) << c.name << " " << (c.kind ? c.kind : "");
    EXPECT_EQ(ctx->descTop, depth);
  };
  for (const Case &c : known) check(c);
  compiled(uf, 0, 0, 0);
  // Once uf is compiled, it exists as a function but not as a variable.
  for (const Case &c : {Case{"uf", nullptr, 1}, Case{"uf", "f", 1}, Case{"uf", "v", 0}}) check(c);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // A non-text name argument gives 43.
  EXPECT_EQ(MS_exist(ctx, 0, 1), 43);
}

} // namespace
