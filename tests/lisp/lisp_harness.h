// Test harness for the Lisp interpreter: owns a heap, collects everything the interpreter
// prints, and runs source text the way the `lisp` command does (read a form, step the
// evaluator until it finishes, print the result or the error message, stop at the first error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lisp/lisp.h"

namespace lisptest {

struct LispCase {
  const char *source;
  const char *expected;
};

class LispRunner {
 public:
  // A small heap by default, so that collections happen all the time.
  explicit LispRunner(std::int32_t heapBytes = 48 * 1024, bool collectAlways = false);
  // Releases what live objects own outside the heap (lexer source copies).
  ~LispRunner();
  LispRunner(const LispRunner &) = delete;
  LispRunner &operator=(const LispRunner &) = delete;

  // Runs every form of source; returns what was printed during the run.
  std::string Run(std::string_view source);
  // Adds the lexer's built-ins and evaluates the library written in Lisp, as an interpreter
  // started with its libraries; false (with the status kept) when the library fails.
  bool LoadLibrary();
  // Status of the last form run (0, or the error code that stopped the run).
  std::int32_t status() const { return status_; }
  ovk::OVKContext &ctx() { return ctx_; }
  std::int32_t initStatus() const { return initStatus_; }
  // Evaluation steps allowed per form before the run counts as interrupted.
  void setStepLimit(std::int64_t steps) { stepLimit_ = steps; }

 private:
  static void Collect(const char *text, std::int32_t length, void *data);

  std::vector<std::uint64_t> heap_;
  ovk::OVKContext ctx_{};
  std::string out_;
  std::int32_t status_ = 0;
  std::int32_t initStatus_ = 0;
  std::int64_t stepLimit_ = 200000000;
};

// Runs each case in a fresh interpreter, normally and collecting at every allocation, and
// compares the printed output.
void ExpectCases(const LispCase *cases, std::size_t count, std::int32_t heapBytes = 48 * 1024,
                 bool collectAlways = false);

template <std::size_t N>
void ExpectCases(const LispCase (&cases)[N], std::int32_t heapBytes = 48 * 1024,
                 bool collectAlways = false) {
  ExpectCases(cases, N, heapBytes, collectAlways);
}

// Runs the cases one after the other in one interpreter that has loaded the library (loading
// it takes long enough that every case cannot have its own); a case must not depend on the
// definitions of another.
void ExpectLibraryCases(const LispCase *cases, std::size_t count);

template <std::size_t N>
void ExpectLibraryCases(const LispCase (&cases)[N]) {
  ExpectLibraryCases(cases, N);
}

}  // namespace lisptest
