// Tests of the Obs library: every B3 observation type against the values the fixture script
// wrote, overpunched negatives, equinox indicators, malformed and truncated lines, all-or-nothing
// loads and keys in load order.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine_check.hpp"
#include "obs_fixtures.hpp"
#include "saal_engine.h"

namespace {

using check::last_error;

// Sizes the buffer from ObsGetCount and expects ObsGetLoaded to fill it with keys in the order
// their records were loaded. An empty store gives an empty vector.
std::vector<int64_t> loaded_keys() {
  std::vector<int64_t> keys(ObsGetCount());
  CHECK_EQ(ObsGetLoaded(SAAL_OBS_ORDER_LOADED, keys.data(), static_cast<int32_t>(keys.size())), 0);
  return keys;
}

// Holds one record as ObsGetAllFields reports it, with status holding that call's return code so a
// test can check a failure and its outputs together.
struct Fields {
  int status;
  std::string classification, type;
  int32_t satellite, sensor, track, astat, site, spadoc;
  double time, el_or_dec, az_or_ra, range, range_rate, el_rate, az_rate, range_accel;
  double pos[3], vel[3], extension[SAAL_OBS_EXTENSION_SIZE];
};

Fields fields(int64_t key) {
  Fields f{};
  char classification[SAAL_TEXT_SIZE], type[SAAL_TEXT_SIZE];
  // The text buffers start as 'x' rather than zero, so an empty string read back means
  // ObsGetAllFields wrote the terminator itself. The unknown-key test depends on this.
  std::memset(classification, 'x', sizeof classification);
  std::memset(type, 'x', sizeof type);
  f.status = ObsGetAllFields(key, classification, &f.satellite, &f.sensor, &f.time, &f.el_or_dec,
                             &f.az_or_ra, &f.range, &f.range_rate, &f.el_rate, &f.az_rate,
                             &f.range_accel, type, &f.track, &f.astat, &f.site, &f.spadoc, f.pos,
                             f.vel, f.extension);
  f.classification = classification;
  f.type = type;
  return f;
}

// ---- Decoding ------------------------------------------------------------------------------

void every_type_reads_back_the_values_written() {
  // Starting from an empty store makes the loaded keys line up, index by index, with the fixture's
  // known records.
  ObsRemoveAll();
  CHECK_EQ(ObsLoadFile(fixtures::path("b3_all_types.b3").c_str()), 0);
  const auto known = fixtures::known_records();
  const auto keys = loaded_keys();
  CHECK_EQ(keys.size(), known.size());
  // Bounding the loop by both sizes keeps a count mismatch, already reported above, from reading
  // past either vector.
  for (std::size_t i = 0; i < keys.size() && i < known.size(); ++i) {
    const Fields f = fields(keys[i]);
    const fixtures::KnownRecord& k = known[i];
    CHECK_EQ(f.status, 0);
    CHECK_EQ(f.classification, k.classification);
    CHECK_EQ(f.type, std::to_string(k.type));
    CHECK_EQ(f.satellite, k.satellite);
    CHECK_EQ(f.sensor, k.sensor);
    // Milliseconds of the day in a day count near 27000 resolve to about 4e-12 day.
    CHECK_NEAR(f.time, k.time, 1e-11);
    // Implied-decimal fields are the one rounding of their decimal value: exact.
    CHECK_EQ(f.el_or_dec, k.el_or_dec);
    CHECK_NEAR(f.az_or_ra, k.az_or_ra, 1e-12);
    CHECK_EQ(f.range, k.range);
    CHECK_EQ(f.range_rate, k.range_rate);  // the equinox indicator for types 5 and 9
    CHECK_EQ(f.el_rate, k.el_rate);
    CHECK_EQ(f.az_rate, k.az_rate);
    CHECK_EQ(f.range_accel, k.range_accel);
    for (int j = 0; j < 3; ++j) CHECK_EQ(f.pos[j], k.pos[j]);
    // Nothing in the known records sets velocity, extension or the four integer extras, so each
    // must read back as zero.
    CHECK(check::all_zero(f.vel, 3) && check::all_zero(f.extension, SAAL_OBS_EXTENSION_SIZE));
    CHECK(f.track == 0 && f.astat == 0 && f.site == 0 && f.spadoc == 0);
  }
}

void observation_type_characters_convert_to_their_digit() {
  // Each digit character maps to its value. '/' and ':' sit just outside '0'..'9' in ASCII, so
  // they test both edges of the range, and every non-digit must give -1.
  for (char c = '0'; c <= '9'; ++c) CHECK_EQ(ObsTypeCToI(c), c - '0');
  for (char c : {'X', ' ', '\0', '/', ':', 'A', 'J', '}'}) CHECK_EQ(ObsTypeCToI(c), -1);
}

void an_unknown_key_is_an_error_with_zero_outputs() {
  // -5 is never issued as a key. The error must name it, and the text outputs must come back
  // empty.
  const Fields f = fields(-5);
  CHECK(f.status != 0);
  CHECK_EQ(last_error(), std::string("ObsGetAllFields: unknown observation key -5"));
  CHECK(f.classification.empty() && f.type.empty() && f.time == 0.0 && f.satellite == 0);
}

// ---- Store ---------------------------------------------------------------------------------

void loads_accumulate_in_load_order_with_keys_never_reused() {
  ObsRemoveAll();
  const std::string file = fixtures::path("b3_all_types.b3");
  CHECK_EQ(ObsLoadFile(file.c_str()), 0);
  const auto first = loaded_keys();
  CHECK_EQ(ObsLoadFile(file.c_str()), 0);
  const auto both = loaded_keys();
  CHECK_EQ(both.size(), 2 * first.size());
  // Keys rise strictly across both loads, and the second load leaves the first load's keys
  // unchanged at the front.
  for (std::size_t i = 1; i < both.size(); ++i) CHECK(both[i] > both[i - 1]);
  for (std::size_t i = 0; i < first.size(); ++i) CHECK_EQ(both[i], first[i]);
  CHECK_EQ(ObsRemoveAll(), 0);
  CHECK_EQ(ObsGetCount(), 0);
  // After the store is cleared an old key is unknown, and the next load's keys start above every
  // key issued before, so no key is reused.
  CHECK(fields(first[0]).status != 0);
  CHECK_EQ(ObsLoadFile(file.c_str()), 0);
  CHECK(loaded_keys().front() > both.back());
}

void concurrent_loads_each_land_whole() {
  ObsRemoveAll();
  const std::string file = fixtures::path("b3_all_types.b3");
  constexpr int kThreads = 4, kLoads = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread loads the same file 10 times, 40 loads in all. Return codes are ignored here
    // because the count check below catches any load that failed or landed in part.
    threads.emplace_back([&] {
      for (int i = 0; i < kLoads; ++i) ObsLoadFile(file.c_str());
    });
  }
  for (auto& t : threads) t.join();
  const auto keys = loaded_keys();
  const auto known = fixtures::known_records();
  CHECK_EQ(keys.size(), kThreads * kLoads * known.size());
  // One load's records stay together, in file order.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Key i must hold record i % known.size() of the file, which is true only if no two concurrent
    // loads interleaved their records.
    CHECK_EQ(fields(keys[i]).satellite, known[i % known.size()].satellite);
  }
  ObsRemoveAll();
}

// ---- Failures ------------------------------------------------------------------------------

void a_malformed_or_truncated_file_loads_nothing_and_names_its_line() {
  for (const auto& bad : fixtures::malformed("b3_")) {
    ObsRemoveAll();
    // A good load comes first, so the count check below shows that the failed load neither added
    // records nor disturbed the existing ones.
    CHECK_EQ(ObsLoadFile(fixtures::path("b3_all_types.b3").c_str()), 0);
    const std::string file = fixtures::path(bad.file);
    CHECK(ObsLoadFile(file.c_str()) != 0);
    const std::string text = last_error();
    const std::string head =
        "Error loading B3 file: " + file + ", line " + std::to_string(bad.line) + ": ";
    // Passes when the message starts with the file-and-line prefix and contains the reason
    // anywhere. Otherwise the comparison below always fails, printing the expected shape against
    // the actual text.
    if (text.rfind(head, 0) != 0 || text.find(bad.reason) == std::string::npos) {
      CHECK_EQ(text, head + "..." + bad.reason + "...");
    }
    CHECK_EQ(static_cast<std::size_t>(ObsGetCount()), fixtures::known_records().size());
  }
  ObsRemoveAll();
}

void a_missing_file_is_named() {
  const std::string missing = fixtures::path("no_such_file.b3");
  CHECK(ObsLoadFile(missing.c_str()) != 0);
  CHECK_EQ(last_error(),
           "Error loading B3 file: " + missing + ": cannot be opened: No such file or directory");
  CHECK(ObsLoadFile("") != 0);
  // The count is 0 because the previous test ended with ObsRemoveAll. The empty path must fail
  // without loading anything.
  CHECK_EQ(ObsGetCount(), 0);
}

}  // namespace

int main() {
  every_type_reads_back_the_values_written();
  observation_type_characters_convert_to_their_digit();
  an_unknown_key_is_an_error_with_zero_outputs();
  loads_accumulate_in_load_order_with_keys_never_reused();
  concurrent_loads_each_land_whole();
  a_malformed_or_truncated_file_loads_nothing_and_names_its_line();
  a_missing_file_is_named();
  return check::finish("test_obs");
}
