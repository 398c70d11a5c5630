// Timing functions of the language: tic and toc measure processor time through the host's time
// source, clock gives the local date and time as [year month day hour minute seconds].
//
// Owns no engine memory: tic's reference lives in the third slot of the host's chrono data (the
// first serves the main thread's scheduling, the second the profiler), so that tic and toc see
// the same reference whichever engine thread calls them. Without a time source tic and toc answer
// 1000 ("Not supported") rather than a time that was never measured.
#include <chrono>
#include <cmath>
#include <ctime>

#include "builtins/extension_functions.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace {

constexpr int32_t kTicSlot = 2;

void *ticData(KRNContext *ctx) {
  if (ctx->chronoFn == nullptr || ctx->chronoData == nullptr) return nullptr;
  return static_cast<uint8_t *>(ctx->chronoData) + kTicSlot * static_cast<size_t>(ctx->chronoDataSize);
}

// The local broken-down time of now and the seconds with their fraction.
bool localNow(std::tm *local, double *seconds) {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t whole = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0));
  const int64_t fraction = micros - int64_t{whole} * 1000000;
  if (localtime_r(&whole, local) == nullptr) return false;
  *seconds = local->tm_sec + static_cast<double>(fraction) / 1e6;
  return true;
}

} // namespace

int32_t XF_Tic(KRNContext *ctx, int32_t, int32_t, void *) {
  void *data = ticData(ctx);
  if (data == nullptr) return KRNErrNotSupported;
  ctx->chronoFn(data, 1, 1);
  return KRNOk;
}

int32_t XF_Toc(KRNContext *ctx, int32_t, int32_t, void *) {
  void *data = ticData(ctx);
  if (data == nullptr) return KRNErrNotSupported;
  return KRN_PushReal(ctx, ctx->chronoFn(data, 1, 0));
}

int32_t XF_Clock(KRNContext *ctx, int32_t, int32_t, void *) {
  std::tm local{};
  double seconds = 0;
  if (!localNow(&local, &seconds)) return KRNErrNotSupported;
  double *row = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, 1, 6, &row, nullptr);
  if (rc != KRNOk) return rc;
  row[0] = local.tm_year + 1900.0;
  row[1] = local.tm_mon + 1.0;
  row[2] = local.tm_mday;
  row[3] = local.tm_hour;
  row[4] = local.tm_min;
  row[5] = seconds;
  return KRNOk;
}

namespace {

const KRNXFnStruct timingTable[] = {
    KRNXFnRecord("@KRN", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("clock", XF_Clock, 0, 0, 1, 1),
    KRNXFnRecord("tic", XF_Tic, 0, 0, 0, 0),
    KRNXFnRecord("toc", XF_Toc, 0, 0, 1, 1),
    {},
};

} // namespace

const KRNXFnStruct *KRNTimingFunctionTable() { return timingTable; }
