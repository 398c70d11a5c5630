// Plot records: the subplot start record, appending records of every kind with their data
// layouts, walking a stream, packed text and index arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/graphics.h"

namespace {

// A start record is 6 header slots plus one data slot holding the last argument, 4: from fill 13,
// capacity 19 leaves 6 slots, so it returns 0 and writes nothing; capacity 20 leaves 7, so it
// returns 1 and fill becomes 20.
TEST(PlotRecords, SubplotStartFitsInExactlySevenSlots) {
  std::vector<double> mem(20, -9.0);
  int32_t fill = 13;
  EXPECT_EQ(ZRNewPlot(mem.data(), 19, &fill, 4), 0); // 6 slots left
  EXPECT_EQ(fill, 13);
  EXPECT_EQ(mem[13], -9.0);
  EXPECT_EQ(ZRNewPlot(mem.data(), 20, &fill, 4), 1); // 7 slots left
  EXPECT_EQ(fill, 20);
  const std::vector<double> record(mem.begin() + 13, mem.end());
  EXPECT_EQ(record, (std::vector<double>{69, -1, -1, 0, 0, 1, 4}));
}

// A record of 3 data slots needs 6 + 3 = 9, so from fill 2 capacity 10 is one short and fill and
// slot 2 stay as they were; with 11 it fits and the data starts after the header, at slot 8.
TEST(PlotRecords, AppendWritesNothingWhenTheRecordDoesNotFit) {
  std::vector<double> mem(10, -9.0);
  int32_t fill = 2;
  double *data = nullptr;
  EXPECT_EQ(ZRAppendPlotRecord(mem.data(), 10, &fill, ZRRecLine, 3, 1, 0x10, 0xFF0000, 3, &data),
            ZRErrPlotOverflow);
  EXPECT_EQ(fill, 2);
  EXPECT_EQ(mem[2], -9.0);
  EXPECT_EQ(ZRAppendPlotRecord(mem.data(), 11, &fill, ZRRecLine, 3, 1, 0x10, 0xFF0000, 3, &data), 0);
  EXPECT_EQ(fill, 11);
  EXPECT_EQ(data, mem.data() + 8);
  EXPECT_EQ(mem[2 + ZRRecColour], 0xFF0000);
}

// One record of each kind that writers produce, with the data slots its layout gives it.
struct KindCase {
  int32_t kind;
  int32_t n;
};

// Each kind from 1 to ZRPlotRecordKindCount - 1 flagged ZRRecUsed is appended with kind % 5 data
// slots and its kind as id, then read back with ZRNextPlotRecord, which must reach each record in
// the order written.
TEST(PlotRecords, RecordsOfEveryKindAreAppendedAndWalkedInOrder) {
  std::vector<KindCase> cases;
  for (int32_t kind = 1; kind < ZRPlotRecordKindCount; ++kind)
    if (ZRPlotRecordUses(kind) & ZRRecUsed) cases.push_back({kind, kind % 5}); // n = 0 ... 4
  ASSERT_EQ(cases.size(), 68u); // all but 0 and 3
  std::vector<double> mem(2000);
  int32_t fill = 0;
  for (const KindCase &c : cases) {
    double *data = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(mem.data(), 2000, &fill, c.kind, c.kind, -1, 0, 0, c.n, &data), 0);
    for (int32_t i = 0; i < c.n; ++i) data[i] = c.kind + i / 10.0;
  }
  size_t seen = 0;
  for (int32_t at = 0; at < fill; at = ZRNextPlotRecord(mem.data(), fill, at), ++seen) {
    ASSERT_GE(at, 0);
    ASSERT_LT(seen, cases.size());
    EXPECT_EQ(mem[at + ZRRecKind], cases[seen].kind);
    EXPECT_EQ(mem[at + ZRRecId], cases[seen].kind);
    EXPECT_EQ(mem[at + ZRRecLength], cases[seen].n);
    if (cases[seen].n > 1) {
      EXPECT_EQ(mem[at + ZRRecData + 1], cases[seen].kind + 0.1);
    }
  }
  EXPECT_EQ(seen, cases.size());
}

// A record without data is 6 slots and a 5-slot polyline makes 11, so records start at 0 and 6 and
// the fill is 17; a length of -1, NaN or 12, which would run to 24, past the fill, makes the walk
// return -1.
TEST(PlotRecords, AWalkStopsAtADamagedLength) {
  std::vector<double> mem(30);
  int32_t fill = 0;
  double *data = nullptr;
  ASSERT_EQ(ZRAppendPlotRecord(mem.data(), 30, &fill, ZRRecZGrid, -1, -1, 0, 0, 0, &data), 0);
  EXPECT_EQ(fill, 6); // a record without data is 6 slots long
  ASSERT_EQ(ZRAppendPlotRecord(mem.data(), 30, &fill, ZRRecPolyline, 1, 1, 0, 0, 5, &data), 0);
  EXPECT_EQ(ZRNextPlotRecord(mem.data(), fill, 0), 6);
  EXPECT_EQ(ZRNextPlotRecord(mem.data(), fill, 6), 17);
  for (double bad : {-1.0, double(NAN), 12.0}) {
    mem[6 + ZRRecLength] = bad;
    EXPECT_EQ(ZRNextPlotRecord(mem.data(), fill, 6), -1) << bad;
  }
  EXPECT_EQ(ZRNextPlotRecord(mem.data(), fill, 14), -1); // not a whole header
}

// ZRPlotTextSlots rounds len / 8 up; the slots start at -1, so any byte the packer leaves unset
// past the text fails the zero check.
TEST(PlotRecords, TextPacksEightBytesPerSlot) {
  struct Case {
    const char *text;
    int32_t slots;
  };
  for (const Case &c : {Case{"", 0}, Case{"abcdefgh", 1}, Case{"abcdefghi", 2}, Case{"a", 1}}) {
    const int32_t len = static_cast<int32_t>(std::strlen(c.text));
    EXPECT_EQ(ZRPlotTextSlots(len), c.slots) << c.text;
    std::vector<double> slots(3, -1.0);
    ZRPackPlotText(slots.data(), c.text, len);
    EXPECT_EQ(std::memcmp(ZRPlotText(slots.data()), c.text, static_cast<size_t>(len)), 0);
    // The last slot is padded with zero bytes.
    for (int32_t i = len; i < 8 * c.slots; ++i) EXPECT_EQ(ZRPlotText(slots.data())[i], 0) << c.text;
  }
}

// Indices are stored two per slot, so 5 indices take 3 slots and the unused sixth position reads
// 0; the negative value survives packing.
TEST(PlotRecords, IndicesPackTwoPerSlot) {
  const int32_t indices[] = {0, 1, 2, -7, 5};
  EXPECT_EQ(ZRPlotIndexSlots(5), 3);
  EXPECT_EQ(ZRPlotIndexSlots(4), 2);
  std::vector<double> slots(3, -1.0);
  ZRPackPlotIndices(slots.data(), indices, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ZRPlotIndices(slots.data())[i], indices[i]);
  EXPECT_EQ(ZRPlotIndices(slots.data())[5], 0);
}

// Unused kinds 0 and 3 report no uses, and so do -1 and 70, which lies past the last kind since
// the 68 used kinds are 1 .. 69 without 3.
TEST(PlotRecords, KindUsesFollowTheReaders) {
  struct Case {
    int32_t kind;
    uint8_t uses;
  };
  const Case cases[] = {
      {0, 0},
      {3, 0},
      {70, 0},
      {-1, 0},
      {ZRRecPolyline, ZRRecUsed | ZRRecDrawn | ZRRecClickable},
      {ZRRecActiveRegion, ZRRecUsed | ZRRecClickable},
      {ZRRecColourMap, ZRRecUsed | ZRRecFirstPass},
      {ZRRecBodeMag, ZRRecUsed | ZRRecClickable},
      {ZRRecNyquist, ZRRecUsed},
      {ZRRecRLocusSystem, ZRRecUsed | ZRRecDraggable},
      {ZRRecSensor3, ZRRecUsed | ZRRecDraggable},
      {ZRRecSlider, ZRRecUsed | ZRRecFirstPass | ZRRecDrawn | ZRRecClickable | ZRRecDraggable},
      {ZRRecTextField, ZRRecUsed | ZRRecFirstPass | ZRRecDrawn | ZRRecClickable},
      {ZRRecSubplotStart, ZRRecUsed},
  };
  for (const Case &c : cases) EXPECT_EQ(ZRPlotRecordUses(c.kind), c.uses) << c.kind;
}

} // namespace
