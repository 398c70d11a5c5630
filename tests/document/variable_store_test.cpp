// The variable store: groups and variables, undo frames (16 at most, undo, redo, the redo
// frames lost by a new action or an outside write), shared values and their reference counts,
// nondumpable variables, marks, making room in a full heap (old values kept when it fails,
// several values written all or none), packing and growth.
#include <algorithm>
#include <string>
#include <vector>

#include "document/core/variable_groups.h"
#include "document_fixture.h"

namespace {

constexpr int32_t kGroup = 7;
constexpr int32_t kA = 200, kB = 201, kC = 202;

// The heap unit after the last used block of a store: how far up its values reach.
uint32_t usedEndOf(ZRVariableMgr *s) {
  uint32_t end = 0;
  for (uint32_t i = 0; i < s->heapSize; i += zrv::header(s, i).size + 1)
    if (zrv::header(s, i).count >= 1) end = i + zrv::header(s, i).size + 1;
  return end;
}

// A store in an area of its own with group 7 holding a (nondumpable when asked), b and c.
struct StoreTest : ::testing::Test {
  std::vector<uint64_t> area;
  ZRVariableMgr *s = nullptr;

  void make(int32_t size, bool aNonDumpable = false) {
    area.assign(static_cast<size_t>(size) / 8 + 1, 0);
    ASSERT_EQ(ZRV_InitVariableMgr(&s, area.data(), size), 0);
    ASSERT_EQ(ZRV_CreateNewGroup(s, kGroup), 0);
    ASSERT_EQ(ZRV_AddVariable(s, kGroup, kA, aNonDumpable), 0);
    ASSERT_EQ(ZRV_AddVariable(s, kGroup, kB, 0), 0);
    ASSERT_EQ(ZRV_AddVariable(s, kGroup, kC, 0), 0);
    ASSERT_EQ(ZRV_ClearVariables(s, kGroup), 0);
  }
  void SetUp() override { make(8192); }

  // Stores a value of units doubles starting at first.
  int32_t set(int32_t name, int32_t units, double first, int32_t selector = 0) {
    void *data = nullptr;
    const int32_t rc = ZRV_SetVariable(s, kGroup, selector, name, units, &data);
    for (int32_t i = 0; rc == 0 && i < units; ++i) static_cast<double *>(data)[i] = first + i;
    return rc;
  }
  // The first double of the value, or -1 when the slot holds none.
  double first(int32_t name, int32_t back = 0) {
    int32_t size = 0;
    void *data = nullptr;
    if (ZRV_GetVariable(s, kGroup, back, name, &size, &data) != 0 || data == nullptr) return -1;
    return static_cast<double *>(data)[0];
  }
  int32_t frames() {
    int32_t n = 0;
    ZRV_GetFrameState(s, kGroup, &n, nullptr);
    return n;
  }
  int32_t current() {
    int32_t c = 0;
    ZRV_GetFrameState(s, kGroup, nullptr, &c);
    return c;
  }
  // Writes several values at once (ZRV_SetVariables with mode); value k is units doubles from first.
  struct Value {
    int32_t name, units;
    double first;
  };
  int32_t setAll(std::vector<Value> values, int32_t mode, int32_t selector = 0) {
    const auto value = [](void *user, int32_t k, int32_t *name, int32_t *size) {
      const Value &v = (*static_cast<std::vector<Value> *>(user))[static_cast<size_t>(k)];
      *name = v.name;
      if (size) *size = v.units;
      return true;
    };
    const auto place = [](void *user, int32_t k, void *data) {
      const Value &v = (*static_cast<std::vector<Value> *>(user))[static_cast<size_t>(k)];
      for (int32_t i = 0; i < v.units; ++i) static_cast<double *>(data)[i] = v.first + i;
    };
    return ZRV_SetVariables(s, kGroup, selector, static_cast<int32_t>(values.size()), value, place, &values, mode);
  }
  int32_t units(int32_t name, int32_t back = 0) {
    int32_t size = -1;
    void *data = nullptr;
    ZRV_GetVariable(s, kGroup, back, name, &size, &data);
    return size;
  }
  uint32_t usedEnd() { return usedEndOf(s); }
  // The last double of the value, or -1 when the slot holds none.
  double last(int32_t name, int32_t back = 0) {
    int32_t size = 0;
    void *data = nullptr;
    if (ZRV_GetVariable(s, kGroup, back, name, &size, &data) != 0 || data == nullptr) return -1;
    return static_cast<double *>(data)[size - 1];
  }
  // Reference count of the block that variable name holds in frame back.
  int32_t references(int32_t name, int32_t back = 0) {
    int32_t *g = zrv::groupRegion(s);
    int32_t index = 0;
    ZRV_GetVarIndexFromId(s, kGroup, name, &index);
    const int32_t slot = zrv::row(g, g[zrv::kCurrent] - back)[index];
    return slot >= 0 ? zrv::header(s, static_cast<uint32_t>(slot)).count : 0;
  }
};

TEST_F(StoreTest, AtMostFifteenActionsCanBeUndone) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(kB, 1, i), 0);
  }
  EXPECT_EQ(frames(), 16);
  EXPECT_EQ(first(kB), 19);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ZRV_Undo(s, kGroup), 0) << i;
  EXPECT_EQ(first(kB), 4);
  EXPECT_EQ(ZRV_Undo(s, kGroup), ZRErrCannotUndo);
  EXPECT_EQ(ZRV_CanUndo(s, kGroup), 0);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ZRV_Redo(s, kGroup), 0);
  EXPECT_EQ(ZRV_Redo(s, kGroup), ZRErrCannotRedo);
  EXPECT_EQ(first(kB), 19);
}

TEST_F(StoreTest, AnActionAfterUndoDropsTheRedoFrames) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(kB, 1, i), 0);
  }
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 1);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 0);
  EXPECT_EQ(frames(), 4);
  EXPECT_EQ(first(kB), 1); // the new frame starts as a copy of the current one
}

// An action's frame that holds the values of the frame before it (written again or untouched) is
// dropped at the action's end; one changed, undefined or resized value keeps it.
TEST_F(StoreTest, AFrameThatChangedNothingIsDropped) {
  ASSERT_EQ(set(kA, 2, 5), 0);
  ASSERT_EQ(set(kB, 1, 1), 0);
  const struct {
    const char *what;
    int32_t name, units;
    double first; // -1: undefine instead
    int32_t dropped;
  } cases[] = {
      {"untouched", -1, 0, 0, 1},      {"written again", kA, 2, 5, 1}, {"another value", kA, 2, 6, 0},
      {"another size", kA, 3, 5, 0},   {"undefined", kB, 0, -1, 0},    {"newly defined", kC, 1, 0, 0},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    if (c.name >= 0 && c.first < 0) {
      ASSERT_EQ(ZRV_UndefineVariable(s, kGroup, 0, c.name, 0), 0);
    } else if (c.name >= 0) {
      ASSERT_EQ(set(c.name, c.units, c.first), 0);
    }
    EXPECT_EQ(ZRV_DropUnchangedFrame(s, kGroup), c.dropped) << c.what;
    EXPECT_EQ(frames(), c.dropped ? 1 : 2) << c.what;
    EXPECT_EQ(ZRV_CanUndo(s, kGroup), c.dropped ? 0 : 1) << c.what;
    if (!c.dropped) {
      ASSERT_EQ(ZRV_PopFrame(s, kGroup), 0);
    }
  }
  EXPECT_EQ(first(kA), 5);
  EXPECT_EQ(references(kA), 1); // nothing of the dropped frames holds the value
  // Only the newest frame, when current; never frame 0.
  EXPECT_EQ(ZRV_DropUnchangedFrame(s, kGroup), 0);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  EXPECT_EQ(ZRV_DropUnchangedFrame(s, kGroup), 0);
  EXPECT_EQ(frames(), 3);
  EXPECT_EQ(ZRV_DropUnchangedFrame(s, kGroup + 1), 0);
}

TEST_F(StoreTest, AnUnchangedValueIsOneBlockSharedByEveryFrame) {
  ASSERT_EQ(set(kA, 4, 100), 0);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  EXPECT_EQ(frames(), 16);
  EXPECT_EQ(references(kA), 16);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0); // the oldest frame is forgotten
  EXPECT_EQ(references(kA), 16);
  ASSERT_EQ(ZRV_PopFrame(s, kGroup), 0);
  EXPECT_EQ(references(kA), 15);
  EXPECT_EQ(first(kA, 14), 100);
}

TEST_F(StoreTest, ChangingANonDumpableVariableForgetsTheEarlierFrames) {
  make(8192, true);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(current(), 5);
  ASSERT_EQ(set(kA, 1, 1), 0);
  EXPECT_EQ(frames(), 1);
  EXPECT_EQ(ZRV_CanUndo(s, kGroup), 0);
  EXPECT_EQ(first(kA), 1);
}

TEST_F(StoreTest, SizeZeroIsDefinedWithoutData) {
  int32_t size = -1;
  void *data = &size;
  ASSERT_EQ(ZRV_SetVariable(s, kGroup, 0, kB, 0, &data), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kB), 1);
  ASSERT_EQ(ZRV_GetVariable(s, kGroup, 0, kB, &size, &data), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kC), 0);
}

TEST_F(StoreTest, IndicesCanSkipNonDumpableVariables) {
  make(8192, true);
  struct Case {
    int32_t index;
    uint8_t skip;
    int32_t status, name;
  };
  for (const Case &c : {Case{0, 1, 0, kB}, Case{1, 1, 0, kC}, Case{2, 1, 10010, 0}, Case{0, 0, 0, kA},
                        Case{2, 0, 0, kC}}) {
    int32_t name = 0;
    EXPECT_EQ(ZRV_GetVarIdFromIndex(s, kGroup, c.index, c.skip, &name), c.status) << c.index;
    if (c.status == 0) {
      EXPECT_EQ(name, c.name) << c.index;
    }
  }
  int32_t index = 0;
  EXPECT_EQ(ZRV_GetVarIndexFromId(s, kGroup, kC, &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ZRV_GetVarIndexFromId(s, kGroup, 999, &index), ZRErrVarNotFound);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ZRV_IsVariable(s, kGroup, kB), 1);
  EXPECT_EQ(ZRV_IsVariable(s, 99, kB), 0);
}

TEST_F(StoreTest, MarksAreUndefinedSlotsThatRemoveMarksClears) {
  ASSERT_EQ(set(kB, 1, 5), 0);
  ASSERT_EQ(ZRV_UndefineVariable(s, kGroup, 0, kB, 1), 0);
  EXPECT_EQ(ZRV_IsVariableMarked(s, kGroup, 0, kB), 1);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kB), 0);
  ASSERT_EQ(ZRV_RemoveMarks(s, kGroup, 0), 0);
  EXPECT_EQ(ZRV_IsVariableMarked(s, kGroup, 0, kB), 0);
  EXPECT_EQ(ZRV_UndefineVariable(s, kGroup, 1, kB, 0), ZRErrNonexistentUndoSet); // before frame 0
  EXPECT_EQ(ZRV_UndefineVariable(s, kGroup, 0, 999, 0), ZRErrVarNotFound);
}

TEST_F(StoreTest, AFullHeapForgetsOldFramesOneByOneBeforeFailing) {
  const uint32_t heap = s->heapSize;
  // Frames 0 .. 2 each hold a different value of a quarter of the heap.
  const int32_t third = static_cast<int32_t>(heap / 4);
  ASSERT_EQ(set(kA, third, 0), 0);
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(kA, third, i), 0);
  }
  ASSERT_EQ(frames(), 3);
  // A value that fits only when the oldest frame goes; the one before the target stays.
  ASSERT_EQ(set(kB, third + 100, 9), 0);
  EXPECT_EQ(frames(), 2);
  EXPECT_EQ(first(kA, 1), 1);
  EXPECT_EQ(first(kB), 9);
  // A value larger than the whole heap fails only when nothing more can go.
  EXPECT_EQ(set(kC, static_cast<int32_t>(heap), 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(frames(), 2);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kC), 0);
}

// A write that finds no room leaves the variable's value, whichever writer: one value or
// several, with or without leave to forget frames (then after forgetting them).
TEST_F(StoreTest, AWriteThatFailsKeepsTheValueItWouldReplace) {
  const int32_t heap = static_cast<int32_t>(s->heapSize);
  for (const int32_t mode : {0, static_cast<int32_t>(ZRVForgetFrames)}) {
    make(8192);
    ASSERT_EQ(set(kA, 4, 1), 0);
    ASSERT_EQ(set(kB, 2, 5), 0);
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(kB, 2, 6), 0);
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    const uint64_t free = zrv::freeUnits(s);
    EXPECT_EQ(setAll({{kA, heap, 0}}, mode), ZRErrVarTooLargeForUndo) << mode;
    EXPECT_EQ(setAll({{kB, 1, 9}, {kA, heap, 0}}, mode), ZRErrVarTooLargeForUndo) << mode;
    EXPECT_EQ(first(kA), 1) << mode;
    EXPECT_EQ(units(kA), 4) << mode;
    EXPECT_EQ(first(kB), 6) << mode;
    // Without leave the frames stay; with it the oldest went for room (one before the target
    // stays), and the new blocks that were placed went back to the heap.
    EXPECT_EQ(frames(), mode ? 2 : 3) << mode;
    if (!mode) {
      EXPECT_EQ(zrv::freeUnits(s), free);
    }
  }
  EXPECT_EQ(set(kC, heap, 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kC), 0); // undefined before, undefined after
  EXPECT_EQ(set(kA, 2, 3), 0);
  EXPECT_EQ(first(kA), 3);
}

// An old value that no other frame shares gives its room to the new one, so that a value of most
// of the heap can be written again; one that another frame shares cannot.
TEST_F(StoreTest, TheRoomOfAnUnsharedOldValueServesTheNewOne) {
  const int32_t most = static_cast<int32_t>(s->heapSize * 6 / 10);
  ASSERT_EQ(set(kA, most, 1), 0);
  EXPECT_EQ(setAll({{kA, most, 2}}, 0), 0);
  EXPECT_EQ(first(kA), 2);
  EXPECT_EQ(references(kA), 1);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  EXPECT_EQ(setAll({{kA, most, 3}}, 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(first(kA), 2);
  EXPECT_EQ(references(kA), 2);
  // With leave to forget frames, none may go (the one before the target stays).
  EXPECT_EQ(setAll({{kA, most, 3}}, ZRVForgetFrames), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(first(kA), 2);
  EXPECT_EQ(frames(), 2);
}

// A value that no other frame holds is written again where it lies: twenty writes leave the
// values reaching as high as the first did, and a smaller value leaves the rest of its block
// free. A value that an earlier frame shares takes a new block and the earlier frame keeps its
// value whole; a write that fails leaves the value it would have replaced as it was, and the next
// one still takes its place.
TEST_F(StoreTest, AnUnsharedValueIsWrittenAgainWhereItLies) {
  make(1 << 16);
  const int32_t n = static_cast<int32_t>(s->heapSize / 4);
  ASSERT_EQ(set(kB, 3, 7), 0);
  ASSERT_EQ(set(kA, n, 0), 0);
  const uint32_t end = usedEnd();
  for (int k = 1; k < 20; ++k) {
    ASSERT_EQ(k % 2 ? set(kA, n, k) : setAll({{kA, n, double(k)}}, 0), 0) << k;
    EXPECT_EQ(usedEnd(), end) << k;
    EXPECT_EQ(first(kA), k);
    EXPECT_EQ(last(kA), k + n - 1);
  }
  EXPECT_EQ(references(kA), 1);
  EXPECT_EQ(first(kB), 7);
  // Ten units less: the same place, ten units more free.
  const uint64_t free = zrv::freeUnits(s);
  ASSERT_EQ(set(kA, n - 10, 50), 0);
  EXPECT_EQ(units(kA), n - 10);
  EXPECT_EQ(last(kA), 50 + n - 11);
  EXPECT_EQ(zrv::freeUnits(s), free + 10);
  // Shared with the frame before: a new block, the earlier value untouched.
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(set(kA, n - 10, 60), 0);
  EXPECT_EQ(first(kA), 60);
  EXPECT_EQ(first(kA, 1), 50);
  EXPECT_EQ(last(kA, 1), 50 + n - 11);
  EXPECT_EQ(references(kA), 1);
  EXPECT_EQ(references(kA, 1), 1);
  // A write of two values whose second does not fit: the first keeps its value and its place.
  ASSERT_EQ(set(kC, 1, 80), 0);
  const uint32_t before = usedEnd();
  EXPECT_EQ(setAll({{kA, n - 10, 70}, {kC, static_cast<int32_t>(s->heapSize), 0}}, 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(first(kA), 60);
  EXPECT_EQ(first(kC), 80);
  EXPECT_EQ(references(kA), 1);
  ASSERT_EQ(setAll({{kC, 1, 81}, {kA, n - 10, 70}}, 0), 0);
  EXPECT_EQ(first(kA), 70);
  EXPECT_EQ(first(kC), 81);
  EXPECT_EQ(usedEnd(), before);
}

// Several values are written whole or not at all: old rooms serve only when every new value then
// fits, and of two values for one variable the later one is stored.
TEST_F(StoreTest, SeveralValuesAreWrittenAllOrNone) {
  const int32_t half = static_cast<int32_t>(s->heapSize / 2);
  ASSERT_EQ(set(kA, half - 10, 1), 0);
  ASSERT_EQ(set(kB, 3, 7), 0);
  const uint64_t free = zrv::freeUnits(s);
  EXPECT_EQ(setAll({{kA, half - 10, 2}, {kB, half + 10, 8}}, 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(first(kA), 1);
  EXPECT_EQ(first(kB), 7);
  EXPECT_EQ(zrv::freeUnits(s), free);
  EXPECT_EQ(setAll({{kB, half / 3, 8}, {kA, half - 10, 2}}, 0), 0);
  EXPECT_EQ(first(kA), 2);
  EXPECT_EQ(first(kB), 8);
  EXPECT_EQ(setAll({{kC, 2, 1}, {kA, 0, 0}, {kC, 3, 4}, {kB, 1, 5}}, 0), 0);
  EXPECT_EQ(first(kC), 4);
  EXPECT_EQ(units(kC), 3);
  EXPECT_EQ(units(kA), 0);
  EXPECT_EQ(ZRV_IsVariableDefined(s, kGroup, 0, kA), 1);
  EXPECT_EQ(first(kB), 5);
  // Every block but the three values' went back to the heap.
  ZRV_Pack(s);
  EXPECT_EQ(zrv::freeUnits(s), s->heapSize - (3 + 1) - (1 + 1));
  EXPECT_EQ(setAll({{kA, 1, 0}, {999, 1, 0}}, 0), ZRErrVarNotFound);
  EXPECT_EQ(setAll({{kA, -1, 0}}, 0), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(units(kA), 0);
}

// A write from outside a user action drops the frames that Redo would bring back; other writes
// into an undone frame keep them.
TEST_F(StoreTest, AWriteFromOutsideAnActionDropsTheRedoFrames) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(kB, 1, i), 0);
  }
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  ASSERT_EQ(setAll({{kC, 1, 5}}, 0), 0);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 1);
  EXPECT_EQ(frames(), 4);
  // A write of no value replaces nothing: Redo stays.
  ASSERT_EQ(setAll({}, ZRVDropRedo), 0);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 1);
  EXPECT_EQ(frames(), 4);
  ASSERT_EQ(setAll({{kB, 1, 100}}, ZRVDropRedo), 0);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 0);
  EXPECT_EQ(frames(), 2);
  EXPECT_EQ(first(kB), 100);
  EXPECT_EQ(first(kB, 1), -1);
  EXPECT_EQ(ZRV_CanUndo(s, kGroup), 1);
  // A failed write keeps them.
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  EXPECT_EQ(setAll({{kB, static_cast<int32_t>(s->heapSize), 0}}, ZRVDropRedo), ZRErrVarTooLargeForUndo);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 1);
}

TEST_F(StoreTest, RedoFramesAreDroppedToMakeRoomForAnOlderFrame) {
  const int32_t part = static_cast<int32_t>(s->heapSize / 3);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(set(kA, part, 1), 0);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(set(kA, part, 2), 0);
  ASSERT_EQ(ZRV_Undo(s, kGroup), 0);
  // Writing frame 1 (the current one) with a value that needs frame 2's room.
  ASSERT_EQ(set(kB, part, 5), 0);
  EXPECT_EQ(frames(), 2);
  EXPECT_EQ(ZRV_CanRedo(s, kGroup), 0);
  EXPECT_EQ(first(kA), 1);
}

TEST_F(StoreTest, PackingKeepsEveryValueAndItsSharing) {
  // Twenty actions of different sizes: the values of the forgotten frames leave holes at the
  // start of the heap.
  for (int f = 0; f < 20; ++f) {
    ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
    ASSERT_EQ(set(f % 2 ? kB : kC, 3 + f, 10 * f), 0);
  }
  EXPECT_EQ(s->packed, 0);
  ZRV_Pack(s);
  EXPECT_EQ(s->packed, 1);
  for (int back = 0; back < 16; ++back) {
    const int f = 19 - back;
    EXPECT_EQ(first(f % 2 ? kB : kC, back), 10 * f) << back;
  }
  EXPECT_EQ(references(kB), 1);
  EXPECT_EQ(references(kC), 2); // action 18's value, shared with the frame of action 19
  // The room gathered by packing serves one large value.
  EXPECT_EQ(set(kA, static_cast<int32_t>(s->heapSize / 2), 3), 0);
  EXPECT_EQ(first(kC, 1), 180);
}

TEST_F(StoreTest, AFramelessGroupRefusesEveryFrameOperation) {
  ASSERT_EQ(ZRV_CreateNewGroup(s, 8), 0);
  ASSERT_EQ(ZRV_AddVariable(s, 8, kA, 0), 0);
  void *data = nullptr;
  EXPECT_EQ(ZRV_SetVariable(s, 8, 0, kA, 2, &data), ZRErrNonexistentUndoSet);
  EXPECT_EQ(ZRV_GetVariable(s, 8, 0, kA, nullptr, &data), ZRErrNonexistentUndoSet);
  EXPECT_EQ(ZRV_CreateNewFrame(s, 8), ZRErrNonexistentUndoSet);
  EXPECT_EQ(ZRV_Undo(s, 8), ZRErrNonexistentUndoSet);
  EXPECT_EQ(ZRV_RemoveMarks(s, 8, 0), ZRErrNonexistentUndoSet);
  EXPECT_EQ(ZRV_IsVariableDefined(s, 8, 0, kA), 0);
  // Group 7's frames are untouched.
  EXPECT_EQ(set(kB, 2, 4), 0);
  EXPECT_EQ(first(kB), 4);
}

TEST_F(StoreTest, GroupsAreFoundRenamedAndDeletedInPlace) {
  ASSERT_EQ(set(kB, 2, 42), 0);
  ASSERT_EQ(ZRV_CreateNewGroup(s, 3), 0);
  ASSERT_EQ(ZRV_AddVariable(s, 3, kA, 0), 0);
  EXPECT_EQ(ZRV_CreateNewGroup(s, 3), ZRErrVarDuplicate);
  EXPECT_EQ(ZRV_AddVariable(s, 3, kA, 0), ZRErrVarDuplicate);
  EXPECT_EQ(ZRV_AddVariable(s, kGroup, 300, 0), ZRErrTooManyVarInUndoBuf); // frames exist
  // Deleting the first group moves the second down; renaming follows.
  ASSERT_EQ(ZRV_ClearVariables(s, 3), 0);
  ASSERT_EQ(ZRV_DeleteGroup(s, kGroup), 0);
  EXPECT_EQ(s->groupCount, 1u);
  EXPECT_EQ(ZRV_DeleteGroup(s, kGroup), ZRErrNonexistentUndoSet);
  ASSERT_EQ(ZRV_ChangeGroupId(s, 3, 4), 0);
  void *data = nullptr;
  EXPECT_EQ(ZRV_SetVariable(s, 4, 0, kA, 1, &data), 0);
  EXPECT_EQ(ZRV_ChangeGroupId(s, 3, 5), ZRErrNonexistentUndoSet);
  // The deleted group's value went back to the heap: all of it is free but the new one.
  ZRV_Pack(s);
  EXPECT_EQ(zrv::header(s, 2).size, s->heapSize - 3);
}

TEST_F(StoreTest, TheGroupRegionKeepsRoomForEveryFrame) {
  // Add variables to a new group until the group region refuses.
  ASSERT_EQ(ZRV_CreateNewGroup(s, 1), 0);
  int32_t added = 0;
  while (ZRV_AddVariable(s, 1, 1000 + added, 0) == 0) ++added;
  EXPECT_EQ(ZRV_AddVariable(s, 1, 5000, 0), ZRErrTooManyVarInUndoBuf);
  ASSERT_GT(added, 0);
  // Its frames still fit.
  EXPECT_EQ(ZRV_ClearVariables(s, 1), 0);
  EXPECT_LE(zrv::usedWords(s), s->groupCapacity);
  void *data = nullptr;
  EXPECT_EQ(ZRV_SetVariable(s, 1, 0, 1000 + added - 1, 1, &data), 0);
  EXPECT_EQ(set(kB, 1, 8), 0);
  EXPECT_EQ(first(kB), 8);
}

TEST_F(StoreTest, SizesBelowTheMinimumAreRefused) {
  std::vector<uint64_t> small(1024);
  ZRVariableMgr *t = nullptr;
  EXPECT_EQ(ZRV_InitVariableMgr(&t, small.data(), 8184), ZRErrTooSmallUndoBuf);
  EXPECT_EQ(ZRV_ExpandVariableMgr(s, 8000), ZRErrTooSmallUndoBuf);
  EXPECT_EQ(ZRV_ExpandVariableMgr(s, 8192), 0);
}

TEST_F(StoreTest, ExpansionMovesTheHeapAndAddsItsNewRoom) {
  area.resize(16384 / 8 + 1, 0);
  s = reinterpret_cast<ZRVariableMgr *>(area.data()); // the vector may have moved
  ASSERT_EQ(set(kB, 3, 7), 0);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(set(kC, 2, 70), 0);
  const uint32_t heap = s->heapSize;
  ASSERT_EQ(ZRV_ExpandVariableMgr(s, 16384), 0);
  EXPECT_GT(s->heapSize, heap);
  EXPECT_EQ(s->groupCapacity, (16384u - 36) / 32);
  EXPECT_EQ(first(kB, 1), 7);
  EXPECT_EQ(first(kC), 70);
  EXPECT_EQ(set(kA, static_cast<int32_t>(s->heapSize - heap), 1), 0); // the new room serves
}

// Moving the store to a larger area above it keeps every value and frame, gives the new room to
// the heap, and never touches the free heap room (fresh pages of a large area stay untouched).
TEST_F(StoreTest, MovingToALargerAreaCarriesOnlyWhatIsInUse) {
  std::vector<uint64_t> both(8192 / 8 + 32768 / 8, 0);
  ASSERT_EQ(ZRV_InitVariableMgr(&s, both.data(), 8192), 0);
  ASSERT_EQ(ZRV_CreateNewGroup(s, kGroup), 0);
  for (int32_t name : {kA, kB, kC}) ASSERT_EQ(ZRV_AddVariable(s, kGroup, name, 0), 0);
  ASSERT_EQ(ZRV_ClearVariables(s, kGroup), 0);
  ASSERT_EQ(set(kB, 3, 7), 0);
  ASSERT_EQ(ZRV_CreateNewFrame(s, kGroup), 0);
  ASSERT_EQ(set(kC, 2, 70), 0);
  const uint32_t heap = s->heapSize;
  uint64_t *target = both.data() + 1024; // 8 KB above
  constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Au;
  std::fill(target, both.data() + both.size(), kUntouched);
  ASSERT_EQ(ZRV_MoveVariableMgr(s, target, 24576), 0);
  s = reinterpret_cast<ZRVariableMgr *>(target);
  EXPECT_EQ(s->size, 24576u);
  EXPECT_EQ(s->groupCapacity, (24576u - 36) / 32);
  EXPECT_GT(s->heapSize, heap);
  EXPECT_EQ(first(kB, 1), 7);
  EXPECT_EQ(first(kB), 7);
  EXPECT_EQ(first(kC), 70);
  // The free block after the values: its header written, its room not.
  uint32_t freeAt = 0;
  for (uint32_t i = 0; i < s->heapSize; i += zrv::header(s, i).size + 1)
    if (zrv::header(s, i).count < 1) freeAt = i;
  EXPECT_EQ(zrv::header(s, freeAt).size, s->heapSize - freeAt - 1);
  EXPECT_EQ(*zrv::heapUnit(s, freeAt + 1), kUntouched);
  EXPECT_EQ(*zrv::heapUnit(s, s->heapSize - 1), kUntouched);
  EXPECT_EQ(set(kA, static_cast<int32_t>(s->heapSize - heap), 1), 0); // the new room serves
  EXPECT_EQ(ZRV_MoveVariableMgr(s, target, 8000), ZRErrTooSmallUndoBuf);
}

// Every writer that replaces a value no other frame holds writes it where it lies: zrcall, the
// host's variable write, data loaded into the document and the idle handler, twenty times each,
// leave the store's values reaching as high as after the first write, and the last value is the
// twentieth.
TEST(StoreWriters, AValueReplacedTwentyTimesStaysWhereTheFirstWritePutIt) {
  struct Writer {
    const char *what;
    void (*write)(DocBlock &b, int32_t id, int32_t n, int32_t k); // the k-th write, f = k + 1
  };
  const Writer writers[] = {
      {"zrcall", [](DocBlock &b, int32_t id, int32_t, int32_t) {
         EXPECT_EQ(b.command("zrcall(" + std::to_string(id) + ", 'inc');"), "");
       }},
      {"the host's write", [](DocBlock &b, int32_t id, int32_t n, int32_t k) {
         double *re = nullptr;
         ASSERT_EQ(KRN_PushMatrix(ZR_GetKRNPtr(b.ctx), 1, n, &re, nullptr), 0);
         std::fill(re, re + n, k + 1.0);
         EXPECT_EQ(ZR_SetZRVariable(b.ctx, id, 0), 0);
       }},
      {"data loading", [](DocBlock &b, int32_t id, int32_t n, int32_t k) {
         const std::string data = "f = " + std::to_string(k + 1) + " * ones(1, " + std::to_string(n) + ");";
         EXPECT_EQ(ZR_LoadVariables(&b.ctx, id, data.data(), static_cast<int32_t>(data.size())), 0) << b.err;
       }},
      {"the idle handler", [](DocBlock &b, int32_t id, int32_t, int32_t) { EXPECT_EQ(ZR_Idle(&b.ctx, id), 0) << b.err; }},
  };
  for (const Writer &w : writers) {
    DocBlock b;
    ASSERT_EQ(b.create(1 << 20), 0);
    const int32_t n = static_cast<int32_t>(store(b.ctx)->heapSize / 8);
    int32_t id = -1;
    ASSERT_EQ(b.load("variables f\ninit f = start\nidle f = inc(f)\npublichandler \"inc\" f = inc(f)\n"
                     "functions {@\nfunction f = start\n  f = ones(1, " + std::to_string(n) + ");\n"
                     "function f = inc(f)\n  f = f + 1;\n@}\n", &id), 0) << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
    uint32_t first = 0;
    for (int32_t k = 1; k <= 20; ++k) {
      w.write(b, id, n, k);
      const uint32_t end = usedEndOf(store(b.ctx));
      if (k == 1) first = end;
      EXPECT_EQ(end, first) << w.what << " " << k;
    }
    const std::vector<double> f = storedMatrix(b.ctx, id, nameIdOf(b.ctx, "f"));
    ASSERT_EQ(f.size(), static_cast<size_t>(n)) << w.what;
    EXPECT_EQ(f.front(), 21) << w.what;
    EXPECT_EQ(f.back(), 21) << w.what;
  }
}

} // namespace
