// Plot memory: formatting, committing, finding, releasing, merging, packing, reopening,
// resizing and moving blocks, each against the block layout it must leave.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/graphics.h"

namespace {

// A region of n doubles in a buffer with room to grow, formatted.
struct Region {
  // Backing storage of n + room doubles, so a later resize or move can grow into the extra room.
  std::vector<double> buffer;
  // Plot memory header laid over the start of the buffer; formatting 104 doubles leaves slotCount
  // 100, so the header takes 4.
  ZRPlotMemory *mem;
  // Only the first n doubles are formatted; the extra room stays zero until ZRResizePlotBlocks
  // claims it.
  explicit Region(int32_t n, int32_t room = 0) : buffer(static_cast<size_t>(n + room), 0.0) {
    mem = reinterpret_cast<ZRPlotMemory *>(buffer.data());
    ZRInitPlotBlocks(mem, n);
  }
  double slot(int32_t i) const { return ZRPlotSlots(mem)[i]; }
};

// Commits a block of `used` data slots for owner at the start of the largest free block, its
// records filled with owner * 1000 + index.
double *commit(ZRPlotMemory *mem, int32_t owner, int32_t used) {
  double *data = nullptr;
  int32_t size = 0;
  // The fourth argument 0 asks for the largest free block without packing; size receives its data
  // capacity.
  ZRGetPlotFreeBlock(mem, &data, &size, 0, nullptr);
  // Fails the calling test if the largest free block cannot hold the records.
  EXPECT_GE(size, used);
  for (int32_t i = 0; i < used; ++i) data[i] = owner * 1000 + i;
  // Marks the first `used` data slots of that free block as owner's block; what is left over stays
  // free, as the 12, 7, -81 layout below shows.
  ZRUsePlotFreeBlock(mem, owner, data, used);
  return data;
}

// The sizes of the blocks in order.
std::vector<int32_t> blocks(ZRPlotMemory *mem) {
  // Each block starts with a size slot, positive when used and negative when free, whose magnitude
  // counts 2 overhead slots, so 10 records make a block of 12.
  std::vector<int32_t> sizes;
  for (int32_t s = 0; s < mem->slotCount;) {
    const int32_t size = ZRSlotInt(ZRPlotSlots(mem)[s]);
    sizes.push_back(size);
    // Steps by the magnitude to reach the next block's size slot.
    s += size > 0 ? size : -size;
  }
  return sizes;
}

// Checks for the pattern commit wrote, owner * 1000 + index, so a moved or copied block can be
// told apart from stale slots.
bool holdsRecordsOf(const double *data, int32_t owner, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (data[i] != owner * 1000 + i) return false;
  return true;
}

// Formatting makes the whole region one free block marked packed: its data starts two slots in and
// holds 100 - 2 = 98, and the free total is all 100 slots.
TEST(PlotMemory, FormattedRegionIsOneFreeBlock) {
  Region r(104);
  EXPECT_EQ(r.mem->slotCount, 100);
  EXPECT_EQ(r.mem->packed, 1);
  double *data = nullptr;
  int32_t size = 0, total = 0;
  ZRGetPlotFreeBlock(r.mem, &data, &size, 1, &total);
  EXPECT_EQ(size, 98); // n - 6
  EXPECT_EQ(total, 100);
  EXPECT_EQ(data, ZRPlotSlots(r.mem) + 2);
}

// Blocks are laid down from the front: 10 records take 12 slots, 5 take 7, and 100 - 19 = 81 stay
// free; an owner with no block is reported as 0.
TEST(PlotMemory, CommitsAndFindsBlocksByOwner) {
  Region r(104);
  commit(r.mem, 7, 10);
  commit(r.mem, 3, 5);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, 7, -81}));
  double *data = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ZRGetPlotBlock(r.mem, 3, &data, &length), 1);
  EXPECT_EQ(length, 5);
  EXPECT_TRUE(holdsRecordsOf(data, 3, 5));
  EXPECT_EQ(ZRGetPlotBlock(r.mem, 4, &data, &length), 0);
}

// In a 20-slot region, 18 records fill the free block exactly; 17 records leave one slot, kept as
// a free block of size -1 with no room for data.
TEST(PlotMemory, CommittingTheWholeFreeBlockLeavesNoRemainder) {
  Region exact(24);
  commit(exact.mem, 1, 18);
  EXPECT_EQ(blocks(exact.mem), (std::vector<int32_t>{20}));
  Region short1(24);
  commit(short1.mem, 1, 17);
  EXPECT_EQ(blocks(short1.mem), (std::vector<int32_t>{19, -1}));
}

// Releasing marks blocks free and clears the packed flag but does not merge them; the next search
// joins -12 and -22 into -34, then reports 59 - 2 = 57 as the largest capacity and 34 + 59 = 93 as
// the free total.
TEST(PlotMemory, ReleasedNeighboursMergeAtTheNextSearch) {
  Region r(104);
  commit(r.mem, 1, 10);
  commit(r.mem, 2, 20);
  commit(r.mem, 3, 5);
  ZRReleasePlotBlock(r.mem, 1);
  ZRReleasePlotBlock(r.mem, 2);
  EXPECT_EQ(r.mem->packed, 0);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{-12, -22, 7, -59}));
  int32_t size = 0, total = 0;
  ZRGetPlotFreeBlock(r.mem, nullptr, &size, 0, &total);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{-34, 7, -59}));
  EXPECT_EQ(size, 57);
  EXPECT_EQ(total, 93);
  ZRReleasePlotBlock(r.mem, 9); // no block: nothing changes
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{-34, 7, -59}));
}

TEST(PlotMemory, PacksOnlyWhenTheFreeSpaceIsFragmented) {
  // A, C and E used; B and D released: largest free 30 < half of 70, and 70 > 100 / 8.
  Region r(104);
  commit(r.mem, 1, 8);
  commit(r.mem, 2, 18);
  commit(r.mem, 3, 8);
  commit(r.mem, 4, 18);
  commit(r.mem, 5, 8);
  ZRReleasePlotBlock(r.mem, 2);
  ZRReleasePlotBlock(r.mem, 4);
  // A search that may not pack leaves the two 20-slot holes where they are.
  ZRGetPlotFreeBlock(r.mem, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{10, -20, 10, -20, 10, -30}));
  double *data = nullptr;
  int32_t size = 0, total = 0;
  // With packing allowed, the three used blocks move to the front and the free space becomes one
  // block of 70 at slot 30, its data at 32 holding 68.
  ZRGetPlotFreeBlock(r.mem, &data, &size, 1, &total);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{10, 10, 10, -70}));
  EXPECT_EQ(r.mem->packed, 1);
  EXPECT_EQ(size, 68);
  EXPECT_EQ(data, ZRPlotSlots(r.mem) + 32);
  // Packing moves records as well as size slots, so every owner still finds its eight values.
  for (int32_t owner : {1, 3, 5}) {
    double *records = nullptr;
    ASSERT_EQ(ZRGetPlotBlock(r.mem, owner, &records, nullptr), 1);
    EXPECT_TRUE(holdsRecordsOf(records, owner, 8));
  }
}

// Free space is 22 + 54 = 76; the largest block, 54, is at least half of that, so even a search
// that may pack leaves the layout and the packed flag as they are.
TEST(PlotMemory, DoesNotPackWhenTheLargestBlockHoldsHalfTheFreeSpace) {
  Region r(104);
  commit(r.mem, 1, 10);
  commit(r.mem, 2, 20);
  commit(r.mem, 3, 10);
  ZRReleasePlotBlock(r.mem, 2);
  ZRGetPlotFreeBlock(r.mem, nullptr, nullptr, 1, nullptr);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -22, 12, -54}));
  EXPECT_EQ(r.mem->packed, 0);
}

// After packing, the used block of 12 sits at slot 0 and the free block follows at slot 12, its
// data two slots later at 14.
TEST(PlotMemory, PackReturnsTheDataAddressAfterTheUsedBlocks) {
  Region r(104);
  commit(r.mem, 1, 10);
  commit(r.mem, 2, 10);
  ZRReleasePlotBlock(r.mem, 1);
  EXPECT_EQ(ZRPackPlots(r.mem), ZRPlotSlots(r.mem) + 14);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -88}));
}

// A full region has no free block: the size comes back negative and the free total is overwritten
// with 0.
TEST(PlotMemory, NoFreeBlockReportsANegativeSize) {
  Region r(24);
  commit(r.mem, 1, 18);
  int32_t size = 0, total = 7;
  ZRGetPlotFreeBlock(r.mem, nullptr, &size, 1, &total);
  EXPECT_EQ(size, -3);
  EXPECT_EQ(total, 0);
}

// The block is followed by the 88-slot free block, so reopening keeps the data in place and offers
// its 10 records plus all 88 following slots.
TEST(PlotMemory, ReopeningBeforeALargeFreeBlockExtendsInPlace) {
  Region r(104);
  double *records = commit(r.mem, 1, 10);
  double *data = nullptr;
  int32_t length = 0, capacity = 0;
  ASSERT_EQ(ZROpenPlotBlock(r.mem, 1, &data, &length, &capacity), 1);
  EXPECT_EQ(data, records);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(capacity, 10 + 88);
  // Committing the grown stream makes it a used block again.
  data[10] = 42;
  // Committing 11 slots from the same start leaves 100 - 13 = 87 free.
  ZRUsePlotFreeBlock(r.mem, 1, data, 11);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{13, -87}));
}

// Owner 2's block follows owner 1's, so reopening copies the 10 records into the free block at
// slot 24, with data at 26 and capacity 76 - 2 = 74, and frees the old place.
TEST(PlotMemory, ReopeningBeforeAUsedBlockCopiesIntoTheLargestFreeBlock) {
  Region r(104);
  commit(r.mem, 1, 10);
  commit(r.mem, 2, 10);
  double *data = nullptr;
  int32_t length = 0, capacity = 0;
  ASSERT_EQ(ZROpenPlotBlock(r.mem, 1, &data, &length, &capacity), 1);
  EXPECT_EQ(data, ZRPlotSlots(r.mem) + 26);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(capacity, 74);
  EXPECT_TRUE(holdsRecordsOf(data, 1, 10));
  EXPECT_EQ(ZRGetPlotBlock(r.mem, 1, nullptr, nullptr), 0); // the old place is free
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{-12, 12, -76}));
}

// An owner with no block gets length 0 and the data of the largest free block, 88 slots at slot
// 12, giving capacity 86.
TEST(PlotMemory, ReopeningWithoutABlockStartsAtTheLargestFreeBlock) {
  Region r(104);
  commit(r.mem, 1, 10);
  double *data = nullptr;
  int32_t length = -1, capacity = 0;
  ASSERT_EQ(ZROpenPlotBlock(r.mem, 5, &data, &length, &capacity), 1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(capacity, 86);
  EXPECT_EQ(data, ZRPlotSlots(r.mem) + 14);
}

TEST(PlotMemory, ReopeningWithoutRoomForTheRecordsLeavesThemInPlace) {
  // Owner 1's 40 records sit before owner 2's block; no free block holds 40 slots.
  Region r(104);
  double *records = commit(r.mem, 1, 40);
  commit(r.mem, 2, 20);
  commit(r.mem, 3, 20);
  const std::vector<int32_t> before = blocks(r.mem);
  double *data = nullptr;
  int32_t length = 0, capacity = 0;
  // Blocks of 42, 22 and 22 leave 14 free slots, fewer than the 40 records, so reopening returns
  // 0, hands back the records in place and changes no block.
  EXPECT_EQ(ZROpenPlotBlock(r.mem, 1, &data, &length, &capacity), 0);
  EXPECT_EQ(data, records);
  EXPECT_EQ(length, 40);
  EXPECT_LT(capacity, length);
  EXPECT_EQ(blocks(r.mem), before);
  EXPECT_TRUE(holdsRecordsOf(records, 1, 40));
  // The first write finds no room.
  int32_t fill = length;
  // A capacity below the fill leaves no room, so even the start record is refused and fill stays
  // at 40.
  EXPECT_EQ(ZRNewPlot(data, capacity, &fill, 0), 0);
  EXPECT_EQ(fill, 40);
}

TEST(PlotMemory, ShrinkingKeepsTheUsedBlocksOrFails) {
  Region r(104);
  commit(r.mem, 1, 10);
  commit(r.mem, 2, 10);
  ZRReleasePlotBlock(r.mem, 1);
  // A region of 16 doubles has 12 slots, exactly the used block with nothing free, and is refused;
  // the attempt still packs the blocks but keeps slotCount at 100.
  EXPECT_EQ(ZRResizePlotBlocks(r.mem, 16), ZRErrExhaustedResources); // 12 slots: exactly the used
  EXPECT_EQ(r.mem->slotCount, 100);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -88})); // left packed
  // One double more gives 13 slots: the used 12 plus a free block of size -1.
  EXPECT_EQ(ZRResizePlotBlocks(r.mem, 17), 0);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -1}));
}

TEST(PlotMemory, GrowingAppendsAFreeBlockThatTheNextSearchMerges) {
  Region r(104, 50);
  commit(r.mem, 1, 10);
  // The region grows from 100 to 150 slots into the 50 spare doubles, and the added space stays a
  // separate free block until the next search merges it with the 88 before it.
  EXPECT_EQ(ZRResizePlotBlocks(r.mem, 154), 0);
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -88, -50}));
  int32_t size = 0;
  ZRGetPlotFreeBlock(r.mem, nullptr, &size, 0, nullptr);
  EXPECT_EQ(size, 136);
  // Resizing to the current size leaves the merged 138-slot block unchanged.
  EXPECT_EQ(ZRResizePlotBlocks(r.mem, 154), 0); // same size: nothing
  EXPECT_EQ(blocks(r.mem), (std::vector<int32_t>{12, -138}));
}

TEST(PlotMemory, MovingKeepsTheBlocksInBothDirections) {
  // Shifts of -20, 3 and 40 make source and destination overlap from either side, and 0 moves in
  // place; each case must keep the layout and owner 2's records, with the 30 added slots forming
  // their own free block.
  for (int32_t shift : {-20, 0, 3, 40}) {
    std::vector<double> buffer(300, 0.0);
    auto *from = reinterpret_cast<ZRPlotMemory *>(buffer.data() + 60);
    ZRInitPlotBlocks(from, 104);
    commit(from, 1, 10);
    commit(from, 2, 20);
    ZRReleasePlotBlock(from, 1);
    auto *to = reinterpret_cast<ZRPlotMemory *>(buffer.data() + 60 + shift);
    EXPECT_EQ(ZRMoveAndExpandPlotBlocks(from, to, 134), 0) << shift;
    EXPECT_EQ(to->slotCount, 130);
    EXPECT_EQ(blocks(to), (std::vector<int32_t>{-12, 22, -66, -30})) << shift;
    double *data = nullptr;
    ASSERT_EQ(ZRGetPlotBlock(to, 2, &data, nullptr), 1);
    EXPECT_TRUE(holdsRecordsOf(data, 2, 20)) << shift;
  }
}

// A large plot memory that holds little is moved by what it holds: the free room after the last
// used block is neither read nor written (fresh pages stay untouched), and its blocks become one.
TEST(PlotMemory, MovingLeavesTheFreeRoomAfterTheLastBlockUntouched) {
  // Used blocks of 12 and 22 fill slots 0 to 33; the two trailing free blocks, 7 and 59, are not
  // copied but become one block of 66 in the destination.
  std::vector<double> buffer(400, 0.0);
  auto *from = reinterpret_cast<ZRPlotMemory *>(buffer.data());
  ZRInitPlotBlocks(from, 104);
  commit(from, 1, 10);
  commit(from, 2, 20);
  commit(from, 3, 5);
  ZRReleasePlotBlock(from, 3); // two free blocks after the last used one
  EXPECT_EQ(blocks(from), (std::vector<int32_t>{12, 22, -7, -59}));
  auto *to = reinterpret_cast<ZRPlotMemory *>(buffer.data() + 200);
  // Marks the destination, so any slot the move writes past the used blocks shows up.
  for (int32_t i = 0; i < 150; ++i) ZRPlotSlots(to)[i] = 777.0;
  ASSERT_EQ(ZRMoveAndExpandPlotBlocks(from, to, 154), 0);
  EXPECT_EQ(blocks(to), (std::vector<int32_t>{12, 22, -66, -50}));
  // From slot 35 on, inside the merged free block, every mark must survive.
  for (int32_t i = 35; i < 100; ++i) EXPECT_EQ(ZRPlotSlots(to)[i], 777.0) << i;
  double *data = nullptr;
  ASSERT_EQ(ZRGetPlotBlock(to, 1, &data, nullptr), 1);
  EXPECT_TRUE(holdsRecordsOf(data, 1, 10));
  ASSERT_EQ(ZRGetPlotBlock(to, 2, &data, nullptr), 1);
  EXPECT_TRUE(holdsRecordsOf(data, 2, 20));
}

// The largest free block, 88 slots at slot 12, gives 86 data slots of 8 bytes each, starting at
// slot 14.
TEST(PlotMemory, ScratchIsTheLargestFreeBlockInBytes) {
  Region r(104);
  commit(r.mem, 1, 10);
  double *data = nullptr;
  int32_t bytes = 0;
  ZRGetPlotBlockFreeMem(r.mem, &data, &bytes);
  EXPECT_EQ(bytes, 86 * 8);
  EXPECT_EQ(data, ZRPlotSlots(r.mem) + 14);
}

// Size slots are read through ZRSlotInt, which truncates toward zero, maps NaN to 0 and clamps
// out-of-range values to the int32 limits.
TEST(PlotMemory, SlotIntegersAreTruncatedAndBounded) {
  EXPECT_EQ(ZRSlotInt(2.9), 2);
  EXPECT_EQ(ZRSlotInt(-2.9), -2);
  EXPECT_EQ(ZRSlotInt(NAN), 0);
  EXPECT_EQ(ZRSlotInt(1e300), INT32_MAX);
  EXPECT_EQ(ZRSlotInt(-1e300), INT32_MIN);
}

// Slot 12 holds the size of the free block after the 12-slot used block; with 0 or NaN there, the
// walks stop rather than step by it, and looking up an absent owner returns 0.
TEST(PlotMemory, DamagedSizeSlotsEndTheWalks) {
  Region r(104);
  commit(r.mem, 1, 10);
  ZRPlotSlots(r.mem)[12] = 0; // the free block's size
  int32_t size = 0;
  ZRGetPlotFreeBlock(r.mem, nullptr, &size, 1, nullptr);
  EXPECT_EQ(ZRGetPlotBlock(r.mem, 2, nullptr, nullptr), 0);
  ZRPlotSlots(r.mem)[12] = NAN;
  EXPECT_EQ(ZRGetPlotBlock(r.mem, 2, nullptr, nullptr), 0);
}

} // namespace
