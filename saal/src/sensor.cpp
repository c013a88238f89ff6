/*
 * Reads sensors back from the engine's store. get_arrays fetches a key's values and text, get_lla
 * turns the location slots into a geodetic position, and ParsedSensor::from_key joins the two
 * after checking the description bytes. parse_all builds each key in load order and stops at the
 * first error.
 */
#include "saal/src/sensor.hpp"

#include <cmath>
#include <limits>

#include "saal/src/astro.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal/src/lib.hpp"
#include "support/text.hpp"

namespace saal {

// NaN is tested first because every comparison with it is false. For example, 3e9 returns
// INT32_MAX and -2.7 returns -2.
std::int32_t integer_of(double value) noexcept {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  // Both limits are exact as doubles, so a value at or past either end is clamped before the cast,
  // which could not represent it.
  if (value <= low) return std::numeric_limits<std::int32_t>::min();
  if (value >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

}  // namespace saal

namespace saal::sensor {
namespace {

// The description place of the sensor text: bytes 3 to 27.
constexpr std::size_t kDescriptionStart = 3;
constexpr std::size_t kDescriptionEnd = 27;

// Only a value equal to 0.0 is absent: -0.0 compares equal and is absent too, while NaN is never
// equal and stays present.
std::optional<double> present(double value) {
  if (value == 0.0) return std::nullopt;
  return value;
}

// A UTF-8 continuation byte has the top bits 10, so a cut just before one splits a multi-byte
// character.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

selvarin::Result<ParsedSensor> ParsedSensor::from_key(std::int64_t key) {
  auto arrays = get_arrays(key);
  if (!arrays) return std::move(arrays).error();
  const Array& v = arrays.value().values;
  const std::string& text = arrays.value().text;
  if (text.size() < kDescriptionEnd) {
    selvarin::raise_fault("sensor text of " + std::to_string(text.size()) +
                          " bytes has no description place (bytes 3 to 27)");
  }
  // Byte 3 opens the description and byte 27 opens what follows it, so a continuation byte at
  // either one means the cut falls inside a character. Byte 27 is only checked when the text
  // reaches it.
  if (is_continuation(text[kDescriptionStart]) ||
      (text.size() > kDescriptionEnd && is_continuation(text[kDescriptionEnd]))) {
    selvarin::raise_fault("the description place of the sensor text cuts a character");
  }
  auto position = get_lla(key);
  if (!position) return std::move(position).error();

  ParsedSensor s;
  s.sensor_key = key;
  s.sensor_number = integer_of(v[slot::kNumber]);
  // substr(3, 24) takes bytes 3 to 26; an empty trimmed result leaves the description absent.
  std::string description = selvarin::text::trimmed(
      std::string_view(text).substr(kDescriptionStart, kDescriptionEnd - kDescriptionStart));
  if (!description.empty()) s.description = std::move(description);
  if (const auto& lla = position.value()) {
    s.latitude = (*lla)[0];
    s.longitude = (*lla)[1];
    s.altitude = (*lla)[2];
  }
  s.angular_noise_1 = present(v[slot::kAngularNoise1]);
  s.angular_noise_2 = present(v[slot::kAngularNoise2]);
  s.range_noise = present(v[slot::kRangeNoise]);
  s.range_rate_noise = present(v[slot::kRangeRateNoise]);
  s.angular_rate_noise_1 = present(v[slot::kAngularRateNoise1]);
  s.angular_rate_noise_2 = present(v[slot::kAngularRateNoise2]);
  s.value_3 = present(v[3]);
  s.value_4 = present(v[4]);
  s.value_5 = present(v[5]);
  s.value_6_is_zero = v[6] == 0.0;
  s.value_7_is_one = v[7] == 1.0;
  s.value_14 = v[14];
  s.value_15 = v[15];
  return s;
}

selvarin::Result<void> load_file(const std::string& path) {
  // The path is checked before it is copied, so a path the buffer cannot hold whole is refused
  // instead of shortened.
  if (!GetSetString::holds_whole(path)) {
    return selvarin::Error::runtime("Error loading sensor file: " + printable_path(path) +
                                    ": the path does not fit in 512 bytes without a zero byte");
  }
  const GetSetString buffer = GetSetString::from(path);
  if (SensorLoadFile(buffer.data()) != 0) return last_error();
  return {};
}

selvarin::Result<std::vector<ParsedSensor>> parse_all() {
  // A negative count is clamped to 0 so the size cannot wrap. The zero-filled buffer's length goes
  // to the engine along with it.
  std::vector<std::int64_t> keys(static_cast<std::size_t>(std::max(SensorGetCount(), 0)), 0);
  if (SensorGetLoaded(SAAL_SENSOR_ORDER_LOADED, keys.data(),
                      static_cast<std::int32_t>(keys.size())) != 0) {
    return last_error();
  }
  std::vector<ParsedSensor> sensors;
  sensors.reserve(keys.size());
  for (std::int64_t key : keys) {
    auto sensor = ParsedSensor::from_key(key);
    if (!sensor) return std::move(sensor).error();
    sensors.push_back(std::move(sensor).value());
  }
  return sensors;
}

std::int32_t count() { return SensorGetCount(); }

selvarin::Result<Arrays> get_arrays(std::int64_t key) {
  Arrays result{};
  GetSetString text;
  if (SensorDataToArray(key, result.values.data(), text.data()) != 0) return last_error();
  result.text = text.value();
  return result;
}

selvarin::Result<std::optional<Geodetic>> get_lla(std::int64_t key) {
  auto arrays = get_arrays(key);
  if (!arrays) return std::move(arrays).error();
  const Array& v = arrays.value().values;
  const astro::Vector place{v[slot::kPosition], v[slot::kPosition + 1], v[slot::kPosition + 2]};
  // The location type is a float slot: integer_of turns a NaN type into 0, which falls to the
  // error.
  switch (integer_of(v[slot::kLocationType])) {
    case 1:
    case 2: {
      // An EFG site with no geodetic position (the zero vector) has none; that is no error.
      auto lla = astro::efg_to_lla(place);
      if (!lla) return std::optional<Geodetic>{};
      return std::optional<Geodetic>{lla.value()};
    }
    case 3:
      // Type 3 keeps latitude, longitude and altitude directly in slots 11 to 13.
      return std::optional<Geodetic>{place};
    case 4:
      return std::optional<Geodetic>{};
    default:
      return selvarin::Error::runtime("Unknown sensor location type.");
  }
}

selvarin::Result<void> clear() {
  if (SensorRemoveAll() != 0) return last_error();
  return {};
}

}  // namespace saal::sensor
