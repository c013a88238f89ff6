// A duration in days.
#pragma once

namespace selvarin {

struct TimeSpan {
  double days = 0.0;

  // The nearest floats to 1/24, 1/1440 and 1/86400, applied by multiplication.
  static constexpr double kDaysPerHour = 0.041666666666666664;
  static constexpr double kDaysPerMinute = 0.0006944444444444445;
  static constexpr double kDaysPerSecond = 1.1574074074074073e-05;
  // Seconds per day, for conversions that multiply a day count into seconds.
  static constexpr double kSecondsPerDay = 86400.0;

  static constexpr TimeSpan from_days(double days) { return {days}; }
  static constexpr TimeSpan from_hours(double hours) { return {hours * kDaysPerHour}; }
  static constexpr TimeSpan from_minutes(double minutes) { return {minutes * kDaysPerMinute}; }
  static constexpr TimeSpan from_seconds(double seconds) { return {seconds * kDaysPerSecond}; }

  constexpr double in_days() const { return days; }
  constexpr double in_hours() const { return days * 24.0; }
  constexpr double in_minutes() const { return days * 1440.0; }
  constexpr double in_seconds() const { return days * kSecondsPerDay; }
};

// The scan step of searches and the step of screening ephemerides: 10 minutes.
inline constexpr double kSearchStepDays = 10.0 * TimeSpan::kDaysPerMinute;

}  // namespace selvarin
