// Evaluation, lambda lists, macros and the stack discipline.
#include <gtest/gtest.h>

#include "tests/lisp/lisp_harness.h"

namespace lisptest {
namespace {

TEST(LispEvaluator, SelfEvaluatingAtoms) {
  static const LispCase kCases[] = {
      {"t", "t\n"},
      {"nil", "nil\n"},
      {":key", ":key\n"},
      {"42", "42\n"},
      {"\"ab\"", "\"ab\"\n"},
      {"1.5", "1.5\n"},
      {"x", "Unknown variable 'x'\n"},
  };
  ExpectCases(kCases);
}

}  // namespace
}  // namespace lisptest
