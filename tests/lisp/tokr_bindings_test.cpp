// The lexer's Lisp bindings: lexer objects, syntax set up from Lisp, elements turned into Lisp
// values, argument errors, and the release of a lexer's source copy by the collector.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

// Counts copies made through CountingAllocate minus those freed through CountingRelease. It is
// global across tests, so a test that checks it resets it first.
int gLiveCopies = 0;
void *CountingAllocate(std::uint32_t size) {
  ++gLiveCopies;
  return std::malloc(size);
}
void CountingRelease(void *p) {
  --gLiveCopies;
  std::free(p);
}

// Runs each case in a fresh interpreter with the lexer bindings, normally and collecting at
// every allocation.
void ExpectTokrCases(const LispCase *cases, std::size_t count) {
  // Every case runs twice, the second time with collection at every allocation, each time in a
  // fresh 256 KB interpreter.
  for (bool stressed : {false, true}) {
    for (std::size_t i = 0; i < count; ++i) {
      LispRunner lisp(256 * 1024, stressed);
      // The lexer bindings route source copies through the counting allocator, and installing them
      // returns 0 on success.
      ASSERT_EQ(ovk::OVKTOKRInstall(&lisp.ctx(), CountingAllocate, CountingRelease), 0);
      EXPECT_EQ(lisp.Run(cases[i].source), cases[i].expected)
          << "source: " << cases[i].source << (stressed ? " (collecting always)" : "");
    }
  }
}

// tokr-next gives identifiers as symbols and tokens as the symbol they were added with. It gives
// numbers as numbers and string contents as strings, and nil at the end or at a byte that starts
// nothing, such as $. Base 37 is refused with nil. A second tokr-unnext gives nil, and a deleted
// lexer answers nil.
TEST(TokrBindings, ElementsBecomeLispValues) {
  static const LispCase kCases[] = {
      {"(setq lx (tokr-new)) (tokr-add-token lx 'plus \"+\") (tokr-attach-source lx \"a+1\") "
       "(tokr-next lx) (tokr-next lx) (tokr-next lx) (tokr-next lx)",
       "#<binary-data>\nt\nt\na\nplus\n1\nnil\n"},
      {"(setq lx (tokr-new)) (tokr-add-keyword lx 'while) (tokr-attach-source lx \"while\") "
       "(eq (tokr-next lx) 'while)",
       "#<binary-data>\nt\nt\nt\n"},
      {"(setq lx (tokr-new)) (tokr-add-string-delimiter lx #\\\") (tokr-attach-source lx "
       "\"\\\"ab\\\"\") (tokr-next lx)",
       "#<binary-data>\nt\nt\n\"ab\"\n"},
      {"(setq lx (tokr-new)) (tokr-add-string-delimiter lx #\\[ #\\]) (tokr-attach-source lx "
       "\"[x y] 2.5 -3 Abc\") (list (tokr-next lx) (tokr-next lx) (tokr-next lx) (tokr-next lx))",
       "#<binary-data>\nt\nt\n(\"x y\" 2.5 -3 Abc)\n"},
      {"(setq lx (tokr-new)) (tokr-add-token lx 'abc) (tokr-attach-source lx \"ABC\") "
       "(tokr-next lx) (tokr-ignore-case lx t) (tokr-attach-source lx \"ABC\") (tokr-next lx) "
       "(tokr-ignore-case lx nil) (tokr-attach-source lx \"ABC\") (tokr-next lx)",
       "#<binary-data>\nt\nt\nABC\nt\nt\nabc\nt\nt\nABC\n"},
      {"(setq lx (tokr-new)) (tokr-add-num-base-prefix lx 37 \"0z\") "
       "(tokr-add-num-base-prefix lx 2 \"0b\") (tokr-attach-source lx \"0b101\") (tokr-next lx)",
       "#<binary-data>\nnil\nt\nt\n5\n"},
      {"(setq lx (tokr-new)) (tokr-add-line-comment lx \"--\") (tokr-add-block-comment lx "
       "\"/* */\") (tokr-attach-source lx \"a -- b\nc /* d */ e\") (list (tokr-next lx) "
       "(tokr-line-of-previous-element lx) (tokr-next lx) (tokr-next lx) (tokr-next lx))",
       "#<binary-data>\nt\nt\nt\n(a 1 c e nil)\n"},
      {"(setq lx (tokr-new)) (tokr-attach-source lx \"x y\") (tokr-next lx) (tokr-unnext lx) "
       "(tokr-unnext lx) (tokr-next lx)",
       "#<binary-data>\nt\nx\nt\nnil\nx\n"},
      {"(tokr-next (tokr-new))", "nil\n"},
      {"(setq lx (tokr-new)) (tokr-attach-source lx \"\") (tokr-next lx)",
       "#<binary-data>\nt\nnil\n"},
      {"(setq lx (tokr-new)) (tokr-attach-source lx \"a $\") (tokr-next lx) (tokr-next lx)",
       "#<binary-data>\nt\na\nnil\n"},
      {"(setq lx (tokr-new)) (tokr-attach-source lx \"a b\") (tokr-delete lx) (tokr-next lx)",
       "#<binary-data>\nt\nt\nnil\n"},
      // The text is copied: changing the string later changes nothing.
      {"(setq lx (tokr-new)) (setq s (make-string 2)) (_set-aref s 0 #\\q) (tokr-attach-source "
       "lx s) (_set-aref s 0 #\\z) (tokr-next lx)",
       "#<binary-data>\n\"  \"\n#\\q\nt\n#\\z\nq\n"},
  };
  ExpectTokrCases(kCases, sizeof kCases / sizeof kCases[0]);
}

// Missing or extra arguments and wrongly typed lexers, kinds, delimiters or bases are reported as
// Lisp errors.
TEST(TokrBindings, ArgumentErrors) {
  static const LispCase kCases[] = {
      {"(tokr-attach-source (tokr-new))", "Too few arguments\n"},
      {"(tokr-new 1)", "Too many arguments\n"},
      {"(tokr-next \"lexer\")", "Bad argument type\n"},
      {"(tokr-add-token (tokr-new) \"text\")", "Bad argument type\n"},
      {"(tokr-add-string-delimiter (tokr-new) \"x\")", "Bad argument type\n"},
      {"(tokr-add-num-base-prefix (tokr-new) 1.5 \"x\")", "Bad argument type\n"},
  };
  ExpectTokrCases(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST(TokrBindings, AFullLexerAnswersNil) {
  LispRunner lisp(256 * 1024);
  ASSERT_EQ(ovk::OVKTOKRInstall(&lisp.ctx(), CountingAllocate, CountingRelease), 0);
  // 984 bytes of syntax entries: 41 entries of 24 bytes fit, the 42nd does not.
  EXPECT_EQ(lisp.Run("(setq lx (tokr-new)) (setq n 0) "
                     "(loop (if (tokr-add-token lx 'tokr \"abcdefgh\") (setq n (1+ n)) (return n)))"),
            "#<binary-data>\n0\n41\n");
}

TEST(TokrBindings, TheCollectorReleasesSourceCopies) {
  gLiveCopies = 0;
  {
    LispRunner lisp(256 * 1024);
    ASSERT_EQ(ovk::OVKTOKRInstall(&lisp.ctx(), CountingAllocate, CountingRelease), 0);
    // Three attaches leave only two live copies, because attaching again to keep frees the copy of
    // "kept" at once.
    lisp.Run("(setq keep (tokr-new)) (tokr-attach-source keep \"kept\") "
             "(tokr-attach-source (tokr-new) \"dropped\") (tokr-attach-source keep \"again\")");
    EXPECT_EQ(gLiveCopies, 2);  // the dropped lexer's copy waits for the collector
    // Collecting frees the copy held by the unreachable lexer and leaves the copy held by keep,
    // which still scans.
    ovk::OVKCollectGarbage(&lisp.ctx());
    EXPECT_EQ(gLiveCopies, 1);
    EXPECT_EQ(lisp.Run("(tokr-next keep)"), "again\n");
    // Releasing the live objects frees the last copy, bringing the count back to 0 before the
    // runner is destroyed.
    ovk::OVKReleaseObjects(&lisp.ctx());
    EXPECT_EQ(gLiveCopies, 0);
  }
}

}  // namespace
}  // namespace lisptest
