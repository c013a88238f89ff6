// An observation collection: observations made at one instant from one observer position,
// described as a field of view (common epoch and observer position, mean line of sight and the
// field's angular size), with the satellites that could be in it, the observation that best
// matches one satellite, and the one-to-one assignment of its observations to the members of a
// constellation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"
#include "estimation/collection_association_report.hpp"
#include "estimation/observation.hpp"
#include "estimation/observation_association.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {

class Constellation;
class Satellite;

// The smallest half-angle (degrees) of the field the visibility test accepts: a collection of
// one observation has a field of 0 degrees.
inline constexpr double kMinimumVisibilityHalfAngle = 1.0;

struct ObservationCollection {
  std::string id;                         // random version-4 UUID
  std::vector<Observation> observations;  // in the order given
  Epoch epoch;                            // of the first observation
  CartesianVector sensor_position;        // km, TEME: the first observation's observer
  // The arithmetic mean of the observations' unit lines of sight; not normalised.
  CartesianVector sensor_direction;
  // Twice the largest angle (degrees) between a unit line of sight and sensor_direction.
  double field_of_view = 0.0;

  // A collection of `observations`. Each observation's unit line of sight comes from its
  // current right ascension and declination (not the direction stored at its construction).
  // Every observation, the first included, must have exactly the first one's observer position
  // (a NaN component never matches) and then exactly its day count and time system. Errors
  // (kind Value), the first met: "No observations provided", "Observer positions do not
  // match", "Observation epochs do not match". Logs the new collection at debug level.
  static Result<ObservationCollection> create(std::vector<Observation> observations);

  // `observations` split into collections by (epoch, sensor id): one group per exact day count,
  // time system and sensor id, each keeping the input order. Groups whose observers differ
  // cannot form a collection and are left out without a message. The order of the collections
  // is not defined. Never fails.
  static std::vector<ObservationCollection> get_list(const std::vector<Observation>& observations);

  // Whether a satellite at the TEME `position` (km) lies in the field: the angle at
  // sensor_position between it and sensor_direction is at most half the field, and at least
  // kMinimumVisibilityHalfAngle. A position on sensor_position (or a zero direction) has the
  // angle 0; a cosine that rounds beyond [-1, 1] is clamped, so a satellite on the line of sight
  // is visible; an angle that is not a number never is.
  bool is_visible(const CartesianVector& position) const;

  // Whether the satellite's SGP4 state at the epoch (its cached ephemeris is not used) lies in
  // the field. False without a propagator or when SGP4 fails. Raises the fault exception for a
  // propagator without a TLE.
  bool get_visibility(const Satellite& satellite) const;

  // For a satellite in the field (as get_visibility), the association (5/50/500 km tiers, under
  // the satellite's id) of the observation with the smallest residual range; the first of equal
  // ranges wins. Absent when the satellite is not in the field or no observation associates.
  std::optional<ObservationAssociation> get_association(const Satellite& satellite) const;

  // The one-to-one assignment of the observations to the members of `satellites` in the field:
  //  1. each member's state at the epoch, once: its cached ephemeris when it covers the epoch,
  //     else SGP4; members without a state take no part;
  //  2. candidates, per observation in order: first the member named by its
  //     observed_satellite_id when that member is in the field, then every other member in the
  //     field; each graded with the 5/50/500 km tiers under the member's key;
  //  3. three passes (High, Medium, Low): the level's candidates whose observation and
  //     satellite are both still free, stably sorted by residual range, taken greedily; a
  //     satellite taken at Medium or Low is also named as moving.
  // Raises the fault exception for a member whose propagator holds no TLE. Only reads the
  // collection and the constellation, so it may run for many collections at once.
  CollectionAssociationReport get_association_report(const Constellation& satellites) const;

  // The two halves of get_association_report, for callers that gather the members in the
  // field of many collections at once.

  // A member in the field with its state at the collection epoch; the key is the member's
  // constellation key, which outlives the report.
  struct FieldMember {
    const std::string* key;
    CartesianState state;
  };

  // The satellite's state at the epoch as the report takes it (step 1 above) when it lies in
  // the field; absent otherwise. Raises the fault exception for a propagator without a TLE.
  std::optional<CartesianState> state_in_field(const Satellite& satellite) const;

  // Steps 2 and 3 above for the members in the field, listed in the constellation's order.
  CollectionAssociationReport report_from_field(const std::vector<FieldMember>& in_field) const;
};

}  // namespace selvarin
