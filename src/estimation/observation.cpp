#include "estimation/observation.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "bodies/constellation.hpp"
#include "bodies/satellite.hpp"
#include "elements/angles.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/obs.hpp"
#include "saal/src/satellite.hpp"
#include "saal/src/sensor.hpp"
#include "support/log.hpp"
#include "support/pool.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

constexpr std::string_view kLogTarget = "selvarin::estimation::observation";

// Angular and angular-rate noise of a record whose sensor does not give both of its two values
// (degrees, degrees per second).
constexpr double kDefaultAngularNoise = 0.002;
constexpr double kDefaultAngularRateNoise = 0.002;
// Range (km) given to an azimuth / elevation record without one: only the direction of the
// point it places on the line of sight is used.
constexpr double kRangePlaceholder = 1.0;

// The record's range as a measurement. Types 5, 8 and 9 may leave the range field blank, which
// the engine gives back as 0: a range of exactly 0 there is no range (it would put the
// satellite on the sensor).
std::optional<double> measured_range(const saal::obs::ParsedB3& r) {
  const bool optional_field =
      r.observation_type == 5 || r.observation_type == 8 || r.observation_type == 9;
  if (optional_field && r.range && *r.range == 0.0) return std::nullopt;
  return r.range;
}

// Empties the engine's observation store and then its sensor store when the read-back leaves,
// whichever way it leaves, unless `finish` has already done it.
class EngineStores {
 public:
  EngineStores() = default;
  EngineStores(const EngineStores&) = delete;
  EngineStores& operator=(const EngineStores&) = delete;
  ~EngineStores() {
    if (!emptied_) {
      // Errors of the emptying are dropped: the first error (or the fault) is what the
      // caller gets.
      try {
        saal::obs::clear();
        (void)saal::sensor::clear();
      } catch (...) {
      }
    }
  }

  // Empties both stores; the error of the sensor store's emptying (the observation store's
  // status is not looked at).
  Result<void> finish() {
    emptied_ = true;
    saal::obs::clear();
    return saal::sensor::clear();
  }

 private:
  bool emptied_ = false;
};

// An engine error as the import reports it: the text unchanged, of the value kind.
Error import_error(Error error) { return Error::value(std::move(error.message)); }

// Held by an import from its first load to the emptying of both stores, so that no other
// import loads, reads or empties them meanwhile. That span calls only the engine: it runs no
// Python code and logs nothing, so a thread that waits here holding the interpreter lock never
// waits for one that needs that lock (or a logging lock) to leave.
std::mutex g_stores_mutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);  // usable while the process exits


// What an import reads back from the engine's stores, which are empty again by then.
struct StoredFiles {
  std::vector<saal::obs::ParsedB3> records;
  std::vector<saal::sensor::ParsedSensor> sensors;
  Result<void> emptied;  // the error of the sensor store's emptying
};

// Loads both files (sensors first), reads every record and sensor back as plain values and
// empties both stores, all under the stores' lock; the caller walks the values afterwards, when
// logging and conversions can no longer let another import in between.
Result<StoredFiles> load_and_read_back(const std::string& sensor_file,
                                       const std::string& observation_file) {
  const std::lock_guard lock(g_stores_mutex);
  EngineStores stores;
  if (auto loaded = saal::sensor::load_file(sensor_file); !loaded) {
    return import_error(std::move(loaded).error());
  }
  if (auto loaded = saal::obs::load_file(observation_file); !loaded) {
    return import_error(std::move(loaded).error());
  }
  Result<std::vector<saal::obs::ParsedB3>> records = saal::obs::parse_all();
  if (!records) return import_error(std::move(records).error());
  Result<std::vector<saal::sensor::ParsedSensor>> sensors = saal::sensor::parse_all();
  if (!sensors) return import_error(std::move(sensors).error());
  return StoredFiles{std::move(records).value(), std::move(sensors).value(), stores.finish()};
}

// The root sum square of a pair of optional noises, or `fallback` unless both are present.
double combined_noise(const std::optional<double>& a, const std::optional<double>& b,
                      double fallback) {
  return a && b ? std::sqrt(*a * *a + *b * *b) : fallback;
}

std::string debug_form(const std::optional<double>& value) {
  return value ? "Some(" + text::shortest(*value) + ")" : "None";
}

// The line of sight of one record as TEME angles with their optional rates.
struct LineOfSight {
  double right_ascension = 0.0;  // degrees
  double declination = 0.0;      // degrees
  std::optional<double> right_ascension_rate, declination_rate;  // degrees per second
  double angular_noise = kDefaultAngularNoise;
  double angular_rate_noise = kDefaultAngularRateNoise;
};

// Right ascension and declination of an equatorial record in TEME. Code 0 or less is of date
// (the mean equator and equinox of the epoch); 1 or more names the mean equinox.
LineOfSight equatorial_line_of_sight(const saal::obs::ParsedB3& r, double t) {
  if (!r.equinox) raise_fault("right ascension / declination record without an equinox code");
  LineOfSight los;
  const auto [ra, dec] =
      *r.equinox <= 0
          ? saal::astro::rotate_ra_dec(saal::astro::kMeanOfDateToTeme, t, *r.right_ascension,
                                       *r.declination, t)
          : saal::astro::topo_meme_to_teme(*r.equinox, t, *r.right_ascension, *r.declination);
  los.right_ascension = ra;
  los.declination = dec;
  return los;
}

// TEME right ascension and declination (and their rates when the record has both angle rates)
// of an azimuth / elevation record seen from the site at `lla`: the point the horizon values
// place on the line of sight, then its topocentric view from the site.
LineOfSight horizon_line_of_sight(const saal::obs::ParsedB3& r,
                                  const saal::sensor::ParsedSensor& s,
                                  const saal::astro::Geodetic& lla, const Epoch& epoch) {
  namespace topo = saal::astro::topo;
  const double t = epoch.days_since_1950;
  const double local_sidereal_angle = lla[1] * kRadiansPerDegree + epoch.get_gst();
  const saal::astro::Vector site = saal::astro::lla_to_teme(lla, t);
  // A range of 0 places no point off the site, so it takes the placeholder too: only the
  // direction is used.
  const double range = r.range && *r.range > 0.0 ? *r.range : kRangePlaceholder;
  const saal::astro::Horizon horizon{range,
                                     *r.azimuth,
                                     *r.elevation,
                                     r.range_rate.value_or(0.0),
                                     r.azimuth_rate.value_or(0.0),
                                     r.elevation_rate.value_or(0.0)};
  Result<saal::astro::State> target =
      saal::astro::horizon_to_teme(site, horizon, local_sidereal_angle, lla[0]);
  if (!target) raise_fault(std::move(target).error().message);
  Result<saal::astro::Topocentric> view =
      saal::astro::teme_to_topo(local_sidereal_angle, lla[0], site, target.value());
  if (!view) raise_fault(std::move(view).error().message);
  const saal::astro::Topocentric& c = view.value();
  LineOfSight los;
  los.right_ascension = c[topo::kRightAscension];
  los.declination = c[topo::kDeclination];
  if (r.elevation_rate && r.azimuth_rate) {
    los.right_ascension_rate = c[topo::kRightAscensionRate];
    los.declination_rate = c[topo::kDeclinationRate];
  }
  los.angular_noise = combined_noise(s.angular_noise_1, s.angular_noise_2, kDefaultAngularNoise);
  los.angular_rate_noise =
      combined_noise(s.angular_rate_noise_1, s.angular_rate_noise_2, kDefaultAngularRateNoise);
  return los;
}

// The observation of one record at the observer's geodetic position; the record has an
// observer position and its sensor is known.
Observation observation_of(const saal::obs::ParsedB3& r, const saal::sensor::ParsedSensor& s,
                           const saal::astro::Geodetic& lla) {
  const Epoch epoch{r.epoch, TimeSystem::UTC};
  const double t = epoch.days_since_1950;
  LineOfSight los;
  if (r.right_ascension && r.declination) {
    los = equatorial_line_of_sight(r, t);
  } else if (r.azimuth && r.elevation) {
    los = horizon_line_of_sight(r, s, lla, epoch);
  }
  log::debug(kLogTarget, "Set right ascension to {:.6f} \u00b1 {:.6f} deg", los.right_ascension,
             los.angular_noise);
  log::debug(kLogTarget, "Set declination to {:.6f} \u00b1 {:.6f} deg", los.declination,
             los.angular_noise);

  Sensor sensor;
  sensor.id = std::to_string(s.sensor_number);
  sensor.name = s.description;
  sensor.angular_noise = los.angular_noise;
  TopocentricElements elements(los.right_ascension, los.declination);
  if (const std::optional<double> range = measured_range(r); range && s.range_noise) {
    elements.range = range;
    sensor.range_noise = s.range_noise;
    log::debug(kLogTarget, "Set range to {:.3f} \u00b1 {:.3f} km", *range, *s.range_noise);
  }
  if (r.range_rate && s.range_rate_noise) {
    elements.range_rate = r.range_rate;
    sensor.range_rate_noise = s.range_rate_noise;
    log::debug(kLogTarget, "Set range rate to {:.3f} \u00b1 {:.3f} km/s", *r.range_rate,
               *s.range_rate_noise);
  }
  if (los.right_ascension_rate) {
    log::debug(kLogTarget, "Set right ascension rate to {} \u00b1 {:.3f} deg/s",
               debug_form(los.right_ascension_rate), los.angular_rate_noise);
    log::debug(kLogTarget, "Set declination rate to {} \u00b1 {:.3f} deg/s",
               debug_form(los.declination_rate), los.angular_rate_noise);
    elements.right_ascension_rate = los.right_ascension_rate;
    elements.declination_rate = los.declination_rate;
    sensor.angular_rate_noise = los.angular_rate_noise;
  }
  const CartesianVector observer = CartesianVector::from_array(saal::astro::lla_to_teme(lla, t));
  Observation observation = Observation::create(std::move(sensor), epoch, std::move(elements),
                                                observer);
  observation.observed_satellite_id = std::to_string(r.satellite_number);
  return observation;
}

}  // namespace

Result<std::vector<Observation>> Observation::from_saal_files(const std::string& sensor_file,
                                                              const std::string& observation_file) {
  Result<StoredFiles> stored = load_and_read_back(sensor_file, observation_file);
  if (!stored) return std::move(stored).error();
  // A later sensor of the same number replaces the earlier one.
  std::unordered_map<std::int32_t, const saal::sensor::ParsedSensor*> table;
  for (const saal::sensor::ParsedSensor& s : stored.value().sensors) table[s.sensor_number] = &s;

  std::vector<Observation> observations;
  for (const saal::obs::ParsedB3& r : stored.value().records) {
    const auto found = table.find(r.sensor_number);
    if (found == table.end()) {
      log::warning(kLogTarget, "Skipping observation from tracked sensor {}", r.sensor_number);
      continue;
    }
    if (!r.observer_position) {
      log::warning(kLogTarget, "Skipping observation from sensor {} with missing position",
                   r.sensor_number);
      continue;
    }
    log::debug(kLogTarget, "Processing type {} observation from sensor {}", r.observation_type,
               r.sensor_number);
    Result<saal::astro::Geodetic> lla = saal::astro::efg_to_lla(*r.observer_position);
    if (!lla) return import_error(std::move(lla).error());
    observations.push_back(observation_of(r, *found->second, lla.value()));
  }
  // The stores were emptied before the walk; an error of that emptying comes after the walk's.
  if (!stored.value().emptied) return import_error(std::move(stored.value().emptied).error());
  return observations;
}

Observation Observation::create(Sensor sensor, const Epoch& epoch,
                                TopocentricElements observed_teme_topocentric,
                                const CartesianVector& observer_teme_position) {
  const double gst = epoch.to_fk5_greenwich_angle();
  const GeodeticPosition geodetic = GeodeticPosition::from_array(
      saal::astro::gst_teme_to_lla(observer_teme_position.to_array(), gst));
  Observation observation;
  observation.sensor = std::move(sensor);
  observation.epoch = epoch;
  observation.observed_teme_topocentric = std::move(observed_teme_topocentric);
  observation.observer_teme_position = observer_teme_position;
  observation.id = uuid::v4();
  observation.observer_geodetic_position = geodetic;
  observation.local_sidereal_angle = gst + geodetic.longitude * kRadiansPerDegree;
  return observation;
}

void Observation::set_right_ascension(double value) {
  observed_teme_topocentric.set_angles_keeping_direction(value, declination());
}

void Observation::set_declination(double value) {
  observed_teme_topocentric.set_angles_keeping_direction(right_ascension(), value);
}

namespace {

// The pseudo-position of an observation that carries a direction only: the point of the line
// of sight at the predicted distance, so that a residual measures the angular miss alone.
CartesianVector line_of_sight_point(const Observation& observation,
                                    const CartesianState& predicted) {
  const CartesianVector& site = observation.observer_teme_position;
  const CartesianVector& u = observation.observed_teme_topocentric.observed_direction();
  const double d = predicted.position.distance(site);
  return CartesianVector{site.x + d * u.x, site.y + d * u.y, site.z + d * u.z};
}

}  // namespace

ObservationResidual Observation::get_residual_from_state(const CartesianState& predicted) const {
  const CartesianVector seen = line_of_sight_point(*this, predicted);
  const saal::satellite::State primary = predicted.to_array();
  const saal::satellite::State secondary{seen.x,
                                         seen.y,
                                         seen.z,
                                         predicted.velocity.x,
                                         predicted.velocity.y,
                                         predicted.velocity.z};
  return ObservationResidual::from_relative_array(
      saal::satellite::get_relative_array(primary, secondary, epoch.days_since_1950, 1));
}

namespace {

// The association of `observation` with the state under `key`, graded with `tiers`, or none.
// Most states lie far off the line of sight: those are dropped on their miss alone (the range
// of the residual, up to rounding), before the engine works out the whole residual. The margin
// covers the rounding by which the two ways of computing the range may differ.
std::optional<ObservationAssociation> graded(const Observation& observation,
                                             const std::string& key,
                                             const CartesianState& predicted,
                                             const ConfidenceTiers& tiers) {
  const double miss = line_of_sight_point(observation, predicted).distance(predicted.position);
  if (miss > tiers.low * (1.0 + 1e-9)) return std::nullopt;
  const ObservationResidual residual = observation.get_residual_from_state(predicted);
  const std::optional<AssociationConfidence> level = grade_residual_range(residual.range, tiers);
  if (!level) return std::nullopt;
  return ObservationAssociation{observation.id, key, residual, *level};
}

}  // namespace

std::optional<ObservationAssociation> Observation::get_association_from_state(
    const std::string& satellite_id, const CartesianState& predicted) const {
  return graded(*this, satellite_id, predicted, kSatelliteTiers);
}

std::optional<ObservationResidual> Observation::get_residual(const Satellite& satellite) const {
  const std::optional<CartesianState> predicted = satellite.get_propagated_state(epoch);
  if (!predicted) return std::nullopt;
  return get_residual_from_state(*predicted);
}

std::optional<ObservationAssociation> Observation::get_association(
    const Satellite& satellite) const {
  const std::optional<CartesianState> predicted = satellite.get_propagated_state(epoch);
  if (!predicted) return std::nullopt;
  return get_association_from_state(satellite.id, *predicted);
}

namespace {

// Adds the association of `observation` with the keyed state to `kept` when it grades within
// kConstellationTiers.
void grade_into(const Observation& observation, const std::string& key,
                const std::optional<CartesianState>& predicted,
                std::vector<ObservationAssociation>& kept) {
  if (!predicted) return;
  if (std::optional<ObservationAssociation> association =
          graded(observation, key, *predicted, kConstellationTiers)) {
    kept.push_back(std::move(*association));
  }
}

// Enough work per block to outweigh a task, and blocks enough to share among the threads.
constexpr std::size_t kStatesPerBlock = 128;

// grade_range(begin, end, kept) for consecutive blocks of [0, count) on the pool, each
// block's kept associations (usually none, so nothing is held per state) joined in block order.
template <class GradeRange>
std::vector<ObservationAssociation> graded_in_blocks(std::size_t count, GradeRange&& grade_range) {
  const std::vector<std::vector<ObservationAssociation>> blocks = pool::parallel_map(
      (count + kStatesPerBlock - 1) / kStatesPerBlock, [&](std::size_t block) {
        std::vector<ObservationAssociation> kept;
        grade_range(block * kStatesPerBlock, std::min(count, (block + 1) * kStatesPerBlock), kept);
        return kept;
      });
  std::vector<ObservationAssociation> all;
  for (const std::vector<ObservationAssociation>& block : blocks) {
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

}  // namespace

std::vector<ObservationAssociation> Observation::get_associations_from_states(
    const std::vector<KeyedState>& states) const {
  return graded_in_blocks(states.size(), [&](std::size_t begin, std::size_t end, auto& kept) {
    for (std::size_t i = begin; i < end; ++i) {
      grade_into(*this, states[i].first, states[i].second, kept);
    }
  });
}

std::vector<ObservationAssociation> Observation::get_associations(
    const Constellation& constellation) const {
  // Storage order: the members, and the element sets they were built with, lie in memory in
  // about that order. What a propagation reads of a member sits a few cache lines into it, so
  // it is asked for a few members ahead. (The associations' order is not defined either way.)
  const std::span<const DenseTextMap<Satellite>::Entry> members = constellation.satellites.stored();
  return graded_in_blocks(members.size(), [&](std::size_t begin, std::size_t end, auto& kept) {
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) members[i + kAhead].second.prefetch_propagation();
      const auto& [key, satellite] = members[i];
      grade_into(*this, key, satellite.get_propagated_state(epoch), kept);
    }
  });
}

// The forking thread holds the lock across a fork, so that a child never starts with stores
// that hold another thread's import, nor with the lock held by a thread it does not have. It
// waits only for an import in progress to leave the span, and the span needs nothing the
// forking thread may hold meanwhile: not the interpreter lock, nor the logging locks Python
// takes before a fork, nor the engine's store locks, which are taken after this one. (The
// child's thread may unlock it: a plain mutex does not check its owner.)
void lock_observation_imports_for_fork() { g_stores_mutex.lock(); }
void unlock_observation_imports_after_fork() { g_stores_mutex.unlock(); }

}  // namespace selvarin
