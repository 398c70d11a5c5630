// Instruction descriptors: the table's facts at every run boundary, instruction lengths, call
// arities, and the start-up self-check on tables with planted faults.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/context.h"
#include "runtime/krn.h"
#include "tests/compiler/bytecode_text.h"
#include "vm/vm.h"

namespace {

// Expected fields of one opcode's descriptor. nibbles holds a packed count built by io, or -2 for
// an instruction that is no call.
struct DescrFact {
  int opcode;
  int kind;
  int count;
  int nibbles; // -2: not a call
  bool pure;
};

// W is 15, the largest value a four-bit field holds, so io(W, W) packs to 0xFF and io(W, 1) to
// 0xF1.
constexpr int W = 15;
// Packs the input count into the high nibble and the output count into the low one, so io(2, 1) is
// 0x21 (33). The input is not masked, so callers keep both counts within 0..15.
constexpr int io(int in, int out) { return in << 4 | out; }

// One line per run boundary of the opcode table, plus the opcodes the compiler names.
const DescrFact kFacts[] = {
    {0, 0, 0, io(0, 0), true},     {1, 0, 0, io(0, 1), true},     {5, 0, 0, io(0, 1), true},
    {6, 1, 1, io(W, 1), true},     {12, 1, 1, io(W, 1), true},    {13, 1, 1, -2, true},
    {14, 1, 1, -2, true},          {15, 5, 1, -2, true},          {18, 5, 1, -2, true},
    {19, 1, 1, -2, true},          {24, 1, 1, -2, true},          {25, 3, 1, -2, true},
    {26, 3, 1, -2, true},          {27, 1, 1, -2, true},          {28, 1, 1, -2, true},
    {29, 4, 1, -2, true},          {30, 4, 1, -2, true},          {31, 1, 3, -2, true},
    {32, 6, 1, -2, true},          {33, 7, 1, -2, true},          {34, 0, 0, -2, true},
    {35, 6, 1, -2, false},         {36, 7, 1, -2, false},         {37, 0, 0, io(1, 0), true},
    {38, 1, 2, io(W, W), true},    {39, 1, 2, -2, true},          {40, 0, 0, io(1, 0), false},
    {41, 1, 1, io(W, 0), false},   {42, 1, 1, io(W, 1), false},   {43, 1, 2, io(W, W), false},
    {44, 1, 1, io(2, W), true},    {45, 1, 2, io(W, W), false},   {47, 1, 1, io(W, 1), false},
    {48, 1, 2, io(W, W), false},   {49, 1, 2, io(W, W), true},    {50, 1, 1, io(W, 1), false},
    {51, 1, 1, io(W, 1), true},    {52, 1, 1, io(W, 1), true},    {53, 0, 0, io(1, 0), false},
    {54, 1, 2, io(W, W), false},   {55, 0, 0, io(1, 0), false},   {56, 1, 2, io(W, W), false},
    {58, 0, 0, io(1, 1), false},   {59, 1, 1, io(W, 0), false},   {60, 0, 0, io(0, 0), true},
    {64, 1, 1, io(W, 1), true},    {65, 0, 0, io(2, 1), true},    {66, 1, 1, io(W, 1), true},
    {69, 0, 0, io(1, 1), true},    {70, 1, 2, io(W, W), true},    {74, 0, 0, io(1, 1), true},
    {76, 0, 0, io(2, 1), true},    {79, 1, 1, io(W, 1), true},    {80, 1, 1, io(W, 1), false},
    {81, 1, 1, io(W, 1), false},   {82, 0, 0, io(1, 1), true},    {85, 1, 1, io(2, W), true},
    {86, 1, 2, -2, false},         {87, 1, 1, -2, false},         {88, 1, 1, -2, true},
    {89, 0, 0, io(2, 1), true},    {90, 1, 1, -2, false},         {91, 0, 0, io(3, 1), true},
    {94, 1, 1, -2, false},         {97, 1, 1, -2, false},         {98, 1, 1, -2, true},
    {99, 0, 0, io(2, 1), true},    {100, 1, 3, -2, true},         {101, 1, 2, -2, true},
    {102, 1, 3, -2, true},         {103, 1, 2, -2, true},         {107, 1, 3, -2, true},
    {109, 1, 1, -2, true},         {110, 0, 0, -2, true},         {111, 1, 3, -2, true},
    {112, 0, 0, -2, false},        {113, 1, 2, -2, false},        {115, 1, 1, io(W, 1), true},
    {116, 1, 2, io(W, W), true},   {117, 0, 0, io(0, 1), true},   {121, 0, 0, io(2, 1), true},
    {131, 0, 0, io(2, 1), true},   {132, 1, 1, io(W, 1), true},   {133, 1, 2, io(W, W), true},
    {134, 1, 1, io(1, W), true},   {138, 1, 1, io(2, W), true},   {139, 0, 0, io(2, 1), true},
    {168, 0, 0, io(1, 1), true},   {169, 0, 0, io(2, 1), true},   {179, 0, 0, io(1, 1), true},
    {194, 1, 1, io(W, 1), true},   {196, 1, 2, io(W, W), true},   {198, 1, 1, io(W, 1), true},
    {199, 0, 0, io(2, 1), true},   {202, 1, 1, io(W, 1), true},   {218, 0, 0, io(1, 1), true},
    {220, 0, 0, io(2, 1), true},   {227, 1, 1, io(W, 1), true},   {228, 0, 0, io(2, 1), true},
    {232, 1, 2, io(W, W), true},   {242, 0, 0, io(2, 1), true},   {245, 1, 1, io(2, W), true},
    {246, 1, 2, io(W, W), true},   {251, 0, 0, io(1, 1), true},   {262, 0, 0, io(2, 1), true},
    {263, 0, 0, io(1, 1), true},   {267, 1, 2, io(W, W), true},   {270, 1, 2, io(W, W), true},
    {277, 0, 0, io(1, 1), true},   {280, 1, 1, io(W, 1), true},   {284, 0, 0, io(2, 1), true},
    {292, 0, 0, io(3, 1), true},   {295, 1, 2, io(W, W), true},   {299, 1, 1, io(1, W), true},
    {300, 1, 1, io(1, W), false},  {301, 1, 2, io(W, W), false},  {302, 1, 2, io(W, W), false},
    {303, 1, 1, io(W, 1), true},   {304, 0, 0, io(1, 1), false},  {305, 1, 1, io(1, 1), false},
    {306, 0, 0, io(1, 1), true},   {307, 1, 1, -2, false},        {313, 1, 1, -2, false},
    {314, 1, 1, -2, true},         {315, 0, 0, -2, false},        {317, 1, 1, -2, false},
    {318, 1, 3, -2, false},        {319, 1, 3, -2, false},        {320, 1, 2, -2, false},
    {322, 0, 0, -2, false},        {323, 1, 1, -2, false},        {325, 0, 0, -2, false},
    {326, 1, 1, -2, true},         {327, 0, 0, -2, true},         {328, 1, 2, -2, false},
    {329, 1, 2, -2, true},         {330, 0, 0, io(0, 1), true},   {331, 1, 1, -2, true},
    {332, 0, 0, -2, false},
};

// Indexes _instrDescr by each fact's opcode. Each record must echo its own index as its opcode and
// hold 0 in its zero field. flags must equal exactly 1 for a pure opcode and 0 otherwise, so any
// other flag bit also fails.
TEST(InstructionTable, RecordsAtEveryRunBoundary) {
  for (const DescrFact &f : kFacts) {
    const KRNInstrDescr &d = _instrDescr[f.opcode];
    // The loop shares one set of expectations, so the opcode labels which record failed.
    SCOPED_TRACE(f.opcode);
    EXPECT_EQ(d.opcode, f.opcode);
    EXPECT_EQ(d.zero, 0);
    EXPECT_EQ(d.operandKind, f.kind);
    EXPECT_EQ(d.operandCount, f.count);
    EXPECT_EQ(d.argNibbles, f.nibbles);
    EXPECT_EQ(d.flags, f.pure ? 1 : 0);
  }
}

// Collects the purity bit (bit 0 of flags) over two opcode ranges as lists, so an opcode that
// gains or loses the bit shows up as a list difference rather than a bare count.
TEST(InstructionTable, PureOpcodesAmongInputOutputAndBuiltins) {
  std::vector<int> pureIo, impureBuiltins;
  for (int op = 40; op <= 59; ++op)
    if (_instrDescr[op].flags & 1) pureIo.push_back(op);
  for (int op = 114; op <= 304; ++op)
    if (!(_instrDescr[op].flags & 1)) impureBuiltins.push_back(op);
  // These lists agree with kFacts: within 40..59 only 44, 49, 51 and 52 are true there, and within
  // 114..304 only 300, 301, 302 and 304 are false.
  EXPECT_EQ(pureIo, (std::vector<int>{44, 49, 51, 52}));
  EXPECT_EQ(impureBuiltins, (std::vector<int>{300, 301, 302, 304}));
}

// An instruction as assembler text, paired with the number of words KRNGetInstrLength must report
// for it.
struct LengthCase {
  const char *code;
  int length;
};

// The string cases pack two bytes per word after the opcode and a count word: a byte count of 3 or
// 4 gives 1 + 1 + 2 = 4 words, and 0 gives 2. WideString takes one word per unit, so 3 units give
// 5.
TEST(InstructionTable, InstructionLengths) {
  const LengthCase cases[] = {
      {"ByteString 3 0x6162 0x6300", 4},
      {"ByteString 0", 2},
      {"ByteString 4 0 0", 4},
      {"WideString 3 1 2 3", 5},
      {"RealDouble 0 0 0 0", 5},
      {"Int32Long 1 2", 3},
      {"Int64Long 1 2 3 4", 5},
      {"Nop", 1},
      {"EmptyArray", 1},
      {"RealWord 5", 2},
      {"31 1 2 3", 4},
      {"CallUser 1 2 3", 4},
      {"SetCatch 5 0", 3},
      {"ExtensionBase+0 0 1", 3},
      {"ExtensionBase+67 2 0xffff", 3},
      {"0xffff 0 0", 3}, // the largest extension opcode
  };
  // Each text is assembled and only the first instruction is measured, starting from its opcode
  // word.
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KRNGetInstrLength(bytecodetext::assemble(c.code).data()), c.length);
  }
}

// A call instruction's text with the expected return code and, when that code is 0, the input and
// output counts.
struct NargsCase {
  const char *code;
  int rc;
  int nargin;
  int nargout;
};

// Counts come from the descriptor's nibbles, from operand words, or from both. "size 2 3" reads 2
// in and 3 out from its two words, while "sscanf 3" keeps 2 fixed inputs and takes its outputs
// from word 1.
TEST(InstructionTable, CallArities) {
  const NargsCase cases[] = {
      {"horzcat 4", 0, 4, 1},
      {"size 2 3", 0, 2, 3},
      {"ExtensionBase+67 2 -1", 0, 2, -1}, // asking for its first output
      {"sscanf 3", 0, 2, 3},               // fixed inputs, outputs from word 1
      {"unique 2", 0, 1, 2},
      {"disp", 0, 1, 0},
      {"plus", 0, 2, 1},
      {"info", 0, 0, 1},
      {"format 2", 0, 2, 0},
      {"Jump 4", KRNErrBadArg, 0, 0},
      {"LoadVar 1", KRNErrBadArg, 0, 0},
      {"Return", KRNErrBadArg, 0, 0},
  };
  for (const NargsCase &c : cases) {
    SCOPED_TRACE(c.code);
    // Starting both counts at -99 shows whether a successful call really wrote them. On the
    // KRNErrBadArg path they are not compared.
    int32_t in = -99, out = -99;
    EXPECT_EQ(KRNGetInstrNargs(bytecodetext::assemble(c.code).data(), &in, &out), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(in, c.nargin);
      EXPECT_EQ(out, c.nargout);
    }
  }
  // Null output pointers are accepted and still give 0 for a call instruction.
  EXPECT_EQ(KRNGetInstrNargs(bytecodetext::assemble("size 1 2").data(), nullptr, nullptr), 0);
}

// ---- Self-check -----------------------------------------------------------------------------

class SelfCheck : public ::testing::Test {
protected:
  // A by-value copy of the engine's descriptor table, so each test plants its fault here and the
  // engine's own table stays intact for the other tests.
  std::array<KRNInstrDescr, KRNInstrCount> descr = _instrDescr;
  // Copies KRNBuiltinCount + 1 records. The extra one is the terminating record, so the check can
  // find the end of the copied table.
  std::vector<KRNBuiltinRecord> builtins{_krnbf, _krnbf + KRNBuiltinCount + 1};

  // Runs the table check on the copies. The tests expect 0 on success and 600 for every planted
  // fault.
  int32_t check() { return KRNCheckInstrTables(descr.data(), builtins.data()); }
  // Finds the record by its NUL-terminated name (length -1) and returns a reference into the copy,
  // so an assignment through it alters only the copy.
  KRNBuiltinRecord &builtin(const char *name) { return builtins[KRNFindBuiltin(name, -1)]; }
};

// The engine's own array passes its own check, and an unaltered copy passes the table check.
TEST_F(SelfCheck, EngineTablesPass) {
  EXPECT_EQ(KRNCheckInstrArray(), 0);
  EXPECT_EQ(check(), 0);
}

TEST_F(SelfCheck, RecordHoldingAnotherOpcodeFails) {
  // Record 17 now claims opcode 18, which breaks the rule that each record's opcode equals its
  // index.
  descr[17].opcode = 18;
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, OperandKindWithoutCountFails) {
  // Descriptor 13 has operand kind 1 and count 1 in kFacts, so a count of 0 leaves a kind with no
  // operand words.
  descr[13].operandCount = 0;
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, NoOperandsWithACountFails) {
  // Descriptor 1 has operand kind 0, so a count of 1 contradicts it.
  descr[1].operandCount = 1;
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, BuiltinWithAnotherFixedInputCountFails) {
  // plus takes two fixed inputs, and the table check compares a built-in's counts with its
  // descriptor's.
  builtin("plus").nin = 3;
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, BuiltinWithAnotherFixedOutputCountFails) {
  // A fixed output count other than the descriptor's also fails.
  builtin("ndims").nout = 2;
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, VariableCountsNeedTheirOperandWords) {
  builtin("size").nout = 1; // size keeps a variable nargin but its descriptor has two words
  EXPECT_EQ(check(), 600);
  // Restores the engine's records so that the first fault cannot be what makes the second check
  // fail.
  builtins = {_krnbf, _krnbf + KRNBuiltinCount + 1};
  builtin("sum").nout = KRNArgsRange(1, 2); // sum has one operand word, now two counts vary
  EXPECT_EQ(check(), 600);
}

TEST_F(SelfCheck, BuiltinsOfNonCallInstructionsAreNotChecked) {
  // A 0 result shows the mismatch is ignored: kFacts gives opcode 87 nibbles of -2.
  builtin("clear").nin = 7; // opcode 87 is no call
  EXPECT_EQ(check(), 0);
}

// Gives KRN_New 1 << 14 words and passes the size in bytes (16384 × 8 = 131072). Creation is
// expected to return 0 and yield a context.
TEST(SelfCheckAtStart, EngineStartsWithTheRealCheck) {
  std::vector<uint64_t> mem(1 << 14);
  KRNContext *ctx = nullptr;
  EXPECT_EQ(KRN_New(mem.data(), static_cast<int64_t>(mem.size() * 8), &ctx), 0);
  EXPECT_NE(ctx, nullptr);
}

} // namespace
