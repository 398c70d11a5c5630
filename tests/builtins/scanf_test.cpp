// The scan engine and the sscanf / fscanf bodies: values, their order on the stack, exact reals,
// the room rules, and a partial line kept across a read that has no data yet.
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/scanf.h"
#include "tests/runtime/hook_fixture.h"

namespace {

// The double values of the top value (a plain matrix), in storage order.
std::vector<double> topValues(KRNContext *ctx) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  EXPECT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  return std::vector<double>(re, re + m * n);
}

double realAt(KRNContext *ctx, int32_t depth) {
  double x = -1;
  EXPECT_EQ(KRN_GetReal(ctx, depth, &x), 0);
  return x;
}

class Scan : public HookTest {
protected:
  // sscanf(text, format) with nargout outputs; returns its status.
  int32_t sscanf(const char *text, const char *format, int32_t nargout = 1) {
    pushText(ctx, text);
    pushText(ctx, format);
    return MS_sscanf(ctx, nargout);
  }
};

struct NumericCase {
  const char *text, *format;
  std::vector<double> values;
};

TEST_F(Scan, NumericConversions) {
  const NumericCase cases[] = {
      {"1 2 3", "%d", {1, 2, 3}},
      {"12345", "%2d", {12, 34, 5}},
      {"0x1F 010 0b101 0X 0b", "%i", {31, 8, 5, 0, 0}},
      {"-7 +8", "%i", {-7, 8}},
      {"3.5e2x", "%f", {350}},
      {"1e", "%g", {1}},
      {"-0", "%f", {-0.0}},
      {"0.1 0.3", "%f", {0.1, 0.3}},                        // correctly rounded, not 1 x 10^-1
      {"123456789012345678901", "%f", {123456789012345678901.0}},
      {"9007199254740993", "%f", {9007199254740992.0}},    // ties to even
      {"1 2 3 4", "%d %*d", {1, 3}},
      {"12", "%*", {}},                                    // "%*" at the end is literal text
      {"7 8 9", "%*d%d", {8}},
      {"%5", "%%%d", {5}},
      {"5 6", "%0d", {}},
      {"1,2;3", "%d,", {1, 2}},
  };
  for (const NumericCase &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    ASSERT_EQ(sscanf(c.text, c.format), 0);
    ASSERT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(topValues(ctx), c.values);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(Scan, LongDigitRunsStayExact) {
  std::string text = "1" + std::string(300, '0') + "e-200"; // 1e100 through 301 digits
  ASSERT_EQ(sscanf(text.c_str(), "%f"), 0);
  EXPECT_EQ(topValues(ctx), std::vector<double>{1e100});
  KRN_RemoveObjects(ctx, 0, 1);
  text = "0." + std::string(250, '0') + "25";
  ASSERT_EQ(sscanf(text.c_str(), "%f"), 0);
  EXPECT_EQ(topValues(ctx), std::vector<double>{25e-252});
}

TEST_F(Scan, CharactersAndWordsMakeAString) {
  ASSERT_EQ(sscanf("ab cd", "%s"), 0);
  EXPECT_TRUE(KRN_IsCharArray(ctx, 0));
  EXPECT_EQ(popStringValue(ctx), "abcd");
  ASSERT_EQ(sscanf("a1", "%c%d"), 0); // a numeric value makes the result a column of doubles
  EXPECT_EQ(topValues(ctx), (std::vector<double>{97, 1}));
}

TEST_F(Scan, OutputsLieBelowTheValues) {
  ASSERT_EQ(sscanf("4 5 x", "%d", 3), 0);
  ASSERT_EQ(stackDepth(ctx), 3);
  EXPECT_EQ(topValues(ctx), (std::vector<double>{4, 5}));
  EXPECT_EQ(realAt(ctx, 1), 2); // conversions
  EXPECT_EQ(realAt(ctx, 2), 4); // characters consumed
  KRN_RemoveObjects(ctx, 0, 3);
  ASSERT_EQ(sscanf("", "%d", 2), 0);
  EXPECT_EQ(descriptor(ctx, 0)[1], 0u); // []
  EXPECT_EQ(realAt(ctx, 1), 0);
}

TEST_F(Scan, PassesThatConsumeNothingEnd) {
  const char *cases[][2] = {{"x", " "}, {"aaa", "%q"}, {"x", "%d"}, {"5", "%5"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c[1]);
    ASSERT_EQ(sscanf(c[0], c[1]), 0);
    EXPECT_EQ(descriptor(ctx, 0)[1], 0u);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(Scan, ErrorsLeaveTheArguments) {
  pushText(ctx, "1");
  pushMatrix(ctx, 1, 1, {2});
  EXPECT_EQ(MS_sscanf(ctx, 1), KRNErrWrongArgTypes);
  EXPECT_EQ(stackDepth(ctx), 2);
  KRN_RemoveObjects(ctx, 0, 2);
  pushMatrix(ctx, 1, 1, {2});
  EXPECT_EQ(LLScanf(ctx, nullptr, 0, 1), KRNErrBadArg);
  KRN_RemoveObjects(ctx, 0, 1);

  // No room for the values: 3, and the stack as it was.
  const std::string text(400, '7');
  pushText(ctx, text.c_str());
  pushText(ctx, "%1d");
  leaveFreeUnits(ctx, 100);
  KRN_RollObjectsN(ctx, 3, 2); // the filler below the two arguments
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  EXPECT_EQ(MS_sscanf(ctx, 1), KRNErrDataOverflow);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
}

// ---- fscanf ------------------------------------------------------------------------------------

// A byte-wise "+read" hook over a text that stalls (no data yet) once at a given position.
struct StallingSource {
  std::string text;
  size_t at = 0;
  size_t stallAt = std::string::npos;
};

int32_t stallingRead(KRNContext *, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                     void *ud) {
  StallingSource *s = static_cast<StallingSource *>(ud);
  if (fd != 9) return KRNHookPassOn;
  *nread = 0;
  if (s->at == s->stallAt) {
    s->stallAt = std::string::npos;
    return 0;
  }
  if (s->at >= s->text.size()) return KRNErrEof;
  while (*nread < len && s->at < s->text.size()) buf[(*nread)++] = static_cast<uint8_t>(s->text[s->at++]);
  return 0;
}

TEST_F(Scan, FscanfKeepsAPartialLineAcrossARetry) {
  StallingSource src{"12 34\n56\n", 0, 3};
  addTable({hookRecord("+read", KRNHookFunction(stallingRead), &src, 0)});
  pushMatrix(ctx, 1, 1, {9});
  pushText(ctx, "%d");
  EXPECT_EQ(MS_fscanf(ctx, 2, 1), KRNNoDataYet);
  EXPECT_EQ(MS_fscanf(ctx, 2, 1), 0); // the retried instruction
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(topValues(ctx), (std::vector<double>{12, 34}));
  KRN_RemoveObjects(ctx, 0, 1);

  pushMatrix(ctx, 1, 1, {9});
  pushText(ctx, "%d");
  ASSERT_EQ(MS_fscanf(ctx, 2, 2), 0);
  EXPECT_EQ(topValues(ctx), std::vector<double>{56});
  KRN_RemoveObjects(ctx, 0, 2);

  // At the end of the stream the line is empty: no value.
  pushMatrix(ctx, 1, 1, {9});
  pushText(ctx, "%d");
  ASSERT_EQ(MS_fscanf(ctx, 2, 1), 0);
  EXPECT_EQ(descriptor(ctx, 0)[1], 0u);
  KRN_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(Scan, FscanfErrorsLeaveTheArguments) {
  pushMatrix(ctx, 1, 1, {9});
  pushText(ctx, "%d");
  EXPECT_EQ(MS_fscanf(ctx, 2, 1), KRNHookPassOn); // no hook takes stream 9
  EXPECT_EQ(stackDepth(ctx), 2);
  KRN_RemoveObjects(ctx, 0, 2);
  pushMatrix(ctx, 1, 1, {9});
  EXPECT_EQ(MS_fscanf(ctx, 1, 1), KRNErrBadArg);
  EXPECT_EQ(stackDepth(ctx), 1);
}

} // namespace
