// The library written in Lisp: its macros, list and sequence functions, generalised assignment,
// structures, streams over strings, documentation, the optimiser and prototype frames. Each
// case is Lisp text and what the interpreter prints for it; the expected values follow the
// usual meaning of these functions, with this dialect's printed forms.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// Each runner owns its own interpreter heap, and LoadLibrary evaluates the library text inside it,
// so the library's definitions take space from that heap. One megabyte (1 << 20 = 1,048,576 bytes)
// holds them; 40000 bytes does not, and the load then reports false.
TEST(LispLibrary, LoadsOnlyInAHeapLargeEnough) {
  LispRunner lisp(1 << 20);
  ASSERT_TRUE(lisp.LoadLibrary()) << lisp.status();
  // Run prints the value of each top-level form on its own line, a string with its quotes, so one
  // form gives one quoted line.
  EXPECT_EQ(lisp.Run("(lisp-implementation-type)"), "\"Pendrel Lisp\"\n");
  // Without the library, `when` does not exist; with a heap too small, the library fails.
  LispRunner bare(1 << 20);
  // The bare runner never calls LoadLibrary, so only built-ins exist. The error text is the whole
  // output because Run prints the message and stops at the first error.
  EXPECT_EQ(bare.Run("(when t 1)"), "Unknown function 'when'\n");
  LispRunner small(40000);
  EXPECT_FALSE(small.LoadLibrary());
}

TEST(LispLibrary, ControlMacros) {
  // Every case in the array runs in one runner, in order, so a global set by setq stays for later
  // cases. In the do case that steps a to b and b to a, each step reads the old values, so three
  // swaps starting from (1 2) end at (2 1). The last case uses go inside dolist to jump over the
  // addition for odd elements, so only 2 + 4 = 6 is summed.
  static const LispCase kCases[] = {
      {"((lambda (x) (* x 2)) 4) (funcall (lambda (x) (* x 3)) 4)", "8\n12\n"},
      {"(car (lambda (x) x))", "(#<closure>)\n"},
      {"(let ((n 0)) (while (< n 3) (setq n (1+ n))) n)", "3\n"},
      {"(while nil 1)", "nil\n"},
      {"(when (= 1 1) 'a 'b) (when nil 'a) (when t)", "b\nnil\nnil\n"},
      {"(unless (= 1 2) 'c) (unless t 'c)", "c\nnil\n"},
      {"(let ((x 1)) (list (prog1 x (setq x 2)) x))", "(1 2)\n"},
      {"(prog1 (prog1 1 2) 3)", "1\n"},
      {"(prog () (return 3))", "3\n"},
      {"(prog* ((a 1) (b a)) (return b))", "1\n"},
      {"(prog ((k 0)) top (setq k (1+ k)) (if (< k 5) (go top)) (return k))", "5\n"},
      {"(prog ())", "nil\n"},
      {"(case 'b ((a b) 1) (otherwise 2))", "1\n"},
      {"(case 'z ((a b) 1) (otherwise 2)) (case 3 (3 'three) (t 'other)) (case 9 (3 'x))",
       "2\nthree\nnil\n"},
      {"(case \"s\" ((\"s\") 'equal-keys) (t 'no))", "equal-keys\n"},
      {"(case 1 (1))", "nil\n"},
      {"(do ((i 0 (1+ i)) (acc nil (cons i acc))) ((= i 3) acc))", "(2 1 0)\n"},
      {"(do ((i 0 (1+ i)) (j 10)) ((= i 2) (list i j)) (setq j (+ j i)))", "(2 11)\n"},
      // psetq: both steps see the old values.
      {"(do ((a 1 b) (b 2 a) (n 0 (1+ n))) ((= n 3) (list a b)))", "(2 1)\n"},
      // do* binds in sequence but steps in parallel, like do.
      {"(do* ((a 1 (1+ a)) (b a a)) ((= a 3) b))", "2\n"},
      {"(do ((i 0 (1+ i))) ((= i 5) 'done) (if (= i 2) (return 'early)))", "early\n"},
      {"(let ((s 0)) (dolist (x '(1 2 3) s) (setq s (+ s x))))", "6\n"},
      {"(let ((r nil)) (dolist (x '(a b c)) (setq r (cons x r))) r)", "(c b a)\n"},
      {"(dolist (x '(1 2)))", "nil\n"},
      {"(dolist (x '(1 2 3) 'result) (if (= x 2) (return 'stopped)))", "result\n"},
      {"(let ((r nil)) (dotimes (i 4 r) (setq r (cons i r))))", "(3 2 1 0)\n"},
      {"(dotimes (i 0 'none))", "none\n"},
      {"(let ((n 0)) (dolist (x '(1 2 3 4)) (if (oddp x) (go skip)) (setq n (+ n x)) skip) n)",
       "6\n"},
  };
  // Loads the library once into a one-megabyte runner and compares the printed output of each case
  // in turn; a mismatch reports the case's source text.
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, ListFunctions) {
  // Several cases reuse globals from earlier ones: c is set twice, and l1 and t1 once. copy-list
  // copies only the top-level cells, so the copy is not eq to the original but shares its sublist;
  // copy-tree copies the sublists too. The default comparison in remove and find does not treat
  // equal strings as the same, so a string literal is kept or not found unless :test #'equal is
  // given. reduce folds from the right here, giving (1 (2 3)), and on nil with + it gives 0.
  static const LispCase kCases[] = {
      {"(list (first '(1 2 3)) (second '(1 2 3)) (third '(1 2 3)) (rest '(1 2 3)))",
       "(1 2 3 (2 3))\n"},
      {"(last '(1 2 3)) (last nil) (last '(1 . 2))", "(3)\nnil\n(1 . 2)\n"},
      {"(butlast '(1 2 3 4)) (butlast '(1 2 3 4) 3) (butlast '(1 2) 5)", "(1 2 3)\n(1)\nnil\n"},
      {"(make-list 3 :initial-element 'x) (make-list 2)", "(x x x)\n(nil nil)\n"},
      {"(setq l1 '(1 (2 3) . 4)) (setq c (copy-list l1)) (list (eq c l1) (equal c l1) "
       "(eq (cadr c) (cadr l1)))",
       "(1 (2 3) . 4)\n(1 (2 3) . 4)\n(nil t t)\n"},
      {"(copy-list 5) (copy-list nil)", "5\nnil\n"},
      {"(setq t1 '((1 2) (3 (4)))) (setq c (copy-tree t1)) (list (equal c t1) (eq (car c) "
       "(car t1)))",
       "((1 2) (3 (4)))\n((1 2) (3 (4)))\n(t nil)\n"},
      {"(append '(1 2) nil '(3) '(4 5)) (append) (append '(1) 2)",
       "(1 2 3 4 5)\nnil\n(1 . 2)\n"},
      {"(setq tail '(9)) (eq (cdr (append '(1) tail)) tail)", "(9)\nt\n"},
      {"(setq x (list 1 2)) (setq y (list 3)) (nconc x nil y) x (nconc nil nil) (nconc nil '(1))",
       "(1 2)\n(3)\n(1 2 3)\n(1 2 3)\nnil\n(1)\n"},
      {"(revappend '(1 2 3) '(4)) (nreconc (list 1 2 3) '(4))", "(3 2 1 4)\n(3 2 1 4)\n"},
      {"(reverse '(1 2 3)) (reverse \"abc\") (reverse (vector 1 2 3)) (reverse nil)",
       "(3 2 1)\n\"cba\"\n#(3 2 1)\nnil\n"},
      {"(member '(2) '(1 (2) 3)) (member 5 '(1 2))", "((2) 3)\nnil\n"},
      {"(member-if #'evenp '(1 3 4 5)) (member-if-not #'oddp '(1 3 4 5))", "(4 5)\n(4 5)\n"},
      {"(setq l2 '(1 2 3)) (tailp (cddr l2) l2) (tailp '(3) l2) (tailp nil l2) (tailp '(4) l2)",
       "(1 2 3)\nt\nt\nt\nnil\n"},
      {"(adjoin 1 '(1 2)) (adjoin 3 '(1 2))", "(1 2)\n(3 1 2)\n"},
      {"(union '(1 2 3) '(2 4)) (intersection '(1 2 3) '(3 2 5))", "(1 3 2 4)\n(2 3)\n"},
      {"(set-difference '(1 2 3 4) '(2 4)) (set-exclusive-or '(1 2) '(2 3))", "(1 3)\n(1 3)\n"},
      {"(subsetp '(1 2) '(2 1 3)) (subsetp '(1 5) '(1 2))", "t\nnil\n"},
      {"(mapcar #'+ '(1 2 3) '(10 20 30)) (mapcar #'list '(1 2 3) '(a))",
       "(11 22 33)\n((1 a) (2 nil) (3 nil))\n"},
      {"(mapcar (lambda (x) (* x x)) (list 1 2 3)) (mapcar #'car nil)", "(1 4 9)\nnil\n"},
      {"(let ((s 0)) (list (mapc (lambda (x) (setq s (+ s x))) '(1 2 3)) s))", "(nil 6)\n"},
      {"(maplist #'length '(1 2 3)) (let ((n 0)) (mapl (lambda (l) (setq n (+ n (car l)))) "
       "'(1 2)) n)",
       "(3 2 1)\n3\n"},
      {"(some #'evenp '(1 2 3)) (some #'evenp '(1 3)) (some #'> '(1 5) '(2 3))", "t\nnil\nt\n"},
      {"(some #'identity '(nil 7))", "t\n"},
      {"(every #'oddp '(1 3)) (every #'oddp '(1 2)) (every #'oddp nil)", "t\nnil\nt\n"},
      {"(notany #'evenp '(1 3)) (notevery #'evenp '(2 3))", "t\nt\n"},
      {"(remove 'a '(a b a c)) (remove \"a\" '(\"a\"))", "(b c)\n(\"a\")\n"},
      {"(remove-if #'evenp '(1 2 3 4)) (remove-if-not #'evenp '(1 2 3 4))", "(1 3)\n(2 4)\n"},
      {"(acons 'k 1 '((j . 2))) (pairlis '(a b) '(1 2)) (pairlis '(a) '(1) '((z . 0)))",
       "((k . 1) (j . 2))\n((a . 1) (b . 2))\n((a . 1) (z . 0))\n"},
      {"(assoc 'b '((a . 1) (b . 2))) (assoc 'z '((a . 1))) (assoc 2 '((2 . x)))",
       "(b . 2)\nnil\n(2 . x)\n"},
      {"(reduce #'+ '(1 2 3)) (reduce #'list '(1 2 3)) (reduce #'+ '(7)) (reduce #'+ nil)",
       "6\n(1 (2 3))\n7\n0\n"},
      {"(funcall (complement #'evenp) 3)", "t\n"},
      {"(remove-if (lambda (x) x) '(a b))", "nil\n"},
      // A library definition is an ordinary definition: the user may replace it.
      {"(defun rlast (l) (car (last l))) (rlast '(1 2 5))", "rlast\n5\n"},
  };
  ExpectLibraryCases(kCases);
}

// The walks over one list (mapcar, mapc, member-if, member-if-not, some, every, remove-if,
// remove-if-not) apply the function to each element in order as funcall does, and end as the
// library's loops end: at a tail that is no list with the error of taking its car, after the
// calls on the elements before it.
TEST(LispLibrary, WalksOverOneList) {
  // Run stops at the first error and drops the rest of the text, so an error case lists only the
  // lines printed before it. In the third case, every fails on the dotted tail, and the some call
  // after it never runs. The rplacd case cuts the list during the walk, so only the first element
  // is visited. The 3000-element case checks that a long walk completes and returns all 3000
  // results.
  static const LispCase kCases[] = {
      {"(mapcar #'1+ '(1 2 . 3))", "Bad argument type\n"},
      {"(let ((n 0)) (list (member-if (lambda (x) (setq n (1+ n)) nil) '(1 2 . 3)) n))",
       "Bad argument type\n"},
      {"(member-if #'evenp '(1 2 . 5)) (every #'oddp '(1 . 2)) (some #'evenp 7)",
       "(2 . 5)\nBad argument type\n"},
      {"(mapcar #'list '(1 2)) (mapcar #'cons '(1))", "((1) (2))\nToo few arguments 'cons'\n"},
      {"(mapcar 'when '(1)) (mapcar 'nosuch nil) (mapcar 'nosuch '(1))",
       "Invalid non-function argument\n"},
      {"(mapcar 'nosuch nil) (mapcar 'nosuch '(1))", "nil\nUnknown function 'nosuch'\n"},
      {"(mapcar 5 '(1))", "Evaluation of a non-function\n"},
      {"(mapcar (lambda () 1) '(1)) (mapcar '(lambda (x) (+ x 1)) '(1 2))",
       "Too many arguments\n"},
      {"(mapcar '(lambda (x) (+ x 1)) '(1 2)) (let ((k 10)) (mapcar (lambda (x) (+ x k)) '(1)))",
       "(2 3)\n(11)\n"},
      // Each call finds the function's definition anew, as funcall does.
      {"(defun g (x) (defun g (y) (* y 100)) x) (mapcar 'g '(1 2 3))", "g\n(1 200 300)\n"},
      {"(let ((l (list 1 2 3))) (mapcar (lambda (x) (rplacd l nil) x) l))", "(1)\n"},
      {"(mapcar (lambda (l) (mapcar #'1+ l)) '((1 2) (3))) (mapcar #'mapcar (list #'1-) '((5)))",
       "((2 3) (4))\n((4))\n"},
      {"(remove-if-not 'when '(1)) (remove-if-not #'evenp '(2 3 4))", "Invalid non-function argument\n"},
      {"(mapc #'1+ nil) (some #'evenp nil) (every #'evenp nil) (remove-if #'evenp nil)",
       "nil\nnil\nt\nnil\n"},
      {"(length (mapcar #'1+ (make-list 3000 :initial-element 1)))", "3000\n"},
  };
  ExpectLibraryCases(kCases);
  // Every cell the walks hold between steps stays reachable: the same results with a collection
  // at every allocation.
  LispRunner lisp(1 << 20);
  ASSERT_TRUE(lisp.LoadLibrary());
  // This is set after LoadLibrary, so only the forms below run with a collection at every
  // allocation; the library load does not.
  lisp.ctx().collectEveryAllocation = 1;
  EXPECT_EQ(lisp.Run("(mapcar (lambda (x) (list x x)) '(1 2 3)) (remove-if #'evenp '(1 2 3 4))"
                     " (remove-if-not #'evenp '(1 2 3 4)) (member-if #'evenp '(1 2 3))"
                     " (some #'evenp '(1 3)) (every #'oddp '(1 3)) (mapc #'1+ '(1 2))"),
            "((1 1) (2 2) (3 3))\n(1 3)\n(2 4)\n(2 3)\nnil\nt\nnil\n");
}

TEST(LispLibrary, SequenceFunctions) {
  // The :test-not case returns 1, the first element for which (= 2 x) is false. A search with :end
  // 5 past a vector's length fails with the elt index error, while elt on a list past its end
  // gives nil. After _set-fill-pointer to 0, vector-push stores at the fill pointer, returns the
  // index used, and returns nil once the array is full, so the one-element array takes 1 and
  // refuses 2. vector-pop on an empty vector fails, and so does vector-push on an array whose fill
  // pointer was never set.
  static const LispCase kCases[] = {
      {"(find 2 '(1 2 3) :test-not #'=)", "1\n"},
      {"(find-if #'evenp '((1) (2)) :key #'car)", "(2)\n"},
      {"(find 3 '(1 2 3)) (find 9 '(1 2 3)) (find #\\b \"abc\")", "3\nnil\n#\\b\n"},
      {"(find \"b\" '(\"a\" \"b\")) (find \"b\" '(\"a\" \"b\") :test #'equal)", "nil\n\"b\"\n"},
      {"(find-if #'evenp '(1 2 3 4) :from-end t) (find-if #'evenp '(1 2 3 4) :start 2 :end 3)",
       "4\nnil\n"},
      {"(find-if-not #'evenp '(2 4 5 6))", "5\n"},
      {"(position 3 '(1 2 3 3)) (position 3 '(1 2 3 3) :from-end t) (position 9 '(1))",
       "2\n3\nnil\n"},
      {"(position #\\c \"abcabc\" :start 3) (position-if #'evenp (vector 1 3 4))", "5\n2\n"},
      {"(position-if-not #'evenp '(2 3) :from-end t) (position-if #'oddp '(1 2 3) :from-end t "
       ":end 2)",
       "1\n0\n"},
      {"(count 1 '(1 2 1 1)) (count 1 '(1 2 1 1) :from-end t :start 1) (count-if #'evenp "
       "(vector 1 2 4))",
       "3\n2\n2\n"},
      {"(count-if-not #'evenp '(1 2 3) :key #'1+) (count #\\a \"banana\")", "1\n3\n"},
      {"(find 9 (vector 0 1) :end 5)", "Index out of range 'elt'\n"},
      {"(elt '(a b c) 1) (elt \"abc\" 2) (elt (vector 1 2) 0) (elt '(a) 5)", "b\n#\\c\n1\nnil\n"},
      {"(setq v (vector 1 2 3)) (array-dimension v 0) (array-dimension (make-array '(2 5)) 1)",
       "#(1 2 3)\n3\n5\n"},
      {"(setq v (make-array 3)) (_set-fill-pointer v 0) (vector-push 'a v) (vector-push 'b v) v",
       "#(nil nil nil)\n0\n0\n1\n#(a b)\n"},
      {"(setq v (make-array 1)) (_set-fill-pointer v 0) (vector-push 1 v) (vector-push 2 v)",
       "#(nil)\n0\n0\nnil\n"},
      {"(setq v (make-array 2)) (_set-fill-pointer v 0) (vector-push 7 v) (vector-pop v) "
       "(fill-pointer v) (vector-pop v)",
       "#(nil nil)\n0\n0\n7\n0\nIndex out of range 'fill-pointer'\n"},
      {"(vector-push 1 (make-array 2))", "Bad argument type 'fill-pointer'\n"},
      // The searches stop at a vector's fill pointer.
      {"(let ((v (make-array 4))) (_set-fill-pointer v 0) (vector-push 'a v) (vector-push 'b v) "
       "(list (find 'b v) (position 'b v :from-end t) (count 'a v) (find 'z v)))",
       "(b 1 1 nil)\n"},
      {"(vector) (vector 'a \"b\" 1.5)", "#()\n#(a \"b\" 1.5)\n"},
      {"(concatenate 'string \"ab\" '(#\\c) \"d\") (concatenate 'list '(1) \"ab\")",
       "\"abcd\"\n(1 #\\a #\\b)\n"},
      {"(concatenate 'vector '(1))", "Unknown type 'coerce'\n"},
  };
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, GeneralisedAssignment) {
  // setf with several pairs returns the last value stored, so (setf (car l3) 'a (cadr l3) 'b)
  // prints b. The l5 case also works on l4 from the case before it, whose elements are all 0;
  // setting its cddr to (9) gives (0 0 9). A place whose head has no setf expansion is called as a
  // function named (setf name), hence the unknown-function error. A macro place is expanded first,
  // so (my-car l8) acts as (car l8). psetq and psetf return nil.
  static const LispCase kCases[] = {
      {"(let ((l '(1 2))) (list (pop l) l))", "(1 (2))\n"},
      {"(setq s1 nil) (push 1 s1) (push 2 s1) (pushnew 2 s1) (pushnew 3 s1)",
       "nil\n(1)\n(2 1)\n(2 1)\n(3 2 1)\n"},
      {"(setq l3 (list 1 2 3 4)) (setf (car l3) 'a (cadr l3) 'b) (setf (nth 2 l3) 'c) "
       "(setf (cdddr l3) '(d)) l3",
       "(1 2 3 4)\nb\nc\n(d)\n(a b c d)\n"},
      {"(setq l4 (list 1 2 3)) (setf (first l4) 0 (second l4) 0 (third l4) 0) l4",
       "(1 2 3)\n0\n(0 0 0)\n"},
      {"(setq l5 (list 1 2 3)) (setf (cdr l5) nil) l5 (setf (cddr l4) '(9)) l4",
       "(1 2 3)\nnil\n(1)\n(9)\n(0 0 9)\n"},
      {"(setq a5 (make-array '(2 2))) (setf (aref a5 1 0) 'x) (aref a5 1 0) "
       "(setf (row-major-aref a5 3) 'y) (aref a5 1 1)",
       "#<array>\nx\nx\ny\ny\n"},
      {"(setq s5 (make-string 3)) (setf (char s5 0) #\\z (elt s5 1) #\\y) s5",
       "\"   \"\n#\\y\n\"zy \"\n"},
      {"(setq l6 (list 1 2)) (setf (elt l6 1) 'q) l6", "(1 2)\nq\n(1 q)\n"},
      {"(setq v6 (make-array 4)) (setf (fill-pointer v6) 2) (length (subseq v6 0))",
       "#(nil nil nil nil)\n2\n2\n"},
      {"(setf (get 'sym6 'color) 'red) (get 'sym6 'color)", "red\nred\n"},
      {"(setf (symbol-value 'g6) 42) g6", "42\n42\n"},
      {"(setf (symbol-function 'f6) '(lambda (x) (+ x 1))) (f6 1)", "(lambda (x) (+ x 1))\n2\n"},
      {"(setf (macro-function 'm6) '(lambda (x) (list 'quote x))) (m6 hello)",
       "(lambda (x) (list 'quote x))\nhello\n"},
      {"(setq p6 1 q6 2) (psetq p6 q6 q6 p6) (list p6 q6)", "2\nnil\n(2 1)\n"},
      {"(setq l7 (list 1 2)) (psetf (car l7) (cadr l7) (cadr l7) (car l7)) l7",
       "(1 2)\nnil\n(2 1)\n"},
      {"(setf)", "nil\n"},
      {"(setf (car-of-nothing x) 1)", "Unknown function '|(setf car-of-nothing)|'\n"},
      {"(defmacro my-car (x) (list 'car x)) (setq l8 (list 1)) (setf (my-car l8) 5) l8",
       "my-car\n(1)\n5\n(5)\n"},
      {"(defun get-x (o) (car o)) (defun set-x (o v) (rplaca o v) v) (defsetf get-x set-x "
       "\"sets x\") (setq o8 (list 1)) (setf (get-x o8) 4) o8 (documentation 'get-x 'setf)",
       "get-x\nset-x\nget-x\n(1)\n4\n(4)\n\"sets x\"\n"},
  };
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, StructuresAndDocumentation) {
  // defstruct returns the structure's name as a string and builds each instance as a list headed
  // by struct-<name>. The predicate is therefore true only for such a list: a list with another
  // head, or the number 5, gives nil. A string in defun is documentation only when more body
  // follows it; on its own it is the returned value. Documentation of kind function and of kind
  // variable are kept apart, so replacing one leaves the other.
  static const LispCase kCases[] = {
      {"(defstruct point x (y 0)) (point-y (make-point :x 1))", "\"point\"\n0\n"},
      {"(defstruct pt2 x (y 0)) (setq p (make-pt2 :x 1 :y 2)) (setf (pt2-x p) 5) p "
       "(list (pt2-p p) (pt2-p '(other 1)) (pt2-p 5) (pt2-x p))",
       "\"pt2\"\n(struct-pt2 1 2)\n5\n(struct-pt2 5 2)\n(t nil nil 5)\n"},
      {"(defstruct empty) (make-empty) (empty-p (make-empty))", "\"empty\"\n(struct-empty)\nt\n"},
      {"(defun doc1 (x) \"doubles x\" (* 2 x)) (doc1 4) (documentation 'doc1) "
       "(documentation 'doc1 'function)",
       "doc1\n8\n\"doubles x\"\n\"doubles x\"\n"},
      // A string alone is the body, not documentation.
      {"(defun doc2 () \"just text\") (doc2) (documentation 'doc2)", "doc2\n\"just text\"\nnil\n"},
      {"(setf (documentation 'doc2) \"now documented\") (setf (documentation 'doc2 'variable) "
       "\"var doc\") (setf (documentation 'doc2) \"replaced\") (documentation 'doc2) "
       "(documentation 'doc2 'variable)",
       "\"now documented\"\n\"var doc\"\n\"replaced\"\n\"replaced\"\n\"var doc\"\n"},
  };
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, Streams) {
  // write-line and write-string print their text, and then Run prints the returned string, which
  // is why x and "x" share a line. *error-output* also reaches the captured text. read-line
  // consumes the newline, so the next read-char yields the l of l2, and at the end both read-line
  // and read-char return nil. A stream over "hello" from 1 to 3 reads only "el". *standard-input*
  // is nil here, so read-line without a stream returns nil.
  static const LispCase kCases[] = {
      {"(write-line \"ab\")", "ab\n\"ab\"\n"},
      {"(write-line \"cd\" *error-output*)", "cd\n\"cd\"\n"},
      {"(write-string \"x\") (write-char #\\y)", "x\"x\"\ny#\\y\n"},
      {"(progn (setq in (make-string-input-stream \"a b\")) nil) (read-line in) (read-line in)",
       "nil\n\"a b\"\nnil\n"},
      {"(progn (setq in (make-string-input-stream (stringcat \"l1\" (string #\\newline) \"l2\"))) nil) "
       "(read-line in) (read-char in) (read-line in) (read-char in)",
       "nil\n\"l1\"\n#\\l\n\"2\"\nnil\n"},
      {"(progn (setq in (make-string-input-stream \"hello\" 1 3)) nil) (read-char in) (read-line in) "
       "(read-line in)",
       "nil\n#\\e\n\"l\"\nnil\n"},
      {"(list (streamp *standard-output*) (output-stream-p *standard-output*) "
       "(input-stream-p *standard-output*) *standard-input*)",
       "(t t nil nil)\n"},
      {"(read-line)", "nil\n"},
  };
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, Optimiser) {
  // defun compiles the body. A call to a built-in becomes its subr object (#<s_...>) and a special
  // form becomes its object (#<sf_...>), while calls to Lisp-defined functions such as rest, and
  // quoted data, stay as written. compile also folds constant tests: (if t (progn x) (car x))
  // becomes x, (if nil 1) becomes nil, (or 'k x) becomes 'k, and (if x 1 nil) drops the nil. A let
  // binding list stays unconverted. When compilation fails, the error ends Run, and the next case
  // shows the uncompiled definition.
  static const LispCase kCases[] = {
      // Built-ins become subr references; Lisp functions and quoted data stay as they are.
      {"(defun opt1 (l) (car (rest l))) (symbol-function 'opt1)",
       "opt1\n(lambda (l) (#<s_car> (rest l)))\n"},
      {"(defun opt2 (x) (when x (quote (car x)))) (symbol-function 'opt2)",
       "opt2\n(lambda (x) (#<sf_cond> (x (#<sf_quote> (car x)))))\n"},
      {"(compile nil '(lambda (x) (if t (progn x) (car x)) (if nil 1) (and 5 x) (or nil x) "
       "(or 'k x) (let () x) (if x 1 nil)))",
       "(lambda (x) x nil x x 'k x (#<sf_if> x 1))\n"},
      {"(compile nil '(lambda (x) (setq x (car x)) (tagbody a (car x) (go a)) "
       "(let ((y (car x))) (car y)) (cond ((car x) (cdr x))) (quote (car x))))",
       "(lambda (x) (#<sf_setq> x (#<s_car> x)) (#<sf_tagbody> a (#<s_car> x) (#<sf_go> a)) "
       "(#<sf_let> ((y (car x))) (#<s_car> y)) (#<sf_cond> ((#<s_car> x) (#<s_cdr> x))) "
       "(#<sf_quote> (car x)))\n"},
      // An unknown function makes the compilation fail; the definition stays, uncompiled.
      {"(defun opt3 () (not-defined-yet 1)) (symbol-function 'opt3)",
       "Unknown function 'not-defined-yet'\n"},
      {"(symbol-function 'opt3)", "(lambda nil (not-defined-yet 1))\n"},
      {"(compile 'car) (compile 'opt4 '(lambda () 1)) (opt4)", "nil\nopt4\n1\n"},
      {"(defmacro twice-m (x) (list '+ x x)) (compile 'twice-m) (macro-function 'twice-m)",
       "twice-m\ntwice-m\n(lambda (x) (#<s_list> (#<sf_quote> +) x x))\n"},
      // A compiled function behaves as before.
      {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (fact 10)", "fact\n3628800\n"},
      {"(defun sum-to (n) (let ((s 0)) (dotimes (i (1+ n) s) (setq s (+ s i))))) (sum-to 100)",
       "sum-to\n5050\n"},
  };
  ExpectLibraryCases(kCases);
}

TEST(LispLibrary, Frames) {
  // A frame prints as nil followed by its slot pairs, and a child frame keeps its prototype in a
  // :_proto slot. slot walks that chain, as the compiled definition in the slot case shows. setf
  // of a slot found only in a leaves a unchanged: a keeps 1 while b reads 3. callmethod binds this
  // to the receiver, so (callmethod b :add 10) gives 10 + 3 = 13. callmethodof looks in a but
  // still binds this to b, and :this a replaces the receiver, giving 2 × 1 = 2.
  static const LispCase kCases[] = {
      {"(setq a (newframe :x 1)) (setq b (newframe a :y 2)) (slot b :x)",
       "(nil (:x . 1))\n(nil (:y . 2) (:_proto nil (:x . 1)))\n1\n"},
      {"(setf (slot b :x) 3) (slot a :x) (slot b :x) (slot b :nothing)", "3\n1\n3\nnil\n"},
      {"(defmethod a :get () (slot this :x)) (callmethod b :get) (callmethod a :get)",
       "(slot a :get)\n3\n1\n"},
      {"(defmethod a :add (n) \"adds n\" (+ n (slot this :x))) (callmethod b :add 10) "
       "(documentation :add)",
       "(slot a :add)\n13\n\"adds n\"\n"},
      {"(callmethodof b a :get) (setq k :get) (callmethod b k)", "3\n:get\n3\n"},
      {"(defmethod a :opt (&key (scale 1)) (* scale (slot this :x))) (callmethod b :opt :scale 2)",
       "(slot a :opt)\n6\n"},
      {"(list (inherit-p b a) (inherit-p a b) (inherit-p b b) (inherit-p a nil))",
       "(t nil t nil)\n"},
      // A clone has its own slot pairs and shares their values; the prototype is the same.
      {"(progn (setq c (cloneframe b)) nil) (setf (slot c :y) 9) (list (slot b :y) (slot c :y) "
       "(slot c :x) (eq (slot c :_proto) a) (equal c b))",
       "nil\n9\n(2 9 3 t nil)\n"},
      {"(symbol-function 'slot)",
       "(lambda (frame name) (#<sf_loop> (#<sf_if> (#<s_null> frame) (#<sf_return> nil)) "
       "(#<sf_let> ((entry (assoc name (cdr frame)))) (#<sf_if> entry (#<sf_return> (#<s_cdr> "
       "entry))) (#<sf_setq> frame (#<s_cdr> (assoc :_proto (#<s_cdr> frame)))))))\n"},
      {"(callmethod b :opt :scale 2 :this a)", "2\n"},
  };
  // All cases share one runner, so the frames a and b and the variable c persist from case to
  // case.
  ExpectLibraryCases(kCases);
}

}  // namespace
}  // namespace lisptest
