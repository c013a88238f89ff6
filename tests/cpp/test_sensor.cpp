// Tests of the Sensor library: the sensor file against the values the fixture script wrote,
// replacement by number, keys in load order, all-or-nothing loads and their error texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_check.hpp"
#include "obs_fixtures.hpp"
#include "saal_engine.h"

namespace {

using check::last_error;

// Sized from the count, so exactly the loaded keys fit; a nonzero status fails the check and
// leaves the zeros the vector started with.
std::vector<int64_t> loaded_keys() {
  std::vector<int64_t> keys(SensorGetCount());
  CHECK_EQ(SensorGetLoaded(SAAL_SENSOR_ORDER_LOADED, keys.data(),
                           static_cast<int32_t>(keys.size())),
           0);
  return keys;
}

struct Read {
  int status;
  double values[SAAL_SENSOR_ARRAY_SIZE];
  std::string text;
};

// The text is prefilled with 'x' so a text the engine did not write does not compare equal to the
// expected one.
Read read(int64_t key) {
  Read r{};
  char text[SAAL_TEXT_SIZE];
  std::memset(text, 'x', sizeof text);
  r.status = SensorDataToArray(key, r.values, text);
  r.text = text;
  return r;
}

// The sensor under `key` holds `want`: the array slots of the file's fields, zero elsewhere, and
// the text of the number and the padded description.
void check_sensor(int64_t key, const fixtures::KnownSensor& want) {
  const Read r = read(key);
  CHECK_EQ(r.status, 0);
  // Array slots that receive the fixture's 11 values in order; the nonzero count below checks that
  // no other slot was set.
  const int slots[11] = {0, 10, 11, 12, 13, 110, 111, 112, 113, 114, 115};
  for (int i = 0; i < 11; ++i) CHECK_EQ(r.values[slots[i]], want.values[i]);
  int nonzero = 0;
  for (double v : r.values) nonzero += v != 0.0;
  int want_nonzero = 0;
  for (double v : want.values) want_nonzero += v != 0.0;
  CHECK_EQ(nonzero, want_nonzero);
  char text[64];
  // Sensor number right-aligned in 3 columns, then the description left-aligned and padded to 24:
  // 211 with "ABC" gives "211ABC" and 21 spaces.
  std::snprintf(text, sizeof text, "%3d%-24s", static_cast<int>(want.values[0]),
                want.description.c_str());
  CHECK_EQ(r.text, std::string(text));
}

// ---- Decoding ------------------------------------------------------------------------------

void every_sensor_reads_back_as_written() {
  // Each test empties the store first, so keys and counts come from its own loads only and the
  // tests can run in any order.
  SensorRemoveAll();
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
  const auto known = fixtures::known_sensors("sensors.txt");
  const auto keys = loaded_keys();
  CHECK_EQ(keys.size(), known.size());
  for (std::size_t i = 0; i < keys.size() && i < known.size(); ++i) {
    check_sensor(keys[i], known[i]);
    CHECK_EQ(SensorGetSenKey(static_cast<int32_t>(known[i].values[0])), keys[i]);
  }
  // An unloaded number gives key 0 and sets the error text.
  CHECK_EQ(SensorGetSenKey(999), 0);
  CHECK_EQ(last_error(), std::string("SensorGetSenKey: no sensor numbered 999 is loaded"));
}

void location_types_outside_one_to_four_load() {
  SensorRemoveAll();
  // Location types outside one to four are loaded and read back as written.
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors_unknown_type.txt").c_str()), 0);
  const auto known = fixtures::known_sensors("sensors_unknown_type.txt");
  const auto keys = loaded_keys();
  CHECK_EQ(keys.size(), known.size());
  for (std::size_t i = 0; i < keys.size() && i < known.size(); ++i) check_sensor(keys[i], known[i]);
}

// ---- Store ---------------------------------------------------------------------------------

void a_later_sensor_of_the_same_number_replaces_the_earlier() {
  SensorRemoveAll();
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
  const auto first = loaded_keys();
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors_replace.txt").c_str()), 0);
  const auto keys = loaded_keys();
  // 211 of the first file is gone; the file's 230 and its second 211 follow in load order.
  const auto replace = fixtures::known_sensors("sensors_replace.txt");
  // The 211 of the first file goes and two sensors are added, so 6 becomes 7; the rest of the
  // first file's keys keep their order, shifted down by one.
  CHECK_EQ(keys.size(), first.size() + 1);
  for (std::size_t i = 1; i < first.size(); ++i) CHECK_EQ(keys[i - 1], first[i]);
  // The file's first record, an earlier 211, was itself replaced by its later 211, so only records
  // 1 and 2 remain, in that order at the end.
  check_sensor(keys[keys.size() - 2], replace[1]);
  check_sensor(keys.back(), replace[2]);
  CHECK_EQ(SensorGetSenKey(211), keys.back());
  // The replaced sensor's key no longer resolves, and the error names that key.
  CHECK(read(first[0]).status != 0);
  CHECK_EQ(last_error(), "SensorDataToArray: unknown sensor key " + std::to_string(first[0]));
}

void keys_ascend_in_load_order_and_are_never_reused() {
  SensorRemoveAll();
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
  const auto before = loaded_keys();
  CHECK_EQ(SensorRemoveAll(), 0);
  CHECK_EQ(SensorGetCount(), 0);
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
  const auto after = loaded_keys();
  for (std::size_t i = 1; i < after.size(); ++i) CHECK(after[i] > after[i - 1]);
  // After emptying, the first new key is above the last old one, so keys are not reused.
  CHECK(!before.empty() && !after.empty() && after.front() > before.back());
}

void the_key_list_refuses_other_orders_and_short_arrays() {
  SensorRemoveAll();
  CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
  // Prefilled with 7 so the checks below show which places the call zeroes or fills.
  int64_t keys[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  CHECK(SensorGetLoaded(1, keys, 8) != 0);
  CHECK_EQ(last_error(), std::string("SensorGetLoaded: unknown key order 1"));
  // A refused order still zeroes the first place.
  CHECK_EQ(keys[0], 0);
  CHECK(SensorGetLoaded(SAAL_SENSOR_ORDER_LOADED, keys, 4) != 0);
  CHECK_EQ(last_error(),
           std::string("SensorGetLoaded: 6 keys are loaded, more than the 4 places given"));
  // With 8 places for 6 keys, places 0 to 5 get keys and place 6, formerly 7, is zeroed.
  CHECK_EQ(SensorGetLoaded(SAAL_SENSOR_ORDER_LOADED, keys, 8), 0);
  CHECK(keys[5] > 0);
  CHECK_EQ(keys[6], 0);
}

// ---- Failures ------------------------------------------------------------------------------

void a_malformed_file_loads_nothing_and_names_its_line() {
  // Each malformed file is loaded on top of the 6 sensors of the good file; the count staying 6
  // shows the bad load added or removed nothing.
  for (const auto& bad : fixtures::malformed("sensors_")) {
    SensorRemoveAll();
    CHECK_EQ(SensorLoadFile(fixtures::path("sensors.txt").c_str()), 0);
    const std::string file = fixtures::path(bad.file);
    CHECK(SensorLoadFile(file.c_str()) != 0);
    const std::string text = last_error();
    const std::string head =
        "Error loading sensor file: " + file + ", line " + std::to_string(bad.line) + ": ";
    // On a mismatch, this comparison is sure to fail and prints the actual text beside the
    // expected head and reason.
    if (text.rfind(head, 0) != 0 || text.find(bad.reason) == std::string::npos) {
      CHECK_EQ(text, head + "..." + bad.reason + "...");
    }
    CHECK_EQ(SensorGetCount(), 6);
  }
}

void a_file_that_cannot_be_read_is_named() {
  SensorRemoveAll();
  const std::string missing = fixtures::path("no_such_sensors.txt");
  CHECK(SensorLoadFile(missing.c_str()) != 0);
  CHECK_EQ(last_error(), "Error loading sensor file: " + missing +
                            ": cannot be opened: No such file or directory");
  // An empty name gives the fixture directory itself, which cannot be opened as a file.
  const std::string directory = fixtures::path("");
  CHECK(SensorLoadFile(directory.c_str()) != 0);
  CHECK_EQ(last_error(),
           "Error loading sensor file: " + directory + ": cannot be opened: Is a directory");
  CHECK_EQ(SensorGetCount(), 0);
}

}  // namespace

int main() {
  every_sensor_reads_back_as_written();
  location_types_outside_one_to_four_load();
  a_later_sensor_of_the_same_number_replaces_the_earlier();
  keys_ascend_in_load_order_and_are_never_reused();
  the_key_list_refuses_other_orders_and_short_arrays();
  a_malformed_file_loads_nothing_and_names_its_line();
  a_file_that_cannot_be_read_is_named();
  return check::finish("test_sensor");
}
