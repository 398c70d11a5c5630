// The reader's syntax and errors, and the printer's forms, float format and error messages.
#include <gtest/gtest.h>

#include <string>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// Each quote prefix reads as a two-element list, so the printer shows (quote a) as 'a, but it
// shows (quote a b) as a plain list. #' reads as (function ...) and prints in that long form. A
// quote with no form after it fails in the reader.
TEST(LispReader, PrefixNotations) {
  static const LispCase kCases[] = {
      {"''a", "'a\n"},
      {"'(quote a)", "'a\n"},
      {"(car ''a)", "quote\n"},
      {"'`(a ,b ,@c)", "`(a ,b ,@c)\n"},
      {"(car '(comma-at x))", "comma-at\n"},
      {"'#'car", "(function car)\n"},
      {"'(quote a b)", "(quote a b)\n"},
      {"'", "Unexpected end of file\n"},
      {"(')", "Unexpected right parenthesis\n"},
  };
  ExpectCases(kCases);
}

// A dot followed by a list splices that list into the outer one, so '(a . (b c)) prints as (a b
// c). Exactly one form may follow a dot, and that form must come before the closing parenthesis. A
// ; comment ends at the newline.
TEST(LispReader, Lists) {
  static const LispCase kCases[] = {
      {"'(a . b)", "(a . b)\n"},
      {"'(a b . c)", "(a b . c)\n"},
      {"'(a . (b c))", "(a b c)\n"},
      {"'()", "nil\n"},
      {"'(() ())", "(nil nil)\n"},
      {"'(. a)", "Unexpected dot\n"},
      {"'(a . b c)", "A right parenthesis was expected\n"},
      {"'(a . )", "Unexpected right parenthesis\n"},
      {"'(a . . b)", "Unexpected dot\n"},
      {"'(a b", "Unexpected end of file\n"},
      {")", "Unexpected right parenthesis\n"},
      {".", "Unexpected dot\n"},
      {"'(1 (2 (3)) ((4)))", "(1 (2 (3)) ((4)))\n"},
      {"'(a;comment\n b)", "(a b)\n"},
  };
  ExpectCases(kCases);
}

// Integers wrap at 32 bits: 4294967297 is 2^32 + 1 and reads as 1. A sign alone, or a + before
// digits, makes a symbol rather than a number. Symbols keep their case, and a name made only of
// dots is refused unless it is escaped. A symbol that starts with # prints between bars.
TEST(LispReader, NumbersAndSymbols) {
  static const LispCase kCases[] = {
      {"-12", "-12\n"},
      {"'-", "-\n"},
      {"'+5", "+5\n"},
      {"1.25", "1.25\n"},
      {"-.5", "-0.5\n"},
      {"5.", "5.\n"},
      {".5", "0.5\n"},
      {"'...", "Invalid symbol made of unescaped dots\n"},
      {"'..", "Invalid symbol made of unescaped dots\n"},
      {"'|.|", ".\n"},
      {"(eq '|a b| 'a\\ b)", "t\n"},
      {"(eq 'Abc 'abc)", "nil\n"},
      {"'Abc", "Abc\n"},
      {"'a\\", "Uncomplete single escape sequence\n"},
      {"'|ab", "Unterminated multiple escape sequence\n"},
      {"'|a\\|b|", "a\\|b\n"},
      {"'1.2.3", "1.2.3\n"},
      {"'a#b", "a#b\n"},
      {"'#a", "|#a|\n"},
      {"4294967297", "1\n"},
      // A float's integer part keeps every digit a double holds: it never wraps at 32 bits.
      {"1000000000000.", "1.e12\n"},
      {"(= 4294967297.5 (+ (* 65536.0 65536) 1.5))", "t\n"},
      {"-98765432109.25", "-9.8765e10\n"},
      {"(floatp 12345678901234567890.)", "t\n"},
      {"'nil", "nil\n"},
      {"(symbolp '|nil|)", "t\n"},
  };
  ExpectCases(kCases);
}

// A backslash in a string may only come before a quote or a backslash, so \n is an error. A
// carriage return inside a string prints as a newline. A character name is matched as a prefix:
// #\newlinex gives the newline character followed by the symbol x, and #\s stays s.
TEST(LispReader, StringsAndCharacters) {
  static const LispCase kCases[] = {
      {"(length \"a\\\"b\")", "3\n"},
      {"\"a\\nb\"", "Invalid backslash sequence\n"},
      {"\"ab", "String without right quote\n"},
      {"\"a\\", "Invalid backslash sequence\n"},
      {"\"a\\\\b\"", "\"a\\b\"\n"},
      {"\"a\rb\"", "\"a\nb\"\n"},
      {"#\\space", "#\\ \n"},
      {"(eq #\\space (code-char 32))", "t\n"},
      {"#\\a", "#\\a\n"},
      {"'(#\\newlinex)", "(#\\\n x)\n"},
      {"#\\s", "#\\s\n"},
      {"#\\", "Unexpected end of file\n"},
      {"'(#\\( #\\))", "(#\\( #\\))\n"},
      {"   ; only a comment", ""},
      {"", ""},
      {"1 ; trailing", "1\n"},
  };
  ExpectCases(kCases);
}

// The 1 MB heap leaves room for 10000 nested conses, where the default 48 KB would not.
TEST(LispReader, DeepNestingDoesNotUseTheHostStack) {
  LispRunner lisp(1024 * 1024);
  const int depth = 10000;
  std::string open(depth, '('), close(depth, ')');
  // A deeply nested literal reads and evaluates; printing stops at depth 8.
  std::string source = "(car '" + open + "x" + close + ")";
  std::string expected = "(((((((((...)))))))))\n";
  EXPECT_EQ(lisp.Run(source), expected);
  // Each quote wraps the next form in a two-element (quote ...) list, so the outermost form has
  // length 2 whatever the depth.
  std::string quotes(depth, '\'');
  EXPECT_EQ(lisp.Run("(length '" + quotes + "a)"), "2\n");
  std::string printed = lisp.Run("'" + quotes + "a");
  // Only the tail is compared, because the printed run of quote marks is long; past the depth
  // limit the rest shows as '...
  EXPECT_EQ(printed.substr(printed.size() - 5), "'...\n");
  EXPECT_EQ(lisp.Run("'" + open), "Unexpected end of file\n");
  // The earlier end-of-file error stops only that run, and this form checks that the same
  // interpreter still evaluates afterwards.
  EXPECT_EQ(lisp.Run("(+ 1 2)"), "3\n");
}

// A 16 KB heap leaves too little symbol space for 400 distinct names, so the run stops at the
// first failure. A fresh run still works afterwards, and a single 128-character name is refused on
// its own.
TEST(LispReader, SymbolAreaOverflowIsAnError) {
  LispRunner lisp(16384);
  ASSERT_EQ(lisp.initStatus(), 0);
  std::string source;
  for (int i = 0; i < 400; ++i) source += "'sym" + std::to_string(i) + " ";
  std::string out = lisp.Run(source);
  EXPECT_NE(out.find("Not enough space for symbol"), std::string::npos) << out;
  EXPECT_EQ(lisp.Run("(+ 1 2)"), "3\n");
  EXPECT_EQ(lisp.Run("'" + std::string(128, 'a')), "Not enough space for symbol\n");
}

// prin1 writes its argument and then returns it, so the value appears twice. Past depth 8 every
// element prints as ..., which turns (9 (10)) into (... ...). Built-in functions print as
// #<s_name> and special forms as #<sf_name>.
TEST(LispPrinter, Objects) {
  static const LispCase kCases[] = {
      {"(prin1 '|a b|)", "|a b||a b|\n"},
      {"'|a(b|", "|a(b|\n"},
      {"'a\\\\b", "a\\\\b\n"},
      {"'(1 (2 (3 (4 (5 (6 (7 (8 (9 (10))))))))))", "(1 (2 (3 (4 (5 (6 (7 (8 (... ...)))))))))\n"},
      {"'(((((((((a b)))))))))", "(((((((((... ...)))))))))\n"},
      {"-2147483648", "-2147483648\n"},
      {"#'car", "#<s_car>\n"},
      {"#'quote", "#<sf_quote>\n"},
      {"'(1 . 1.5)", "(1 . 1.5)\n"},
      {"(cons 1 #'car)", "(1 . #<s_car>)\n"},
      {"(print \"q\\\"\")", "\"q\"\"\n\"q\"\"\n"},
  };
  ExpectCases(kCases);
}

// In these cases floats are rounded to at most four decimals, and a rounding can carry over, as
// 0.99999 becomes 1. Whole values keep a trailing dot. Values below 0.1 and large values such as
// 2000000000 switch to exponent form, while 1999999999.5 stays in fixed form.
TEST(LispPrinter, Floats) {
  static const LispCase kCases[] = {
      {"3.14159", "3.1416\n"},
      {"100.0", "100.\n"},
      {"0.001", "1.e-3\n"},
      {"0.05", "5.e-2\n"},
      {"(* 1.0 100000 100000 100000 100000)", "1.e20\n"},
      {"1.0", "1.\n"},
      {"2.5", "2.5\n"},
      {"0.0", "0.\n"},
      {"-1.5", "-1.5\n"},
      {"0.1", "0.1\n"},
      {"123456.789", "123456.789\n"},
      {"1999999999.5", "1999999999.5\n"},
      {"(* 2000000000 1.0)", "2.e9\n"},
      {"(/ 1.0 3)", "0.3333\n"},
      {"(/ 2.0 3)", "0.6667\n"},
      {"0.99999", "1.\n"},
      {"0.12346", "0.1235\n"},
      {"(/ 1.0 0)", "inf\n"},
      {"(/ -1.0 0)", "-inf\n"},
      {"0.00000123", "1.23e-6\n"},
      {"(expt 10.0 150)", "1.e150\n"},
  };
  ExpectCases(kCases);
}

TEST(LispPrinter, ErrorMessagesAndEndOfLine) {
  LispRunner lisp;
  EXPECT_EQ(lisp.Run("foo"), "Unknown variable 'foo'\n");
  // A null print callback drops all output, error messages included.
  ovk::OVKSetPrintCB(&lisp.ctx(), nullptr, nullptr, 1);
  EXPECT_EQ(lisp.Run("foo"), "");
  LispRunner crlf;
  ovk::OVKContext &ctx = crlf.ctx();
  // The runner's own callback and data are kept, so output still reaches the runner, and only the
  // line ending changes to \r\n.
  ovk::OVKSetPrintCB(&ctx, ctx.printCallback, ctx.printData, 2);
  EXPECT_EQ(crlf.Run("1 foo"), "1\r\nUnknown variable 'foo'\r\n");
  // Code 3, like any code past 39, has no text of its own and gives "Unknown error".
  EXPECT_STREQ(ovk::OVKErrorText(3), "Unknown error");
  EXPECT_STREQ(ovk::OVKErrorText(40), "Unknown error");
  EXPECT_STREQ(ovk::OVKErrorText(39), "Not implemented");
  EXPECT_STREQ(ovk::OVKErrorText(14), "Unterminated multiple escape sequence");
}

// (debug) dumps the function, macro, variable and property lists. A defmacro is stored as (name
// lambda args . body), and a property list as (symbol (key . value)).
TEST(LispPrinter, DumpLists) {
  LispRunner lisp;
  lisp.Run("(setq v 1) (_putprop 'v 'p 2) (defmacro m () 1)");
  std::string out = lisp.Run("(debug)");
  EXPECT_NE(out.find("Macro: ((m lambda nil 1))\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Var: ((v . 1))\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Prop: ((v (p . 2)))\n"), std::string::npos) << out;
  // rfind from position 0 checks that the dump begins with the function list.
  EXPECT_EQ(out.rfind("Fun: ((", 0), 0u) << out;
}

}  // namespace
}  // namespace lisptest
