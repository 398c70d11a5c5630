// Random but well-formed programs over the built-ins: whatever they do, the interpreter must
// answer with a result or an error message, never crash, and stay usable afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// x and y are bound by the prelude while a and b are not, so some random forms end in
// unknown-variable errors.
const char *const kAtoms[] = {"1", "-2", "0", "1.5", "\"s\"", "#\\a", "x", "y", "nil", "t", ":k",
                              "'a", "'(1 2)", "'(1 . 2)", "#'car", "#'list", "#'+", "a", "b"};
// The prelude's f, g and m sit among built-ins and internal helpers. Because they are called with
// random argument counts and types, argument errors are exercised as well.
const char *const kOps[] = {
    "car", "cdr", "cons", "list", "list*", "apply", "funcall", "let", "let*", "lambda", "setq",
    "if", "cond", "progn", "and", "or", "block", "return", "return-from", "loop", "tagbody", "go",
    "quote", "backquote", "comma", "comma-at", "function", "eval", "+", "-", "/", "mod", "equal",
    "eq", "length", "nth", "rplaca", "rplacd", "make-array", "aref", "_set-aref", "subseq",
    "coerce", "stringcat", "string", "macroexpand", "set", "_putprop", "get", "copy-list", "ash",
    "f", "g", "m", "make-string", "_set-fill-pointer", "char", "row-major-aref", "_eltvec"};

// At depth 0, or one time in three, this returns an atom. Otherwise it builds an operator applied
// to 0 to 3 subforms. One form in twenty gets a ". 3" tail, which exercises dotted-list errors.
std::string Generate(std::mt19937 &rng, int depth) {
  if (depth <= 0 || rng() % 3 == 0) return kAtoms[rng() % (sizeof kAtoms / sizeof *kAtoms)];
  std::string s = "(";
  s += kOps[rng() % (sizeof kOps / sizeof *kOps)];
  for (unsigned i = 0, n = rng() % 4; i < n; ++i) s += " " + Generate(rng, depth - 1);
  if (rng() % 20 == 0) s += " . 3";
  return s + ")";
}

TEST(LispRobustness, RandomProgramsAnswerAndLeaveTheInterpreterUsable) {
  // The fixed seed makes every failing source reproducible, and the source is printed with the
  // failure.
  std::mt19937 rng(12345);
  const std::string prelude =
      "(setq x '(1 2 3)) (setq y \"abc\") "
      "(defun f (a &optional (b a) &rest r &key k) (list a b r k)) "
      "(defun g (n) (if (< n 1) 0 (+ 1 (g (- n 1))))) (defmacro m (&body b) `(progn ,@b)) ";
  for (int it = 0; it < 150; ++it) {
    // Heap sizes cycle through 24, 32 and 40 KB, so collections happen at different points in the
    // run.
    LispRunner lisp(24 * 1024 + (it % 3) * 8192);
    // A low step limit cuts off endless loops such as (loop) quickly. The limit is raised again
    // before the check so that the check itself can finish.
    lisp.setStepLimit(20000);
    std::string source = prelude;
    for (int k = 0; k < 6; ++k) source += Generate(rng, 5) + " ";
    lisp.Run(source);
    lisp.setStepLimit(200000);
    // (g 3) recurses down to 0 and returns 3. (f 1) defaults b to a, and r and k to nil. Any
    // damage the random forms did to the interpreter's state shows up here.
    ASSERT_EQ(lisp.Run("(list (g 3) (f 1))"), "(3 (1 1 nil nil))\n") << source;
  }
}

}  // namespace
}  // namespace lisptest
