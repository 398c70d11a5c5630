// The name table and the error position with its printable function names.
#include <string>

#include "engine_fixture.h"

namespace {

TEST_F(EngineTest, AddingNames) {
  int32_t off = 0;
  ASSERT_EQ(KRNAddName(ctx, "alpha", 5, 32, &off), 0);
  EXPECT_EQ(off, -6);
  EXPECT_EQ(ctx->nameLowMark, -6);
  int32_t again = 0;
  ASSERT_EQ(KRNAddName(ctx, "alpha", 5, 32, &again), 0);
  EXPECT_EQ(again, -6);
  EXPECT_EQ(ctx->nameLowMark, -6); // the room is used once
  ASSERT_EQ(KRNAddName(ctx, "alp", 3, 32, &off), 0);
  EXPECT_EQ(off, -10);
  EXPECT_EQ(KRNFindName(ctx, "alpha", 5), -6);
  EXPECT_EQ(KRNFindName(ctx, "alp", 3), -10);
  EXPECT_EQ(KRNFindName(ctx, "al", 2), 0);
  int32_t len = 0;
  EXPECT_EQ(std::string(KRNNameAt(ctx, -10, &len), 3), "alp");
  EXPECT_EQ(KRNAddName(ctx, "", 0, 32, nullptr), 204);
  EXPECT_EQ(KRNAddName(ctx, "x", 1, 0, nullptr), 205);
  const std::string longName(255, 'n');
  EXPECT_EQ(KRNAddName(ctx, longName.c_str(), 255, 32, nullptr), 205);
  ASSERT_EQ(KRNAddName(ctx, longName.c_str(), 255, 255, &off), 0);
  EXPECT_EQ(off, -10 - 256);
}

TEST_F(EngineTest, NameTableLimits) {
  // Fill the table close to 32767 bytes.
  int32_t rc = 0;
  for (int i = 0; rc == 0 && i < 200; ++i) {
    std::string name = std::string(200, 'a') + std::to_string(i);
    rc = KRNAddName(ctx, name.c_str(), static_cast<int32_t>(name.size()), 255, nullptr);
  }
  EXPECT_EQ(rc, 7);
  EXPECT_GT(-ctx->nameLowMark, 32767 - 210);
  EXPECT_LT(-ctx->nameLowMark, 32767);
}

TEST(NameTableRoom, CodeAreaFullGivesCodeOverflow) {
  EngineBlock b(20000);
  KRNContext *ctx = b.ctx;
  ctx->codeTop = ctx->codeSize - 3; // 6 bytes left
  EXPECT_EQ(KRNAddName(ctx, "abcdef", 6, 32, nullptr), 6);
  EXPECT_EQ(ctx->nameLowMark, 0);
  EXPECT_EQ(KRNAddName(ctx, "abcde", 5, 32, nullptr), 0);
}

// Function records: 1 library "lib", 2 function f (private, in lib), 3 method m of class C in
// lib, 4 a global variable "g", 5 function h of no library.
class FunctionNames : public EngineTest {
protected:
  void SetUp() override {
    auto name = [&](const char *s) {
      int32_t off = 0;
      EXPECT_EQ(KRNAddName(ctx, s, static_cast<int32_t>(std::strlen(s)), 32, &off), 0);
      return off;
    };
    auto set = [&](int32_t i, int32_t w0, int32_t w1, int32_t w3) {
      int32_t *r = KRNFunctionRecordAt(ctx, i);
      r[0] = w0, r[1] = w1, r[2] = 0, r[3] = w3;
    };
    set(1, 0, name("lib"), 0);
    set(2, name("f"), static_cast<int32_t>(0x80000000u | 1), 0);
    set(3, name("m"), 1, name("C"));
    set(4, 1, name("g"), 0);
    set(5, name("h"), 0, 0);
    ctx->functionCount = 6;
  }
  std::string full(int32_t index, int32_t bufSize = 64) {
    char buf[64];
    int32_t len = -1;
    KRNGetFullFunctionName(ctx, index, buf, bufSize, &len);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(buf)));
    return buf;
  }
};

TEST_F(FunctionNames, ShortAndQualifiedNames) {
  const char *chars = nullptr;
  int32_t len = 0;
  KRNGetFunctionName(ctx, 0, &chars, &len);
  EXPECT_EQ(std::string(chars, len), "(base)");
  KRNGetFunctionName(ctx, -1, &chars, &len);
  EXPECT_EQ(std::string(chars, len), "(none)");
  KRNGetFunctionName(ctx, 1, &chars, &len);
  EXPECT_EQ(std::string(chars, len), "lib");
  KRNGetFunctionName(ctx, 4, &chars, &len);
  EXPECT_EQ(std::string(chars, len), "g");
  EXPECT_EQ(full(2), "lib/.f");
  EXPECT_EQ(full(3), "lib/C::m");
  EXPECT_EQ(full(5), "h");
  EXPECT_EQ(full(3, 4), "lib");
}

TEST_F(FunctionNames, ErrorPositionFromFrames) {
  // Error at the prompt: no frame.
  KRN_SetErrorInfo(ctx, 21, 3);
  EXPECT_EQ(ctx->errorCode, 21);
  EXPECT_EQ(ctx->errorFunction, -1);
  char buf[32] = "junk", token[8] = "junk";
  EXPECT_EQ(KRN_GetErrorInfo(ctx, buf, 32, token, 8), 3);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(token, "");
  KRN_SetErrorInfo(ctx, 21, 0);
  EXPECT_EQ(ctx->errorLine, -1);

  // Two frames: the outer runs function 3 at line 12; the inner (a helper without an error
  // function, entered from the machine) is skipped.
  int32_t *w = reinterpret_cast<int32_t *>(ctx->descBase);
  std::memset(w, 0, 4 * 60);
  w[0] = 1, w[2] = -1, w[18] = 12, w[19] = 3;
  w[22 + 0] = 1, w[22 + 2] = 22, w[22 + 18] = 40, w[22 + 19] = -1;
  ctx->descTop = 44;
  ctx->currentFrame = 22;
  KRN_SetErrorInfo(ctx, 29, 0);
  EXPECT_EQ(ctx->errorFunction, 3);
  EXPECT_EQ(ctx->errorLine, 12);
  std::memcpy(ctx->errorToken, "xyz", 4);
  EXPECT_EQ(KRN_GetErrorInfo(ctx, buf, 32, token, 8), 12);
  EXPECT_STREQ(buf, "lib/C::m");
  EXPECT_STREQ(token, "xyz");
  EXPECT_EQ(KRN_GetErrorInfo(ctx, buf, 4, token, 3), 12);
  EXPECT_STREQ(buf, "lib");
  EXPECT_STREQ(token, "xy");
  KRN_SetErrorInfo(ctx, 29, 7);
  EXPECT_EQ(ctx->errorLine, 7);
  // An inner frame entered from outside the machine (word 0 = 0) stops the walk.
  w[22 + 0] = 0;
  KRN_SetErrorInfo(ctx, 29, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 40);

  ctx->errorFunction = -2;
  KRN_GetErrorInfo(ctx, buf, 32, nullptr, 0);
  EXPECT_STREQ(buf, "(inline)");
  KRN_ResetErrorInfo(ctx);
  EXPECT_EQ(ctx->errorCode, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(ctx->errorToken[0], 0);
}

} // namespace
