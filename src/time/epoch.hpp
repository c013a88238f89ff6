// An instant: a day count since 1950 tagged with the time system in which it is counted.
//
// Texts and calendar components read and write a day count on the days of its own system: a UTC
// day that ends in a leap second lasts 86401 s and its last second reads 23:59:60; the days of
// TAI, TT and UT1 last 86400 s, on that day too.
#pragma once

#include <string>
#include <string_view>

#include "enums/enums.hpp"
#include "support/result.hpp"
#include "time/time_components.hpp"
#include "time/time_span.hpp"

namespace selvarin {

// Two epochs are the same inside operations when their day counts differ by less than this.
inline constexpr double kEpochToleranceDays = 1e-10;

struct Epoch {
  double days_since_1950 = 0.0;
  TimeSystem time_system = TimeSystem::UTC;

  // The epoch of a date-time-group text as the engine reads it on the days of `time_system`;
  // never fails (a text the engine cannot read gives its value for that).
  static Epoch from_dtg(std::string_view dtg, TimeSystem time_system);

  // The epoch of calendar components read on the days of `time_system`.
  static Epoch from_time_components(const TimeComponents& components, TimeSystem time_system);

  // True when a datetime's isoformat text is in UTC: it ends in "Z" or "+00:00".
  static bool is_utc_isoformat(std::string_view text);

  // The UTC epoch of a datetime's isoformat text in UTC (every "+00:00" read as "Z").
  static Epoch from_utc_isoformat(std::string_view text);

  // The same instant in `target`. UTC converts to all four systems, TAI to UTC, TAI and UT1;
  // everything else is the error "Conversion from {source} to {target} not implemented". The
  // engine's conversions have no failure value, so every day count of a supported pair
  // converts.
  Result<Epoch> to_system(TimeSystem target) const;

  // Greenwich angles in radians of the epoch converted to UT1; a failed conversion raises the
  // fault exception.
  double to_fk4_greenwich_angle() const;
  double to_fk5_greenwich_angle() const;
  double get_gst() const { return to_fk5_greenwich_angle(); }

  // The epoch text of the day count in its system: "YYYY-MM-DDTHH:MM:SS.sss". The seconds
  // are rounded to milliseconds before the components are written, with the carry taken into
  // minutes, hours and days, so the text never shows 60.000 outside a leap second; inside the
  // UTC minute that holds a leap second the seconds run to 60.999, and 59.9996 is 60.000.
  std::string to_iso() const;

  // The calendar components of the day count in its system, as the engine gives them.
  TimeComponents to_time_components() const;

  // The day of the year of the day count: 1.0 at the start of 1 January, then the day count's
  // own fraction (the same in every system).
  double day_of_year() const;

  // The engine's date-time-group texts of the day count in its system, untrimmed:
  // "YYDDDHHMMSS.SSS", "YYYY/DDD.DDDDDDDD", "YYYYMonDDHHMMSS.SSS", "YYYY/DDD HHMM SS.SSS"
  // (DTG17's fraction is the day count's own).
  std::string to_dtg_15() const;
  std::string to_dtg_17() const;
  std::string to_dtg_19() const;
  std::string to_dtg_20() const;

  // The epoch of the calendar components of `text` read on the days of `time_system`. Raises
  // the fault exception for text that does not parse.
  static Epoch from_iso(std::string_view text, TimeSystem time_system);

  // "Epoch { days_since_1950: 27000.5, time_system: UTC }".
  std::string debug_text() const;
};

// a - b, with b converted to a's time system first; a failed conversion raises the fault
// exception.
TimeSpan operator-(const Epoch& a, const Epoch& b);

}  // namespace selvarin
