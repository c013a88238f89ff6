// Calendar components of an instant: year, month, day, hour, minute and second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace selvarin {

struct TimeComponents {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  double second = 0.0;

  // Equal when all six fields are equal (the seconds compared exactly).
  friend bool operator==(const TimeComponents&, const TimeComponents&) = default;

  // Parses "YYYY-MM-DDTHH:MM:SS.sss" (a trailing "Z" allowed; no blanks, no offsets); the
  // components are stored without range checks. Raises the fault exception for text that does
  // not parse.
  static TimeComponents from_iso(std::string_view text);

  // The epoch text: year zero-padded to 4, month, day, hour and minute to 2, the second with
  // 3 decimals zero-padded to 6 characters ("2024-03-01T12:30:05.250").
  std::string to_iso() const;
};

}  // namespace selvarin
