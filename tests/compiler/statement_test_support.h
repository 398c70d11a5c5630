// Test support for the statement compiler: compiles statement text in a workspace of named
// variables or a function into the code area, at a chosen optimisation level with or without
// debugging information, and hands back the words emitted and the error line.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/frames.h"
#include "tests/runtime/hook_fixture.h"

struct CompileResult {
  int32_t rc = 0;
  std::vector<uint16_t> words; // statement mode: all words; function mode: the body
  int32_t line = 0;
  uint32_t varCount = 0;
  uint32_t exprCount = 0;
};

// Words as a readable list "[a, b, c]" for failure messages.
inline std::string wordList(const std::vector<uint16_t> &w) {
  std::string s = "[";
  for (size_t i = 0; i < w.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(static_cast<int16_t>(w[i]));
  }
  return s + "]";
}

class StatementCompilerTest : public HookTest {
protected:
  char names[64][32] = {};
  uint32_t varCount = 0;

  void SetUp() override {
    block.create(256 * 1024);
    addErrorTable();
  }

  void settings(int32_t level, bool debug) {
    KRN_SetOptimizationLevel(ctx, level, 0);
    KRN_DebuggingInfo(ctx, debug ? 1 : 0);
  }

  // Declares workspace variables, in order.
  void vars(std::initializer_list<const char *> list) {
    for (const char *v : list) std::strncpy(names[varCount++], v, 32);
  }

  CompileResult statements(const std::string &text, uint8_t ansFlag = 0, int32_t exprNargout = 0,
                           bool list = false, uint32_t capacity = 4096, uint32_t maxVars = 64) {
    std::vector<uint64_t> buffer(capacity / 4 + 1);
    uint16_t *code = reinterpret_cast<uint16_t *>(buffer.data());
    CompileResult r;
    uint32_t length = 0;
    uint32_t count = varCount;
    ctx->errorFunction = -1;
    r.rc = KRNCompile(ctx, 0, text.data(), static_cast<int32_t>(text.size()), 0, code, capacity,
                      &length, &names[0][0], &count, maxVars, -1, 1, exprNargout,
                      list ? &r.exprCount : nullptr, ansFlag, 1, 0, 0);
    r.line = ctx->errorLine;
    r.words.assign(code, code + length);
    r.varCount = count;
    if (r.rc == 0) varCount = count;
    return r;
  }

  // Compiles text as function f into the code area; words: the code after header and names.
  CompileResult function(const std::string &text, std::vector<uint16_t> *header = nullptr) {
    CompileResult r;
    r.rc = KRN_AddUserFunction(ctx, "f", nullptr, 0, text.data(), static_cast<int32_t>(text.size()),
                               1, 0);
    r.line = ctx->errorLine;
    if (r.rc != 0) return r;
    int32_t index = KRNGetFunctionIndex(ctx, "f", 1, nullptr, 0, 0, 0, nullptr);
    const KRNFunctionRecord *rec = KRNRecordAt(ctx, index);
    const uint16_t *h = ctx->codeBase + rec->code;
    const uint32_t bodyStart = 4u + h[2] + ((h[0] & 8) ? 0u : 16u * h[1]);
    const uint32_t end = ctx->codeTop - static_cast<uint32_t>(rec->code);
    // The body ends with the last Return at an instruction boundary (padding words 0 follow).
    uint32_t last = end;
    for (uint32_t p = bodyStart; p < end; p += static_cast<uint32_t>(KRNGetInstrLength(h + p)))
      if (h[p] == KRNOpReturn) last = p + 1;
    if (header) header->assign(h, h + bodyStart);
    r.words.assign(h + bodyStart, h + last);
    return r;
  }

  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }
};
