/*
 * Runs Lisp text in a test interpreter and returns what it printed. LispRunner owns a heap buffer
 * and an interpreter context whose print callback appends to out_. Run reads one form at a time,
 * evaluates it in steps up to stepLimit_ and prints its value, stopping after printing the message
 * of the first error. LoadLibrary installs the runtime and evaluates the library text with
 * printing switched off. ExpectLibraryCases shares one library-loaded runner across all cases,
 * while ExpectCases gives each case fresh runners.
 */
#include "tests/lisp/lisp_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lisptest {

LispRunner::LispRunner(std::int32_t heapBytes, bool collectAlways)
    : heap_((static_cast<std::size_t>(heapBytes) + 7) / 8) {
  initStatus_ = ovk::OVKInit(&ctx_, heap_.data(), heapBytes);
  ctx_.collectEveryAllocation = collectAlways ? 1 : 0;
  ovk::OVKSetPrintCB(&ctx_, &LispRunner::Collect, this, 1);
}

LispRunner::~LispRunner() {
  if (initStatus_ == 0) ovk::OVKReleaseObjects(&ctx_);
}

void LispRunner::Collect(const char *text, std::int32_t length, void *data) {
  static_cast<LispRunner *>(data)->out_.append(text, static_cast<std::size_t>(length));
}

std::string LispRunner::Run(std::string_view source) {
  out_.clear();
  status_ = 0;
  std::int32_t position = 0;
  const auto length = static_cast<std::int32_t>(source.size());
  for (;;) {
    std::int32_t st = ovk::OVKBasicRead(&ctx_, source.data(), length, &position, -1);
    if (st == ovk::kOvkEof) break;
    if (st) {
      ovk::OVKPrintErrorMsg(&ctx_, st);
      status_ = st;
      break;
    }
    std::int64_t steps = 0;
    do {
      st = ovk::OVKEval(&ctx_);
    } while (st == ovk::kOvkContinue && ++steps < stepLimit_);
    if (st == ovk::kOvkContinue) {
      ovk::OVKPrintErrorMsg(&ctx_, ovk::kOvkInterrupted);
      status_ = ovk::kOvkInterrupted;
      break;
    }
    if (st) {
      ovk::OVKPrintErrorMsg(&ctx_, st);
      status_ = st;
      break;
    }
    ovk::OVKPrint(&ctx_, -1, 0, 8, 0, 1);
  }
  return out_;
}

bool LispRunner::LoadLibrary() {
  status_ = ovk::OVKTOKRInstall(
      &ctx_, [](std::uint32_t size) { return std::malloc(size); }, [](void *p) { std::free(p); });
  if (status_) return false;
  // With the callback removed, the values printed while the library loads are discarded.
  // Collection is restored afterwards, and status_ tells whether every library form succeeded.
  ovk::OVKSetPrintCB(&ctx_, nullptr, nullptr, 1);
  Run(std::string_view(ovk::kBootstrapLibrary, static_cast<size_t>(ovk::kBootstrapLibraryLength)));
  ovk::OVKSetPrintCB(&ctx_, &LispRunner::Collect, this, 1);
  return status_ == 0;
}

void ExpectLibraryCases(const LispCase *cases, std::size_t count) {
  LispRunner lisp(1 << 20);
  ASSERT_TRUE(lisp.LoadLibrary()) << "status " << lisp.status();
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_EQ(lisp.Run(cases[i].source), cases[i].expected) << "source: " << cases[i].source;
}

void ExpectCases(const LispCase *cases, std::size_t count, std::int32_t heapBytes,
                 bool collectAlways) {
  for (std::size_t i = 0; i < count; ++i) {
    LispRunner lisp(heapBytes, collectAlways);
    EXPECT_EQ(lisp.Run(cases[i].source), cases[i].expected) << "source: " << cases[i].source;
    // Every case also runs with a collection at every allocation: any cell that is not
    // reachable while the next one is made shows up as a wrong result or a sanitizer report.
    if (!collectAlways) {
      LispRunner stressed(heapBytes, true);
      EXPECT_EQ(stressed.Run(cases[i].source), cases[i].expected)
          << "source (collecting at every allocation): " << cases[i].source;
    }
  }
}

}  // namespace lisptest
