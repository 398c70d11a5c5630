// Evaluation, lambda lists, macros and the stack discipline.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// Each top-level form prints its value on its own line. After an error the rest of the input is
// not evaluated, so "1 x 3" never prints 3.
TEST(LispEvaluator, SelfEvaluatingAtoms) {
  static const LispCase kCases[] = {
      {"t", "t\n"},
      {"nil", "nil\n"},
      {":key", ":key\n"},
      {"42", "42\n"},
      {"\"ab\"", "\"ab\"\n"},
      {"1.5", "1.5\n"},
      {"#\\a", "#\\a\n"},
      {"x", "Unknown variable 'x'\n"},
      {"1 2 3", "1\n2\n3\n"},
      {"1 x 3", "1\nUnknown variable 'x'\n"},
  };
  ExpectCases(kCases);
}

// Defaults of &optional and &key are evaluated after the earlier parameters are bound, so (b a)
// copies a and (b (+ a 1)) uses it. A supplied-p variable is t only when the caller passed that
// argument. &rest also sees the keyword arguments, and a trailing keyword with no value binds nil.
TEST(LispEvaluator, LambdaLists) {
  // Lambda lists are rejected when they contain a repeated keyword, &body, a supplied-p in &aux, a
  // list among the required parameters, a dotted tail or a non-list. Binding the constant t fails
  // with its own message.
  static const LispCase kCases[] = {
      {"((lambda (a &optional (b a)) (list a b)) 1)", "(1 1)\n"},
      {"((lambda (a &optional (b a)) (list a b)) 1 2)", "(1 2)\n"},
      {"((lambda (&key ((:k v) 7)) v) :k 3)", "3\n"},
      {"((lambda (&key ((:k v) 7)) v))", "7\n"},
      {"((lambda (&rest r &key a) (list r a)) :a 1)", "((:a 1) 1)\n"},
      {"((lambda (&key a b) (list a b)) :b 2)", "(nil 2)\n"},
      {"((lambda (&key (a 5 a-p)) (list a a-p)))", "(5 nil)\n"},
      {"((lambda (&key (a 5 a-p)) (list a a-p)) :a 1)", "(1 t)\n"},
      {"((lambda (&optional (a 1 s)) (list a s)))", "(1 nil)\n"},
      {"((lambda (&optional a (b (+ a 1))) (list a b)) 4)", "(4 5)\n"},
      {"((lambda (a &rest r) (list a r)) 1 2 3)", "(1 (2 3))\n"},
      {"((lambda (a &aux (b (* a 2))) (list a b)) 3)", "(3 6)\n"},
      {"((lambda (&key a) a) :a)", "nil\n"},
      {"((lambda (a) a))", "Too few arguments\n"},
      {"((lambda (a) a) 1 2)", "Too many arguments\n"},
      {"((lambda () 1) 2)", "Too many arguments\n"},
      {"((lambda (&optional &optional) 1))", "Bad function parameter list\n"},
      {"((lambda (&rest a &rest b) 1))", "Bad function parameter list\n"},
      {"((lambda (&body b) b) 1)", "Bad function parameter list\n"},
      {"((lambda (&aux (a 1 s)) a))", "Bad function parameter list\n"},
      {"((lambda ((a 1)) a) 2)", "Bad function parameter list\n"},
      {"((lambda (t) t) 1)", "Cannot assign to a constant\n"},
      {"((lambda (a . b) a) 1)", "Bad function parameter list\n"},
      {"((lambda 5) 1)", "Bad function parameter list\n"},
  };
  ExpectCases(kCases);
}

// g reads the global x (10), not the caller's parameter x, so bindings are lexical. The closure
// from mk keeps n = 5 and adds it to 2. eval, unlike symbol-value, does see the enclosing let
// binding of x.
TEST(LispEvaluator, FunctionsAndScope) {
  static const LispCase kCases[] = {
      {"(defun f (a) a) (f 1 2)", "f\nToo many arguments\n"},
      {"(defun f (a b c) a) (f 1 2)", "f\nToo few arguments\n"},
      {"(defun sq (x) (* x x)) (sq 7)", "sq\n49\n"},
      {"(setq x 10) (defun g () x) ((lambda (x) (g)) 1)", "10\ng\n10\n"},
      {"(defun mk (n) (function (lambda (x) (+ x n)))) (funcall (mk 5) 2)", "mk\n7\n"},
      {"(undefined-fn 1)", "Unknown function 'undefined-fn'\n"},
      {"(5 1)", "Evaluation of a non-function\n"},
      {"(\"f\")", "Evaluation of a non-function\n"},
      {"(+ 1 . 2)", "Invalid dotted list\n"},
      {"(_set-symbol-function 'h '(lambda (x) (+ x 1))) (h 1)", "(lambda (x) (+ x 1))\n2\n"},
      {"(defun fact (n) (if (= n 0) 1 (* n (fact (- n 1))))) (fact 10)", "fact\n3628800\n"},
      {"(eval '(+ 1 2))", "3\n"},
      {"(let ((x 5)) (eval 'x))", "5\n"},
  };
  ExpectCases(kCases);
}

// macroexpand repeats expansion until the head is no longer a macro: (m1 5) becomes (m2 5), then
// (+ 5 1). macroexpand-1 stops after one step, and a form that is not a macro call comes back
// unchanged.
TEST(LispEvaluator, Macros) {
  static const LispCase kCases[] = {
      {"(defmacro my-if (c a b) (list 'cond (list c a) (list t b))) (my-if nil 1 2)",
       "my-if\n2\n"},
      // A macro whose expansion is another macro form is expanded again in the same frame.
      {"(defmacro m1 (x) (list 'm2 x)) (defmacro m2 (x) (list '+ x 1)) (m1 5)", "m1\nm2\n6\n"},
      {"(defmacro m1 (x) (list 'm2 x)) (defmacro m2 (x) (list '+ x 1)) (macroexpand '(m1 5))",
       "m1\nm2\n(+ 5 1)\n"},
      {"(defmacro m1 (x) (list 'm2 x)) (defmacro m2 (x) (list '+ x 1)) (macroexpand-1 '(m1 5))",
       "m1\nm2\n(m2 5)\n"},
      {"(macroexpand '(+ 1 2))", "(+ 1 2)\n"},
      {"(defmacro b (&body forms) (cons 'progn forms)) (b 1 2 3)", "b\n3\n"},
      {"(defmacro m (x) x) (m . 1)", "m\nInvalid dotted list\n"},
  };
  ExpectCases(kCases);
}

// A 32 KiB heap holds 20 nested calls of down but not 100000. The overflow is reported as Not
// enough cons, and the same runner stays usable afterwards for a shallower recursion and for plain
// arithmetic.
TEST(LispEvaluator, DeepRecursionRunsOutOfConsAndRecovers) {
  LispRunner lisp(32 * 1024);
  EXPECT_EQ(lisp.Run("(defun down (n) (if (= n 0) 0 (+ 1 (down (- n 1)))))"), "down\n");
  EXPECT_EQ(lisp.Run("(down 20)"), "20\n");
  EXPECT_EQ(lisp.Run("(down 100000)"), "Not enough cons\n");
  EXPECT_EQ(lisp.Run("(down 30)"), "30\n");
  EXPECT_EQ(lisp.Run("(+ 1 2)"), "3\n");
}

// With 4 MiB the same function reaches depth 5000, so the depth that fits grows with the heap.
TEST(LispEvaluator, DeepRecursionWithLargeHeap) {
  LispRunner lisp(4 * 1024 * 1024);
  EXPECT_EQ(lisp.Run("(defun down (n) (if (= n 0) 0 (+ 1 (down (- n 1))))) (down 5000)"),
            "down\n5000\n");
}

// These cases allocate through optional defaults, rest lists, let*, backquote splices, floats and
// nested equal. Each output must match what a plain run gives while running with the extra flag
// set and the given size.
TEST(LispEvaluator, EveryAllocationCollects) {
  static const LispCase kCases[] = {
      {"(defun f (a &optional (b (list a a)) &rest r) (list a b r)) (f 1) (f 1 2 3 4)",
       "f\n(1 (1 1) nil)\n(1 2 (3 4))\n"},
      {"(let* ((a (list 1 2)) (b (cons 0 a))) (list a b (copy-list b)))",
       "((1 2) (0 1 2) (0 1 2))\n"},
      {"(setq x '(1 2)) `(a ,@x b ,(car x) (c ,(cadr x)))", "(1 2)\n(a 1 2 b 1 (c 2))\n"},
      {"(+ 1.5 2 (* 2.0 3))", "9.5\n"},
      {"(equal '(1 (2 (3 \"x\")) 4.0) (list 1 (list 2 (list 3 \"x\")) 4.0))", "t\n"},
  };
  ExpectCases(kCases, 48 * 1024, true);
}

}  // namespace
}  // namespace lisptest
