// Menu, import, export and figure entries as the host sees them: their listing (titles,
// submenus, separators, alternatives), their enabled and checked flags from the document's
// expressions (per language, with `_param`, refreshed when variables or the host's stamp
// change), running an entry with its arguments, switching languages, and offsets from the host
// that name no entry.
#include "tests/document/document_fixture.h"

#include <climits>

namespace {

constexpr const char *kFunctions = "functions {@\n"
                                   "function a = f(a)\n  a = a + 1;\n"
                                   "function a = one\n  a = 1;\n"
                                   "function r = rec(a, k, p)\n  r = [a, k, p];\n"
                                   "function draw\n  plot(1:3);\n"
                                   "@}\n"
                                   "figure \"Plot\"\ndraw draw\n";

class EntryTest : public ::testing::Test {
protected:
  DocBlock b;
  int32_t id = -1;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }
  void load(const std::string &text) {
    ASSERT_EQ(b.load(text + kFunctions, &id), 0) << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  }
  // The listing of a kind: labels, "-" for separators, "[title]", "{submenu" and "}".
  std::string listing(int32_t kind, bool submenus = true, bool titles = true) {
    std::string s;
    for (int32_t offset = -1, guard = 0; guard < 200; ++guard) {
      const char *text = nullptr;
      int32_t n = 0;
      uint8_t sub = 0, title = 0;
      if (ZR_GetNextEntry(b.ctx, id, kind, &offset, &text, &n, submenus ? &sub : nullptr,
                          titles ? &title : nullptr) != 0)
        break;
      const std::string label = text ? std::string(text, static_cast<size_t>(n)) : "";
      s += title ? "[" + label + "]" : sub ? (text ? "{" + label : "}") : text ? label : "-";
      s += " ";
    }
    return s;
  }
  // The offset of the entry of a kind with that label.
  int32_t entry(int32_t kind, const std::string &label) {
    for (int32_t offset = -1;;) {
      const char *text = nullptr;
      int32_t n = 0;
      uint8_t sub = 0, title = 0;
      if (ZR_GetNextEntry(b.ctx, id, kind, &offset, &text, &n, &sub, &title) != 0) return INT_MIN;
      if (text && !title && std::string(text, static_cast<size_t>(n)) == label) return offset;
    }
  }
  int32_t flags(const std::string &label, int32_t stamp = 1) {
    return ZR_GetMenuEntryFlags(b.ctx, id, entry('m', label), stamp, nullptr, 0);
  }
  std::vector<double> value(const char *name) { return storedMatrix(b.ctx, id, nameIdOf(b.ctx, name)); }
};

TEST_F(EntryTest, ListingsOfEachKind) {
  struct Case {
    const char *document;
    int32_t kind;
    bool submenus, titles;
    const char *expected;
  };
  const Case cases[] = {
      // Menus with titles, submenus and separators that never lead, trail or repeat.
      {"variables a\nbeginmenu \"M\"\nmenu \"A\" a = f(a)\nbeginsubmenu \"S\"\nmenu \"B\" a = f(a)\n"
       "separator\nendsubmenu\nseparator\nmenu \"C\" a = f(a)\nendmenu\n",
       'm', true, true, "[M] A {S B } C "},
      // A submenu without entries is skipped whole.
      {"variables a\nbeginmenu \"M\"\nmenu \"A\" a = f(a)\nbeginsubmenu \"S\"\nseparator\nendsubmenu\n"
       "endmenu\nbeginmenu \"N\"\nmenu \"B\" a = f(a)\nendmenu\n",
       'm', true, true, "[M] A [N] B "},
      // Without submenus asked for, their markers and further titles read as separators (one
      // where several meet).
      {"variables a\nbeginmenu \"M\"\nmenu \"A\" a = f(a)\nbeginsubmenu \"S\"\nmenu \"B\" a = f(a)\nendsubmenu\n"
       "endmenu\nbeginmenu \"N\"\nmenu \"C\" a = f(a)\nendmenu\n",
       'm', false, false, "A - B - C "},
      // Entries before any title come under "Settings".
      {"variables a\nmenu \"A\" a = f(a)\nmenu \"B\" a = f(a)\n", 'm', true, true, "[Settings] A B "},
      // Imports for a menu list only labelled ones; 'I' lists every import element.
      {"variables a\nimport \"P\" a = f(a)\nimport \"\" a = f(a)\nimport \"Q\" a = f(a)\n", 'i', true, true, "P Q "},
      {"variables a\nimport \"P\" a = f(a)\nimport \"\" a = f(a)\nimport \"Q\" a = f(a)\n", 'I', true, true, "P  Q "},
      {"variables a\nexport \"X\" a = f(a)\nseparator\nexport \"Y\" a = f(a)\n", 'e', true, true, "X - Y "},
      {"variables a\n", 'f', true, true, "Plot "},
      {"variables a\n", 'm', true, true, ""},
  };
  for (const Case &c : cases) {
    load(c.document);
    EXPECT_EQ(listing(c.kind, c.submenus, c.titles), c.expected) << c.document;
    ASSERT_EQ(ZR_TerminateZRFile(&b.ctx, id), 0);
  }
}

TEST_F(EntryTest, FlagsFollowTheExpressionsTheStampAndTheVariables) {
  load("variables a\ninit a = one\n"
       "beginmenu \"M\"\n"
       "menu \"Up\" _enable(a < 3) _checkmark(a == 2) a = f(a)\n"
       "menu \"Never\" _enable(0) a = f(a)\n"
       "menu \"Plain\" a = f(a)\n"
       "endmenu\n");
  EXPECT_EQ(flags("Up"), 1);
  EXPECT_EQ(flags("Never"), 0);
  EXPECT_EQ(flags("Plain"), 1);
  ASSERT_EQ(ZR_ExecMenuCmd(&b.ctx, id, entry('m', "Up")), ZRRedraw) << b.err;
  EXPECT_EQ(flags("Up"), 3); // a == 2: enabled and checked
  ASSERT_EQ(ZR_ExecMenuCmd(&b.ctx, id, entry('m', "Up")), ZRRedraw) << b.err;
  EXPECT_EQ(flags("Up"), 0); // a == 3
  // An undo outside the entries keeps the cache until the host's stamp changes.
  ASSERT_EQ(ZR_Undo(&b.ctx, id), ZRRedraw);
  EXPECT_EQ(flags("Up", 2), 3);
}

TEST_F(EntryTest, EachLanguageHasItsOwnEntriesAndFlags) {
  load("variables a\ninit a = one\n"
       "beginlanguage \"English;en\"\nbeginmenu \"Menu\"\n"
       "menu \"On\" _enable(a > 0) a = f(a)\nmenu \"Off\" _enable(a < 0) a = f(a)\nendmenu\nendlanguage\n"
       "beginlanguage \"Deutsch;de\"\nbeginmenu \"Menü\"\n"
       "menu \"Aus\" _enable(a < 0) a = f(a)\nmenu \"Ein\" _checkmark(1) _enable(a > 0) a = f(a)\nendmenu\n"
       "endlanguage\n");
  ASSERT_EQ(ZR_SetLanguageByName(b.ctx, id, "en", -1), 0);
  EXPECT_EQ(listing('m'), "[Menu] On Off ");
  EXPECT_EQ(flags("On"), 1);
  EXPECT_EQ(flags("Off"), 0);
  ASSERT_EQ(ZR_SetLanguageByName(b.ctx, id, "DEUTSCH", -1), ZRLanguageChanged);
  EXPECT_EQ(listing('m'), "[Menü] Aus Ein ");
  EXPECT_EQ(flags("Aus", 2), 0);
  EXPECT_EQ(flags("Ein", 2), 3);
  // The host's language menu shows the current language checked.
  int32_t en = -1, de = -1;
  ASSERT_EQ(ZR_GetNextLanguage(b.ctx, id, &en, nullptr, nullptr, nullptr, nullptr), 0);
  de = en;
  ASSERT_EQ(ZR_GetNextLanguage(b.ctx, id, &de, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, de, 2, nullptr, 0), 3);
  EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, en, 2, nullptr, 0), 1);
}

TEST_F(EntryTest, SwitchingLanguagesRunsTheInitHandlersOfTheNewOne) {
  load("variables a, b\ninit a = one\n"
       "beginlanguage \"English;en\"\ninit b = one\nendlanguage\n"
       "beginlanguage \"Deutsch;de\"\ninit b = two\nendlanguage\n"
       "functions {@\nfunction b = two\n  b = 2;\n@}\n");
  int32_t first = -1, second = -1;
  ASSERT_EQ(ZR_GetNextLanguage(b.ctx, id, &first, nullptr, nullptr, nullptr, nullptr), 0);
  second = first;
  ASSERT_EQ(ZR_GetNextLanguage(b.ctx, id, &second, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZR_SetLanguage(&b.ctx, id, second), ZRLanguageChanged) << b.err;
  EXPECT_EQ(value("b"), std::vector<double>{2});
  EXPECT_EQ(ZR_SetLanguage(&b.ctx, id, second), 0);
  ASSERT_EQ(ZR_SetLanguage(&b.ctx, id, first), ZRLanguageChanged) << b.err;
  EXPECT_EQ(value("b"), std::vector<double>{1});
  // An offset that is no language changes nothing.
  EXPECT_EQ(ZR_SetLanguage(&b.ctx, id, 0), ZRErrUndefElement);
  EXPECT_EQ(ZR_SetLanguage(&b.ctx, id, first + 1), ZRErrUndefElement);
  int32_t current = 0;
  ASSERT_EQ(ZR_GetLanguage(b.ctx, id, &current, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(current, first);
}

TEST_F(EntryTest, EntriesTakingTheParameterNeedASelectedSubplot) {
  load("variables a, r\ninit a = one\n"
       "menu \"Rec\" r = rec(a, 7, _param)\nmenu \"Step\" _enable(a > 0) a = f(a)\n");
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1, 2), 0); // two subplots, none selected
  EXPECT_EQ(flags("Rec"), 0);
  EXPECT_EQ(flags("Step"), 1);
  int32_t offset = entry('m', "Rec");
  EXPECT_EQ(DoesEntryUseParam(b.ctx, id, 'm', offset), 1);
  EXPECT_EQ(DoesEntryUseParam(b.ctx, id, 'm', entry('m', "Step")), 0);
  offset = -1;
  EXPECT_EQ(DoesNextEntryUseParam(b.ctx, id, 'm', &offset), 1);
  EXPECT_EQ(DoesNextEntryUseParam(b.ctx, id, 'm', &offset), 0);
  EXPECT_EQ(DoesNextEntryUseParam(b.ctx, id, 'm', &offset), 0); // at the end

  // With subplot 0 selected and its parameter set, the entry runs with its arguments.
  ASSERT_EQ(KRN_PushReal(ZR_GetKRNPtr(b.ctx), 5), 0);
  ASSERT_EQ(ZRSetSubplotParam(b.ctx, id, 0), 0);
  ZRSetSubPlotSelection(b.ctx, id, 1, 0);
  EXPECT_EQ(flags("Rec", 2), 1);
  ASSERT_EQ(ZR_ExecMenuCmd(&b.ctx, id, entry('m', "Rec")), ZRRedraw) << b.err;
  EXPECT_EQ(value("r"), (std::vector<double>{1, 7, 5}));
}

TEST_F(EntryTest, OffsetsThatNameNoEntryAreRefused) {
  load("variables a\ninit a = one\nmenu \"Step\" a = f(a)\nexport \"Out\" _xdata = f(a)\n"
       "import \"In\" a = f(_xdata)\n");
  const int32_t step = entry('m', "Step");
  for (int32_t offset : {-5, INT_MIN, INT_MAX, step + 1, step + 2, 1 << 28}) {
    EXPECT_EQ(ZR_ExecMenuCmd(&b.ctx, id, offset), ZRErrUndefElement) << offset;
    EXPECT_EQ(ZR_GetMenuEntryFlags(b.ctx, id, offset, 1, nullptr, 0), 1) << offset;
    EXPECT_EQ(ZR_Import(&b.ctx, id, offset, "1", -1), ZRErrUndefElement) << offset;
    char *text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(ZR_Export(&b.ctx, id, offset, -1, &text, &length), ZRErrUndefElement) << offset;
    EXPECT_EQ(DoesEntryUseParam(b.ctx, id, 'm', offset), 0) << offset;
    int32_t walk = offset;
    if (offset >= 0) {
      EXPECT_EQ(ZR_GetNextEntry(b.ctx, id, 'm', &walk, nullptr, nullptr, nullptr, nullptr), ZRNoMoreElements)
          << offset;
    }
  }
  EXPECT_EQ(ZR_ExecMenuCmd(&b.ctx, id, entry('e', "Out")), ZRErrUndefElement); // an export is no menu entry
  EXPECT_EQ(value("a"), std::vector<double>{1});
  EXPECT_EQ(ZR_CanUndo(b.ctx, id), 0);
}

} // namespace
