// info, inmem, which, isglobal and iskeyword run through the machine: the version, the
// listings written and returned, where a name comes from, global links and reserved words.
#include "tests/builtins/extension_fixture.h"

namespace {

// Fixture whose tests compare what a command line prints, through output, with exact text;
// defineFunctions gives which, info('f'), info('m') and inmem something besides the built-ins to
// list.
class IntrospectionTest : public ExtensionTest {
protected:
  // Two functions and a method of class point in the command line's library.
  void defineFunctions() {
    // Three functions in one source: point::area is a method of class point, so info('f') lists
    // two entries, info('m') lists one and inmem lists all three in definition order.
    const char *src = "function y = sq(x)\n  y = x * x;\nfunction r = helper\n r = 1;\n"
                      "function a = point::area(p)\n a = 1;\n";
    int32_t lib = 0;
    // _cli is the prefix that which and the listings print before each of these names; lib
    // receives the library's index for the next call.
    ASSERT_EQ(KRN_AddLibrary(ctx, "_cli", -1, 1, &lib), 0);
    // An ASSERT failing inside this void helper returns only from the helper, so the calling test
    // goes on and fails at its own checks.
    ASSERT_EQ(KRN_AddUserFunctions(ctx, lib, src, static_cast<int32_t>(std::strlen(src)), 1, 0, 1, 0), 0);
  }
};

// A command line paired with the exact text it must write, for the table-driven tests below.
struct Shown {
  const char *line;
  const char *out;
};


TEST_F(IntrospectionTest, VersionSizesAndWords) {
  // iskeyword is case-sensitive and false for the empty string; with no argument it returns a list
  // of all 29 keywords, the first being break.
  const Shown cases[] = {
      {"info", "KRN 5.1\n"},
      {"v = info; disp(v)", "KRN 5.1\n"},
      {"info('s')", "int: 4 bytes\nptr: 4 bytes\n"},
      {"r = info('s'); disp(r.int + r.ptr)", "         8\n"},
      {"disp(iskeyword('while'))", "true\n"},
      {"disp(iskeyword('While'))", "false\n"},
      {"disp(iskeyword(''))", "false\n"},
      {"k = iskeyword(); disp(length(k))", "        29\n"},
      {"k = iskeyword(); disp(k{1})", "break\n"},
  };
  // The line is streamed into the failure message so the failing case can be found in the table.
  for (const Shown &c : cases) EXPECT_EQ(output(c.line), c.out) << c.line;
}

TEST_F(IntrospectionTest, VariablesOfTheCommandLine) {
  EXPECT_EQ(output("info('v')"), "No variable\n");
  // One variable of each kind listed below, created in this order; g is declared global before it
  // gets a value.
  ASSERT_EQ(run("a = [1 2 3; 4 5 6]; s.x = 1; l = {1,2}; c = 'ab'; z = 1+2i; t = true; global g; g = 3;"), 0);
  // Each kind has its own description, and a global shows only "(global)", not its size.
  EXPECT_EQ(output("info('v')"), "a (2x3)\ns (struct size=1)\nl (list length=2 size=48)\nc (char array ndim=2)\n"
                                 "z (1x1 complex)\nt (logical array ndim=2)\ng (global)\n");
  // r(7) is g, whose defined field is true because g was assigned after the global declaration.
  EXPECT_EQ(output("r = info('v'); disp(size(r)); disp(r(1).name); disp(r(7).defined)"),
            "         8         1\na\ntrue\n");
  EXPECT_EQ(output("info('g')"), "g\n");
  EXPECT_EQ(output("disp(isglobal('g'))"), "true\n");
  EXPECT_EQ(output("disp(isglobal('a'))"), "false\n");
  // isglobal gives false, not an error, for a name that exists nowhere.
  EXPECT_EQ(output("disp(isglobal('nothing'))"), "false\n");
}

TEST_F(IntrospectionTest, WhereNamesComeFrom) {
  defineFunctions();
  // which prefixes a variable with (var)/, a built-in with (native)/ and a user function with its
  // library; names are matched case-sensitively, so Sin is not found.
  const Shown cases[] = {
      {"x = 1; disp(which('x'))", "(var)/x\n"},
      {"disp(which('sin'))", "(native)/sin\n"},
      {"disp(which('intmax'))", "(native)/intmax\n"},
      {"disp(which('sq'))", "_cli/sq\n"},
      {"disp(isempty(which('nothing')))", "true\n"},
      {"disp(isempty(which('Sin')))", "true\n"},
  };
  for (const Shown &c : cases) EXPECT_EQ(output(c.line), c.out) << c.line;
}

TEST_F(IntrospectionTest, FunctionTableListings) {
  // Before defineFunctions, no user function exists yet.
  EXPECT_EQ(output("info('f')"), "No user function\n");
  defineFunctions();
  // The returned structs carry name, library, loaded and class; class is empty for a plain
  // function such as sq.
  const Shown cases[] = {
      {"info('f')", "_cli/sq\n_cli/helper\n"},
      {"info('m')", "_cli/point::area\n"},
      {"inmem", "_cli/sq\n_cli/helper\n_cli/point::area\n"},
      {"r = info('f'); disp(size(r)); disp(r(2).name); disp(r(2).library); disp(r(2).loaded)",
       "         2         1\nhelper\n_cli\ntrue\n"},
      {"r = info('m'); disp(r.class)", "point\n"},
      {"r = inmem; disp(size(r)); disp(isempty(r(1).class))", "         3         1\ntrue\n"},
      {"disp(class(info('l')))", "list\n"},
  };
  for (const Shown &c : cases) EXPECT_EQ(output(c.line), c.out) << c.line;
}

TEST_F(IntrospectionTest, NativeListings) {
  const std::string builtins = output("info('b')");
  // The built-in listing begins with abs, and each name is prefixed with KRN/.
  EXPECT_EQ(builtins.rfind("KRN/abs\n", 0), 0u);
  EXPECT_NE(builtins.find("KRN/intmax\n"), std::string::npos); // after a "!" marker: trusted
  EXPECT_NE(builtins.find("KRN/info u\n"), std::string::npos);    // in an "@" group: not trusted
  const std::string ops = output("info('o')");
  // The operator listing begins with ";" and ","; its fifth entry is "||".
  EXPECT_EQ(ops.rfind(";\n,\n", 0), 0u);
  EXPECT_EQ(output("r = info('o'); disp(r(5).name); disp(r(5).trusted)"), "||\ntrue\n");
  // Both listings are empty in this fixture, so nothing is printed.
  EXPECT_EQ(output("info('t')"), "");
  EXPECT_EQ(output("info('u')"), ""); // no running function at the command line
}

TEST_F(IntrospectionTest, FunctionsTheRunningFunctionCalls) {
  // outer calls sq twice and helper once; info('u') lists each called function once, in the order
  // of its first call.
  const char *src = "function r = outer(x)\n  a = sq(x);\n  b = helper;\n  c = sq(2);\n  info('u');\n"
                    "  r = info('u');\nfunction y = sq(x)\n  y = x * x;\nfunction r = helper\n r = 1;\n";
  int32_t lib = 0;
  ASSERT_EQ(KRN_AddLibrary(ctx, "_cli", -1, 1, &lib), 0);
  ASSERT_EQ(KRN_AddUserFunctions(ctx, lib, src, static_cast<int32_t>(std::strlen(src)), 1, 0, 1, 0), 0);
  // The first two lines come from the statement info('u') inside outer; the rest are the length of
  // the returned list and its second entry.
  EXPECT_EQ(output("u = outer(3); disp(length(u)); disp(u{2})"), "sq\nhelper\n         2\nhelper\n");
}

TEST_F(IntrospectionTest, BadOptions) {
  const struct {
    const char *line;
    int32_t code;
  } cases[] = {
      {"info('')", KRNErrUnknownOption}, {"info('x')", KRNErrUnknownOption},
      {"info('I')", KRNErrUnknownOption},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.line), c.code) << c.line;
  // Non-string arguments fail; only a nonzero code is checked here.
  EXPECT_NE(run("which(3)"), 0);
  EXPECT_NE(run("iskeyword({1})"), 0);
}

} // namespace
