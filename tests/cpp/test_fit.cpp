// Orbit-fit support: the perturbed copies and corrections of a TLE and a satellite, the
// measurement vectors of an observation, the right-ascension wraps, the covariance matrix and
// the rules of a fit's reset.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "bodies/satellite.hpp"
#include "check.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/covariance.hpp"
#include "estimation/observation.hpp"

namespace {

using namespace selvarin;

const char* kLine1 = "1 25544U 98067A   24150.50000000  .00000000  00000-0  10000-3 0  9991";
const char* kLine2 = "2 25544  51.6400 120.0000 0005000  90.0000  45.0000 15.50000000    16";

// Parses the two fixed lines through value_or_throw, so every test built on this element set stops
// at once with an exception if parsing fails.
TLE leo() { return TLE::from_two_lines(kLine1, kLine2).value_or_throw(); }

// The same orbit as an XP element set with a radiation-pressure term, stored in J2000 frame.
TLE leo_xp() {
  // Copies the parsed mean state and changes only its type and frame before creating the new set;
  // the "xp" id and the designator passed here are what the perturbed-copy test expects on every
  // copy.
  const TLE gp = leo();
  KeplerianState state = gp.keplerian_state();
  state.keplerian_type = KeplerianType::MeanBrouwerXP;
  state.frame = ReferenceFrame::J2000;
  return TLE::create("xp", 25544, std::string("XP"), Classification::Unclassified, "98067A",
                     state, ForceProperties::defaults())
      .value_or_throw();
}

// The text of the fault `body` raises, or "" when it raises none.
template <class F>
std::string fault_of(F&& body) {
  // Three outcomes: the fault's message, a marker string for an Exception of another kind, or
  // empty when body returns normally; anything thrown that is not an Exception passes straight
  // through.
  try {
    body();
  } catch (const Exception& e) {
    return e.error().kind == ErrorKind::Fault ? e.error().message : "(not a fault)";
  }
  return "";
}

// --- perturbed copies ------------------------------------------------------------------------

void perturbed_satellites_come_in_parameter_order_with_their_steps() {
  const TLE tle = leo_xp();
  // Expected step for each of the six element copies, in parameter order, with a smaller fifth
  // step; copies past index 5 are coefficient copies and expect 1e-4.
  const std::vector<double> element_steps{1e-6, 1e-6, 1e-6, 1e-6, 1e-8, 1e-6};
  // flags walks all four drag and SRP combinations: bit 0 is drag and bit 1 is SRP, so flags 3
  // turns both on.
  for (int flags = 0; flags < 4; ++flags) {
    const bool drag = flags & 1;
    const bool srp = flags & 2;
    auto perturbed = tle.build_perturbed_satellites(drag, srp);
    CHECK(perturbed.has_value());
    const auto& list = perturbed.value();
    // Six element copies plus one per estimated coefficient, with each bool counting as 0 or 1;
    // flags 2 expects 7 and flags 3 expects 8.
    CHECK_EQ(list.size(), 6u + drag + srp);
    // Seeded with the source's key, so the insert fails if a copy reuses the source key or if two
    // copies share one.
    std::set<std::int64_t> keys{tle.key()};
    for (std::size_t k = 0; k < list.size(); ++k) {
      const double want = k < 6 ? element_steps[k] : 1e-4;
      CHECK_EQ(list[k].second, want);
      const TLE& made = *list[k].first.inertial_propagator->tle();
      CHECK_EQ(made.satellite_id(), std::string("xp"));
      CHECK_EQ(made.norad_id(), 25544);
      CHECK_EQ(made.designator(), std::string("98067A"));
      CHECK(keys.insert(made.key()).second);  // a key of its own
    }
    // With drag on, its copy sits at index 6, right after the elements, and changes only the drag
    // coefficient.
    if (drag) {
      CHECK_EQ(list[6].first.force_properties.drag_coefficient,
               tle.force_properties().drag_coefficient + 1e-4);
      CHECK_EQ(list[6].first.force_properties.srp_coefficient,
               tle.force_properties().srp_coefficient);
    }
    // SRP's copy is always the last one: index 6 when drag is off, index 7 when drag is on.
    if (srp) {
      const auto& last = list.back().first.force_properties;
      CHECK_EQ(last.srp_coefficient, tle.force_properties().srp_coefficient + 1e-4);
      CHECK_EQ(last.drag_coefficient, tle.force_properties().drag_coefficient);
      // The coefficient entries keep the stored elements and frame.
      CHECK_EQ(list.back().first.keplerian_state->elements.mean_anomaly,
               tle.keplerian_state().elements.mean_anomaly);
      CHECK(list.back().first.keplerian_state->frame == ReferenceFrame::J2000);
    }
  }
}

void a_perturbed_element_moves_only_its_equinoctial_element() {
  const TLE tle = leo();
  const auto list = tle.build_perturbed_satellites(false, false).value_or_throw();
  const auto base = tle.get_equinoctial_elements_at_epoch(tle.keplerian_state().epoch)
                        .value_or_throw()
                        .to_array();
  // Each element copy, converted to equinoctial, must match the epoch equinoctial array everywhere
  // except its own index, where it is higher by exactly its recorded step.
  for (std::size_t k = 0; k < 6; ++k) {
    const auto moved = list[k].first.keplerian_state->elements.to_equinoctial().to_array();
    for (std::size_t l = 0; l < 6; ++l) {
      const double want = base[l] + (l == k ? list[k].second : 0.0);
      // The tolerance is relative: 1e-11 times one plus the expected value's size, so an expected
      // 7000 allows about 7e-8.
      CHECK_NEAR(moved[l], want, 1e-11 * (1.0 + std::fabs(want)));
    }
  }
}

// --- corrections -----------------------------------------------------------------------------

void a_zero_correction_gives_the_sgp4_elements_at_the_epoch_in_teme() {
  const TLE tle = leo_xp();
  // Even from a J2000 XP source, an all-zero correction must give the SGP4 state at the epoch in
  // TEME under a fresh key.
  const TLE corrected = tle.new_with_delta_x(std::vector<double>(6, 0.0), false, false)
                            .value_or_throw();
  CHECK(corrected.keplerian_state().frame == ReferenceFrame::TEME);
  CHECK(corrected.key() != tle.key());
  // Reference values are the epoch equinoctial elements converted back to Keplerian, compared with
  // an absolute tolerance of 1e-9.
  const auto want = tle.get_equinoctial_elements_at_epoch(tle.keplerian_state().epoch)
                        .value_or_throw()
                        .to_keplerian();
  CHECK_NEAR(corrected.keplerian_state().elements.semi_major_axis, want.semi_major_axis, 1e-9);
  CHECK_NEAR(corrected.keplerian_state().elements.mean_anomaly, want.mean_anomaly, 1e-9);
}

void the_srp_correction_follows_the_drag_correction() {
  const TLE tle = leo_xp();
  const ForceProperties f = tle.force_properties();
  // SRP without drag: value 6, never the last value of a longer vector.
  const std::vector<double> eight{0, 0, 0, 0, 0, 0, 0.001, 0.002};
  const TLE srp_only = tle.new_with_delta_x({0, 0, 0, 0, 0, 0, 0.001}, false, true).value_or_throw();
  CHECK_EQ(srp_only.force_properties().srp_coefficient, f.srp_coefficient + 0.001);
  CHECK_EQ(srp_only.force_properties().drag_coefficient, f.drag_coefficient);
  // Same result as the seven-entry call: with drag off, the eighth entry is ignored.
  const TLE longer = tle.new_with_delta_x(eight, false, true).value_or_throw();
  CHECK_EQ(longer.force_properties().srp_coefficient, f.srp_coefficient + 0.001);
  // With drag on, drag takes index 6 (+0.001) and SRP moves to index 7 (+0.002).
  const TLE both = tle.new_with_delta_x(eight, true, true).value_or_throw();
  CHECK_EQ(both.force_properties().drag_coefficient, f.drag_coefficient + 0.001);
  CHECK_EQ(both.force_properties().srp_coefficient, f.srp_coefficient + 0.002);
}

void a_short_correction_is_the_index_fault() {
  const TLE tle = leo_xp();
  // Each call is one entry short of what its flags need (6 elements, plus 1 for drag, plus 1 for
  // SRP; both flags need 8, so 7 falls short), and every case raises the matrix index fault.
  const std::string want = "Matrix index out of bounds.";
  CHECK_EQ(fault_of([&] { (void)tle.new_with_delta_x({0, 0, 0, 0, 0}, false, false); }), want);
  CHECK_EQ(fault_of([&] { (void)tle.new_with_delta_x(std::vector<double>(6), true, false); }),
           want);
  CHECK_EQ(fault_of([&] { (void)tle.new_with_delta_x(std::vector<double>(6), false, true); }),
           want);
  CHECK_EQ(fault_of([&] { (void)tle.new_with_delta_x(std::vector<double>(7), true, true); }),
           want);
}

// --- satellite copies ------------------------------------------------------------------------

void satellite_copies_need_a_propagator_with_a_tle() {
  // A created satellite has no inertial propagator, and all three copy operations report exactly
  // that.
  Satellite bare = Satellite::create();
  CHECK_EQ(bare.clone_at_epoch(Epoch{27000.0, TimeSystem::UTC}).error().message,
           std::string("Inertial propagator is not set"));
  CHECK_EQ(bare.new_with_delta_x(std::vector<double>(6), false, false).error().message,
           std::string("Inertial propagator is not set"));
  CHECK_EQ(bare.build_perturbed_satellites(false, false).error().message,
           std::string("Inertial propagator is not set"));
  // With a propagator that holds no TLE, each operation fails with the osculating message instead,
  // so the propagator check is met before the TLE check.
  bare.inertial_propagator.emplace(std::nullopt);
  const std::string osculating = "Propagation of osculating elements has not been implemented";
  CHECK_EQ(bare.clone_at_epoch(Epoch{27000.0, TimeSystem::UTC}).error().message, osculating);
  CHECK_EQ(bare.new_with_delta_x(std::vector<double>(6), false, false).error().message,
           osculating);
  CHECK_EQ(bare.build_perturbed_satellites(false, false).error().message, osculating);
}

void a_clone_carries_the_epoch_passed_and_leaves_the_source_alone() {
  const Satellite source = Satellite::from_tle(leo());
  // Half a day later and in TAI; the clone must keep the time system exactly as it is passed.
  const Epoch later{source.keplerian_state->epoch.days_since_1950 + 0.5, TimeSystem::TAI};
  const Satellite clone = source.clone_at_epoch(later).value_or_throw();
  CHECK_EQ(clone.keplerian_state->epoch.days_since_1950, later.days_since_1950);
  CHECK(clone.keplerian_state->epoch.time_system == TimeSystem::TAI);
  CHECK(clone.keplerian_state->frame == ReferenceFrame::TEME);
  CHECK(clone.keplerian_state->keplerian_type == KeplerianType::MeanKozaiGP);
  CHECK_EQ(clone.id, source.id);
  // The clone gets its own TLE key, and the next check confirms that the source's epoch is still
  // the parsed one.
  CHECK(clone.inertial_propagator->tle()->key() != source.inertial_propagator->tle()->key());
  CHECK_EQ(source.keplerian_state->epoch.days_since_1950, leo().keplerian_state().epoch.days_since_1950);
}

// --- measurement vectors ---------------------------------------------------------------------

void measured_values_need_their_noise_and_predictions_do_not() {
  Sensor sensor = Sensor::create(0.01).value_or_throw();
  sensor.angular_rate_noise = 0.001;
  TopocentricElements seen(10.0, 20.0);
  seen.range = 1000.0;  // no range noise: measured values skip it
  seen.right_ascension_rate = 0.1;
  seen.declination_rate = 0.2;
  const Observation observation = Observation::create(
      sensor, Epoch{27000.0, TimeSystem::UTC}, seen, CartesianVector{6378.135, 0.0, 0.0});
  // The range is present but has no noise, so it is dropped and four values remain: two angles,
  // then two rates. Each weight is 1/noise², e.g. 1/0.01² = 10000 for the angles.
  const auto [values, weights] = observation.get_measurement_and_weight_vector();
  CHECK_EQ(values.size(), 4u);
  CHECK_EQ(values[2], 0.1);
  CHECK_EQ(weights[0], 1.0 / (0.01 * 0.01));
  CHECK_EQ(weights[2], 1.0 / (0.001 * 0.001));
  CHECK_EQ(weights[3], 1.0 / (0.001 * 0.001));

  const Satellite satellite = Satellite::from_tle(leo());
  // out starts with nine entries to show that fill_predicted_vector resizes it: to five when the
  // observation has range and rates, because predictions keep the range, and to two for angles
  // only.
  std::vector<double> out(9, 1.0);
  CHECK(observation.fill_predicted_vector(satellite, out).has_value());
  CHECK_EQ(out.size(), 5u);
  const Observation plain = Observation::create(
      Sensor::create(0.01).value_or_throw(), Epoch{27000.0, TimeSystem::UTC},
      TopocentricElements(1.0, 2.0), CartesianVector{6378.135, 0.0, 0.0});
  CHECK(plain.fill_predicted_vector(satellite, out).has_value());
  CHECK_EQ(out.size(), 2u);
  // A satellite with no propagator fails, and the message must begin with this prefix; rfind at
  // position 0 tests for the prefix.
  const std::string failed =
      plain.fill_predicted_vector(Satellite::create(), out).error().message;
  CHECK(failed.rfind("Error propagating satellite ", 0) == 0);
}

// --- wraps and the covariance ------------------------------------------------------------------

void right_ascension_residuals_and_differences_wrap() {
  // Residuals fold into [-180, 180] with both ends kept as given: 359 becomes -1, -181 becomes
  // 179, and 540 becomes 180.
  CHECK_EQ(wrap_right_ascension_residual(359.0), -1.0);
  CHECK_EQ(wrap_right_ascension_residual(-181.0), 179.0);
  CHECK_EQ(wrap_right_ascension_residual(180.0), 180.0);
  CHECK_EQ(wrap_right_ascension_residual(-180.0), -180.0);
  CHECK_EQ(wrap_right_ascension_residual(540.0), 180.0);
  // Differences follow another rule: -180 maps to 180, while 180 and a tiny positive value stay,
  // and a value just above -360 is raised by 360.
  CHECK_EQ(wrap_right_ascension_difference(-359.99999999), -359.99999999 + 360.0);
  CHECK_EQ(wrap_right_ascension_difference(-180.0), 180.0);
  CHECK_EQ(wrap_right_ascension_difference(180.0), 180.0);
  CHECK_EQ(wrap_right_ascension_difference(1e-9), 1e-9);
}

void covariance_elements_are_column_major_and_bounded() {
  // Storage is column-major: entry (row, column) sits at column*6 + row, so (0,5) lands at index
  // 30. Setting it does not fill the transposed (5,0).
  Covariance c;
  c.set_element(0, 5, 2.0);
  CHECK_EQ(c.elements[5 * 6 + 0], 2.0);
  CHECK_EQ(c.get_element(5, 0), 0.0);
  c.set_element(2, 2, 9.0);
  // Sigmas are square roots of the diagonal: 9 gives 3, and a negative variance gives NaN rather
  // than a fault.
  c.set_element(3, 3, -1.0);
  CHECK_EQ(c.sigmas()[2], 3.0);
  CHECK(std::isnan(c.sigmas()[3]));
  // Index 6 in either position is outside the 6x6 matrix and raises the index fault.
  CHECK_EQ(fault_of([&] { (void)c.get_element(6, 0); }), std::string("Matrix index out of bounds."));
  CHECK_EQ(fault_of([&] { c.set_element(0, 6, 1.0); }), std::string("Matrix index out of bounds."));
}

// --- reset -------------------------------------------------------------------------------------

void reset_starts_zero_coefficients_from_the_defaults() {
  TLE tle = leo();
  Satellite prior = Satellite::from_tle(tle);
  ForceProperties force = prior.force_properties;
  // The prior gets a zero SRP coefficient and non-default drag, area and mass; the fit below shows
  // which of these survive each reset.
  force.srp_coefficient = 0.0;
  force.drag_coefficient = 0.02;
  force.drag_area = 3.0;
  force.mass = 4.0;
  (void)prior.set_force_properties(force);
  // Before any flag changes, the current estimate is the prior, with the same id.
  BatchLeastSquares fit = BatchLeastSquares::create({}, prior);
  CHECK_EQ(fit.current_estimate().id, prior.id);
  // Turning drag on resets the estimate under a new id, and the nonzero drag coefficient and area
  // are kept.
  fit.set_estimate_drag(true);
  const std::string first = fit.current_estimate().id;
  CHECK(first != prior.id);
  CHECK_EQ(fit.current_estimate().force_properties.drag_coefficient, 0.02);
  CHECK_EQ(fit.current_estimate().force_properties.drag_area, 3.0);
  fit.set_estimate_srp(true);  // MeanKozaiGP: SRP is not estimable, yet the default applies
  CHECK(!fit.estimate_srp());
  // The zero SRP coefficient is replaced by 0.03, SRP area and mass become 1, and yet estimate_srp
  // stays false; this reset also gives a new id.
  CHECK_EQ(fit.current_estimate().force_properties.srp_coefficient, 0.03);
  CHECK_EQ(fit.current_estimate().force_properties.srp_area, 1.0);
  CHECK_EQ(fit.current_estimate().force_properties.mass, 1.0);
  CHECK(fit.current_estimate().id != first);
  // Asking for osculating output raises a fault.
  CHECK(!fault_of([&] { fit.set_output_type(KeplerianType::Osculating); }).empty());
}

// Last: it poisons the process's lock for good.
void a_fault_under_the_engine_lock_poisons_it_for_every_later_holder() {
  { detail::SaalBlsGuard first; }  // an ordinary holder leaves it usable
  { detail::SaalBlsGuard again; }
  // A fault raised while a guard is held poisons the lock, whereas the two plain scopes before it
  // leave the lock usable.
  CHECK(!fault_of([] {
            detail::SaalBlsGuard holder;
            raise_fault("a fault while the engine work runs");
          }).empty());
  // From then on, every new guard faults with the poisoned message as it is built, and the repeat
  // shows that the state does not clear.
  CHECK_EQ(fault_of([] { detail::SaalBlsGuard later; }), std::string("saal bls lock poisoned"));
  CHECK_EQ(fault_of([] { detail::SaalBlsGuard later; }), std::string("saal bls lock poisoned"));
}

}  // namespace

// Runs each test in turn and returns the summary from check::finish. The lock test must stay at
// the end because any guard made after it would fault.
int main() {
  perturbed_satellites_come_in_parameter_order_with_their_steps();
  a_perturbed_element_moves_only_its_equinoctial_element();
  a_zero_correction_gives_the_sgp4_elements_at_the_epoch_in_teme();
  the_srp_correction_follows_the_drag_correction();
  a_short_correction_is_the_index_fault();
  satellite_copies_need_a_propagator_with_a_tle();
  a_clone_carries_the_epoch_passed_and_leaves_the_source_alone();
  measured_values_need_their_noise_and_predictions_do_not();
  right_ascension_residuals_and_differences_wrap();
  covariance_elements_are_column_major_and_bounded();
  reset_starts_zero_coefficients_from_the_defaults();
  a_fault_under_the_engine_lock_poisons_it_for_every_later_holder();
  return check::finish("test_fit");
}
