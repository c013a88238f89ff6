#include "obs_b3.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "saal_engine.h"
#include "text_file.hpp"

namespace saal_engine::obs {
namespace {

constexpr std::size_t kTypeColumn = 75;
constexpr std::size_t kEquinoxColumn = 74;

// One fixed-column field: its 1-based first and last columns and its name for error texts.
struct Field {
  std::size_t first;
  std::size_t last;
  const char* name;
};

constexpr Field kSatellite{2, 6, "satellite number"};
constexpr Field kSensor{7, 9, "sensor number"};
constexpr Field kYear{10, 11, "year"};
constexpr Field kDay{12, 14, "day of the year"};
constexpr Field kHour{15, 16, "hour"};
constexpr Field kMinute{17, 18, "minute"};
constexpr Field kMillisecond{19, 23, "seconds"};
constexpr Field kElevation{24, 29, "elevation"};
constexpr Field kDeclination{24, 29, "declination"};
constexpr Field kAzimuth{31, 37, "azimuth"};
constexpr Field kRaHours{31, 32, "right ascension hours"};
constexpr Field kRaMinutes{33, 34, "right ascension minutes"};
constexpr Field kRaSeconds{35, 37, "right ascension seconds"};
constexpr Field kRange{39, 45, "range"};
constexpr Field kRangeExponent{46, 46, "range exponent"};
constexpr Field kRangeRate{47, 53, "range rate"};
constexpr Field kElevationRate{54, 60, "elevation rate"};
constexpr Field kAzimuthRate{61, 67, "azimuth rate"};
constexpr Field kRangeAcceleration{68, 73, "range acceleration"};
constexpr Field kPosition[3] = {{47, 55, "sensor x"}, {56, 64, "sensor y"}, {65, 73, "sensor z"}};

// Reads the fields of one line; the first failure is kept and later reads are skipped.
class Reader {
 public:
  explicit Reader(std::string_view line) : line_(line) {}

  const std::string& error() const { return error_; }

  // The field as a whole number, its digits right-aligned after leading blanks; empty when the
  // field is blank (an error when `required`). With `is_signed`, the first column may hold a
  // negative overpunch. Sets the error for anything else.
  std::optional<std::int64_t> integer(const Field& f, bool required, bool is_signed = false) {
    if (!error_.empty()) return std::nullopt;
    const std::string_view text = line_.substr(f.first - 1, f.last - f.first + 1);
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) {
      if (required) fail(f, text, "is blank");
      return std::nullopt;
    }
    bool negative = false;
    std::int64_t value = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (is_signed && i == 0 && (c == '}' || (c >= 'J' && c <= 'R'))) {
        negative = true;
        digit = c == '}' ? 0 : c - 'J' + 1;
      } else {
        fail(f, text, is_signed ? "is not a number (digits, a negative overpunch first)"
                                : "is not a number");
        return std::nullopt;
      }
      value = 10 * value + digit;
    }
    return negative ? -value : value;
  }

  // A field with `decimals` implied decimals, 0 when blank and not required.
  double scaled(const Field& f, int decimals, bool required, bool is_signed) {
    const std::optional<std::int64_t> value = integer(f, required, is_signed);
    return value ? static_cast<double>(*value) / power_of_ten(decimals) : 0.0;
  }

  // Fails the line unless low <= value <= high.
  void check_within(const Field& f, std::int64_t value, std::int64_t low, std::int64_t high) {
    if (error_.empty() && (value < low || value > high)) {
      fail(f, line_.substr(f.first - 1, f.last - f.first + 1),
           fmt::format("is outside {}..{}", low, high));
    }
  }

  // A required angle field in degrees with 4 implied decimals. Fails the line unless
  // low <= angle <= high (whole degrees): a value beyond would read as another direction.
  double angle(const Field& f, std::int64_t low, std::int64_t high, bool is_signed) {
    const std::optional<std::int64_t> value = integer(f, true, is_signed);
    if (!value) return 0.0;
    constexpr std::int64_t kPerDegree = 10000;
    if (error_.empty() && (*value < low * kPerDegree || *value > high * kPerDegree)) {
      fail(f, line_.substr(f.first - 1, f.last - f.first + 1),
           fmt::format("is outside {}..{} degrees", low, high));
    }
    return static_cast<double>(*value) / static_cast<double>(kPerDegree);
  }

  void fail(const Field& f, std::string_view text, std::string_view what) {
    if (!error_.empty()) return;
    error_ = f.first == f.last
                 ? fmt::format("{} (column {}) \"{}\" {}", f.name, f.first,
                               text_file::shown(text), what)
                 : fmt::format("{} (columns {}-{}) \"{}\" {}", f.name, f.first, f.last,
                               text_file::shown(text), what);
  }

  static double power_of_ten(int n) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= 10.0;
    return p;
  }

 private:
  std::string_view line_;
  std::string error_;
};

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string decode_b3(std::string_view line, B3Record& record) {
  if (line.size() < kTypeColumn) {
    return fmt::format("line has {} columns, fewer than the {} of a B3 record", line.size(),
                       kTypeColumn);
  }
  record = B3Record{};
  const char classification = line[0];
  if (classification < 0x20 || classification > 0x7e) {
    return fmt::format("classification (column 1) \"{}\" is not printable ASCII",
                       text_file::shown(line.substr(0, 1)));
  }
  record.classification = classification;
  const char type = line[kTypeColumn - 1];
  if (type < '0' || type > '9') {
    return fmt::format("observation type (column {}) \"{}\" is not a digit 0-9", kTypeColumn,
                       text_file::shown(line.substr(kTypeColumn - 1, 1)));
  }
  record.type = type;

  Reader r(line);
  const auto satellite = r.integer(kSatellite, true);
  const auto sensor = r.integer(kSensor, true);
  const auto yy = r.integer(kYear, true);
  const auto day = r.integer(kDay, true);
  const auto hour = r.integer(kHour, true);
  const auto minute = r.integer(kMinute, true);
  const auto millisecond = r.integer(kMillisecond, true);
  if (!r.error().empty()) return r.error();
  const std::int64_t year = *yy <= 50 ? 2000 + *yy : 1900 + *yy;
  r.check_within(kDay, *day, 1, is_leap(year) ? 366 : 365);
  r.check_within(kHour, *hour, 0, 23);
  r.check_within(kMinute, *minute, 0, 59);
  r.check_within(kMillisecond, *millisecond, 0, 59999);
  if (!r.error().empty()) return r.error();
  record.satellite_number = static_cast<std::int32_t>(*satellite);
  record.sensor_number = static_cast<std::int32_t>(*sensor);
  // Day `day` of January runs on into the later months; the leap-second days stay exact.
  record.time = TimeComps2ToUTC(static_cast<int32_t>(year), 1, static_cast<int32_t>(*day),
                                static_cast<int32_t>(*hour), static_cast<int32_t>(*minute),
                                static_cast<double>(*millisecond) / 1000.0);

  const int t = type - '0';
  const bool angles = (t >= 1 && t <= 5) || t == 8 || t == 9;
  const bool equatorial = t == 5 || t == 9;
  if (angles) {
    record.elevation_or_declination =
        r.angle(equatorial ? kDeclination : kElevation, -90, 90, true);
    if (equatorial) {
      const auto h = r.integer(kRaHours, true);
      const auto m = r.integer(kRaMinutes, true);
      const auto s = r.integer(kRaSeconds, true);
      if (!r.error().empty()) return r.error();
      r.check_within(kRaHours, *h, 0, 23);
      r.check_within(kRaMinutes, *m, 0, 59);
      r.check_within(kRaSeconds, *s, 0, 599);
      // Seconds of time in tenths: 1 h = 15 deg, 1 min = 0.25 deg, 0.1 s = 15/36000 deg.
      record.azimuth_or_right_ascension =
          static_cast<double>(*h * 36000 + *m * 600 + *s) * (15.0 / 36000.0);
    } else {
      // 360 itself may come from rounding an azimuth just below a turn.
      record.azimuth_or_right_ascension = r.angle(kAzimuth, 0, 360, false);
    }
  }
  const bool has_range = (t >= 2 && t <= 6) || t == 8 || t == 9;
  if (has_range) {
    const bool required = (t >= 2 && t <= 4) || t == 6;
    const auto digits = r.integer(kRange, required);
    const auto exponent = r.integer(kRangeExponent, false);
    // The exponent scales the integer first, so the result is the one rounding of the decimal.
    std::int64_t scaled = digits.value_or(0);
    for (std::int64_t i = 0; i < exponent.value_or(0); ++i) scaled *= 10;
    record.range = static_cast<double>(scaled) / 100.0;
  }
  if (t == 0 || t == 3 || t == 4) record.range_rate = r.scaled(kRangeRate, 5, true, true);
  if (t == 4) {
    record.elevation_rate = r.scaled(kElevationRate, 5, true, true);
    record.azimuth_rate = r.scaled(kAzimuthRate, 5, true, true);
    record.range_acceleration = r.scaled(kRangeAcceleration, 5, true, true);
  }
  if (t == 8 || t == 9) {
    for (int i = 0; i < 3; ++i) record.position[i] = r.scaled(kPosition[i], 3, true, true);
  }
  if (!r.error().empty()) return r.error();
  if (equatorial) {
    const char equinox = line[kEquinoxColumn - 1];
    if (equinox < '0' || equinox > '3') {
      return fmt::format("equinox indicator (column {}) \"{}\" is not a digit 0-3",
                         kEquinoxColumn, text_file::shown(line.substr(kEquinoxColumn - 1, 1)));
    }
    record.range_rate = equinox - '0';
  }
  return {};
}

}  // namespace saal_engine::obs
