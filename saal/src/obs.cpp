/*
 * Loads B3 observation files into the engine and reads every loaded record back by key into a
 * ParsedB3. Only the fields that the record's observation type carries are filled. The observer
 * position comes from the record itself for types 8 and 9, and otherwise from the EFG position of
 * the record's sensor. parse_all reads keys in load order and fails as a whole on the first record
 * that fails. clear empties the engine's store.
 */
#include "saal/src/obs.hpp"

#include "saal/src/get_set_string.hpp"
#include "saal/src/lib.hpp"
#include "saal/src/sensor.hpp"
#include "saal_engine.h"
#include "support/text.hpp"

namespace saal::obs {
namespace {

constexpr const char* kLoadError = "Error loading B3 file: ";

// The observer's EFG position from the record's sensor: absent when the sensor is unknown,
// unreadable or has no geodetic position.
std::optional<std::array<double, 3>> sensor_site(std::int32_t sensor_number) {
  // A key below 1 is the engine's failure value for an unknown sensor.
  const std::int64_t key = SensorGetSenKey(sensor_number);
  if (key < 1) {
    get_last_error_message();  // taken and dropped: an unknown sensor is no error here
    return std::nullopt;
  }
  auto sensor = sensor::ParsedSensor::from_key(key);
  // A sensor without a latitude gives no site.
  if (!sensor || !sensor.value().latitude) return std::nullopt;
  const sensor::ParsedSensor& s = sensor.value();
  const double llh[3] = {*s.latitude, *s.longitude, *s.altitude};
  std::array<double, 3> efg{};
  LLHToEFGPos(llh, efg.data());
  return efg;
}

}  // namespace

selvarin::Result<void> load_file(const std::string& path) {
  // Used both to build the message and to recognise engine text that already carries this prefix.
  const std::string head = kLoadError + path;
  // Checked before the engine call, so a path that would be cut short is never loaded.
  // printable_path shows zero bytes as \0.
  if (!GetSetString::holds_whole(path)) {
    return selvarin::Error::runtime(kLoadError + printable_path(path) +
                                    ": the path does not fit in 512 bytes without a zero byte");
  }
  const GetSetString buffer = GetSetString::from(path);
  if (ObsLoadFile(buffer.data()) == 0) return {};
  // The engine's text already begins with the head; any other failure gets it in front.
  const std::string detail = get_last_error_message();
  // rfind at position 0 is a starts-with test.
  if (detail.rfind(head, 0) == 0) return selvarin::Error::runtime(detail);
  // For example, for path obs.b3 an empty engine text gives "Error loading B3 file: obs.b3", and
  // any other text T gives "Error loading B3 file: obs.b3: T".
  return selvarin::Error::runtime(detail.empty() ? head : head + ": " + detail);
}

selvarin::Result<std::vector<ParsedB3>> parse_all() {
  // A negative count is taken as zero, which gives an empty list.
  std::vector<std::int64_t> keys(static_cast<std::size_t>(std::max(ObsGetCount(), 0)), 0);
  if (ObsGetLoaded(SAAL_OBS_ORDER_LOADED, keys.data(), static_cast<std::int32_t>(keys.size())) !=
      0) {
    return last_error();
  }
  std::vector<ParsedB3> records;
  records.reserve(keys.size());
  for (std::int64_t key : keys) {
    auto record = parse_key(key);
    // Records already parsed are dropped, and the whole call returns this error.
    if (!record) return std::move(record).error();
    records.push_back(std::move(record).value());
  }
  return records;
}

selvarin::Result<ParsedB3> parse_key(std::int64_t key) {
  GetSetString classification, type_text;
  std::int32_t satellite = 0, sensor_number = 0;
  double time = 0.0, el_or_dec = 0.0, az_or_ra = 0.0, range = 0.0, range_rate = 0.0;
  double el_rate = 0.0, az_rate = 0.0, range_accel = 0.0;
  ParsedB3 r;
  std::array<double, 3> position{};
  std::array<double, 3> velocity{};
  std::array<double, SAAL_OBS_EXTENSION_SIZE> extension{};
  // The status is judged last: the sensor lookup below runs whatever it is.
  const std::int32_t status = ObsGetAllFields(
      key, classification.data(), &satellite, &sensor_number, &time, &el_or_dec, &az_or_ra,
      &range, &range_rate, &el_rate, &az_rate, &range_accel, type_text.data(),
      &r.track_indicator, &r.astat, &r.site_tag, &r.spadoc_tag, position.data(),
      velocity.data(), extension.data());

  const std::string letters = type_text.value();
  // Only the first letter of the type text is converted; an empty text is sent as 'X'.
  const int t = ObsTypeCToI(letters.empty() ? 'X' : letters.front());
  r.observation_type = t;
  r.epoch = time;
  r.satellite_number = satellite;
  r.sensor_number = sensor_number;
  // The type decides which slots mean what. Types 1–4 and 8 carry elevation and azimuth, and types
  // 5 and 9 carry declination and right ascension. For example, t = 4 gets angles, range, range
  // rate, the angle rates and range acceleration, while t = 0 gets only range rate.
  const bool horizon = (t >= 1 && t <= 4) || t == 8;
  const bool equatorial = t == 5 || t == 9;
  if (horizon) {
    r.elevation = el_or_dec;
    r.azimuth = az_or_ra;
  }
  if (equatorial) {
    r.declination = el_or_dec;
    r.right_ascension = az_or_ra;
    // For equatorial types the range-rate slot carries the equinox code, read as an integer.
    r.equinox = integer_of(range_rate);
  }
  if ((t >= 2 && t <= 6) || t == 8 || t == 9) r.range = range;
  if (t == 0 || t == 3 || t == 4) r.range_rate = range_rate;
  if (t == 4) {
    r.elevation_rate = el_rate;
    r.azimuth_rate = az_rate;
    r.range_acceleration = range_accel;
  }
  // Types 8 and 9 carry their own observer position; for the others the site comes from the sensor
  // and may be absent.
  r.observer_position = (t == 8 || t == 9) ? std::optional{position} : sensor_site(sensor_number);
  r.classification = selvarin::text::trimmed(classification.value());
  // On a failing status the filled record is dropped.
  if (status != 0) return last_error();
  return r;
}

void clear() { ObsRemoveAll(); }  // status not looked at

}  // namespace saal::obs
