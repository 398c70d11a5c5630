// Test fixture for call frames: compiled-function headers written into the code area, list
// values built in place, and readers of frame words and slots.
#pragma once

#include <string>
#include <vector>

#include "runtime/frames.h"
#include "runtime/heap.h"
#include "tests/runtime/engine_fixture.h"

struct CodeHeaderLayout {
  uint16_t flags = 0;
  std::vector<std::string> vars; // variable names, slot order
  std::vector<uint16_t> inputs;  // slot of each declared input
  uint16_t nargout = 0;
  std::vector<uint16_t> body = {322};
};

class FrameTest : public EngineTest {
protected:
  // Writes a code header (and its body) at the code top; returns its address.
  const uint16_t *writeHeader(const CodeHeaderLayout &s) {
    uint16_t *h = ctx->codeBase + ctx->codeTop;
    size_t w = 0;
    h[w++] = s.flags;
    h[w++] = static_cast<uint16_t>(s.vars.size());
    h[w++] = static_cast<uint16_t>(s.inputs.size());
    h[w++] = s.nargout;
    for (uint16_t in : s.inputs) h[w++] = in;
    if (!(s.flags & KRNCodeNoNames)) {
      for (const std::string &v : s.vars) {
        char name[32] = {};
        std::memcpy(name, v.data(), v.size());
        std::memcpy(h + w, name, 32);
        w += 16;
      }
    }
    for (uint16_t b : s.body) h[w++] = b;
    ctx->codeTop += static_cast<uint32_t>((w + 3) & ~size_t{3});
    return h;
  }

  int32_t nameId(const char *s) {
    int32_t off = 0;
    EXPECT_EQ(KRNAddName(ctx, s, static_cast<int32_t>(std::strlen(s)), 32, &off), 0);
    return off;
  }

  // Pushes a list of real scalars (kind 0 plain list, 1 struct with the given name ids).
  void pushRealList(std::initializer_list<double> values, uint32_t kind = KRNListPlain,
                    std::vector<int32_t> names = {}) {
    uint32_t units = 3 * static_cast<uint32_t>(values.size());
    uint32_t *d = ctx->descBase + ctx->descTop;
    uint64_t *data = ctx->dataBase + ctx->dataTop;
    size_t k = 0;
    for (double v : values) {
      uint32_t *h = reinterpret_cast<uint32_t *>(data + 3 * k);
      h[0] = 0;
      h[1] = 1;
      h[2] = 1;
      h[3] = k < names.size() ? static_cast<uint32_t>(names[k]) : 0;
      std::memcpy(data + 3 * k + 2, &v, 8);
      ++k;
    }
    d[0] = KRNFlagList;
    d[1] = units;
    d[2] = kind;
    ctx->descTop += 3;
    ctx->dataTop += units;
  }

  KRNCallFrame *current() { return KRNFrameAt(ctx, ctx->currentFrame); }
  int32_t *slots() { return KRNFrameSlots(current()); }

  // The real scalar held in a variable block.
  double blockReal(int32_t b) {
    double x = 0;
    std::memcpy(&x, KRNHeapBlockData(ctx, b) + 2, 8);
    return x;
  }
  double topReal(int depth = 0) {
    double x = 0;
    EXPECT_EQ(KRN_GetReal(ctx, depth, &x), 0);
    return x;
  }

  // Units of the heap in free blocks, their headers included.
  uint32_t freeUnits() {
    EXPECT_TRUE(KRNHeapIsConsistent(ctx));
    uint32_t total = 0;
    for (uint32_t i = 0; i < ctx->heapSize;) {
      uint32_t h = reinterpret_cast<uint32_t *>(ctx->heapBase + i)[0];
      if (!(h & KRNHeapAllocatedBit)) total += (h & KRNHeapSizeMask) + 1;
      i += (h & KRNHeapSizeMask) + 1;
    }
    return total;
  }

  // Text of the pending error message, or "" when there is none.
  const char *pendingText() {
    if (ctx->pendingMessage <= 0) return "";
    return reinterpret_cast<const char *>(KRNHeapBlockData(ctx, ctx->pendingMessage) + 1);
  }

  int32_t newFrame(const uint16_t *header, int32_t nargout, int32_t nargin,
                   const KRNCodePosition *caller = nullptr) {
    return KRNNewStackFrame(ctx, caller, header, 3, 0, nargout, nargin, 0, 0, 0);
  }

  void pushReals(std::initializer_list<double> xs) {
    for (double x : xs) ASSERT_EQ(KRN_PushReal(ctx, x), 0);
  }
};
