// Error codes and messages: the engine's table, lookups by code and identifier through the
// registered tables, pending and active message blocks with positions, the templates, raising
// errors from extension code, message texts, and the error built-ins.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hook_fixture.h"
#include "builtins/builtins.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/value_stack.h"

namespace {

// Packs the values of the given fields, pushed in order, into a struct (the list layout: a
// 16-byte element header {flags, size, aux, name id} before each value's data).
void packStruct(KRNContext *ctx, std::vector<const char *> fields) {
  // Packs from the deepest value (k = n - 1, named fields[0]) up to the top, so the fields keep
  // their push order. Each entry is a 2-unit header, holding the value's descriptor words and a
  // name id, followed by its d[1] data units.
  const int32_t n = static_cast<int32_t>(fields.size());
  std::vector<uint64_t> data;
  for (int32_t k = n - 1; k >= 0; --k) {
    const uint32_t *d = krn::descriptorAt(ctx, k);
    int32_t id = 0;
    // Adding each field name to the name table yields the id stored in its header.
    ASSERT_EQ(KRNAddName(ctx, fields[n - 1 - k], static_cast<int32_t>(std::strlen(fields[n - 1 - k])), 32, &id), 0);
    KRNListElementHeader h{d[0], d[1], d[2], id};
    uint64_t words[2];
    std::memcpy(words, &h, sizeof h);
    data.insert(data.end(), words, words + 2);
    const uint64_t *p = reinterpret_cast<const uint64_t *>(krn::dataAt(ctx, k));
    data.insert(data.end(), p, p + d[1]);
  }
  // The packed copy is written where the removed values began, and one list descriptor of
  // data.size() units covers it. Copying through `data` keeps the overlap with the old region
  // harmless.
  KRN_RemoveObjects(ctx, 0, n);
  std::memcpy(krn::dataTopAddress(ctx), data.data(), 8 * data.size());
  krn::pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(data.size()), KRNListStruct);
}

// The string field `name` of the struct on the top.
std::string stringField(KRNContext *ctx, const char *name) {
  // Walks the elements by their 2-unit headers, stepping 2 + h.size units each time. A matching
  // value's 16-byte header gives its dimensions in words 2 and 3, and its characters follow as
  // 16-bit units, each narrowed to char. A missing field gives "<no field>".
  const uint8_t *p = krn::dataAt(ctx, 0);
  const uint32_t units = krn::sizeAt(ctx, 0);
  for (uint32_t u = 0; u < units;) {
    KRNListElementHeader h;
    std::memcpy(&h, p + 8 * u, sizeof h);
    int32_t len = 0;
    const char *chars = KRNNameAt(ctx, h.nameId, &len);
    if (chars && std::string(chars, static_cast<size_t>(len)) == name) {
      const uint8_t *value = p + 8 * (u + 2);
      const uint32_t *th = reinterpret_cast<const uint32_t *>(value);
      const uint16_t *units16 = reinterpret_cast<const uint16_t *>(value + 16);
      std::string s;
      for (uint32_t i = 0; i < th[2] * th[3]; ++i) s += static_cast<char>(units16[i]);
      return s;
    }
    u += 2 + h.size;
  }
  return "<no field>";
}

// ---- The engine's table -------------------------------------------------------------------------------

TEST(ErrorTable, ShortRecordsThenTemplatesThenEnd) {
  // Records before KRNStandardErrorShortCount must ascend strictly from 1 to 1000. Those after it,
  // up to KRNStandardErrorRecordCount, may only add a template for a code that has a short record.
  // A record of code 0 with null strings ends the table.
  const KRNErrorMsg *t = standardKRNErrorMsg;
  std::set<int32_t> codes;
  int32_t previous = 0;
  for (int32_t i = 0; i < KRNStandardErrorShortCount; ++i) {
    EXPECT_GT(t[i].code, previous) << "short records ascend without repeats at " << i;
    previous = t[i].code;
    codes.insert(t[i].code);
  }
  for (int32_t i = KRNStandardErrorShortCount; i < KRNStandardErrorRecordCount; ++i)
    EXPECT_TRUE(codes.count(t[i].code)) << "template of a code without short record: " << t[i].code;
  const KRNErrorMsg &end = t[KRNStandardErrorRecordCount];
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.identifier, nullptr);
  EXPECT_EQ(end.message, nullptr);
  EXPECT_EQ(t[0].code, 1);
  EXPECT_EQ(t[KRNStandardErrorShortCount - 1].code, 1000);
}

struct TableCase {
  int32_t code;
  int32_t detail;
  const char *identifier;
  const char *message;
};

class TableTexts : public HookTest, public ::testing::WithParamInterface<TableCase> {};

// Detail 1 asks for the template of a code; where none exists, as for 22, the short record
// answers.
TEST_P(TableTexts, ExactIdentifierAndText) {
  const TableCase &c = GetParam();
  const KRNErrorMsg *r = GetErrorMsg(ctx, c.code, c.detail);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->identifier, c.identifier);
  EXPECT_STREQ(r->message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, TableTexts,
    ::testing::Values(
        TableCase{1, 0, "stackOverflow", "Stack overflow"},
        TableCase{2, 1, "stackOverflow", "Stack overflow for variable %v"},
        TableCase{4, 0, "dataOverflow", "Data stack overflow"},
        TableCase{10, 0, "user", "User error"},
        TableCase{28, 1, "indexOutOfRange", "Non-integer index for variable %v"},
        TableCase{33, 0, "incompSize", "Incompatible size of selection array"},
        TableCase{41, 0, "incompAsgnSize", "Incompatible size of right-hand side expression in assignment"},
        TableCase{44, 0, "wrongType", "Wrong type"},
        TableCase{106, 0, "nonPermutation", "Not a permutation of consecutive integers"},
        TableCase{120, 1, "undefVar", "Undefined variable %v"},
        TableCase{151, 0, "missingFunName", "\"function\" keyword without function name"},
        TableCase{157, 0, "badLibName", "Bad library name in \"use\" statement"},
        TableCase{179, 0, "wrongIndex", "\"matrixrow\" or \"matrixcol\" used in the wrong index"},
        TableCase{184, 0, "tooManyNestedPar", "Too many nested (), [] and {}"},
        TableCase{200, 0, "funNotFound", "Can't find function definition"},
        TableCase{216, 1, "includeSyntax", "\"include\" not followed by a file name in %S"},
        TableCase{308, 0, "OS", "OS error"},
        TableCase{404, 0, "secViolationGlobal", "Security violation (global or persistent var)"},
        TableCase{500, 0, "suspended", "Execution halted"},
        TableCase{505, 0, "debugging", "Execution suspended for debugging"},
        TableCase{1000, 0, "notSupported", "Not supported"},
        // Without a template, detail gives the short record.
        TableCase{22, 1, "nonVector", "Non-vector array"}));

// ---- Lookups through the registered tables ------------------------------------------------------------

const KRNErrorMsg kHostTable[] = {
    {5, "hostVar", "Host variable overflow"},
    {10001, "plotMem", "Not enough memory for plot"},
    {7000, "longA", "A message of exactly fifty-two characters, for tests"},
    {7001, "longB", "A message of exactly fifty-three characters, for tests"},
    {0, nullptr, nullptr},
};

using ErrorLookup = HookTest;

// Before any registration, code 5 comes from the engine table. After the host table is prepended,
// its code 5 wins even for detail 1, and 10001 exists only there. Code 6 still falls through to
// the engine table, and a code found in no table gives null.
TEST_F(ErrorLookup, FirstTableHoldingTheCodeAnswers) {
  EXPECT_STREQ(GetErrorMsg(ctx, 5, 0)->message, "Variable overflow"); // engine table by default
  addErrorTable();
  addErrorTable(kHostTable, /*prepend=*/true);
  EXPECT_STREQ(GetErrorMsg(ctx, 5, 0)->message, "Host variable overflow");
  EXPECT_STREQ(GetErrorMsg(ctx, 5, 1)->message, "Host variable overflow"); // no template there
  EXPECT_STREQ(GetErrorMsg(ctx, 10001, 0)->message, "Not enough memory for plot");
  EXPECT_STREQ(GetErrorMsg(ctx, 6, 0)->message, "Code overflow");
  EXPECT_EQ(GetErrorMsg(ctx, 9999, 0), nullptr);
}

// Identifiers match only with the "KRN:" prefix, whole and case-sensitive. A missing prefix,
// another case, a shorter or longer name, or the prefix alone all give 0. A length of -1 reads up
// to the NUL.
TEST_F(ErrorLookup, IdentifiersNeedThePrefixAndMatchExactly) {
  struct Case {
    const char *id;
    int32_t code;
  } cases[] = {
      {"KRN:undefVar", 120}, {"KRN:indexOutOfRange", 29}, {"KRN:stackOverflow", 1},
      {"KRN:wrongType", 43}, {"KRN:incompSize", 20},      {"KRN:notSupported", 1000},
      {"undefVar", 0},       {"KRN:UndefVar", 0},         {"KRN:undefVa", 0},
      {"KRN:undefVarX", 0},  {"KRN", 0},                  {"KRN:", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GetErrorNumFromId(ctx, reinterpret_cast<const uint8_t *>(c.id), -1), c.code) << c.id;
  // With length 7 only "KRN:eof" is read, so the trailing X is ignored and 305 comes back.
  EXPECT_EQ(GetErrorNumFromId(ctx, reinterpret_cast<const uint8_t *>("KRN:eofX"), 7), 305);
}

// ---- Message blocks and positions --------------------------------------------------------------------

class ErrorMessages : public HookTest {
protected:
  // A frame of function "myfun" at the given line, with one named variable "x".
  void enterFunction(int32_t line) {
    // Registers "myfun" as function 1 and builds its call frame on top of the descriptor stack:
    // KRNFrameHeaderWords header words plus 9 slot words, zeroed first. It has one named local,
    // whose slot 0 holds -1 and whose name "x", with its NUL, is copied into the next slot. The
    // frame becomes current, and descTop moves past it so that later pushes don't overwrite it.
    int32_t offset = 0;
    ASSERT_EQ(KRNAddName(ctx, "myfun", 5, 32, &offset), 0);
    int32_t *rec = KRNFunctionRecordAt(ctx, 1);
    rec[0] = offset;
    rec[1] = rec[2] = rec[3] = 0;
    // Raising functionCount to 2 puts function 1 below the count.
    if (ctx->functionCount < 2) ctx->functionCount = 2;
    const uint32_t index = ctx->descTop;
    std::memset(ctx->descBase + index, 0, 4 * (KRNFrameHeaderWords + 9));
    KRNCallFrame *f = KRNFrameAt(ctx, static_cast<int32_t>(index));
    f->callerRef = 1;
    f->distance = -1;
    f->locals = 1;
    f->namedCapacity = 1;
    f->names = 0;
    f->line = line;
    f->function = 1;
    KRNFrameSlots(f)[0] = -1;
    std::memcpy(KRNFrameSlots(f) + 1, "x", 2);
    ctx->currentFrame = static_cast<int32_t>(index);
    ctx->descTop += KRNFrameHeaderWords + 9;
  }
  std::string activeText() {
    int32_t len = 0;
    const char *t = KRNActiveErrorText(ctx, &len);
    return t ? std::string(t, static_cast<size_t>(len)) : "<none>";
  }
  std::string pendingText() {
    KRNActivateErrorMessage(ctx);
    return activeText();
  }
  // Eight 0xEE guard bytes past bufSize catch any write beyond the given size, and the byte right
  // after the returned length must be the NUL.
  std::string message(int32_t code, int32_t activate, int32_t bufSize = 124) {
    std::vector<uint8_t> buf(static_cast<size_t>(bufSize) + 8, 0xEE);
    int32_t len = -1;
    EXPECT_EQ(KRN_GetErrorMessage(ctx, code, activate, buf.data(), bufSize, &len), 0);
    EXPECT_EQ(buf[static_cast<size_t>(bufSize)], 0xEE) << "written past the buffer";
    EXPECT_EQ(buf[static_cast<size_t>(len)], 0) << "NUL-terminated";
    return std::string(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(len));
  }
  void SetUp() override { addErrorTable(); }
};

TEST_F(ErrorMessages, PositionIsAddedAfterTheFirstLine) {
  const uint8_t *boom = reinterpret_cast<const uint8_t *>("boom");
  KRN_SetErrorMessage(ctx, 10, boom, -1, 1);
  EXPECT_EQ(pendingText(), "boom"); // no function, no line
  enterFunction(12);
  KRN_SetErrorMessage(ctx, 10, boom, 4, 1);
  EXPECT_EQ(pendingText(), "boom (myfun;12)");
  EXPECT_EQ(ctx->errorCode, 10);
  KRN_SetErrorMessage(ctx, 10, boom, 4, 0);
  EXPECT_EQ(pendingText(), "boom");
  KRNFrameAt(ctx, ctx->currentFrame)->line = 1;
  KRN_SetErrorMessage(ctx, 10, boom, 4, 1);
  EXPECT_EQ(pendingText(), "boom");
  KRNFrameAt(ctx, ctx->currentFrame)->line = 2147483647;
  KRN_SetErrorMessage(ctx, 10, boom, 1, 1);
  EXPECT_EQ(pendingText(), "b (myfun;2147483647)");
  // An inline function's code is all on its line 1, which is then its place.
  KRNFrameAt(ctx, ctx->currentFrame)->function = -2;
  KRNFrameAt(ctx, ctx->currentFrame)->line = 1;
  KRN_SetErrorMessage(ctx, 10, boom, 4, 1);
  EXPECT_EQ(pendingText(), "boom ((inline);1)");
  EXPECT_EQ(KRNSetFormattedErrorMessage(ctx, 121, -1, 0, -1, reinterpret_cast<const uint8_t *>("q")), 121);
  EXPECT_EQ(pendingText(), "Undefined function 'q' ((inline);1)");
}

// Without a text, the code's table message is stored; an unknown code stores "Error", and code 0
// stores nothing.
TEST_F(ErrorMessages, MissingTextComesFromTheTableOrIsError) {
  KRN_SetErrorMessage(ctx, 21, nullptr, 0, 0);
  EXPECT_EQ(pendingText(), "Bad size");
  KRN_SetErrorMessage(ctx, 9999, nullptr, 0, 0);
  EXPECT_EQ(pendingText(), "Error");
  KRN_SetErrorMessage(ctx, 0, nullptr, 0, 0);
  EXPECT_EQ(ctx->pendingMessage, -1);
}

// The first block must be freed unless the heap reused it for the second message. Activation moves
// pending to active, and a second activation with nothing pending frees the active block too.
TEST_F(ErrorMessages, BlocksAreFreedWhenReplaced) {
  KRN_SetErrorMessage(ctx, 10, reinterpret_cast<const uint8_t *>("one"), -1, 0);
  const int32_t first = ctx->pendingMessage;
  ASSERT_GT(first, 0);
  KRN_SetErrorMessage(ctx, 10, reinterpret_cast<const uint8_t *>("two"), -1, 0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, first) && ctx->pendingMessage != first);
  KRNActivateErrorMessage(ctx);
  const int32_t active = ctx->activeMessage;
  EXPECT_EQ(ctx->pendingMessage, -1);
  KRNActivateErrorMessage(ctx); // nothing pending: the active message goes
  EXPECT_EQ(ctx->activeMessage, -1);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, active));
}

// Allocates 64-unit blocks and then 1-unit blocks until the heap is full. The message then can't
// be stored, but KRN_ThrowError still returns the code of its identifier.
TEST_F(ErrorMessages, FullHeapStoresNothing) {
  int32_t block = 0;
  while (KRNAllocVarData(ctx, 64, &block) == 0) {
  }
  while (KRNAllocVarData(ctx, 1, &block) == 0) {
  }
  KRN_SetErrorMessage(ctx, 10, reinterpret_cast<const uint8_t *>("lost"), -1, 1);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(KRN_ThrowError(ctx, "KRN:badArg", -1, "lost", -1), 107);
}

// withVar selects frame slot 0 ("x") as the variable, and field names an added name whose offset
// is passed. An intArg of -1 and a null strArg mean no value.
struct TemplateCase {
  int32_t code;
  bool withVar;
  const char *field; // name-table entry, or null
  int32_t intArg;
  const char *strArg;
  const char *expected;
};

class Templates : public ErrorMessages, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(Templates, FillOrDropPlaceholders) {
  const TemplateCase &c = GetParam();
  enterFunction(0);
  int32_t offset = 0;
  if (c.field) {
    ASSERT_EQ(KRNAddName(ctx, c.field, static_cast<int32_t>(std::strlen(c.field)), 32, &offset), 0);
  }
  EXPECT_EQ(KRNSetFormattedErrorMessage(ctx, c.code, c.withVar ? 0 : -1, offset, c.intArg,
                                        reinterpret_cast<const uint8_t *>(c.strArg)),
            c.code);
  EXPECT_EQ(pendingText(), c.expected);
}

// An absent value drops its placeholder along with its brackets, while 0 still prints "(0)";
// without a variable the text keeps its trailing space. Function names stop at "(" or a space
// ('foo', 'g_1'). A positive intArg limits a string: 3 gives 'abc' and 0 drops it. Token 65 prints
// as 'A', while 10 and 0x1234 print in hex. Code 22 has no template, and an unknown code gives
// "Error 9999".
INSTANTIATE_TEST_SUITE_P(
    Standard, Templates,
    ::testing::Values(
        TemplateCase{29, true, nullptr, -1, nullptr, "Index out of range for variable 'x'"},
        TemplateCase{29, true, nullptr, 5, nullptr, "Index out of range (5) for variable 'x'"},
        TemplateCase{29, false, nullptr, 0, nullptr, "Index out of range (0) for variable "},
        TemplateCase{120, true, nullptr, -1, nullptr, "Undefined variable 'x'"},
        TemplateCase{35, false, nullptr, -1, nullptr, "Wrong type for variable "},
        TemplateCase{37, true, "fld", -1, nullptr, "Attempt to access field 'fld' of non-struct variable 'x'"},
        TemplateCase{37, true, nullptr, -1, nullptr, "Attempt to access field of non-struct variable 'x'"},
        TemplateCase{38, true, nullptr, 3, nullptr, "Attempt to access to element 3 of non-list variable 'x'"},
        TemplateCase{39, false, "fld", -1, nullptr, "Undefined structure field 'fld'"},
        TemplateCase{34, false, nullptr, -1, nullptr, "Bad dimension "},
        TemplateCase{34, false, nullptr, 17, nullptr, "Bad dimension (17)"},
        TemplateCase{121, false, nullptr, -1, "foo(bar)", "Undefined function 'foo'"},
        TemplateCase{186, false, nullptr, -1, "f", "Wrong number of input arguments for function 'f'"},
        TemplateCase{187, false, nullptr, 2, "g_1 x", "Wrong number of output arguments (2) for function 'g_1'"},
        TemplateCase{174, false, nullptr, 65, nullptr, "Unrecognized token 'A'"},
        TemplateCase{174, false, nullptr, 10, nullptr, "Unrecognized token 0x0a"},
        TemplateCase{174, false, nullptr, 0x1234, nullptr, "Unrecognized token 0x1234"},
        TemplateCase{174, false, nullptr, -1, nullptr, "Unrecognized token "},
        TemplateCase{189, false, nullptr, 3, "abcdef", "Variable not found 'abc'"},
        TemplateCase{189, false, nullptr, 0, "abcdef", "Variable not found "},
        TemplateCase{190, false, nullptr, -1, "while", "Unbounded language construct 'while'"},
        TemplateCase{216, false, nullptr, 4, "a.krl", "\"include\" not followed by a file name in 'a.kr'"},
        TemplateCase{22, false, nullptr, -1, nullptr, "Non-vector array"},
        TemplateCase{9999, false, nullptr, -1, nullptr, "Error 9999"}));

// Formatted messages get the place too.
TEST_F(ErrorMessages, TemplatesCarryThePosition) {
  enterFunction(7);
  KRNSetFormattedErrorMessage(ctx, 120, 0, 0, -1, nullptr);
  EXPECT_EQ(pendingText(), "Undefined variable 'x' (myfun;7)");
}

// With only 3 data units free, the formatted text is cut to its first 7 characters.
TEST_F(ErrorMessages, TemplatesStayWithinAFullDataStack) {
  leaveFreeUnits(ctx, 3);
  KRNSetFormattedErrorMessage(ctx, 190, -1, 0, -1,
                              reinterpret_cast<const uint8_t *>("a very long construct name"));
  const std::string text = pendingText();
  EXPECT_EQ(text, std::string("Unbounded language construct 'a very long construct name'").substr(0, 7));
}

// ---- Raising and identifiers --------------------------------------------------------------------------

TEST_F(ErrorMessages, ThrowErrorMapsIdentifiers) {
  // A known identifier gives its table code and keeps the given text, and no identifier gives 10.
  // A new user identifier gets a negative code, and the same identifier gets that code again; a
  // null text of length 0 stores nothing. A 128-character identifier is refused with
  // KRNErrNameTooLong, while 127 of its characters are accepted.
  EXPECT_EQ(KRN_ThrowError(ctx, "KRN:badArg", -1, "bad thing", -1), 107);
  EXPECT_EQ(pendingText(), "bad thing");
  EXPECT_EQ(KRN_ThrowError(ctx, nullptr, 0, "plain", -1), 10);
  const int32_t user = KRN_ThrowError(ctx, "OVK:init", -1, "Cannot start", -1);
  EXPECT_LT(user, 0);
  EXPECT_EQ(KRN_ThrowError(ctx, "OVK:init", 8, nullptr, 0), user); // same identifier, same code
  EXPECT_EQ(ctx->pendingMessage, -1);
  const std::string tooLong(128, 'a');
  EXPECT_EQ(KRN_ThrowError(ctx, tooLong.c_str(), -1, "x", -1), KRNErrNameTooLong);
  EXPECT_GT(KRN_ThrowError(ctx, tooLong.c_str(), 127, "x", -1), -100000);
}

TEST_F(ErrorMessages, PushErrorIdForEveryKindOfCode) {
  // Code 0 and an unknown code give empty strings, and a user code gives its own identifier. Code
  // 28 gives "KRN:nonIntegerIndex", although its template row names indexOutOfRange.
  const int32_t user = KRN_ThrowError(ctx, "my:err", -1, nullptr, 0);
  struct Case {
    int32_t code;
    const char *id;
  } cases[] = {{0, ""}, {120, "KRN:undefVar"}, {9999, ""}, {user, "my:err"}, {28, "KRN:nonIntegerIndex"}};
  for (const Case &c : cases) {
    ASSERT_EQ(PushErrorId(ctx, c.code), 0);
    EXPECT_EQ(popStringValue(ctx), c.id) << c.code;
  }
}

// ---- Message texts -----------------------------------------------------------------------------------

TEST_F(ErrorMessages, SourceOfTheText) {
  // With nothing active, code 0 gives "", a table code gives its table text and an unknown code
  // gives "". A pending text is used only once activated, which also clears pendingMessage. With
  // activate 1 the active text answers only for its own code, 10, while with activate 0 it answers
  // for any code.
  EXPECT_EQ(message(0, 1), "");
  EXPECT_EQ(message(21, 0), "Bad size");
  EXPECT_EQ(message(9999, 0), "");
  KRN_SetErrorMessage(ctx, 10, reinterpret_cast<const uint8_t *>("pending"), -1, 0);
  EXPECT_EQ(message(21, 0), "Bad size"); // not activated: no active text yet
  EXPECT_EQ(message(10, 1), "pending");  // activated now
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(message(21, 1), "Bad size"); // another code: the table
  EXPECT_EQ(message(10, 1), "pending");  // code 10: the active text
  EXPECT_EQ(message(21, 0), "pending");
  EXPECT_EQ(message(0, 0), "pending");
}

TEST_F(ErrorMessages, TableTextGetsPositionAndTokenWhenRoomIsLeft) {
  // KRN_SetErrorInfo records code 21 with the current frame's place. With errorToken "tok", the
  // table text gets " (myfun;9) 'tok'" appended.
  enterFunction(9);
  KRN_SetErrorInfo(ctx, 21, 0);
  std::memcpy(ctx->errorToken, "tok", 4);
  EXPECT_EQ(message(21, 0), "Bad size (myfun;9) 'tok'");
  EXPECT_EQ(message(21, 0, 79), "Bad size"); // 79 is not more than 8 + 71
  // The place and token need a buffer larger than 8 + 71, so 80 is the smallest size that gets
  // them.
  EXPECT_EQ(message(21, 0, 80), "Bad size (myfun;9) 'tok'");
  // A 5-byte buffer keeps 4 characters and the NUL.
  EXPECT_EQ(message(21, 0, 5), "Bad ");
  ctx->errorLine = 1;
  EXPECT_EQ(message(21, 0), "Bad size (myfun;1) 'tok'");
  ctx->errorLine = 0;
  EXPECT_EQ(message(21, 0), "Bad size (myfun) 'tok'");
  ctx->errorFunction = -1;
  ctx->errorLine = 4;
  ctx->errorToken[0] = 0;
  EXPECT_EQ(message(21, 0), "Bad size (4)");
  ctx->errorLine = 1;
  EXPECT_EQ(message(21, 0), "Bad size");
  // A function removed since the error leaves no place: not "((none);4)".
  ctx->errorFunction = ctx->functionCount;
  ctx->errorLine = 4;
  EXPECT_EQ(message(21, 0), "Bad size");
}

// With a 124-byte buffer, the 52-character host message gets its place because 124 > 52 + 71,
// while the longer one doesn't.
TEST_F(ErrorMessages, LongMessagesInA124ByteBufferGetNoPosition) {
  addErrorTable(kHostTable, /*prepend=*/true);
  enterFunction(9);
  KRN_SetErrorInfo(ctx, 7000, 0);
  EXPECT_EQ(message(7000, 0), std::string(kHostTable[2].message) + " (myfun;9)");
  EXPECT_EQ(message(7001, 0), kHostTable[3].message);
}

// Expected log entries read "stream:text|": the message, then a newline, go to stream 2. Flag 0
// leaves no active message, while flag 1 also keeps the text, with its place, as active. Code 0
// writes nothing.
TEST_F(ErrorMessages, DisplayWritesToStreamTwoAndStores) {
  WriteLog log;
  addWriter(&log, 1);
  KRN_DisplayErrorMessage(ctx, 107, 0);
  EXPECT_EQ(log.text, "2:Bad argument|2:\n|");
  EXPECT_EQ(ctx->activeMessage, -1);
  enterFunction(3);
  KRN_SetErrorInfo(ctx, 107, 0);
  log.text.clear();
  KRN_DisplayErrorMessage(ctx, 107, 1);
  EXPECT_EQ(log.text, "2:Bad argument (myfun;3)|2:\n|");
  EXPECT_EQ(activeText(), "Bad argument (myfun;3)");
  log.text.clear();
  KRN_DisplayErrorMessage(ctx, 0, 1);
  EXPECT_EQ(log.text, "");
}

// ---- error, warning, rethrow, lasterr, lasterror -----------------------------------------------------

class ErrorBuiltins : public ErrorMessages {
protected:
  WriteLog log;
  void SetUp() override {
    ErrorMessages::SetUp();
    addWriter(&log, 1);
  }
  // Pushes the texts and then the numbers, and calls MS_error with their total count; isWarning 1
  // takes the warning path.
  int32_t call(std::vector<const char *> texts, std::vector<double> numbers = {}, int isWarning = 0) {
    for (const char *t : texts) pushText(ctx, t);
    for (double x : numbers) KRN_PushReal(ctx, x);
    const int32_t rc = MS_error(ctx, static_cast<int32_t>(texts.size() + numbers.size()), isWarning);
    return rc;
  }
};

// A lone identifier raises its table code with the short message, and the argument leaves the
// stack.
TEST_F(ErrorBuiltins, IdentifierOnlyTakesTheTableMessage) {
  EXPECT_EQ(call({"KRN:undefVar"}), 120);
  EXPECT_EQ(stackDepth(ctx), 0);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(message(120, 1), "Undefined variable");
}

// A user identifier with "x=%d" and 3 raises a negative code with "x=3" and the place. MS_lasterr
// with these arguments then pushes one struct whose identifier and message fields hold them.
TEST_F(ErrorBuiltins, FormattedMessageWithUserIdentifier) {
  enterFunction(5);
  const int32_t base = stackDepth(ctx);
  const int32_t code = call({"my:id", "x=%d"}, {3});
  ASSERT_LT(code, 0);
  EXPECT_EQ(stackDepth(ctx), base);
  KRNActivateErrorMessage(ctx);
  EXPECT_EQ(activeText(), "x=3 (myfun;5)");
  ASSERT_EQ(MS_lasterr(ctx, 1, 1), 0);
  ASSERT_EQ(stackDepth(ctx), base + 1);
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNListStruct);
  EXPECT_EQ(stringField(ctx, "identifier"), "my:id");
  EXPECT_EQ(stringField(ctx, "message"), "x=3 (myfun;5)");
}

// A lone text counts as an identifier only when it has a colon, has no space and is at most 66
// characters. "a:b:c" and the 66-character text get user codes, while the others become message
// text with code 10.
TEST_F(ErrorBuiltins, WhatCountsAsAnIdentifier) {
  EXPECT_LT(call({"a:b:c"}), 0);
  EXPECT_EQ(call({"a b:c"}), 10);
  EXPECT_EQ(pendingText(), "a b:c");
  EXPECT_EQ(call({"abc"}), 10);
  EXPECT_EQ(pendingText(), "abc");
  const std::string long67 = "a:" + std::string(65, 'b');
  EXPECT_EQ(call({long67.c_str()}), 10); // too long for an identifier: a message
  EXPECT_EQ(pendingText(), long67);
  const std::string long66 = "a:" + std::string(64, 'b');
  EXPECT_LT(call({long66.c_str()}), 0);
}

// An empty message, with or without an identifier, and a lone "%d" raise nothing, leave the stack
// empty and write nothing.
TEST_F(ErrorBuiltins, EmptyMessagesRaiseNothing) {
  EXPECT_EQ(call({""}), 0);
  EXPECT_EQ(call({"my:id", ""}), 0);
  EXPECT_EQ(call({"%d"}), 0); // no value: nothing formatted
  EXPECT_EQ(stackDepth(ctx), 0);
  EXPECT_EQ(log.text, "");
}

// Warnings return 0 and write the formatted text and a newline to stream 2. A lone identifier
// given as a warning writes nothing, and nothing is left pending.
TEST_F(ErrorBuiltins, WarningsWriteToStreamTwo) {
  EXPECT_EQ(call({"abc"}, {}, 1), 0);
  EXPECT_EQ(call({"KRN:badArg", "text %d"}, {4}, 1), 0);
  EXPECT_EQ(call({"KRN:badArg"}, {}, 1), 0);
  EXPECT_EQ(log.text, "2:abc|2:\n|2:text 4|2:\n|");
  EXPECT_EQ(stackDepth(ctx), 0);
  EXPECT_EQ(ctx->pendingMessage, -1);
}

// A number as the only argument gives KRNErrBadArg, and no arguments give KRNErrTooFewArgin.
TEST_F(ErrorBuiltins, BadFormatArgument) {
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(MS_error(ctx, 1, 0), KRNErrBadArg);
  EXPECT_EQ(MS_error(ctx, 0, 0), KRNErrTooFewArgin);
}

// "%s" filled from the third text stores 50%d followed by a backslash and n, as written.
// MS_lasterr pushes it in a struct, and MS_rethrow pops that struct and raises the same code with
// the stored text, without formatting it again.
TEST_F(ErrorBuiltins, RethrowPassesTheMessageLiterally) {
  const int32_t code = call({"my:id", "%s"}, {});
  EXPECT_EQ(code, 0); // "%s" without value formats nothing
  pushText(ctx, "my:id");
  pushText(ctx, "%s");
  pushText(ctx, "50%d\\n");
  const int32_t raised = MS_error(ctx, 3, 0);
  ASSERT_LT(raised, 0);
  KRNActivateErrorMessage(ctx);
  ASSERT_EQ(MS_lasterr(ctx, 1, 1), 0);
  EXPECT_EQ(MS_rethrow(ctx), raised);
  EXPECT_EQ(stackDepth(ctx), 0);
  EXPECT_EQ(pendingText(), "50%d\\n");
}

// A struct with no fields fails with KRNErrUndefinedField and stays on the stack until removed
// here.
TEST_F(ErrorBuiltins, RethrowOfStructsWithMissingOrEmptyFields) {
  krn::pushDescriptor(ctx, KRNFlagList, 0, KRNListStruct); // no fields
  EXPECT_EQ(MS_rethrow(ctx), KRNErrUndefinedField);
  KRN_RemoveObjects(ctx, 0, 1);
  struct Case {
    const char *identifier; // null: no such field
    const char *message;
    int32_t code;           // 0: nothing raised; -1: a user identifier's code
    const char *pending;
  } cases[] = {
      {"", "boom", 10, "boom"},
      {"KRN:badArg", nullptr, 107, "<none>"},
      {"KRN:badArg", "", 107, "<none>"},
      {nullptr, "m%s", 10, "m%s"},
      {nullptr, "", 0, "<none>"},
      {"", "", 0, "<none>"},
      {"u:v", "w", -1, "w"},
  };
  // Each case builds a struct holding only the fields it names. An empty or missing identifier
  // raises 10 with the message taken literally. A KRN identifier without message text raises its
  // code and stores nothing. With both fields empty, or only an empty message, nothing is raised.
  for (const Case &c : cases) {
    std::vector<const char *> fields;
    if (c.identifier) {
      pushText(ctx, c.identifier);
      fields.push_back("identifier");
    }
    if (c.message) {
      pushText(ctx, c.message);
      fields.push_back("message");
    }
    packStruct(ctx, fields);
    const int32_t rc = MS_rethrow(ctx);
    if (c.code < 0) EXPECT_LT(rc, 0);
    else EXPECT_EQ(rc, c.code) << c.message;
    EXPECT_EQ(stackDepth(ctx), 0);
    EXPECT_EQ(pendingText(), c.pending);
    // Nothing is pending after pendingText, so this drops the active message and the next case
    // starts clean.
    KRNActivateErrorMessage(ctx);
  }
  // A non-struct argument gives KRNErrWrongArgTypes.
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(MS_rethrow(ctx), KRNErrWrongArgTypes);
}

// "odd %s" without a value keeps "odd ". With two outputs, lasterr pushes the identifier and then
// the message, so the message pops first; with one output it pushes a single value.
TEST_F(ErrorBuiltins, LasterrWithTwoOutputs) {
  ASSERT_EQ(call({"KRN:badArg", "odd %s"}), 107); // text before the missing value stays
  KRNActivateErrorMessage(ctx);
  ASSERT_EQ(MS_lasterr(ctx, 2, 0), 0);
  EXPECT_EQ(popStringValue(ctx), "odd ");
  EXPECT_EQ(popStringValue(ctx), "KRN:badArg");
  ASSERT_EQ(MS_lasterr(ctx, 1, 0), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
}

} // namespace
