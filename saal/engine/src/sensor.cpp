// The Sensor library: the sensor file (format below and in the README), the sensor store and its
// read-back as the 128-value sensor array and the sensor text.
//
// Sensor file, one sensor a line:
//   - Blank lines and lines whose first non-blank byte is '#' are skipped; a carriage return
//     ending a line is ignored.
//   - A sensor line holds eleven fields separated by blanks or tabs, then an optional
//     description that runs to the end of the line:
//       number  location-type  p1 p2 p3  an1 an2  rn  rrn  arn1 arn2  [description]
//     number: the sensor number, a whole number 0..999 (the B3 sensor field has three digits);
//     location-type: any whole number in the 32-bit range. 1 and 2 are EFG sites (p1 p2 p3 in
//     km), 3 a geodetic site (latitude deg, longitude deg, altitude km), 4 a sensor without a
//     position; other types load, and a reader that needs the position refuses them;
//     p1 p2 p3: finite numbers;
//     an1 an2: angular noises (deg), rn: range noise (km), rrn: range-rate noise (km/s),
//     arn1 arn2: angular-rate noises (deg/s); finite, not negative, 0 when the sensor has none;
//     description: at most 24 printable ASCII bytes (0x20..0x7e), surrounding blanks removed.
//   - A later sensor of the same number, in the same file or a later load, replaces the earlier.
//
// Sensor array (SAAL_SENSOR_ARRAY_SIZE values, every value not listed is 0): 0 the number,
// 10 the location type, 11..13 p1 p2 p3, 110 an1, 111 an2, 112 rn, 113 rrn, 114 arn1, 115 arn2.
// Sensor text (27 bytes): the number right-aligned in bytes 0..2, then the description
// left-aligned and blank-padded in bytes 3..26.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "obs_store.hpp"
#include "status.hpp"
#include "text_file.hpp"

namespace {

using saal_engine::kOk;
namespace text_file = saal_engine::text_file;

namespace slot {
constexpr int kNumber = 0;
constexpr int kLocationType = 10;
constexpr int kPosition = 11;  // 11, 12, 13
constexpr int kNoise = 110;    // 110 .. 115
}  // namespace slot

constexpr int kMaxSensorNumber = 999;
constexpr std::size_t kDescriptionLength = 24;
constexpr std::size_t kSensorFields = 11;
constexpr const char* kFieldNames[kSensorFields] = {
    "number", "location type", "p1", "p2", "p3", "angular noise 1", "angular noise 2",
    "range noise", "range-rate noise", "angular-rate noise 1", "angular-rate noise 2"};

struct Sensor {
  std::array<double, SAAL_SENSOR_ARRAY_SIZE> values{};
  std::string text;
  std::int32_t number() const { return static_cast<std::int32_t>(values[slot::kNumber]); }
};

saal_engine::RecordStore<Sensor, true>& store() {
  // Never destroyed: threads that nobody joins may still read it while the process exits.
  static auto& instance = *new saal_engine::RecordStore<Sensor, true>;
  return instance;
}

// A whole number in [low, high] written as decimal digits with an optional sign.
bool parse_whole(std::string_view field, double low, double high, double& value) {
  const std::optional<double> number = text_file::parse_number(field);
  if (!number || *number != static_cast<double>(static_cast<long long>(*number)) ||
      field.find_first_of(".eE") != std::string_view::npos || *number < low || *number > high) {
    return false;
  }
  value = *number;
  return true;
}

// Reads one sensor line into `sensor`. Returns the empty text, or why the line is refused.
std::string read_sensor(std::string_view line, Sensor& sensor) {
  std::string_view fields[kSensorFields];
  std::size_t at = 0;
  for (std::size_t i = 0; i < kSensorFields; ++i) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) {
      return fmt::format("expected {} fields before the description, found {}", kSensorFields, i);
    }
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields[i] = line.substr(at, end - at);
    at = end;
  }
  std::string_view description = line.substr(at);
  const std::size_t first = description.find_first_not_of(" \t");
  description = first == std::string_view::npos
                    ? std::string_view{}
                    : description.substr(first, description.find_last_not_of(" \t") - first + 1);

  double number = 0.0, type = 0.0;
  if (!parse_whole(fields[0], 0.0, kMaxSensorNumber, number)) {
    return fmt::format("number \"{}\" is not a whole number in 0..{}",
                       text_file::shown(fields[0]), kMaxSensorNumber);
  }
  if (!parse_whole(fields[1], INT32_MIN, INT32_MAX, type)) {
    return fmt::format("location type \"{}\" is not a 32-bit whole number",
                       text_file::shown(fields[1]));
  }
  double numbers[kSensorFields] = {number, type};
  for (std::size_t i = 2; i < kSensorFields; ++i) {
    const std::optional<double> value = text_file::parse_number(fields[i]);
    if (!value) {
      return fmt::format("{} \"{}\" is not a finite number", kFieldNames[i],
                         text_file::shown(fields[i]));
    }
    if (i >= 5 && *value < 0.0) {
      return fmt::format("{} {} is negative", kFieldNames[i], text_file::shown(fields[i]));
    }
    numbers[i] = *value;
  }
  if (description.size() > kDescriptionLength) {
    return fmt::format("description \"{}\" has {} bytes, more than {}",
                       text_file::shown(description), description.size(), kDescriptionLength);
  }
  for (char c : description) {
    if (c < 0x20 || c > 0x7e) {
      return fmt::format("description \"{}\" holds a byte that is not printable ASCII",
                         text_file::shown(description));
    }
  }

  sensor.values[slot::kNumber] = numbers[0];
  sensor.values[slot::kLocationType] = numbers[1];
  for (int i = 0; i < 3; ++i) sensor.values[slot::kPosition + i] = numbers[2 + i];
  for (int i = 0; i < 6; ++i) sensor.values[slot::kNoise + i] = numbers[5 + i];
  sensor.text = fmt::format("{:>3}{:<24}", static_cast<int>(number), description);
  return {};
}

void zero_values(double* values) {
  if (values != nullptr) std::memset(values, 0, sizeof(double) * SAAL_SENSOR_ARRAY_SIZE);
}

}  // namespace

// Loads every sensor of a sensor file, or none: a line that does not decode fails the whole load
// with a text naming the file and the line.
extern "C" int32_t SensorLoadFile(const char* path) {
  return saal_engine::load_file(store(), path, "sensor", saal_engine::Comments::Hash, read_sensor);
}

extern "C" int32_t SensorGetCount(void) {
  return static_cast<int32_t>(std::min<std::size_t>(store().count(), INT32_MAX));
}

extern "C" int32_t SensorGetLoaded(int32_t order, int64_t* sen_keys, int32_t capacity) {
  return saal_engine::guarded([&]() -> std::int32_t {
    return saal_engine::write_keys(store().keys(), SAAL_SENSOR_ORDER_LOADED, order, sen_keys,
                                   capacity, "SensorGetLoaded");
  });
}

extern "C" int64_t SensorGetSenKey(int32_t sensor_number) {
  std::int64_t key = 0;
  saal_engine::guarded([&]() -> std::int32_t {
    const std::optional<std::int64_t> found = store().key_of(sensor_number);
    if (!found) {
      return saal_engine::fail(
          fmt::format("SensorGetSenKey: no sensor numbered {} is loaded", sensor_number));
    }
    key = *found;
    return kOk;
  });
  return key;
}

extern "C" int32_t SensorDataToArray(int64_t sen_key, double values[SAAL_SENSOR_ARRAY_SIZE],
                                     char text[SAAL_TEXT_SIZE]) {
  zero_values(values);
  if (text != nullptr) text[0] = '\0';
  return saal_engine::guarded([&]() -> std::int32_t {
    if (values == nullptr || text == nullptr) {
      return saal_engine::fail("SensorDataToArray: null argument");
    }
    const auto sensor = store().find(sen_key);
    if (!sensor) {
      return saal_engine::fail(fmt::format("SensorDataToArray: unknown sensor key {}", sen_key));
    }
    std::memcpy(values, sensor->values.data(), sizeof(double) * SAAL_SENSOR_ARRAY_SIZE);
    saal_engine::write_text(text, sensor->text);  // 27 bytes: always fits
    return kOk;
  });
}

extern "C" int32_t SensorRemoveAll(void) {
  return saal_engine::guarded([&]() -> std::int32_t {
    store().clear();
    return kOk;
  });
}
