// A constellation: an optional name and satellites under caller-chosen text keys, and every
// operation over many satellites at once. States, plot data and stepping run on the calling
// thread, one satellite after another; ephemeris generation and the screening searches run on
// the worker pool (call those with the interpreter lock released).
//
// The key is whatever the caller chose; nothing ties it to the member's id, and every keyed
// result is keyed by it. The map's iteration order is not defined, so neither is the order of
// key lists, keyed results and the member lists the screenings build.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bodies/observatory.hpp"
#include "bodies/satellite.hpp"
#include "catalogs/tle_catalog.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "elements/orbit_plot.hpp"
#include "events/events.hpp"
#include "propagation/propagation_backend.hpp"
#include "support/dense_text_map.hpp"
#include "support/result.hpp"
#include "support/seeded_hash.hpp"
#include "time/epoch.hpp"
#include "time/time_span.hpp"

namespace selvarin {

struct CollectionAssociationReport;
struct ObservationCollection;

// A result per member, under the member's key (hashing seeded per process, so no order).
template <class V>
using KeyedMap = TextMap<V>;

class Constellation {
 public:
  std::optional<std::string> name;
  // Side by side in memory, so that the passes over every member stream.
  DenseTextMap<Satellite> satellites;

  // The catalogue's TLEs as satellites under the catalogue's keys (each TLE keeps sharing its
  // engine key), named after the catalogue.
  static Constellation from_tle_catalog(TLECatalog catalog);

  // --- The map ----------------------------------------------------------------------------

  // Stores `satellite` under `key`, replacing (and dropping) an entry already there.
  void insert(std::string key, Satellite satellite);
  // A copy of the member under `key`; absent when there is none.
  std::optional<Satellite> get(const std::string& key) const;
  // A copy of the member under `key`; an error of kind Key "Invalid key: {key}" when there is
  // none.
  Result<Satellite> at(const std::string& key) const;
  // Removes the member under `key`; a missing key is not an error.
  void remove(const std::string& key);
  void clear() { satellites.clear(); }
  std::size_t count() const { return satellites.size(); }
  bool contains(const std::string& key) const { return satellites.contains(key); }
  std::vector<std::string> keys() const;

  // No accelerated backend exists; every backend choice computes on the processor.
  static bool is_gpu_available() { return false; }

  // --- States, plot data and stepping: calling thread -------------------------------------

  // Every member's SGP4 TEME state at `epoch`, absent for a member without a propagator or
  // whose propagation fails. Raises the fault exception for a propagator without a TLE.
  KeyedMap<std::optional<CartesianState>> get_states_at_epoch(const Epoch& epoch) const;

  // Every member's states at `epochs`, one per epoch in the order given. `backend` is accepted
  // for callers that choose one; it changes nothing. A result too large to hold is an error of
  // kind Memory.
  Result<KeyedMap<std::vector<std::optional<CartesianState>>>> get_states_at_epochs(
      const std::vector<Epoch>& epochs,
      std::optional<PropagationBackend> backend = std::nullopt) const;

  // The epoch grid start, start + step, ... in start's time system, through `end` when the grid
  // reaches it up to the rounding of the day counts (one day from day count 27000 at 10
  // minutes: 145 epochs); start alone when end is not after it. Errors: a step that is zero,
  // negative, NaN or too small to advance the day counts (kind Value); a grid whose states
  // could not be held (kind Memory).
  Result<std::vector<Epoch>> get_batch_ephemeris_grid(const Epoch& start, const Epoch& end,
                                                      TimeSpan step) const;

  // get_states_at_epochs on get_batch_ephemeris_grid.
  Result<KeyedMap<std::vector<std::optional<CartesianState>>>> get_batch_ephemeris(
      const Epoch& start, const Epoch& end, TimeSpan step,
      std::optional<PropagationBackend> backend = std::nullopt) const;

  // Every member's orbit plot over [start, end] at `step`; a member without a propagator, or
  // whose propagation fails, is left out. A bad step is an error of kind Value, also for an
  // empty constellation; plots whose samples together exceed what a result may take are an
  // error of kind Memory, before anything is propagated.
  Result<KeyedMap<OrbitPlotData>> get_plot_data(const Epoch& start, const Epoch& end,
                                                TimeSpan step) const;

  // Re-epochs every member's TLE to `epoch`'s day count; a member without a propagator, or
  // whose re-epoching fails, is passed over unchanged. Returns a constellation of this one's
  // name and copies of the stepped members (sharing their cached ephemerides).
  Constellation step_to_epoch(const Epoch& epoch);

  // --- Ephemerides and screening: worker pool ----------------------------------------------
  // Every ephemeris comes from Satellite::get_ephemeris. Steps, durations and thresholds are
  // checked before any work: a step that is zero, negative, NaN or too small to advance the
  // day counts and a NaN threshold are errors of kind Value. Then the tables an operation
  // builds are counted, all of them (with the site's and the target's and, for close-approach
  // screening of all pairs, the scan guides), since it holds them at once; a reused cache adds
  // nothing. A sum beyond what a result may take (sampling::check_result_bytes) is an error of
  // kind Memory naming the new tables, their samples and the bytes, before any work. A search
  // over [start, end] reports only that span, also from cached ephemerides that cover more.
  // A screening leaves out a member (or finds nothing for a target) whose propagation fails
  // within the span, and says so once per operation for each in a warning on the target
  // "selvarin::bodies::constellation" that names the member's key (the target's id) and the
  // propagation's error, told on the calling thread.

  // Every member's ephemeris over [start, end] at `step`, built on the pool (one task per
  // member, which may replace its cache), under every key: absent for a member that gives none.
  Result<KeyedMap<std::optional<Ephemeris>>> get_ephemeris(const Epoch& start, const Epoch& end,
                                                           TimeSpan step);

  // get_ephemeris for its effect on the members' caches.
  Result<void> cache_ephemeris(const Epoch& start, const Epoch& end, TimeSpan step);

  // The close approaches below `distance_threshold` (km) of `target` with the members whose
  // shells come within the threshold of its own and whose id differs from its id. The target's
  // ephemeris may replace its cache, unless the call is refused; the members' caches are read
  // but never replaced. The target is the primary of every record.
  Result<CloseApproachReport> get_ca_report_vs_one(Satellite& target, const Epoch& start,
                                                   const Epoch& end, double distance_threshold);

  // The close approaches below `distance_threshold` (km) of every unordered pair of members
  // whose shells come within the threshold, in pair order (by the position of the first
  // member's ephemeris in the screening's member list, then of the second's); the earlier
  // member is the primary. New ephemerides replace the members' caches.
  Result<CloseApproachReport> get_ca_report_vs_many(const Epoch& start, const Epoch& end,
                                                    double distance_threshold);

  // The proximity of `target` to every member (no shell test, the target's own id included),
  // in member order. New ephemerides replace the caches of the target and the members, unless
  // the call is refused.
  Result<ProximityReport> get_proximity_report_vs_one(Satellite& target, const Epoch& start,
                                                      const Epoch& end,
                                                      double distance_threshold);

  // The proximity of every unordered pair of members, in pair order.
  Result<ProximityReport> get_proximity_report_vs_many(const Epoch& start, const Epoch& end,
                                                       double distance_threshold);

  // The verdict on the uncorrelated track `uct` (cross_tag_detection.hpp): its proximity to
  // every member over [start, end] (within `proximity_threshold` km, 10 when absent) names the
  // candidates; the observations inside each candidate's windows, grouped into collections and
  // associated with the members, vote; a verdict needs a confidence of at least
  // `confidence_threshold` (0.75 when absent). The caches of `uct` and the members may be
  // replaced by the screening's ephemerides, unless it is refused; afterwards everything is
  // only read, on the calling thread. A NaN threshold is an error of kind Value, before any
  // work. Raises the fault exception when the visibility test meets a propagator without a TLE.
  Result<CrossTagReport> detect_cross_tags(Satellite& uct,
                                           const std::vector<Observation>& observations,
                                           const Epoch& start, const Epoch& end,
                                           std::optional<double> proximity_threshold,
                                           std::optional<double> confidence_threshold);

  // The windows in which each member stands above `min_el` (degrees) over `site` for at least
  // `min_duration`, member after member; the ephemerides are sampled at half the duration.
  Result<HorizonAccessReport> get_horizon_access_report(const Observatory& site,
                                                        const Epoch& start, const Epoch& end,
                                                        double min_el, TimeSpan min_duration);

  // The maneuvers between each member and the member of `future` under the same key
  // (velocity threshold in m/s); both constellations' caches may be replaced.
  Result<ManeuverReport> get_maneuver_events(Constellation& future, const Epoch& start,
                                             const Epoch& end, double distance_threshold,
                                             double velocity_threshold);

  // The association report of each collection with the members, in the collections' order:
  // ObservationCollection::get_association_report of each, computed on the pool (the members'
  // states in tiles of members by collections, then one task per collection). The members are
  // only read (cached ephemerides under their read locks). Raises the fault exception for a
  // member whose propagator holds no TLE.
  std::vector<CollectionAssociationReport> get_association_reports(
      const std::vector<ObservationCollection>& collections) const;
};

}  // namespace selvarin
