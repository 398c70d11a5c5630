// Tests of the statement compiler: statement splitting, keywords, function headers, command
// syntax, default arguments, expression mode and the errors of each.
#include "tests/compiler/statement_test_support.h"

namespace {

using StatementTest = StatementCompilerTest;

TEST_F(StatementTest, Smoke) {
  vars({"x", "a", "b"});
  for (const char *t : {"", "x", "x;", "a = 1, b = 2;", "if x, a = 1; else b = 2; end", "for i = 1:10, end",
                        "while 1, end", "format long", "try, x; catch, end"}) {
    CompileResult r = statements(t);
    printf("%s -> %d %s\n", t, r.rc, wordList(r.words).c_str());
  }
  CompileResult f = function("function r = f(a, b=a+1)\n r = a + b;\n");
  printf("fn -> %d %s\n", f.rc, wordList(f.words).c_str());
}

} // namespace
