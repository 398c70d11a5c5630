// Calendar conversion between proleptic Gregorian dates with time of day and Julian dates, by the
// integer algorithm of Fliegel and Van Flandern: cal2julian and julian2cal.
//
// The integer arithmetic runs in 64 bits, so carried months, days, hours and minutes cannot
// overflow. cal2julian first carries months of any size into the year (floor division, so month
// 0 is December of the year before), then checks the year: years are accepted from -4713 (the
// Julian-day epoch) to 1000000, and Julian dates from the first day of the one to the last day of
// the other (103 beyond). With the month from 1 to 12 and the year in range every division of the
// day count has a non-negative dividend, so it floors as it truncates. Parts of a date are whole
// numbers (102 otherwise) within 32 bits (103 otherwise), whether given one by one or as a
// vector. Seconds are rounded to 0.1 ms, and a rounding up to a whole minute carries into the
// minute, hour and day.
#include <cmath>

#include "numerics/elementwise_operands.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr int64_t kFirstYear = -4713;
constexpr int64_t kLastYear = 1000000;
constexpr int64_t kTenThousandthsPerMinute = 600000;

constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The Julian day number of a date with month 1 to 12 and year from kFirstYear (days beyond their
// month carry by the formula). a is -1 for January and February, 0 for the other months.
constexpr int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
  const int64_t a = (month - 14) / 12;
  return floorDiv(1461 * (year + 4800 + a), 4) + floorDiv(367 * (month - 2 - 12 * a), 12) -
         floorDiv(3 * floorDiv(year + 4900 + a, 100), 4) + day - 32075;
}

constexpr int64_t kFirstDay = dayNumber(kFirstYear, 1, 1);
constexpr int64_t kLastDay = dayNumber(kLastYear, 12, 31);

struct Date {
  int64_t year, month, day;
};

Date dateOf(int64_t jdn) {
  int64_t l = jdn + 68569;
  const int64_t n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t j = 80 * l / 2447;
  const int64_t day = l - 2447 * j / 80;
  l = j / 11;
  return {100 * (n - 49) + i + l, j + 2 - 12 * l, day};
}

// A part of a date given as a double: 102 when it is not a whole number (NaN included), 103 when
// it lies beyond 32 bits.
int32_t wholePart(double x, int64_t *out) {
  if (!(x == std::floor(x))) return KRNErrNonIntArg;
  int32_t v = 0;
  if (!numlib::TruncToInt32(x, &v)) return KRNErrOutOfRangeArg;
  *out = v;
  return KRNOk;
}

// Pops the last of the integer parts given one by one: a real double scalar as wholePart reads
// it, any other value as the value stack's integer reader takes it.
int32_t popWholePart(KRNContext *ctx, int64_t *out) {
  double x = 0;
  if (KRN_GetReal(ctx, 0, &x) == KRNOk) {
    if (const int32_t rc = wholePart(x, out)) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  int32_t v = 0;
  if (const int32_t rc = KRN_PopInt(ctx, &v)) return rc;
  *out = v;
  return KRNOk;
}

} // namespace

int32_t XF_cal2julian(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  int64_t part[5] = {0, 1, 1, 0, 0}; // year, month, day, hour, minute
  double second = 0;
  if (nargin == 1) {
    int32_t m = 0, n = 0;
    double *re = nullptr;
    if (const int32_t rc = KRN_PopMatrix(ctx, &m, &n, &re, nullptr)) return rc;
    const int64_t count = static_cast<int64_t>(m) * n;
    if (count < 3 || count > 6 || (m != 1 && n != 1)) return KRNErrBadSize;
    for (int64_t i = 0; i < count && i < 5; ++i)
      if (const int32_t rc = wholePart(re[i], &part[i])) return rc;
    if (count == 6) second = re[5];
  } else {
    if (nargin == 6)
      if (const int32_t rc = KRN_PopReal(ctx, &second)) return rc;
    for (int32_t i = (nargin < 5 ? nargin : 5) - 1; i >= 0; --i)
      if (const int32_t rc = popWholePart(ctx, &part[i])) return rc;
  }
  const int64_t carried = floorDiv(part[1] - 1, 12);
  const int64_t year = part[0] + carried, month = part[1] - 12 * carried;
  if (year < kFirstYear || year > kLastYear) return KRNErrOutOfRangeArg;
  const int64_t jdn = dayNumber(year, month, part[2]);
  const double time = (static_cast<double>(part[3]) + (static_cast<double>(part[4]) + second / 60) / 60) / 24;
  return KRN_PushReal(ctx, static_cast<double>(jdn) - 0.5 + time);
}

int32_t XF_julian2cal(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  double jd = 0;
  int32_t rc = KRN_PopReal(ctx, &jd);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  const double dayStart = std::floor(jd + 0.5);
  if (!(dayStart >= static_cast<double>(kFirstDay) && dayStart <= static_cast<double>(kLastDay)))
    return KRNErrOutOfRangeArg;
  int64_t jdn = static_cast<int64_t>(dayStart);
  const double t = (jd - dayStart + 0.5) * 86400;
  int64_t hour = static_cast<int64_t>(std::floor(t / 3600));
  int64_t minute = static_cast<int64_t>(std::floor(std::fmod(t / 60, 60)));
  int64_t tenThousandths = static_cast<int64_t>(std::floor(std::fmod(t, 60) * 10000 + 0.5));
  if (tenThousandths >= kTenThousandthsPerMinute) {
    tenThousandths -= kTenThousandthsPerMinute;
    ++minute;
  }
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour >= 24) {
    hour -= 24;
    ++jdn;
  }
  const Date date = dateOf(jdn);
  const double parts[6] = {static_cast<double>(date.year), static_cast<double>(date.month),
                           static_cast<double>(date.day),  static_cast<double>(hour),
                           static_cast<double>(minute),    static_cast<double>(tenThousandths) * 0.0001};
  if (nargout == 1) {
    double *row = nullptr;
    if ((rc = KRN_PushMatrix(ctx, 1, 6, &row, nullptr)) != KRNOk) return rc;
    for (int i = 0; i < 6; ++i) row[i] = parts[i];
    return KRNOk;
  }
  const int32_t outputs = nargout >= 2 && nargout <= 6 ? nargout : 1;
  for (int32_t i = outputs - 1; i >= 0; --i)
    if ((rc = KRN_PushReal(ctx, parts[i])) != KRNOk) return rc;
  return KRNOk;
}
