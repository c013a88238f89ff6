// Tests of the TimeFunc library: the time systems against astropy, calendar components and
// date-time-group texts both ways, the time-constants file, and the values at the edges.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine_check.hpp"
#include "saal_engine.h"
#include "time_scales.hpp"

namespace {

using check::last_error;

namespace fs = std::filesystem;

constexpr double kDay = 86400.0;
constexpr double kMicrosecond = 1e-6 / kDay;  // in days
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 6.283185307179586;

// Names the case of the checks in its scope when one of them fails.
class CaseScope {
 public:
  explicit CaseScope(std::string name) : name_(std::move(name)), before_(check::failures()) {}
  ~CaseScope() {
    if (check::failures() > before_) std::fprintf(stderr, "  ... in case %s\n", name_.c_str());
  }

 private:
  std::string name_;
  int before_;
};

using Writer = void (*)(double, char*);
std::string text_of(Writer writer, double ds50) {
  char text[SAAL_TEXT_SIZE];
  text[0] = 'x';  // proves the writer always writes
  text[1] = '\0';
  writer(ds50, text);
  return text;
}

struct Components {
  int year, month, day, hour, minute;
  double second;
};
Components components_of(double ds50) {
  Components c{-9, -9, -9, -9, -9, -9.0};
  UTCToTimeComps2(ds50, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second);
  return c;
}
double day_count_of(const Components& c) {
  return TimeComps2ToUTC(c.year, c.month, c.day, c.hour, c.minute, c.second);
}
void check_components(const Components& got, const Components& want, double second_tolerance) {
  CHECK_EQ(static_cast<long long>(got.year), static_cast<long long>(want.year));
  CHECK_EQ(static_cast<long long>(got.month), static_cast<long long>(want.month));
  CHECK_EQ(static_cast<long long>(got.day), static_cast<long long>(want.day));
  CHECK_EQ(static_cast<long long>(got.hour), static_cast<long long>(want.hour));
  CHECK_EQ(static_cast<long long>(got.minute), static_cast<long long>(want.minute));
  CHECK_NEAR(got.second, want.second, second_tolerance);
}

std::string sample_path() {
  const char* dir = std::getenv("SELVARIN_TEST_DATA");
  return std::string(dir ? dir : "tests/data") + "/time_constants.dat";
}

fs::path scratch_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("selvarin_test_timefunc_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// ---- Time systems ---------------------------------------------------------------------------

// Reference values from astropy 8.0.3 (ERFA 2.0.1.5):
//   t = Time(iso, scale="utc", precision=9); ds50 = (t.jd1 - 2433281.5) + t.jd2, likewise for
//   t.tai and t.tt.
struct ScaleCase {
  const char* iso;
  double utc, tai, tt;
};
constexpr ScaleCase kScaleCases[] = {
    {"1972-01-01T00:00:00", 8036.0, 8036.0001157407405, 8036.000488240741},
    {"1999-06-15T06:30:00.125", 18063.27083478009, 18063.271205150464, 18063.271577650463},
    {"2016-12-31T12:00:00", 24472.49999421303, 24472.500416666666, 24472.50078916667},
    {"2016-12-31T23:59:59.5", 24472.99998263909, 24473.00041087963, 24473.00078337963},
    {"2016-12-31T23:59:60.5", 24472.99999421303, 24473.000422453704, 24473.000794953703},
    {"2017-01-01T00:00:00.25", 24473.000002893517, 24473.00043113426, 24473.00080363426},
    {"2024-02-29T18:45:12.5", 27088.781394675927, 27088.781822916666, 27088.78219541667},
    {"2035-12-31T23:59:59.999", 31411.999999988428, 31412.000428229167, 31412.000800729165},
};

void test_utc_tai_and_tt_agree_with_astropy_to_a_microsecond() {
  for (const ScaleCase& c : kScaleCases) {
    const CaseScope scope(c.iso);
    CHECK_NEAR(UTCToTAI(c.utc), c.tai, kMicrosecond);
    CHECK_NEAR(UTCToET(c.utc), c.tt, kMicrosecond);
    CHECK_NEAR(TAIToUTC(c.tai), c.utc, kMicrosecond);
    CHECK_NEAR(saal_engine::time::utc_to_tt(c.utc), c.tt, kMicrosecond);
  }
  // Negative control: the tolerance sees a 2-microsecond error.
  CHECK(!(std::fabs(UTCToTAI(kScaleCases[4].utc) + 2 * kMicrosecond - kScaleCases[4].tai) <=
          kMicrosecond));
}

// astropy: Time(tai_iso, scale="tai").utc, day counts as above; the first TAI instant lies
// inside the leap second.
void test_tai_inside_a_leap_second_reads_back_as_second_60() {
  struct Case {
    double tai, utc;
    Components want;
  };
  const Case cases[] = {
      {24473.000422453704, 24472.99999421303, {2016, 12, 31, 23, 59, 60.5}},
      {24473.00042824074, 24473.0, {2017, 1, 1, 0, 0, 0.0}},
      {12966.000263310185, 12965.999997106515, {1985, 6, 30, 23, 59, 60.75}},
  };
  for (const Case& c : cases) {
    const double utc = TAIToUTC(c.tai);
    CHECK_NEAR(utc, c.utc, kMicrosecond);
    check_components(components_of(utc), c.want, 1e-6);
  }
}

void test_conversions_of_nan_and_infinities_pass_them_through() {
  using Conversion = double (*)(double);
  const Conversion conversions[] = {UTCToTAI, TAIToUTC, UTCToUT1, TAIToUT1, UTCToET};
  for (Conversion f : conversions) {
    CHECK(std::isnan(f(kNaN)));
    CHECK_EQ(f(kInf), kInf);
    CHECK_EQ(f(-kInf), -kInf);
    // Huge finite day counts convert without a calendar date and never fail.
    CHECK(std::isfinite(f(1e300)) && f(1e300) != -1.0);
    CHECK(std::isfinite(f(-1e300)));
  }
  // -1.0 is the failure value: a valid input near it does not produce it.
  CHECK(UTCToTAI(-1.0) != -1.0);
  CHECK(TAIToUTC(-1.0) != -1.0);
}

void test_before_1960_tai_minus_utc_keeps_its_1960_value() {
  // eraDat(1960, 1, 1, 0.0) = 1.4178180 + (36934 - 37300) * 0.0012960 s.
  const double at_1960 = 1.4178180 + (36934.0 - 37300.0) * 0.0012960;
  CHECK_NEAR(UTCToTAI(1.0), 1.0 + at_1960 / kDay, 1e-14);
  CHECK_NEAR(UTCToTAI(-5000.25), -5000.25 + at_1960 / kDay, 1e-12);
  CHECK_NEAR(saal_engine::time::tai_minus_utc(100.0), at_1960, 1e-9);
  // Continuous at 1960-01-01 00:00: just before and at the boundary.
  CHECK_NEAR(UTCToTAI(3653.0) - UTCToTAI(std::nextafter(3653.0, 0.0)), 0.0, 1e-11);
  CHECK_NEAR(TAIToUTC(UTCToTAI(3000.5)), 3000.5, 1e-12);
}

void test_tai_to_utc_inverts_utc_to_tai_across_leap_seconds() {
  // Every 6 minutes over the last day before 1 July 2015 (a leap second) and the day after.
  const double start = YrDaysToUTC(2015, 181.0);
  for (int i = 0; i <= 480; ++i) {
    const double utc = start + i * (6.0 / 1440.0);
    CHECK_NEAR(TAIToUTC(UTCToTAI(utc)), utc, 1e-11);
  }
}

// ---- Calendar components --------------------------------------------------------------------

void test_components_and_day_count_round_trip() {
  const Components cases[] = {
      {1950, 1, 1, 0, 0, 0.0},          // day count 1.0
      {1949, 12, 30, 6, 0, 0.0},        // negative day count
      {1960, 1, 1, 0, 0, 0.0},          //
      {1999, 12, 31, 23, 59, 59.999},   // year boundary
      {2000, 1, 1, 0, 0, 0.0},          //
      {2000, 2, 29, 12, 0, 0.0},        // leap day of a 400-year
      {2100, 2, 28, 23, 59, 59.5},      // 2100 has no 29 February
      {2016, 12, 31, 23, 59, 59.999999},  // leap-second day
      {2016, 12, 31, 23, 59, 60.25},      // inside the leap second
      {2017, 1, 1, 0, 0, 0.000001},       // just after it
      {2023, 6, 15, 23, 59, 59.9999995},  // just before midnight
  };
  for (const Components& c : cases) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d:%02d:%.7f", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    const CaseScope scope(name);
    check_components(components_of(day_count_of(c)), c, 1e-6);
  }
  // Whole day counts have no time of day; 1.0 is 1950-01-01.
  check_components(components_of(1.0), {1950, 1, 1, 0, 0, 0.0}, 0.0);
  check_components(components_of(24838.0), {2018, 1, 1, 0, 0, 0.0}, 0.0);
  CHECK_EQ(day_count_of({1950, 1, 1, 0, 0, 0.0}), 1.0);
  // The leap-second day spans 86401 s: astropy gives 24472.99999421303 for 23:59:60.5.
  CHECK_NEAR(day_count_of({2016, 12, 31, 23, 59, 60.5}), 24472.99999421303, kMicrosecond);
}

void test_calendar_arithmetic_is_the_proleptic_gregorian_calendar() {
  using saal_engine::time::detail::civil_of_day;
  using saal_engine::time::detail::day_of_civil;
  // Python: date(y, m, d).toordinal() - 711857 (1950-01-01 has the ordinal 711858).
  struct Case {
    int year, month, day;
    long long day_number;
  };
  const Case cases[] = {{1, 1, 1, -711856},   {1600, 2, 29, -127775}, {1900, 3, 1, -18202},
                        {1949, 12, 31, 0},    {1950, 1, 1, 1},        {2000, 2, 29, 18322},
                        {2100, 3, 1, 54847},  {9999, 12, 31, 2940202}};
  for (const Case& c : cases) {
    CHECK_EQ(static_cast<long long>(day_of_civil(c.year, c.month, c.day)), c.day_number);
    const auto date = civil_of_day(c.day_number);
    CHECK(date.year == c.year && date.month == c.month && date.day == c.day);
  }
  // Every day from 3000 BC to AD 12000 follows the one before.
  auto previous = civil_of_day(-2000000);
  long long mismatches = 0;
  for (std::int64_t d = -1999999; d <= 3700000; ++d) {
    const auto date = civil_of_day(d);
    const bool next_day = date.year == previous.year && date.month == previous.month &&
                          date.day == previous.day + 1;
    const bool next_month = date.day == 1 && ((date.year == previous.year &&
                                               date.month == previous.month + 1) ||
                                              (date.year == previous.year + 1 &&
                                               date.month == 1 && previous.month == 12));
    if (!(next_day || next_month) || day_of_civil(date.year, date.month, date.day) != d) {
      ++mismatches;
    }
    previous = date;
  }
  CHECK_EQ(mismatches, 0LL);
}

void test_components_out_of_range_are_accepted_and_carried() {
  struct Case {
    Components given, same_as;
  };
  const Case cases[] = {
      {{2023, 13, 1, 0, 0, 0.0}, {2024, 1, 1, 0, 0, 0.0}},
      {{2023, 0, 15, 0, 0, 0.0}, {2022, 12, 15, 0, 0, 0.0}},
      {{2023, -11, 1, 0, 0, 0.0}, {2022, 1, 1, 0, 0, 0.0}},
      {{2023, 1, 32, 0, 0, 0.0}, {2023, 2, 1, 0, 0, 0.0}},
      {{2023, 3, 0, 0, 0, 0.0}, {2023, 2, 28, 0, 0, 0.0}},
      {{2023, 5, 1, 25, 0, 0.0}, {2023, 5, 2, 1, 0, 0.0}},
      {{2023, 5, 1, 0, 61, 0.0}, {2023, 5, 1, 1, 1, 0.0}},
      {{2023, 5, 1, 0, 0, -30.0}, {2023, 4, 30, 23, 59, 30.0}},
      {{2023, 5, 1, 23, 59, 60.5}, {2023, 5, 2, 0, 0, 0.5}},
  };
  for (const Case& c : cases) CHECK_NEAR(day_count_of(c.given), day_count_of(c.same_as), 1e-11);
  // Extreme values compute something finite, never crash.
  CHECK(std::isfinite(TimeComps2ToUTC(2147483647, 2147483647, 2147483647, 2147483647,
                                      2147483647, 1e300)));
  CHECK(std::isnan(TimeComps2ToUTC(2023, 1, 1, 0, 0, kNaN)));
}

void test_components_of_a_day_count_without_a_date_are_zero() {
  const double values[] = {kNaN, kInf, -kInf, 1e300, -1e15};
  for (double v : values) check_components(components_of(v), {0, 0, 0, 0, 0, 0.0}, 0.0);
}

void test_year_and_day_of_year_both_ways() {
  struct Case {
    double ds50;
    int year;
    double day_of_year;
  };
  const Case cases[] = {
      {1.0, 1950, 1.0},       {1.5, 1950, 1.5},        {3653.0, 1960, 1.0},
      {24837.75, 2017, 365.75}, {18322.0, 2000, 60.0}, {-0.5, 1949, 364.5},
  };
  for (const Case& c : cases) {
    int year = -9;
    double doy = -9.0;
    UTCToYrDays(c.ds50, &year, &doy);
    CHECK_EQ(static_cast<long long>(year), static_cast<long long>(c.year));
    CHECK_EQ(doy, c.day_of_year);
    CHECK_EQ(YrDaysToUTC(c.year, c.day_of_year), c.ds50);
  }
  // The load-time span of the planetary ephemeris.
  CHECK_EQ(YrDaysToUTC(1960, 1.0), 3653.0);
  CHECK_EQ(YrDaysToUTC(2050, 1.0), 36526.0);
  // Days beyond the year run into the next.
  CHECK_EQ(YrDaysToUTC(2023, 366.0), YrDaysToUTC(2024, 1.0));
  int year = -9;
  double doy = -9.0;
  UTCToYrDays(kNaN, &year, &doy);
  CHECK(year == 0 && doy == 0.0);
  CHECK(std::isnan(YrDaysToUTC(2000, kNaN)));
}

// ---- Date-time-group texts ------------------------------------------------------------------

struct DtgCase {
  Components at;
  const char* dtg20;
  const char* dtg19;
  const char* dtg17;
  const char* dtg15;
};
// DTG17 fractions computed exactly (Python decimal) as round(seconds of day / day length, 8).
constexpr DtgCase kDtgCases[] = {
    {{1957, 1, 1, 0, 0, 0.0}, "1957/001 0000 00.000", "1957Jan01000000.000", "1957/001.00000000",
     "57001000000.000"},
    {{2000, 2, 29, 12, 34, 56.789}, "2000/060 1234 56.789", "2000Feb29123456.789",
     "2000/060.52426839", "00060123456.789"},
    {{2016, 12, 31, 23, 59, 60.25}, "2016/366 2359 60.250", "2016Dec31235960.250",
     "2016/366.99999132", "16366235960.250"},
    {{2056, 12, 31, 23, 59, 59.0}, "2056/366 2359 59.000", "2056Dec31235959.000",
     "2056/366.99998843", "56366235959.000"},
    {{2023, 7, 4, 9, 5, 3.007}, "2023/185 0905 03.007", "2023Jul04090503.007",
     "2023/185.37850703", "23185090503.007"},
};

void test_dtg_texts_are_written_and_read_back() {
  for (const DtgCase& c : kDtgCases) {
    const double ds50 = day_count_of(c.at);
    const CaseScope scope(c.dtg20);
    CHECK_EQ(text_of(UTCToDTG20, ds50), std::string(c.dtg20));
    CHECK_EQ(text_of(UTCToDTG19, ds50), std::string(c.dtg19));
    CHECK_EQ(text_of(UTCToDTG17, ds50), std::string(c.dtg17));
    CHECK_EQ(text_of(UTCToDTG15, ds50), std::string(c.dtg15));
    // The millisecond texts read back to the same day count; DTG17 to its 1e-8 day.
    CHECK_NEAR(DTGToUTC(c.dtg20), ds50, 1e-12);
    CHECK_NEAR(DTGToUTC(c.dtg19), ds50, 1e-12);
    CHECK_NEAR(DTGToUTC(c.dtg15), ds50, 1e-12);
    CHECK_NEAR(DTGToUTC(c.dtg17), ds50, 0.5e-8 + 1e-12);
  }
  // Blanks around the text, letter case of the month, other numbers of decimals.
  const double at = day_count_of({2000, 2, 29, 12, 34, 56.0});
  CHECK_NEAR(DTGToUTC("  2000FEB29123456.000\n"), at, 1e-12);
  CHECK_NEAR(DTGToUTC("2000/060 1234 56"), at, 1e-12);
  CHECK_NEAR(DTGToUTC("00060123456.0000000"), at, 1e-12);
  CHECK_EQ(DTGToUTC("2000/060"), day_count_of({2000, 2, 29, 0, 0, 0.0}));
  CHECK_EQ(DTGToUTC("2000/060.5"), day_count_of({2000, 2, 29, 12, 0, 0.0}));
}

void test_dtg_texts_round_before_splitting() {
  struct Case {
    Components at;
    const char* dtg20;
    const char* dtg17;
  };
  const Case cases[] = {
      {{1999, 12, 31, 23, 59, 59.9996}, "2000/001 0000 00.000", "2000/001.00000000"},
      {{2017, 6, 30, 10, 59, 59.99951}, "2017/181 1100 00.000", "2017/181.45833333"},
      // On the leap-second day the rounding reaches the leap second, and then the next day.
      {{2016, 12, 31, 23, 59, 59.9996}, "2016/366 2359 60.000", "2016/366.99998842"},
      {{2016, 12, 31, 23, 59, 60.9996}, "2017/001 0000 00.000", "2017/001.00000000"},
  };
  for (const Case& c : cases) {
    const double ds50 = day_count_of(c.at);
    CHECK_EQ(text_of(UTCToDTG20, ds50), std::string(c.dtg20));
    CHECK_EQ(text_of(UTCToDTG17, ds50), std::string(c.dtg17));
  }
  const double new_year = day_count_of({1999, 12, 31, 23, 59, 59.9996});
  CHECK_EQ(text_of(UTCToDTG19, new_year), std::string("2000Jan01000000.000"));
  CHECK_EQ(text_of(UTCToDTG15, new_year), std::string("00001000000.000"));
}

void test_unreadable_dtg_texts_give_minus_one() {
  const char* texts[] = {
      "",                      // empty
      "garbage",               //
      "2017/001 0000 00.",     // point without decimals
      "2017/367 0000 00.000",  // 2017 has 365 days
      "2017/000 0000 00.000",  //
      "2017/001 2400 00.000",  // hour 24
      "2017/001 0060 00.000",  // minute 60
      "2017/001 0000 60.000",  // second 60 on a day without a leap second
      "2016/366 2359 61.000",  // beyond the leap second
      "2016/366 2358 60.000",  // a leap second only in the last minute
      "2017Foo01000000.000",   // no such month
      "2017Feb29000000.000",   // no such day
      "17001000000.000x",      // trailing text
      "2017/001 0000 00.000 extra",
      "2017-01-01T00:00:00",   // ISO text is not a DTG
  };
  for (const char* t : texts) {
    const CaseScope scope(t);
    CHECK_EQ(DTGToUTC(t), -1.0);
  }
  CHECK_EQ(DTGToUTC(nullptr), -1.0);
  // The leap second itself is readable.
  CHECK_NEAR(DTGToUTC("2016/366 2359 60.500"), 24472.99999421303, kMicrosecond);
  // Two-digit years: 57..99 are 19xx, 00..56 are 20xx.
  CHECK_EQ(DTGToUTC("57001000000.000"), YrDaysToUTC(1957, 1.0));
  CHECK_EQ(DTGToUTC("56366000000.000"), YrDaysToUTC(2056, 366.0));
}

void test_dtg_texts_of_a_day_count_without_a_four_digit_year_are_empty() {
  const Writer writers[] = {UTCToDTG15, UTCToDTG17, UTCToDTG19, UTCToDTG20};
  const double values[] = {kNaN, kInf, 1e300, YrDaysToUTC(10000, 1.0), YrDaysToUTC(-1, 1.0)};
  for (Writer w : writers) {
    for (double v : values) CHECK_EQ(text_of(w, v), std::string());
  }
  CHECK_EQ(text_of(UTCToDTG20, YrDaysToUTC(0, 1.0)), std::string("0000/001 0000 00.000"));
}

// Only a UTC day stretches over its leap second: on 2016-12-31 the day counts of TAI, UT1 and TT
// read on days of 86400 s, both ways and in every layout; the UTC ones keep 86401 s (astropy:
// UTC 12:00:00 of that day is 24472.49999421303). A number that is no time system gives no result.
void test_only_utc_days_stretch_over_a_leap_second() {
  struct Case {
    int32_t system;
    double ds50;
    Components at;
    const char* dtg20;
    const char* dtg19;
    const char* dtg15;
  };
  const Case cases[] = {
      {SAAL_TIME_SYSTEM_UTC, 24472.49999421303, {2016, 12, 31, 12, 0, 0.0},
       "2016/366 1200 00.000", "2016Dec31120000.000", "16366120000.000"},
      {SAAL_TIME_SYSTEM_UTC, 24473.0 - 0.5 / 86401, {2016, 12, 31, 23, 59, 60.5},
       "2016/366 2359 60.500", "2016Dec31235960.500", "16366235960.500"},
      {SAAL_TIME_SYSTEM_TAI, 24472.5, {2016, 12, 31, 12, 0, 0.0},
       "2016/366 1200 00.000", "2016Dec31120000.000", "16366120000.000"},
      {SAAL_TIME_SYSTEM_UT1, 24473.0 - 0.5 / kDay, {2016, 12, 31, 23, 59, 59.5},
       "2016/366 2359 59.500", "2016Dec31235959.500", "16366235959.500"},
      {SAAL_TIME_SYSTEM_TT, 24472.75, {2016, 12, 31, 18, 0, 0.0},
       "2016/366 1800 00.000", "2016Dec31180000.000", "16366180000.000"},
  };
  for (const Case& c : cases) {
    const CaseScope scope(std::to_string(c.system) + " " + c.dtg20);
    Components got{-9, -9, -9, -9, -9, -9.0};
    Ds50ToTimeComps2(c.system, c.ds50, &got.year, &got.month, &got.day, &got.hour, &got.minute,
                     &got.second);
    check_components(got, c.at, 1e-6);
    CHECK_NEAR(TimeComps2ToDs50(c.system, c.at.year, c.at.month, c.at.day, c.at.hour,
                                c.at.minute, c.at.second),
               c.ds50, 1e-12);
    char text[SAAL_TEXT_SIZE];
    Ds50ToDTG20(c.system, c.ds50, text);
    CHECK_EQ(std::string(text), std::string(c.dtg20));
    Ds50ToDTG19(c.system, c.ds50, text);
    CHECK_EQ(std::string(text), std::string(c.dtg19));
    Ds50ToDTG15(c.system, c.ds50, text);
    CHECK_EQ(std::string(text), std::string(c.dtg15));
    for (const char* dtg : {c.dtg20, c.dtg19, c.dtg15}) {
      CHECK_NEAR(DTGToDs50(c.system, dtg), c.ds50, 1e-12);
    }
  }
  // The last minute of a TAI day holds 60 seconds; 60.5 carries into the next day.
  CHECK_EQ(DTGToDs50(SAAL_TIME_SYSTEM_TAI, "2016/366 2359 60.500"), -1.0);
  CHECK_NEAR(TimeComps2ToDs50(SAAL_TIME_SYSTEM_TAI, 2016, 12, 31, 23, 59, 60.5),
             24473.0 + 0.5 / kDay, 1e-12);
  for (int32_t system : {-1, 4}) {
    const CaseScope scope("time system " + std::to_string(system));
    Components got{-9, -9, -9, -9, -9, -9.0};
    Ds50ToTimeComps2(system, 24472.5, &got.year, &got.month, &got.day, &got.hour, &got.minute,
                     &got.second);
    check_components(got, {0, 0, 0, 0, 0, 0.0}, 0.0);
    CHECK_EQ(TimeComps2ToDs50(system, 2016, 12, 31, 12, 0, 0.0), -1.0);
    CHECK_EQ(DTGToDs50(system, "2016/366 1200 00.000"), -1.0);
    for (auto writer : {Ds50ToDTG15, Ds50ToDTG19, Ds50ToDTG20}) {
      char text[SAAL_TEXT_SIZE] = "x";
      writer(system, 24472.5, text);
      CHECK_EQ(std::string(text), std::string());
    }
  }
}

// ---- Greenwich angles -------------------------------------------------------------------------

void test_greenwich_angles() {
  // pyerfa 2.0.1.5: erfa.gmst82(2433281.5, ds50).
  struct Case {
    double ds50, gmst82;
  };
  const Case cases[] = {{1.0, 1.7466502665269985},
                        {7306.0, 1.7493371773449695},
                        {18000.25, 5.078715250812375},
                        {25000.7, 2.669726618926539},
                        {36500.3, 3.2029340753118873}};
  for (const Case& c : cases) {
    const double fk5 = ThetaGrnwchFK5(c.ds50);
    const double fk4 = ThetaGrnwchFK4(c.ds50);
    CHECK_NEAR(fk5, c.gmst82, 1e-15);
    // FK4 - FK5 is minus the equinox correction E = 0.035 s + 0.085 s T, T in Julian centuries
    // from B1950 (Fricke 1982; the offset the 1982 expression absorbed).
    const double t = (c.ds50 - 0.9235) / 36525.0;
    CHECK_NEAR(fk4 - fk5, -(0.035 + 0.085 * t) * kTwoPi / kDay, 1e-8);
    CHECK(fk4 >= 0.0 && fk4 < kTwoPi && fk5 >= 0.0 && fk5 < kTwoPi);
  }
  // Spacetrack Report No. 3's linear FK4 angle, 1950 to 1985, agrees within 3e-7 rad.
  for (double ds50 : {1.0, 4000.6, 7306.0, 12420.0}) {
    double thetag = std::fmod(1.72944494 + 6.3003880987 * ds50, kTwoPi);
    double d = std::remainder(ThetaGrnwchFK4(ds50) - thetag, kTwoPi);
    CHECK_NEAR(d, 0.0, 3e-7);
  }
  // Negative day counts and huge ones stay in range; NaN and infinities give NaN.
  for (double v : {-0.25, -1e6, 1e15}) {
    CHECK(ThetaGrnwchFK4(v) >= 0.0 && ThetaGrnwchFK4(v) < kTwoPi);
    CHECK(ThetaGrnwchFK5(v) >= 0.0 && ThetaGrnwchFK5(v) < kTwoPi);
  }
  CHECK(std::isnan(ThetaGrnwchFK4(kNaN)) && std::isnan(ThetaGrnwchFK5(kInf)));
}

// ---- Time constants -----------------------------------------------------------------------------

void test_without_time_constants_ut1_is_utc_and_there_is_no_polar_motion() {
  for (double v : {24472.99999421303, 27000.5}) {
    CHECK_EQ(UTCToUT1(v), v);
    CHECK_EQ(TAIToUT1(UTCToTAI(v)), TAIToUTC(UTCToTAI(v)));
    CHECK_EQ(saal_engine::time::ut1_minus_utc(v), 0.0);
    const auto pm = saal_engine::time::polar_motion(v);
    CHECK(pm.x == 0.0 && pm.y == 0.0);
  }
}

// astropy (IERS EOP 20 C04 bundled, the sample's source): Time(iso, scale="utc").ut1.
struct Ut1Case {
  const char* iso;
  double utc, ut1;
};
constexpr Ut1Case kUt1Cases[] = {
    {"2016-12-26T06:00:00", 24467.25, 24467.249995326252},
    {"2016-12-31T23:59:60.5", 24472.99999421303, 24473.000001056564},
    {"2017-01-01T00:00:00.5", 24473.00000578704, 24473.000012630637},
    {"2017-01-05T00:00:00", 24477.0, 24477.000006782528},
};

void test_the_sample_time_constants_give_astropys_ut1() {
  CHECK_EQ(static_cast<long long>(TConLoadFile(sample_path().c_str())), 0LL);
  for (const Ut1Case& c : kUt1Cases) {
    const CaseScope scope(c.iso);
    CHECK_NEAR(UTCToUT1(c.utc), c.ut1, kMicrosecond);
    CHECK_NEAR(TAIToUT1(UTCToTAI(c.utc)), c.ut1, kMicrosecond);
  }
  // On a row: the row's values (MJD 57750 = day count 24469).
  CHECK_NEAR(saal_engine::time::ut1_minus_utc(24469.0), -0.4052860, 1e-9);
  const auto pm = saal_engine::time::polar_motion(24469.0);
  CHECK_NEAR(pm.x, 0.086832 * 4.84813681109536e-6, 1e-15);
  CHECK_NEAR(pm.y, 0.264609 * 4.84813681109536e-6, 1e-15);
  // Halfway between rows, linear; across the leap second UT1 - UTC steps by one second.
  CHECK_NEAR(saal_engine::time::polar_motion(24469.5).x,
             (0.086832 + 0.084681) / 2 * 4.84813681109536e-6, 1e-15);
  using saal_engine::time::ut1_minus_utc;
  CHECK_NEAR(ut1_minus_utc(24473.0) - ut1_minus_utc(24472.999), 1.0, 1e-3);
  // Outside the table the nearest row's values hold.
  CHECK_NEAR(saal_engine::time::ut1_minus_utc(30000.0), 0.5761543, 1e-9);
  CHECK_NEAR(UTCToUT1(30000.0), 30000.0 + 0.5761543 / kDay, kMicrosecond);
  CHECK_NEAR(saal_engine::time::ut1_minus_utc(10000.0), -0.4003559, 1e-9);
  CHECK_NEAR(saal_engine::time::polar_motion(10000.0).y, 0.265201 * 4.84813681109536e-6, 1e-15);
  CHECK(std::isnan(UTCToUT1(kNaN)) && UTCToUT1(kInf) == kInf);
}

void test_malformed_time_constants_files_are_refused_and_the_table_stays() {
  const double probe = 24470.25;
  const double before = UTCToUT1(probe);
  const fs::path dir = scratch_dir();
  const std::string good_row = "57754 37 0.59 0.08 0.26\n";
  // A row padded with blanks to `length` bytes.
  const auto padded = [](std::string row, std::size_t length) {
    row.resize(length, ' ');
    return row;
  };
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // after "TConLoadFile: ", before the path
  };
  const Case cases[] = {
      {"bad_number.dat", "# header\n" + good_row + "\n57755 37 0.5x 0.08 0.26\n",
       "field 3 (UT1-UTC) is not a finite number: \"0.5x\" at line 4 of "},
      {"nan.dat", "57755 37 0.5 nan 0.26\n",
       "field 4 (x) is not a finite number: \"nan\" at line 1 of "},
      {"fields.dat", "57754 37 0.59 0.08   # y missing\n",
       "expected 5 fields (MJD TAI-UTC UT1-UTC x y), found 4 at line 1 of "},
      {"six.dat", good_row + "57755 37 0.59 0.08 0.26 1\n",
       "expected 5 fields (MJD TAI-UTC UT1-UTC x y), found 6 at line 2 of "},
      {"order.dat", "57755 37 0.59 0.08 0.26\r\n57755 37 0.58 0.08 0.26\r\n",
       "MJD 57755 does not follow the previous row's 57755 at line 2 of "},
      // A line holds 4096 bytes without its line end; a carriage return that no '\n' follows is
      // the line's own.
      {"longest.dat", padded("57755 37 0.59 0.08 0.26", 4096) + "\r\n57755 37 0.58 0.08 0.26\n",
       "MJD 57755 does not follow the previous row's 57755 at line 2 of "},
      {"long.dat", padded("57755 37 0.59 0.08 0.26", 4097) + "\r\n",
       "line longer than 4096 bytes at line 1 of "},
      {"longest_and_a_cr.dat", padded("57755 37 0.59 0.08 0.26", 4096) + "\r\r\n",
       "line longer than 4096 bytes at line 1 of "},
  };
  for (const Case& c : cases) {
    const std::string path = write_file(dir / c.name, c.content);
    const CaseScope scope(c.name);
    CHECK(TConLoadFile(path.c_str()) != 0);
    CHECK_EQ(last_error(), "TConLoadFile: " + c.error + path);
    CHECK_EQ(UTCToUT1(probe), before);
  }
  CHECK(TConLoadFile("/dev/zero") != 0);
  CHECK_EQ(last_error(),
           std::string("TConLoadFile: line longer than 4096 bytes at line 1 of /dev/zero"));
  const std::string empty = write_file(dir / "empty.dat", "# nothing here\n\n");
  CHECK(TConLoadFile(empty.c_str()) != 0);
  CHECK_EQ(last_error(), "TConLoadFile: no data rows in time-constants file " + empty);
  const std::string missing = (dir / "missing.dat").string();
  CHECK(TConLoadFile(missing.c_str()) != 0);
  CHECK_EQ(last_error(), "TConLoadFile: cannot open time-constants file " + missing +
                            ": No such file or directory");
  CHECK(TConLoadFile(dir.string().c_str()) != 0);
  CHECK_EQ(last_error(),
           "TConLoadFile: cannot open time-constants file " + dir.string() + ": Is a directory");
  // Opening never blocks: a FIFO without a writer is refused at once (a reader that waited for
  // a writer would be ended by the alarm), and so is a socket, which cannot be opened at all.
  const std::string fifo = (dir / "fifo.dat").string();
  CHECK_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(60);
  CHECK(TConLoadFile(fifo.c_str()) != 0);
  alarm(0);
  CHECK_EQ(last_error(), "TConLoadFile: cannot open time-constants file " + fifo + ": Is a FIFO");
  const std::string socket_path = (dir / "socket.dat").string();
  const int unix_socket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  CHECK_EQ(bind(unix_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  CHECK(TConLoadFile(socket_path.c_str()) != 0);
  CHECK_EQ(last_error(),
           "TConLoadFile: cannot open time-constants file " + socket_path + ": Is a socket");
  close(unix_socket);
  CHECK(TConLoadFile(nullptr) != 0);
  CHECK_EQ(last_error(), std::string("TConLoadFile: no path given"));
  CHECK_EQ(UTCToUT1(probe), before);
}

void test_a_path_longer_than_512_bytes_loads_and_readers_never_see_a_partial_table() {
  // A path of more than 600 bytes, in directories of 200-byte names.
  fs::path dir = scratch_dir();
  for (int i = 0; i < 3; ++i) dir /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(dir);
  const std::string other =
      write_file(dir / "constant.dat", "57700 36 0.25 0.1 0.2\n57753 36 0.25 0.1 0.2\n");
  CHECK(other.size() > 600);
  const std::string sample = sample_path();

  // Readers on other threads see either table's UT1, never anything else, while it is replaced.
  const double probe = 24470.25;
  const double with_sample = UTCToUT1(probe);
  CHECK_EQ(static_cast<long long>(TConLoadFile(other.c_str())), 0LL);
  const double with_other = UTCToUT1(probe);
  CHECK_NEAR(with_other, probe + 0.25 / kDay, kMicrosecond);
  std::atomic<bool> stop{false};
  std::atomic<long> strange{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const double v = UTCToUT1(probe);
        if (v != with_sample && v != with_other) ++strange;
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    CHECK_EQ(static_cast<long long>(TConLoadFile((i % 2 ? other : sample).c_str())), 0LL);
  }
  stop = true;
  for (auto& r : readers) r.join();
  CHECK_EQ(static_cast<long long>(strange.load()), 0LL);
  CHECK_EQ(static_cast<long long>(TConLoadFile(sample.c_str())), 0LL);
  CHECK_EQ(UTCToUT1(probe), with_sample);
}

}  // namespace

int main() {
  // Before any time constants are loaded.
  test_without_time_constants_ut1_is_utc_and_there_is_no_polar_motion();
  test_utc_tai_and_tt_agree_with_astropy_to_a_microsecond();
  test_tai_inside_a_leap_second_reads_back_as_second_60();
  test_conversions_of_nan_and_infinities_pass_them_through();
  test_before_1960_tai_minus_utc_keeps_its_1960_value();
  test_tai_to_utc_inverts_utc_to_tai_across_leap_seconds();
  test_components_and_day_count_round_trip();
  test_calendar_arithmetic_is_the_proleptic_gregorian_calendar();
  test_components_out_of_range_are_accepted_and_carried();
  test_components_of_a_day_count_without_a_date_are_zero();
  test_year_and_day_of_year_both_ways();
  test_dtg_texts_are_written_and_read_back();
  test_dtg_texts_round_before_splitting();
  test_unreadable_dtg_texts_give_minus_one();
  test_dtg_texts_of_a_day_count_without_a_four_digit_year_are_empty();
  test_only_utc_days_stretch_over_a_leap_second();
  test_greenwich_angles();
  // With time constants.
  test_the_sample_time_constants_give_astropys_ut1();
  test_malformed_time_constants_files_are_refused_and_the_table_stays();
  test_a_path_longer_than_512_bytes_loads_and_readers_never_see_a_partial_table();
  std::error_code ec;
  fs::remove_all(scratch_dir(), ec);
  return check::finish("test_timefunc");
}
