// Time scales inside the engine: what the TimeFunc entry points expose, for the other engine
// libraries (frame rotations, propagation) to call without going through text or status codes.
//
// Day counts are days since 1950 January 0.0 (1950-01-01 00:00 is 1.0). A UTC day count follows
// ERFA's quasi Julian date convention: on a day that ends in a leap second the fraction of the
// day spans that day's 86401 seconds, so 23:59:60.5 of such a day is its fraction 86400.5/86401.
// TAI, TT and UT1 day counts are uniform (86400 SI seconds a day).
//
// Every function here is thread-safe, takes no lock and allocates nothing. A NaN day count gives
// NaN; an infinite one gives the same infinity (the offsets between the scales are finite).
#pragma once

#include <cstdint>
#include <optional>

namespace saal_engine::time {

// Day count (days since 1950 January 0.0) to Julian date split in two parts for ERFA.
struct JulianDate {
  double whole;  // kJulianDateOfDs50Origin
  double days;   // the day count
};
inline JulianDate julian_date(double ds50) { return {2433281.5, ds50}; }

// Modified Julian date of day count 0.0: MJD = ds50 + kMjdOfDs50Origin (JD 2433281.5 less
// the MJD origin 2400000.5).
inline constexpr double kMjdOfDs50Origin = 33281.0;

// Day count of 1960 January 1 0h UTC, where ERFA's table of TAI - UTC begins. Earlier instants
// keep the offset of this instant (0.943482 s): TAI - UTC is frozen, days are 86400 s long.
inline constexpr double kDs50Of1960 = 3653.0;

// TAI - UTC in seconds at a UTC day count (leap seconds; 1960 to 1972 the drift formulae; before
// 1960 the value at kDs50Of1960). This is the offset the clocks show: on a leap-second day it
// stays at the day's value through 23:59:60.999 and steps at the next midnight. To convert a day
// count use utc_to_tai, which also follows the leap-second-day convention above.
double tai_minus_utc(double ds50_utc);

// UT1 - UTC in seconds at a UTC day count, from the loaded time constants (0 when none): the
// interpolated UT1 - TAI plus tai_minus_utc. Outside the loaded table it is the value of the
// nearest row.
double ut1_minus_utc(double ds50_utc);

// Polar motion (x, y) in radians at a UTC day count, from the loaded time constants (0 when
// none; the nearest row's value outside the table; NaN for a NaN day count when loaded).
struct PolarMotion {
  double x;
  double y;
};
PolarMotion polar_motion(double ds50_utc);

// Conversions of day counts. utc_to_ut1 is the identity while no time constants are loaded;
// with constants it is TAI plus the interpolated UT1 - TAI (the nearest row's UT1 - UTC held
// outside the table). tai_to_utc inverts utc_to_tai to the last bit or so; TAI instants inside
// a leap second map into the last 1/86401 of the leap-second day.
double utc_to_tai(double ds50_utc);
double tai_to_utc(double ds50_tai);
double utc_to_ut1(double ds50_utc);
double tai_to_ut1(double ds50_tai);
double utc_to_tt(double ds50_utc);  // TT = TAI + 32.184 s

// IAU 1982 Greenwich mean sidereal time, radians in [0, 2 pi), of a UT1 day count.
double gmst82(double ds50_ut1);

// Greenwich mean sidereal time of the FK4 system (Newcomb's expression), radians in [0, 2 pi),
// of a UT1 day count. It differs from gmst82 by the FK4 - FK5 equinox offset (about 2.5e-6 rad
// in 1950, 7e-6 rad in 2020).
double gmst_fk4(double ds50_ut1);

// Calendar arithmetic shared by the TimeFunc entry points and the scales above.
namespace detail {

// Day counts beyond this magnitude have no calendar date (their year would not fit 32 bits).
inline constexpr double kCalendarLimit = 7.0e11;

// A day count split into the whole day (day 1 is 1950-01-01) and the fraction in [0, 1).
struct DaySplit {
  std::int64_t day;
  double fraction;
};
// Splits exactly (the fraction carries every bit of the day count). Empty when the day count is
// not finite or its magnitude exceeds kCalendarLimit.
std::optional<DaySplit> split_day(double ds50) noexcept;

// Proleptic Gregorian calendar date of a whole day, and back. day_of_civil accepts any month
// (13 is January of the next year, 0 December of the previous) and any day of the month (32 of
// January is 1 February, 0 the last day of the previous month).
struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};
CivilDate civil_of_day(std::int64_t day) noexcept;
std::int64_t day_of_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;
bool is_leap_year(std::int64_t year) noexcept;

// TAI - UTC over one UTC day, from ERFA's table (eraDat): its value at 0h, its change through
// the day from the pre-1972 drift, and the step at the end of the day (+1 s before a leap
// second). The day lasts 86400 + jump UTC seconds.
struct UtcDay {
  double tai_minus_utc;  // s, at 0h
  double drift;          // s per day
  double jump;           // s, at the end of the day
};
UtcDay utc_day(std::int64_t day) noexcept;

}  // namespace detail

}  // namespace saal_engine::time
