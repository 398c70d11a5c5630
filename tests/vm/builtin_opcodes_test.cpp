// The built-in opcode table: its operand layout against the instruction descriptors, which
// opcodes it covers, and calls through it (selectors, operand words, frame words, the bodies not
// built yet, the variable opcodes and their error rules).
#include <set>
#include <vector>

#include "compiler/bytecode.h"
#include "compiler/compiler.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "tests/runtime/hook_fixture.h"
#include "vm/builtin_opcodes.h"
#include "vm/variable_instructions.h"

namespace {

// Opcodes the machine carries out itself (constants, literals, stack shuffles, building of
// arrays and lists, nargin and nargout, variables, jumps, calls, try, line markers...).
bool machineOwn(int op) {
  // This is the exact complement checked below. Every opcode under KRNInstrCount that is not
  // listed must have a handler, so adding an opcode to either side needs the other changed.
  return op <= 5 || (op >= 13 && op <= 39) || op == 60 || op == 61 || op == 64 || op == 65 ||
         op == 114 || op == 115 || op == 117 || (op >= 307 && op <= 322) || op >= 328;
}

// The two out-of-range neighbours must report no handler rather than index past the table. 307 is
// a machine-own opcode, so its operand word count is -1.
TEST(BuiltinOpcodeTable, CoversEveryBuiltinOpcodeAndNoOther) {
  for (int op = 0; op < KRNInstrCount; ++op)
    EXPECT_EQ(KRNHasOpcodeHandler(op), !machineOwn(op)) << op;
  EXPECT_FALSE(KRNHasOpcodeHandler(-1));
  EXPECT_FALSE(KRNHasOpcodeHandler(KRNInstrCount));
  EXPECT_EQ(KRNOpcodeHandlerOperandWords(307), -1);
}

// Handled opcodes may only take plain operand words, and the table's word count must equal the
// descriptor's (0 for none). The count-word indices follow the argument nibbles. nargin from an
// operand is word 0. nargout from an operand is word 1 when nargin also comes from one, else word
// 0. -1 means not from an operand.
TEST(BuiltinOpcodeTable, OperandLayoutAgreesWithTheDescriptors) {
  for (int op = 0; op < KRNInstrCount; ++op) {
    if (!KRNHasOpcodeHandler(op)) continue;
    const KRNInstrDescr &d = _instrDescr[static_cast<size_t>(op)];
    const int words = d.operandKind == KRNOperandNone ? 0 : d.operandCount;
    ASSERT_EQ(d.operandKind == KRNOperandNone || d.operandKind == KRNOperandWords, true) << op;
    EXPECT_EQ(KRNOpcodeHandlerOperandWords(op), words) << op;
    // Presets of -2 show CountWords writes both, though only call opcodes are checked further.
    int32_t in = -2, out = -2;
    ASSERT_TRUE(KRNOpcodeHandlerCountWords(op, &in, &out));
    if (d.argNibbles == KRNNotACall) continue;
    const bool inWord = (d.argNibbles >> 4) == KRNNibbleFromOperand;
    const bool outWord = (d.argNibbles & 15) == KRNNibbleFromOperand;
    EXPECT_EQ(in, inWord ? 0 : -1) << op;
    EXPECT_EQ(out, outWord ? (inWord ? 1 : 0) : -1) << op;
  }
}

TEST(BuiltinOpcodeTable, BodiesThatMayStartCodeSaveTheProgramCounter) {
  // Exactly these six carry the PC flag and no other opcode does. All of 86 through 113 carry the
  // variable flag, while 233, a two-operand body used below, does not.
  const std::set<int> saving = {91, 100, 111, 300, 301, 302};
  for (int op = 0; op < KRNInstrCount; ++op)
    EXPECT_EQ((KRNOpcodeHandlerFlags(op) & KRNHandlerSavesPC) != 0, saving.count(op) == 1) << op;
  for (int op = 86; op <= 113; ++op) EXPECT_TRUE(KRNOpcodeHandlerFlags(op) & KRNHandlerVariable) << op;
  EXPECT_FALSE(KRNOpcodeHandlerFlags(233) & KRNHandlerVariable);
}

TEST(BuiltinOpcodeTable, FamilyMembersGetTheirSelectors) {
  struct Case {
    int op;
    int32_t sel1, sel2;
  };
  const Case cases[] = {
      {147, '1', 0}, {149, '2', 0},  {177, 's', 0}, {176, 'n', 0}, {154, 'c', 1}, {155, 's', 1},
      {168, 'T', 1}, {173, 'C', 1},  {205, 1, 0},   {211, 8, 0},   {212, 8, 1},   {208, 1, 1},
      {46, 1, 0},    {47, 0, 0},     {48, 0, 0},    {49, 1, 0},    {52, 'b', 0},  {62, 1, 0},
      {63, -1, 0},   {74, -1, 0},    {130, 1, 0},   {201, 1, 0},   {240, '\\', 0}, {241, '%', 0},
      {242, 'o', 0}, {250, 'r', 0},  {253, '~', 0}, {258, 'L', 0}, {259, 'G', 0}, {262, '^', 0},
      {263, 1, 0},   {274, 0, 0},    {265, 1, 0},   {267, 1, 0},   {196, 1, 0},   {185, 'M', 0},
      {184, 't', 0}, {186, 'e', 0},  {68, 'c', 0},  {81, 'n', 0},  {9, 'M', 0},   {12, 'f', 0},
      {302, 1, 0},   {324, 1, 0},    {327, 1, 1},   {104, 1, 0},   {105, 0, 0},   {107, 0, 0},
  };
  for (const Case &c : cases) {
    // Presets of -99 prove both selectors are written; an unused second selector reads 0.
    int32_t s1 = -99, s2 = -99;
    ASSERT_TRUE(KRNOpcodeHandlerSelectors(c.op, &s1, &s2)) << c.op;
    EXPECT_EQ(s1, c.sel1) << c.op;
    EXPECT_EQ(s2, c.sel2) << c.op;
  }
}

class OpcodeTest : public HookTest {
protected:
  WriteLog log;
  // The log collects displayed text. The base workspace must exist before the variable opcodes and
  // nameWorkspaceSlot touch its slots.
  void SetUp() override {
    addErrorTable();
    addWriter(&log);
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Words are cut to 16 bits, so 0xffff stands for -1. A trailing 0 is appended, so the body finds
  // a terminating word after the given operands.
  int32_t call(int op, std::vector<int> words = {}) {
    std::vector<uint16_t> w;
    for (int x : words) w.push_back(static_cast<uint16_t>(x));
    w.push_back(0);
    return KRNCallOpcodeHandler(ctx, op, w.data());
  }

  // Enters a function frame whose variables are vars.
  void enterFunction(std::vector<std::string> vars) {
    // The header goes in the free code area: a zero word, the variable count, two zero words, then
    // each name zero-padded in 32 bytes (16 words), then the word 322. codeTop grows by the size
    // rounded up to four words: two names give 4 + 32 + 1 = 37, rounded to 40.
    uint16_t *h = ctx->codeBase + ctx->codeTop;
    size_t w = 0;
    h[w++] = 0;
    h[w++] = static_cast<uint16_t>(vars.size());
    h[w++] = 0;
    h[w++] = 0;
    for (const std::string &v : vars) {
      char name[32] = {};
      std::memcpy(name, v.data(), v.size());
      std::memcpy(h + w, name, 32);
      w += 16;
    }
    h[w++] = 322;
    ctx->codeTop += static_cast<uint32_t>((w + 3) & ~size_t{3});
    ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, h, 0, 0, 0, 0, 0, 0, 0), 0);
  }

  KRNCallFrame *frame() { return KRNFrameAt(ctx, ctx->currentFrame); }

  double real(int depth = 0) {
    double x = 0;
    // Fails the test if the value at depth (0 is the top) is not a real, and returns 0 then.
    EXPECT_EQ(KRN_GetReal(ctx, depth, &x), 0);
    return x;
  }
  const char *pendingText() {
    // A message is pending only for a positive heap handle. The text follows the block data's
    // first element.
    if (ctx->pendingMessage <= 0) return "";
    return reinterpret_cast<const char *>(KRNHeapBlockData(ctx, ctx->pendingMessage) + 1);
  }
  void nameWorkspaceSlot(int k, const char *name) {
    // The base workspace's 32-byte name slots start 22 + 16 descriptor words past descBase.
    // Raising locals to k + 1 (for k = 1, to 2) makes slot k count as a variable.
    char *names = reinterpret_cast<char *>(ctx->descBase + 22 + 16);
    std::memcpy(names + 32 * k, name, std::strlen(name) + 1);
    if (KRNFrameAt(ctx, 0)->locals <= k) KRNFrameAt(ctx, 0)->locals = k + 1;
  }
};

TEST_F(OpcodeTest, SelectorsReachTheirBodies) {
  struct Case {
    int op;
    double a, b, expected;
  };
  const Case cases[] = {
      {233, 2, 3, 5},  {234, 2, 3, -1},   {238, 2, 3, 6}, {239, 3, 2, 1.5},
      {240, 2, 3, 1.5}, {241, -7, 3, -1}, {242, -7, 3, 2}, {249, 2, 3, 8},
  };
  for (const Case &c : cases) {
    // Pushing a, then b, puts b on top. The operands are not interchangeable, as 234 on 2 and 3
    // gives -1. Depth 0 after removing the result shows both operands were consumed.
    ASSERT_EQ(KRN_PushReal(ctx, c.a), 0);
    ASSERT_EQ(KRN_PushReal(ctx, c.b), 0);
    ASSERT_EQ(call(c.op), 0) << c.op;
    EXPECT_EQ(real(), c.expected) << c.op;
    KRN_RemoveObjects(ctx, 0, 1);
    EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0) << c.op;
  }
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0);
  // A one-operand body: 4 becomes -4.
  ASSERT_EQ(call(119), 0);
  EXPECT_EQ(real(), -4);
}

TEST_F(OpcodeTest, IntegerConversionsGetTheirWidthAndSign) {
  struct Case {
    int op;
    uint32_t code;
  };
  // Each code is the first selector plus 128 times the second, as listed above; 212 (selectors 8
  // and 1) gives 8 + 128 = 136. Every width must store 7 and read it back as 7.
  const Case cases[] = {{205, 1}, {206, 2}, {207, 4}, {208, 129}, {209, 130},
                        {210, 132}, {211, 8}, {212, 136}};
  for (const Case &c : cases) {
    ASSERT_EQ(KRN_PushReal(ctx, 7), 0);
    ASSERT_EQ(call(c.op), 0) << c.op;
    const auto d = descriptor(ctx, 0);
    EXPECT_EQ(d[0] & 0x3f, static_cast<uint32_t>(KRNFlagBinary)) << c.op;
    EXPECT_EQ(d[2], static_cast<uint32_t>(KRNTagTypedArray)) << c.op;
    const uint8_t *data = krn::dataAt(ctx, 0);
    EXPECT_EQ(krn::typedHeader(const_cast<uint8_t *>(data))[0], c.code) << c.op;
    EXPECT_EQ(krnTestIntegerElement(krn::typedElements(const_cast<uint8_t *>(data)), c.code, 0), 7) << c.op;
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(OpcodeTest, CountWordsBecomeNarginAndNargout) {
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  // size(x) in an expression: nargin 1, nargout -1 (one value).
  ASSERT_EQ(call(70, {1, 0xffff}), 0);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
  const auto d = descriptor(ctx, 0);
  EXPECT_EQ(d[1], 2u);
  EXPECT_EQ(d[2], 2u);
  double dims[2] = {};
  std::memcpy(dims, krn::dataAt(ctx, 0), sizeof dims);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  KRN_RemoveObjects(ctx, 0, 1);
  // [r, c] = size(x).
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  // With nargout 2 the body leaves two values, one per output.
  ASSERT_EQ(call(70, {1, 2}), 0);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 2);
}

TEST_F(OpcodeTest, OpcodesOutsideTheTableHaveNoEntry) {
  // 307 is a machine-own opcode, so the table has no entry and the call returns 107.
  EXPECT_EQ(call(307, {0}), 107) << "no entry";
}

TEST_F(OpcodeTest, DispRefusesObjectsFirst) {
  KRN_ClearStack(ctx);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  // The hand-built list descriptor carries class id 99 in its third word.
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = KRNFlagList;
  d[1] = 0;
  d[2] = 99; // an object of class id 99
  ctx->descTop += 3;
  // The refusal (44) comes before the argument is consumed: the object stays on the stack. A real
  // 42 is consumed and its text reaches the log.
  EXPECT_EQ(call(40), 44);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRN_PushReal(ctx, 42), 0);
  log.text.clear();
  EXPECT_EQ(call(40), 0);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
  EXPECT_NE(log.text.find("42"), std::string::npos) << log.text;
}

TEST_F(OpcodeTest, UndefinedReadsInFunctionsNameInputs) {
  nameWorkspaceSlot(1, "x");
  // In the base workspace an unset slot reads as 120. Inside a function frame the same read is
  // 123, naming the variable as an input; 109 on an unset slot succeeds.
  EXPECT_EQ(call(88, {1}), 120);
  EXPECT_STREQ(pendingText(), "Undefined variable 'x'");
  EXPECT_EQ(call(108, {1}), 120);
  enterFunction({"a", "b"});
  EXPECT_EQ(call(88, {1}), 123);
  EXPECT_STREQ(pendingText(), "Undefined input argument 'b'");
  EXPECT_EQ(call(108, {0}), 123);
  ASSERT_EQ(call(109, {0}), 0) << "an assignment reference creates the variable";
}

TEST_F(OpcodeTest, OnlyDeclaredInputsAreUndefinedInputArguments) {
  const char *src = "function y = f(a, b)\ny = a;\n";
  ASSERT_EQ(KRN_AddUserFunction(ctx, "f", nullptr, 0, src, static_cast<int32_t>(std::strlen(src)), 1, 0), 0);
  int32_t fn = -1;
  // Picks the last record after index 0 whose name field is negative, taken as f.
  for (int32_t i = 1; i < ctx->functionCount; ++i)
    if (KRNRecordAt(ctx, i)->name < 0) fn = i;
  ASSERT_GT(fn, 0);
  const uint16_t *h = ctx->codeBase + KRNRecordAt(ctx, fn)->code;
  // Header words: h[1] is the variable count, h[2] the input count, h[4] and h[5] the input slots.
  // y is any other slot.
  ASSERT_EQ(h[2], 2) << "two inputs";
  const int b = h[4 + 1];
  int y = -1;
  for (int s = 0; s < h[1]; ++s)
    if (s != h[4] && s != b) y = s;
  ASSERT_GE(y, 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // The frame receives one argument (the pushed 1): a is set, b is a declared input left unpassed
  // and reads 123, and the output y reads 120.
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, h, 0, 0, 1, 1, 0, 0, 0), 0);
  frame()->function = fn;
  EXPECT_EQ(call(88, {b}), 123);
  EXPECT_EQ(call(88, {y}), 120);
  ASSERT_EQ(call(88, {h[4]}), 0);
  EXPECT_EQ(real(), 1);
}

TEST_F(OpcodeTest, DeclarationsInSandboxedFramesAreRefused) {
  enterFunction({"p"});
  const int32_t rec = ctx->functionCount++;
  int32_t name = 0;
  ASSERT_EQ(KRNAddName(ctx, "p", 1, 32, &name), 0);
  *KRNRecordAt(ctx, rec) = KRNFunctionRecord{KRNRecordVariable, static_cast<uint32_t>(name), -1, 7};
  frame()->function = 7;
  frame()->sandbox = 1;
  // In a sandboxed frame the declaration is refused with 404 and slot 0 stays -1. Unsandboxed, the
  // second operand word picks the declaration kind: 0 gives 12, 1 succeeds and leaves a heap block
  // in the record's code field.
  EXPECT_EQ(call(86, {0, 1}), 404);
  EXPECT_EQ(KRNFrameSlots(frame())[0], -1);
  frame()->sandbox = 0;
  EXPECT_EQ(call(86, {0, 0}), 12) << "a global p has no record";
  ASSERT_EQ(call(86, {0, 1}), 0) << "persistent of function 7";
  EXPECT_TRUE(KRNIsHeapBlock(ctx, KRNRecordAt(ctx, rec)->code));
}

TEST_F(OpcodeTest, StoreIncrementClear) {
  enterFunction({"i"});
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // Storing 1, then applying 95 twice and 96 once, leaves 2. Clearing twice succeeds both times,
  // and a later read in the function frame is 123.
  ASSERT_EQ(call(90, {0}), 0);
  ASSERT_EQ(call(95, {0}), 0);
  ASSERT_EQ(call(95, {0}), 0);
  ASSERT_EQ(call(96, {0}), 0);
  ASSERT_EQ(call(88, {0}), 0);
  EXPECT_EQ(real(), 2);
  KRN_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(call(97, {0}), 0);
  EXPECT_EQ(call(97, {0}), 0);
  EXPECT_EQ(call(88, {0}), 123);
}

TEST_F(OpcodeTest, DisplayedAssignmentOfACommaList) {
  nameWorkspaceSlot(1, "v");
  // A free list of 1, 2, 3: 1 and 2 are shown without a name, 3 is assigned and shown.
  std::vector<uint64_t> data(9);
  for (int k = 0; k < 3; ++k) {
    uint32_t *h = reinterpret_cast<uint32_t *>(data.data() + 3 * k);
    h[0] = 0;
    h[1] = 1;
    h[2] = 1;
    h[3] = 0;
    const double x = k + 1;
    std::memcpy(data.data() + 3 * k + 2, &x, 8);
  }
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = KRNFlagList;
  d[1] = 9;
  d[2] = KRNListFree;
  std::memcpy(ctx->dataBase + ctx->dataTop, data.data(), 8 * 9);
  ctx->descTop += 3;
  ctx->dataTop += 9;
  log.text.clear();
  ASSERT_EQ(call(93, {1}), 0);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
  const std::string &t = log.text;
  // Order is checked by first positions in the log: 1 before 2 before the name v, with 3 shown
  // after v.
  const size_t one = t.find('1'), two = t.find('2'), v = t.find('v');
  ASSERT_NE(one, std::string::npos) << t;
  ASSERT_NE(two, std::string::npos) << t;
  ASSERT_NE(v, std::string::npos) << t;
  EXPECT_LT(one, two) << t;
  EXPECT_LT(two, v) << t;
  EXPECT_NE(t.find('3', v), std::string::npos) << t;
  ASSERT_EQ(call(88, {1}), 0);
  EXPECT_EQ(real(), 3);
  KRN_RemoveObjects(ctx, 0, 1);
  // A void value assigns and shows nothing.
  log.text.clear();
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  ASSERT_EQ(call(93, {1}), 0);
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
  // An empty comma list has nothing to assign: the variable keeps its value.
  d = ctx->descBase + ctx->descTop;
  d[0] = KRNFlagList;
  d[1] = 0;
  d[2] = KRNListFree;
  ctx->descTop += 3;
  ASSERT_EQ(call(93, {1}), 0);
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
  ASSERT_EQ(call(88, {1}), 0);
  EXPECT_EQ(real(), 3);
}

} // namespace
