// The lisp function driven through the terminal host in process: a cancel requested while Lisp
// code runs prints "Interrupted", ends the call normally and leaves the interpreter usable; a
// text too long for the string that lisp returns is an error, never a shortened string.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/command_loop.h"
#include "runtime/krn.h"

namespace {

std::string readAll(std::FILE *f) {
  std::string s;
  std::fflush(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// The abort poll: asks for a cancel once, at its thousandth call (well inside the Lisp loop,
// which polls after every evaluation step).
int gPolls = 0;
int32_t CancelAtTheThousandthPoll(void *) { return ++gPolls == 1000 ? 1 : 0; }

class LispFunctionTest : public ::testing::Test {
 protected:
  EngineHost host;
  ConsoleSource source;
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();

  void SetUp() override { start(8 << 20, 8 << 20); }
  void start(int64_t size, int64_t maxSize) {
    EngineHostStop(&host);
    host.out = out;
    host.err = err;
    ASSERT_EQ(EngineHostStart(&host, size, maxSize), 0);
    source.in = nullptr;
  }
  void TearDown() override {
    run("lisp(0)");  // the interpreter lives in the process: leave none behind
    EngineHostStop(&host);
    std::fclose(out);
    std::fclose(err);
  }
  int32_t run(const std::string &line) {
    return RunCommandLine(&host, line.data(), static_cast<int32_t>(line.size()), &source);
  }
};

TEST_F(LispFunctionTest, ACancelInterruptsTheLispCodeAndTheProgramGoesOn) {
  ASSERT_EQ(run("experimentalcommand('lisp'); lisp(-1);"), 0);
  gPolls = 0;
  KRN_SetAbortFunction(host.ctx, CancelAtTheThousandthPoll, nullptr);
  EXPECT_EQ(run("lisp('(setq n 0) (loop (setq n (+ n 1)))'); disp(7)"), 0);
  EXPECT_GE(gPolls, 1000);
  EXPECT_EQ(readAll(out), "0\nInterrupted\n         7\n");
  // The counter stopped somewhere in the loop; the interpreter still answers.
  ASSERT_EQ(run("s = lisp('(> n 0)');"), 0);
  ASSERT_EQ(run("disp(s)"), 0);
  EXPECT_EQ(readAll(out), "0\nInterrupted\n         7\nt\n\n");
}

TEST_F(LispFunctionTest, OutputTooLongForTheResultIsAnError) {
  start(1 << 20, 1 << 20);  // 600,000 bytes of characters cannot fit
  ASSERT_EQ(run("experimentalcommand('lisp'); lisp(4000000);"), 0);
  EXPECT_EQ(run("s = lisp('(length (make-string 300000))'); disp(s)"), 0);
  EXPECT_EQ(run("try, s = lisp('(make-string 300000)'); disp('fits'), catch, disp(lasterr), end"), 0);
  EXPECT_EQ(readAll(out), "300000\n\nLisp output does not fit in the result string\n");
  // Uncaught, it is a memory error: the host enlarges the block but does not run the line again.
  start(1 << 20, 4 << 20);
  EXPECT_EQ(run("experimentalcommand('lisp'); s = lisp('(princ \"once \") (make-string 300000)');"),
            KRNErrDataOverflow);
  EXPECT_EQ(readAll(err), "Lisp output does not fit in the result string\nZR memory expanded to 1.5 MB\n"
                          "zr: the block has grown: the command can be entered again\n");
  EXPECT_EQ(run("s = lisp('(length (make-string 300000))'); disp(s)"), 0);
}

}  // namespace
