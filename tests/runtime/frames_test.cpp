// Call frames: building over the arguments, varargin and varargout, returning outputs, dropping
// and unwinding frames, the base workspace, clearing, and variable names.
#include "tests/runtime/frame_fixture.h"
#include "builtins/builtins.h"

namespace {

// function [a, b, c] = f(x, y): slots a b c x y.
CodeHeaderLayout threeOutTwoIn() {
  CodeHeaderLayout s;
  s.vars = {"a", "b", "c", "x", "y"};
  // x and y follow the three outputs, so the inputs are slots 3 and 4.
  s.inputs = {3, 4};
  s.nargout = 3;
  return s;
}

TEST_F(FrameTest, ArgumentsMoveIntoTheirSlots) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  // The 7 stays below the frame, which is built where the two arguments begin.
  pushReals({7});
  const uint32_t mark = ctx->descTop;
  pushReals({10, 20});
  const KRNCodePosition caller{1, 44};
  // Library 3 comes from newFrame, and 2 of the 3 declared outputs are asked for.
  ASSERT_EQ(newFrame(h, 2, 2, &caller), 0);
  EXPECT_EQ(ctx->currentFrame, static_cast<int32_t>(mark));
  // The frame takes 22 header words plus one slot word per local, so mark + 27. The arguments'
  // data moves into heap blocks, which leaves only 7's unit on the data stack.
  EXPECT_EQ(ctx->descTop, mark + 22 + 5);
  EXPECT_EQ(ctx->dataTop, 1u);
  KRNCallFrame *f = current();
  EXPECT_EQ(f->callerRef, 1);
  EXPECT_EQ(f->callerPC, 44);
  // With no frame below, distance is -1.
  EXPECT_EQ(f->distance, -1);
  EXPECT_EQ(f->library, 3);
  EXPECT_EQ(f->locals, 5);
  EXPECT_EQ(f->nargout, 2);
  EXPECT_EQ(f->nargin, 2);
  EXPECT_EQ(f->outputs, 2);
  EXPECT_EQ(f->line, -1);
  EXPECT_EQ(f->function, -1);
  // Output slots start unset (-1), and the input slots hold the argument blocks in order.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(slots()[k], -1);
  EXPECT_EQ(blockReal(slots()[3]), 10);
  EXPECT_EQ(blockReal(slots()[4]), 20);
  EXPECT_STREQ(KRNGetName(ctx, 3), "x");
  EXPECT_STREQ(KRNGetName(ctx, 0), "a");
  // Names are looked up by slot in the header; slot 5 lies past the 5 locals.
  EXPECT_EQ(KRNGetName(ctx, 5), nullptr);
  // Both arguments were consumed, so no value lies above the frame.
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 0);
}

TEST_F(FrameTest, CountsAreCheckedAgainstTheHeader) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  CodeHeaderLayout d;
  d.flags = KRNCodeDefine;
  d.vars = {"y"};
  d.nargout = 1;
  const uint16_t *def = writeHeader(d);
  // h takes at most 2 inputs and 3 outputs: 3 arguments give 124, 4 outputs give 126, and nargout
  // -1 is allowed. The KRNCodeDefine header declares no input and one output, so 1 argument gives
  // 124 and 2 outputs give 126. A null header with 1 argument also gives 124.
  struct Case {
    const uint16_t *header;
    int32_t nargout, nargin, code;
  } cases[] = {
      {h, 1, 3, 124}, {h, 4, 1, 126}, {h, -1, 0, 0}, {def, 1, 1, 124}, {def, 2, 0, 126},
      {def, 1, 0, 0},  {nullptr, 0, 1, 124},
  };
  for (const Case &c : cases) {
    // Each case starts on an empty stack with no frame.
    KRN_ClearStack(ctx);
    for (int k = 0; k < c.nargin; ++k) ASSERT_EQ(KRN_PushReal(ctx, k), 0);
    const uint32_t top = ctx->descTop;
    EXPECT_EQ(newFrame(c.header, c.nargout, c.nargin), c.code) << c.nargout << " " << c.nargin;
    // A refused frame leaves the descriptor stack and the current frame as they were.
    if (c.code != 0) {
      EXPECT_EQ(ctx->descTop, top);
      EXPECT_EQ(ctx->currentFrame, -1);
    }
  }
}

TEST_F(FrameTest, WordTwelveAndFourteenFollowTheOutputsAsked) {
  CodeHeaderLayout none;
  none.vars = {"x"};
  const uint16_t *noOut = writeHeader(none);
  const uint16_t *threeOut = writeHeader(threeOutTwoIn());
  CodeHeaderLayout vo = threeOutTwoIn();
  vo.flags = KRNCodeVarargout;
  const uint16_t *varOut = writeHeader(vo);
  // Word 12 is the frame's nargout and word 14 its outputs. nargout -1 becomes -2 when the
  // function declares no output and stays -1 otherwise; outputs is 1 in both cases. An explicit
  // count is kept, and with varargout, outputs stays 2 whether 7 or -1 is asked.
  struct Case {
    const uint16_t *header;
    int32_t nargout, word12, word14;
  } cases[] = {
      {noOut, -1, -2, 1}, {threeOut, -1, -1, 1}, {threeOut, 2, 2, 2}, {varOut, 7, 7, 2},
      {varOut, -1, -1, 2},
  };
  for (const Case &c : cases) {
    KRN_ClearStack(ctx);
    ASSERT_EQ(newFrame(c.header, c.nargout, 0), 0);
    EXPECT_EQ(current()->nargout, c.word12);
    EXPECT_EQ(current()->outputs, c.word14);
  }
}

TEST_F(FrameTest, VararginPacksTheExtraArguments) {
  // function r = f(a, varargin): slots r a varargin.
  CodeHeaderLayout s;
  s.flags = KRNCodeVarargin;
  s.vars = {"r", "a", "varargin"};
  // a is slot 1 and varargin slot 2; the arguments after a are packed into a plain list in slot 2.
  s.inputs = {1, 2};
  s.nargout = 1;
  const uint16_t *h = writeHeader(s);
  // Each real element takes 3 units. So 0 or 1 argument leaves an empty list, 2 arguments give one
  // element (3 units), and 4 give three (9 units).
  struct Case {
    int32_t nargin;
    uint32_t listUnits;
  } cases[] = {{0, 0}, {1, 0}, {2, 3}, {4, 9}};
  for (const Case &c : cases) {
    KRN_ClearStack(ctx);
    for (int k = 0; k < c.nargin; ++k) ASSERT_EQ(KRN_PushReal(ctx, 100 + k), 0);
    ASSERT_EQ(newFrame(h, 1, c.nargin), 0) << c.nargin;
    EXPECT_EQ(current()->nargin, c.nargin);
    // Every argument leaves the data stack, packed or not.
    EXPECT_EQ(ctx->dataTop, 0u);
    const int32_t vb = slots()[2];
    // The varargin slot holds a block even when the list is empty.
    ASSERT_GT(vb, 0);
    const uint32_t *vh = KRNVarBlockHeader(ctx, vb);
    EXPECT_EQ(vh[0], KRNFlagList);
    EXPECT_EQ(vh[1], c.listUnits);
    EXPECT_EQ(vh[2], KRNListPlain);
    // The extra arguments keep their order: element k holds 101 + k.
    for (uint32_t k = 0; 3 * k < c.listUnits; ++k) {
      double x = 0;
      // Skips the list's own 2-unit header, then each element's 2 header units, to reach the
      // element's value.
      std::memcpy(&x, KRNHeapBlockData(ctx, vb) + 2 + 3 * k + 2, 8);
      EXPECT_EQ(x, 101 + k);
    }
    if (c.nargin >= 1) {
      // The first argument, 100, goes to a rather than into the list.
      EXPECT_EQ(blockReal(slots()[1]), 100);
    }
  }
}

TEST_F(FrameTest, FullHeapLeavesTheStacksAsTheyWere) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  pushReals({1, 2});
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  const std::array<uint32_t, 3> second = descriptor(ctx, 0);
  // Room for exactly one argument block (3 units) plus nothing else.
  int32_t filler = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, static_cast<int32_t>(ctx->heapSize) - 5, &filler), 0);
  const uint32_t freeBefore = freeUnits();
  // The first argument's block is made and the second fails with KRNErrVariableOverflow.
  // Everything done so far is then undone: the first block is freed, both arguments stay on the
  // stacks with their descriptors unchanged, and no frame is current.
  EXPECT_EQ(newFrame(h, 1, 2), KRNErrVariableOverflow);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(descriptor(ctx, 0), second);
  EXPECT_EQ(topReal(0), 2);
  EXPECT_EQ(topReal(1), 1);
  EXPECT_EQ(freeUnits(), freeBefore);
}

TEST_F(FrameTest, FullDescriptorStackGivesOne) {
  CodeHeaderLayout s;
  // 40 locals need 22 + 40 descriptor words. One word short, the frame is refused; with exactly
  // that many, it fits.
  s.vars.assign(40, "v");
  const uint16_t *h = writeHeader(s);
  leaveFreeUnits(ctx, 100);
  ctx->descTop = ctx->descCapacity - 22 - 39;
  EXPECT_EQ(newFrame(h, 0, 0), KRNErrStackOverflow);
  ctx->descTop = ctx->descCapacity - 22 - 40;
  EXPECT_EQ(newFrame(h, 0, 0), 0);
}

TEST_F(FrameTest, OutputOneEndsOnTheTop) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  // This is taken before the arguments are pushed, so it only matches at the end if the argument
  // blocks are freed too.
  const uint32_t freeBefore = freeUnits();
  pushReals({5, 6});
  const KRNCodePosition caller{1, 90};
  ASSERT_EQ(newFrame(h, 3, 2, &caller), 0);
  // Stores 10, 20 and 30 into a, b and c.
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(KRN_PushReal(ctx, 10 * (k + 1)), 0);
    ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[k]), 0);
  }
  pushReals({99, 98}); // working values of the callee
  ctx->codeRef = 1;
  ctx->pc = 7;
  // Returning drops the callee's working values 99 and 98 and restores pc to the callerPC 90 and
  // codeRef to the callerRef 1. It then pushes the three outputs with a on top.
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(ctx->codeRef, 1);
  EXPECT_EQ(ctx->pc, 90u);
  EXPECT_EQ(ctx->currentFrame, -1);
  ASSERT_EQ(stackDepth(ctx), 3);
  EXPECT_EQ(topReal(0), 10);
  EXPECT_EQ(topReal(1), 20);
  EXPECT_EQ(topReal(2), 30);
  // Each output's unit comes back onto the data stack.
  EXPECT_EQ(ctx->dataTop, 3u);
  EXPECT_EQ(freeUnits(), freeBefore); // every local block was freed
}

TEST_F(FrameTest, ReturnsWithoutOutputsAsked) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  CodeHeaderLayout none;
  none.vars = {"x"};
  const uint16_t *noOut = writeHeader(none);
  // nargout -1 with output 1 unset: void, not an error.
  ASSERT_EQ(newFrame(h, -1, 0), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(descriptor(ctx, 0)[0], KRNFlagVoid);
  // nargout -1 with output 1 set: that value.
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(h, -1, 0), 0);
  pushReals({4});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(topReal(), 4);
  // A function that declares no output: void.
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(noOut, -1, 0), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0)[0], KRNFlagVoid);
  // nargout 0: nothing at all.
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(h, 0, 0), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(FrameTest, UnsetOutputIsNamedAndKeepsTheFrame) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  // nargout 2 needs both a and b, but only a is set below.
  ASSERT_EQ(newFrame(h, 2, 0), 0);
  pushReals({4});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  const int32_t frame = ctx->currentFrame;
  // The return fails with 120, names the first unset output b in the pending message, and keeps
  // the frame current.
  EXPECT_EQ(KRNPopStackFrame(ctx), 120);
  EXPECT_STREQ(pendingText(), "Undefined variable 'b'");
  EXPECT_EQ(ctx->currentFrame, frame);
  // The unwinding frees what the failed return left.
  const int32_t b = slots()[0];
  // Cleaning to 0 removes the frame and frees a's block.
  EXPECT_EQ(KRN_CleanStack(ctx, 0), 0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, b));
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->descTop, 0u);
}

class VarargoutTest : public FrameTest {
protected:
  // function [r, varargout] = f(): slots r varargout.
  const uint16_t *header() {
    // Two outputs are declared: r and the varargout list.
    CodeHeaderLayout s;
    s.flags = KRNCodeVarargout;
    s.vars = {"r", "varargout"};
    s.nargout = 2;
    return writeHeader(s);
  }
  // r gets 1, and varargout gets a plain list of the given reals.
  void setOutputs(std::initializer_list<double> list) {
    pushReals({1});
    ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
    pushRealList(list);
    ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[1]), 0);
  }
};

TEST_F(VarargoutTest, ElementsFollowTheFixedOutputs) {
  // nargout 3 takes r and then the first two list elements, leaving 4 unused.
  ASSERT_EQ(newFrame(header(), 3, 0), 0);
  setOutputs({2, 3, 4});
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 3);
  EXPECT_EQ(topReal(0), 1);
  EXPECT_EQ(topReal(1), 2);
  EXPECT_EQ(topReal(2), 3);
}

TEST_F(VarargoutTest, ShortOrMistypedVarargoutFails) {
  // Asking for 4 outputs needs 3 list elements; a list of 2 gives 128.
  ASSERT_EQ(newFrame(header(), 4, 0), 0);
  setOutputs({2, 3});
  EXPECT_EQ(KRNPopStackFrame(ctx), 128);
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(header(), 2, 0), 0);
  // 2 is on top, so varargout gets the scalar 2 and r gets 1. A varargout that is not a list gives
  // 36.
  pushReals({1, 2});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[1]), 0);
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  EXPECT_EQ(KRNPopStackFrame(ctx), 36);
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(header(), 2, 0), 0);
  EXPECT_EQ(KRNPopStackFrame(ctx), 36); // unset varargout
}

TEST_F(VarargoutTest, OnlyVarargoutWithNoOutputAsked) {
  CodeHeaderLayout s;
  s.flags = KRNCodeVarargout;
  s.vars = {"varargout"};
  s.nargout = 1;
  const uint16_t *h = writeHeader(s);
  // With nargout -1 and no fixed output, outputs is 0 and the first list element is returned. An
  // empty list returns void instead.
  ASSERT_EQ(newFrame(h, -1, 0), 0);
  EXPECT_EQ(current()->outputs, 0);
  pushRealList({8, 9});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(topReal(), 8);
  KRN_ClearStack(ctx);
  ASSERT_EQ(newFrame(h, -1, 0), 0);
  pushRealList({});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0)[0], KRNFlagVoid);
}

TEST_F(VarargoutTest, GlobalVarargoutIsFollowedAndKept) {
  // A variable record (index 1) holding the global list; slot 1 links to it.
  pushRealList({5, 6});
  int32_t shared = 0;
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &shared), 0);
  // Record 1 holds the name id of g in its second word and the list block in its third.
  // functionCount 2 brings index 1 into range.
  int32_t *rec = KRNFunctionRecordAt(ctx, 1);
  rec[0] = 1;
  rec[1] = nameId("g");
  rec[2] = shared;
  rec[3] = -1;
  ctx->functionCount = 2;
  ASSERT_EQ(newFrame(header(), 2, 0), 0);
  pushReals({1});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  int32_t link = 0;
  // A 6-unit block, filled with the words below, links slot 1 to the global list.
  ASSERT_EQ(KRNAllocVarData(ctx, 6, &link), 0);
  uint32_t *lw = KRNVarBlockHeader(ctx, link);
  const uint32_t words[12] = {KRNFlagVarRef, 4, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0};
  std::memcpy(lw, words, sizeof words);
  slots()[1] = link;
  // Returning follows the link, so the second value is the global list's first element, 5. The
  // shared block stays alive, and only the link block is freed.
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(topReal(0), 1);
  EXPECT_EQ(topReal(1), 5);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, shared));
  EXPECT_FALSE(KRNIsHeapBlock(ctx, link));
}

TEST_F(FrameTest, OutputsThatOverflowTheDataStackGiveFour) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  ASSERT_EQ(newFrame(h, 1, 0), 0);
  double *re = nullptr;
  // A 50-element output is stored in a.
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, 50, &re, nullptr), 0);
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  leaveFreeUnits(ctx, 10); // a value above the frame; it goes, but 10 + its units < 50
  ctx->dataTop = ctx->dataCapacity - 10; // pretend the room below the frame is taken
  ctx->descBase[ctx->descTop - 2] = 0;   // the value above the frame owns no data then
  // The return fails with KRNErrDataOverflowVar, and the pending message names the output a.
  EXPECT_EQ(KRNPopStackFrame(ctx), KRNErrDataOverflowVar);
  EXPECT_STREQ(pendingText(), "Data stack overflow for variable 'a'");
}

TEST_F(FrameTest, RemoveKeepsTheTopNargoutValues) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  pushReals({1});
  const uint32_t base = ctx->descTop;
  const KRNCodePosition caller{3, 12};
  ASSERT_EQ(newFrame(h, 2, 0, &caller), 0);
  pushReals({7});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  // b is a's block, kept so the test can check that it is freed.
  const int32_t b = slots()[0];
  pushReals({50, 60, 70});
  // Removing keeps the top nargout values, 70 and 60, drops 50 and the frame, and returns to the
  // caller position 3:12. a's value is not handed back.
  ASSERT_EQ(KRNRemoveStackFrame(ctx), 0);
  EXPECT_EQ(ctx->codeRef, 3);
  EXPECT_EQ(ctx->pc, 12u);
  // Two values of 3 words each sit above base, and the data units are those of 1, 60 and 70.
  EXPECT_EQ(ctx->descTop, base + 6);
  EXPECT_EQ(ctx->dataTop, 3u);
  EXPECT_EQ(topReal(0), 70);
  EXPECT_EQ(topReal(1), 60);
  EXPECT_EQ(topReal(2), 1);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, b));
}

TEST_F(FrameTest, NestedFramesChainByDistance) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  // Frame 0 is the base workspace.
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  ASSERT_EQ(newFrame(h, 1, 0), 0);
  const int32_t first = ctx->currentFrame;
  // The first frame's distance equals its index, which is its distance back to frame 0.
  EXPECT_EQ(current()->distance, first);
  pushReals({1});
  const KRNCodePosition caller{1, 4};
  ASSERT_EQ(newFrame(h, 1, 1, &caller), 0);
  // The second frame's distance is the gap back to the first, which KRNPreviousFrame follows.
  EXPECT_EQ(current()->distance, ctx->currentFrame - first);
  EXPECT_EQ(KRNPreviousFrame(ctx, ctx->currentFrame), first);
  // Cleaning to 0 unwinds both frames and keeps only the base workspace, whose 166 words remain.
  EXPECT_EQ(KRN_CleanStack(ctx, 0), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->descTop, 166u);
}

TEST_F(FrameTest, BaseWorkspaceLayout) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(ctx->descTop, 166u);
  EXPECT_EQ(ctx->currentFrame, 0);
  const int32_t expected[22] = {6, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 16, 0, 0, -1, -1, 0, 0};
  EXPECT_EQ(std::memcmp(ctx->descBase, expected, sizeof expected), 0);
  // All 16 slots start unset.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(KRNFrameSlots(KRNFrameAt(ctx, 0))[k], -1);
  // Slot 0 is named ans, slots 1 to 15 have empty names, and 16 is out of range.
  EXPECT_STREQ(KRNGetName(ctx, 0), "ans");
  EXPECT_STREQ(KRNGetName(ctx, 15), "");
  EXPECT_EQ(KRNGetName(ctx, 16), nullptr);
  // The base workspace is never returned from or dropped.
  ctx->codeRef = 5;
  // Even with a code reference set, returning from or removing the base workspace succeeds and
  // changes nothing.
  EXPECT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(KRNRemoveStackFrame(ctx), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->descTop, 166u);
}

TEST_F(FrameTest, CleanStackInTheBaseWorkspaceOnlyClearsTheCodeReference) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  pushReals({3});
  ctx->codeRef = 2;
  ctx->pc = 8;
  // In the base workspace, cleaning keeps the pushed value (166 + 3 words, one data unit) and pc,
  // and only zeroes codeRef.
  EXPECT_EQ(KRN_CleanStack(ctx, 0), 0);
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(ctx->pc, 8u);
  EXPECT_EQ(ctx->descTop, 169u);
  EXPECT_EQ(ctx->dataTop, 1u);
}

TEST_F(FrameTest, CleanStackLevels) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  ASSERT_EQ(newFrame(h, 1, 0), 0);
  const int32_t f1 = ctx->currentFrame;
  // Marks f1 as suspended; KRN_CleanStack(-1) stops there below.
  current()->suspendedRef = 1;
  pushReals({1});
  uint32_t mark = 0;
  // KRN_GetContext stores in mark the descriptor position that cleaning returns to below.
  KRN_GetContext(ctx, &mark);
  pushReals({2});
  // 2 and 3 become the arguments of the two nested frames.
  ASSERT_EQ(newFrame(h, 1, 1), 0);
  pushReals({3});
  ASSERT_EQ(newFrame(h, 1, 1), 0);
  ctx->codeRef = 1;
  // Back to the mark: both frames built since and the value pushed after it go.
  EXPECT_EQ(KRN_CleanStack(ctx, static_cast<int32_t>(mark)), 0);
  EXPECT_EQ(ctx->descTop, mark);
  EXPECT_EQ(ctx->dataTop, 1u);
  EXPECT_EQ(ctx->currentFrame, f1);
  // Cleaning inside a frame leaves codeRef as it was.
  EXPECT_EQ(ctx->codeRef, 1);
  // -1 stops at the suspended frame.
  ASSERT_EQ(newFrame(h, 1, 0), 0);
  EXPECT_EQ(KRN_CleanStack(ctx, -1), 0);
  EXPECT_EQ(ctx->currentFrame, f1);
  EXPECT_EQ(ctx->descTop, mark);
}

TEST_F(FrameTest, ClearStackKeepsOnlyGlobals) {
  pushReals({42});
  int32_t global = 0;
  // global is the block that function record 1 names for g.
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &global), 0);
  int32_t *rec = KRNFunctionRecordAt(ctx, 1);
  rec[0] = 1;
  rec[1] = nameId("g");
  rec[2] = global;
  rec[3] = -1;
  ctx->functionCount = 2;
  const uint16_t *h = writeHeader(threeOutTwoIn());
  pushReals({1, 2});
  ASSERT_EQ(newFrame(h, 1, 2), 0);
  const int32_t local = slots()[3];
  ctx->descTop = 0; // a dead frame still naming its block
  ctx->currentFrame = -1;
  int32_t stray = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, 9, &stray), 0);
  // stray is referenced only as the breakpoint list.
  ctx->breakpoints = stray;
  ctx->breakpointCount = 1;
  ctx->echoMode = -2;
  ctx->debugInterrupt = 1;
  // Clearing frees every heap block except the global's, whether a live frame, a dead frame or the
  // breakpoints refer to it. It also resets the debugging fields.
  KRN_ClearStack(ctx);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, global));
  EXPECT_EQ(blockReal(global), 42);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, local));
  EXPECT_FALSE(KRNIsHeapBlock(ctx, stray));
  EXPECT_EQ(ctx->breakpoints, -1);
  EXPECT_EQ(ctx->breakpointCount, 0);
  EXPECT_EQ(ctx->echoMode, -1);
  EXPECT_EQ(ctx->debugInterrupt, 0);
  EXPECT_EQ(ctx->descTop, 0u);
  EXPECT_EQ(ctx->dataTop, 0u);
  // The whole heap but the global's block is free again: one allocation takes it all.
  EXPECT_EQ(freeUnits(), ctx->heapSize - KRNHeapBlockUnits(ctx, global) - 1);
}

TEST_F(FrameTest, NamedSlotsComeFromAList) {
  // A struct list whose elements carry the name ids of alpha and b becomes the frame's slots.
  pushRealList({1.5, 2.5}, KRNListStruct, {nameId("alpha"), nameId("b")});
  // The ninth argument asks for named slots; there is no header, argument or output.
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, 0, 1, 0), 0);
  // The frame takes 22 + 18 descriptor words for its two slots, and the list's data is consumed.
  EXPECT_EQ(ctx->descTop, 22u + 18u);
  EXPECT_EQ(ctx->dataTop, 0u);
  EXPECT_EQ(current()->namedCapacity, 2);
  EXPECT_EQ(current()->locals, 2);
  EXPECT_EQ(current()->names, 0);
  EXPECT_STREQ(KRNGetName(ctx, 0), "alpha");
  EXPECT_STREQ(KRNGetName(ctx, 1), "b");
  EXPECT_EQ(blockReal(slots()[1]), 2.5);
  // Named slots refuse arguments and inline calls.
  pushReals({1});
  pushRealList({1}, KRNListStruct);
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 1, 0, 1, 0), KRNErrIllegal);
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, 1, 1, 0), KRNErrIllegal);
}

TEST_F(FrameTest, NamesAreFoundInTheInnermostScopeWithLocals) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  CodeHeaderLayout none; // a frame without locals sees its caller's names
  const uint16_t *noLocals = writeHeader(none);
  // This header has no variables, so name 0 resolves to the base workspace's ans.
  ASSERT_EQ(newFrame(noLocals, 0, 0), 0);
  EXPECT_STREQ(KRNGetName(ctx, 0), "ans");
  CodeHeaderLayout stripped = threeOutTwoIn();
  stripped.flags = KRNCodeNoNames;
  ASSERT_EQ(newFrame(writeHeader(stripped), 0, 0), 0);
  // KRNCodeNoNames leaves names at -1, so name lookup fails even though the frame has locals.
  EXPECT_EQ(current()->names, -1);
  EXPECT_EQ(KRNGetName(ctx, 0), nullptr);
}

TEST_F(FrameTest, SandboxAndDebugStateOfNewFrames) {
  CodeHeaderLayout plain = threeOutTwoIn();
  CodeHeaderLayout trusted = plain;
  trusted.flags = KRNCodeTrusted;
  CodeHeaderLayout boxed = plain;
  boxed.flags = KRNCodeSandboxed;
  const uint16_t *hp = writeHeader(plain), *ht = writeHeader(trusted), *hb = writeHeader(boxed);
  const KRNCodePosition caller{1, 0};
  ASSERT_EQ(newFrame(hp, 0, 0), 0);
  // Sets the sandbox mark on the current frame, the first one built.
  KRN_EnableSandbox(ctx);
  ASSERT_EQ(newFrame(hp, 0, 0, &caller), 0);
  EXPECT_EQ(current()->sandbox, 1); // copied from the caller's frame
  // A trusted header clears the mark even when the caller is sandboxed, and a sandboxed header
  // sets it with no caller.
  ASSERT_EQ(newFrame(ht, 0, 0, &caller), 0);
  EXPECT_EQ(current()->sandbox, 0);
  ASSERT_EQ(newFrame(hb, 0, 0), 0);
  EXPECT_EQ(current()->sandbox, 1);
  ASSERT_EQ(newFrame(hp, 0, 0), 0);
  EXPECT_EQ(current()->sandbox, 0); // no caller place: not inherited
  // Step into: the callee stops at its first statement.
  current()->debugState = 3;
  ASSERT_EQ(newFrame(hp, 0, 0), 0);
  EXPECT_EQ(current()->debugState, 2);
}

TEST_F(FrameTest, BreakpointOnEntryStopsTheCallee) {
  CodeHeaderLayout s = threeOutTwoIn();
  s.body = {KRNLineMarkerOpcode, 5, 1, 322};
  const uint16_t *h = writeHeader(s);
  int32_t b = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, 8, &b), 0);
  int32_t *pairs = reinterpret_cast<int32_t *>(KRNHeapBlockData(ctx, b));
  pairs[0] = 5;
  pairs[1] = 7; // a line breakpoint: no stop on entry
  ctx->breakpoints = b;
  ctx->breakpointCount = 1;
  ASSERT_EQ(newFrame(h, 0, 0), 0);
  EXPECT_EQ(current()->debugState, 0);
  pairs[1] = 0;
  ASSERT_EQ(newFrame(h, 0, 0), 0);
  EXPECT_EQ(current()->debugState, 2);
  pairs[0] = 6;
  ASSERT_EQ(newFrame(h, 0, 0), 0);
  EXPECT_EQ(current()->debugState, 0);
}

// An inline function value: u16 L, L code words, u16 T, T text bytes, padding, then optionally
// the captured values as a serialised object.
class InlineFrameTest : public FrameTest {
protected:
  // Code words follow writeHeader's layout, except that each name takes 16 words. For the case
  // below (3 variables, 2 inputs, a 1-word body) that is 4 + 2 + 48 + 1 = 55 words. With the
  // 20-byte text this gives 4 + 110 + 20 = 134 bytes, rounded up to 17 units; capturing adds 4
  // units, 21 in all.
  void pushInline(const CodeHeaderLayout &s, bool capture, double capturedValue = 0) {
    std::vector<uint16_t> code = {s.flags, static_cast<uint16_t>(s.vars.size()),
                                  static_cast<uint16_t>(s.inputs.size()), s.nargout};
    code.insert(code.end(), s.inputs.begin(), s.inputs.end());
    for (const std::string &v : s.vars) {
      uint16_t name[16] = {};
      std::memcpy(name, v.data(), v.size());
      code.insert(code.end(), name, name + 16);
    }
    code.insert(code.end(), s.body.begin(), s.body.end());
    const std::string text = "function y=f(x);y=x;";
    const size_t codeBytes = 4 + 2 * code.size() + text.size();
    const size_t codeUnits = (codeBytes + 7) / 8;
    const size_t units = codeUnits + (capture ? 4 : 0);
    void *p = nullptr;
    ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagInlineFunction, static_cast<uint32_t>(8 * units), &p), 0);
    uint8_t *d = static_cast<uint8_t *>(p);
    std::memset(d, 0, 8 * units);
    const uint16_t L = static_cast<uint16_t>(code.size()), T = static_cast<uint16_t>(text.size());
    std::memcpy(d, &L, 2);
    std::memcpy(d + 2, code.data(), 2 * code.size());
    std::memcpy(d + 2 + 2 * L, &T, 2);
    std::memcpy(d + 4 + 2 * L, text.data(), T);
    // The captured object starts at the first unit after the code and text.
    if (capture) {
      const double obj[4] = {0, 1, 1, capturedValue};
      std::memcpy(d + 8 * codeUnits, obj, sizeof obj);
    }
  }
};

TEST_F(InlineFrameTest, CapturedValuesBindToTheFirstParameter) {
  CodeHeaderLayout s;
  s.vars = {"y", "_", "x"};
  s.inputs = {1, 2};
  s.nargout = 1;
  pushInline(s, true, 77);
  const uint32_t inlineTop = ctx->descTop;
  const std::array<uint32_t, 3> inlineDesc = descriptor(ctx, 0);
  pushReals({5});
  // The arguments are nargout 1, nargin 1 and inline 1; the function value is taken from the stack
  // below the argument.
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 1, 1, 0, 0), 0);
  // The frame starts where the inline value's descriptor was, 3 words below the top at that point.
  // The value itself is kept above the frame as an owned value.
  EXPECT_EQ(ctx->currentFrame, static_cast<int32_t>(inlineTop - 3));
  EXPECT_EQ(current()->ownedValues, 1);
  EXPECT_EQ(current()->nargin, 1);
  // The captured 77 binds to slot 1, the first parameter, and the argument 5 binds to slot 2.
  EXPECT_EQ(blockReal(slots()[1]), 77);
  EXPECT_EQ(blockReal(slots()[2]), 5);
  EXPECT_EQ(descriptor(ctx, 0), inlineDesc); // the inline value stays above the frame
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
  // Names come from the inline value's code, which names below -1 mark.
  EXPECT_LT(current()->names, -1);
  EXPECT_STREQ(KRNGetName(ctx, 2), "x");
  // Returning removes the inline value with the frame's other values.
  pushReals({9});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(topReal(), 9);
}

TEST_F(InlineFrameTest, TooManyArgumentsCountTheCapturedValue) {
  CodeHeaderLayout s;
  s.vars = {"y", "_", "x"};
  s.inputs = {1, 2};
  s.nargout = 1;
  pushInline(s, true);
  pushReals({1, 2});
  // The captured value counts as an argument, so 1 + 2 exceeds the 2 inputs and gives 124. The
  // inline value and both reals stay on the stack.
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 2, 1, 0, 0), 124);
  EXPECT_EQ(stackDepth(ctx), 3);
}

TEST_F(InlineFrameTest, DefinitionsTakeNoArgumentsAndOneOutput) {
  CodeHeaderLayout s;
  s.flags = KRNCodeDefine;
  s.vars = {"y"};
  s.nargout = 1;
  pushInline(s, false);
  // A definition called with nargout -1 gets nargout 1 and no locals.
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, -1, 0, 1, 0, 0), 0);
  EXPECT_EQ(current()->nargout, 1);
  EXPECT_EQ(current()->locals, 0);
  KRN_ClearStack(ctx);
  pushInline(s, false);
  // nargout 0 gives 126, and an argument gives 124.
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0), 126);
  pushReals({1});
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 1, 1, 0, 0), 124);
}

TEST_F(InlineFrameTest, MalformedInlineValuesAreRefused) {
  void *p = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagInlineFunction, 8, &p), 0);
  const uint16_t tooLong = 500;
  std::memcpy(p, &tooLong, 2);
  // An L of 500 code words cannot fit in an 8-byte value.
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 0, 1, 0, 0), KRNErrIllegal);
  // Not an inline function and no header given.
  pushReals({1});
  EXPECT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 0, 1, 0, 0), KRNErrIllegal);
}

TEST_F(FrameTest, NarginAndNargoutOfTheInnermostFrame) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  // Flag 0 pushes nargin and flag 1 pushes nargout of the innermost frame; with no frame, nargin
  // reads 0.
  ASSERT_EQ(MS_pushnarginout(ctx, 0), 0);
  EXPECT_EQ(topReal(), 0);
  KRN_ClearStack(ctx);
  pushReals({1});
  ASSERT_EQ(newFrame(h, -1, 1), 0);
  ASSERT_EQ(MS_pushnarginout(ctx, 0), 0);
  EXPECT_EQ(topReal(), 1);
  ASSERT_EQ(MS_pushnarginout(ctx, 1), 0);
  EXPECT_EQ(topReal(), 0); // -1 reads as 0
}

} // namespace

namespace {

TEST_F(InlineFrameTest, NarginAndNargoutOfAFunctionValue) {
  CodeHeaderLayout s;
  s.vars = {"y", "a", "b"};
  s.inputs = {1, 2};
  s.nargout = 1;
  for (int32_t outFlag : {0, 1}) {
    KRN_ClearStack(ctx);
    pushInline(s, false);
    // Reads the inline value on top and replaces it with one real: nargin 2 for flag 0, nargout 1
    // for flag 1.
    ASSERT_EQ(MS_pushnarginout1(ctx, 0, outFlag), 0);
    ASSERT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(topReal(), outFlag ? 1 : 2);
  }
}

} // namespace

namespace {

// Frames hold indices only: they survive the host moving and enlarging the block.
TEST_F(InlineFrameTest, FramesSurviveGrowthOfTheBlock) {
  const uint16_t *h = writeHeader(threeOutTwoIn());
  pushReals({1, 2});
  ASSERT_EQ(newFrame(h, 1, 2), 0);
  CodeHeaderLayout s;
  s.vars = {"y", "x"};
  s.inputs = {1};
  s.nargout = 1;
  pushInline(s, false);
  pushReals({3});
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 1, 1, 0, 0), 0);
  // Each grow call enlarges the block by 256 KiB, and the inline frame's name x and slot value 3
  // still read back.
  for (int32_t reason : {KRNErrVariableOverflow, KRNErrStackOverflow, KRNErrDataOverflow}) {
    block.grow(block.size + (256 << 10), reason);
    EXPECT_STREQ(KRNGetName(ctx, 1), "x") << reason;
    EXPECT_EQ(blockReal(slots()[1]), 3) << reason;
  }
  pushReals({9});
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &slots()[0]), 0);
  // Returning lands in the outer frame, whose slot 4 (y) still holds the argument 2.
  ASSERT_EQ(KRNPopStackFrame(ctx), 0);
  EXPECT_EQ(topReal(), 9);
  EXPECT_STREQ(KRNGetName(ctx, 4), "y");
  EXPECT_EQ(blockReal(slots()[4]), 2);
}

} // namespace

namespace {

TEST_F(FrameTest, ClearStackInsideAThreadReturnsToTheMainStacks) {
  uint32_t *mainDesc = ctx->descBase;
  uint64_t *mainData = ctx->dataBase;
  const uint32_t descCap = ctx->descCapacity, dataCap = ctx->dataCapacity;
  // A thread whose stacks live in a heap block is running; the main thread's are saved.
  int32_t thread = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, 64, &thread), 0);
  uint8_t *base = reinterpret_cast<uint8_t *>(ctx);
  // The main stacks are saved as byte offsets from the context, together with their capacities.
  ctx->mainThread.descBaseOffset = reinterpret_cast<uint8_t *>(mainDesc) - base;
  ctx->mainThread.descCapacity = descCap;
  ctx->mainThread.dataBaseOffset = reinterpret_cast<uint8_t *>(mainData) - base;
  ctx->mainThread.dataCapacity = dataCap;
  // The thread's descriptor stack takes the block's first 32 units (64 words), and its data stack
  // takes the next 32.
  ctx->descBase = reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, thread));
  ctx->descCapacity = 64;
  ctx->dataBase = KRNHeapBlockData(ctx, thread) + 32;
  ctx->dataCapacity = 32;
  ctx->runningThread = thread;
  ctx->threadListHead = thread;
  // Clearing restores the main stacks from the saved offsets, ends the thread and frees its block,
  // so the base workspace can be built again.
  KRN_ClearStack(ctx);
  EXPECT_EQ(ctx->descBase, mainDesc);
  EXPECT_EQ(ctx->dataBase, mainData);
  EXPECT_EQ(ctx->descCapacity, descCap);
  EXPECT_EQ(ctx->dataCapacity, dataCap);
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->threadListHead, 0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, thread));
  EXPECT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
}

} // namespace
