// Menus, imports and exports of a document: the entries listed for the host (a "Settings" title
// before free menu entries, separators never leading, trailing or repeated), their flags from
// `_menuFlags` (entries beyond the 64 the cache holds answer enabled), running a menu entry,
// pasting exchange text with its link line, the host features a document allows.
#include "tests/document/document_fixture.h"

namespace {

// One listed entry: its label, or "-" when ZR_GetNextEntry gave no text, and whether it came back
// as a menu title.
struct Entry {
  std::string text; // "-" for a separator
  uint8_t title;
};

// Walks the entries of a kind from offset -1. Each call moves offset to the next entry, and the
// walk stops at the first nonzero return. At most 101 entries are kept, so a walk that never
// reports its end still stops.
std::vector<Entry> list(ZRContext *ctx, int32_t id, int32_t kind) {
  std::vector<Entry> entries;
  for (int32_t offset = -1;;) {
    const char *text = nullptr;
    int32_t n = 0;
    uint8_t sub = 0, title = 0;
    if (ZR_GetNextEntry(ctx, id, kind, &offset, &text, &n, &sub, &title) != 0) break;
    // Text is not null-terminated here, so the label takes exactly n characters.
    entries.push_back({text ? std::string(text, static_cast<size_t>(n)) : "-", title});
    if (entries.size() > 100) break;
  }
  return entries;
}

// Titles are bracketed and each item gets a trailing space, e.g. {M, title}, {A}, {"-"} gives "[M]
// A - ".
std::string joined(const std::vector<Entry> &entries) {
  std::string s;
  for (const Entry &e : entries) s += (e.title ? "[" + e.text + "]" : e.text) + " ";
  return s;
}

// Each load appends f (adds one) and one (returns 1), then builds the subplots. Any failure stops
// the test and shows b.err.
class MenuTest : public ::testing::Test {
protected:
  DocBlock b;
  int32_t id = -1;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }
  void load(const std::string &text) {
    ASSERT_EQ(b.load(text + "functions {@\nfunction a = f(a)\n  a = a + 1;\nfunction a = one\n  a = 1;\n@}\n", &id),
              0)
        << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  }
};

TEST_F(MenuTest, FreeEntriesComeUnderASettingsTitle) {
  load("variables a\nmenu \"A\" a = f(a)\nseparator\nmenu \"B\" a = f(a)\n");
  EXPECT_EQ(joined(list(b.ctx, id, 'm')), "[Settings] A - B ");
}

TEST_F(MenuTest, SeparatorsNeverLeadTrailOrRepeat) {
  load("variables a\nbeginmenu \"M\"\nseparator\nmenu \"A\" a = f(a)\nseparator\nseparator\n"
       "menu \"B\" a = f(a)\nseparator\nendmenu\n");
  EXPECT_EQ(joined(list(b.ctx, id, 'm')), "[M] A - B ");
}

// Seventy free entries, where E<k> is enabled while a > k.
TEST_F(MenuTest, EntriesBeyondTheCacheAnswerEnabled) {
  std::string text = "variables a\n";
  for (int k = 0; k < 70; ++k) text += "menu \"E" + std::to_string(k) + "\" _enable(a > " + std::to_string(k) + ") a = f(a)\n";
  load(text + "init a = one\n"); // only E0 is enabled
  // Walking with null outputs still advances the offset, which collects each entry's offset in
  // order.
  std::vector<int32_t> offsets;
  for (int32_t offset = -1; ZR_GetNextEntry(b.ctx, id, 'm', &offset, nullptr, nullptr, nullptr, nullptr) == 0;)
    offsets.push_back(offset);
  ASSERT_EQ(offsets.size(), 70u);
  // Only bit 0 is checked, since bit 1 carries the checkmark.
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offsets[0], 1, nullptr, 0) & 1, 1);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offsets[1], 1, nullptr, 0) & 1, 0);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offsets[63], 1, nullptr, 0) & 1, 0);
  // Past the 64 cached entries, the answer is exactly 1 even though a > 64 is false.
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offsets[64], 1, nullptr, 0), 1);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offsets[69], 1, nullptr, 0), 1);
}

// Step changes a and so leaves one undo step. Stop cancels, so the single Undo removes Step's step
// and leaves nothing to undo.
TEST_F(MenuTest, AMenuEntryRunsAsAnAction) {
  load("variables a\ninit a = one\nmenu \"Step\" a = f(a)\nmenu \"Stop\" a = halt(a)\n"
       "functions {@\nfunction a = halt(a)\n  cancel;\n@}\n");
  int32_t step = -1, stop = -1;
  ASSERT_EQ(ZR_GetNextEntry(b.ctx, id, 'm', &step, nullptr, nullptr, nullptr, nullptr), 0);
  stop = step;
  ASSERT_EQ(ZR_GetNextEntry(b.ctx, id, 'm', &stop, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZR_CanUndo(b.ctx, id), 0);
  EXPECT_EQ(ZR_ExecMenuCmd(&b.ctx, id, step), ZRRedraw);
  EXPECT_EQ(ZR_CanUndo(b.ctx, id), 1);
  EXPECT_EQ(ZR_ExecMenuCmd(&b.ctx, id, stop), 0); // cancelled: its frame is dropped
  EXPECT_EQ(ZR_Undo(&b.ctx, id), ZRRedraw);
  EXPECT_EQ(ZR_CanUndo(b.ctx, id), 0);
}

// The link line's two numbers are stored in words 2 and 3 of the import element. Its words are
// found at the document's library offset plus the entry's offset.
TEST_F(MenuTest, PastedTextWithALinkLineStoresTheLink) {
  load("variables a\ninit a = one\nimport \"Paste\" a = take(_xdata)\n"
       "functions {@\nfunction a = take(x)\n  a = x;\n@}\n");
  int32_t offset = -1;
  ASSERT_EQ(ZR_GetNextEntry(b.ctx, id, 'i', &offset, nullptr, nullptr, nullptr, nullptr), 0);
  const char text[] = "%ZR xdata \"real\"\r\n%ZR link 01 02\r\n5\r\n";
  EXPECT_EQ(ZR_Import(&b.ctx, id, offset, text, -1), ZRRedraw) << b.err;
  int32_t doc = 0;
  ASSERT_EQ(ZRGetLibOffset(b.ctx, id, &doc), 0);
  const int32_t *w = ZRGetElements(b.ctx) + doc + offset;
  EXPECT_EQ(w[2], 1);
  EXPECT_EQ(w[3], 2);
}

// With these two options, features 7 and 9 answer 0 while the listed ones answer 1. Feature 10 and
// any feature of an instance that was never loaded also answer 0.
TEST_F(MenuTest, TheUserInterfaceStatementDecidesTheHostsFeatures) {
  load("variables a\nuserinterface noplotchoice, noselectall\n");
  for (int32_t feature : {1, 2, 3, 5, 6, 8}) EXPECT_EQ(ZR_HasUIFeature(b.ctx, id, feature), 1) << feature;
  EXPECT_EQ(ZR_HasUIFeature(b.ctx, id, 7), 0);
  EXPECT_EQ(ZR_HasUIFeature(b.ctx, id, 9), 0);
  EXPECT_EQ(ZR_CanSelectAllSubPlots(b.ctx, id), 0);
  EXPECT_EQ(ZR_HasUIFeature(b.ctx, id, 10), 0);
  EXPECT_EQ(ZR_HasUIFeature(b.ctx, 99, 1), 0);
}

} // namespace
