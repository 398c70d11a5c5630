// help and lookfor over in-memory files served by a "+readlib" hook: usage, help from a
// library source and from help files (plain, markup and block comments), the fall-back order
// of the files, and lookfor's link lines.
#include <map>

#include "tests/builtins/extension_fixture.h"

namespace {

// In-memory files for the "+readlib" hook, keyed by name, a dot and suffix; the fixture passes its
// own member as user data, so the map lives as long as the test.
struct Files {
  std::map<std::string, std::string> text; // "name.suffix" -> contents
};

// Serves a file from Files: an unknown key gives KRNErrLibraryNotFound; a null buffer only reports
// the length in len, and a buffer shorter than the text gives KRNErrDataOverflow before anything
// is copied. No terminator is written.
int32_t readFile(KRNContext *, const char *name, const char *suffix, const char *, uint8_t *buffer, int32_t bufSize,
                 int32_t *len, int32_t *firstLine, uint8_t *remote, void *userData) {
  const Files *files = static_cast<const Files *>(userData);
  const auto it = files->text.find(std::string(name) + "." + suffix);
  if (it == files->text.end()) return KRNErrLibraryNotFound;
  *firstLine = 1;
  *remote = 0;
  const int32_t n = static_cast<int32_t>(it->second.size());
  *len = n;
  if (buffer == nullptr) return 0;
  if (n > bufSize) return KRNErrDataOverflow;
  std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
  return 0;
}

class HelpTest : public ExtensionTest {
protected:
  Files files;
  // Only the first record is filled; the second stays zeroed.
  KRNXFnStruct hooks[2] = {};

  void SetUp() override {
    ExtensionTest::SetUp();
    hooks[0] = hookRecord("+readlib", KRNHookFunction(readFile), &files);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, hooks, 1), 0);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNHelpFunctionTable(), 0), 0);
  }
};

// A library with a documented and an undocumented function, and two help files.
void addFiles(Files &files) {
  // sq carries comment lines after its header, cube none, so cube's help has to come from
  // mylib.hlp.
  files.text["mylib.krl"] = "function y = sq(x)\n% Squares x.\n% Multiplies x by itself.\n  y = x * x;\n"
                            "function y = cube(x)\n  y = x^3;\n";
  // The entries cover an inline comment (sin), an operator (||), "%=" markup (cos), a block
  // comment with blank lines (tan) and a name with no comment (bare); the "//" line and the text
  // inside the last block must not be taken as entries.
  files.text["KRN.hlp"] = "sin % Sine.\n% Sine of each element.\n\n|| % Or.\n% Logical or with short circuit.\n\n"
                          "cos\n%=Cosine\n% Markup here.\n\ntan\n/*\nTangent.\n\n\nOf x.\n*/\nbare\n\n"
                          "// not a header\n/*\ninside a block\n*/\n";
  files.text["mylib.hlp"] = "cube % Cube of x.\n% Third power of x.\nsq % Squares x.\n% Multiplies x by itself.\n";
  files.text["other.hlp"] = "misc % Miscellany.\n";
}

struct Written {
  const char *line;
  // Each record is the stream number, a colon and the text, closed by '|'; help's markup goes to
  // stream 4.
  const char *log; // every write as "fd:text|"
};

TEST_F(HelpTest, UsageAndUnknownNames) {
  // As a statement help writes text; as a value it gives true for usage or a found name and false
  // for an unknown one.
  const Written cases[] = {
      {"help", "1:Type \"help fn\" to get help on function fn or \"help 'op'\" to get help on operator op.|1:\n|"
               "1:Type \"lookfor str\" to get a list of functions whose short description contains \"str\".|1:\n|"},
      {"b = help; disp(b)", "1:true|1:\n|"},
      {"help('nosuchname')", "1:Sorry, no help about |1:nosuchname|1:\n|"},
      {"b = help('nosuchname'); disp(b)", "1:false|1:\n|"},
  };
  for (const Written &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line;
    EXPECT_EQ(log.text, c.log) << c.line;
  }
}

TEST_F(HelpTest, HelpFromSourcesAndFiles) {
  addFiles(files);
  ASSERT_EQ(run("use mylib"), 0);
  // 'Sin' is not found: names match case-sensitively, while 'bare' counts as found though no help
  // text is written.
  const Written cases[] = {
      {"help('sq')", "1: Squares x.|1:\n|1: Multiplies x by itself.|1:\n|1:\n|"},
      {"help('sin')", "1: Sine.|1:\n|1: Sine of each element.|1:\n|1:\n|"},
      {"help('cos')", "4:=Cosine|4:\n|4: Markup here.|4:\n|4:\n|"},
      {"help('tan')", "1:Tangent.|1:\n|1:\n|1:Of x.|1:\n|1:\n|"},           // empty lines made one
      {"help('cube')", "1: Cube of x.|1:\n|1: Third power of x.|1:\n|1:\n|"}, // its library's help file
      {"help('misc')", "1: Miscellany.|1:\n|1:\n|"},                          // "KRN", then "other"
      {"help('bare')", "1:Sorry, no help about |1:bare|1:\n|"},               // an entry without comment
      {"help('inside')", "1:Sorry, no help about |1:inside|1:\n|"},
      {"help('//')", "1:Sorry, no help about |1://|1:\n|"},
      {"b = help('bare'); disp(b)", "1:true|1:\n|"},
      {"b = help('cube'); disp(b)", "1:true|1:\n|"},
      {"b = help('Sin'); disp(b)", "1:false|1:\n|"},
  };
  for (const Written &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line;
    EXPECT_EQ(log.text, c.log) << c.line;
  }
}

TEST_F(HelpTest, LookforWritesEachLinkOnce) {
  addFiles(files);
  ASSERT_EQ(run("use mylib"), 0);
  // lookfor matches case-insensitively ('SHORT' finds "short circuit"), and sq gets one link
  // although its text appears both in mylib.krl and in mylib.hlp.
  const Written cases[] = {
      {"lookfor('SHORT')", "4:##[[help:oror|||]]## Logical or with short circuit.|"},
      {"lookfor('cube')", "4:##[[help:cube|cube]]## Third power of x.|"},
      {"lookfor('x')", "4:##[[help:sq|sq]]## Multiplies x by itself.|4:##[[help:cube|cube]]## Third power of x.|"},
      {"lookfor('nothing at all')", ""},
  };
  for (const Written &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line;
    EXPECT_EQ(log.text, c.log) << c.line;
  }
  // A numeric argument fails with KRNErrWrongArgTypes.
  EXPECT_EQ(run("lookfor(3)"), KRNErrWrongArgTypes);
}

struct Scan {
  const char *text;
  int32_t afterHeader;
  int32_t firstMarker;
};

TEST(HelpScanners, HeadersAndMarkers) {
  // In the first case the header "function y = f(x)\n" has 18 characters, so both scanners stop at
  // 18. "..." continues the header and blank lines are skipped (29). In "function f // note\n"
  // names end at the comment, at 11, and the header at 19. Without a newline both give the length,
  // 10.
  const Scan cases[] = {
      {"function y = f(x)\n% help\n", 18, 18},
      {"function y = f(a, ...\n  b)\n\n\n% help\n", 29, 29},
      {"function f // note\n", 19, 11},
      {"function f", 10, 10},
  };
  for (const Scan &c : cases) {
    const int32_t n = static_cast<int32_t>(std::strlen(c.text));
    EXPECT_EQ(SkipFunHeader(c.text, n), c.afterHeader) << c.text;
    EXPECT_EQ(SkipFunNames(c.text, n), c.firstMarker) << c.text;
  }
  // The indented and % lines are not headers; "Point::norm" splits into class and name, and the
  // block comment hides "hidden".
  const char *file = "  indented\n% comment\nPoint::norm % N.\n/*\nhidden\n*/\nlast";
  const int32_t n = static_cast<int32_t>(std::strlen(file));
  int32_t pos = 0, nameLen = 0, clsLen = 0;
  const char *name = nullptr, *cls = nullptr;
  ASSERT_EQ(FindNextFunctionHeaderInHlpFile(file, n, &pos, &name, &nameLen, &cls, &clsLen), 1);
  EXPECT_EQ(std::string(name, nameLen), "norm");
  EXPECT_EQ(std::string(cls, clsLen), "Point");
  // Moves pos past the end of norm's line before scanning again.
  pos = static_cast<int32_t>(std::strchr(file + pos, '\n') - file) + 1;
  ASSERT_EQ(FindNextFunctionHeaderInHlpFile(file, n, &pos, &name, &nameLen, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(name, nameLen), "last");
  pos = n;
  // At the end of the text no header is found and 0 is returned.
  EXPECT_EQ(FindNextFunctionHeaderInHlpFile(file, n, &pos, &name, &nameLen, nullptr, nullptr), 0);
}

} // namespace
