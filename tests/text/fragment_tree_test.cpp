// The code-fragment tree reader: item records built from small libraries (parent, child count,
// type, flags), children, labels and fragment texts fetched again, and each structure error.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/text/xml_recorder.h"
#include "text/fragment_tree.h"

namespace {

// The null-ended list of data types: a data element's type attribute becomes its index here, so
// "graphics" gives 1 and "zrfile" gives 2, untyped data gives 0, and folders get -1.
const char *const kTypes[] = {"krn", "graphics", "zrfile", "zrscript", nullptr};

// A reader over one source text with its own work buffer.
struct Library {
  // The reader keeps pointers into source and work, which is why both are declared, and so built,
  // before it.
  std::string source;
  std::vector<uint16_t> work;
  XMLCFTParser reader;
  std::vector<XMLCFTItem> items;
  // Stays -1 until Build runs; after a failed build the reader sets it to 0.
  int32_t count = -1;

  // The buffer is sized in 16-bit units, hence workBytes / 2 elements for workBytes bytes.
  explicit Library(std::string text, int32_t workBytes = 4096, const char *const *types = kTypes)
      : source(std::move(text)), work(static_cast<size_t>(workBytes / 2)) {
    XMLCFTParserInit(&reader, source.data(), static_cast<int32_t>(source.size()), work.data(),
                     workBytes);
    XMLCFTSetDataTypes(&reader, types);
  }
  // The browser's two passes: count, then fill.
  int32_t Build(uint8_t defaultExpanded = 0) {
    // The first pass, with a null array and capacity 0, only counts the items; the second fills
    // exactly that many records. The code of the first failing pass is returned.
    int32_t rc = XMLCFTParseXML(&reader, defaultExpanded, nullptr, 0, &count);
    if (rc != 0) return rc;
    items.assign(static_cast<size_t>(count), XMLCFTItem{});
    return XMLCFTParseXML(&reader, defaultExpanded, items.data(), count, &count);
  }
  std::string Label(int32_t i) { return Fetch(&XMLCFTGetLabel, i); }
  std::string Data(int32_t i) { return Fetch(&XMLCFTGetData, i); }
  // Answers "#" and the code on failure, so the tables can expect an error as text: the data of a
  // folder gives "#23". The text comes back as 16-bit units, which xmltest::Units renders, with a
  // line feed shown as {A}.
  std::string Fetch(int32_t (*fn)(XMLCFTParser *, int32_t, const uint16_t **, int32_t *), int32_t i) {
    const uint16_t *text = nullptr;
    int32_t len = -1;
    int32_t rc = fn(&reader, i, &text, &len);
    if (rc != 0) return "#" + std::to_string(rc);
    return xmltest::Units(text, len);
  }
};

// A leaf at top level has parent -1 and childCount -1; "graphics" is index 1 of kTypes.
TEST(FragmentTree, OneTopLevelFragment) {
  Library lib("<tree><item><label>A</label><data type=\"graphics\">x</data></item></tree>");
  ASSERT_EQ(lib.Build(), 0);
  ASSERT_EQ(lib.count, 1);
  EXPECT_EQ(lib.reader.topLevelCount, 1);
  EXPECT_EQ(lib.items[0].parent, -1);
  EXPECT_EQ(lib.items[0].childCount, -1);
  EXPECT_EQ(lib.items[0].type, 1);
  EXPECT_EQ(lib.Label(0), "A");
  EXPECT_EQ(lib.Data(0), "x");
}

// Folders, nesting, inherited and overridden flags, links, types, prefixes and text forms.
const char kNested[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- code fragments -->\n"
    "<cf:tree xmlns:cf=\"urn:x\">\n"
    "  <item>\n"
    "    <label>Basics</label>\n"
    "    <subtree expanded=\"true\" href=\"help:basics\">\n"
    "      <item><label>Sum &amp; mean</label><data type=\"krn\">s = sum(x);\nm = mean(x);</data></item>\n"
    "      <item><label>Plot</label><data cf:type=\"graphics\"><![CDATA[plot(x, y, 'r<')]]></data></item>\n"
    "      <item><label>Empty folder</label><subtree/></item>\n"
    "    </subtree>\n"
    "  </item>\n"
    "  <item untrusted=\"true\">\n"
    "    <label>Documents</label>\n"
    "    <subtree>\n"
    "      <item><label>Slider</label><data type=\"zrfile\">variables: x</data></item>\n"
    "      <item untrusted=\"false\"><label>Script</label><data type=\"zrscript\"></data></item>\n"
    "    </subtree>\n"
    "  </item>\n"
    "  <item><label></label><data>disp(1)</data></item>\n"
    "</cf:tree>\n";

// Records follow document order, depth first: Basics 0 with its children 1–3, Documents 4 with
// 5–6, and the unnamed item 7. Untrusted is inherited by Slider but turned off again on Script.
// Expanded and hasLink come only from subtree attributes. The cf: prefix is accepted on type.
// Empty text, whether a folder's data, Script's empty data or item 7's empty label, gives code 23.
TEST(FragmentTree, NestedLibraryGivesExactRecords) {
  Library lib(kNested);
  ASSERT_EQ(lib.Build(), 0);
  ASSERT_EQ(lib.count, 8);
  EXPECT_EQ(lib.reader.topLevelCount, 3);
  const struct {
    int32_t parent, childCount, type;
    uint8_t untrusted, expanded, hasLink;
    const char *label, *data;
  } expected[] = {
      {-1, 3, -1, 0, 1, 1, "Basics", "#23"},
      {0, -1, 0, 0, 0, 0, "Sum & mean", "s = sum(x);{A}m = mean(x);"},
      {0, -1, 1, 0, 0, 0, "Plot", "plot(x, y, 'r<')"},
      {0, 0, -1, 0, 0, 0, "Empty folder", "#23"},
      {-1, 2, -1, 1, 0, 0, "Documents", "#23"},
      {4, -1, 2, 1, 0, 0, "Slider", "variables: x"},
      {4, -1, 3, 0, 0, 0, "Script", "#23"},
      {-1, -1, 0, 0, 0, 0, "#23", "disp(1)"},
  };
  for (int32_t i = 0; i < 8; ++i) {
    const auto &e = expected[i];
    const XMLCFTItem &it = lib.items[static_cast<size_t>(i)];
    EXPECT_EQ(it.parent, e.parent) << i;
    EXPECT_EQ(it.childCount, e.childCount) << i;
    EXPECT_EQ(it.type, e.type) << i;
    EXPECT_EQ(it.untrusted, e.untrusted) << i;
    EXPECT_EQ(it.expanded, e.expanded) << i;
    EXPECT_EQ(it.hasLink, e.hasLink) << i;
    EXPECT_EQ(lib.Label(i), e.label) << i;
    EXPECT_EQ(lib.Data(i), e.data) << i;
  }
  // Indices past the end or below zero also give 23.
  EXPECT_EQ(lib.Label(8), "#23");
  EXPECT_EQ(lib.Label(-1), "#23");
}

// A parent of -1 means the top level, and k counts from 0: {-1, 1, 4} gives Documents at 4. A k
// that is negative or past the end, a leaf, an empty folder or an unknown parent all answer -1.
TEST(FragmentTree, GetChildWalksTheOutline) {
  Library lib(kNested);
  ASSERT_EQ(lib.Build(), 0);
  const struct {
    int32_t parent, k, child;
  } cases[] = {
      {-1, 0, 0}, {-1, 1, 4}, {-1, 2, 7}, {-1, 3, -1}, {0, 0, 1}, {0, 2, 3},
      {0, 3, -1}, {3, 0, -1}, {4, 1, 6},  {1, 0, -1},  {-1, -1, -1}, {99, 0, -1},
  };
  for (auto &c : cases)
    EXPECT_EQ(XMLCFTGetChild(&lib.reader, c.parent, c.k), c.child) << c.parent << " " << c.k;
}

// Folders without an expanded attribute take the default: item 3 (<subtree/>) and item 4. An
// explicit "false" still wins over the default of 1.
TEST(FragmentTree, DefaultExpandedAppliesWhereNoAttributeSays) {
  Library lib(kNested);
  ASSERT_EQ(lib.Build(1), 0);
  EXPECT_EQ(lib.items[0].expanded, 1);
  EXPECT_EQ(lib.items[3].expanded, 1);
  EXPECT_EQ(lib.items[4].expanded, 1);
  Library closed(
      "<tree><item><label>F</label><subtree expanded=\"false\"></subtree></item></tree>");
  ASSERT_EQ(closed.Build(1), 0);
  EXPECT_EQ(closed.items[0].expanded, 0);
}

// A counting pass stores no records, so topLevelCount stays 0 and no child can be found.
TEST(FragmentTree, CountingParseAndSmallCapacity) {
  Library lib(kNested);
  int32_t count = -1;
  ASSERT_EQ(XMLCFTParseXML(&lib.reader, 0, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(lib.reader.topLevelCount, 0);
  EXPECT_EQ(XMLCFTGetChild(&lib.reader, -1, 0), -1);

  // Only the first three records are filled; the rest are counted, never written.
  std::vector<XMLCFTItem> items(4, XMLCFTItem{});
  items[3].parent = 77;
  // With room for three records, Basics keeps only the two children that fit (Empty folder would
  // be record 3), and its third child cannot be found.
  ASSERT_EQ(XMLCFTParseXML(&lib.reader, 0, items.data(), 3, &count), 0);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(lib.reader.itemArrayCount, 3);
  EXPECT_EQ(lib.reader.topLevelCount, 1);
  EXPECT_EQ(items[0].childCount, 2);
  EXPECT_EQ(items[3].parent, 77);
  EXPECT_EQ(XMLCFTGetChild(&lib.reader, 0, 2), -1);
}

// The parser fills its own fields and leaves both clientData words as the caller set them.
TEST(FragmentTree, ClientWordsAreLeftAlone) {
  Library lib(kNested);
  int32_t marker = 0;
  std::vector<XMLCFTItem> items(8, XMLCFTItem{});
  for (auto &it : items) it.clientData[0] = it.clientData[1] = &marker;
  int32_t count = 0;
  ASSERT_EQ(XMLCFTParseXML(&lib.reader, 0, items.data(), 8, &count), 0);
  for (auto &it : items) EXPECT_TRUE(it.clientData[0] == &marker && it.clientData[1] == &marker);
}

// The browser starts at 1024 bytes and doubles on 9 while the size is 16383 bytes or less.
TEST(FragmentTree, TooSmallWorkBufferAsksForALargerOne) {
  // The 700-byte label does not fit the 1024- or 2048-byte buffer (code 9) but fits in 4096. The
  // loop stops on any other code or once the size passes 16383, as the browser does.
  std::string label(700, 'L');
  std::string text = "<tree><item><label>" + label + "</label><data>x</data></item></tree>";
  int32_t bytes = 1024;
  int32_t rc = -1;
  std::vector<int32_t> tried;
  for (;;) {
    Library lib(text, bytes);
    tried.push_back(bytes);
    rc = lib.Build();
    if (rc != 9 || bytes > 16383) {
      if (rc == 0) {
        EXPECT_EQ(lib.Label(0), label);
      }
      break;
    }
    bytes *= 2;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tried, (std::vector<int32_t>{1024, 2048, 4096}));
  // Fetching a label through a buffer that is too small answers 9 as well, even without a Build.
  Library tiny(text, 1024);
  EXPECT_EQ(tiny.Label(0), "#9");
}

TEST(FragmentTree, NewItemCallbackReceivesLabels) {
  Library lib(kNested);
  std::string seen;
  XMLCFTSetNewItemCB(
      &lib.reader,
      [](int32_t i, const uint16_t *t, int32_t n, void *c) {
        *static_cast<std::string *>(c) += std::to_string(i) + ":" + xmltest::Units(t, n) + ";";
      },
      &seen);
  ASSERT_EQ(lib.Build(), 0);
  // The callback runs in both the counting and the filling pass, so seen holds the sequence twice
  // and only its first half is compared. The empty label of item 7 shows as "7:;".
  EXPECT_EQ(seen.substr(0, seen.size() / 2),
            "0:Basics;1:Sum & mean;2:Plot;3:Empty folder;4:Documents;5:Slider;6:Script;7:;");
}

struct BadCase {
  const char *what;
  std::string input;
  int32_t code;
};

// Wraps one leaf in pairs folders; the deepest label then sits under 2 * pairs + 3 open elements.
// Nest(6) gives 15, which is accepted, and Nest(7) gives 17, which fails with 4.
std::string Nest(int32_t pairs) {
  std::string s = "<tree>";
  for (int32_t i = 0; i < pairs; ++i) s += "<item><label>f</label><subtree>";
  s += "<item><label>x</label><data>y</data></item>";
  for (int32_t i = 0; i < pairs; ++i) s += "</subtree></item>";
  return s + "</tree>";
}

// A complete leaf, used to build inputs around it.
const char kItem[] = "<item><label>A</label><data>x</data></item>";

// The codes group by cause: 4 for a misplaced, unknown or badly attributed element or for nesting
// too deep, 5 for a broken or missing close, 6 for stray text, 12 for input cut short, and 20 for
// an error passed on from the XML parser.
TEST(FragmentTree, StructureErrorsStopTheBuild) {
  const BadCase cases[] = {
      {"data before label", "<tree><item><data>x</data><label>A</label></item></tree>", 4},
      {"data and subtree", "<tree><item><label>A</label><data>x</data><subtree/></item></tree>", 4},
      {"label in subtree", "<tree><item><label>A</label><subtree><label>B</label></subtree></item></tree>", 4},
      {"item in item", "<tree><item><item/></item></tree>", 4},
      {"root not tree", "<item><label>A</label><data>x</data></item>", 4},
      {"tree in tree", "<tree><tree/></tree>", 4},
      {"unknown element", "<tree><folder/></tree>", 4},
      {"bad expanded", "<tree><item><label>A</label><subtree expanded=\"yes\"/></item></tree>", 4},
      {"bad untrusted", "<tree><item untrusted=\"1\"><label>A</label><data>x</data></item></tree>", 4},
      {"type not in list", "<tree><item><label>A</label><data type=\"lisp\">x</data></item></tree>", 4},
      {"type is case-sensitive", "<tree><item><label>A</label><data type=\"KRN\">x</data></item></tree>", 4},
      {"blank after a comment counts as a child",
       "<tree><item><!-- c -->\n<label>A</label><data>x</data></item></tree>", 4},
      {"seventeen nested elements", Nest(7), 4},
      {"end tag does not match", "<tree><item><label>A</data></item></tree>", 5},
      {"item without data", "<tree><item><label>A</label></item></tree>", 5},
      {"label with two texts", "<tree><item><label>A<!-- c -->B</label><data>x</data></item></tree>", 5},
      {"end tag outside", "<tree></tree></tree>", 5},
      {"text in item", "<tree><item>oops<label>A</label><data>x</data></item></tree>", 6},
      {"text in tree", "<tree>oops</tree>", 6},
      {"text outside", std::string("<tree>") + kItem + "</tree>after", 6},
      {"file cut short", std::string("<tree>") + kItem, 12},
      {"parser error passed on", "<tree><item><label>&nbsp;</label></item></tree>", 20},
  };
  for (const BadCase &c : cases) {
    Library lib(c.input);
    EXPECT_EQ(lib.Build(), c.code) << c.what;
    // Whatever the failure, nothing of a partial build remains: the count is 0 and the top level
    // has no child.
    EXPECT_EQ(lib.count, 0) << c.what;
    EXPECT_EQ(XMLCFTGetChild(&lib.reader, -1, 0), -1) << c.what;
  }
}

TEST(FragmentTree, NestingUpToTheStackIsAccepted) {
  Library lib(Nest(6));  // tree, six folders (item, subtree), item, label: fifteen open elements
  ASSERT_EQ(lib.Build(), 0);
  EXPECT_EQ(lib.count, 7);
  EXPECT_EQ(lib.items[6].parent, 5);
  EXPECT_EQ(lib.Data(6), "y");
  // Depth far past the limit ends with the same code 4 as one level too deep.
  Library deep(Nest(5000));  // far beyond the stack: stopped cleanly
  EXPECT_EQ(deep.Build(), 4);
}

TEST(FragmentTree, TypesNeedAList) {
  // Without a type list, any type attribute is an error, yet untyped data still builds with type
  // 0.
  Library none("<tree><item><label>A</label><data type=\"krn\">x</data></item></tree>", 4096, nullptr);
  EXPECT_EQ(none.Build(), 4);
  Library untyped(std::string("<tree>") + kItem + "</tree>", 4096, nullptr);
  EXPECT_EQ(untyped.Build(), 0);
  EXPECT_EQ(untyped.items[0].type, 0);
}

TEST(FragmentTree, EmptyLibraryHasNoItems) {
  // Empty input, an empty tree, and a tree holding only a declaration and blanks all build to zero
  // items, not an error.
  for (const char *text : {"", "<tree/>", "<?xml version=\"1.0\"?>\n<tree>\n</tree>\n"}) {
    Library lib(text);
    EXPECT_EQ(lib.Build(), 0) << text;
    EXPECT_EQ(lib.count, 0) << text;
    EXPECT_EQ(XMLCFTGetChild(&lib.reader, -1, 0), -1) << text;
  }
}

// The sample library file: built, then every fragment fetched in any order.
TEST(FragmentTree, SampleLibraryFile) {
  // The file is read whole and in binary, so its bytes reach the reader unchanged; a 1024-byte
  // work buffer is enough for it.
  const std::string path = std::string(ZR_TEST_SOURCE_DIR) + "/fixtures/fragments.xml";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  Library lib(ss.str(), 1024);
  ASSERT_EQ(lib.Build(), 0);
  ASSERT_EQ(lib.count, 6);
  EXPECT_EQ(lib.reader.topLevelCount, 2);
  EXPECT_EQ(lib.Data(4), "x = linspace(0, 1);{A}plot(x, x.^2);");
  EXPECT_EQ(lib.Label(1), "Hello");
  EXPECT_EQ(lib.Data(1), "disp('hello')");
  EXPECT_EQ(lib.Label(5), "Caf{C3}{A9} <menu>");
  EXPECT_EQ(lib.items[5].type, 2);
  EXPECT_EQ(lib.items[3].childCount, 2);
  EXPECT_EQ(lib.items[3].hasLink, 1);
}

// A library saved with a UTF-8 byte-order mark reads like the same library without it.
TEST(FragmentTree, ByteOrderMarkIsNoText) {
  Library plain(kNested);
  // The three bytes are the UTF-8 byte-order mark placed before the same text.
  Library marked(std::string("\xEF\xBB\xBF") + kNested);
  ASSERT_EQ(plain.Build(), 0);
  ASSERT_EQ(marked.Build(), 0);
  ASSERT_EQ(marked.count, plain.count);
  for (int32_t i = 0; i < plain.count; ++i) {
    EXPECT_EQ(marked.Label(i), plain.Label(i)) << i;
    EXPECT_EQ(marked.Data(i), plain.Data(i)) << i;
  }
}

// Damaged copies of a library end with a code and never touch memory outside their buffers.
// The codes are pinned: how many copies end with each, so that a damage the reader starts to
// accept, or an error that changes its code, shows here.
TEST(FragmentTree, DamagedLibrariesEndWithTheirCodes) {
  std::string text = kNested;
  uint32_t seed = 99;
  std::map<int32_t, int32_t> codes;
  // Each of the 300 rounds keeps (round % 10 + 1) tenths of the text, e.g. round 13 keeps the
  // first 40 percent, and replaces one byte, chosen with a linear congruential step, with one of
  // eight characters. The work buffer cycles from 512 to 960 bytes in steps of 64.
  for (int32_t round = 0; round < 300; ++round) {
    std::string s = text.substr(0, text.size() * static_cast<size_t>(round % 10 + 1) / 10);
    seed = seed * 1103515245u + 12345u;
    if (!s.empty()) s[(seed >> 8) % s.size()] = "<>/&\"x \n"[(seed >> 20) % 8];
    Library lib(s, 512 + 64 * (round % 8));
    int32_t rc = lib.Build();
    ++codes[rc];
    // On success every label and data is fetched as well, so the fetch path also runs over damaged
    // input.
    for (int32_t i = 0; rc == 0 && i < lib.count; ++i) {
      lib.Label(i);
      lib.Data(i);
    }
  }
  std::string histogram;
  for (const auto &[code, count] : codes)
    histogram += std::to_string(code) + ":" + std::to_string(count) + " ";
  // std::map orders the codes ascending; the counts add up to the 300 rounds, and each entry is
  // written as code:count with a trailing space.
  EXPECT_EQ(histogram, "0:9 4:18 5:14 6:23 9:1 12:105 14:50 15:28 16:39 22:13 ");
}

}  // namespace
