#include "time/epoch.hpp"

#include <cmath>

#include <fmt/format.h>

#include "saal/src/time.hpp"
#include "support/text.hpp"

namespace selvarin {
namespace {

Error conversion_error(TimeSystem from, TimeSystem to) {
  return Error::runtime(
      fmt::format("Conversion from {} to {} not implemented", name_of(from), name_of(to)));
}

// The engine's day count in `target` for a day count in `source`, or none when the pair is not
// supported.
std::optional<double> convert(double days, TimeSystem source, TimeSystem target) {
  if (source == TimeSystem::UTC) {
    switch (target) {
      case TimeSystem::UTC: return days;
      case TimeSystem::TAI: return saal::time::utc_to_tai(days);
      case TimeSystem::UT1: return saal::time::utc_to_ut1(days);
      case TimeSystem::TT: return saal::time::utc_to_tt(days);
    }
  } else if (source == TimeSystem::TAI) {
    switch (target) {
      case TimeSystem::UTC: return saal::time::tai_to_utc(days);
      case TimeSystem::TAI: return days;
      case TimeSystem::UT1: return saal::time::tai_to_ut1(days);
      case TimeSystem::TT: return std::nullopt;
    }
  }
  return std::nullopt;
}

double ut1_days_or_fault(const Epoch& epoch) {
  Result<Epoch> ut1 = epoch.to_system(TimeSystem::UT1);
  if (!ut1) raise_fault(ut1.error().message);
  return ut1.value().days_since_1950;
}

// The engine's number of a time system, whose calendar it reads and writes: a TimeSystem's
// value is that number. Only UTC's days stretch over a leap second.
std::int32_t calendar_of(TimeSystem system) { return static_cast<std::int32_t>(system); }

TimeComponents components_of(double days, TimeSystem system) {
  const saal::time::Components c = saal::time::ds50_to_ymd_components(calendar_of(system), days);
  return {c.year, c.month, c.day, c.hour, c.minute, c.second};
}

double day_count_of(const TimeComponents& c, TimeSystem system) {
  return saal::time::ymd_components_to_ds50(calendar_of(system), c.year, c.month, c.day, c.hour,
                                            c.minute, c.second);
}

// Seconds in the minute of `c`: 61 in a UTC minute that ends in a leap second, else 60. Half a
// second past its sixtieth second is still in that minute only when the minute holds a leap
// second; in any other minute it is in the next one.
double minute_length(TimeComponents c, TimeSystem system) {
  c.second = 60.5;
  return components_of(day_count_of(c, system), system).second >= 60.0 ? 61.0 : 60.0;
}

}  // namespace

Epoch Epoch::from_dtg(std::string_view dtg, TimeSystem time_system) {
  return {saal::time::dtg_to_ds50(calendar_of(time_system), dtg), time_system};
}

Epoch Epoch::from_time_components(const TimeComponents& components, TimeSystem time_system) {
  return {day_count_of(components, time_system), time_system};
}

bool Epoch::is_utc_isoformat(std::string_view text) {
  return text.ends_with("Z") || (text.size() > 5 && text.ends_with("+00:00"));
}

Epoch Epoch::from_utc_isoformat(std::string_view text) {
  std::string utc_text;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 6, "+00:00") == 0) {
      utc_text += 'Z';
      at += 6;
    } else {
      utc_text += text[at++];
    }
  }
  return from_iso(utc_text, TimeSystem::UTC);
}

Result<Epoch> Epoch::to_system(TimeSystem target) const {
  const std::optional<double> days = convert(days_since_1950, time_system, target);
  if (!days) return conversion_error(time_system, target);
  return Epoch{*days, target};
}

double Epoch::to_fk4_greenwich_angle() const {
  return saal::time::get_fk4_greenwich_angle(ut1_days_or_fault(*this));
}

double Epoch::to_fk5_greenwich_angle() const {
  return saal::time::get_fk5_greenwich_angle(ut1_days_or_fault(*this));
}

std::string Epoch::to_iso() const {
  TimeComponents c = components_of(days_since_1950, time_system);
  // A second that rounds up to the end of its minute is carried, by asking the engine for the
  // components of the next minute: half a minute into it, so that no rounding can land in the
  // wrong minute, then its start. In the UTC minute of a leap second the end is 61, not 60.
  const double rounded =
      std::isfinite(c.second) ? std::stod(fmt::format("{:.3f}", c.second)) : 0.0;
  if (rounded >= 60.0) {
    const double length = minute_length(c, time_system);
    if (rounded >= length) {
      TimeComponents minute_start = c;
      minute_start.second = 0.0;
      c = components_of(day_count_of(minute_start, time_system) +
                            (length + 30.0) * TimeSpan::kDaysPerSecond,
                        time_system);
      c.second = 0.0;
    }
  }
  return c.to_iso();
}

TimeComponents Epoch::to_time_components() const {
  return components_of(days_since_1950, time_system);
}

double Epoch::day_of_year() const {
  return saal::time::ds50_to_year_doy(days_since_1950).day_of_year;
}

std::string Epoch::to_dtg_15() const {
  return saal::time::ds50_to_dtg15(calendar_of(time_system), days_since_1950);
}
std::string Epoch::to_dtg_17() const { return saal::time::ds50_to_dtg17(days_since_1950); }
std::string Epoch::to_dtg_19() const {
  return saal::time::ds50_to_dtg19(calendar_of(time_system), days_since_1950);
}
std::string Epoch::to_dtg_20() const {
  return saal::time::ds50_to_dtg20(calendar_of(time_system), days_since_1950);
}

Epoch Epoch::from_iso(std::string_view text, TimeSystem time_system) {
  return from_time_components(TimeComponents::from_iso(text), time_system);
}

std::string Epoch::debug_text() const {
  return fmt::format("Epoch {{ days_since_1950: {}, time_system: {} }}",
                     text::shortest(days_since_1950), name_of(time_system));
}

TimeSpan operator-(const Epoch& a, const Epoch& b) {
  // The common case, two epochs of one convertible system, needs no conversion.
  const bool convertible = b.time_system == TimeSystem::UTC || b.time_system == TimeSystem::TAI;
  if (a.time_system == b.time_system && convertible) {
    return TimeSpan{a.days_since_1950 - b.days_since_1950};
  }
  Result<Epoch> converted = b.to_system(a.time_system);
  if (!converted) raise_fault(converted.error().message);
  return TimeSpan{a.days_since_1950 - converted.value().days_since_1950};
}

}  // namespace selvarin
