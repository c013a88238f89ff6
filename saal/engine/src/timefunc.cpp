// TimeFunc: the C entry points for time systems, calendar components, date-time-group texts and
// the Greenwich angles. The scales themselves live in time_scales.cpp.
//
// Conventions of this library:
//  1. Day counts are days since 1950 January 0.0; a UTC day count follows ERFA's convention for
//     a day that ends in a leap second: its fraction spans the day's 86401 seconds, and its
//     calendar components read 23:59:60.x during the leap second. From 1960 to 1972 the same
//     holds for the fractional steps of TAI - UTC (the day of 1961-07-31 lasts 86399.95 s);
//     ERFA's eraD2dtf, and so astropy's text, ignores steps below 0.5 s in its components,
//     eraUtctai and eraDtf2d do not. The days of TAI, TT and UT1 day counts last 86400 s, on a
//     leap-second day too, and so do the days of their components and texts. The functions
//     named UTC... read every day count as UTC; the Ds50... ones take the time system (0 UTC,
//     1 TAI, 2 UT1, 3 TT) and give no result for any other number: zero components, an empty
//     text, -1.0 for a day count. DTG17 and the day of the year carry the day count's own
//     fraction, the same in every system, so they have only their UTC... functions.
//  2. The time-system conversions never fail: a NaN gives NaN, an infinity the same infinity,
//     every finite day count a finite result (before 1960 TAI - UTC stays at its 1960 value,
//     0.943482 s). They return -1.0 only where that is the true result.
//  3. Components, years and texts of a day count that is not finite, or whose magnitude exceeds
//     7e11 days, are all zero (empty text). The texts also are empty for years outside
//     0..9999, which their four-digit fields cannot hold.
//  4. The texts round the instant to their last digit (halves up) before splitting it into
//     fields, carrying into minutes, hours, days and years, so no field reads 60 except the
//     seconds during a leap second (60.000 to 60.999).
//       DTG20 "YYYY/DDD HHMM SS.SSS"   DTG19 "YYYYMonDDHHMMSS.SSS" (Mon: Jan, Feb, ...)
//       DTG17 "YYYY/DDD.DDDDDDDD"      DTG15 "YYDDDHHMMSS.SSS"
//     DDD is the day of the year (001 = 1 January); DTG17's fraction is that of the day count.
//     DTG15 writes the year modulo 100 and reads 57..99 as 1957..1999, 00..56 as 2000..2056.
//  5. DTGToUTC reads any of the four back, recognised by shape; blanks around the text are
//     ignored, the month name's letter case is not significant, and the seconds of DTG20,
//     DTG19 and DTG15 and the day of DTG17 may have any number of decimals (or none). Each
//     field must lie in its range (a day of the year within its year, hour 0..23, minute 0..59,
//     second below 60, or below 61 in the last minute of a UTC leap-second day). A text it cannot
//     read gives kUnreadableDtg (-1.0), the engine's "no result" value for time conversions.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "constants.hpp"
#include "status.hpp"
#include "time_constants.hpp"
#include "time_scales.hpp"

namespace {

using saal_engine::kSecondsPerDay;
using saal_engine::time::detail::CivilDate;
using saal_engine::time::detail::DaySplit;
using saal_engine::time::detail::civil_of_day;
using saal_engine::time::detail::day_of_civil;
using saal_engine::time::detail::is_leap_year;
using saal_engine::time::detail::split_day;
using saal_engine::time::detail::utc_day;

constexpr double kUnreadableDtg = -1.0;
constexpr double kStartOfLastMinute = 86340.0;  // 23:59:00 in seconds of the day

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int days_in_month(std::int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

int days_in_year(std::int64_t year) { return is_leap_year(year) ? 366 : 365; }

// How long the days of a day count last: UTC's stretch over a leap second (and the pre-1972
// steps), or 86400 s for TAI, TT and UT1.
enum class Days { utc, uniform };

// The days of a time-system number (SAAL_TIME_SYSTEM_...); empty for another number.
std::optional<Days> days_of_system(int32_t time_system) {
  switch (time_system) {
    case SAAL_TIME_SYSTEM_UTC: return Days::utc;
    case SAAL_TIME_SYSTEM_TAI:
    case SAAL_TIME_SYSTEM_UT1:
    case SAAL_TIME_SYSTEM_TT: return Days::uniform;
  }
  return std::nullopt;
}

// Length of day `day` in seconds: 86401 for a UTC day before a leap second.
double day_length(std::int64_t day, Days days) {
  return days == Days::utc ? kSecondsPerDay + utc_day(day).jump : kSecondsPerDay;
}

// Calendar components of a day count at full precision; empty for a day count without a
// calendar date (see convention 3).
struct Components {
  std::int64_t year;
  int month, day, hour, minute;
  double second;
};
std::optional<Components> components_of(double ds50, Days days) {
  const std::optional<DaySplit> split = split_day(ds50);
  if (!split) return std::nullopt;
  const CivilDate date = civil_of_day(split->day);
  const double seconds = split->fraction * day_length(split->day, days);
  Components out{};
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  if (seconds >= kStartOfLastMinute) {
    // The last minute holds the leap second, if any: its seconds run to 60 + jump.
    out.hour = 23;
    out.minute = 59;
    out.second = seconds - kStartOfLastMinute;
    return out;
  }
  // The quotients may round up to the next whole number; step back when they did.
  int hour = static_cast<int>(seconds / 3600.0);
  if (seconds - 3600.0 * hour < 0.0) --hour;
  const double in_hour = seconds - 3600.0 * hour;
  int minute = static_cast<int>(in_hour / 60.0);
  if (in_hour - 60.0 * minute < 0.0) --minute;
  out.hour = hour;
  out.minute = minute;
  out.second = in_hour - 60.0 * minute;
  return out;
}

// The day count of `seconds` after the start of day `day`. Within the day the seconds are
// scaled by its length (86401 s for a UTC day before a leap second); past its end they continue
// into the next day, before its start into the previous day, and further away in plain 86400-s
// days.
double day_count_of(std::int64_t day, double seconds, Days days) {
  const double length = day_length(day, days);
  if (seconds >= 0.0 && seconds < length) return static_cast<double>(day) + seconds / length;
  if (seconds >= length) {
    const double next = seconds - length;
    const double next_length = day_length(day + 1, days);
    return static_cast<double>(day + 1) +
           next / (next < next_length ? next_length : kSecondsPerDay);
  }
  const double previous_length = day_length(day - 1, days);
  const double previous = seconds + previous_length;
  return static_cast<double>(day - 1) +
         previous / (previous >= 0.0 ? previous_length : kSecondsPerDay);
}

// ---- Date-time-group texts ------------------------------------------------------------------

// An instant rounded to whole milliseconds and split into the fields of a text.
struct DtgFields {
  int year;
  int day_of_year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

// Rounds to the millisecond before splitting, carrying into the next day when the rounding
// reaches its end. Empty when the year is outside 0..9999 or there is no date.
std::optional<DtgFields> dtg_fields_of(double ds50, Days days) {
  std::optional<DaySplit> split = split_day(ds50);
  if (!split) return std::nullopt;
  const long long day_ms = std::llround(day_length(split->day, days) * 1000.0);
  long long ms = std::llround(split->fraction * static_cast<double>(day_ms));
  if (ms >= day_ms) {
    ++split->day;
    ms = 0;
  }
  const CivilDate date = civil_of_day(split->day);
  if (date.year < 0 || date.year > 9999) return std::nullopt;
  DtgFields out{};
  out.year = static_cast<int>(date.year);
  out.day_of_year = static_cast<int>(split->day - day_of_civil(date.year, 1, 1)) + 1;
  out.month = date.month;
  out.day = date.day;
  constexpr long long kLastMinuteMs = 86340000;
  long long in_minute;
  if (ms >= kLastMinuteMs) {
    out.hour = 23;
    out.minute = 59;
    in_minute = ms - kLastMinuteMs;  // up to 60999 during a leap second
  } else {
    out.hour = static_cast<int>(ms / 3600000);
    out.minute = static_cast<int>(ms / 60000 % 60);
    in_minute = ms % 60000;
  }
  out.second = static_cast<int>(in_minute / 1000);
  out.millisecond = static_cast<int>(in_minute % 1000);
  return out;
}

// Writes `text` into a caller's text buffer (the texts here always fit).
void write_dtg(char* buffer, const char* text) { saal_engine::write_text(buffer, text); }

// A reader over a DTG text: fixed-width digit fields and an optional decimal fraction.
class DtgReader {
 public:
  explicit DtgReader(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // The `width` digits at `pos` as a number; false unless all are digits.
  bool digits(std::size_t pos, std::size_t width, int& value) const {
    if (pos + width > text_.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text_[i]))) return false;
      value = value * 10 + (text_[i] - '0');
    }
    return true;
  }

  // The number from `pos` to the end: `width` digits, then optionally '.' and one or more
  // digits. False for any other shape.
  bool decimal_to_end(std::size_t pos, std::size_t width, double& value) const {
    int whole = 0;
    if (!digits(pos, width, whole)) return false;
    std::size_t end = pos + width;
    if (end < text_.size()) {
      if (text_[end] != '.' || end + 1 == text_.size()) return false;
      for (std::size_t i = end + 1; i < text_.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text_[i]))) return false;
      }
    }
    const auto [ptr, ec] =
        std::from_chars(text_.data() + pos, text_.data() + text_.size(), value,
                        std::chars_format::fixed);
    return ec == std::errc() && ptr == text_.data() + text_.size();
  }

 private:
  std::string_view text_;
};

// A time of day checked against its day: hour 0..23, minute 0..59, second in [0, 60), or up to
// 60 + jump in the last minute of a UTC day. Returns the seconds of the day, or a negative value
// when invalid.
double seconds_of_day(std::int64_t day, int hour, int minute, double second, Days days) {
  if (hour > 23 || minute > 59 || !(second >= 0.0)) return -1.0;
  const double limit =
      (hour == 23 && minute == 59) ? day_length(day, days) - kStartOfLastMinute : 60.0;
  if (!(second < limit)) return -1.0;
  return 3600.0 * hour + 60.0 * minute + second;
}

// The day of `day_of_year` in `year`, or false when the year has no such day.
bool day_of_year_day(int year, int day_of_year, std::int64_t& day) {
  if (day_of_year < 1 || day_of_year > days_in_year(year)) return false;
  day = day_of_civil(year, 1, 1) + (day_of_year - 1);
  return true;
}

// DTG20 "YYYY/DDD HHMM SS.SSS" and DTG17 "YYYY/DDD.DDDDDDDD", after the "YYYY/" is seen.
double read_slash_dtg(const DtgReader& r, Days days) {
  int year = 0, doy = 0;
  if (!r.digits(0, 4, year) || !r.digits(5, 3, doy)) return kUnreadableDtg;
  std::int64_t day = 0;
  if (r.at(8) == ' ') {  // DTG20
    int hour = 0, minute = 0;
    double second = 0.0;
    if (!r.digits(9, 2, hour) || !r.digits(11, 2, minute) || r.at(13) != ' ' ||
        !r.decimal_to_end(14, 2, second) || !day_of_year_day(year, doy, day)) {
      return kUnreadableDtg;
    }
    const double s = seconds_of_day(day, hour, minute, second, days);
    return s < 0.0 ? kUnreadableDtg : day_count_of(day, s, days);
  }
  // DTG17: the day of the year with its fraction; the whole day must exist.
  double day_and_fraction = 0.0;
  if (!r.decimal_to_end(5, 3, day_and_fraction) || !day_of_year_day(year, doy, day)) {
    return kUnreadableDtg;
  }
  return static_cast<double>(day_of_civil(year, 1, 1) - 1) + day_and_fraction;
}

// DTG19 "YYYYMonDDHHMMSS.SSS".
double read_month_dtg(const DtgReader& r, Days days) {
  int year = 0, mday = 0, hour = 0, minute = 0;
  double second = 0.0;
  if (!r.digits(0, 4, year)) return kUnreadableDtg;
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      same = same && std::tolower(static_cast<unsigned char>(r.at(4 + i))) ==
                         std::tolower(static_cast<unsigned char>(kMonthNames[m][i]));
    }
    if (same) month = m + 1;
  }
  if (month == 0 || !r.digits(7, 2, mday) || !r.digits(9, 2, hour) || !r.digits(11, 2, minute) ||
      !r.decimal_to_end(13, 2, second) || mday < 1 || mday > days_in_month(year, month)) {
    return kUnreadableDtg;
  }
  const std::int64_t day = day_of_civil(year, month, mday);
  const double s = seconds_of_day(day, hour, minute, second, days);
  return s < 0.0 ? kUnreadableDtg : day_count_of(day, s, days);
}

// DTG15 "YYDDDHHMMSS.SSS".
double read_short_dtg(const DtgReader& r, Days days) {
  int yy = 0, doy = 0, hour = 0, minute = 0;
  double second = 0.0;
  if (!r.digits(0, 2, yy) || !r.digits(2, 3, doy) || !r.digits(5, 2, hour) ||
      !r.digits(7, 2, minute) || !r.decimal_to_end(9, 2, second)) {
    return kUnreadableDtg;
  }
  const int year = yy >= 57 ? 1900 + yy : 2000 + yy;
  std::int64_t day = 0;
  if (!day_of_year_day(year, doy, day)) return kUnreadableDtg;
  const double s = seconds_of_day(day, hour, minute, second, days);
  return s < 0.0 ? kUnreadableDtg : day_count_of(day, s, days);
}

double read_dtg(std::string_view text, Days days) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const DtgReader r(text);
  if (r.at(4) == '/') return read_slash_dtg(r, days);
  if (std::isalpha(static_cast<unsigned char>(r.at(4)))) return read_month_dtg(r, days);
  return read_short_dtg(r, days);
}

// The calendar components of a day count, all zero without a date or without `days`.
void write_components(double ds50, std::optional<Days> days, int32_t* year, int32_t* month,
                      int32_t* day, int32_t* hour, int32_t* minute, double* second) {
  const std::optional<Components> found = days ? components_of(ds50, *days) : std::nullopt;
  const Components c = found.value_or(Components{0, 0, 0, 0, 0, 0.0});
  if (year) *year = static_cast<int32_t>(c.year);
  if (month) *month = c.month;
  if (day) *day = c.day;
  if (hour) *hour = c.hour;
  if (minute) *minute = c.minute;
  if (second) *second = c.second;
}

// The day count of calendar components. Any components are accepted: months beyond 1..12 move
// whole years, days beyond the month and times beyond the day carry into the next ones (see
// day_of_civil and day_count_of).
double day_count_of_components(Days days, int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, double second) {
  if (std::isnan(second)) return second;
  const std::int64_t whole_day = day_of_civil(year, month, day);
  const std::int64_t minutes = 60 * static_cast<std::int64_t>(hour) + minute;
  const double seconds = static_cast<double>(60 * minutes) + second;
  return day_count_of(whole_day, seconds, days);
}

// The DTG15, DTG19 and DTG20 texts of a day count; empty without a four-digit year or `days`.
void write_dtg15(double ds50, std::optional<Days> days, char* dtg) {
  char text[64] = "";
  if (const std::optional<DtgFields> f = days ? dtg_fields_of(ds50, *days) : std::nullopt) {
    std::snprintf(text, sizeof text, "%02d%03d%02d%02d%02d.%03d", f->year % 100, f->day_of_year,
                  f->hour, f->minute, f->second, f->millisecond);
  }
  write_dtg(dtg, text);
}

void write_dtg19(double ds50, std::optional<Days> days, char* dtg) {
  char text[64] = "";
  if (const std::optional<DtgFields> f = days ? dtg_fields_of(ds50, *days) : std::nullopt) {
    std::snprintf(text, sizeof text, "%04d%s%02d%02d%02d%02d.%03d", f->year,
                  kMonthNames[f->month - 1], f->day, f->hour, f->minute, f->second,
                  f->millisecond);
  }
  write_dtg(dtg, text);
}

void write_dtg20(double ds50, std::optional<Days> days, char* dtg) {
  char text[64] = "";
  if (const std::optional<DtgFields> f = days ? dtg_fields_of(ds50, *days) : std::nullopt) {
    std::snprintf(text, sizeof text, "%04d/%03d %02d%02d %02d.%03d", f->year, f->day_of_year,
                  f->hour, f->minute, f->second, f->millisecond);
  }
  write_dtg(dtg, text);
}

}  // namespace

// ---- Time constants ---------------------------------------------------------------------------

extern "C" int32_t TConLoadFile(const char* path) {
  return saal_engine::guarded([&] {
    if (path == nullptr) return saal_engine::fail("TConLoadFile: no path given");
    try {
      saal_engine::time::load_time_constants(std::string(path));
    } catch (const std::exception& e) {
      return saal_engine::fail(std::string("TConLoadFile: ") + e.what());
    }
    return saal_engine::kOk;
  });
}

// ---- Time systems -----------------------------------------------------------------------------

extern "C" double UTCToTAI(double ds50_utc) { return saal_engine::time::utc_to_tai(ds50_utc); }
extern "C" double TAIToUTC(double ds50_tai) { return saal_engine::time::tai_to_utc(ds50_tai); }
extern "C" double UTCToUT1(double ds50_utc) { return saal_engine::time::utc_to_ut1(ds50_utc); }
extern "C" double TAIToUT1(double ds50_tai) { return saal_engine::time::tai_to_ut1(ds50_tai); }
extern "C" double UTCToET(double ds50_utc) { return saal_engine::time::utc_to_tt(ds50_utc); }

// ---- Calendar components ------------------------------------------------------------------------

extern "C" void UTCToTimeComps2(double ds50_utc, int32_t* year, int32_t* month, int32_t* day,
                                int32_t* hour, int32_t* minute, double* second) {
  write_components(ds50_utc, Days::utc, year, month, day, hour, minute, second);
}

extern "C" void Ds50ToTimeComps2(int32_t time_system, double ds50, int32_t* year, int32_t* month,
                                 int32_t* day, int32_t* hour, int32_t* minute, double* second) {
  write_components(ds50, days_of_system(time_system), year, month, day, hour, minute, second);
}

extern "C" double TimeComps2ToUTC(int32_t year, int32_t month, int32_t day, int32_t hour,
                                  int32_t minute, double second) {
  return day_count_of_components(Days::utc, year, month, day, hour, minute, second);
}

extern "C" double TimeComps2ToDs50(int32_t time_system, int32_t year, int32_t month, int32_t day,
                                   int32_t hour, int32_t minute, double second) {
  const std::optional<Days> days = days_of_system(time_system);
  if (!days) return kUnreadableDtg;
  return day_count_of_components(*days, year, month, day, hour, minute, second);
}

// Day of the year: 1.0 is the start of 1 January, 1.5 its noon. Both zero without a date.
extern "C" void UTCToYrDays(double ds50_utc, int32_t* year, double* day_of_year) {
  int32_t y = 0;
  double doy = 0.0;
  if (const std::optional<DaySplit> split = split_day(ds50_utc)) {
    const std::int64_t full_year = civil_of_day(split->day).year;
    y = static_cast<int32_t>(full_year);
    doy = static_cast<double>(split->day - day_of_civil(full_year, 1, 1) + 1) + split->fraction;
  }
  if (year) *year = y;
  if (day_of_year) *day_of_year = doy;
}

// Any day of the year is accepted: beyond the year's days it runs into the next years.
extern "C" double YrDaysToUTC(int32_t year, double day_of_year) {
  return static_cast<double>(day_of_civil(year, 1, 1) - 1) + day_of_year;
}

// ---- Date-time-group texts --------------------------------------------------------------------

extern "C" double DTGToUTC(const char* dtg) {
  return read_dtg(saal_engine::read_text(dtg), Days::utc);
}

extern "C" double DTGToDs50(int32_t time_system, const char* dtg) {
  const std::optional<Days> days = days_of_system(time_system);
  return days ? read_dtg(saal_engine::read_text(dtg), *days) : kUnreadableDtg;
}

extern "C" void UTCToDTG15(double ds50_utc, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg15(ds50_utc, Days::utc, dtg);
}

extern "C" void Ds50ToDTG15(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg15(ds50, days_of_system(time_system), dtg);
}

extern "C" void UTCToDTG17(double ds50_utc, char dtg[SAAL_TEXT_SIZE]) {
  // Rounded to 1e-8 day before splitting, carrying into the next day.
  constexpr long long kUnits = 100000000;
  char text[64] = "";
  if (std::optional<DaySplit> split = split_day(ds50_utc)) {
    long long units = std::llround(split->fraction * static_cast<double>(kUnits));
    if (units >= kUnits) {
      ++split->day;
      units = 0;
    }
    const std::int64_t year = civil_of_day(split->day).year;
    if (year >= 0 && year <= 9999) {
      const int doy = static_cast<int>(split->day - day_of_civil(year, 1, 1)) + 1;
      std::snprintf(text, sizeof text, "%04d/%03d.%08lld", static_cast<int>(year), doy, units);
    }
  }
  write_dtg(dtg, text);
}

extern "C" void UTCToDTG19(double ds50_utc, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg19(ds50_utc, Days::utc, dtg);
}

extern "C" void Ds50ToDTG19(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg19(ds50, days_of_system(time_system), dtg);
}

extern "C" void UTCToDTG20(double ds50_utc, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg20(ds50_utc, Days::utc, dtg);
}

extern "C" void Ds50ToDTG20(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]) {
  write_dtg20(ds50, days_of_system(time_system), dtg);
}

// ---- Greenwich angles -----------------------------------------------------------------------

extern "C" double ThetaGrnwchFK4(double ds50_ut1) { return saal_engine::time::gmst_fk4(ds50_ut1); }
extern "C" double ThetaGrnwchFK5(double ds50_ut1) { return saal_engine::time::gmst82(ds50_ut1); }
