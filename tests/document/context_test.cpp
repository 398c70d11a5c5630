// The document context: set-up limits and results, the division into areas, the reset, the
// host settings, and the engine reached through the context after set-up.
#include <vector>

#include "document_fixture.h"
#include "runtime/notifications.h"

namespace {

TEST(ContextSetUp, RefusesBlocksBelow8192BytesAndEnginesThatDoNotFit) {
  struct Case {
    int32_t bytes;
    int32_t status;
  };
  for (const Case &c : {Case{0, 10004}, Case{8191, 10004}, Case{8192, 600}}) {
    // Each buffer is a vector of 8-byte words holding at least one word, so it is aligned and
    // non-empty even for 0 bytes; 8191 bytes gives 1024 words, 8192 bytes, so the refusal comes
    // from the size passed and not from the buffer.
    std::vector<uint64_t> block(static_cast<size_t>(c.bytes / 8 + 1));
    // ctx starts as a non-null dummy so that the check below shows a refused set-up writing null
    // back rather than leaving the pointer alone.
    ZRContext *ctx = reinterpret_cast<ZRContext *>(1);
    EXPECT_EQ(ZR_InitZR(&ctx, block.data(), c.bytes, nullptr, 1), c.status) << c.bytes;
    EXPECT_EQ(ctx, nullptr);
  }
}

TEST(ContextSetUp, RefusesAPlotAreaThatCannotHoldTheConsoleRecord) {
  const int32_t smallest = smallestBlock();
  DocBlock b;
  // One 2048-byte step below the smallest block is refused with the same status as a too-small
  // block, and no context is handed back.
  EXPECT_EQ(b.create(smallest - 2048), 10004);
  EXPECT_EQ(b.ctx, nullptr);
}

TEST(ContextSetUp, DividesTheUsableSizeInFixedProportions) {
  DocBlock b;
  const int32_t bytes = 1 << 20;
  ASSERT_EQ(b.create(bytes), 0);
  ZRContext *ctx = b.ctx;
  EXPECT_EQ(static_cast<void *>(ctx), static_cast<void *>(b.mem.get()));
  // The usable size u is what is left after the context header and 8 more bytes, rounded down to a
  // multiple of 2048; with u = 1046528, for example, engine and plot get 392448 bytes each and
  // elements and names 32704 each.
  const int64_t u = (bytes - static_cast<int64_t>(sizeof(ZRContext)) - 8) / 2048 * 2048;
  EXPECT_EQ(ctx->engineSize, 3 * (u / 8));
  EXPECT_EQ(ctx->plotSize, 3 * (u / 8));
  EXPECT_EQ(ctx->elementsSize, u / 32);
  EXPECT_EQ(ctx->namesSize, u / 32);
  // Variables take the remainder, 3u/16, since u is a multiple of 32 and the other four shares
  // divide it exactly; 196224 bytes in the example above.
  EXPECT_EQ(ctx->engineSize + ctx->plotSize + ctx->elementsSize + ctx->namesSize + ctx->variablesSize, u);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(ZR_GetKRNPtr(ctx)), reinterpret_cast<uint8_t *>(b.mem.get()) + sizeof(ZRContext));
  // The variables area ends exactly at the end of the usable region, so the 8 spare bytes and the
  // rounding remainder lie after every area.
  EXPECT_EQ(ZRAreaStart(ctx, ZRAreaVariables) + ctx->variablesSize,
            reinterpret_cast<uint8_t *>(ctx) + sizeof(ZRContext) + u);
}

TEST(ContextSetUp, LeavesTheFreshState) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  ZRContext *ctx = b.ctx;
  EXPECT_EQ(ctx->instanceCount, 1);
  EXPECT_EQ(ctx->nextInstanceId, 1);
  EXPECT_EQ(ctx->currentFigure, 0);
  EXPECT_EQ(ctx->streamInstance, -1);
  EXPECT_EQ(ctx->streamSubplot, -1);
  EXPECT_EQ(ctx->elementsUsed, 0);
  EXPECT_EQ(ctx->drawCallbacks, &nullPlotCB);
  EXPECT_EQ(ctx->mouseAction, ZRActionManipulate);
  EXPECT_EQ(ctx->highlightInteractive, 1);
  EXPECT_EQ(ctx->defaultAttr[1].style, 256u);
  EXPECT_EQ(ctx->defaultAttr[1].green, 204);
  EXPECT_EQ(ctx->userData.ctx, ctx);
  EXPECT_EQ(ctx->gesture.cursorFlag, 1);
  EXPECT_EQ(ctx->eolMode, 1);
  EXPECT_STREQ(ctx->charset, "UTF-8");
  // The fresh name table already holds 43 names; the reset test below finds _idleamount among them
  // with id 38.
  EXPECT_EQ(names(ctx)->count, 43u);
  // Instance 0, the console figure, with plot memory below its record.
  const ZRInstance *console = ZRGetInstance(ctx, 0);
  ASSERT_NE(console, nullptr);
  // The console's record is the only one, so the top of the instance records lies just past it.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(console) + sizeof(ZRInstance), ZRInstanceTop(ctx));
  EXPECT_EQ(console->hasWindow, 1);
  // Plot memory takes the whole plot area for one instance, less four slots.
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, ZRPlotMemoryDoubles(ctx, 1) - 4);
  EXPECT_EQ(ZRGetInstance(ctx, 1), nullptr);
}

TEST(ContextSetUp, TheConsoleHasItsUndoFrameFromTheStart) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  int32_t frames = 0, current = -1;
  ZRV_GetFrameState(store(b.ctx), 0, &frames, &current);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(current, 0);
  // Saving a figure property of the console writes into its own row.
  void *data = nullptr;
  // Writing a value for instance 0 succeeds at once, with no frame to create first, because the
  // console's frame exists from set-up.
  ASSERT_EQ(ZRV_SetVariable(store(b.ctx), 0, 0, 100, 4, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ZRV_IsVariableDefined(store(b.ctx), 0, 0, 100), 1);
}

TEST(ContextSetUp, RegistersTheMessageTablesInOrder) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  uint8_t text[100];
  int32_t len = 0;
  // The engine finds zrErrorMsg before standardZRErrorMsg; ZR_GetErrorMsg reads the latter.
  KRN_GetErrorMessage(krn, 10001, 0, text, sizeof text, &len);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), static_cast<size_t>(len)), "Not enough memory for plot");
  KRN_GetErrorMessage(krn, 10057, 0, text, sizeof text, &len);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), static_cast<size_t>(len)), "Cannot undo");
  // The same code gives two texts, so ZR_GetErrorMsg does not follow the engine's lookup order.
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 10001), "Plot memory overflow");
  // The engine runs: a value pushed on its stack is read back.
  ASSERT_EQ(KRN_PushReal(krn, 2.5), 0);
  double x = 0;
  ASSERT_EQ(KRN_PopReal(krn, &x), 0);
  EXPECT_EQ(x, 2.5);
}

TEST(ContextSetUp, ClearLibMgrForgetsEveryDocument) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  ZRContext *ctx = b.ctx;
  int32_t id = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  int32_t nameId = 0;
  ASSERT_EQ(NMgr_AddName(names(ctx), "width", -1, &nameId), 0);
  // Two instances, an added name, an element header and a current figure are set up so that the
  // clear has state in every area to undo.
  ElementWriter{ctx}.header(id, 0, "doc.zr");
  ctx->currentFigure = id;
  ASSERT_EQ(ZR_ClearLibMgr(ctx, 0), 0);
  EXPECT_EQ(ctx->instanceCount, 1);
  EXPECT_EQ(ctx->nextInstanceId, 1);
  EXPECT_EQ(ctx->currentFigure, 0);
  EXPECT_EQ(ctx->elementsUsed, 0);
  EXPECT_EQ(names(ctx)->count, 43u);
  EXPECT_EQ(NMgr_GetNameID(names(ctx), "width", -1, nullptr), ZRErrVarNotFound);
  EXPECT_EQ(NMgr_GetNameID(names(ctx), "_idleamount", -1, &nameId), 0);
  EXPECT_EQ(nameId, 38);
  // The plot memory fills the plot area below the one remaining record again.
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, ZRPlotMemoryDoubles(ctx, 1) - 4);
  // The instance counter really restarts: the next new document is numbered 1 again.
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  EXPECT_EQ(id, 1);
}

TEST(ContextSettings, SandboxDefaultsFollowIntoNewInstances) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  ZRContext *ctx = b.ctx;
  ZR_SetDefaultSandboxMode(ctx, 1);
  EXPECT_EQ(ZR_GetDefaultSandboxMode(ctx), 1);
  int32_t id = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  EXPECT_EQ(ZR_GetInstanceSandboxMode(ctx, id), 1);
  ZR_SetInstanceSandboxMode(ctx, id, 0);
  EXPECT_EQ(ZR_GetInstanceSandboxMode(ctx, id), 0);
  ZR_SetInstanceSandboxMode(ctx, 77, 1); // unknown: nothing
  // The unknown id reads back as 0, so the setter's call for it left no setting anywhere.
  EXPECT_EQ(ZR_GetInstanceSandboxMode(ctx, 77), 0);
}

TEST(ContextSettings, HostReferencesAndCallbacksAreKept) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  ZRContext *ctx = b.ctx;
  int window = 0;
  ZRGetInstance(ctx, 0)->hostFigure = &window;
  void *ref = nullptr;
  EXPECT_EQ(ZR_GetCurrentFigure(ctx, &ref), 0);
  EXPECT_EQ(ref, &window);
  ctx->currentFigure = 9; // an instance that does not exist
  // For a current figure with no instance, the call returns that figure number as its status and
  // clears the reference.
  EXPECT_EQ(ZR_GetCurrentFigure(ctx, &ref), 9);
  EXPECT_EQ(ref, nullptr);
  ZRDrawCallbacks cb = nullPlotCB;
  ZR_SetPlotCallbacks(ctx, &cb);
  ZR_SetPlotUserData(ctx, &window);
  EXPECT_EQ(ctx->drawCallbacks, &cb);
  EXPECT_EQ(ctx->drawUserData, &window);
  ZR_SetMoveTimeRate(ctx, 0.04);
  EXPECT_EQ(ctx->moveTimeRate, 0.04);
  ZR_SetInteractivityHilight(ctx, 0);
  EXPECT_EQ(ctx->highlightInteractive, 0);
  ZR_SetDispFormat(ctx, 'e', 7, 'i', 1, 30, 1);
  uint8_t letter = 0, imaginary = 0, loose = 0, flag = 0;
  int32_t digits = 0, width = 0;
  ZR_GetDispFormat(ctx, &letter, &digits, &imaginary, &loose, &width, &flag);
  EXPECT_EQ(letter, 'e');
  EXPECT_EQ(digits, 7);
  EXPECT_EQ(imaginary, 'i');
  EXPECT_EQ(width, 30);
  // Descriptor blocks are handed out one after another from 1024: a block of 3 takes 1024 to 1026,
  // so the next block starts at 1027.
  EXPECT_EQ(ZR_GetNewFdBlock(ctx, 3), 1024);
  EXPECT_EQ(ZR_GetNewFdBlock(ctx, 1), 1027);
}

// The time source: the document engine's three timers lie three strides into the host's data,
// and installing resets each.
std::vector<double *> resetTimers;
// Records each timer the engine asks to reset, and checks that the document timers never ask for
// the processor clock.
double chrono(void *timer, int32_t processorClock, int32_t reset) {
  EXPECT_EQ(processorClock, 0);
  if (reset) resetTimers.push_back(static_cast<double *>(timer));
  return 0;
}

TEST(ContextSettings, InstallingTheTimeSourceResetsTheThreeDocumentTimers) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  double bases[12] = {};
  resetTimers.clear();
  ZR_InstallChronoFunction(b.ctx, chrono, bases, 2 * sizeof(double));
  // With a stride of two doubles (16 bytes), three strides is 48 bytes, six doubles, so the timers
  // are at bases + 6, + 8 and + 10.
  EXPECT_EQ(resetTimers, (std::vector<double *>{bases + 6, bases + 8, bases + 10}));
  EXPECT_EQ(b.ctx->timers, reinterpret_cast<uint8_t *>(bases + 6));
}

TEST(ContextSettings, NotificationsFindTheEngineThroughTheHostsPointer) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  KRNNotificationRef ref{};
  KRN_GetNotificationRef(ZR_GetKRNPtr(b.ctx), &ref);
  ASSERT_NE(ref.getKRNPtr, nullptr);
  EXPECT_EQ(ref.getKRNPtr(ref.instance), ZR_GetKRNPtr(b.ctx));
  ASSERT_EQ(ZRExpandMem(&b.ctx, 10002), 1); // the block moves
  // The reference still finds the engine after the move, because it asks the host's context
  // pointer each time instead of keeping an address.
  EXPECT_EQ(ref.getKRNPtr(ref.instance), ZR_GetKRNPtr(b.ctx));
}

} // namespace
