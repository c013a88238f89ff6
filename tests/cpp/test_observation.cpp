// Observations: the confidence tiers at their exact bounds, the residual's pseudo-position, the
// derived observer values and the association of keyed states on the worker pool.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "elements/angles.hpp"
#include "estimation/observation.hpp"
#include "saal/src/astro.hpp"

namespace {

using selvarin::AssociationConfidence;
using selvarin::CartesianState;
using selvarin::CartesianVector;
using selvarin::ConfidenceTiers;
using selvarin::Epoch;
using selvarin::KeyedState;
using selvarin::Observation;
using selvarin::ObservationAssociation;
using selvarin::Sensor;
using selvarin::TimeSystem;
using selvarin::TopocentricElements;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every observation and predicted state below uses this one UTC epoch.
const Epoch kEpoch{27000.25, TimeSystem::UTC};

// The level of `range` as a small integer: 0 High, 1 Medium, 2 Low, -1 no association.
int level(double range, const ConfidenceTiers& tiers) {
  const std::optional<AssociationConfidence> graded = selvarin::grade_residual_range(range, tiers);
  // An empty grade means no tier accepts the range, and it becomes -1 so the table rows can
  // compare plain integers.
  return graded ? static_cast<int>(*graded) : -1;
}

// An observer on the x axis looking along +y at right ascension 90, declination 0.
Observation looking_along_y() {
  // The observer sits 6378.135 km out on the x axis, and right ascension 90 with declination 0 is
  // the +y direction, so the line of sight runs parallel to +y from the observer.
  return Observation::create(Sensor::create(0.001).value_or_throw(), kEpoch,
                             TopocentricElements(90.0, 0.0), CartesianVector{6378.135, 0.0, 0.0});
}

// A predicted state `d` km from the observer along +y, turned by `turn` degrees towards +z,
// moving along +y at 7.5 km/s.
CartesianState seen_at(double d, double turn) {
  const double t = turn * selvarin::kRadiansPerDegree;
  // The position is the observer plus d times (0, cos t, sin t), so it is exactly d km from the
  // observer. With turn 0 and d 1200 it is (6378.135, 1200, 0), right on the line of sight.
  return CartesianState{kEpoch,
                        CartesianVector{6378.135, d * std::cos(t), d * std::sin(t)},
                        CartesianVector{0.0, 7.5, 0.0}, selvarin::ReferenceFrame::TEME};
}

// The turn (degrees) that puts the line of sight `range` km off the predicted position at `d`.
double turn_for(double range, double d) {
  // Inverts the chord length range = 2 d sin(turn / 2). For range 3 and d 1500 the turn is 2
  // asin(0.001), about 0.1146 degrees. Ranges above 2 d would give NaN, and every caller here
  // stays far below that.
  return 2.0 * std::asin(range / (2.0 * d)) * selvarin::kDegreesPerRadian;
}

// --- the confidence tiers -------------------------------------------------------------------

void each_bound_is_exclusive_in_both_tier_sets() {
  struct Case {
    double range;
    int one;     // with one satellite: 5/50/500 km
    int many;    // over a constellation: 1/10/100 km
  };
  // This is the largest double below 1.0, so its row tests the first constellation bound from
  // beneath.
  const double below = [] { return std::nextafter(1.0, 0.0); }();
  // Each bound is exclusive, so a range exactly at it falls to the next tier. For one satellite
  // 5.0 is Medium while just below 5.0 is High, and 500 gets no association at all. Infinity and
  // NaN grade to nothing in both sets.
  const Case cases[] = {
      {0.0, 0, 0},
      {below, 0, 0},
      {1.0, 0, 1},
      {3.0, 0, 1},
      {std::nextafter(5.0, 0.0), 0, 1},
      {5.0, 1, 1},
      {std::nextafter(10.0, 0.0), 1, 1},
      {10.0, 1, 2},
      {30.0, 1, 2},
      {std::nextafter(50.0, 0.0), 1, 2},
      {50.0, 2, 2},
      {std::nextafter(100.0, 0.0), 2, 2},
      {100.0, 2, -1},
      {300.0, 2, -1},
      {std::nextafter(500.0, 0.0), 2, -1},
      {500.0, -1, -1},
      {std::numeric_limits<double>::infinity(), -1, -1},
      {kNaN, -1, -1},
  };
  for (const Case& c : cases) {
    CHECK_EQ(level(c.range, selvarin::kSatelliteTiers), c.one);
    CHECK_EQ(level(c.range, selvarin::kConstellationTiers), c.many);
    // Grades again only to print the range on a mismatch, since the two checks above compare
    // levels alone.
    if (level(c.range, selvarin::kSatelliteTiers) != c.one ||
        level(c.range, selvarin::kConstellationTiers) != c.many) {
      std::fprintf(stderr, "  at range %.17g\n", c.range);
    }
  }
}

// --- construction -----------------------------------------------------------------------------

void construction_derives_the_observer_geodetic_position_and_sidereal_angle() {
  // The site starts as geodetic latitude 38.8, longitude -104.5 and altitude 1.9 km, turned into
  // TEME at the epoch, so create must invert that conversion to within 1e-9.
  const CartesianVector site = CartesianVector::from_array(
      saal::astro::lla_to_teme({38.8, -104.5, 1.9}, kEpoch.days_since_1950));
  const Observation o = Observation::create(Sensor::create(0.001).value_or_throw(), kEpoch,
                                            TopocentricElements(10.0, 20.0), site);
  const double gst = kEpoch.to_fk5_greenwich_angle();
  CHECK_NEAR(o.observer_geodetic_position.latitude, 38.8, 1e-9);
  CHECK_NEAR(o.observer_geodetic_position.longitude, -104.5, 1e-9);
  CHECK_NEAR(o.observer_geodetic_position.altitude, 1.9, 1e-9);
  // The equality is exact, so the sidereal angle must be the Greenwich angle plus the longitude in
  // radians, summed in this order with no other correction.
  CHECK_EQ(o.local_sidereal_angle,
           gst + o.observer_geodetic_position.longitude * selvarin::kRadiansPerDegree);
  CHECK(!o.observed_satellite_id.has_value());
  // Each observation gets a 36-character id, and two creations must give different ids.
  CHECK_EQ(o.id.size(), std::size_t{36});
  CHECK(o.id != looking_along_y().id);
}

void a_site_at_latitude_longitude_and_altitude_zero_is_an_ordinary_site() {
  // Latitude, longitude and altitude all 0 must not be read as an absent position. With longitude
  // 0 the local sidereal angle equals the Greenwich angle.
  const CartesianVector site = CartesianVector::from_array(
      saal::astro::lla_to_teme({0.0, 0.0, 0.0}, kEpoch.days_since_1950));
  const Observation o = Observation::create(Sensor::create(0.001).value_or_throw(), kEpoch,
                                            TopocentricElements(0.0, 0.0), site);
  CHECK_NEAR(o.observer_geodetic_position.latitude, 0.0, 1e-9);
  CHECK_NEAR(o.observer_geodetic_position.longitude, 0.0, 1e-9);
  CHECK_NEAR(o.observer_geodetic_position.altitude, 0.0, 1e-9);
  CHECK_NEAR(o.local_sidereal_angle, kEpoch.to_fk5_greenwich_angle(), 1e-12);
}

// --- residuals ----------------------------------------------------------------------------------

void the_residual_range_is_the_chord_of_the_turn() {
  const Observation o = looking_along_y();
  // The residual range is the chord between the predicted position and the point at the same
  // distance along the line of sight. For turn 3 and d 1200 that is 2400 sin(1.5 degrees), about
  // 62.83 km, and turn 0 gives 0.
  for (double turn : {0.0, 0.01, 0.5, 3.0}) {
    const double d = 1200.0;
    const double want = 2.0 * d * std::sin(turn * selvarin::kRadiansPerDegree / 2.0);
    CHECK_NEAR(o.get_residual_from_state(seen_at(d, turn)).range, want, 1e-9);
  }
}

void a_predicted_position_on_the_observer_gives_the_observer_as_pseudo_position() {
  const Observation o = looking_along_y();
  // With d 0 the vector from observer to prediction has zero length, yet every component must come
  // out 0 rather than NaN.
  const selvarin::ObservationResidual r = o.get_residual_from_state(seen_at(0.0, 0.0));
  CHECK_EQ(r.range, 0.0);
  CHECK_EQ(r.radial, 0.0);
  CHECK_EQ(r.in_track, 0.0);
  CHECK_EQ(r.cross_track, 0.0);
}

void the_measured_range_and_later_angles_change_nothing() {
  Observation o = looking_along_y();
  const CartesianState predicted = seen_at(900.0, 0.2);
  const double before = o.get_residual_from_state(predicted).range;
  // Neither a new measured range nor new angles set through set_angles_keeping_direction may move
  // the residual, which must stay exactly as before.
  o.observed_teme_topocentric.range = 40000.0;
  o.observed_teme_topocentric.set_angles_keeping_direction(10.0, -30.0);
  CHECK_EQ(o.get_residual_from_state(predicted).range, before);
}

void a_direction_that_is_not_a_number_associates_with_nothing() {
  // A NaN right ascension gives a NaN residual range. No tier accepts it, matching the NaN row of
  // the tier table.
  Observation o = Observation::create(Sensor::create(0.001).value_or_throw(), kEpoch,
                                      TopocentricElements(kNaN, 0.0),
                                      CartesianVector{6378.135, 0.0, 0.0});
  CHECK(std::isnan(o.get_residual_from_state(seen_at(900.0, 0.0)).range));
  CHECK(!o.get_association_from_state("a", seen_at(900.0, 0.0)).has_value());
  CHECK(o.get_associations_from_states({{"a", seen_at(900.0, 0.0)}}).empty());
}

// --- associations -------------------------------------------------------------------------------

void association_with_one_state_uses_the_wide_tiers() {
  const Observation o = looking_along_y();
  const double d = 1500.0;
  // Places the predicted state so that its residual range is the given value. A single state is
  // graded with the 5/50/500 km tiers: 3 is High, 30 Medium, 300 Low and 600 nothing.
  const auto at = [&](double range) { return o.get_association_from_state("sat", seen_at(d, turn_for(range, d))); };
  const std::optional<ObservationAssociation> three = at(3.0);
  CHECK(three.has_value());
  if (three) {
    CHECK(three->confidence == AssociationConfidence::High);
    CHECK_EQ(three->observation_id, o.id);
    CHECK_EQ(three->satellite_id, std::string("sat"));
  }
  CHECK(at(30.0) && at(30.0)->confidence == AssociationConfidence::Medium);
  CHECK(at(300.0) && at(300.0)->confidence == AssociationConfidence::Low);
  CHECK(!at(600.0).has_value());
}

void keyed_states_keep_their_order_and_drop_missing_and_far_ones() {
  const Observation o = looking_along_y();
  const double d = 2000.0;
  std::vector<KeyedState> states;
  std::vector<std::string> want_keys;
  std::vector<int> want_levels;
  // Many pairs, so that the pool splits them; every fifth has no state, every seventh is far.
  for (int i = 0; i < 5000; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    // Multiples of 5 carry no state and are skipped first, so i = 35 counts here rather than as a
    // far state.
    if (i % 5 == 0) {
      states.emplace_back(key, std::nullopt);
      continue;
    }
    // Many states are graded with the constellation tiers, so 150 km is past the 100 km bound and
    // dropped. Of the rest, 0.5 is High while 5.0 and 9.5 are Medium; for example i = 3 gives 0.5
    // and i = 1 gives 5.0.
    const double range = (i % 7 == 0) ? 150.0 : 0.5 + (i % 3) * 4.5;  // 0.5, 5.0 or 9.5 km
    states.emplace_back(key, seen_at(d, turn_for(range, d)));
    if (i % 7 == 0) continue;
    want_keys.push_back(key);
    want_levels.push_back(range < 1.0 ? 0 : 1);
  }
  // Of the 5000 keys, 1000 have no state and 572 are far (715 multiples of 7 less the 143 of 35),
  // so 3428 associations are expected, in input order.
  const std::vector<ObservationAssociation> got = o.get_associations_from_states(states);
  CHECK_EQ(got.size(), want_keys.size());
  // Stops at the first mismatch, so a wrong order reports one failure rather than thousands.
  bool same = got.size() == want_keys.size();
  for (std::size_t i = 0; same && i < got.size(); ++i) {
    same = got[i].satellite_id == want_keys[i] &&
           static_cast<int>(got[i].confidence) == want_levels[i] && got[i].observation_id == o.id;
  }
  CHECK(same);
}

}  // namespace

int main() {
  // Each test builds its own observations and states, so none depends on another having run first.
  each_bound_is_exclusive_in_both_tier_sets();
  construction_derives_the_observer_geodetic_position_and_sidereal_angle();
  a_site_at_latitude_longitude_and_altitude_zero_is_an_ordinary_site();
  the_residual_range_is_the_chord_of_the_turn();
  a_predicted_position_on_the_observer_gives_the_observer_as_pseudo_position();
  the_measured_range_and_later_angles_change_nothing();
  a_direction_that_is_not_a_number_associates_with_nothing();
  association_with_one_state_uses_the_wide_tiers();
  keyed_states_keep_their_order_and_drop_missing_and_far_ones();
  return check::finish("test_observation");
}
