// The terminal host's engine block: start-up, growth to 3/2 up to the maximum with the values
// intact, the growth message, the console "+write" hook and memory-size options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/engine_host.h"
#include "runtime/context.h"

namespace {

std::string readAll(std::FILE *f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

class HostTest : public ::testing::Test {
protected:
  EngineHost host;
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  void TearDown() override {
    EngineHostStop(&host);
    std::fclose(out);
    std::fclose(err);
  }
  void start(int64_t size, int64_t maxSize) {
    host.out = out;
    host.err = err;
    ASSERT_EQ(EngineHostStart(&host, size, maxSize), 0);
  }
};

TEST_F(HostTest, GrowsToThreeHalvesUntilFiveQuartersReachTheMaximum) {
  start(8 << 20, 64 << 20);
  ASSERT_EQ(KRN_PushReal(host.ctx, 42), 0);
  const int64_t expected[] = {12 << 20, 18 << 20, 27 << 20, (81 << 20) / 2, (243 << 20) / 4};
  for (int64_t size : expected) {
    ASSERT_EQ(EngineHostGrow(&host, 3), 0);
    EXPECT_EQ(host.size, size);
  }
  // 5/4 of the size reaches the maximum: refused with the reason.
  EXPECT_EQ(EngineHostGrow(&host, 3), 3);
  EXPECT_EQ(host.size, (243 << 20) / 4);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(host.ctx, 0, &x), 0);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 12 MB\nZR memory expanded to 18 MB\n"
                          "ZR memory expanded to 27 MB\nZR memory expanded to 40.5 MB\n"
                          "ZR memory expanded to 60.75 MB\n");
}

TEST_F(HostTest, GrowthIsCappedAtTheMaximum) {
  start(40 << 20, 55 << 20);
  ASSERT_EQ(EngineHostGrow(&host, 1), 0);
  EXPECT_EQ(host.size, 55 << 20);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 55 MB\n");
}

TEST_F(HostTest, GrowthOfASmallBlockIsReportedInKilobytes) {
  start(100000, 1 << 20);
  ASSERT_EQ(EngineHostGrow(&host, 5), 0);
  EXPECT_EQ(host.size, 150000);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 146.48 KB\n");
}

TEST_F(HostTest, GrowthOnDemandKeepsEveryValue) {
  start(64 << 10, 16 << 20);
  int pushed = 0;
  for (; pushed < 20000; ++pushed) {
    int32_t rc;
    while ((rc = KRN_PushReal(host.ctx, pushed)) != 0) ASSERT_EQ(EngineHostGrow(&host, rc), 0);
  }
  for (int i = 0; i < pushed; i += 997) {
    double x = -1;
    ASSERT_EQ(KRN_GetReal(host.ctx, pushed - 1 - i, &x), 0);
    EXPECT_EQ(x, i);
  }
}

TEST_F(HostTest, ConsoleWriteHookSendsStreamsOneAndTwo) {
  start(1 << 20, 1 << 20);
  const KRNXFnStruct *rec = KRN_GetExtensionFunction(host.ctx, "+write", nullptr, 0, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->minNargin, 1); // LF line ends
  auto hook = KRNHookAs<KRNWriteHookFn>(rec->fn);
  void *user = rec->userData ? rec->userData : host.ctx->defaultClientData;
  EXPECT_EQ(hook(host.ctx, 1, reinterpret_cast<const uint8_t *>("out"), 3, user), 0);
  EXPECT_EQ(hook(host.ctx, 2, reinterpret_cast<const uint8_t *>("err!"), -1, user), 0);
  EXPECT_EQ(hook(host.ctx, 5, reinterpret_cast<const uint8_t *>("x"), 1, user), 301);
  EXPECT_EQ(readAll(out), "out");
  EXPECT_EQ(readAll(err), "err!");
}

TEST(HostOptions, MemorySizes) {
  struct Case {
    const char *text;
    bool ok;
    int64_t bytes;
  };
  const Case cases[] = {{"8M", true, 8 << 20},   {"512K", true, 512 << 10}, {"512k", true, 512 << 10},
                        {"1048576", true, 1 << 20}, {"16m", true, 16 << 20},  {"", false, 0},
                        {"M", false, 0},         {"8MB", false, 0},         {"-8M", false, 0},
                        {"99999999999M", false, 0}, {"8 M", false, 0}};
  for (const Case &c : cases) {
    int64_t bytes = 0;
    EXPECT_EQ(ParseMemorySize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(HostStart, RefusesABlockTooSmallForTheEngine) {
  EngineHost host;
  EXPECT_EQ(EngineHostStart(&host, 1000, 1000), 600);
  EXPECT_EQ(host.block, nullptr);
}

} // namespace
