// Calendar conversion and Gray code from the language: Julian dates of known days (the J2000
// epoch, the Unix epoch, the Julian-day epoch, the Gregorian reform) and of carried months against
// the textbook Julian Day formula, the rounding of seconds carried into minutes, hours and the
// next day, the year range and the parts that are not whole numbers; Gray codes of every class
// and the refusal of doubles that have no unsigned 64-bit value.
#include <cmath>

#include "tests/numerics/numerics_fixture.h"

namespace {

class CalendarGrayTest : public NumericsTest {};

// The Julian date at 0 h of a proleptic Gregorian date with month 1 to 12, by the textbook
// formula (A = floor(Y/100), B = 2 - A + floor(A/4), January and February counted as months 13
// and 14 of the year before); valid from the year -4712 on.
double textbookJulianDate(int64_t year, int64_t month, int64_t day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const double a = std::floor(static_cast<double>(year) / 100);
  const double b = 2 - a + std::floor(a / 4);
  return std::floor(365.25 * static_cast<double>(year + 4716)) + std::floor(30.6001 * static_cast<double>(month + 1)) +
         static_cast<double>(day) + b - 1524.5;
}

TEST_F(CalendarGrayTest, JulianDatesOfKnownDays) {
  EXPECT_EQ(value("cal2julian(2000, 1, 1, 12)"), 2451545);
  EXPECT_EQ(value("cal2julian([2000 1 1])"), 2451544.5);
  EXPECT_EQ(value("cal2julian(2000, 1)"), 2451544.5);
  EXPECT_EQ(value("cal2julian(1970, 1, 1)"), 2440587.5);
  EXPECT_EQ(value("cal2julian(-4713, 11, 24, 12)"), 0); // the epoch, proleptic Gregorian
  EXPECT_EQ(value("cal2julian(1858, 11, 17)"), 2400000.5); // the modified Julian-date epoch
  EXPECT_EQ(value("cal2julian(2000, 13, 1) - cal2julian(2001, 1, 1)"), 0);
  EXPECT_EQ(value("cal2julian([2000 1 1]')"), 2451544.5); // a column
  EXPECT_EQ(value("cal2julian(int16(2000), uint8(1), 1)"), 2451544.5);
  // Proleptic Gregorian before the reform of 1582 too.
  EXPECT_EQ(value("cal2julian(1582, 10, 4)"), 2299149.5);
  EXPECT_EQ(value("cal2julian(1582, 10, 15)"), 2299160.5);
  EXPECT_EQ(value("cal2julian(1, 1, 1)"), 1721425.5);
  EXPECT_EQ(value("cal2julian(1957, 10, 4)"), 2436115.5);
  EXPECT_EQ(value("cal2julian(9999, 12, 31)"), 5373483.5);
  EXPECT_EQ(value("cal2julian([2000 1 1 6 0 0])"), 2451544.75);
  EXPECT_EQ(value("cal2julian(2000, 1, 1, 0, 0, 43200)"), 2451545);
  EXPECT_EQ(value("cal2julian(2000, 3, 1) - cal2julian(2000, 2, 28)"), 2); // a leap day
  EXPECT_EQ(value("cal2julian(1900, 3, 1) - cal2julian(1900, 2, 28)"), 1);
  EXPECT_EQ(value("cal2julian(1000000, 12, 31) - cal2julian(1000000, 12, 30)"), 1);
}

// Every month, however far beyond 1 to 12, carries into the year: month m of year y is month
// mod(m - 1, 12) + 1 of year y + floor((m - 1) / 12).
TEST_F(CalendarGrayTest, MonthsCarryIntoYears) {
  for (int64_t year : {-4700, -1, 0, 1582, 1900, 2000, 2023, 2024, 999990}) {
    for (int64_t day : {1, 29, 31}) {
      const std::string line = "r = []; for m = -40:40, r(end + 1) = cal2julian(" + std::to_string(year) + ", m, " +
                               std::to_string(day) + "); end; r";
      const std::vector<double> got = values(line);
      ASSERT_EQ(got.size(), 81u) << line;
      for (int64_t m = -40; m <= 40; ++m) {
        const int64_t carried = (m - 1 >= 0) ? (m - 1) / 12 : -((12 - m) / 12);
        const double truth = textbookJulianDate(year + carried, m - 12 * carried, day);
        EXPECT_EQ(got[static_cast<size_t>(m + 40)], truth) << year << " " << m << " " << day;
      }
    }
  }
}

TEST_F(CalendarGrayTest, DatesOfJulianDates) {
  EXPECT_EQ(values("julian2cal(2451545)"), (std::vector<double>{2000, 1, 1, 12, 0, 0}));
  EXPECT_EQ(values("julian2cal(2451545.25)"), (std::vector<double>{2000, 1, 1, 18, 0, 0}));
  EXPECT_EQ(values("[y, m, d] = julian2cal(2440587.5); [y m d]"), (std::vector<double>{1970, 1, 1}));
  EXPECT_EQ(values("[y, m, d, h, mi, s] = julian2cal(2451545.5 + 1/86400); [y m d h mi s]"),
            (std::vector<double>{2000, 1, 2, 0, 0, 1}));
  EXPECT_EQ(values("julian2cal(0)"), (std::vector<double>{-4713, 11, 24, 12, 0, 0}));
  // Rounding to 0.1 ms carries into the minute, the hour and the day.
  EXPECT_EQ(values("julian2cal(cal2julian(2000, 1, 1, 23, 59, 59.99996))"), (std::vector<double>{2000, 1, 2, 0, 0, 0}));
  EXPECT_EQ(values("julian2cal(cal2julian(2000, 1, 1, 10, 14, 59.99996))"),
            (std::vector<double>{2000, 1, 1, 10, 15, 0}));
  EXPECT_EQ(values("julian2cal(cal2julian(1999, 12, 31, 23, 59, 59.99997))"), (std::vector<double>{2000, 1, 1, 0, 0, 0}));
  const std::vector<double> round = values("julian2cal(cal2julian(2024, 2, 29, 7, 8, 9.5))");
  ASSERT_EQ(round.size(), 6u);
  EXPECT_EQ(std::vector<double>(round.begin(), round.end() - 1), (std::vector<double>{2024, 2, 29, 7, 8}));
  EXPECT_NEAR(round[5], 9.5, 1e-4);
}

TEST_F(CalendarGrayTest, CalendarErrors) {
  EXPECT_EQ(status("cal2julian([2000 1])"), KRNErrBadSize);
  EXPECT_EQ(status("cal2julian([2000 1 1 0 0 0 0])"), KRNErrBadSize);
  EXPECT_EQ(status("cal2julian(2000, 1.5)"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian(2000, [1 2])"), KRNErrWrongType);
  EXPECT_EQ(status("cal2julian([NaN 1 1])"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian(NaN, 1, 1)"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian([2000 1.9 1])"), KRNErrNonIntArg); // as the parts one by one
  EXPECT_EQ(status("cal2julian([1957 10 4.81])"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian([2000 1 1 0.5])"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian(2000, 1, 1, 0.5)"), KRNErrNonIntArg);
  EXPECT_EQ(status("cal2julian([2000 1 1; 2001 1 1])"), KRNErrBadSize); // not a vector
  EXPECT_EQ(status("cal2julian([1e10 1 1])"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(1e10, 1, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(2000, -Inf, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(1000001, 1, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(-4714, 1, 1)"), KRNErrOutOfRangeArg);
  // The year is checked after the months are carried (so carried months cannot overflow).
  EXPECT_EQ(status("cal2julian(2000, -100000, 1)"), KRNErrOutOfRangeArg); // year -6334
  EXPECT_EQ(status("cal2julian(2000, 2147483647, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(-4713, 0, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("cal2julian(-4714, 13, 1)"), 0);
  EXPECT_EQ(status("cal2julian(1000000, 13, 1)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("julian2cal(1e300)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("julian2cal(NaN)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("julian2cal(-1e6)"), KRNErrOutOfRangeArg);
  EXPECT_EQ(status("julian2cal('a')"), 0); // a char scalar is retried as a double
  EXPECT_EQ(status("julian2cal({1})"), KRNErrWrongArgTypes);
}

TEST_F(CalendarGrayTest, GrayCode) {
  EXPECT_EQ(values("graycode(0:7)"), (std::vector<double>{0, 1, 3, 2, 6, 7, 5, 4}));
  EXPECT_EQ(values("igraycode([0 1 3 2 6 7 5 4])"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(values("graycode(uint8(255))"), (std::vector<double>{128}));
  EXPECT_EQ(values("igraycode(uint8(128))"), (std::vector<double>{255}));
  EXPECT_EQ(values("graycode(int8(-1))"), (std::vector<double>{-128}));
  EXPECT_EQ(values("graycode(2.7)"), (std::vector<double>{3}));
  EXPECT_EQ(values("graycode(2^63) == 2^63 + 2^62"), (std::vector<double>{1}));
  EXPECT_EQ(values("igraycode(uint32(2^31))"), (std::vector<double>{4294967295.0}));
  EXPECT_EQ(values("igraycode(graycode(uint64(2^52 + 12345)))"), (std::vector<double>{4503599627382841.0}));
  EXPECT_EQ(values("igraycode(graycode(int16([-32768 -1 0 32767])))"), (std::vector<double>{-32768, -1, 0, 32767}));
  EXPECT_EQ(values("double(graycode('a'))"), (std::vector<double>{81})); // 97 ^ 48
  EXPECT_EQ(values("imag(graycode(3 + 4i))"), (std::vector<double>{0}));
  EXPECT_EQ(output("disp(class(graycode(uint16(5))))"), "uint16\n");
  EXPECT_EQ(values("size(graycode(uint8([])))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(output("disp(class(graycode(uint8([]))))"), "uint8\n");
  for (const char *bad : {"graycode(-1)", "graycode(NaN)", "graycode(Inf)", "igraycode(2^64)"})
    EXPECT_EQ(status(bad), KRNErrOutOfRangeArg) << bad;
  EXPECT_EQ(status("graycode({1})"), KRNErrWrongArgTypes);
}

} // namespace
