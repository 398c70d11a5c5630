// Built-in functions for numbers, lists, predicates, equality, symbols and property lists.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// Integers behave as 32-bit two's complement values. 2147483647 + 1 wraps to -2147483648, and
// 65536 * 65536 is 2^32, whose low 32 bits are 0. Both (- -2147483648) and (/ -2147483648 -1) give
// -2147483648 back instead of failing.
TEST(LispBuiltins, Arithmetic) {
  // Integer / truncates toward zero, so 7/2 is 3 and -7/2 is -3. rem takes the sign of the
  // dividend and mod the sign of the divisor: -7 mod 2 is 1 and 7 mod -2 is -1. mod folds from the
  // left, so (mod 20 7 4) is 20 mod 7 = 6, then 6 mod 4 = 2. An integer zero divisor is an error,
  // while (mod 7.5 0) yields the float 0.
  static const LispCase kCases[] = {
      {"(+)", "0\n"},
      {"(*)", "1\n"},
      {"(- 5)", "-5\n"},
      {"(- 10 3 2)", "5\n"},
      {"(/ 7 2)", "3\n"},
      {"(/ -7 2)", "-3\n"},
      {"(/ 7 2.0)", "3.5\n"},
      {"(/ 7)", "Too few arguments\n"},
      {"(/ 7 0)", "Bad argument\n"},
      {"(rem 7 0)", "Bad argument\n"},
      {"(mod 7 0)", "Bad argument\n"},
      {"(mod -7 2)", "1\n"},
      {"(mod 7 -2)", "-1\n"},
      {"(rem -7 2)", "-1\n"},
      {"(mod 7.5 2)", "1.5\n"},
      {"(mod 7.5 0)", "0.\n"},
      {"(mod 5)", "5\n"},
      {"(mod)", "0\n"},
      {"(mod 20 7 4)", "2\n"},
      {"(rem 1 2 3)", "Too many arguments\n"},
      {"(1+ 5)", "6\n"},
      {"(1- 5.5)", "4.5\n"},
      {"(1+)", "Too few arguments\n"},
      {"(1+ 1 2)", "Too many arguments\n"},
      {"(abs -3)", "3\n"},
      {"(abs)", "0\n"},
      {"(abs -2.5)", "2.5\n"},
      {"(max 1 2.0)", "2.\n"},
      {"(max 3 2.0)", "3.\n"},
      {"(min 3 1 2)", "1\n"},
      {"(max)", "Too few arguments\n"},
      {"(+ 1 'a)", "Bad argument type\n"},
      {"(+ 2147483647 1)", "-2147483648\n"},
      {"(* 65536 65536)", "0\n"},
      {"(- -2147483648)", "-2147483648\n"},
      {"(/ -2147483648 -1)", "-2147483648\n"},
      {"(rem -2147483648 -1)", "0\n"},
      {"(+ 1 2.5 1)", "4.5\n"},
  };
  // A single float argument makes the result a float. (max 1 2.0) prints 2. and (max 3 2.0) prints
  // 3., with integral floats shown with a trailing dot. (+ 1 2.5 1) stays 4.5 after the float.
  // With no arguments, +, *, mod and abs give 0, 1, 0 and 0, while max and / need at least one
  // argument.
  ExpectCases(kCases);
}

// (/= 1 2 1) is nil even though each neighbour differs, so /= compares every pair. The other
// comparisons chain over neighbours. With fewer than two numbers, as in (=) or (< 1), the answer
// is t.
TEST(LispBuiltins, Comparisons) {
  static const LispCase kCases[] = {
      {"(< 1 2 3)", "t\n"},
      {"(< 1 3 2)", "nil\n"},
      {"(/= 1 2 1)", "nil\n"},
      {"(/= 1 2 3)", "t\n"},
      {"(= 1 1.0)", "t\n"},
      {"(<= 1 1 2)", "t\n"},
      {"(>= 3 3 4)", "nil\n"},
      {"(> 3 2.5 2)", "t\n"},
      {"(=)", "t\n"},
      {"(< 1)", "t\n"},
      {"(< 1 'a)", "Bad argument type\n"},
      {"(evenp 4)", "t\n"},
      {"(oddp 4)", "nil\n"},
      {"(evenp 1.0)", "Bad argument type\n"},
      {"(minusp -0.5)", "t\n"},
      {"(plusp 0)", "nil\n"},
      {"(zerop 0.0)", "t\n"},
  };
  // (= 1 1.0) is t, since comparisons mix integers and floats by value. evenp and oddp take
  // integers only, so (evenp 1.0) is a type error.
  ExpectCases(kCases);
}

// round sends halves toward positive infinity: 2.5 gives 3., -2.5 gives -2. and -0.5 gives 0.
// Every result here prints as a float, even for integer input such as (floor 3) or (expt 2 10).
TEST(LispBuiltins, FloatFunctions) {
  // Adding 0.5 to 0.5 - 2^-54 rounds to exactly 1.0 in double arithmetic. So rounding by floor(x +
  // 0.5) would print 1. where 0. is expected.
  static const LispCase kCases[] = {
      {"(floor 2.5)", "2.\n"},
      {"(ceiling 2.1)", "3.\n"},
      {"(round 2.5)", "3.\n"},
      {"(round -2.5)", "-2.\n"},
      {"(round (- 0.5 (expt 2 -54)))", "0.\n"}, // the double just below one half
      {"(round -0.5)", "0.\n"},
      {"(truncate -2.5)", "-2.\n"},
      {"(truncate 2.5)", "2.\n"},
      {"(floor 3)", "3.\n"},
      {"(sqrt 16)", "4.\n"},
      {"(expt 2 10)", "1024.\n"},
      {"(exp 0)", "1.\n"},
      {"(log 1)", "0.\n"},
      {"(atan 1 1)", "0.7854\n"},
      {"(atan 0)", "0.\n"},
      {"(atan 'a)", "Bad argument type 'atan'\n"},
      {"(sin 'a)", "Bad argument type\n"},
      {"(sqrt -1)", "nan\n"},
  };
  // (sqrt -1) prints nan rather than raising an error. Some type errors name the function, as for
  // atan, and some do not, as for sin.
  ExpectCases(kCases);
}

// Shifts work on 32 bits. (ash 1 31) sets the sign bit, and a left shift by 40 leaves 0. A right
// shift by 40 fills with the sign, giving -1 for -1 and 0 for 5. Float arguments are refused.
TEST(LispBuiltins, BitOperations) {
  // With 12 = 1100 and 10 = 1010: and gives 8, ior 14 and xor 0110 = 6. eqv is ~6 = -7 and andc1
  // is ~12 & 10 = 2. andc2 is 12 & ~10 = 4 and orc1 is ~12 | 10 = ...1011 = -5. orc2 is 12 | ~10 =
  // ...1101 = -3, nand is ~8 = -9 and nor is ~14 = -15. With no arguments, logand gives -1 (all
  // bits set) and logior gives 0.
  static const LispCase kCases[] = {
      {"(ash 1 31)", "-2147483648\n"},
      {"(ash -8 -1)", "-4\n"},
      {"(ash 1 40)", "0\n"},
      {"(ash -1 -40)", "-1\n"},
      {"(ash 5 -40)", "0\n"},
      {"(ash 1.0 1)", "Bad argument type 'ash'\n"},
      {"(lognot 0)", "-1\n"},
      {"(logand)", "-1\n"},
      {"(logior)", "0\n"},
      {"(logand 12 10)", "8\n"},
      {"(logior 12 10)", "14\n"},
      {"(logxor 12 10)", "6\n"},
      {"(logeqv 12 10)", "-7\n"},
      {"(logandc1 12 10)", "2\n"},
      {"(logandc2 12 10)", "4\n"},
      {"(logorc1 12 10)", "-5\n"},
      {"(logorc2 12 10)", "-3\n"},
      {"(lognand 12 10)", "-9\n"},
      {"(lognor 12 10)", "-15\n"},
      {"(logand 1 . 2)", "Invalid dotted list\n"},
      {"(logand 1 2.0)", "Bad argument type\n"},
  };
  ExpectCases(kCases);
}

// car of nil is nil, and walking past the end of a short list also gives nil, as in (caddr '(1
// 2)). A cdr that lands on a non-list atom fails, as in (cddr '(1 . 2)), whose second cdr hits 2.
// length counts only the conses of a dotted list, so '(1 2 . 3) has length 2; it also measures
// strings.
TEST(LispBuiltins, Lists) {
  // nth past the end gives nil and (nth -1 '(a b)) gives the first element. nthcdr, by contrast,
  // reports a dotted tail it has to step through. apply spreads its last argument after the ones
  // before it, so (apply '+ 1 2 '(3 4)) is 10. Special forms and macros are refused by both apply
  // and funcall.
  static const LispCase kCases[] = {
      {"(cadr '(1 2 3))", "2\n"},
      {"(car nil)", "nil\n"},
      {"(car 5)", "Bad argument type\n"},
      {"(cdr '(1 . 2))", "2\n"},
      {"(cadddr '(1 2 3 4 5))", "4\n"},
      {"(caddr '(1 2))", "nil\n"},
      {"(cddr '(1 . 2))", "Bad argument type\n"},
      {"(cons 1 2)", "(1 . 2)\n"},
      {"(cons 1)", "Too few arguments 'cons'\n"},
      {"(list)", "nil\n"},
      {"(list 1 (+ 1 1))", "(1 2)\n"},
      {"(list* 1 2 '(3))", "(1 2 3)\n"},
      {"(list* 'a)", "a\n"},
      {"(list*)", "Too few arguments\n"},
      {"(length '(1 2 3))", "3\n"},
      {"(length '(1 2 . 3))", "2\n"},
      {"(length \"abc\")", "3\n"},
      {"(length 5)", "Argument is not a sequence 'length'\n"},
      {"(copy-list '(1 2 . 3))", "(1 2 . 3)\n"},
      {"(setq a '(1 2)) (eq a (copy-list a))", "(1 2)\nnil\n"},
      {"(setq a (list 1 2)) (rplaca a 0) a", "(1 2)\n(0 2)\n(0 2)\n"},
      {"(rplacd (list 1 2) 3)", "(1 . 3)\n"},
      {"(rplaca nil 1)", "Bad argument type 'rplaca'\n"},
      {"(nth 1 '(a b c))", "b\n"},
      {"(nth 5 '(a b c))", "nil\n"},
      {"(nth -1 '(a b))", "a\n"},
      {"(nthcdr 2 '(a b c))", "(c)\n"},
      {"(nthcdr 2 '(a . b))", "Invalid dotted list 'nthcdr'\n"},
      {"(apply '+ 1 2 '(3 4))", "10\n"},
      {"(apply #'car '((1 2)))", "1\n"},
      {"(apply (function (lambda (a b) (list b a))) '(1 2))", "(2 1)\n"},
      {"(apply 'if '(t 1 2))", "Invalid non-function argument\n"},
      {"(apply)", "Too few arguments\n"},
      {"(funcall '+ 1 2)", "3\n"},
      {"(funcall #'list)", "nil\n"},
      {"(defmacro m () 1) (funcall 'm)", "m\nInvalid non-function argument\n"},
      // apply never changes the caller's list, even through functions that reuse theirs.
      {"(setq l (list 1 2)) (apply #'cons l) l", "(1 2)\n(1 . 2)\n(1 2)\n"},
      // The native loops behind revappend, reverse and append.
      {"(_revappend '(1 2 3) '(4))", "(3 2 1 4)\n"},
      {"(_revappend '(1 2 . 3) nil) (_revappend 5 '(a))", "(2 1)\n(a)\n"},
      {"(_revappend '(1))", "Too few arguments 'revappend'\n"},
      {"(setq l (list 1 2)) (_revappend l nil) l", "(1 2)\n(2 1)\n(1 2)\n"},
      {"(_append '(1 2) nil '(3) '(4 5)) (_append) (_append '(1) 2)", "(1 2 3 4 5)\nnil\n(1 . 2)\n"},
      {"(_append 7 '(1 . 2) '(3)) (_append '(1) '(2) 'a)", "(1 3)\n(1 2 . a)\n"},
      {"(setq l (list 3)) (eq (cdr (_append '(1) l)) l) (eq (_append '(1) l) l)", "(3)\nt\nnil\n"},
      {"(_copy-list '(1 2 . 3)) (_copy-list nil)", "(1 2 . 3)\nnil\n"},
  };
  // _revappend stops at the first non-cons tail: '(1 2 . 3) reversed onto nil gives (2 1), and a
  // non-list first argument leaves the second one as is. _append skips non-list leading arguments
  // and drops their dotted tails, so (_append 7 '(1 . 2) '(3)) is (1 3). Only the last argument
  // may end a list, as in (1 . 2) or (1 2 . a). The eq checks show that the result's head is new
  // while the last list is shared, not copied.
  ExpectCases(kCases);
}

// functionp accepts function objects and quoted lambda lists, but not a symbol naming a function.
// boundp sees only global values, so a let binding of w leaves (boundp 'w) nil. constantp holds
// for quoted forms, keywords and numbers, but not for a plain symbol.
TEST(LispBuiltins, Predicates) {
  static const LispCase kCases[] = {
      {"(atom 1.5)", "t\n"},
      {"(consp 1.5)", "nil\n"},
      {"(listp 1.5)", "nil\n"},
      {"(symbolp nil)", "t\n"},
      {"(symbolp 'a)", "t\n"},
      {"(numberp 1.5)", "t\n"},
      {"(integerp 1.5)", "nil\n"},
      {"(floatp 1.5)", "t\n"},
      {"(characterp #\\a)", "t\n"},
      {"(stringp \"a\")", "t\n"},
      {"(keywordp :a)", "t\n"},
      {"(keywordp 'a)", "nil\n"},
      {"(null nil)", "t\n"},
      {"(not 1)", "nil\n"},
      {"(endp nil)", "t\n"},
      {"(endp '(1))", "nil\n"},
      {"(endp 1)", "Bad argument type\n"},
      {"(functionp #'car)", "t\n"},
      {"(functionp '(lambda (x) x))", "t\n"},
      {"(functionp 'car)", "nil\n"},
      {"(fboundp 'car)", "t\n"},
      {"(fboundp 'nothing)", "nil\n"},
      {"(setq v 1) (boundp 'v)", "1\nt\n"},
      {"(let ((w 1)) (boundp 'w))", "nil\n"},
      {"(special-form-p 'if)", "t\n"},
      {"(special-form-p 'car)", "nil\n"},
      {"(constantp ''a)", "t\n"},
      {"(constantp 'a)", "nil\n"},
      {"(constantp :k)", "t\n"},
      {"(constantp 1.5)", "t\n"},
      {"(arrayp 1)", "nil\n"},
      {"(streamp '(1))", "nil\n"},
      {"(atom)", "Too few arguments\n"},
      {"(atom 1 2)", "Too many arguments\n"},
  };
  ExpectCases(kCases);
}

// Two float literals are not eq even when their values match, while fixnums and symbols are eq.
// eql compares floats by value but also by type, so (eql 1 1.0) is nil. equal descends through
// conses and compares strings by content, so a different length or leaf anywhere makes two lists
// differ.
TEST(LispBuiltins, Equality) {
  static const LispCase kCases[] = {
      {"(eq 1.5 1.5)", "nil\n"},
      {"(eql 1.5 1.5)", "t\n"},
      {"(eql 1 1.0)", "nil\n"},
      {"(equal \"ab\" \"ab\")", "t\n"},
      {"(equal \"ab\" \"abc\")", "nil\n"},
      {"(eq \"ab\" \"ab\")", "nil\n"},
      {"(equal '(1 (2)) '(1 (2)))", "t\n"},
      {"(equal '(1 (2)) '(1 (3)))", "nil\n"},
      {"(equal '((1 . 2) ((3))) '((1 . 2) ((3))))", "t\n"},
      {"(equal '(1 2) '(1 2 3))", "nil\n"},
      {"(equal #\\a #\\a)", "t\n"},
      {"(eq 'a 'a)", "t\n"},
      {"(eq 3 3)", "t\n"},
      {"(eq 1)", "Too few arguments\n"},
      {"(eq 1 2 3)", "Too many arguments\n"},
  };
  ExpectCases(kCases);
}

// mk builds ((1) (2) ... (n)) by consing from n down to 1. Each element is a one-element list, so
// equal must enter every car as well as walk the cdrs. With 3000 elements the comparison is
// expected to finish and answer t inside a 256 KiB runner.
TEST(LispBuiltins, LongListEqualityKeepsTheStackFlat) {
  LispRunner lisp(256 * 1024);
  EXPECT_EQ(lisp.Run("(defun mk (n) (let ((l nil)) (loop (if (= n 0) (return l)) "
                     "(setq l (cons (list n) l)) (setq n (- n 1)))))"),
            "mk\n");
  EXPECT_EQ(lisp.Run("(equal (mk 3000) (mk 3000))"), "t\n");
}

// gensym names start again from g1 in each case, and a second call gives g2. set takes symbol and
// value pairs and returns the last value, or nil when given none.
TEST(LispBuiltins, SymbolsAndProperties) {
  // symbol-function of a macro shows its lambda, the same as macro-function, which is nil for a
  // subr such as car. symbol-value, like boundp, does not see let bindings. _putprop replaces an
  // existing property: p is set to 3, then 4, and get returns 4 alongside the 5 stored for q.
  static const LispCase kCases[] = {
      {"(gensym)", "g1\n"},
      {"(gensym) (eq (gensym) 'g2)", "g1\nt\n"},
      {"(gensym 1)", "Too many arguments\n"},
      {"(set 'a 1 'b 2) (list a b)", "2\n(1 2)\n"},
      {"(set 'a)", "Too few arguments\n"},
      {"(set 5 1)", "Bad argument type\n"},
      {"(set)", "nil\n"},
      {"(symbol-function 'car)", "#<s_car>\n"},
      {"(symbol-function 'nothing)", "Unknown function 'nothing'\n"},
      {"(defmacro m (x) x) (symbol-function 'm) (macro-function 'm)",
       "m\n(lambda (x) x)\n(lambda (x) x)\n"},
      {"(macro-function 'car)", "nil\n"},
      {"(setq v 3) (symbol-value 'v)", "3\n3\n"},
      {"(symbol-value 'nothing)", "Unknown variable 'nothing'\n"},
      {"(let ((z 1)) (symbol-value 'z))", "Unknown variable 'z'\n"},
      {"(_set-macro-function 'm '(lambda (x) (list 'quote x))) (m (1 2))",
       "(lambda (x) (list 'quote x))\n(1 2)\n"},
      {"(_set-symbol-function 'f (function (lambda (x) (* x 3)))) (f 2)",
       "((#<closure>) (x) (* x 3))\n6\n"},
      {"(_set-symbol-function 'f 5)", "Bad argument type '_set-symbol-function'\n"},
      {"(intern \"abc\")", "abc\n"},
      {"(eq (intern \"abc\") 'abc)", "t\n"},
      {"(intern 'abc)", "Bad argument type 'intern'\n"},
      {"(_putprop 'x 'p 3) (get 'x 'p)", "3\n3\n"},
      {"(get 'x 'p)", "nil\n"},
      {"(_putprop 'x 'p 3) (_putprop 'x 'p 4) (_putprop 'x 'q 5) (list (get 'x 'p) (get 'x 'q))",
       "3\n4\n5\n(4 5)\n"},
      {"(_putprop 'x 'p)", "Too few arguments 'putprop'\n"},
      {"(get 'x)", "Too few arguments 'get'\n"},
  };
  ExpectCases(kCases);
}

// print, princ and prin1 return their argument, so each output is the printed text followed by the
// echoed result. print writes the string with its quotes and then a newline. princ writes it bare
// with no newline, and prin1 keeps the bar and quote syntax.
TEST(LispBuiltins, PrintFunctions) {
  static const LispCase kCases[] = {
      {"(print \"a\\\"b\")", "\"a\"b\"\n\"a\"b\"\n"},
      {"(princ \"ab\")", "ab\"ab\"\n"},
      {"(prin1 '|a b|)", "|a b||a b|\n"},
      {"(prin1 ''x)", "'x'x\n"},
      {"(princ #\\a)", "a#\\a\n"},
      {"(print)", "Too few arguments\n"},
      {"(print 1 2)", "Too many arguments\n"},
      {"(address nil)", "-1\n"},
      {"(address 5)", "0\n"},
  };
  ExpectCases(kCases);
}

}  // namespace
}  // namespace lisptest
