// Option structures: the default structure of a table, updates from name/value pairs, and
// reading options back with their defaults.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "runtime/lists.h"
#include "runtime/options.h"

namespace {

// Each record gives a name, a type, a flag, an empty field and a default; the records flagged 1
// (Secret and MaxFunctionEvals) stay out of the default structure, and the KRNOptEnd record with
// an empty name ends the table, which FindOptDescr indexes from 0 to 9.
const KRNOptDescr kOptions[] = {
    {"Tol", KRNOptReal, 0, {}, {{1e-6}}},
    {"Range", KRNOptVector4, 0, {}, {{1, 2, 3, 4}}},
    {"Stop", KRNOptBoolean, 0, {}, {{1}}},
    {"Fun", KRNOptAny, 0, {}, {}},
    {"Args", KRNOptList, 0, {}, {}},
    {"Mode", KRNOptString2, 0, {}, {{'o', 'k'}}},
    {"Empty", KRNOptString0, 0, {}, {}},
    {"Font", KRNOptText, 0, {}, {.text = "Helvetica"}},
    {"Secret", KRNOptReal, 1, {}, {{42}}},
    // 16 characters fill the name: no NUL in the record.
    {{'M', 'a', 'x', 'F', 'u', 'n', 'c', 't', 'i', 'o', 'n', 'E', 'v', 'a', 'l', 's'}, KRNOptReal, 1, {}, {{500}}},
    {"", KRNOptEnd, 0, {}, {}},
};

// Every record flagged 0, in table order: the exact field list of the default structure.
const char *kVisible[] = {"Tol", "Range", "Stop", "Fun", "Args", "Mode", "Empty", "Font"};

void pushName(KRNContext *ctx, const char *s) { pushText(ctx, s); }

// Fields are numbered from 1 and asked for until KRN_GetFieldName fails; names come with a length
// rather than a terminating NUL, so each is copied by that length.
std::vector<std::string> fieldNames(KRNContext *ctx, int depth) {
  std::vector<std::string> out;
  for (int32_t k = 1;; ++k) {
    const uint8_t *name = nullptr;
    int32_t len = 0;
    if (KRN_GetFieldName(ctx, depth, k, &name, &len) != 0) break;
    out.emplace_back(reinterpret_cast<const char *>(name), static_cast<size_t>(len));
  }
  return out;
}

std::vector<double> realsAt(KRNContext *ctx, int depth) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  EXPECT_EQ(KRN_GetMatrix(ctx, depth, &m, &n, &re, nullptr), 0);
  return std::vector<double>(re, re + m * n);
}

std::string stringAt(KRNContext *ctx, int depth) {
  char buf[64];
  EXPECT_EQ(KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), sizeof buf, nullptr), 0);
  return buf;
}

// Pushes the value of option name from the options at the bottom of the stack.
void pick(KRNContext *ctx, const char *name) {
  // stackDepth - 1 is the bottom object, the options struct here, so every pick reads the same
  // struct however many results earlier picks pushed, and leaves its own result at depth 0.
  ASSERT_EQ(KRNPickStructOpt(ctx, stackDepth(ctx) - 1, name, kOptions), 0);
}

// A length of -1 compares the whole name, a positive one only that many characters, so "Tolx" with
// 3 finds Tol; matching is case-sensitive, refuses prefixes and longer names, matches all 16
// characters of the unterminated name, and the empty name never finds the end record.
TEST(OptionTable, FindOptDescrMatchesWholeNamesExactly) {
  struct Case { const char *name; int32_t len; int32_t index; };
  const Case cases[] = {
      {"Tol", -1, 0}, {"Font", -1, 7}, {"tol", -1, -1}, {"To", -1, -1}, {"Tolx", 3, 0},
      {"MaxFunctionEvals", -1, 9}, {"MaxFunctionEvalsX", -1, -1}, {"", -1, -1}, {"Secret", 6, 8},
  };
  for (const Case &c : cases) EXPECT_EQ(FindOptDescr(kOptions, c.name, c.len), c.index) << c.name;
}

TEST_F(EngineTest, DefaultStructureHoldsTheVisibleOptionsInTableOrder) {
  ASSERT_EQ(KRNStructOptions(ctx, 0, kOptions), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(KRN_IsStruct(ctx, 0), 1);
  EXPECT_EQ(fieldNames(ctx, 0), std::vector<std::string>(std::begin(kVisible), std::end(kVisible)));
  pick(ctx, "Tol");
  EXPECT_EQ(realsAt(ctx, 0), std::vector<double>{1e-6});
  pick(ctx, "Range");
  EXPECT_EQ(realsAt(ctx, 0), (std::vector<double>{1, 2, 3, 4}));
  pick(ctx, "Stop");
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
  pick(ctx, "Fun");
  // Fun (KRNOptAny) and Args (KRNOptList) have no table default; each still yields an empty value,
  // told apart here only by the first descriptor word.
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0, 0, 0}));
  pick(ctx, "Args");
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0x04, 0, 0}));
  pick(ctx, "Mode");
  EXPECT_EQ(stringAt(ctx, 0), "ok");
  pick(ctx, "Empty");
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  EXPECT_EQ(stringAt(ctx, 0), "");
  pick(ctx, "Font");
  EXPECT_EQ(stringAt(ctx, 0), "Helvetica");
  pick(ctx, "Secret"); // hidden: not in the struct, still readable
  EXPECT_EQ(realsAt(ctx, 0), std::vector<double>{42});
}

TEST_F(EngineTest, SetFromPairsUpdatesInPlaceAndAppendsHiddenOptions) {
  // The struct and four pairs make nine arguments; the odd count marks the first as the struct to
  // update, and all nine are replaced by the result.
  ASSERT_EQ(KRNStructOptions(ctx, 0, kOptions), 0);
  pushName(ctx, "Range");
  // A 1-by-2 value is stored as given although Range's default has four elements.
  pushMatrix(ctx, 1, 2, {7, 8});
  pushName(ctx, "Secret");
  ASSERT_EQ(KRN_PushReal(ctx, 5), 0);
  pushName(ctx, "Tol");
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushName(ctx, "Tol"); // the later pair wins
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  ASSERT_EQ(KRNStructOptions(ctx, 9, kOptions), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  std::vector<std::string> expected(std::begin(kVisible), std::end(kVisible));
  expected.push_back("Secret");
  // Updated visible fields keep their places, while the hidden Secret is appended after them.
  EXPECT_EQ(fieldNames(ctx, 0), expected);
  pick(ctx, "Range");
  EXPECT_EQ(realsAt(ctx, 0), (std::vector<double>{7, 8}));
  pick(ctx, "Tol");
  EXPECT_EQ(realsAt(ctx, 0), std::vector<double>{2});
  pick(ctx, "Secret");
  EXPECT_EQ(realsAt(ctx, 0), std::vector<double>{5});
  pick(ctx, "Font");
  EXPECT_EQ(stringAt(ctx, 0), "Helvetica");
}

TEST_F(EngineTest, SetWithEvenArgumentsStartsFromTheDefaults) {
  ASSERT_EQ(KRN_PushReal(ctx, 99), 0); // a value below the arguments stays untouched
  pushName(ctx, "Stop");
  ASSERT_EQ(KRN_PushBoolean(ctx, 0), 0);
  pushName(ctx, "MaxFunctionEvals");
  ASSERT_EQ(KRN_PushReal(ctx, 10), 0);
  // Four arguments, an even count, are two pairs with no struct, so the defaults are the start;
  // only those four are replaced, and the result sits above the 99.
  ASSERT_EQ(KRNStructOptions(ctx, 4, kOptions), 0);
  EXPECT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(fieldNames(ctx, 0).back(), "MaxFunctionEvals");
  uint8_t flag = 1;
  // The stored 0 beats the default of 1 passed here, and neither this read nor the real one below
  // changes the stack.
  ASSERT_EQ(KRNGetBooleanOpt(ctx, 0, "Stop", kOptions, 1, &flag), 0);
  EXPECT_EQ(flag, 0);
  double x = 0;
  ASSERT_EQ(KRNGetRealOpt(ctx, 0, "MaxFunctionEvals", kOptions, 0, &x), 0);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(stackDepth(ctx), 2);
  double below = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 1, &below), 0);
  EXPECT_EQ(below, 99);
}

TEST_F(EngineTest, SetRefusesUnknownNamesAndWrongArguments) {
  struct Case { const char *name; int32_t rc; };
  const std::string longName(80, 'T');
  // Every name outside the table returns 108: one differing only in case, one extending a name,
  // the empty one and one far longer than any record's 16 characters.
  const Case cases[] = {{"tol", 108}, {"Tolerance", 108}, {"", 108}, {longName.c_str(), 108}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pushName(ctx, c.name);
    ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
    EXPECT_EQ(KRNStructOptions(ctx, 2, kOptions), c.rc);
    // Zeroing both tops empties the descriptor and data stacks at once, so each case starts empty
    // whatever the failed call left.
    ctx->descTop = 0;
    ctx->dataTop = 0;
  }
  // A character beyond ASCII whose low byte spells "T" is no "Tol".
  uint16_t *units = nullptr;
  ASSERT_EQ(KRN_PushCharString(ctx, 3, &units), 0);
  units[0] = 0x154;
  units[1] = 'o';
  units[2] = 'l';
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRNStructOptions(ctx, 2, kOptions), 108);
  ctx->descTop = ctx->dataTop = 0;
  // A name that is not a string, and an odd first argument that is not a struct.
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRNStructOptions(ctx, 2, kOptions), KRNErrWrongType);
  ctx->descTop = ctx->dataTop = 0;
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  pushName(ctx, "Tol");
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // Three arguments, an odd count, require a struct first; the empty array there is refused, and
  // all three arguments stay on the stack.
  EXPECT_EQ(KRNStructOptions(ctx, 3, kOptions), KRNErrWrongType);
  EXPECT_EQ(stackDepth(ctx), 3);
}

TEST_F(EngineTest, SetReportsAFullDataStack) {
  ASSERT_EQ(KRNStructOptions(ctx, 0, kOptions), 0);
  pushName(ctx, "Secret");
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  leaveFreeUnits(ctx, 2); // the copy of the value fits, its header does not
  KRN_RollObjectsN(ctx, 4, 3); // the filler goes below the arguments
  // Appending the hidden Secret needs more than the two free units, so the update fails.
  EXPECT_EQ(KRNStructOptions(ctx, 3, kOptions), KRNErrDataOverflow);
  ctx->descTop = ctx->dataTop = 0;
  leaveFreeUnits(ctx, 20);
  // Twenty free units are too few even for the default structure, so the call without arguments
  // fails the same way.
  EXPECT_EQ(KRNStructOptions(ctx, 0, kOptions), KRNErrDataOverflow);
}

TEST_F(EngineTest, PickFallsBackToTheDefault) {
  // No options given at all.
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  // An empty array in the options' place means none were given, so the table's default is pushed.
  ASSERT_EQ(KRNPickStructOpt(ctx, 0, "Range", kOptions), 0);
  EXPECT_EQ(realsAt(ctx, 0), (std::vector<double>{1, 2, 3, 4}));
  ctx->descTop = ctx->dataTop = 0;
  // A struct made elsewhere without the field, and one whose field holds [].
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0), 0);
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  ASSERT_EQ(KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>("Tol"), 3), 0);
  ASSERT_EQ(KRNPickStructOpt(ctx, 0, "Tol", kOptions), 0);
  EXPECT_EQ(realsAt(ctx, 0), std::vector<double>{1e-6});
  // Depth 1 is now the struct holding Tol, which has no Mode field, so Mode's default is pushed.
  ASSERT_EQ(KRNPickStructOpt(ctx, 1, "Mode", kOptions), 0);
  EXPECT_EQ(stringAt(ctx, 0), "ok");
  // No record is named Nope, so even a struct cannot supply it.
  EXPECT_EQ(KRNPickStructOpt(ctx, 2, "Nope", kOptions), KRNErrUndefinedField);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(KRNPickStructOpt(ctx, 0, "Tol", kOptions), KRNErrWrongType);
}

TEST_F(EngineTest, RealAndBooleanOptionsWithTheirDefaults) {
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0), 0);
  for (const char *name : {"Tol", "Fun", "Stop"}) {
    ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
    // With the flag true each [] becomes a field of the struct below, which is why only one
    // object, a struct with three empty fields, remains at the depth check further down.
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(name),
                           static_cast<int32_t>(std::strlen(name))), 0);
  }
  double x = 0;
  ASSERT_EQ(KRNGetRealOpt(ctx, 0, "Tol", kOptions, 7, &x), 0); // the table's default wins
  EXPECT_EQ(x, 1e-6);
  ASSERT_EQ(KRNGetRealOpt(ctx, 0, "Fun", kOptions, 7, &x), 0); // type 5: the caller's default
  EXPECT_EQ(x, 7);
  uint8_t flag = 0;
  ASSERT_EQ(KRNGetBooleanOpt(ctx, 0, "Stop", kOptions, 0, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KRNGetRealOpt(ctx, 0, "Nope", kOptions, 7, &x), KRNErrUndefinedField);
  EXPECT_EQ(stackDepth(ctx), 1);

  // Values of other types are converted; more than one element is refused.
  pushName(ctx, "Fun");
  pushInts<int8_t>(ctx, {1, 1}, false, {-3});
  pushName(ctx, "Range");
  pushMatrix(ctx, 1, 2, {1, 2});
  pushName(ctx, "Tol");
  ASSERT_EQ(KRN_PushComplex(ctx, 1, 1), 0);
  // Seven arguments: the struct and three pairs storing an int8 -3, a 1-by-2 matrix and a complex
  // number.
  ASSERT_EQ(KRNStructOptions(ctx, 7, kOptions), 0);
  ASSERT_EQ(KRNGetRealOpt(ctx, 0, "Fun", kOptions, 0, &x), 0);
  EXPECT_EQ(x, -3);
  // Two elements give KRNErrBadSize and a complex value KRNErrWrongType; the boolean read below
  // refuses two elements the same way, and failed reads leave the stack unchanged.
  EXPECT_EQ(KRNGetRealOpt(ctx, 0, "Range", kOptions, 0, &x), KRNErrBadSize);
  EXPECT_EQ(KRNGetRealOpt(ctx, 0, "Tol", kOptions, 0, &x), KRNErrWrongType);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(KRNGetBooleanOpt(ctx, 0, "Range", kOptions, 0, &flag), KRNErrBadSize);
}

TEST_F(EngineTest, PopRealOptReadsScalarsAndEmptyValues) {
  double x = 0;
  pushText(ctx, "");
  // An empty value yields the caller's default, here 4, and is popped.
  ASSERT_EQ(KRNPopRealOpt(ctx, 4, &x), 0);
  EXPECT_EQ(x, 4);
  ASSERT_EQ(KRN_PushBoolean(ctx, 1), 0);
  ASSERT_EQ(KRNPopRealOpt(ctx, 4, &x), 0);
  EXPECT_EQ(x, 1);
  ASSERT_EQ(KRN_PushNan(ctx), 0);
  ASSERT_EQ(KRNPopRealOpt(ctx, 0, &x), 0);
  EXPECT_TRUE(std::isnan(x));
  EXPECT_EQ(stackDepth(ctx), 0);
  pushMatrix(ctx, 2, 1, {1, 2});
  // Two elements are refused, and the matrix stays on the stack.
  EXPECT_EQ(KRNPopRealOpt(ctx, 0, &x), KRNErrBadSize);
  EXPECT_EQ(stackDepth(ctx), 1);
}

} // namespace
