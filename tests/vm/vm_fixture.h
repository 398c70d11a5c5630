// Test fixture for the virtual machine: an engine block with the error table and a capturing
// output hook, code assembled by hand into the code area, user functions made from hand-written
// bodies, and extension functions of the test registered in their own table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/frames.h"
#include "runtime/try_catch.h"
#include "tests/runtime/hook_fixture.h"
#include "vm/vm.h"

class VmTest : public HookTest {
protected:
  WriteLog log;

  void SetUp() override { prepare(1 << 20); }

  void prepare(int64_t bytes) {
    block.create(bytes);
    addErrorTable();
    addWriter(&log);
  }

  // Runs a command line to its end (at most limit further slices), the log cleared first.
  int32_t run(const std::string &line, int32_t limit = 100000) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // The text written to stream fd, pieces joined.
  std::string stream(int fd) const {
    std::string out;
    const std::string tag = std::to_string(fd) + ":";
    for (size_t at = 0; (at = log.text.find(tag, at)) != std::string::npos;) {
      if (at > 0 && log.text[at - 1] != '|') {
        ++at;
        continue;
      }
      const size_t end = log.text.find('|', at);
      out += log.text.substr(at + tag.size(), end - at - tag.size());
      at = end;
    }
    return out;
  }

  // Stream 1 as plain text: runs of blanks and line ends made one blank.
  std::string shown() const {
    std::string out;
    for (char ch : stream(1)) {
      const bool blank = ch == ' ' || ch == '\n' || ch == '\r';
      if (!blank) out += ch;
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  static uint16_t word(int w) { return static_cast<uint16_t>(w); }

  // Writes words at the code top; returns their unit offset in the code area.
  uint32_t place(std::initializer_list<int> words) {
    const uint32_t at = ctx->codeTop;
    uint32_t w = at;
    for (int x : words) ctx->codeBase[w++] = word(x);
    ctx->codeTop = (w + 3) & ~uint32_t{3};
    return at;
  }

  // Places top-level code and points the program counter at it.
  void load(std::initializer_list<int> words) {
    const uint32_t at = place(words);
    ctx->codeRef = KRNCodeArea;
    ctx->execState = 0;
    ctx->pc = 2 * at;
  }

  // A user function of that name whose compiled body is words (no variables, names left out).
  int32_t userFunction(const char *name, uint16_t nargin, uint16_t nargout,
                       std::initializer_list<int> body) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, static_cast<int32_t>(std::strlen(name)), nullptr, 0,
                                    0, 0, 0, 0, &index),
              0);
    const uint32_t at = ctx->codeTop;
    uint32_t w = at;
    ctx->codeBase[w++] = KRNCodeNoNames;
    ctx->codeBase[w++] = 0;
    ctx->codeBase[w++] = nargin;
    ctx->codeBase[w++] = nargout;
    for (int x : body) ctx->codeBase[w++] = word(x);
    ctx->codeTop = (w + 3) & ~uint32_t{3};
    KRNRecordAt(ctx, index)->code = static_cast<int32_t>(at);
    return index;
  }

  // The extension-call opcode of the record named name.
  int opcodeOf(const char *name) {
    int g = 0;
    for (int32_t t = 0; t < ctx->xfnTableCount; ++t)
      for (int32_t i = 0; i < ctx->xfnTables[t].count; ++i, ++g)
        if (std::strcmp(ctx->xfnTables[t].table[i].name, name) == 0) return KRNOpExtensionBase + g;
    ADD_FAILURE() << "no record " << name;
    return 0;
  }

  std::vector<double> reals() {
    std::vector<double> v;
    const int n = ctx->currentFrame >= 0 ? KRNStackDepthAboveStackFrame(ctx) : stackDepth(ctx);
    for (int d = n - 1; d >= 0; --d) {
      double x = 0;
      EXPECT_EQ(KRN_GetReal(ctx, d, &x), 0);
      v.push_back(x);
    }
    return v;
  }
};

// Extension functions of the tests take their state through the user data.
struct Collector {
  std::vector<double> values;
  int32_t countdown = 0;
  int32_t calls = 0;
  int32_t deepestFrame = 0;
};

// collect(x): pops a real and keeps it.
inline int32_t collectFn(KRNContext *ctx, int32_t, int32_t, void *ud) {
  double x = 0;
  const int32_t rc = KRN_PopReal(ctx, &x);
  if (rc == 0) static_cast<Collector *>(ud)->values.push_back(x);
  return rc;
}

// more(): true while the countdown lasts; notes the deepest frame seen.
inline int32_t moreFn(KRNContext *ctx, int32_t, int32_t, void *ud) {
  Collector *c = static_cast<Collector *>(ud);
  ++c->calls;
  c->deepestFrame = std::max(c->deepestFrame, ctx->currentFrame);
  return KRN_PushBoolean(ctx, c->countdown-- > 0 ? 1 : 0);
}
