// The engine's sensor store: loading sensor files, reading every sensor back as a plain value,
// emptying the store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "saal_engine.h"
#include "support/result.hpp"

namespace saal {

// A float of the engine as a 32-bit integer: truncated toward zero, values beyond the range
// become its nearest end, NaN becomes 0. Sensor numbers, location types and equinox codes come
// back from the engine this way.
std::int32_t integer_of(double value) noexcept;

}  // namespace saal

namespace saal::sensor {

using Array = std::array<double, SAAL_SENSOR_ARRAY_SIZE>;

// Slots of the sensor array.
namespace slot {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kLocationType = 10;
inline constexpr std::size_t kPosition = 11;  // 11, 12, 13
inline constexpr std::size_t kAngularNoise1 = 110;
inline constexpr std::size_t kAngularNoise2 = 111;
inline constexpr std::size_t kRangeNoise = 112;
inline constexpr std::size_t kRangeRateNoise = 113;
inline constexpr std::size_t kAngularRateNoise1 = 114;
inline constexpr std::size_t kAngularRateNoise2 = 115;
}  // namespace slot

// Latitude (degrees), longitude (degrees), altitude (km).
using Geodetic = std::array<double, 3>;

// One sensor read back from the store. Each optional value of the array is present when the
// array value is not exactly 0.0 (a NaN counts as present): 0 means absent.
struct ParsedSensor {
  std::int64_t sensor_key = 0;
  std::int32_t sensor_number = 0;
  std::optional<std::string> description;  // bytes 3..27 of the sensor text, trimmed
  // The geodetic position: all three present or all absent.
  std::optional<double> latitude, longitude, altitude;
  std::optional<double> angular_noise_1, angular_noise_2;            // degrees
  std::optional<double> range_noise;                                 // km
  std::optional<double> range_rate_noise;                            // km/s
  std::optional<double> angular_rate_noise_1, angular_rate_noise_2;  // degrees per second
  // Carried as the engine gives them; no operation reads them.
  std::optional<double> value_3, value_4, value_5;
  bool value_6_is_zero = true;
  bool value_7_is_one = false;
  double value_14 = 0.0, value_15 = 0.0;

  // The sensor of `key`: the error of get_arrays or get_lla. A sensor text shorter than 27
  // bytes, or one whose description bytes cut a character, raises the fault.
  static selvarin::Result<ParsedSensor> from_key(std::int64_t key);
};

// Loads a sensor file; the error is the engine's, which names the file and the line. A path
// that does not fit the engine's buffer, or that holds a zero byte, is refused, never cut.
selvarin::Result<void> load_file(const std::string& path);

// Every loaded sensor in load order; the error of the first one that cannot be read.
selvarin::Result<std::vector<ParsedSensor>> parse_all();

// The number of sensors in the store.
std::int32_t count();

struct Arrays {
  Array values;
  std::string text;  // up to its first zero byte, untrimmed
};
selvarin::Result<Arrays> get_arrays(std::int64_t key);

// The sensor's geodetic position, by its location type: 1 or 2 an EFG site (absent, without an
// error, when it has no geodetic position: the zero vector), 3 a geodetic site, 4 none; any
// other type is the error "Unknown sensor location type.".
selvarin::Result<std::optional<Geodetic>> get_lla(std::int64_t key);

selvarin::Result<void> clear();

}  // namespace saal::sensor
