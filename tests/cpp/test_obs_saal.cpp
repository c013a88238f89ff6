// Tests of the interface to the sensor and observation stores: which fields each observation
// type carries, observer positions from the record or its sensor, sensor positions by location
// type, noises of 0 as absent, load errors and paths.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "check.hpp"
#include "obs_fixtures.hpp"
#include "saal/src/obs.hpp"
#include "saal/src/sensor.hpp"

namespace {

using saal::obs::ParsedB3;
using saal::sensor::ParsedSensor;

// EFG position (km) of a geodetic one on the WGS-72 ellipsoid, written out here as the check.
std::array<double, 3> wgs72_efg(double lat_deg, double lon_deg, double alt_km) {
  const double a = 6378.135, f = 1.0 / 298.26, e2 = f * (2.0 - f);
  const double lat = lat_deg * M_PI / 180.0, lon = lon_deg * M_PI / 180.0;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  return {(n + alt_km) * std::cos(lat) * std::cos(lon),
          (n + alt_km) * std::cos(lat) * std::sin(lon), (n * (1.0 - e2) + alt_km) * std::sin(lat)};
}

std::vector<ParsedSensor> sensors_of(const std::string& file) {
  saal::sensor::clear().value_or_throw();
  saal::sensor::load_file(fixtures::path(file)).value_or_throw();
  return saal::sensor::parse_all().value_or_throw();
}

std::vector<ParsedB3> records() {
  saal::sensor::clear().value_or_throw();
  saal::obs::clear();
  saal::sensor::load_file(fixtures::path("sensors.txt")).value_or_throw();
  saal::obs::load_file(fixtures::path("b3_all_types.b3")).value_or_throw();
  return saal::obs::parse_all().value_or_throw();
}

// The measurement fields a record carries, as letters: e elevation, a azimuth, d declination,
// r right ascension, R range, v range rate, E elevation rate, A azimuth rate, c range
// acceleration, q equinox.
std::string carried(const ParsedB3& b) {
  std::string s;
  if (b.elevation) s += 'e';
  if (b.azimuth) s += 'a';
  if (b.declination) s += 'd';
  if (b.right_ascension) s += 'r';
  if (b.range) s += 'R';
  if (b.range_rate) s += 'v';
  if (b.elevation_rate) s += 'E';
  if (b.azimuth_rate) s += 'A';
  if (b.range_acceleration) s += 'c';
  if (b.equinox) s += 'q';
  return s;
}

// ---- Observations --------------------------------------------------------------------------

void each_type_carries_its_fields_with_the_values_written() {
  const auto got = records();
  const auto known = fixtures::known_records();
  CHECK_EQ(got.size(), known.size());
  const char* want[10] = {"v", "ea", "eaR", "eaRv", "eaRvEAc", "drRq", "R", "", "eaR", "drRq"};
  for (std::size_t i = 0; i < got.size() && i < known.size(); ++i) {
    const ParsedB3& b = got[i];
    const fixtures::KnownRecord& k = known[i];
    CHECK_EQ(b.observation_type, k.type);
    CHECK_EQ(carried(b), std::string(want[k.type]));
    CHECK_EQ(b.classification, k.classification);
    CHECK_EQ(b.satellite_number, k.satellite);
    CHECK_EQ(b.sensor_number, k.sensor);
    CHECK_NEAR(b.epoch, k.time, 1e-11);
    if (b.elevation) CHECK_EQ(*b.elevation, k.el_or_dec);
    if (b.declination) CHECK_EQ(*b.declination, k.el_or_dec);
    if (b.right_ascension) CHECK_NEAR(*b.right_ascension, k.az_or_ra, 1e-12);
    if (b.range) CHECK_EQ(*b.range, k.range);
    if (b.range_rate) CHECK_EQ(*b.range_rate, k.range_rate);
    if (b.equinox) CHECK_EQ(*b.equinox, static_cast<int>(k.range_rate));
    if (b.range_acceleration) CHECK_EQ(*b.range_acceleration, k.range_accel);
  }
}

void observer_positions_come_from_the_record_or_its_sensor() {
  const auto got = records();
  const auto known = fixtures::known_records();
  for (std::size_t i = 0; i < got.size() && i < known.size(); ++i) {
    const ParsedB3& b = got[i];
    const fixtures::KnownRecord& k = known[i];
    std::optional<std::array<double, 3>> want;
    if (k.type == 8 || k.type == 9) {
      want = {k.pos[0], k.pos[1], k.pos[2]};  // the record's own, sensor 999 unknown included
    } else if (k.sensor == 211) {
      want = wgs72_efg(39.1362, -121.3517, 0.1234);
    } else if (k.sensor == 212) {
      want = {-2636.125, -4396.5, 3820.75};  // the EFG site, through its geodetic position
    } else if (k.sensor == 215) {
      want = wgs72_efg(0.0, 0.0, 0.0);  // latitude, longitude and altitude 0 is a site
    }  // 213: EFG (0, 0, 0), 214: no position: none, and no error
    CHECK_EQ(b.observer_position.has_value(), want.has_value());
    if (b.observer_position && want) {
      for (int j = 0; j < 3; ++j) CHECK_NEAR((*b.observer_position)[j], (*want)[j], 1e-9);
    }
  }
}

// ---- Sensors -------------------------------------------------------------------------------

void sensors_read_back_with_positions_by_location_type() {
  const auto got = sensors_of("sensors.txt");
  const auto known = fixtures::known_sensors("sensors.txt");
  CHECK_EQ(got.size(), known.size());
  for (std::size_t i = 0; i < got.size() && i < known.size(); ++i) {
    const ParsedSensor& s = got[i];
    const fixtures::KnownSensor& k = known[i];
    CHECK_EQ(s.sensor_number, static_cast<int>(k.values[0]));
    CHECK(s.description == (k.description.empty() ? std::nullopt
                                                   : std::optional<std::string>(k.description)));
    const std::optional<double>* noises[6] = {&s.angular_noise_1,      &s.angular_noise_2,
                                              &s.range_noise,          &s.range_rate_noise,
                                              &s.angular_rate_noise_1, &s.angular_rate_noise_2};
    for (int j = 0; j < 6; ++j) {
      // a noise of 0 in the file is absent
      CHECK(*noises[j] == (k.values[5 + j] == 0.0 ? std::nullopt
                                                  : std::optional<double>(k.values[5 + j])));
    }
    const int type = static_cast<int>(k.values[1]);
    const bool efg_site = type == 1 || type == 2;
    const bool has_position =
        type == 3 || (efg_site && (k.values[2] != 0 || k.values[3] != 0 || k.values[4] != 0));
    CHECK_EQ(s.latitude.has_value(), has_position);
    CHECK(s.latitude.has_value() == s.longitude.has_value() &&
          s.latitude.has_value() == s.altitude.has_value());
    if (!s.latitude) continue;
    const auto efg = wgs72_efg(*s.latitude, *s.longitude, *s.altitude);
    const auto want = type == 3 ? wgs72_efg(k.values[2], k.values[3], k.values[4])
                                : std::array<double, 3>{k.values[2], k.values[3], k.values[4]};
    for (int j = 0; j < 3; ++j) CHECK_NEAR(efg[j], want[j], 1e-6);
  }
}

void a_location_type_outside_one_to_four_fails_the_sensor_read() {
  saal::sensor::clear().value_or_throw();
  saal::sensor::load_file(fixtures::path("sensors_unknown_type.txt")).value_or_throw();
  const auto all = saal::sensor::parse_all();
  CHECK(!all);
  if (!all) CHECK_EQ(all.error().message, std::string("Unknown sensor location type."));
  // Records whose sensors are not loaded get no observer position, and no error.
  saal::obs::clear();
  saal::obs::load_file(fixtures::path("b3_all_types.b3")).value_or_throw();
  for (const ParsedB3& b : saal::obs::parse_all().value_or_throw()) {
    CHECK_EQ(b.observer_position.has_value(), b.observation_type == 8 || b.observation_type == 9);
  }
  saal::obs::clear();
}

void sensor_floats_convert_to_integers_toward_zero() {
  const double in[] = {2.9, -2.9, std::nan(""), 1e10, -1e10, 2147483647.0, -2147483648.0};
  const std::int32_t out[] = {2, -2, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (std::size_t i = 0; i < std::size(in); ++i) CHECK_EQ(saal::integer_of(in[i]), out[i]);
}

// ---- Loading -------------------------------------------------------------------------------

void a_b3_load_error_names_the_whole_path_and_the_line() {
  saal::obs::clear();
  const std::string file = fixtures::path("b3_bad_equinox.b3");
  const auto loaded = saal::obs::load_file(file);
  CHECK(!loaded);
  if (!loaded) {
    CHECK(loaded.error().message.rfind("Error loading B3 file: " + file + ", line 2: ", 0) == 0);
  }
  // A path the engine's buffer cannot hold whole is refused, never cut to a file that exists.
  const std::string long_path = fixtures::path("b3_all_types.b3") + std::string(600, '/');
  const std::string zero_byte = fixtures::path("b3_all_types.b3") + std::string(1, '\0') + "x";
  // The message shows a zero byte as \0, so that it stays whole as a C string.
  const std::string zero_byte_shown = fixtures::path("b3_all_types.b3") + "\\0x";
  for (const std::string& path : {long_path, zero_byte}) {
    const std::string shown = path == zero_byte ? zero_byte_shown : path;
    const auto b3 = saal::obs::load_file(path);
    CHECK(!b3);
    if (!b3) CHECK(b3.error().message.rfind("Error loading B3 file: " + shown + ": ", 0) == 0);
    const auto sensors = saal::sensor::load_file(path);
    CHECK(!sensors);
    if (!sensors) {
      CHECK(sensors.error().message.rfind("Error loading sensor file: " + shown + ": ", 0) == 0);
    }
  }
  CHECK(saal::obs::parse_all().value_or_throw().empty());
}

}  // namespace

int main() {
  each_type_carries_its_fields_with_the_values_written();
  observer_positions_come_from_the_record_or_its_sensor();
  sensors_read_back_with_positions_by_location_type();
  a_location_type_outside_one_to_four_fails_the_sensor_read();
  sensor_floats_convert_to_integers_toward_zero();
  a_b3_load_error_names_the_whole_path_and_the_line();
  return check::finish("test_obs_saal");
}
