// The engine's observation store: loading B3 files, reading every record back as a plain value,
// emptying the store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace saal::obs {

// One observation read back from the store. The measurement fields are present by observation
// type: elevation and azimuth for 1, 2, 3, 4 and 8; declination, right ascension and the
// equinox code for 5 and 9; range for 2, 3, 4, 5, 6, 8 and 9; range rate for 0, 3 and 4; the
// angle rates and the range acceleration for 4. Any other type code (7, or -1 for a type letter
// that is not a digit) has none.
struct ParsedB3 {
  std::int32_t observation_type = -1;
  double epoch = 0.0;  // UTC day count
  std::int32_t satellite_number = 0;
  std::int32_t sensor_number = 0;
  std::string classification;  // trimmed
  std::optional<double> elevation, azimuth;             // degrees
  std::optional<double> declination, right_ascension;   // degrees
  std::optional<double> range;                          // km
  std::optional<double> range_rate;                     // km/s
  std::optional<double> elevation_rate, azimuth_rate;   // degrees per second
  std::optional<double> range_acceleration;             // km/s^2
  std::optional<std::int32_t> equinox;                  // a MeanEquinox code
  // The observer's EFG position (km): the record's own for types 8 and 9, else its sensor's
  // site; absent when the sensor is unknown, unreadable or has no position.
  std::optional<std::array<double, 3>> observer_position;
  std::int32_t track_indicator = 0, astat = 0, site_tag = 0, spadoc_tag = 0;
};

// Loads a B3 file. The error is "Error loading B3 file: {path}" with the whole path, followed by
// the engine's account of the file and the line. A path that does not fit the engine's buffer,
// or that holds a zero byte, is refused with that error, never cut.
selvarin::Result<void> load_file(const std::string& path);

// Every loaded record in load order; the error of the first record that cannot be read.
selvarin::Result<std::vector<ParsedB3>> parse_all();

// One record; the error is the engine's last error text when its fields cannot be read.
selvarin::Result<ParsedB3> parse_key(std::int64_t key);

// Empties the store; the engine's status is not looked at.
void clear();

}  // namespace saal::obs
