// Growing the block of a document context: from the smallest block through every area
// (flatten, enlarge, re-divide, unflatten, the message), with every area keeping its contents;
// the choice of the area by error code; refusals; the message's units.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/context.h"
#include "document_fixture.h"

namespace {

struct AreaSizes {
  int32_t engine, plot, elements, names, variables;
  bool operator==(const AreaSizes &) const = default;
};

AreaSizes sizesOf(const ZRContext *ctx) {
  return {ctx->engineSize, ctx->plotSize, ctx->elementsSize, ctx->namesSize, ctx->variablesSize};
}

// Something in every area, checked after each growth.
struct Contents {
  int32_t doc = 0;          // a document instance
  int32_t alpha = 0, beta = 0; // its variables' name ids
  int32_t library = 0;

  // From the smallest block the plot area holds no second instance record, nor the variable
  // store the instance's variables: the block first grows in the set-up proportions (a code
  // that names no area), so that every step below still finds them.
  void fill(ZRContext *&ctx) {
    int32_t rc = ZRNewInstance(ctx, &doc);
    for (int tries = 0; (rc == ZRErrExhaustedResources || ctx->variablesSize < (64 << 10)) && tries < 8; ++tries) {
      ASSERT_EQ(ZRExpandMem(&ctx, ZRErrTooSmallNameBuf), 1);
      if (rc != 0) rc = ZRNewInstance(ctx, &doc);
    }
    ASSERT_EQ(rc, 0);
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    // Engine: a value on the stack and a compiled user function.
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(krn, 1, 3, &re, nullptr), 0);
    re[0] = 1, re[1] = 2, re[2] = 3;
    ASSERT_EQ(KRN_AddLibrary(krn, "doclib", -1, 1, &library), 0);
    const char source[] = "function y = twice(x)\ny = 2 * x;\n";
    ASSERT_EQ(KRN_AddUserFunctions(krn, library, source, sizeof source - 1, 1, 0, 0, 0), 0);
    // Names, an instance with a variable group, two frames of values.
    ASSERT_EQ(NMgr_AddName(names(ctx), "alpha", -1, &alpha), 0);
    ASSERT_EQ(NMgr_AddName(names(ctx), "a_name_long_enough_to_fill_the_slot", -1, &beta), 0);
    ASSERT_EQ(ZRV_AddVariable(store(ctx), doc, alpha, 0), 0);
    ASSERT_EQ(ZRV_AddVariable(store(ctx), doc, beta, 0), 0);
    ASSERT_EQ(ZRV_ClearVariables(store(ctx), doc), 0);
    setValue(ctx, alpha, 3, 10);
    ASSERT_EQ(ZRV_CreateNewFrame(store(ctx), doc), 0);
    setValue(ctx, beta, 5, 20);
    // The instance record: a subplot title and limits.
    ZRScale *s = &ZRGetInstance(ctx, doc)->subplots[0].scale;
    ZRSetScaleTitle(s, "kept", -1);
    ZRSetLockedLimits(s, -1, 4, 2, 3);
    // Plot memory: the instance's records.
    ZROpenPlotInstance(ctx, doc, 1);
    ASSERT_EQ(ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0), 1);
    double *data = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed,
                                 ZRRecPolyline, 4, 1, 0, 0x123456, 3, &data),
              0);
    data[0] = 1, data[1] = 7, data[2] = 8;
    ZRClosePlotInstance(ctx);
    // Elements: the document's header and title.
    ElementWriter w{ctx};
    w.header(doc, library, "kept.zr");
    w.text(ZRElTitle, "Kept title");
  }

  void setValue(ZRContext *ctx, int32_t nameId, int32_t units, int32_t first) {
    void *data = nullptr;
    ASSERT_EQ(ZRV_SetVariable(store(ctx), doc, 0, nameId, units, &data), 0);
    for (int32_t i = 0; i < units; ++i) static_cast<double *>(data)[i] = first + i;
  }

  void expectValue(ZRContext *ctx, int32_t back, int32_t nameId, int32_t units, int32_t first) {
    int32_t size = 0;
    void *data = nullptr;
    ASSERT_EQ(ZRV_GetVariable(store(ctx), doc, back, nameId, &size, &data), 0);
    ASSERT_EQ(size, units);
    for (int32_t i = 0; i < units; ++i) EXPECT_EQ(static_cast<double *>(data)[i], first + i);
  }

  void check(ZRContext *ctx) {
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    int32_t m = 0, n = 0;
    double *re = nullptr;
    ASSERT_EQ(KRN_GetMatrix(krn, 0, &m, &n, &re, nullptr), 0);
    EXPECT_EQ(re[2], 3);
    int32_t nargin = 0;
    EXPECT_EQ(KRN_GetFunctionNarg(krn, "twice", nullptr, library, 0, &nargin, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nargin, 1);
    int32_t id = 0;
    EXPECT_EQ(NMgr_GetNameID(names(ctx), "a_name_long_enough_to_fill_the_slot", -1, &id), 0);
    EXPECT_EQ(id, beta);
    expectValue(ctx, 0, beta, 5, 20);
    expectValue(ctx, 1, alpha, 3, 10);
    expectValue(ctx, 0, alpha, 3, 10); // shared between the frames
    const ZRInstance *in = ZRGetInstance(ctx, doc);
    ASSERT_NE(in, nullptr);
    EXPECT_STREQ(in->subplots[0].scale.title, "kept");
    double x0 = 0, x1 = 0;
    ZRXRange(&in->subplots[0].scale, &x0, &x1);
    EXPECT_NEAR(x1, 4, 1e-9);
    double *data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), doc, &data, &length), 1);
    EXPECT_EQ(length, 7 + 9);
    EXPECT_EQ(data[7 + ZRRecColour], 0x123456);
    EXPECT_EQ(data[7 + ZRRecData + 2], 8);
    const char *title = nullptr;
    int32_t len = 0;
    ASSERT_EQ(GetTextElement(ctx, doc, ZRElTitle, &title, &len), 0);
    EXPECT_EQ(std::string(title, static_cast<size_t>(len)), "Kept title");
    EXPECT_EQ(ZRGetInstanceIdByName(ctx, "kept"), doc);
    EXPECT_EQ(ctx->userData.ctx, ctx);
    EXPECT_EQ(krn->defaultClientData, &ctx->userData);
  }
};

TEST(Growth, FromTheSmallestBlockThroughEveryAreaKeepingEveryContent) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  Contents c;
  c.fill(b.ctx);
  c.check(b.ctx);
  struct Step {
    int32_t code;
    int area; // -1: every area in the set-up proportions
  };
  const Step steps[] = {
      {10002, -1},           {10006, ZRAreaElements}, {10009, ZRAreaVariables},
      {10001, ZRAreaPlot},   {5, ZRAreaEngine},       {3, ZRAreaEngine},
      {10003, ZRAreaNames},  {10008, ZRAreaVariables}, {10000, ZRAreaPlot},
      {180, ZRAreaEngine},
  };
  for (const Step &step : steps) {
    const AreaSizes before = sizesOf(b.ctx);
    b.err.clear();
    ASSERT_EQ(ZRExpandMem(&b.ctx, step.code), 1) << step.code;
    EXPECT_EQ(static_cast<void *>(b.ctx), static_cast<void *>(b.mem.get()));
    const AreaSizes after = sizesOf(b.ctx);
    const int32_t *was = &before.engine, *is = &after.engine;
    for (int area = 0; area < 5; ++area) {
      if (step.area < 0 || area == step.area)
        EXPECT_GT(is[area], was[area]) << step.code << " area " << area;
      else
        EXPECT_EQ(is[area], was[area]) << step.code << " area " << area;
    }
    EXPECT_EQ(b.err.rfind("ZR memory expanded to ", 0), 0u) << b.err;
    c.check(b.ctx);
  }
  // Work goes on in the grown block: more names, a new frame, another instance.
  int32_t id = 0;
  EXPECT_EQ(NMgr_AddName(names(b.ctx), "gamma", -1, &id), 0);
  EXPECT_EQ(ZRV_CreateNewFrame(store(b.ctx), c.doc), 0);
  EXPECT_EQ(ZRNewInstance(b.ctx, &id), 0);
  c.check(b.ctx);
}

// A name table large enough to keep its indexes moves with the areas below it and grows: the
// move carries its slots, and every name is found by name and by id after each step.
TEST(Growth, AnIndexedNameTableKeepsEveryNameThroughMovesAndGrowth) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  std::vector<int32_t> ids;
  for (int k = 0; k < 100; ++k) {
    int32_t id = 0;
    int32_t rc = NMgr_AddName(names(b.ctx), ("name" + std::to_string(k)).c_str(), -1, &id);
    if (rc == ZRErrNoMoreNameSlot) {
      ASSERT_EQ(ZRExpandMem(&b.ctx, rc), 1);
      rc = NMgr_AddName(names(b.ctx), ("name" + std::to_string(k)).c_str(), -1, &id);
    }
    ASSERT_EQ(rc, 0) << k;
    ids.push_back(id);
  }
  for (const int32_t code : {10001, 5, 10003, 10006}) { // plot and engine below it, itself, elements
    ASSERT_EQ(ZRExpandMem(&b.ctx, code), 1) << code;
    for (int k = 0; k < 100; ++k) {
      int32_t id = 0;
      ASSERT_EQ(NMgr_GetNameID(names(b.ctx), ("name" + std::to_string(k)).c_str(), -1, &id), 0) << code << " " << k;
      EXPECT_EQ(id, ids[static_cast<size_t>(k)]);
      const char *name = nullptr;
      ASSERT_EQ(NMgr_GetNameFromID(names(b.ctx), id, &name), 0);
      EXPECT_EQ(std::string(name), "name" + std::to_string(k));
    }
  }
  int32_t id = 0;
  EXPECT_EQ(NMgr_AddName(names(b.ctx), "one_more", -1, &id), 0);
}

TEST(Growth, EngineGrowthReachesTheEngineRegionThatOverflowed) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  const uint32_t heap = ZR_GetKRNPtr(b.ctx)->heapSize;
  const uint32_t data = ZR_GetKRNPtr(b.ctx)->dataCapacity;
  ASSERT_EQ(ZRExpandMem(&b.ctx, 5), 1); // variable heap full
  EXPECT_GT(ZR_GetKRNPtr(b.ctx)->heapSize, heap);
  EXPECT_EQ(ZR_GetKRNPtr(b.ctx)->dataCapacity, data);
}

// Growth while a plot stream is open (a draw handler that ran out of plot memory): the stream
// keeps its records and its subplot and gets the room plot memory gained, the block moved or not.
TEST(Growth, AnOpenPlotStreamGetsTheRoomGained) {
  for (int32_t reserve : {0, 64 << 20}) {
    DocBlock b;
    b.reserve = reserve;
    ASSERT_EQ(b.create(smallestBlock()), 0);
    ZROpenPlotInstance(b.ctx, 0, 1);
    ZRAttachSubplotToPlotInstance(b.ctx, 0);
    ASSERT_EQ(ZRNewPlot(ZRGetPlotStreamData(b.ctx), b.ctx->streamCapacity, &b.ctx->streamUsed, 0), 1);
    const int32_t used = b.ctx->streamUsed, capacity = b.ctx->streamCapacity;
    ASSERT_EQ(ZRExpandMem(&b.ctx, ZRErrPlotOverflow), 1);
    EXPECT_EQ(b.ctx->streamInstance, 0);
    EXPECT_EQ(b.ctx->streamSubplot, 0);
    EXPECT_EQ(b.ctx->streamUsed, used);
    EXPECT_GT(b.ctx->streamCapacity, capacity + capacity / 4) << reserve;
    EXPECT_EQ(ZRSlotInt(ZRGetPlotStreamData(b.ctx)[ZRRecKind]), ZRRecSubplotStart);
    ZRClosePlotInstance(b.ctx);
  }
}

// The compiler's overflows grow the engine region they ran out of: the function records the code
// area, the statement records the data stack.
TEST(Growth, CompilerOverflowsGrowTheirEngineRegion) {
  struct Case {
    int32_t code;
    bool code_area;
  };
  for (const Case &k : {Case{180, false}, Case{198, true}, Case{183, false}}) {
    DocBlock b;
    ASSERT_EQ(b.create(smallestBlock()), 0);
    const uint32_t code = ZR_GetKRNPtr(b.ctx)->codeSize, data = ZR_GetKRNPtr(b.ctx)->dataCapacity;
    ASSERT_EQ(ZRExpandMem(&b.ctx, k.code), 1) << k.code;
    EXPECT_EQ(ZR_GetKRNPtr(b.ctx)->codeSize > code, k.code_area) << k.code;
    EXPECT_EQ(ZR_GetKRNPtr(b.ctx)->dataCapacity > data, !k.code_area) << k.code;
  }
}

// Every area that runs out names itself: growth after it never divides a block afresh, which
// would shrink an area that grew before (and so be refused).
TEST(Growth, EveryAreaGrowsAfterAnotherOneGrew) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  b.fixedGrowth = 8 * b.size;
  ASSERT_EQ(ZRExpandMem(&b.ctx, 10001), 1); // plot memory far beyond its share
  b.fixedGrowth = 0;
  for (int32_t code : {10003, 10008, 10009, 10006, 10000, 3})
    EXPECT_EQ(ZRExpandMem(&b.ctx, code), 1) << code;
}

TEST(Growth, AnUnlistedCodeDividesAfreshOrNotAtAll) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  ASSERT_EQ(ZRExpandMem(&b.ctx, 10002), 1);
  const AreaSizes even = sizesOf(b.ctx);
  EXPECT_EQ(even.engine, even.plot);
  EXPECT_EQ(even.elements, even.names);
  // After the elements area took all of a large growth, set-up proportions would shrink it.
  b.fixedGrowth = 8 * b.size;
  ASSERT_EQ(ZRExpandMem(&b.ctx, 10006), 1);
  const AreaSizes uneven = sizesOf(b.ctx);
  b.fixedGrowth = b.size + b.size / 4;
  b.err.clear();
  EXPECT_EQ(ZRExpandMem(&b.ctx, 10002), 0);
  EXPECT_EQ(sizesOf(b.ctx), uneven);
  EXPECT_EQ(b.err, ""); // no message when nothing was divided
  EXPECT_EQ(KRN_PushReal(ZR_GetKRNPtr(b.ctx), 1), 0); // the engine is usable again
}

TEST(Growth, RefusalsLeaveTheLayoutAndTheEngineUsable) {
  DocBlock b;
  ASSERT_EQ(b.create(smallestBlock()), 0);
  Contents c;
  c.fill(b.ctx);
  b.err.clear();
  const AreaSizes before = sizesOf(b.ctx);
  b.refuse = true;
  b.moveOnRefusal = true; // the host may move the block and still refuse
  EXPECT_EQ(ZRExpandMem(&b.ctx, 10009), 0);
  EXPECT_EQ(static_cast<void *>(b.ctx), static_cast<void *>(b.mem.get()));
  EXPECT_EQ(sizesOf(b.ctx), before);
  c.check(b.ctx);
  b.refuse = false;
  b.maxSize = b.size; // 5/4 of the size reaches the maximum
  EXPECT_EQ(ZRExpandMem(&b.ctx, 10009), 0);
  c.check(b.ctx);
  ZR_SetExpandMemCallback(b.ctx, nullptr, nullptr);
  EXPECT_EQ(ZRExpandMem(&b.ctx, 10009), 0);
  EXPECT_EQ(b.err, "");
}

TEST(Growth, NoDivisionWhenTheNewSizeIsNotLarger) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  const AreaSizes before = sizesOf(b.ctx);
  const int32_t sum = before.engine + before.plot + before.elements + before.names + before.variables;
  ZR_Flatten(b.ctx);
  EXPECT_EQ(ZR_Unflatten(b.ctx, sum, 10006), 0);
  EXPECT_EQ(sizesOf(b.ctx), before);
  ZR_Flatten(b.ctx);
  EXPECT_EQ(ZR_Unflatten(b.ctx, sum + 1000, 10006), 0); // the usable size does not grow
  ZR_Flatten(b.ctx);
  EXPECT_EQ(ZR_Unflatten(b.ctx, b.size, 10006), 0); // only the rounding remainder
  ZR_Flatten(b.ctx);
  b.moveTo(b.size + 4096);
  b.ctx = reinterpret_cast<ZRContext *>(b.mem.get());
  EXPECT_EQ(ZR_Unflatten(b.ctx, b.size, 10006), 1);
  EXPECT_EQ(b.ctx->elementsSize, before.elements + 4096);
  EXPECT_EQ(KRN_PushReal(ZR_GetKRNPtr(b.ctx), 1), 0);
}

TEST(Growth, TheMessageGivesMegabytesWithOneDecimalOrKilobytes) {
  struct Case {
    int32_t size;
    const char *message;
  };
  for (const Case &c : {Case{1572864, "ZR memory expanded to 1.5 MB\n"}, Case{786432, "ZR memory expanded to 768 KB\n"},
                        Case{1048576, "ZR memory expanded to 1.0 MB\n"}}) {
    DocBlock b;
    ASSERT_EQ(b.create(smallestBlock()), 0);
    b.fixedGrowth = c.size;
    ASSERT_EQ(ZRExpandMem(&b.ctx, 10009), 1);
    EXPECT_EQ(b.err, c.message);
    EXPECT_EQ(b.size, c.size);
  }
}

} // namespace
