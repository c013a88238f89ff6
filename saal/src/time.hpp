// The engine's time functions: the time-constants file, conversions of day counts between time
// systems, date-time-group texts, calendar components, year and day of year, and the Greenwich
// angles. Apart from loading the time constants none of them fails (see failure.hpp): each
// result is returned as the engine gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace saal::time {

// Loads a time-constants file; the path goes to the engine whole, never cut. A path holding a
// zero byte is refused.
selvarin::Result<void> load_constants(const std::string& path);

double utc_to_tai(double ds50_utc);
double utc_to_ut1(double ds50_utc);
double utc_to_tt(double ds50_utc);
double tai_to_utc(double ds50_tai);
double tai_to_ut1(double ds50_tai);

// Below, `time_system` is the engine's number of the system of a day count that is read or
// written as calendar components or text (0 UTC, 1 TAI, 2 UT1, 3 TT): a UTC day that ends in a
// leap second lasts 86401 s, the days of the others 86400 s.

// Day count of a date-time-group text (cut at 512 bytes), as the engine reads it.
double dtg_to_ds50(std::int32_t time_system, std::string_view dtg);
std::string ds50_to_dtg15(std::int32_t time_system, double ds50);
std::string ds50_to_dtg19(std::int32_t time_system, double ds50);
std::string ds50_to_dtg20(std::int32_t time_system, double ds50);
// DTG17 and the day of the year carry the day count's own fraction, the same in every system.
std::string ds50_to_dtg17(double ds50);

struct YearDay {
  std::int32_t year;
  double day_of_year;  // 1.0 at the start of 1 January
};
YearDay ds50_to_year_doy(double ds50);

// Calendar components as the engine writes them; a component it does not write reads as 0.
struct Components {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
  double second;
};
Components ds50_to_ymd_components(std::int32_t time_system, double ds50);
double ymd_components_to_ds50(std::int32_t time_system, std::int32_t year, std::int32_t month,
                              std::int32_t day, std::int32_t hour, std::int32_t minute,
                              double second);

// Greenwich angles in radians of a UT1 day count.
double get_fk4_greenwich_angle(double ds50_ut1);
double get_fk5_greenwich_angle(double ds50_ut1);

}  // namespace saal::time
