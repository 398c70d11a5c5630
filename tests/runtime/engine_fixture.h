// Test fixture: an engine context in a block owned by the test, with helpers to read
// descriptors and to grow the block the way a host does (flatten, move to a larger buffer,
// unflatten with the reason of the overflow).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "runtime/context.h"
#include "runtime/krn.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

inline int64_t krnTestIntegerElement(const uint8_t *p, uint32_t code, size_t i) {
  return krn::integerElement(p, code, i);
}

struct EngineBlock {
  std::unique_ptr<uint64_t[]> mem;
  int64_t size = 0;
  KRNContext *ctx = nullptr;

  explicit EngineBlock(int64_t bytes = 1 << 20) { create(bytes); }

  void create(int64_t bytes) {
    size = bytes;
    mem.reset(new uint64_t[static_cast<size_t>((bytes + 7) / 8)]());
    ctx = nullptr;
    EXPECT_EQ(KRN_New(mem.get(), bytes, &ctx), 0);
  }

  // Grows the block to newSize bytes in a new buffer, as a host does.
  void grow(int64_t newSize, int32_t reason) {
    KRN_Flatten(ctx);
    std::unique_ptr<uint64_t[]> bigger(new uint64_t[static_cast<size_t>((newSize + 7) / 8)]());
    std::memcpy(bigger.get(), mem.get(), static_cast<size_t>(size));
    // Poison the old buffer so that a stale address shows up at once.
    std::memset(mem.get(), 0xA5, static_cast<size_t>(size));
    mem = std::move(bigger);
    size = newSize;
    ctx = reinterpret_cast<KRNContext *>(mem.get());
    KRN_Unflatten(ctx, newSize, reason);
  }
};

inline std::array<uint32_t, 3> descriptor(KRNContext *ctx, int depth) {
  const uint32_t *d = ctx->descBase + ctx->descTop - 3 * (depth + 1);
  return {d[0], d[1], d[2]};
}

inline int stackDepth(KRNContext *ctx) { return static_cast<int>(ctx->descTop / 3); }

inline uint32_t freeDataUnits(KRNContext *ctx) { return ctx->dataCapacity - ctx->dataTop; }

// Fills the data stack so that exactly `units` units stay free (pushes one raw-bytes value).
inline void leaveFreeUnits(KRNContext *ctx, uint32_t units) {
  uint32_t fill = ctx->dataCapacity - ctx->dataTop - units;
  ctx->descBase[ctx->descTop] = KRNFlagBinary;
  ctx->descBase[ctx->descTop + 1] = fill;
  ctx->descBase[ctx->descTop + 2] = KRNTagRawBytes;
  ctx->descTop += 3;
  ctx->dataTop += fill;
}

class EngineTest : public ::testing::Test {
protected:
  EngineBlock block;
  KRNContext *&ctx = block.ctx;
};

// Pushes a real row or matrix given row by row.
inline void pushMatrix(KRNContext *ctx, int m, int n, std::initializer_list<double> values,
                       std::initializer_list<double> imag = {}) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, m, n, &re, imag.size() ? &im : nullptr), 0);
  std::copy(values.begin(), values.end(), re);
  if (imag.size()) std::copy(imag.begin(), imag.end(), im);
}

// A real row of the given values (an empty list gives []).
inline void pushRow(KRNContext *ctx, std::initializer_list<double> values) {
  pushMatrix(ctx, values.size() ? 1 : 0, static_cast<int>(values.size()), values);
}

inline void pushReal(KRNContext *ctx, double x) { ASSERT_EQ(KRN_PushReal(ctx, x), 0); }

inline void pushText(KRNContext *ctx, const char *s) {
  ASSERT_EQ(KRN_PushString(ctx, -1, reinterpret_cast<const uint8_t *>(s)), 0);
}

// A struct whose fields hold the given reals, in the given order.
inline void pushStruct(KRNContext *ctx, std::initializer_list<std::pair<const char *, double>> fields) {
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0), 0);
  for (const auto &[name, value] : fields) {
    ASSERT_EQ(KRN_PushReal(ctx, value), 0);
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(name),
                           static_cast<int32_t>(std::strlen(name))),
              0);
  }
}

template <typename T>
inline T *pushInts(KRNContext *ctx, std::initializer_list<int32_t> dims, bool isUnsigned,
                   std::initializer_list<T> values) {
  void *p = nullptr;
  EXPECT_EQ(KRN_PushIntArray(ctx, static_cast<uint32_t>(dims.size()), dims.begin(), sizeof(T),
                             isUnsigned, &p),
            0);
  T *t = static_cast<T *>(p);
  std::copy(values.begin(), values.end(), t);
  return t;
}
