// Calls and returns: user functions called without host recursion (a 10,000-deep chain, and an
// endless one that ends in a stack overflow), outputs handed back, and extension functions
// reached by opcode under the sandbox and method rules.
#include "tests/vm/vm_fixture.h"

namespace {

class CallsTest : public VmTest {
protected:
  Collector collector;

  void registerTestFunctions(std::vector<KRNXFnStruct> extra = {}) {
    std::vector<KRNXFnStruct> records = {hookRecord("more", moreFn, &collector),
                                         hookRecord("collect", collectFn, &collector)};
    records.insert(records.end(), extra.begin(), extra.end());
    addTable(records);
  }

  // r(): when more() answers true, calls r() again; then returns.
  int32_t recursiveFunction() {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, "r", 1, nullptr, 0, 0, 0, 0, 0, &index), 0);
    userFunction("r", 0, 0, {opcodeOf("more"), 0, 1, 309, 4, 318, index, 0, 0, 321});
    return index;
  }
};

TEST_F(CallsTest, TenThousandDeepRecursionCompletes) {
  prepare(16 << 20);
  registerTestFunctions();
  const int32_t r = recursiveFunction();
  collector.countdown = 10000;
  KRN_CreateBaseWorkspace(ctx);
  const uint32_t descTop = ctx->descTop;
  load({318, r, 0, 0, 13, 8, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(collector.calls, 10001);
  EXPECT_GT(collector.deepestFrame, static_cast<int32_t>(10000 * KRNFrameHeaderWords));
  EXPECT_EQ(ctx->descTop, descTop + 3); // every frame gone, only the 8 pushed after the call
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(CallsTest, EndlessRecursionIsAStackOverflow) {
  registerTestFunctions();
  const int32_t r = recursiveFunction();
  collector.countdown = 1 << 30;
  KRN_CreateBaseWorkspace(ctx);
  load({318, r, 0, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrStackOverflow);
  EXPECT_NE(log.text.find("2:Stack overflow"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0); // unwound to the base workspace
  EXPECT_EQ(ctx->codeRef, 0);
}

TEST_F(CallsTest, OutputsComeBackToTheCaller) {
  registerTestFunctions();
  // three() returns 3 through its output slot: not possible without variable instructions, so
  // the callee leaves its value and ends with 322, which keeps its nargout top values.
  const int32_t f = userFunction("three", 0, 1, {13, 3, 13, 4, 322});
  KRN_CreateBaseWorkspace(ctx);
  load({13, 1, 318, f, 0, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(reals(), (std::vector<double>{1, 4}));
}

TEST_F(CallsTest, CallingAnUnknownEntryIsAnError) {
  KRN_CreateBaseWorkspace(ctx);
  load({318, 30000, 0, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 121);
}

TEST_F(CallsTest, ExtensionCallsRunAndGoOn) {
  registerTestFunctions();
  load({13, 5, opcodeOf("collect"), 1, 0, 13, 6, opcodeOf("collect"), 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.values, (std::vector<double>{5, 6}));
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(CallsTest, ExtensionIndexBeyondTheRecordsIsNotSupported) {
  registerTestFunctions();
  int total = 0;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) total += ctx->xfnTables[t].count;
  load({KRNOpExtensionBase + total, 0, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrNotSupported);
  EXPECT_EQ(KRNExecXFunctionByXEntry(ctx, KRNOpExtensionBase + total, 0, 0), KRNErrIllegal);
}

int32_t pushSeven(KRNContext *ctx, int32_t, int32_t, void *) { return KRN_PushReal(ctx, 7); }

TEST_F(CallsTest, SandboxedFramesReachOnlyTrustedSections) {
  addTable({hookRecord("first", pushSeven), hookRecord("!trusted", nullptr),
            hookRecord("inside", pushSeven), hookRecord("@untrusted", nullptr),
            hookRecord("outside", pushSeven)});
  struct Case {
    const char *name;
    int32_t expected;
  } cases[] = {{"inside", 0}, {"outside", KRNErrSecurityViolation}, {"first", KRNErrSecurityViolation}};
  for (const Case &c : cases) {
    KRN_CreateBaseWorkspace(ctx);
    KRN_EnableSandbox(ctx);
    load({opcodeOf(c.name), 0, 1, 322});
    EXPECT_EQ(KRN_Execute(ctx, 0), c.expected) << c.name;
  }
  KRN_CreateBaseWorkspace(ctx); // unsandboxed: everything may be called
  load({opcodeOf("outside"), 0, 1, opcodeOf("first"), 0, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(reals(), (std::vector<double>{7, 7}));
}

TEST_F(CallsTest, MethodRecordsAreNotCalledByTheirOpcode) {
  addTable({hookRecord("method", pushSeven, nullptr, 0, 3)});
  load({opcodeOf("method"), 0, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrWrongArgTypes);
  EXPECT_EQ(stackDepth(ctx), 0);
}

struct TagProbe {
  int32_t tag = -1;
  void *userData = nullptr;
};
TagProbe probe;
int32_t recordTag(KRNContext *ctx, int32_t, int32_t, void *ud) {
  probe.tag = ctx->runningExtensionTag;
  probe.userData = ud;
  return 0;
}

TEST_F(CallsTest, DirectCallsTakeTheirRecordsTagAndUserData) {
  int marker = 0;
  addTable({hookRecord("a", pushSeven), hookRecord("tagged", recordTag, &marker, 0, -2)});
  const int32_t table = ctx->xfnTableCount - 1;
  EXPECT_EQ(KRN_ExecXFunction(ctx, recordTag, 0, 0), 0);
  EXPECT_EQ(probe.tag, 6 + 128 * table + 2);
  EXPECT_EQ(probe.userData, &marker);
  // A function in no table still runs, with the default client data and the tag unchanged.
  int clientData = 0;
  ctx->defaultClientData = &clientData;
  ctx->runningExtensionTag = 99;
  auto stray = [](KRNContext *c, int32_t, int32_t, void *ud) -> int32_t {
    probe.tag = c->runningExtensionTag;
    probe.userData = ud;
    return 0;
  };
  EXPECT_EQ(KRN_ExecXFunction(ctx, stray, 0, 0), 0);
  EXPECT_EQ(probe.tag, 99);
  EXPECT_EQ(probe.userData, &clientData);
}

} // namespace

namespace {

// An extension function that first answers a status code, then pushes 9.
struct StatusOnce {
  int32_t first = 0;
  int calls = 0;
};
int32_t statusOnce(KRNContext *ctx, int32_t, int32_t, void *ud) {
  StatusOnce *s = static_cast<StatusOnce *>(ud);
  if (s->calls++ == 0 && s->first != KRNThreadSleeps) return s->first;
  if (s->calls == 1) { // 504: the instruction has completed
    KRN_PushReal(ctx, 9);
    return s->first;
  }
  return KRN_PushReal(ctx, 9);
}

struct StatusCase {
  const char *what;
  int32_t first;
  int32_t firstAnswer; // of the first KRN_Execute
  int calls;           // calls of the function in all
};

TEST_F(CallsTest, InstructionsThatAskTheHostToStepIn) {
  const StatusCase cases[] = {
      {"console input: the instruction runs again", KRNConsoleInput, KRNConsoleInput, 2},
      {"no data yet: the instruction runs again", KRNNoDataYet, KRNNotFinished, 2},
      {"thread sleeps: the instruction has completed", KRNThreadSleeps, KRNNotFinished, 1},
  };
  StatusOnce states[3];
  for (int k = 0; k < 3; ++k) states[k].first = cases[k].first;
  addTable({hookRecord("s0", statusOnce, &states[0]), hookRecord("s1", statusOnce, &states[1]),
            hookRecord("s2", statusOnce, &states[2])});
  for (int k = 0; k < 3; ++k) {
    const StatusCase &c = cases[k];
    const StatusOnce &state = states[k];
    KRN_ClearStack(ctx);
    load({opcodeOf(("s" + std::to_string(k)).c_str()), 0, 1, 13, 1, 322});
    EXPECT_EQ(KRN_Execute(ctx, 0), c.firstAnswer) << c.what;
    EXPECT_EQ(ctx->vmByte, 0) << c.what;
    EXPECT_EQ(KRN_Execute(ctx, 0), 0) << c.what;
    EXPECT_EQ(reals(), (std::vector<double>{9, 1})) << c.what;
    EXPECT_EQ(state.calls, c.calls) << c.what;
  }
}

} // namespace
