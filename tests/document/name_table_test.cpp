// The name table: standard names, new ids, the 28 characters a slot keeps, refused ids,
// capacity, and the check that refuses two different names agreeing in those 28 characters.
#include <string>
#include <vector>

#include "document_fixture.h"

namespace {

// An empty table in an area of the given size.
struct Table {
  std::vector<uint64_t> area;
  NameMgr *table = nullptr;
  explicit Table(int32_t size) : area(static_cast<size_t>(size) / 8) {
    EXPECT_EQ(NMgr_InitNameMgr(&table, area.data(), size), 0);
  }
};

TEST(NameTable, SetUpEntersTheStandardNamesWithTheirIds) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  NameMgr *t = names(b.ctx);
  EXPECT_EQ(t->count, 43u);
  const NMgrSlot *slots = reinterpret_cast<const NMgrSlot *>(t + 1);
  // Entered column by column: `_m` (24) comes after `_ix` (27).
  EXPECT_EQ(slots[25].id, 24);
  EXPECT_STREQ(slots[25].name, "_m");
  int32_t id = 0;
  ASSERT_EQ(NMgr_GetNameID(t, "_3d", -1, &id), 0);
  EXPECT_EQ(id, 102);
  // Document names start above the largest id.
  ASSERT_EQ(NMgr_AddName(t, "speed", -1, &id), 0);
  EXPECT_EQ(id, 106);
  ASSERT_EQ(NMgr_AddName(t, "angle", -1, &id), 0);
  EXPECT_EQ(id, 107);
  id = 0;
  EXPECT_EQ(NMgr_AddName(t, "speed", -1, &id), ZRErrVarDuplicate);
  EXPECT_EQ(id, 106);
  const char *name = nullptr;
  ASSERT_EQ(NMgr_GetNameFromID(t, 107, &name), 0);
  EXPECT_STREQ(name, "angle");
}

TEST(NameTable, NamesAreSignificantToTwentyEightCharacters) {
  Table t(1024);
  const std::string a = "a_very_long_variable_name_x1_alpha", b = "a_very_long_variable_name_x1_beta";
  int32_t first = -1, second = -1;
  ASSERT_EQ(NMgr_AddName(t.table, a.c_str(), -1, &first), 0);
  EXPECT_EQ(first, 0); // an empty table starts at 0
  EXPECT_EQ(NMgr_AddName(t.table, b.c_str(), -1, &second), ZRErrVarDuplicate);
  EXPECT_EQ(second, first);
  const char *name = nullptr;
  ASSERT_EQ(NMgr_GetNameFromID(t.table, first, &name), 0);
  EXPECT_EQ(std::string(name, 28), a.substr(0, 28)); // no NUL in a full field
}

TEST(NameTable, ALengthCutsTheNameOutOfLongerText) {
  Table t(1024);
  int32_t id = -1;
  ASSERT_EQ(NMgr_AddName(t.table, "abcdef", 3, &id), 0);
  const char *name = nullptr;
  ASSERT_EQ(NMgr_GetNameFromID(t.table, id, &name), 0);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(NMgr_GetNameID(t.table, "abc", 0, nullptr), 0);
  EXPECT_EQ(NMgr_GetNameID(t.table, "abcd", -1, nullptr), ZRErrVarNotFound);
}

TEST(NameTable, IdsOfIntegerConstantsAreRefused) {
  Table t(1024);
  struct Case {
    int32_t id;
    int32_t status;
  };
  for (const Case &c : {Case{0x40000000, 10011}, Case{-0x40000001, 10011}, Case{0x3FFFFFFF, 0}, Case{-5, 0},
                        Case{-5, 10011}}) {
    const std::string name = "n" + std::to_string(t.table->count);
    EXPECT_EQ(NMgr_AddNameWithID(t.table, c.id, name.c_str(), -1), c.status) << c.id;
  }
  EXPECT_EQ(t.table->count, 2u);
  EXPECT_EQ(NMgr_AddNameWithID(t.table, 9, "n0", -1), ZRErrVarDuplicate); // the name exists
  // No new id may reach the refused range.
  EXPECT_EQ(NMgr_AddName(t.table, "next", -1, nullptr), ZRErrNoMoreNameSlot);
}

TEST(NameTable, NewIdsFollowTheLargestIdPresent) {
  Table t(1024);
  ASSERT_EQ(NMgr_AddNameWithID(t.table, -5, "neg", -1), 0);
  int32_t id = 0;
  ASSERT_EQ(NMgr_AddName(t.table, "after", -1, &id), 0);
  EXPECT_EQ(id, -4);
}

TEST(NameTable, CapacityFollowsTheAreaSize) {
  std::vector<uint64_t> area(64);
  NameMgr *t = nullptr;
  EXPECT_EQ(NMgr_InitNameMgr(&t, area.data(), 255), ZRErrTooSmallNameBuf);
  ASSERT_EQ(NMgr_InitNameMgr(&t, area.data(), 296), 0);
  EXPECT_EQ(t->capacity, (296u - 40) / 32 + 1); // 9 slots after the 8-byte header
  for (uint32_t i = 0; i < t->capacity; ++i)
    ASSERT_EQ(NMgr_AddName(t, ("v" + std::to_string(i)).c_str(), -1, nullptr), 0);
  EXPECT_EQ(NMgr_AddName(t, "v0", -1, nullptr), ZRErrNoMoreNameSlot); // full, even for a known name
  EXPECT_EQ(NMgr_ExpandNameMgr(t, 256), ZRErrTooSmallNameBuf);      // 7 slots < 9 names
  EXPECT_EQ(NMgr_ExpandNameMgr(t, 512), 0);
  EXPECT_EQ(NMgr_AddName(t, "more", -1, nullptr), 0);
  // Every name and id is found again after the growth.
  for (int32_t i = 0; i < 9; ++i) {
    int32_t id = -1;
    const char *name = nullptr;
    ASSERT_EQ(NMgr_GetNameID(t, ("v" + std::to_string(i)).c_str(), -1, &id), 0) << i;
    EXPECT_EQ(id, i);
    ASSERT_EQ(NMgr_GetNameFromID(t, i, &name), 0);
    EXPECT_STREQ(name, ("v" + std::to_string(i)).c_str());
  }
  Table empty(256);
  EXPECT_EQ(NMgr_GetNameID(empty.table, "x", -1, nullptr), ZRErrVarNotFound);
  EXPECT_EQ(NMgr_GetNameFromID(empty.table, 0, nullptr), ZRErrVarNotFound);
}

// Many names, some agreeing in long prefixes: every one found by its name and by its id, a
// second addition answered with the first one's id.
TEST(NameTable, ManyNamesAreFoundByNameAndById) {
  Table t(2 << 20);
  // A table that keeps indexes is full when its next slot would reach them, and grows whole.
  Table small(4096);
  uint32_t added = 0;
  while (NMgr_AddName(small.table, ("s" + std::to_string(added)).c_str(), -1, nullptr) == 0) ++added;
  EXPECT_GE(added, 64u); // indexed from 64 names on
  EXPECT_LT(added, small.table->capacity);
  EXPECT_EQ(NMgr_AddNameWithID(small.table, -7, "other", -1), ZRErrNoMoreNameSlot);
  small.area.resize(1024);
  ASSERT_EQ(NMgr_ExpandNameMgr(small.table = reinterpret_cast<NameMgr *>(small.area.data()), 8192), 0);
  for (uint32_t i = 0; i < added; ++i) ASSERT_EQ(NMgr_GetNameFromID(small.table, static_cast<int32_t>(i), nullptr), 0) << i;
  EXPECT_EQ(NMgr_AddName(small.table, "next", -1, nullptr), 0);
  const int32_t n = 20000;
  const auto nameOf = [](int32_t i) { return "variable_number_" + std::to_string(i); };
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = -1;
    ASSERT_EQ(NMgr_AddName(t.table, nameOf(i).c_str(), -1, &id), 0) << i;
    ASSERT_EQ(id, i);
  }
  for (int32_t i = 0; i < n; i += 7) {
    int32_t id = -1;
    const char *name = nullptr;
    ASSERT_EQ(NMgr_GetNameID(t.table, nameOf(i).c_str(), -1, &id), 0) << i;
    EXPECT_EQ(id, i);
    ASSERT_EQ(NMgr_GetNameFromID(t.table, i, &name), 0) << i;
    EXPECT_EQ(std::string(name), nameOf(i));
    EXPECT_EQ(NMgr_AddName(t.table, nameOf(i).c_str(), -1, &id), ZRErrVarDuplicate);
    EXPECT_EQ(id, i);
  }
  EXPECT_EQ(NMgr_GetNameID(t.table, nameOf(n).c_str(), -1, nullptr), ZRErrVarNotFound);
  EXPECT_EQ(NMgr_GetNameFromID(t.table, n, nullptr), ZRErrVarNotFound);
  EXPECT_EQ(t.table->count, static_cast<uint32_t>(n));
}

TEST(NameScope, RefusesDifferentNamesThatAgreeInTheirFirst28Characters) {
  uint8_t scratch[256];
  NMgrNameScope scope{scratch, sizeof scratch, 0};
  const char *longA = "position_of_the_first_marker_x";  // 30 characters
  const char *longB = "position_of_the_first_marker_y";
  const char *exact = "position_of_the_first_marker";    // 28: the slot both would take
  struct Case {
    const char *name;
    int32_t status;
  };
  for (const Case &c : {Case{"x", 0}, Case{longA, 0}, Case{longA, 0}, Case{longB, ZRErrNameCollision},
                        Case{exact, ZRErrNameCollision}, Case{"position_of_the_second_marker", 0}})
    EXPECT_EQ(NMgr_CheckNameInScope(&scope, c.name, -1), c.status) << c.name;
  // A name given by length is checked as cut.
  EXPECT_EQ(NMgr_CheckNameInScope(&scope, "position_of_the_first_marker_x and more", 30), 0);
  // Names shorter than 28 characters cannot collide and take no room.
  const int32_t used = scope.used;
  EXPECT_EQ(NMgr_CheckNameInScope(&scope, "short", -1), 0);
  EXPECT_EQ(scope.used, used);
  NMgrNameScope tiny{scratch, 20, 0};
  EXPECT_EQ(NMgr_CheckNameInScope(&tiny, longA, -1), ZRErrExhaustedResources);
}

} // namespace
