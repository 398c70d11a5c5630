// Special forms: sequencing, conditionals, blocks, loops, tags, bindings, quoting, assignment
// and definitions.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// and and or stop at the first value that decides the result, so (undefined) is never called. A
// dotted body is refused.
TEST(LispSpecialForms, Sequencing) {
  static const LispCase kCases[] = {
      {"(and)", "t\n"},
      {"(or)", "nil\n"},
      {"(progn)", "nil\n"},
      {"(progn 1 2 3)", "3\n"},
      {"(and 1 nil (undefined))", "nil\n"},
      {"(and 1 2)", "2\n"},
      {"(or nil 2 (undefined))", "2\n"},
      {"(or nil nil)", "nil\n"},
      {"(progn 1 . 2)", "Invalid dotted list\n"},
  };
  ExpectCases(kCases);
}

// if returns the first form after the else position, which gives 2 for (if nil 1 2 3). A cond
// clause holding only a test returns the test's value, here 2.
TEST(LispSpecialForms, Conditionals) {
  static const LispCase kCases[] = {
      {"(if nil 1)", "nil\n"},
      {"(if nil 1 2 3)", "2\n"},
      {"(if t (+ 1 1) 3)", "2\n"},
      {"(if)", "Too few arguments 'if'\n"},
      {"(cond ((= 1 2) 'a) ((+ 1 1)))", "2\n"},
      {"(cond (nil 1) (t 2 3))", "3\n"},
      {"(cond (nil 1))", "nil\n"},
      {"(cond)", "nil\n"},
      {"(cond 5)", "Bad argument type\n"},
  };
  ExpectCases(kCases);
}

// Blocks are found dynamically: a return inside f reaches the caller's (block nil). return only
// targets nil, so inside (block b) it fails.
TEST(LispSpecialForms, BlocksAndLoops) {
  static const LispCase kCases[] = {
      {"(block nil (loop (return 5)))", "5\n"},
      {"(return 1)", "Block not found\n"},
      {"(block b (+ 1 (return-from b 7)))", "7\n"},
      {"(block b 1 2)", "2\n"},
      {"(block b (return))", "Block not found\n"},
      {"(block nil (return))", "nil\n"},
      // The loop is a block named nil, which any return-from stops at.
      {"(block b (list 'after (loop (return-from b 1))))", "(after 1)\n"},
      {"(loop)", "Too few arguments\n"},
      {"(setq n 0) (loop (setq n (+ n 1)) (if (= n 200) (return n)))", "0\n200\n"},
      {"(defun f () (return 3)) (block nil (f))", "f\n3\n"},
      {"(block 5)", "Bad argument type 'block'\n"},
  };
  ExpectCases(kCases);
}

// tagbody returns nil, and go may jump to a tag in an enclosing tagbody, as in the nested case
// that loops until k reaches 5. A jump forward skips the forms in between, leaving r as (b).
TEST(LispSpecialForms, TagbodyAndGo) {
  static const LispCase kCases[] = {
      {"(setq n 0) (tagbody a (setq n (+ n 1)) (if (< n 3) (go a))) n", "0\nnil\n3\n"},
      {"(go x)", "Tag not found\n"},
      {"(tagbody (go x) a)", "Tag not found\n"},
      {"(tagbody)", "Too few arguments\n"},
      {"(setq r nil) (tagbody (go b) a (setq r 'a) b (setq r (cons 'b r))) r", "nil\nnil\n(b)\n"},
      {"(setq k 0) (tagbody top (setq k (+ k 1)) (tagbody (if (< k 5) (go top)))) k",
       "0\nnil\n5\n"},
  };
  ExpectCases(kCases);
}

// let evaluates all its values before binding, so b sees the outer a, 10, while let* sees 1. A
// defun inside a let does not capture x, so calling f later finds no variable.
TEST(LispSpecialForms, Let) {
  static const LispCase kCases[] = {
      {"(setq a 10) (let ((a 1) (b a)) b)", "10\n10\n"},
      {"(let* ((a 1) (b a)) b)", "1\n"},
      {"(let ((t 1)) t)", "Cannot assign to a constant\n"},
      {"(let (a (b 2)) (list a b))", "(nil 2)\n"},
      {"(let ((a)) a)", "Too few arguments 'let'\n"},
      {"(let ((a 1 2)) a)", "Too many arguments 'let'\n"},
      {"(let 5 1)", "Bad argument type 'let'\n"},
      {"(let ((x 1)) (setq x 2) x)", "2\n"},
      {"(let ((x 1)) (let ((x 2)) x))", "2\n"},
      {"(let ((x 1)) (let ((y 2)) (+ x y)))", "3\n"},
      {"(let () 7)", "7\n"},
      {"(let ((x 1)) (defun f () x)) (f)", "f\nUnknown variable 'x'\n"},
  };
  ExpectCases(kCases);
}

// A ,@ in the last position shares the spliced list, so its cdr is eq to x. With an element after
// it, the list is copied and no longer eq. A nested backquote is left as it is.
TEST(LispSpecialForms, QuoteAndBackquote) {
  static const LispCase kCases[] = {
      {"(quote a)", "a\n"},
      {"'(1 . 2)", "(1 . 2)\n"},
      {"(quote)", "Too few arguments\n"},
      {"(quote a b)", "Too many arguments\n"},
      {"(identity 5)", "5\n"},
      {"(setq x '(1 2)) `(a ,@x b)", "(1 2)\n(a 1 2 b)\n"},
      {"(setq x '(1 2)) (eq (cdr `(a ,@x)) x)", "(1 2)\nt\n"},
      {"(setq x '(1 2)) (eq (cdr `(a ,@x b)) x)", "(1 2)\nnil\n"},
      {"`(a ,@nil b)", "(a b)\n"},
      {"`(a ,@5 b)", "Bad argument type 'comma-at'\n"},
      {"`,(+ 1 2)", "3\n"},
      {"`a", "a\n"},
      {"`(1 (2 ,(+ 1 2)) . 4)", "(1 (2 3) . 4)\n"},
      {"`(1 `(2 ,x))", "(1 `(2 ,x))\n"},
      {"(backquote)", "Too few arguments 'backquote'\n"},
  };
  ExpectCases(kCases);
}

// A lambda becomes a list whose head holds #<closure> followed by the captured bindings as an
// alist, such as (n . 1). Setting t or a keyword is refused as a constant.
TEST(LispSpecialForms, SetqAndFunction) {
  static const LispCase kCases[] = {
      {"(setq)", "nil\n"},
      {"(setq a 1 b (+ a 1)) (list a b)", "2\n(1 2)\n"},
      {"(setq a)", "Too few arguments\n"},
      {"(setq 5 1)", "Bad argument type\n"},
      {"(setq t 1)", "Cannot assign to a constant\n"},
      {"(setq :k 1)", "Cannot assign to a constant\n"},
      {"(function foo)", "Unknown function 'foo'\n"},
      {"(function car)", "#<s_car>\n"},
      {"#'if", "#<sf_if>\n"},
      {"(function (lambda (x) x))", "((#<closure>) (x) x)\n"},
      {"(let ((n 1)) (function (lambda () n)))", "((#<closure> (n . 1)) nil n)\n"},
      {"(function (a b))", "Evaluation of a non-function '(a b)'\n"},
      {"(function 5)", "Bad argument type\n"},
      {"(function)", "Too few arguments\n"},
  };
  ExpectCases(kCases);
}

// A defun on car takes precedence over the built-in. When f is defined as a function and then as a
// macro, the macro is what runs, and it returns 2.
TEST(LispSpecialForms, Definitions) {
  static const LispCase kCases[] = {
      {"(defun f (x) (* 2 x)) (f 4) (symbol-function 'f)", "f\n8\n(lambda (x) (* 2 x))\n"},
      {"(defun 5 (x) x)", "Bad argument type\n"},
      {"(defun f)", "Too few arguments\n"},
      {"(defun f 5)", "Bad argument type\n"},
      {"(defun car (x) 'mine) (car 1)", "car\nmine\n"},
      {"(defun f (x) 1) (defmacro f (x) 2) (f 0)", "f\nf\n2\n"},
      {"(defmacro m (x) (list 'quote x)) (m (a b))", "m\n(a b)\n"},
  };
  ExpectCases(kCases);
}

}  // namespace
}  // namespace lisptest
