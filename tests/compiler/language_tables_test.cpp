// The language's tables and shared scanners: reserved words, operators and their matching order,
// the built-in table's records and argument counts, literal-safe opcodes, blank skipping,
// keyword matching, and the names of functions and operators by index and by opcode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "tests/runtime/engine_fixture.h"

namespace {

// Starting from nullptr, KRNNextKeyword yields each of the 29 keywords in table order until it
// returns nullptr. The order is not alphabetical at its end, where _pragma follows while.
TEST(Keywords, ReservedWordsInOrder) {
  const std::vector<std::string> expected = {
      "break",   "case",   "catch",    "classdef",   "continue",        "else",
      "elseif",  "end",    "endfunction", "for",     "function",        "global",
      "goto",    "if",     "include",  "includeifexists", "otherwise", "persistent",
      "private", "public", "repeat",   "return",     "switch",          "try",
      "until",   "use",    "useifexists", "while",   "_pragma"};
  std::vector<std::string> walked;
  for (const char *k = KRNNextKeyword(nullptr); k != nullptr; k = KRNNextKeyword(k))
    walked.push_back(k);
  EXPECT_EQ(walked, expected);
  // The table ends with a null pointer at index KRNKeywordCount.
  EXPECT_EQ(_keyword[KRNKeywordCount], nullptr);
}

// The lookup goes by address. A local "end" with the same text is not found, so the result is
// nullptr, while the table's own entry at index 7 leads to endfunction.
TEST(Keywords, NextKeywordComparesPointersNotText) {
  char copy[] = "end";
  EXPECT_EQ(KRNNextKeyword(copy), nullptr);
  EXPECT_STREQ(KRNNextKeyword(_keyword[7]), "endfunction");
}

// Text, keyword, expected match result and the position after the call. The position stays 0 when
// there is no match.
struct MatchCase {
  const char *text;
  const char *keyword;
  int matched;
  int pos;
};

// A match needs the keyword followed by the end of the text or a character that cannot continue a
// name. So "end_x", "end2" and "endfunction" fail while "end;" and "if(x)" match, case matters,
// and on a match the position moves by the keyword's length.
TEST(Keywords, MatchKeywordNeedsAWordBoundary) {
  const MatchCase cases[] = {
      {"end;", "end", 1, 3},         {"end", "end", 1, 3},      {"endfunction", "end", 0, 0},
      {"end_x", "end", 0, 0},        {"end2", "end", 0, 0},     {"End", "end", 0, 0},
      {"en", "end", 0, 0},           {"if(x)", "if", 1, 2},     {"while x", "while", 1, 5},
  };
  for (const MatchCase &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t pos = 0;
    EXPECT_EQ(KRNMatchKeyword(c.text, static_cast<int32_t>(std::strlen(c.text)), &pos, c.keyword),
              c.matched);
    EXPECT_EQ(pos, c.pos);
  }
  // The text length bounds the match, not the NUL.
  int32_t pos = 0;
  // A length of 3 ends the text before the x, so the boundary is the end of the text and "end"
  // matches.
  EXPECT_EQ(KRNMatchKeyword("endx", 3, &pos, "end"), 1);
}

// ---- Blanks, comments and continuations -----------------------------------------------------

struct SkipCase {
  const char *text;
  int mode;
  int result;
  // The end of the text, whose length is only known after strlen.
  int pos;   // -1: the end of the text
  int lines;
};

// From these cases, the result is 0 when nothing is skipped or only block comments are, 1 when
// only blanks or continuations are, and 2 when a line end outside those is crossed or the text
// ends. Mode 1 also skips commas and semicolons with result 2. CR LF counts as one line and a lone
// CR as one.
TEST(SkipBlanks, Cases) {
  const SkipCase cases[] = {
      {"  % comment\nx", 0, 2, 12, 1},
      {"a", 0, 0, 0, 0},
      {"  a", 0, 1, 2, 0},
      {", ; x", 1, 2, 4, 0},
      {", ; x", 0, 0, 0, 0},
      {"...\n\n\nx", 0, 1, 6, 3},
      {"... comment\r\n  \n\tx", 0, 1, 17, 2},
      {"\r\nx", 0, 2, 2, 1},
      {"\rx", 0, 2, 1, 1},
      {"\n\r\nx", 0, 2, 3, 2},
      {"/* a\nb */x", 0, 0, 9, 1},
      {"/*/x", 0, 0, 3, 0},           // "*/" is searched from the "*" on
      {"/* a\n", 0, 2, -1, 1},        // an unclosed comment runs to the end
      {"/**/x", 0, 0, 4, 0},
      {"/* \r */x", 0, 0, 7, 1},     // a lone CR inside counts
      {"/* \r\n */x", 0, 0, 8, 1},   // CR LF inside counts once
      {"// c\nx", 0, 2, 5, 1},
      {"", 0, 2, -1, 0},
      {"   ", 1, 2, -1, 0},
      {"..", 0, 0, 0, 0},             // two dots are no continuation
      {"x\n...\ny", 0, 0, 0, 0},
      {"\n...\ny", 1, 2, 5, 2},       // a continuation keeps the line end already crossed
  };
  for (const SkipCase &c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t len = static_cast<int32_t>(std::strlen(c.text));
    int32_t pos = 0, lines = 0;
    // The first argument is passed as nullptr here.
    EXPECT_EQ(KRNSkipBlanks(nullptr, c.text, len, &pos, c.mode, &lines), c.result);
    EXPECT_EQ(pos, c.pos < 0 ? len : c.pos);
    EXPECT_EQ(lines, c.lines);
  }
  int32_t pos = 0;
  // The line counter may be null, and the result still reports the crossed line end.
  EXPECT_EQ(KRNSkipBlanks(nullptr, " \nx", 3, &pos, 0, nullptr), 2);
}

// ---- Operators ------------------------------------------------------------------------------

struct OpFact {
  // Expected kind, precedence, symbol and function name of one operator record, in table order.
  int kind;
  int precedence;
  const char *symbol;
  const char *name;
};

// Checks every operator record against facts in order. Each longer symbol is listed before any
// shorter one it starts with (<= before <, === before ==). A sentinel record with kind -1 and an
// empty symbol follows the last operator.
TEST(Operators, TableInOrder) {
  const OpFact facts[] = {
      {0, 8, ";", "vertcat"},    {0, 10, ",", "horzcat"},  {0, 12, ":", "colon"},
      {5, 12, "?", "***"},       {5, 13, "||", "***"},     {5, 14, "&&", "***"},
      {0, 15, "|", "or"},        {0, 17, "&", "and"},      {0, 19, "<=", "le"},
      {0, 19, "<", "lt"},        {0, 19, ">=", "ge"},      {0, 19, ">", "gt"},
      {0, 19, "===", "same"},    {0, 19, "==", "eq"},      {0, 19, "~==", "unsame"},
      {0, 19, "~=", "ne"},       {0, 20, "+", "plus"},     {0, 20, "-", "minus"},
      {0, 21, "*", "mtimes"},    {0, 21, "/", "mrdivide"}, {0, 21, "\\", "mldivide"},
      {0, 21, ".*", "times"},    {0, 21, "./", "rdivide"}, {0, 21, ".\\", "ldivide"},
      {0, 23, "^", "mpower"},    {0, 23, ".^", "power"},   {1, 18, "~", "not"},
      {1, 22, "-", "uminus"},    {1, 22, "+", "uplus"},    {3, 24, "'", "ctranspose"},
      {3, 24, ".'", "transpose"},
  };
  // Ties the expected list to the table's count at compile time.
  static_assert(sizeof(facts) / sizeof(facts[0]) == KRNOperatorCount);
  for (int i = 0; i < KRNOperatorCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(_op[i].kind, facts[i].kind);
    EXPECT_EQ(_op[i].precedence, facts[i].precedence);
    EXPECT_STREQ(_op[i].symbol, facts[i].symbol);
    EXPECT_STREQ(_op[i].name, facts[i].name);
  }
  EXPECT_EQ(_op[KRNOperatorCount].kind, -1);
  EXPECT_STREQ(_op[KRNOperatorCount].symbol, "");
}

// The mask bit positions match the operator kinds in the table: bits 0, 3 and 5 select kinds 0, 3
// and 5. So "-b" matches binary minus (17) under this mask and unary minus (27) under kPrefix.
constexpr uint32_t kAfterOperand = 1u << 0 | 1u << 3 | 1u << 5; // binary, postfix, jumps
constexpr uint32_t kPrefix = 1u << 1;

struct OpMatch {
  const char *text;
  uint32_t mask;
  int index;
};

// KRNMatchOperator returns the table index of the longest symbol at the given position among the
// kinds in the mask, or -1. For example, "<=b" gives 8 and not 9, and "~b" gives -1 after an
// operand because ~ alone is only of kind 1.
TEST(Operators, LongerSymbolsWin) {
  const OpMatch cases[] = {
      {"<=b", kAfterOperand, 8},  {"<b", kAfterOperand, 9},    {"===b", kAfterOperand, 12},
      {"==b", kAfterOperand, 13}, {"~==b", kAfterOperand, 14}, {"~=b", kAfterOperand, 15},
      {".*b", kAfterOperand, 21}, {".^2", kAfterOperand, 25},  {".'", kAfterOperand, 30},
      {"'", kAfterOperand, 29},   {"-b", kAfterOperand, 17},   {"-b", kPrefix, 27},
      {"~b", kPrefix, 26},        {"~b", kAfterOperand, -1},   {"&&b", kAfterOperand, 5},
      {"&b", kAfterOperand, 7},   {"||b", kAfterOperand, 4},   {"@", kAfterOperand, -1},
  };
  for (const OpMatch &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KRNMatchOperator(c.text, static_cast<int32_t>(std::strlen(c.text)), 0, c.mask),
              c.index);
  }
  // A symbol cut by the end of the text does not match.
  EXPECT_EQ(KRNMatchOperator("==", 1, 0, kAfterOperand), -1);
}

// ---- Built-ins ------------------------------------------------------------------------------

struct BuiltinFact {
  // Expected opcode and input and output count ranges of a built-in, as decoded by KRNArgsMin and
  // KRNArgsMax.
  const char *name;
  int opcode;
  int minIn, maxIn, minOut, maxOut;
};

// The upper bound reported for open-ended counts. KRNArgsAtLeast(1) also accepts 32767 in
// ArgumentCountEncoding.
constexpr int Any = 32767;

TEST(Builtins, RecordsAndArgumentCounts) {
  const BuiltinFact facts[] = {
      {"abs", 124, 1, 1, 1, 1},        {"all", 265, 1, 2, 1, 1},
      {"assert", 331, 1, Any, 0, 0},   {"builtin", 302, 0, Any, 0, Any},
      {"cell", 68, 1, 16, 1, 1},       {"eps", 10, 0, 1, 1, 1},
      {"eval", 300, 1, 1, 0, Any},     {"filter", 246, 3, 5, 1, 2},
      {"find", 270, 1, 3, 1, 3},       {"Inf", 6, 0, 17, 1, 1},
      {"isfinite", 275, 1, 1, 1, 1},   {"ind2sub", 85, 2, 2, 1, 16},
      {"lasterr", 326, 0, 0, 1, 2},    {"ndgrid", 195, 1, 16, 1, 16},
      {"orderfields", 295, 1, 2, 1, 2}, {"redirect", 54, 0, 3, 0, 1},
      {"reshape", 73, 1, 17, 1, 1},    {"size", 70, 1, 2, 1, 16},
      {"sort", 133, 1, 3, 0, 2},       {"structarray", 286, 0, Any, 1, 1},
      {"variables", 117, 0, 0, 1, 1},  {"zeros", 77, 1, 16, 1, 1},
  };
  for (const BuiltinFact &f : facts) {
    SCOPED_TRACE(f.name);
    // The assertion stops this case before a -1 result could be used as an index.
    const int i = KRNFindBuiltin(f.name, -1);
    ASSERT_GE(i, 0);
    const KRNBuiltinRecord &r = _krnbf[i];
    EXPECT_EQ(r.opcode, f.opcode);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(KRNArgsMin(r.nin), f.minIn);
    EXPECT_EQ(KRNArgsMax(r.nin), f.maxIn);
    EXPECT_EQ(KRNArgsMin(r.nout), f.minOut);
    EXPECT_EQ(KRNArgsMax(r.nout), f.maxOut);
  }
}

// The table runs from abs to zeros, followed by a terminating record with opcode 0xffff and an
// empty name.
TEST(Builtins, TableShapeAndLookups) {
  EXPECT_STREQ(_krnbf[0].name, "abs");
  EXPECT_STREQ(_krnbf[KRNBuiltinCount - 1].name, "zeros");
  EXPECT_EQ(_krnbf[KRNBuiltinCount].opcode, 0xffff);
  EXPECT_STREQ(_krnbf[KRNBuiltinCount].name, "");
  // Exact names only; case matters.
  EXPECT_EQ(KRNFindBuiltin("ab", -1), -1);
  EXPECT_EQ(KRNFindBuiltin("abss", -1), -1);
  EXPECT_EQ(KRNFindBuiltin("ABS", -1), -1);
  // A length of 3 bounds "absx" to "abs", which is record 0, and an empty name of length 0 finds
  // nothing.
  EXPECT_EQ(KRNFindBuiltin("absx", 3), 0);
  EXPECT_EQ(KRNFindBuiltin("", 0), -1);
  EXPECT_EQ(KRNFindBuiltin("cell2structx", -1), -1);
  // Aliases: the first record of an opcode names it.
  EXPECT_STREQ(_krnbf[KRNFindBuiltinByOpcode(3)].name, "i");
  EXPECT_STREQ(_krnbf[KRNFindBuiltinByOpcode(6)].name, "inf");
  EXPECT_STREQ(_krnbf[KRNFindBuiltinByOpcode(7)].name, "nan");
  EXPECT_EQ(KRNFindBuiltinByOpcode(88), -1);
  EXPECT_EQ(_krnbf[KRNFindBuiltin("j", -1)].opcode, 3);
  EXPECT_EQ(_krnbf[KRNFindBuiltin("NaN", -1)].opcode, 7);
  // Every name fits its field with its NUL.
  for (int i = 0; i < KRNBuiltinCount; ++i) EXPECT_LT(strnlen(_krnbf[i].name, 12), 12u);
}

// A plain count n accepts only n. KRNArgsRange(2, 3) sets bit 15, puts the minimum in the low 7
// bits and the maximum from bit 7: 0x8000 | 2 | 384 = 0x8182.
TEST(Builtins, ArgumentCountEncoding) {
  EXPECT_TRUE(KRNArgsAccept(2, 2));
  EXPECT_FALSE(KRNArgsAccept(2, 1));
  EXPECT_TRUE(KRNArgsAccept(KRNArgsRange(1, 3), 3));
  EXPECT_FALSE(KRNArgsAccept(KRNArgsRange(1, 3), 4));
  EXPECT_FALSE(KRNArgsAccept(KRNArgsRange(1, 3), 0));
  EXPECT_TRUE(KRNArgsAccept(KRNArgsAtLeast(1), 32767));
  EXPECT_FALSE(KRNArgsAccept(KRNArgsAtLeast(1), 0));
  EXPECT_EQ(KRNArgsRange(2, 3), 0x8000 | 2 | 3 << 7);
}

// _safeInstr runs from Nop to EndThread. KRNIsSafeInstr returns 1 for each listed opcode and 0 for
// the others, including -1 and the first extension opcode.
TEST(SafeInstructions, ListAndMembership) {
  EXPECT_EQ(_safeInstr[0], KRNOpNop);
  EXPECT_EQ(_safeInstr[KRNSafeInstrCount - 1], KRNOpEndThread);
  const int safe[] = {KRNOpNop, KRNOpRealWord, KRNOpRealDouble, KRNOpByteString, KRNOpWideString,
                      KRNOpEmptyArray, KRNOpHorzcat, KRNOpVertcat, KRNOpCellRow, KRNOpColon,
                      KRNOpUminus, KRNOpMtimes, KRNOpStruct, KRNOpInline, KRNOpFunctionRef,
                      KRNOpEndOfCode, KRNOpLine};
  for (int op : safe) EXPECT_EQ(KRNIsSafeInstr(op), 1) << op;
  const int unsafe[] = {KRNOpDrop, KRNOpLoadVar, KRNOpStoreVar, KRNOpEval, KRNOpFeval, KRNOpJump,
                        KRNOpCallUser, KRNOpCallByName, KRNOpExtensionBase, -1};
  for (int op : unsafe) EXPECT_EQ(KRNIsSafeInstr(op), 0) << op;
}

// ---- Names by index and by opcode -----------------------------------------------------------

int32_t noFunction(KRNContext *, int32_t, int32_t, void *) { return 0; }

// Records with a null function carry prefixed names. By index, @mylib puts the following inlib in
// library mylib, and !sect puts _insect and plus in library sect, section 1. They take no index of
// their own, but they still fill an extension opcode. The empty record ends the table.
const KRNXFnStruct kTable[] = {
    {noFunction, nullptr, 0, "first", 0, 1, 0, 1},
    {nullptr, nullptr, 0, "@mylib", 0, 0, 0, 0},
    {noFunction, nullptr, 0, "inlib", 0, 1, 0, 1},
    {nullptr, nullptr, 0, "+write", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "!sect", 0, 0, 0, 0},
    {noFunction, nullptr, 0, "_insect", 0, 1, 0, 1},
    {noFunction, nullptr, 0, "plus", 2, 2, 1, 1},
    {},
};
const KRNXFnStruct kSecondTable[] = {
    {noFunction, nullptr, 0, "second", 0, 1, 0, 1},
    {},
};

// EngineTest provides the context ctx used below.
class FunctionNames : public EngineTest {};

// Section 0 indexes built-ins up to 256 and section 1 indexes operators up to 30. Past either end,
// or below 0, the result is nullptr. Extension functions continue section 0 from 257, in the order
// their tables were added.
TEST_F(FunctionNames, VocabularyByIndex) {
  const char *lib = nullptr;
  int32_t section = -1;
  EXPECT_STREQ(KRNGetNativeFunName(ctx, 0, 0, &lib, &section), "abs");
  EXPECT_STREQ(lib, "KRN");
  EXPECT_EQ(section, 1);
  EXPECT_STREQ(KRNGetNativeFunName(ctx, 256, 0, nullptr, nullptr), "zeros");
  EXPECT_EQ(KRNGetNativeFunName(ctx, 257, 0, nullptr, nullptr), nullptr);
  EXPECT_STREQ(KRNGetNativeFunName(ctx, 0, 1, nullptr, nullptr), ";");
  EXPECT_STREQ(KRNGetNativeFunName(ctx, 30, 1, nullptr, nullptr), ".'");
  EXPECT_EQ(KRNGetNativeFunName(ctx, 31, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(KRNGetNativeFunName(ctx, -1, 0, nullptr, nullptr), nullptr);

  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, kTable, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, kSecondTable, 0), 0);
  struct Expect {
    const char *name;
    const char *lib;
    int section;
  } expected[] = {{"first", "KRN", 0}, {"inlib", "mylib", 0}, {"_insect", "sect", 1},
                  {"plus", "sect", 1}, {"second", "KRN", 0}};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    lib = nullptr;
    section = -1;
    EXPECT_STREQ(KRNGetNativeFunName(ctx, 257 + k, 0, &lib, &section), expected[k].name);
    EXPECT_STREQ(lib, expected[k].lib);
    EXPECT_EQ(section, expected[k].section);
  }
  // Only five records across both tables have a function, so 262 is past the end.
  EXPECT_EQ(KRNGetNativeFunName(ctx, 262, 0, nullptr, nullptr), nullptr);
}

// Fills the buffer with x first so that any byte the call leaves unwritten shows. Every byte after
// the name must then be 0, so the name has to come back zero-padded over all 32 bytes.
std::string nameOf(KRNContext *ctx, int32_t opcode, int32_t symbol) {
  char name[32];
  std::memset(name, 'x', sizeof name);
  KRNGetFnOrOpName(ctx, opcode, symbol, name);
  for (size_t i = std::strlen(name); i < sizeof name; ++i)
    EXPECT_EQ(name[i], 0) << "not zero-padded at " << i;
  return name;
}

// With symbol 1, an operator's opcode gives its symbol and any other call gives its name (124
// gives abs). Non-call, negative and unregistered extension opcodes give an empty name. After
// registration, ExtensionBase + k names kTable record k, including records with a null function.
// The extension called plus shows + as its symbol, and + 7 is the terminating record.
TEST_F(FunctionNames, NamesByOpcode) {
  EXPECT_EQ(nameOf(ctx, 233, 0), "plus");
  EXPECT_EQ(nameOf(ctx, 233, 1), "+");
  EXPECT_EQ(nameOf(ctx, 119, 1), "-");
  EXPECT_EQ(nameOf(ctx, 128, 1), ".'");
  EXPECT_EQ(nameOf(ctx, 124, 1), "abs");
  EXPECT_EQ(nameOf(ctx, 3, 0), "i");
  EXPECT_EQ(nameOf(ctx, 3, 1), "i");
  EXPECT_EQ(nameOf(ctx, KRNOpLoadVar, 0), "");
  EXPECT_EQ(nameOf(ctx, -5, 0), "");
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase, 0), "");
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, kTable, 0), 0);
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase, 0), "first");
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase + 1, 0), "@mylib");
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase + 6, 0), "plus");
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase + 6, 1), "+");
  EXPECT_EQ(nameOf(ctx, KRNOpExtensionBase + 7, 0), "");
}

} // namespace
