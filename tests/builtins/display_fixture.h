// Test fixture of the value display: an engine block, a "+write" hook that records everything
// written to stream 1 (line ends as LF), an abort poll that answers "stop" after a given number
// of polls, and pushers for every kind of value the display shows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/display.h"
#include "runtime/context.h"
#include "runtime/krn.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "vm/vm.h"

struct DisplayCapture {
  std::string text;
  int32_t writes = 0;
};

inline int32_t captureWrite(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *ud) {
  if (fd != KRNFdStdout) return KRNHookPassOn;
  auto *cap = static_cast<DisplayCapture *>(ud);
  if (len > 0) cap->text.append(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
  ++cap->writes;
  return 0;
}

// Counts polls; answers 1 ("stop") from poll number stopAt on (0: never).
struct AbortCounter {
  int32_t polls = 0;
  int32_t stopAt = 0;
};

inline int32_t countingAbort(void *arg) {
  auto *a = static_cast<AbortCounter *>(arg);
  ++a->polls;
  return a->stopAt > 0 && a->polls >= a->stopAt ? 1 : 0;
}

// Members are public: the tables of cases push values through lambdas.
class DisplayTest : public ::testing::Test {
public:
  std::unique_ptr<uint64_t[]> mem;
  KRNContext *ctx = nullptr;
  DisplayCapture cap;
  AbortCounter abort;
  KRNXFnStruct table[2] = {};

  void SetUp() override {
    const int64_t bytes = 1 << 21;
    mem.reset(new uint64_t[bytes / 8]());
    ASSERT_EQ(KRN_New(mem.get(), bytes, &ctx), 0);
    table[0].fn = KRNHookFunction(captureWrite);
    table[0].userData = &cap;
    std::strcpy(table[0].name, "+write");
    table[0].minNargin = 1; // LF line ends
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 1), 0);
    KRN_SetAbortFunction(ctx, countingAbort, &abort);
  }

  KRNDisplayFormat &format() { return ctx->dispFormat; }
  void setFormat(uint8_t letter, int32_t digits) {
    format().letter = letter;
    format().digits = digits;
  }

  int depth() const { return static_cast<int>(ctx->descTop / 3); }

  // Displays the top value to stream 1 (popping it) and returns the text.
  std::string show(int32_t expectRc = 0) {
    cap.text.clear();
    EXPECT_EQ(MS_display(ctx, KRNFdStdout, 1), expectRc);
    return cap.text;
  }

  // ---- Pushers ----
  void matrix(int m, int n, std::vector<double> re, std::vector<double> im = {}) {
    double *r = nullptr, *i = nullptr;
    ASSERT_EQ(KRN_PushMatrix(ctx, m, n, &r, im.empty() ? nullptr : &i), 0);
    std::copy(re.begin(), re.end(), r);
    std::copy(im.begin(), im.end(), i);
  }
  void real(double x) { ASSERT_EQ(KRN_PushReal(ctx, x), 0); }
  void complex(double re, double im) { ASSERT_EQ(KRN_PushComplex(ctx, re, im), 0); }
  void ndDouble(std::vector<int32_t> dims, std::vector<double> re) {
    double *r = nullptr;
    ASSERT_EQ(KRN_PushDoubleArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &r, nullptr), 0);
    std::copy(re.begin(), re.end(), r);
  }
  void single(std::vector<int32_t> dims, std::vector<float> re, std::vector<float> im = {}) {
    float *r = nullptr, *i = nullptr;
    ASSERT_EQ(KRN_PushSingleArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &r,
                                  im.empty() ? nullptr : &i),
              0);
    std::copy(re.begin(), re.end(), r);
    std::copy(im.begin(), im.end(), i);
  }
  template <typename T> void ints(std::vector<int32_t> dims, bool isUnsigned, std::vector<T> v) {
    void *p = nullptr;
    ASSERT_EQ(KRN_PushIntArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), sizeof(T),
                               isUnsigned, &p),
              0);
    std::copy(v.begin(), v.end(), static_cast<T *>(p));
  }
  void text(const char *s) {
    ASSERT_EQ(KRN_PushString(ctx, static_cast<int32_t>(std::strlen(s)),
                             reinterpret_cast<const uint8_t *>(s)),
              0);
  }
  void wtext(std::vector<uint16_t> units) {
    ASSERT_EQ(KRN_PushWString(ctx, static_cast<int32_t>(units.size()), units.data()), 0);
  }
  void chars(std::vector<int32_t> dims, const char *s) {
    uint16_t *p = nullptr;
    ASSERT_EQ(KRN_PushCharArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &p), 0);
    for (size_t i = 0; s[i]; ++i) p[i] = static_cast<uint8_t>(s[i]);
  }
  void logical(std::vector<int32_t> dims, std::vector<uint8_t> v) {
    uint8_t *p = nullptr;
    ASSERT_EQ(KRN_PushLogicalArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &p), 0);
    std::copy(v.begin(), v.end(), p);
  }
  // Packs the top n values into a list.
  void list(int32_t n) { ASSERT_EQ(KRN_MakeList(ctx, n, false, nullptr, 0), 0); }
  // An empty struct; field() appends the value on the top as a named field.
  void emptyStruct() {
    ASSERT_EQ(KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0), 0);
  }
  void field(const char *name) {
    ASSERT_EQ(KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(name),
                           static_cast<int32_t>(std::strlen(name))),
              0);
  }
  // Turns the list-family value on the top into the given kind (or an object of className).
  void setKind(uint32_t kind) { ctx->descBase[ctx->descTop - 1] = kind; }
  void makeObject(const char *className) {
    int32_t id = 0;
    ASSERT_EQ(KRNAddName(ctx, className, static_cast<int32_t>(std::strlen(className)), 32, &id), 0);
    setKind(static_cast<uint32_t>(id));
  }
};
