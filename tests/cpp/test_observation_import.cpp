// The observation import: both engine stores are empty after every way out of it, imports on
// other threads or in a forked child each give their own files' observations, and the right
// ascension / declination rotation between the frames of two day counts.
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "check.hpp"
#include "estimation/observation.hpp"
#include "obs_fixtures.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/obs.hpp"
#include "saal/src/sensor.hpp"
#include "saal_engine.h"

namespace {

using selvarin::Observation;

bool stores_empty() { return ObsGetCount() == 0 && SensorGetCount() == 0; }

// Both stores hold records, as if an import had been left half done.
void fill_stores() {
  saal::sensor::load_file(fixtures::path("sensors.txt")).value_or_throw();
  saal::obs::load_file(fixtures::path("b3_all_types.b3")).value_or_throw();
  CHECK(ObsGetCount() > 0 && SensorGetCount() > 0);
}

void test_every_way_out_empties_both_stores() {
  const std::string sensors = fixtures::path("sensors.txt");
  const std::string records = fixtures::path("b3_all_types.b3");
  const std::string missing = fixtures::path("no_such_file.txt");

  auto good = Observation::from_saal_files(sensors, records);
  CHECK(good.has_value() && good.value().size() == 11);
  CHECK(stores_empty());

  // The first load fails: the stores (here left full by someone else) are emptied all the same.
  fill_stores();
  auto no_sensors = Observation::from_saal_files(missing, records);
  CHECK(!no_sensors && no_sensors.error().kind == selvarin::ErrorKind::Value);
  CHECK(stores_empty());

  // The second load fails after the sensors went in.
  auto no_records = Observation::from_saal_files(sensors, fixtures::path("b3_bad_day.b3"));
  CHECK(!no_records &&
        no_records.error().message.rfind("Error loading B3 file: ", 0) == 0);
  CHECK(stores_empty());

  // A sensor that cannot be read back.
  auto unknown_type = Observation::from_saal_files(fixtures::path("sensors_unknown_type.txt"),
                                                   records);
  CHECK(!unknown_type && unknown_type.error().message == "Unknown sensor location type.");
  CHECK(stores_empty());

  // A path that does not fit is refused, not cut.
  auto long_path = Observation::from_saal_files(std::string(600, 'x'), records);
  CHECK(!long_path);
  CHECK(stores_empty());
}

// The observations of the good fixture files, or -1 when their import fails.
long good_import_count() {
  auto got = Observation::from_saal_files(fixtures::path("sensors.txt"),
                                          fixtures::path("b3_all_types.b3"));
  return got ? static_cast<long>(got.value().size()) : -1;
}
constexpr long kGoodImportCount = 11;

void test_imports_on_two_threads_each_give_their_own_observations() {
  std::atomic<int> wrong{0};
  auto imports = [&] {
    for (int i = 0; i < 200; ++i) {
      if (good_import_count() != kGoodImportCount) wrong.fetch_add(1);
    }
  };
  std::thread first(imports), second(imports);
  first.join();
  second.join();
  CHECK_EQ(wrong.load(), 0);
  CHECK(stores_empty());
}

// A fork waits for the import in progress to empty the stores: the child finds them empty and
// their lock free, where it would read the other thread's records or wait for ever.
void test_a_child_forked_while_a_thread_imports_gets_its_own_observations() {
  std::atomic<bool> stop{false};
  std::thread importing([&] {
    while (!stop.load()) (void)good_import_count();
  });
  for (int k = 0; k < 20; ++k) {
    const int status = check::status_of_child(
        [] {
          const long first = good_import_count();
          return first == kGoodImportCount && good_import_count() == kGoodImportCount ? 0 : 1;
        },
        20);
    CHECK_EQ(status, 0);
  }
  stop.store(true);
  importing.join();
}

void test_of_date_rotation_matches_the_mean_equinox_rotation_of_code_0() {
  const double t = 27180.3;
  for (double ra : {0.0, 45.0, 123.456, 359.9}) {
    for (double dec : {-80.0, -1.0, 0.0, 33.3}) {
      const auto [ra2, dec2] = saal::astro::rotate_ra_dec(saal::astro::kMeanOfDateToTeme, t, ra,
                                                          dec, t);
      const auto [ra0, dec0] = saal::astro::topo_meme_to_teme(0, t, ra, dec);
      CHECK(std::abs(check::angle_diff(ra2, ra0)) < 1e-12 && std::abs(dec2 - dec0) < 1e-12);
      // Not the identity: nutation and the equation of the equinoxes turn it by arcseconds.
      CHECK(std::abs(check::angle_diff(ra2, ra)) + std::abs(dec2 - dec) > 1e-4);
      // Code 1 undoes code 2, also between two day counts.
      const auto [ra3, dec3] =
          saal::astro::rotate_ra_dec(saal::astro::kMeanOfDateToTeme, t, ra, dec, t + 400.0);
      const auto [ra4, dec4] =
          saal::astro::rotate_ra_dec(saal::astro::kTemeToMeanOfDate, t + 400.0, ra3, dec3, t);
      CHECK(std::abs(check::angle_diff(ra4, ra)) * std::cos(dec * M_PI / 180.0) < 1e-10 &&
            std::abs(dec4 - dec) < 1e-10);
    }
  }
  double ra_out = 1.0, dec_out = 1.0;
  RotRADecl(106, 3, t, 10.0, 20.0, t, &ra_out, &dec_out);
  CHECK(ra_out == 0.0 && dec_out == 0.0);  // an unknown rotation code writes zeros
}

}  // namespace

int main() {
  // The imports' fork handlers, as the module registers them; the engine registers its own as
  // it is loaded.
  pthread_atfork(&selvarin::lock_observation_imports_for_fork,
                 &selvarin::unlock_observation_imports_after_fork,
                 &selvarin::unlock_observation_imports_after_fork);
  test_every_way_out_empties_both_stores();
  test_imports_on_two_threads_each_give_their_own_observations();
#ifndef __SANITIZE_ADDRESS__
  // Not in the sanitized build: its allocator keeps its locks across no fork, so a child forked
  // while the other thread allocates may wait for ever on one that thread held.
  test_a_child_forked_while_a_thread_imports_gets_its_own_observations();
#endif
  test_of_date_rotation_matches_the_mean_equinox_rotation_of_code_0();
  return check::finish("test_observation_import");
}
