// Time scales: UTC <-> TAI from ERFA's leap-second table, TT, UT1 and polar motion from the
// loaded time constants, the Greenwich sidereal angles, and the calendar arithmetic under them.
#include "time_scales.hpp"

#include <algorithm>
#include <cmath>

#include <erfa.h>
#include <erfam.h>

#include "constants.hpp"
#include "time_constants.hpp"

namespace saal_engine::time {
namespace detail {
namespace {

// Division rounding towards minus infinity, for a positive divisor.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t divisor) {
  return a / divisor - (a % divisor < 0 ? 1 : 0);
}

// Days of the proleptic Gregorian calendar: a 400-year cycle, a plain century, a 4-year block
// whose fourth year is a leap year, a common year.
constexpr std::int64_t kDaysPer400Years = 146097;
constexpr std::int64_t kDaysPerCentury = 36524;
constexpr std::int64_t kDaysPer4Years = 1461;
constexpr std::int64_t kDaysPerYear = 365;

// Added to our day number, gives the days since 0001-01-01: day 1 (1950-01-01) is 711857 days
// after it.
constexpr std::int64_t kDayOfEra0 = 711856;

// Days before the first of each month in a common year.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Days from 0001-01-01 to 1 January of `year` (negative before year 1).
constexpr std::int64_t days_before_year(std::int64_t year) {
  const std::int64_t y = year - 1;
  return kDaysPerYear * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

}  // namespace

bool is_leap_year(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int64_t day_of_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
  // Months beyond 1..12 move whole years.
  year += floor_div(month - 1, 12);
  const int m = static_cast<int>(month - 1 - 12 * floor_div(month - 1, 12)) + 1;
  const std::int64_t before_month =
      kDaysBeforeMonth[m - 1] + (m > 2 && is_leap_year(year) ? 1 : 0);
  return days_before_year(year) + before_month + (day - 1) - kDayOfEra0;
}

CivilDate civil_of_day(std::int64_t day) noexcept {
  // Position in the era that begins on 0001-01-01, split into cycles of 400, 100, 4 and 1 years.
  std::int64_t rest = day + kDayOfEra0;
  const std::int64_t cycles = floor_div(rest, kDaysPer400Years);
  rest -= cycles * kDaysPer400Years;
  // The fourth century of a cycle and the fourth year of a block are a day longer: cap at 3.
  const std::int64_t centuries = std::min<std::int64_t>(rest / kDaysPerCentury, 3);
  rest -= centuries * kDaysPerCentury;
  const std::int64_t blocks = rest / kDaysPer4Years;
  rest -= blocks * kDaysPer4Years;
  const std::int64_t years = std::min<std::int64_t>(rest / kDaysPerYear, 3);
  rest -= years * kDaysPerYear;

  CivilDate date{};
  date.year = 400 * cycles + 100 * centuries + 4 * blocks + years + 1;
  const int day_of_year = static_cast<int>(rest);  // 0-based
  const int leap = is_leap_year(date.year) ? 1 : 0;
  int month = 1;
  while (month < 12 && day_of_year >= kDaysBeforeMonth[month] + (month >= 2 ? leap : 0)) ++month;
  date.month = month;
  date.day = day_of_year - kDaysBeforeMonth[month - 1] - (month > 2 ? leap : 0) + 1;
  return date;
}

std::optional<DaySplit> split_day(double ds50) noexcept {
  if (!std::isfinite(ds50) || std::fabs(ds50) > kCalendarLimit) return std::nullopt;
  const double whole = std::floor(ds50);
  double fraction = ds50 - whole;  // exact except for tiny negative day counts
  std::int64_t day = static_cast<std::int64_t>(whole);
  // A tiny negative day count rounds its fraction up to 1: it is the start of the next day.
  if (fraction >= 1.0) {
    day += 1;
    fraction = 0.0;
  }
  return DaySplit{day, fraction};
}

namespace {

// ERFA's table starts on 1960 January 1; from the year after kLastTableYear on the offset is
// taken as constant (it has not changed since the last leap second), which keeps eraDat's
// year arithmetic far from overflow.
constexpr std::int64_t kLastTableYear = 9999;

// TAI - UTC at 1960 January 1 0h and after kLastTableYear, read once from ERFA.
struct OffsetBounds {
  double at_1960;
  double at_end;
};
const OffsetBounds& offset_bounds() {
  static const OffsetBounds bounds = [] {
    OffsetBounds b{0.0, 0.0};
    eraDat(1960, 1, 1, 0.0, &b.at_1960);
    eraDat(static_cast<int>(kLastTableYear), 12, 31, 0.0, &b.at_end);
    return b;
  }();
  return bounds;
}

constexpr std::int64_t kDayOf1960 = 3653;  // 1960-01-01, the day of kDs50Of1960

}  // namespace

UtcDay utc_day(std::int64_t day) noexcept {
  const OffsetBounds& bounds = offset_bounds();
  if (day < kDayOf1960) return {bounds.at_1960, 0.0, 0.0};
  const CivilDate today = civil_of_day(day);
  if (today.year > kLastTableYear) return {bounds.at_end, 0.0, 0.0};
  const CivilDate tomorrow = civil_of_day(day + 1);
  double at_0h = 0.0, at_12h = 0.0, at_24h = 0.0;
  const int y0 = static_cast<int>(today.year);
  const int y1 = static_cast<int>(tomorrow.year);
  // eraDat fails only for dates before 1960 or invalid dates, neither of which can occur here;
  // a positive status ("dubious year", beyond its release) still gives the value.
  if (eraDat(y0, today.month, today.day, 0.0, &at_0h) < 0 ||
      eraDat(y0, today.month, today.day, 0.5, &at_12h) < 0 ||
      eraDat(y1, tomorrow.month, tomorrow.day, 0.0, &at_24h) < 0) {
    return {bounds.at_end, 0.0, 0.0};
  }
  // The drift is linear through the day; whatever remains at the next midnight is a step.
  const double drift = 2.0 * (at_12h - at_0h);
  return {at_0h, drift, at_24h - (at_0h + drift)};
}

}  // namespace detail

namespace {

using detail::DaySplit;
using detail::UtcDay;

// TAI - UTC of a day count beyond the calendar (a huge magnitude): the value at the nearer end.
double offset_beyond_calendar(double ds50_utc) noexcept {
  return ds50_utc < 0 ? detail::offset_bounds().at_1960 : detail::offset_bounds().at_end;
}

// TAI + `extra` seconds as a day count, from a UTC day count, with a single final rounding.
double utc_to_tai_plus(double ds50_utc, double extra) noexcept {
  if (!std::isfinite(ds50_utc)) return ds50_utc;
  const std::optional<DaySplit> split = detail::split_day(ds50_utc);
  if (!split) {
    // Beyond any calendar: the offsets at the ends of the table.
    return ds50_utc + (offset_beyond_calendar(ds50_utc) + extra) / kSecondsPerDay;
  }
  const UtcDay day = detail::utc_day(split->day);
  // The fraction spans the day's 86400 + jump UTC seconds; before 1972 a UTC second was also
  // longer than an SI second by the drift rate.
  double fraction = split->fraction;
  fraction *= (kSecondsPerDay + day.jump) / kSecondsPerDay;
  fraction *= (kSecondsPerDay + day.drift) / kSecondsPerDay;
  return static_cast<double>(split->day) +
         (fraction + (day.tai_minus_utc + extra) / kSecondsPerDay);
}

// UT1 - TAI in seconds at a UTC day count (finite), given the loaded table.
double ut1_minus_tai(const TimeConstantsTable& table, double ds50_utc) noexcept {
  const EarthOrientation eo = earth_orientation(table, ds50_utc + kMjdOfDs50Origin);
  return eo.inside ? eo.ut1_minus_tai : eo.ut1_minus_utc - tai_minus_utc(ds50_utc);
}

// An angle reduced to [0, 2 pi): fmod leaves (-2 pi, 2 pi), and adding 2 pi to a tiny negative
// remainder can round to 2 pi itself.
double normalized_angle(double angle) noexcept {
  double a = std::fmod(angle, kTwoPi);
  if (a < 0.0) a += kTwoPi;
  if (a >= kTwoPi) a = 0.0;
  return a;
}

}  // namespace

double tai_minus_utc(double ds50_utc) {
  if (std::isnan(ds50_utc)) return ds50_utc;
  const std::optional<DaySplit> split = detail::split_day(ds50_utc);
  if (!split) return offset_beyond_calendar(ds50_utc);
  const UtcDay day = detail::utc_day(split->day);
  return day.tai_minus_utc + day.drift * split->fraction;
}

double utc_to_tai(double ds50_utc) { return utc_to_tai_plus(ds50_utc, 0.0); }

double utc_to_tt(double ds50_utc) { return utc_to_tai_plus(ds50_utc, ERFA_TTMTAI); }

double tai_to_utc(double ds50_tai) {
  if (!std::isfinite(ds50_tai)) return ds50_tai;
  // utc_to_tai is continuous, increasing and of slope 1 within 1.2e-5 (a leap-second day), so
  // the fixed-point step converges by five orders of magnitude each time; eight steps bound it
  // where rounding makes it alternate between neighbouring values.
  double utc = ds50_tai - (utc_to_tai(ds50_tai) - ds50_tai);
  for (int i = 0; i < 8; ++i) {
    const double step = ds50_tai - utc_to_tai(utc);
    if (step == 0.0) break;
    utc += step;
  }
  return utc;
}

double ut1_minus_utc(double ds50_utc) {
  const TimeConstantsTable* table = current_time_constants();
  if (table == nullptr) return 0.0;
  if (std::isnan(ds50_utc)) return ds50_utc;
  const EarthOrientation eo = earth_orientation(*table, ds50_utc + kMjdOfDs50Origin);
  return eo.inside ? eo.ut1_minus_tai + tai_minus_utc(ds50_utc) : eo.ut1_minus_utc;
}

PolarMotion polar_motion(double ds50_utc) {
  const TimeConstantsTable* table = current_time_constants();
  if (table == nullptr) return {0.0, 0.0};
  if (std::isnan(ds50_utc)) return {ds50_utc, ds50_utc};
  const EarthOrientation eo = earth_orientation(*table, ds50_utc + kMjdOfDs50Origin);
  return {eo.x, eo.y};
}

double utc_to_ut1(double ds50_utc) {
  const TimeConstantsTable* table = current_time_constants();
  if (table == nullptr || !std::isfinite(ds50_utc)) return ds50_utc;
  return utc_to_tai_plus(ds50_utc, ut1_minus_tai(*table, ds50_utc));
}

double tai_to_ut1(double ds50_tai) {
  const TimeConstantsTable* table = current_time_constants();
  if (table == nullptr || !std::isfinite(ds50_tai)) return tai_to_utc(ds50_tai);
  return ds50_tai + ut1_minus_tai(*table, tai_to_utc(ds50_tai)) / kSecondsPerDay;
}

double gmst82(double ds50_ut1) {
  return normalized_angle(eraGmst82(kJulianDateOfDs50Origin, ds50_ut1));
}

// Newcomb's Greenwich mean sidereal time, the sidereal time of the FK4 system in use until
// 1984 (Explanatory Supplement to the Astronomical Ephemeris, 1961; Aoki et al. 1982, A&A 105,
// 359, give the FK5 successor that gmst82 evaluates):
//   GMST = 6h 38m 45.836s + 8640184.542s T + 0.0929s T^2 + UT1 of day
// with T the Julian centuries of UT1 from 1900 January 0.5 (JD 2415020.0) to the instant. The
// linear term's daily 236.555 s, taken at the instant instead of at 0h, gives the sidereal rate
// 1.0027379093 of the UT1 of day. Notes:
//  1. FK4 - FK5 is minus the equinox correction E = 0.035 s + 0.085 s T' (T' in centuries from
//     B1950; Fricke 1982), to 1e-8 rad over 1950-2050.
//  2. Spacetrack Report No. 3 (Hoots and Roehrich 1980) uses this angle linearised about 1950,
//     theta = 1.72944494 + 6.3003880987 ds50 rad (within 3e-7 rad of it from 1950 to 1985).
//  3. The expression SGP4 codes use in their compatibility mode, 1.7321343856509374 +
//     1.72027916940703639e-2 d + 5.0755e-15 d^2 + 2 pi frac(d) with d the days from 1970
//     January 0.0 (ds50 - 7305), is the IAU 1982 angle again (within 4e-10 rad of gmst82), not
//     an FK4 one.
double gmst_fk4(double ds50_ut1) {
  constexpr double kGmstAt1900 = 23925.836;      // s, 6h 38m 45.836s at T = 0
  constexpr double kGmstRate = 8640184.542;      // s per Julian century
  constexpr double kGmstAcceleration = 0.0929;   // s per Julian century^2
  constexpr double kDs50OfJd2415020 = -18261.5;  // day count of 1900 January 0.5
  constexpr double kDaysPerJulianCentury = 36525.0;
  const double t = (ds50_ut1 - kDs50OfJd2415020) / kDaysPerJulianCentury;
  const double day_fraction = ds50_ut1 - std::floor(ds50_ut1);  // UT1 of day (0h at whole days)
  double seconds = kGmstAt1900 + kGmstRate * t + kGmstAcceleration * t * t;
  seconds = std::fmod(seconds, kSecondsPerDay) + kSecondsPerDay * day_fraction;
  return normalized_angle(seconds * (kTwoPi / kSecondsPerDay));
}

}  // namespace saal_engine::time
