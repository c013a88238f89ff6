#include "estimation/observation_collection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bodies/constellation.hpp"
#include "bodies/satellite.hpp"
#include "elements/angles.hpp"
#include "elements/spherical_vector.hpp"
#include "support/log.hpp"
#include "support/seeded_hash.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

constexpr const char* kLogTarget = "selvarin::estimation::observation_collection";

// The field's half-angle is half its full angle.
constexpr double kHalfFieldFactor = 0.5;

// The unit line of sight of the observation's current angles (degrees).
CartesianVector line_of_sight(const Observation& observation) {
  return SphericalVector{1.0, observation.right_ascension(), observation.declination()}
      .to_cartesian();
}

bool same_position(const CartesianVector& a, const CartesianVector& b) {
  // Exact comparison: a NaN component never matches, not even itself.
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool same_epoch(const Epoch& a, const Epoch& b) {
  return a.days_since_1950 == b.days_since_1950 && a.time_system == b.time_system;
}

// The grouping key of get_list: observations at one exact epoch seen by one sensor.
struct GroupKey {
  Epoch epoch;
  std::string sensor_id;
  std::string epoch_text;  // the epoch text, which the hash is built from
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept {
    const SeededHash hash;
    // Equal day counts give equal texts, so equal keys hash alike.
    return hash(key.epoch_text) ^ (hash(key.sensor_id) * 0x9e3779b97f4a7c15ULL);
  }
};

struct GroupKeyEqual {
  bool operator()(const GroupKey& a, const GroupKey& b) const noexcept {
    return same_epoch(a.epoch, b.epoch) && a.sensor_id == b.sensor_id;
  }
};

// Text sets hashed like the project's text maps (their order is not defined either).
using TextSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

// A report candidate: the association of one observation with one member.
struct Candidate {
  const std::string* observation_id;
  ObservationAssociation association;
};

}  // namespace

Result<ObservationCollection> ObservationCollection::create(std::vector<Observation> observations) {
  if (observations.empty()) return Error::value("No observations provided");
  const CartesianVector reference_position = observations.front().observer_teme_position;
  const Epoch reference_epoch = observations.front().epoch;
  std::vector<CartesianVector> directions;
  directions.reserve(observations.size());
  // The first observation is checked too, so NaN values fail even a collection of one.
  for (const Observation& observation : observations) {
    if (!same_position(observation.observer_teme_position, reference_position)) {
      return Error::value("Observer positions do not match");
    }
    if (!same_epoch(observation.epoch, reference_epoch)) {
      return Error::value("Observation epochs do not match");
    }
    directions.push_back(line_of_sight(observation));
  }
  const double n = static_cast<double>(directions.size());
  CartesianVector sum;
  for (const CartesianVector& u : directions) sum = sum + u;
  const CartesianVector mean{sum.x / n, sum.y / n, sum.z / n};
  // The field is measured against the mean vector itself, which is shorter than a unit vector:
  // two lines of sight 10 degrees apart make a field of 2 acos(cos^2 5deg), about 14.1 degrees.
  double half_angle = 0.0;
  for (const CartesianVector& u : directions) {
    const double c = std::min(std::max(u.dot(mean), -1.0), 1.0);
    const double angle = std::acos(c) * kDegreesPerRadian;
    if (angle > half_angle) half_angle = angle;  // false for NaN: passed over
  }

  ObservationCollection collection;
  collection.id = uuid::v4();
  collection.epoch = reference_epoch;
  collection.sensor_position = reference_position;
  collection.sensor_direction = mean;
  collection.field_of_view = 2.0 * half_angle;
  collection.observations = std::move(observations);
  if (log::enabled(log::Level::Debug)) {
    log::debug(kLogTarget, "Created ObservationCollection with {} observations at {} in a {} deg "
               "field-of-view",
               collection.observations.size(), collection.epoch.to_iso(),
               text::shortest(collection.field_of_view));
  }
  return collection;
}

std::vector<ObservationCollection> ObservationCollection::get_list(
    const std::vector<Observation>& observations) {
  std::unordered_map<GroupKey, std::vector<Observation>, GroupKeyHash, GroupKeyEqual> groups;
  for (const Observation& observation : observations) {
    // A day count that is not a number equals no other, so its observation could only form a
    // collection of its own, which fails on its epoch; left out here, where it cannot be a key.
    if (std::isnan(observation.epoch.days_since_1950)) continue;
    GroupKey key{observation.epoch, observation.sensor.id, observation.epoch.to_iso()};
    groups[std::move(key)].push_back(observation);
  }
  std::vector<ObservationCollection> collections;
  collections.reserve(groups.size());
  for (auto& [key, members] : groups) {
    Result<ObservationCollection> collection = create(std::move(members));
    if (collection) collections.push_back(std::move(collection).value());
  }
  return collections;
}

bool ObservationCollection::is_visible(const CartesianVector& position) const {
  // angle() is 0 when either vector has length 0 and clamps the cosine, so that rounding never
  // turns a satellite on the line of sight into a NaN angle.
  const double angle = (position - sensor_position).angle(sensor_direction) * kDegreesPerRadian;
  const double half = kHalfFieldFactor * field_of_view;
  // A field that is not a number gives the smallest limit.
  const double limit = half >= kMinimumVisibilityHalfAngle ? half : kMinimumVisibilityHalfAngle;
  return angle <= limit;  // false for a NaN angle
}

bool ObservationCollection::get_visibility(const Satellite& satellite) const {
  const std::optional<CartesianState> state = satellite.get_propagated_state(epoch);
  return state && is_visible(state->position);
}

std::optional<ObservationAssociation> ObservationCollection::get_association(
    const Satellite& satellite) const {
  // Every observation has the collection's epoch, so one SGP4 state serves them all.
  const std::optional<CartesianState> state = satellite.get_propagated_state(epoch);
  if (!state || !is_visible(state->position)) return std::nullopt;
  std::optional<ObservationAssociation> best;
  for (const Observation& observation : observations) {
    std::optional<ObservationAssociation> association =
        observation.get_association_from_state(satellite.id, *state);
    // Strictly smaller: the first of equal ranges stays.
    if (association && (!best || association->residual.range < best->residual.range)) {
      best = std::move(association);
    }
  }
  return best;
}

std::optional<CartesianState> ObservationCollection::state_in_field(
    const Satellite& satellite) const {
  std::optional<CartesianState> state = satellite.interpolate_state_at_epoch(epoch);
  if (!state || !is_visible(state->position)) return std::nullopt;
  return state;
}

CollectionAssociationReport ObservationCollection::get_association_report(
    const Constellation& satellites) const {
  // Each member's state once: every use below is at the collection epoch and would give the
  // same state again.
  std::vector<FieldMember> in_field;
  for (const auto& [key, satellite] : satellites.satellites) {
    if (std::optional<CartesianState> state = state_in_field(satellite)) {
      in_field.push_back({&key, *state});
    }
  }
  return report_from_field(in_field);
}

CollectionAssociationReport ObservationCollection::report_from_field(
    const std::vector<FieldMember>& in_field) const {
  std::vector<Candidate> candidates;
  for (const Observation& observation : observations) {
    const std::optional<std::string>& named = observation.observed_satellite_id;
    const FieldMember* attributed = nullptr;
    if (named) {
      for (const FieldMember& member : in_field) {
        if (*member.key == *named) {
          attributed = &member;
          break;
        }
      }
    }
    // The attributed member is tried first and only once: a miss beyond the tiers is not
    // retried among the others.
    if (attributed) {
      if (auto association = observation.get_association_from_state(*named, attributed->state)) {
        candidates.push_back({&observation.id, std::move(*association)});
      }
    }
    for (const FieldMember& member : in_field) {
      if (named && *member.key == *named) continue;
      if (auto association = observation.get_association_from_state(*member.key, member.state)) {
        candidates.push_back({&observation.id, std::move(*association)});
      }
    }
  }

  CollectionAssociationReport report;
  report.collection_id = id;
  TextSet assigned_observations;
  TextSet assigned_satellites;
  TextSet moving;
  std::vector<const Candidate*> pass;
  for (const AssociationConfidence level :
       {AssociationConfidence::High, AssociationConfidence::Medium, AssociationConfidence::Low}) {
    pass.clear();
    for (const Candidate& candidate : candidates) {
      if (candidate.association.confidence == level &&
          !assigned_observations.contains(*candidate.observation_id) &&
          !assigned_satellites.contains(candidate.association.satellite_id)) {
        pass.push_back(&candidate);
      }
    }
    std::stable_sort(pass.begin(), pass.end(), [](const Candidate* a, const Candidate* b) {
      return a->association.residual.range < b->association.residual.range;
    });
    for (const Candidate* candidate : pass) {
      const std::string& satellite_id = candidate->association.satellite_id;
      if (assigned_observations.contains(*candidate->observation_id) ||
          assigned_satellites.contains(satellite_id)) {
        continue;
      }
      assigned_observations.insert(*candidate->observation_id);
      assigned_satellites.insert(satellite_id);
      if (level != AssociationConfidence::High) moving.insert(satellite_id);
      report.associations.push_back(candidate->association);
    }
  }
  for (const Observation& observation : observations) {
    if (!assigned_observations.contains(observation.id)) {
      report.orphan_observations.push_back(observation);
    }
  }
  report.moving_satellite_ids.assign(moving.begin(), moving.end());
  return report;
}

}  // namespace selvarin
