// The ground site's trajectory: the sample grid of its ephemeris, the refused steps, and the
// Earth-rotation velocity that keeps interpolation between samples on the site's track.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "bodies/observatory.hpp"
#include "check.hpp"

namespace {

using selvarin::CartesianState;
using selvarin::Ephemeris;
using selvarin::Epoch;
using selvarin::ErrorKind;
using selvarin::Observatory;
using selvarin::ReferenceFrame;
using selvarin::Result;
using selvarin::TimeSpan;
using selvarin::TimeSystem;

constexpr double kDay0 = 27000.0;
constexpr double kStep = selvarin::kSearchStepDays;

Epoch day(double days) { return Epoch{days, TimeSystem::UTC}; }

// A mid-latitude site with some altitude, so that no coordinate is special.
Observatory site() { return Observatory::create(38.8, -104.5, 1.9).value(); }

std::size_t count(const Ephemeris& ephemeris) {
  return std::move(ephemeris.get_number_of_states()).value_or_throw();
}

// --- the sample grid ------------------------------------------------------------------------

void a_one_day_span_at_ten_minutes_has_145_samples_and_covers_its_end() {
  // Repeated addition of the 10-minute step leaves the 144th addition 1.16e-10 day after the
  // end; the sampling takes it, so the table covers the whole day (145 samples, not 144).
  Result<Ephemeris> built = site().get_ephemeris(day(kDay0), day(kDay0 + 1.0), TimeSpan{kStep});
  CHECK(static_cast<bool>(built));
  if (!built) return;
  const Ephemeris& ephemeris = built.value();
  CHECK_EQ(count(ephemeris), std::size_t{145});
  const auto range = ephemeris.get_epoch_range();
  CHECK(range.has_value());
  if (!range) return;
  CHECK_EQ(range->first.days_since_1950, kDay0);
  CHECK(range->second.days_since_1950 >= kDay0 + 1.0);
  CHECK_NEAR(range->second.days_since_1950, kDay0 + 1.0, 2e-10);
  CHECK(ephemeris.covers_range(day(kDay0), day(kDay0 + 1.0)));
  CHECK_EQ(ephemeris.norad_id(), selvarin::kUnknownNoradId);
}

void a_step_longer_than_the_span_falls_to_a_quarter_of_it() {
  Result<Ephemeris> built = site().get_ephemeris(day(kDay0), day(kDay0 + 1.0), TimeSpan{2.0});
  CHECK(static_cast<bool>(built));
  if (!built) return;
  CHECK_EQ(count(built.value()), std::size_t{5});
  CHECK_EQ(built.value().get_coarsest_step().value_or(0.0), 0.25);
}

void the_ephemeris_carries_the_site_id_and_start_time_system() {
  Observatory observatory = site();
  Result<Ephemeris> built = observatory.get_ephemeris(
      Epoch{kDay0, TimeSystem::TAI}, Epoch{kDay0 + 0.1, TimeSystem::TAI}, TimeSpan{kStep});
  CHECK(static_cast<bool>(built));
  if (!built) return;
  CHECK(built.value().satellite_id() == observatory.id);
  CHECK(built.value().get_epoch_range()->first.time_system == TimeSystem::TAI);
}

void an_end_at_or_before_the_start_gives_the_start_sample() {
  // As for satellites: the table of a reversed or empty span is its start sample alone.
  for (double end : {kDay0 - 1.0, kDay0}) {
    Result<Ephemeris> built = site().get_ephemeris(day(kDay0), day(end), TimeSpan{kStep});
    CHECK(static_cast<bool>(built));
    if (!built) continue;
    CHECK_EQ(built.value().get_number_of_states().value_or_throw(), std::size_t{1});
    CHECK(built.value().get_epoch_range()->first.days_since_1950 == kDay0);
  }
}

// --- refused steps --------------------------------------------------------------------------

void steps_that_cannot_advance_are_refused_with_a_value_error() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Epoch start, end;
    double step;
  };
  const Case cases[] = {
      {"zero step", day(kDay0), day(kDay0 + 1.0), 0.0},
      {"negative step", day(kDay0), day(kDay0 + 1.0), -kStep},
      {"NaN step", day(kDay0), day(kDay0 + 1.0), nan},
      {"step below the day-count resolution", day(kDay0), day(kDay0 + 1.0), 1e-13},
      {"infinite step", day(kDay0), day(kDay0 + 1.0), std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    Result<Ephemeris> built = site().get_ephemeris(c.start, c.end, TimeSpan{c.step});
    const bool refused = !built && built.error().kind == ErrorKind::Value;
    if (!refused) std::fprintf(stderr, "case: %s\n", c.what);
    CHECK(refused);
  }
}

// --- the site's track -----------------------------------------------------------------------

void the_track_velocity_is_the_engines_earth_rotation_velocity() {
  // A point fixed to the Earth has zero velocity in the Earth-fixed frame: the engine's
  // TEME-to-EFG conversion of the tabulated state must give (0, 0, 0).
  const Observatory observatory = site();
  for (double t : {kDay0, kDay0 + 0.37, kDay0 + 123.4}) {
    const CartesianState teme = observatory.get_track_state_at_epoch(day(t));
    const CartesianState efg = teme.to_frame(ReferenceFrame::EFG);
    CHECK_NEAR(efg.velocity.magnitude(), 0.0, 1e-12);
    // The position is the one the Python layer sees, whose velocity is zero.
    const CartesianState shown = observatory.get_state_at_epoch(day(t));
    CHECK_EQ(shown.position.x, teme.position.x);
    CHECK_EQ(shown.position.y, teme.position.y);
    CHECK_EQ(shown.position.z, teme.position.z);
    CHECK_EQ(shown.velocity.magnitude(), 0.0);
  }
}

// The largest distance (km) between the interpolated and the true site position inside the
// 10-minute intervals over one day, at tenths of each interval.
double worst_offset_between_samples(const Ephemeris& ephemeris, const Observatory& observatory) {
  double worst = 0.0;
  for (int i = 0; i < 144; ++i) {
    for (int k = 1; k < 10; ++k) {
      const Epoch at = day(kDay0 + (i + 0.1 * k) * kStep);
      const CartesianState got = *ephemeris.get_state_at_epoch(at);
      const CartesianState want = observatory.get_state_at_epoch(at);
      worst = std::fmax(worst, got.position.distance(want.position));
    }
  }
  return worst;
}

void interpolation_between_samples_stays_on_the_sites_track() {
  const Observatory observatory = site();
  const Ephemeris ephemeris =
      std::move(observatory.get_ephemeris(day(kDay0), day(kDay0 + 1.0), TimeSpan{kStep}))
          .value_or_throw();
  const double worst = worst_offset_between_samples(ephemeris, observatory);
  std::printf("site track: worst offset between samples %.3e km with the rotation velocity\n",
              worst);
  // Cubic Hermite on a 10-minute arc of the site's ~5000 km circle: well under a metre.
  CHECK(worst < 1e-3);

  // Negative control: the same samples with zero velocity drift kilometres off the track.
  auto still = Ephemeris::sample_span(
      observatory.id, std::nullopt, day(kDay0), day(kDay0 + 1.0), kStep,
      [&](const Epoch& e) {
        return std::optional<CartesianState>(observatory.get_state_at_epoch(e));
      });
  const double drift =
      worst_offset_between_samples(*std::move(still).value_or_throw(), observatory);
  std::printf("site track: worst offset between samples %.3f km with zero velocity\n", drift);
  CHECK(drift > 10.0);
}

}  // namespace

int main() {
  a_one_day_span_at_ten_minutes_has_145_samples_and_covers_its_end();
  a_step_longer_than_the_span_falls_to_a_quarter_of_it();
  the_ephemeris_carries_the_site_id_and_start_time_system();
  an_end_at_or_before_the_start_gives_the_start_sample();
  steps_that_cannot_advance_are_refused_with_a_value_error();
  the_track_velocity_is_the_engines_earth_rotation_velocity();
  interpolation_between_samples_stays_on_the_sites_track();
  return check::finish("test_observatory");
}
