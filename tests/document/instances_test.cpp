// Instances: creation with their defaults, group and plot memory, ids never reused, deletion
// keeping the others in order, the console's re-creation, refusal when the plot area is full;
// and the plot stream through which records reach an instance's block.
#include "document_fixture.h"

namespace {

struct InstanceTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }

  int32_t slotsFor(int32_t count) { return static_cast<int32_t>(ZRPlotMemoryDoubles(ctx, count)) - 4; }
  // Writes a subplot start and a polyline of n points into the open stream.
  int32_t write(int32_t n) {
    double *data = nullptr;
    if (!ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0)) return ZRErrPlotOverflow;
    const int32_t rc = ZRAppendPlotRecord(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed,
                                          ZRRecPolyline, 1, 1, 0, 0, 2 * n + 1, &data);
    if (rc == 0) data[0] = n;
    return rc;
  }
};

TEST_F(InstanceTest, IdsGrowAndAreNeverReused) {
  int32_t first = 0, second = 0, third = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &first), 0);
  ASSERT_EQ(ZRNewInstance(ctx, &second), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  ZRGetInstance(ctx, second)->subplots[0].figure = 77; // something to find after the move
  ASSERT_EQ(ZRDeleteInstance(ctx, first), 0);
  EXPECT_EQ(ctx->instanceCount, 2);
  EXPECT_EQ(ZRInstanceSlot(ctx, 0)->id, 0);
  EXPECT_EQ(ZRInstanceSlot(ctx, 1)->id, 2);
  EXPECT_EQ(ZRInstanceSlot(ctx, 1)->subplots[0].figure, 77);
  ASSERT_EQ(ZRNewInstance(ctx, &third), 0);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(ZRGetInstance(ctx, first), nullptr);
  EXPECT_EQ(ZRDeleteInstance(ctx, first), ZRErrNonexistentInstance);
}

TEST_F(InstanceTest, ANewDocumentInstanceHasItsDefaults) {
  ctx->defaultAttr[0] = {256, 1, 2, 3};
  int32_t id = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  const ZRInstance *in = ZRGetInstance(ctx, id);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->hasWindow, 0);
  EXPECT_EQ(in->idleAllowed, 1);
  EXPECT_EQ(in->language, -2);
  EXPECT_EQ(in->variablesChanged, 1);
  EXPECT_EQ(in->maxSubplots, 25);
  EXPECT_EQ(in->rows * in->columns, 1);
  EXPECT_EQ(in->pointerSubplot, -1);
  EXPECT_EQ(in->editSubplot, -1);
  EXPECT_EQ(in->drawAttr[1].style, 39u);
  EXPECT_EQ(in->drawAttr[2].blue, 3);
  EXPECT_EQ(in->drawAttr[5].style, 4u);
  EXPECT_EQ(in->subplots[0].figure, ZRFigureNone);
  for (int32_t h : in->subplots[0].handlers) EXPECT_EQ(h, ZRNoHandler);
  // The single subplot fills the drawing area 0, 1, 0, 1.
  EXPECT_EQ(in->subplots[0].scale.outer.x1, 1);
  EXPECT_EQ(in->subplots[0].scale.outer.y1, 1);
  // Its group holds the six standard variables, without frames until the document is reset.
  for (int32_t nameId = 100; nameId <= 105; ++nameId) EXPECT_EQ(ZRV_IsVariable(store(ctx), id, nameId), 1);
  int32_t frames = -1;
  ZRV_GetFrameState(store(ctx), id, &frames, nullptr);
  EXPECT_EQ(frames, 0);
}

TEST_F(InstanceTest, PlotMemoryFillsThePlotAreaBelowTheRecords) {
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, slotsFor(1));
  int32_t a = 0, c = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &a), 0);
  ASSERT_EQ(ZRNewInstance(ctx, &c), 0);
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, slotsFor(3));
  // Records of c survive the deletion of a.
  ZROpenPlotInstance(ctx, c, 1);
  ASSERT_EQ(write(4), 0);
  ZRClosePlotInstance(ctx);
  ASSERT_EQ(ZRDeleteInstance(ctx, a), 0);
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, slotsFor(2));
  int32_t length = 0;
  EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), c, nullptr, &length), 1);
  EXPECT_EQ(length, 7 + 6 + 9);
}

TEST_F(InstanceTest, APlotAreaWithoutRoomForAnotherRecordRefusesTheInstance) {
  int32_t id = 0, rc = 0;
  int32_t made = 0;
  while ((rc = ZRNewInstance(ctx, &id)) == 0) ++made;
  EXPECT_EQ(rc, ZRErrExhaustedResources);
  EXPECT_GT(made, 0);
  EXPECT_EQ(ctx->instanceCount, made + 1);
  EXPECT_EQ(ZRV_IsVariable(store(ctx), id + 1, 100), 0); // no group was left behind
  EXPECT_EQ(ZRGetPlotMemory(ctx)->slotCount, slotsFor(made + 1));
  // Plot blocks in use also count: with records, the refusal comes earlier.
  ASSERT_EQ(ZRDeleteInstance(ctx, id), 0);
  ZROpenPlotInstance(ctx, 0, 1);
  const int32_t room = ctx->streamCapacity;
  ASSERT_EQ(write((room - 7 - 6 - 1) / 2), 0);
  ZRClosePlotInstance(ctx);
  EXPECT_EQ(ZRNewInstance(ctx, &id), ZRErrExhaustedResources);
  EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), 0, nullptr, nullptr), 1);
}

TEST_F(InstanceTest, TheConsoleIsReCreatedInPlaceWithFreshFrames) {
  ZROpenPlotInstance(ctx, 0, 1);
  ASSERT_EQ(write(2), 0);
  ZRClosePlotInstance(ctx);
  void *data = nullptr;
  ASSERT_EQ(ZRV_CreateNewFrame(store(ctx), 0), 0);
  ASSERT_EQ(ZRV_SetVariable(store(ctx), 0, 0, 103, 1, &data), 0);
  ZRGetInstance(ctx, 0)->rows = 2;
  ASSERT_EQ(ZRDeleteInstance(ctx, 0), 0);
  EXPECT_EQ(ctx->instanceCount, 1); // its record stays
  ASSERT_EQ(ZRNewInstance(ctx, nullptr), 0);
  EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), 0, nullptr, nullptr), 0);
  EXPECT_EQ(ZRGetInstance(ctx, 0)->rows, 1);
  int32_t frames = 0;
  ZRV_GetFrameState(store(ctx), 0, &frames, nullptr);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(ZRV_IsVariableDefined(store(ctx), 0, 0, 103), 0);
}

TEST_F(InstanceTest, AStreamIsCommittedWithTheSlotsWritten) {
  int32_t id = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  ZROpenPlotInstance(ctx, id, 1);
  EXPECT_EQ(ctx->streamInstance, id);
  EXPECT_EQ(ctx->streamSubplot, -1);
  EXPECT_EQ(ctx->streamUsed, 0);
  ZRAttachSubplotToPlotInstance(ctx, 2);
  EXPECT_EQ(ctx->streamSubplot, 2);
  ASSERT_EQ(write(3), 0);
  ZRClosePlotInstance(ctx);
  EXPECT_EQ(ctx->streamInstance, -1);
  double *records = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, &records, &length), 1);
  EXPECT_EQ(length, 7 + 6 + 7);
  EXPECT_EQ(records[ZRRecKind], ZRRecSubplotStart);
  // Reopened without clearing, the stream appends after the records.
  ZROpenPlotInstance(ctx, id, 0);
  EXPECT_EQ(ctx->streamUsed, 20);
  ASSERT_EQ(write(1), 0);
  ZRClosePlotInstance(ctx);
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, &records, &length), 1);
  EXPECT_EQ(length, 20 + 16);
  EXPECT_EQ(records[7 + ZRRecData], 3);
  // An empty stream leaves the instance without a block.
  ZROpenPlotInstance(ctx, id, 1);
  ZRClosePlotInstance(ctx);
  EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, nullptr, nullptr), 0);
}

TEST_F(InstanceTest, AReopenedStreamWithoutRoomFailsItsWritesAndGrowthLetsItThrough) {
  // Instance a's records fill most of plot memory, followed by b's block.
  int32_t a = 0, c = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &a), 0);
  ASSERT_EQ(ZRNewInstance(ctx, &c), 0);
  ZROpenPlotInstance(ctx, a, 1);
  const int32_t big = (ctx->streamCapacity * 2 / 3 - 13) / 2;
  ASSERT_EQ(write(big), 0);
  ZRClosePlotInstance(ctx);
  ZROpenPlotInstance(ctx, c, 1);
  ASSERT_EQ(write(1), 0);
  ZRClosePlotInstance(ctx);
  double *before = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), a, &before, &length), 1);

  ZROpenPlotInstance(ctx, a, 0);
  EXPECT_LT(ctx->streamCapacity, ctx->streamUsed);
  EXPECT_EQ(write(1), ZRErrPlotOverflow);
  ZRClosePlotInstance(ctx); // nothing to commit: the records stay where they were
  double *after = nullptr;
  int32_t lengthAfter = 0;
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), a, &after, &lengthAfter), 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(lengthAfter, length);
  EXPECT_EQ(after[7 + ZRRecData], big);
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), c, nullptr, nullptr), 1);

  ASSERT_EQ(ZRExpandMem(&ctx, ZRErrPlotOverflow), 1);
  ZROpenPlotInstance(ctx, a, 0);
  ASSERT_GE(ctx->streamCapacity, ctx->streamUsed);
  EXPECT_EQ(write(1), 0);
  ZRClosePlotInstance(ctx);
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), a, &after, &lengthAfter), 1);
  EXPECT_EQ(lengthAfter, length + 16);
  EXPECT_EQ(after[7 + ZRRecData], big);
}

TEST_F(InstanceTest, DeletingAnInstanceClosesItsOpenStream) {
  int32_t id = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
  ZROpenPlotInstance(ctx, id, 1);
  ASSERT_EQ(write(2), 0);
  ASSERT_EQ(ZRDeleteInstance(ctx, id), 0);
  EXPECT_EQ(ctx->streamInstance, -1);
  ZRClosePlotInstance(ctx);
  EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, nullptr, nullptr), 0);
}

} // namespace
