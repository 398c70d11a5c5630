// Built-ins on arrays, strings, characters, sequences and streams.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// A list of dimensions makes an array that prints as #<array>, while an integer makes a vector
// that prints as #(...). aref needs exactly one index per dimension. In a 2×3 array, row-major
// index 5 is the last cell, (1 2). A rank-0 array holds one cell. Dimensions whose product
// overflows end in "Unknown error".
TEST(LispSequences, Arrays) {
  static const LispCase kCases[] = {
      {"(setq a (make-array '(2 3))) (list (array-rank a) (array-total-size a))", "#<array>\n(2 6)\n"},
      {"(setq a (make-array '(2 3))) (_set-aref a 1 2 'x) (aref a 1 2)", "#<array>\nx\nx\n"},
      {"(setq a (make-array '(2 3))) (aref a 2 0)", "#<array>\nIndex out of range 'aref'\n"},
      {"(setq a (make-array '(2 3))) (aref a 1)", "#<array>\nToo few arguments 'aref'\n"},
      {"(setq a (make-array '(2 3))) (aref a 1 1 1)", "#<array>\nToo many arguments 'aref'\n"},
      {"(setq a (make-array '(2 3))) (row-major-aref a 5)", "#<array>\nnil\n"},
      {"(setq a (make-array '(2 3))) (array-dimensions a)", "#<array>\n(2 3)\n"},
      {"(make-array 3)", "#(nil nil nil)\n"},
      {"(setq v (make-array 3)) (_set-eltvec v 0 1.5) v", "#(nil nil nil)\n1.5\n#(1.5 nil nil)\n"},
      {"(setq a (make-array '())) (list (array-rank a) (array-total-size a) (aref a))",
       "#<array>\n(0 1 nil)\n"},
      {"(make-array '(2 x))", "Bad argument type\n"},
      {"(make-array '(65536 65536 65536 65536))", "Unknown error\n"},
      {"(make-array -1)", "Bad argument\n"},
      {"(make-array '(2 . 3))", "Invalid dotted list\n"},
      {"(aref 5 0)", "Bad argument type 'aref'\n"},
      {"(aref (make-array 2) 'a)", "Bad argument type 'aref'\n"},
      {"(_set-aref (make-array 2) 0)", "Too few arguments 'aref'\n"},
      {"(_eltvec (make-array '(2 2)) 0)", "Bad argument type 'elt'\n"},
      {"(array-has-fill-pointer-p (make-array 2))", "nil\n"},
      {"(setq v (make-array 4)) (_set-fill-pointer v 2) (list (length v) (fill-pointer v)) v",
       "#(nil nil nil nil)\n2\n(4 2)\n#(nil nil)\n"},
      {"(_set-fill-pointer (make-array 2) 3)", "Index out of range 'fill-pointer'\n"},
      {"(fill-pointer (make-array 2))", "Bad argument type 'fill-pointer'\n"},
      {"(vectorp (make-array 2))", "t\n"},
      {"(arrayp (make-array '(1 1)))", "t\n"},
  };
  ExpectCases(kCases);
}

// make-string fills with spaces. After the fill pointer is set to 1, aref still reaches index 1
// and returns a space, while _eltvec refuses it as out of range. subseq checks both bounds against
// the length, and coerce turns a list of characters into a string and back.
TEST(LispSequences, Strings) {
  static const LispCase kCases[] = {
      {"(make-string 2)", "\"  \"\n"},
      {"(setq s (make-string 2)) (_set-fill-pointer s 1) (length s)", "\"  \"\n1\n1\n"},
      {"(setq s (make-string 2)) (_set-fill-pointer s 1) (aref s 1)", "\"  \"\n1\n#\\ \n"},
      {"(setq s (make-string 2)) (_set-fill-pointer s 1) (_eltvec s 1)",
       "\"  \"\n1\nIndex out of range 'elt'\n"},
      {"(setq s (make-string 2)) (_set-aref s 0 #\\a) s", "\"  \"\n#\\a\n\"a \"\n"},
      {"(_set-aref (make-string 1) 0 5)", "Bad argument type 'aref'\n"},
      {"(subseq \"hello\" 1 3)", "\"el\"\n"},
      {"(subseq '(a b c) 1)", "(b c)\n"},
      {"(subseq \"ab\" 3)", "Index out of range\n"},
      {"(subseq '(a b) 0 3)", "Index out of range\n"},
      {"(subseq \"ab\" 0 'x)", "Bad argument type\n"},
      {"(copy-seq \"abc\")", "\"abc\"\n"},
      {"(subseq (vector-like) 0)", "Unknown function 'vector-like'\n"},
      {"(setq v (make-array 3)) (_set-eltvec v 1 'b) (subseq v 1)", "#(nil nil nil)\nb\n#(b nil)\n"},
      {"(coerce \"ab\" 'list)", "(#\\a #\\b)\n"},
      {"(coerce '(#\\a) 'string)", "\"a\"\n"},
      {"(coerce nil 'string)", "\"\"\n"},
      {"(coerce 5 'string)", "Illegal coercion 'coerce'\n"},
      {"(coerce '(1) 'string)", "Illegal coercion 'coerce'\n"},
      {"(coerce \"a\" 'vector)", "Unknown type 'coerce'\n"},
      {"(string< \"ab\" \"abc\")", "t\n"},
      {"(string= 'abc \"abc\")", "t\n"},
      {"(string= nil \"nil\")", "t\n"},
      {"(string> \"b\" \"a\")", "t\n"},
      {"(string/= \"a\" \"a\")", "nil\n"},
      {"(string<= \"a\" \"a\")", "t\n"},
      {"(string 'abc)", "\"abc\"\n"},
      {"(string #\\x)", "\"x\"\n"},
      {"(string \"x\")", "Bad argument type\n"},
      {"(stringcat \"ab\" \"\" \"cd\")", "\"abcd\"\n"},
      {"(stringcat)", "\"\"\n"},
      {"(stringcat \"a\" 'b)", "Bad argument type\n"},
      {"(length (stringcat \"a\" \"b\"))", "2\n"},
  };
  ExpectCases(kCases);
}

// char checks its index against the length, so index 3 of "abc" fails.
TEST(LispSequences, Characters) {
  static const LispCase kCases[] = {
      {"(char \"abc\" 1)", "#\\b\n"},
      {"(char \"abc\" 3)", "Index out of range 'char'\n"},
      {"(char-code #\\a)", "97\n"},
      {"(code-char 98)", "#\\b\n"},
      {"(char-code (code-char 65601))", "65\n"},
      {"(char-code 5)", "Bad argument type\n"},
      {"(char-code)", "Too few arguments\n"},
      {"(char< #\\a #\\b)", "t\n"},
      {"(char= #\\a #\\a)", "t\n"},
      {"(char/= #\\a #\\a)", "nil\n"},
      {"(char>= #\\a #\\b)", "nil\n"},
      {"(eq #\\space (code-char 32))", "t\n"},
  };
  ExpectCases(kCases);
}

// _make-stream takes open, close, read and write slots in that order, plus optional data. The read
// function gets a mode, which is 1 from read-char and t from read-line, together with the data. A
// nil slot gives "Undefined I/O command". write-string and write-char print and then return their
// argument, which is why hi appears before "hi".
TEST(LispSequences, Streams) {
  static const LispCase kCases[] = {
      {"(setq *standard-output* (_make-stream nil nil nil #'_write-stdout)) (write-string \"hi\")",
       "(#<stream> nil nil nil #<s__write-stdout>)\nhi\"hi\"\n"},
      {"(setq *standard-output* (_make-stream nil nil nil #'_write-stdout)) (write-char #\\a)",
       "(#<stream> nil nil nil #<s__write-stdout>)\na#\\a\n"},
      {"(write-char #\\a)", "Unknown variable '*standard-output*'\n"},
      {"(setq *standard-output* 5) (write-char #\\a)", "5\nBad argument type\n"},
      {"(setq s (_make-stream nil nil nil nil)) (read-char s)",
       "(#<stream> nil nil nil nil)\nUndefined I/O command\n"},
      {"(setq s (_make-stream nil nil nil nil)) (write-char #\\a s)",
       "(#<stream> nil nil nil nil)\nUndefined I/O command\n"},
      {"(setq s (_make-stream nil nil (function (lambda (m d) (list m d))) nil 'data)) "
       "(list (read-char s) (read-line s))",
       "(#<stream> nil nil ((#<closure>) (m d) (list m d)) nil data)\n((1 data) (t data))\n"},
      {"(setq s (_make-stream (function (lambda () 'opened)) nil nil nil)) (open s)",
       "(#<stream> ((#<closure>) nil 'opened) nil nil nil)\nopened\n"},
      {"(close (_make-stream nil nil nil nil))", "Undefined I/O command\n"},
      {"(open 5)", "Bad argument type\n"},
      {"(read-char nil)", "nil\n"},
      {"(setq *standard-input* nil) (read-line)", "nil\nnil\n"},
      {"(streamp (_make-stream nil nil nil nil))", "t\n"},
      {"(input-stream-p (_make-stream nil nil #'car nil))", "t\n"},
      {"(output-stream-p (_make-stream nil nil #'car nil))", "nil\n"},
      {"(_read-buffer 1 4)", "Bad argument\n"},
      {"(_read-buffer 1 0)", "nil\n"},
      {"(_write-stdout \"a\nb\")", "a\nb\"a\nb\"\n"},
      {"(_write-stdout 5)", "Bad argument type '_write'\n"},
  };
  ExpectCases(kCases);
}

// The buffer points into the local array, which outlives every read here. Its length leaves out
// the terminating NUL and its position starts at 0. A line read drops the \r\n, and a character
// read picks up where the line stopped.
TEST(LispSequences, ReadBuffers) {
  LispRunner lisp;
  const char text[] = "ab\r\ncd\ne";
  lisp.ctx().readBuffers[2] = {text, static_cast<std::int32_t>(sizeof text - 1), 0};
  EXPECT_EQ(lisp.Run("(_read-buffer t 2)"), "\"ab\"\n");
  EXPECT_EQ(lisp.Run("(_read-buffer 1 2)"), "#\\c\n");
  EXPECT_EQ(lisp.Run("(_read-buffer t 2)"), "\"d\"\n");
  EXPECT_EQ(lisp.Run("(_read-buffer t 2)"), "\"e\"\n");
  EXPECT_EQ(lisp.Run("(_read-buffer t 2)"), "nil\n");
  // Only t and 1 are accepted as the first argument; 2 is a type error.
  EXPECT_EQ(lisp.Run("(_read-buffer 2 2)"), "Bad argument type\n");
  const char crlf[] = "\r\nx";
  lisp.ctx().readBuffers[0] = {crlf, 3, 0};
  // \r\n is read as a single newline character, so x comes next and then nil at the end.
  EXPECT_EQ(lisp.Run("(list (_read-buffer 1 0) (_read-buffer 1 0) (_read-buffer 1 0))"),
            "(#\\\n #\\x nil)\n");
}

}  // namespace
}  // namespace lisptest
