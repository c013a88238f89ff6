#include "bodies/constellation.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "bodies/radial_shell.hpp"
#include "bodies/satellite_reports.hpp"
#include "elements/ephemeris_scan.hpp"
#include "estimation/observation_collection.hpp"
#include "support/log.hpp"
#include "support/pool.hpp"
#include "support/sampling.hpp"

namespace selvarin {

// --- The map ----------------------------------------------------------------------------------

Constellation Constellation::from_tle_catalog(TLECatalog catalog) {
  Constellation constellation;
  constellation.name = std::move(catalog.name);
  // Stored in the order the element sets were registered, which is about the order of their
  // engine records in memory, so that a pass over the members in storage order reads those in
  // a stream too.
  std::vector<TextMap<TLE>::value_type*> entries;
  entries.reserve(catalog.tles.size());
  for (auto& entry : catalog.tles) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->second.key() < b->second.key(); });
  constellation.satellites.reserve(entries.size());
  for (auto* entry : entries) {
    constellation.satellites.emplace(entry->first, Satellite::from_tle(std::move(entry->second)));
  }
  return constellation;
}

void Constellation::insert(std::string key, Satellite satellite) {
  satellites.insert_or_assign(std::move(key), std::move(satellite));
}

std::optional<Satellite> Constellation::get(const std::string& key) const {
  const auto found = satellites.find(key);
  if (found == satellites.end()) return std::nullopt;
  return found->second;
}

Result<Satellite> Constellation::at(const std::string& key) const {
  const auto found = satellites.find(key);
  if (found == satellites.end()) return Error::key("Invalid key: " + key);
  return found->second;
}

void Constellation::remove(const std::string& key) { satellites.erase(key); }

std::vector<std::string> Constellation::keys() const {
  std::vector<std::string> keys;
  keys.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) keys.push_back(key);
  return keys;
}

// --- States, plot data and stepping -------------------------------------------------------------

KeyedMap<std::optional<CartesianState>> Constellation::get_states_at_epoch(
    const Epoch& epoch) const {
  KeyedMap<std::optional<CartesianState>> states;
  states.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    states.emplace(key, satellite.get_propagated_state(epoch));
  }
  return states;
}

Result<KeyedMap<std::vector<std::optional<CartesianState>>>> Constellation::get_states_at_epochs(
    const std::vector<Epoch>& epochs, std::optional<PropagationBackend>) const {
  using State = std::optional<CartesianState>;
  if (auto held = sampling::check_result_size(
          "states", static_cast<double>(satellites.size()) * static_cast<double>(epochs.size()),
          sizeof(State));
      !held) {
    return std::move(held).error();
  }
  KeyedMap<std::vector<State>> states;
  states.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    std::vector<State> series;
    series.reserve(epochs.size());
    for (const Epoch& epoch : epochs) series.push_back(satellite.get_propagated_state(epoch));
    states.emplace(key, std::move(series));
  }
  return states;
}

Result<std::vector<Epoch>> Constellation::get_batch_ephemeris_grid(const Epoch& start,
                                                                   const Epoch& end,
                                                                   TimeSpan step) const {
  if (auto refused = check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  // Each grid epoch is held once and gives one state per member.
  const std::size_t bytes_per_epoch =
      sizeof(Epoch) + satellites.size() * sizeof(std::optional<CartesianState>);
  Result<sampling::Grid> grid = sampling::span_grid(
      "epoch grid", start.days_since_1950, end.days_since_1950, step.days, kEpochToleranceDays,
      sampling::GridEnd::Within, bytes_per_epoch);
  if (!grid) return std::move(grid).error();
  std::vector<Epoch> epochs;
  epochs.reserve(grid.value().count);
  for (std::size_t k = 0; k < grid.value().count; ++k) {
    epochs.push_back(Epoch{grid.value().day(k), start.time_system});
  }
  return epochs;
}

Result<KeyedMap<std::vector<std::optional<CartesianState>>>> Constellation::get_batch_ephemeris(
    const Epoch& start, const Epoch& end, TimeSpan step,
    std::optional<PropagationBackend> backend) const {
  Result<std::vector<Epoch>> grid = get_batch_ephemeris_grid(start, end, step);
  if (!grid) return std::move(grid).error();
  return get_states_at_epochs(grid.value(), backend);
}

Result<KeyedMap<OrbitPlotData>> Constellation::get_plot_data(const Epoch& start, const Epoch& end,
                                                             TimeSpan step) const {
  // Refused here too, so that the answer does not depend on whether there are members.
  Result<sampling::Grid> grid = plot_grid(start, end, step);
  if (!grid) return std::move(grid).error();
  // Every member with a propagator makes a plot, and all are held at once.
  const auto plotted = static_cast<std::size_t>(
      std::count_if(satellites.begin(), satellites.end(), [](const auto& entry) {
        return entry.second.inertial_propagator.has_value();
      }));
  if (auto refused = sampling::check_result_size(
          fmt::format("Constellation orbit plot ({} plots)", plotted),
          static_cast<double>(plotted) * static_cast<double>(grid.value().count),
          OrbitPlotData::kBytesPerSample);
      !refused) {
    return std::move(refused).error();
  }
  KeyedMap<OrbitPlotData> plots;
  plots.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    Result<std::optional<OrbitPlotData>> plot = selvarin::get_plot_data(satellite, start, end, step);
    if (!plot) return std::move(plot).error();
    if (plot.value()) plots.emplace(key, std::move(*plot.value()));
  }
  return plots;
}

Constellation Constellation::step_to_epoch(const Epoch& epoch) {
  Constellation stepped;
  stepped.name = name;
  for (auto& [key, satellite] : satellites) {
    if (!satellite.inertial_propagator) continue;
    // A member that cannot be re-epoched stays as it was and is left out of the result.
    if (!satellite.step_to_epoch(epoch)) continue;
    stepped.satellites.emplace(key, satellite);
  }
  return stepped;
}

}  // namespace selvarin

// --- Ephemerides and screening ------------------------------------------------------------------

namespace selvarin {
namespace {

constexpr TimeSpan kSearchStep{kSearchStepDays};

// The ephemerides of one of the horizon-access screening: half the minimum duration.
constexpr double kHorizonStepFactor = 0.5;

// Records of the screenings: members left out because they cannot be propagated.
constexpr std::string_view kLogTarget = "selvarin::bodies::constellation";

Result<void> check_step(TimeSpan step, const Epoch& start, const Epoch& end) {
  return check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
}

// What an operation holds beyond what exists when it starts, counted before it is built: the
// samples of the ephemerides it builds (a cached table it reuses adds nothing) and the bytes
// of those and of whatever else it keeps while it runs. The sum is refused as one result
// (sampling::check_result_bytes), so that no call builds tables that cannot all be held.
class HeldCount {
 public:
  explicit HeldCount(std::string_view operation) : operation_(operation) {}

  // Adds the table that Satellite::get_ephemeris with these arguments builds; its samples (0
  // when it builds none). The errors of get_ephemeris's own refusals.
  Result<std::size_t> add_ephemeris(const Satellite& satellite, const Epoch& start,
                                    const Epoch& end, TimeSpan step) {
    Result<std::size_t> samples = satellite.count_new_ephemeris_samples(start, end, step);
    if (samples) add_table(samples.value());
    return samples;
  }

  // Adds a table of `samples` samples that is built whatever the caches hold (0: none).
  void add_table(std::size_t samples) {
    if (samples == 0) return;
    ++tables_;
    samples_ += static_cast<double>(samples);
    bytes_ += static_cast<double>(samples) * static_cast<double>(sizeof(CartesianState));
  }

  // Adds what the operation keeps beside its tables.
  void add_bytes(double bytes) { bytes_ += bytes; }

  // The refusal of the sum: an error of kind Memory naming the operation, its new tables, their
  // samples and the bytes.
  Result<void> check() const {
    return sampling::check_result_bytes(
        fmt::format("{} ({} new ephemerides)", operation_, tables_), samples_, bytes_);
  }

 private:
  std::string_view operation_;
  std::size_t tables_ = 0;
  double samples_ = 0.0;
  double bytes_ = 0.0;
};

// The screenings as their warnings name them.
constexpr std::string_view kCloseApproaches = "close-approach screening";
constexpr std::string_view kProximities = "proximity screening";
constexpr std::string_view kHorizonAccesses = "horizon access screening";
constexpr std::string_view kManeuvers = "maneuver screening";

// Warns that `role` `name` (as "Member a") gives no ephemeris over the span of `screening`
// because its propagation failed (with the failure's text), so that the report is known to be
// partial. Nothing for a satellite without a propagator. On the calling thread, with no table
// locked.
void warn_left_out(std::string_view role, std::string_view name, std::string_view screening,
                   const std::optional<std::string>& failure) {
  if (!failure) return;
  log::warning(kLogTarget,
               "{} {} cannot be propagated over the span and is left out of the {}: {}", role,
               name, screening, *failure);
}

// The ephemeris of `satellite` over [start, end] at `step` (a new one replaces its cache), or
// nothing, with the warning above when its propagation failed.
std::optional<Ephemeris> screened_ephemeris(Satellite& satellite, const Epoch& start,
                                            const Epoch& end, TimeSpan step,
                                            std::string_view role, std::string_view name,
                                            std::string_view screening) {
  EphemerisOutcome built =
      satellite.get_ephemeris_with_failure(start, end, step).value_or_throw();
  if (!built.ephemeris) warn_left_out(role, name, screening, built.failure);
  return std::move(built.ephemeris);
}

// The target of a one-against-many screening and its ephemeris, built on a copy of the target
// so that a call refused after the build (the members' count) leaves the target as it was.
struct TargetTable {
  Satellite* target;
  Satellite aside;
  std::optional<Ephemeris> ephemeris;

  // Once the call is past every refusal (an empty report for want of the table included): the
  // target takes the cache the build left, as a build on the target itself would have.
  void keep() const { target->ephemeris_cache = aside.ephemeris_cache; }
};

// The target's ephemeris of a one-against-many screening over [start, end] at the search step,
// built before anything else is counted: its table goes into `held` and is refused alone, so
// that a target that gives none (no propagator, a failed propagation, warned of) makes an
// empty report whatever the members would hold. The members are then counted with it.
Result<TargetTable> target_ephemeris(HeldCount& held, Satellite& target, const Epoch& start,
                                     const Epoch& end, std::string_view screening) {
  if (auto added = held.add_ephemeris(target, start, end, kSearchStep); !added) {
    return std::move(added).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  TargetTable table{&target, target, std::nullopt};
  table.ephemeris =
      screened_ephemeris(table.aside, start, end, kSearchStep, "Target", target.id, screening);
  return table;
}

// A member of a screening and the ephemeris it gave.
struct Screened {
  const Satellite* satellite;
  Ephemeris ephemeris;
};

// The members' ephemerides over [start, end] at `step`, built one after another on the calling
// thread on the members themselves (new ones replace their caches), in the map's order; members
// that give none are left out, each failed propagation with a warning naming `screening`.
std::vector<Screened> member_ephemerides(DenseTextMap<Satellite>& satellites, const Epoch& start,
                                          const Epoch& end, TimeSpan step,
                                          std::string_view screening) {
  std::vector<Screened> members;
  members.reserve(satellites.size());
  for (auto& [key, satellite] : satellites) {
    if (auto ephemeris =
            screened_ephemeris(satellite, start, end, step, "Member", key, screening)) {
      members.push_back({&satellite, std::move(*ephemeris)});
    }
  }
  return members;
}

// Adds every member's new table over [start, end] at `step` to `held`.
Result<void> add_member_ephemerides(HeldCount& held, const DenseTextMap<Satellite>& satellites,
                                    const Epoch& start, const Epoch& end, TimeSpan step) {
  for (const auto& [key, satellite] : satellites) {
    if (Result<std::size_t> added = held.add_ephemeris(satellite, start, end, step); !added) {
      return std::move(added).error();
    }
  }
  return {};
}

// Every member's ephemeris over [start, end] at `step`, built on the pool (one task per
// member, which has sole use of it and may replace its cache), by key. With a `screening`, each
// propagation that failed is warned of on this thread after the pool step, naming `role` and
// the key.
KeyedMap<std::optional<Ephemeris>> build_on_pool(DenseTextMap<Satellite>& satellites,
                                                 const Epoch& start, const Epoch& end,
                                                 TimeSpan step, std::string_view role = {},
                                                 std::string_view screening = {}) {
  std::vector<std::pair<const std::string*, Satellite*>> members;
  members.reserve(satellites.size());
  for (auto& [key, satellite] : satellites) members.emplace_back(&key, &satellite);
  // Copies of one satellite share an engine key and may build on two workers at once: the
  // engine re-registers a key in one step, so a propagation of the other copy never finds it
  // missing.
  auto built = pool::parallel_map(members.size(), [&](std::size_t i) {
    return members[i].second->get_ephemeris_with_failure(start, end, step).value_or_throw();
  });
  KeyedMap<std::optional<Ephemeris>> keyed;
  keyed.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!screening.empty() && !built[i].ephemeris) {
      warn_left_out(role, *members[i].first, screening, built[i].failure);
    }
    keyed.emplace(*members[i].first, std::move(built[i].ephemeris));
  }
  return keyed;
}

// Tables locked for reading once for a whole search step: every search of the step reads
// their views, without locking per search.
class LockedTables {
 public:
  explicit LockedTables(std::vector<Ephemeris> tables)
      : tables_(std::move(tables)), locks_(tables_) {}

  std::size_t size() const { return locks_.size(); }
  // Absent when a lock of the table is poisoned: the table is then not searched.
  const EphemerisView* view(std::size_t i) const {
    return locks_.poisoned(i) ? nullptr : &locks_.view(i);
  }

 private:
  std::vector<Ephemeris> tables_;
  EphemerisReadLocks locks_;
};

// The tables of the members, in their order, after `first` when given.
std::vector<Ephemeris> tables_of(const std::vector<Screened>& members,
                                 const Ephemeris* first = nullptr) {
  std::vector<Ephemeris> tables;
  tables.reserve(members.size() + 1);
  if (first) tables.push_back(*first);
  for (const Screened& member : members) tables.push_back(member.ephemeris);
  return tables;
}

// The search of two locked tables (by index) with `find`, no answer when either is poisoned.
template <class Find>
auto search_locked(const LockedTables& locked, std::size_t i, std::size_t j, const Find& find)
    -> decltype(find(*locked.view(i), *locked.view(j))) {
  const EphemerisView* first = locked.view(i);
  const EphemerisView* second = locked.view(j);
  if (!first || !second) return std::nullopt;
  return find(*first, *second);
}

// Runs `search(i)` (giving an optional record) for every i in [0, count) on the pool; the
// present records in index order.
template <class Search>
auto search_each(std::size_t count, const Search& search) {
  auto found = pool::parallel_map(count, search);
  std::vector<typename decltype(found)::value_type::value_type> records;
  for (auto& record : found) {
    if (record) records.push_back(std::move(*record));
  }
  return records;
}

// The side of the square tiles of the all-pairs loop: a tile's members' data (their tables'
// guides and the samples its searches touch) stay in a core's cache while each row of the
// tile meets each column, and a tile's bookkeeping (one result list, empty unless something
// is found) is small beside its searches.
constexpr std::size_t kPairTile = 32;

// Every unordered pair (i, j > i) of `count` items, searched on the pool: in parallel over
// tiles of rows i and, nested, over the tiles of the columns j that follow them. `search(i, j)`
// gives an optional record; the present ones come back in pair order, by i and then by j,
// whatever the tiles' order of completion. Nothing is allocated per pair: a tile's list grows
// only when a search finds something.
template <class Record, class Search>
std::vector<Record> search_all_pairs(std::size_t count, const Search& search) {
  struct Found {
    std::size_t i;
    std::size_t j;
    Record record;
  };
  const std::size_t tiles = (count + kPairTile - 1) / kPairTile;
  const auto rows = pool::parallel_map(tiles, [&](std::size_t row) {
    const auto found = pool::parallel_map(tiles - row, [&](std::size_t offset) {
      std::vector<Found> records;
      const std::size_t column = row + offset;
      const std::size_t i_end = std::min(count, (row + 1) * kPairTile);
      const std::size_t j_end = std::min(count, (column + 1) * kPairTile);
      for (std::size_t i = row * kPairTile; i < i_end; ++i) {
        for (std::size_t j = std::max(i + 1, column * kPairTile); j < j_end; ++j) {
          std::optional<Record> record = search(i, j);
          if (record) records.push_back(Found{i, j, std::move(*record)});
        }
      }
      return records;
    });
    // The row tile's records in pair order: by i, then by the column tiles' j.
    std::vector<Found> row_records;
    for (const auto& records : found) {
      row_records.insert(row_records.end(), records.begin(), records.end());
    }
    std::stable_sort(row_records.begin(), row_records.end(),
                     [](const Found& a, const Found& b) { return a.i < b.i; });
    return row_records;
  });
  std::vector<Record> records;
  for (const auto& row : rows) {
    for (const Found& found : row) records.push_back(found.record);
  }
  return records;
}

}  // namespace

Result<KeyedMap<std::optional<Ephemeris>>> Constellation::get_ephemeris(const Epoch& start,
                                                                        const Epoch& end,
                                                                        TimeSpan step) {
  if (auto refused = check_step(step, start, end); !refused) return std::move(refused).error();
  HeldCount held("Constellation ephemeris");
  if (auto refused = add_member_ephemerides(held, satellites, start, end, step); !refused) {
    return std::move(refused).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  return build_on_pool(satellites, start, end, step);
}

Result<void> Constellation::cache_ephemeris(const Epoch& start, const Epoch& end,
                                            TimeSpan step) {
  Result<KeyedMap<std::optional<Ephemeris>>> built = get_ephemeris(start, end, step);
  if (!built) return std::move(built).error();
  return {};
}

Result<CloseApproachReport> Constellation::get_ca_report_vs_one(Satellite& target,
                                                                const Epoch& start,
                                                                const Epoch& end,
                                                                double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  CloseApproachReport report(start, end, distance_threshold);
  HeldCount held("Close-approach screening");
  Result<TargetTable> own = target_ephemeris(held, target, start, end, kCloseApproaches);
  if (!own) return std::move(own).error();
  if (!own.value().ephemeris) {
    own.value().keep();
    return report;
  }
  // Candidates: the members whose shells come within the threshold of the target's, its own id
  // left out. Their ephemerides are built on copies, so the members' caches serve when they
  // cover the span but are never replaced here.
  std::vector<std::pair<const std::string*, const Satellite*>> candidates;
  const std::optional<RadialShell> own_shell = radial_shell(target, start, end);
  if (own_shell) {
    for (const auto& [key, member] : satellites) {
      if (member.id == target.id) continue;
      if (!shells_within(own_shell, radial_shell(member, start, end), distance_threshold)) {
        continue;
      }
      candidates.emplace_back(&key, &member);
    }
  }
  // The candidates' tables are held at once with the target's.
  for (const auto& [key, member] : candidates) {
    if (auto added = held.add_ephemeris(*member, start, end, kSearchStep); !added) {
      return std::move(added).error();
    }
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  own.value().keep();

  std::vector<Ephemeris> tables;
  tables.reserve(candidates.size() + 1);
  tables.push_back(std::move(*own.value().ephemeris));
  for (const auto& [key, member] : candidates) {
    Satellite copy = *member;
    if (auto ephemeris = screened_ephemeris(copy, start, end, kSearchStep, "Member", *key,
                                            kCloseApproaches)) {
      tables.push_back(std::move(*ephemeris));
    }
  }
  const SearchSpan span{start, end};
  const LockedTables locked(std::move(tables));
  report.close_approaches = search_each(locked.size() - 1, [&](std::size_t i) {
    return search_locked(locked, 0, i + 1, [&](const EphemerisView& a, const EphemerisView& b) {
      return find_close_approach(a, b, distance_threshold, span).value_or_throw();
    });
  });
  return report;
}

Result<CloseApproachReport> Constellation::get_ca_report_vs_many(const Epoch& start,
                                                                 const Epoch& end,
                                                                 double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  CloseApproachReport report(start, end, distance_threshold);
  // Every member's table and its scan guide are held at once.
  HeldCount held("Close-approach screening");
  for (const auto& [key, member] : satellites) {
    Result<std::size_t> samples = held.add_ephemeris(member, start, end, kSearchStep);
    if (!samples) return std::move(samples).error();
    // A guide spans the table (a cached one may reach beyond the span), at most
    // kMostGuidedSteps steps.
    const double steps = samples.value() > 0
                             ? static_cast<double>(std::min(samples.value(), kMostGuidedSteps))
                             : (member.ephemeris_cache ? static_cast<double>(kMostGuidedSteps)
                                                       : 0.0);
    held.add_bytes(steps * static_cast<double>(kScanGuideBytesPerStep));
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  const std::vector<Screened> members =
      member_ephemerides(satellites, start, end, kSearchStep, kCloseApproaches);
  // Each member's shell once for the operation; the per-pair test only compares radii.
  std::vector<std::optional<RadialShell>> shells;
  shells.reserve(members.size());
  for (const Screened& member : members) {
    shells.push_back(radial_shell(*member.satellite, start, end));
  }
  const SearchSpan span{start, end};
  const LockedTables locked(tables_of(members));
  // Each member's guide once for the operation, for scans from the later of its first sample
  // and the span's start (where the scans of its pairs start when their tables start alike).
  const std::vector<ScanGuide> guides = pool::parallel_map(locked.size(), [&](std::size_t i) {
    const EphemerisView* view = locked.view(i);
    if (!view || view->states.empty()) return ScanGuide{};
    return make_scan_guide(
        *view, std::max(view->states.front().epoch.days_since_1950, start.days_since_1950));
  });
  report.close_approaches = search_all_pairs<CloseApproach>(
      members.size(), [&](std::size_t i, std::size_t j) -> std::optional<CloseApproach> {
        // A member without a Keplerian state has no shell and fails the test.
        if (!shells_within(shells[i], shells[j], distance_threshold)) return std::nullopt;
        return search_locked(locked, i, j, [&](const EphemerisView& a, const EphemerisView& b) {
          return find_close_approach(a, b, distance_threshold, span, &guides[i], &guides[j])
              .value_or_throw();
        });
      });
  return report;
}

Result<ProximityReport> Constellation::get_proximity_report_vs_one(Satellite& target,
                                                                   const Epoch& start,
                                                                   const Epoch& end,
                                                                   double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  ProximityReport report(start, end, distance_threshold);
  HeldCount held("Proximity screening");
  Result<TargetTable> own = target_ephemeris(held, target, start, end, kProximities);
  if (!own) return std::move(own).error();
  if (!own.value().ephemeris) {
    own.value().keep();
    return report;
  }
  // Every member's table is held at once with the target's.
  if (auto refused = add_member_ephemerides(held, satellites, start, end, kSearchStep);
      !refused) {
    return std::move(refused).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  own.value().keep();
  const std::vector<Screened> members =
      member_ephemerides(satellites, start, end, kSearchStep, kProximities);
  const SearchSpan span{start, end};
  const LockedTables locked(tables_of(members, &*own.value().ephemeris));
  report.events = search_each(members.size(), [&](std::size_t i) {
    return search_locked(locked, 0, i + 1, [&](const EphemerisView& a, const EphemerisView& b) {
      return find_proximity_event(a, b, distance_threshold, span).value_or_throw();
    });
  });
  return report;
}

Result<ProximityReport> Constellation::get_proximity_report_vs_many(const Epoch& start,
                                                                    const Epoch& end,
                                                                    double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  ProximityReport report(start, end, distance_threshold);
  HeldCount held("Proximity screening");
  if (auto refused = add_member_ephemerides(held, satellites, start, end, kSearchStep);
      !refused) {
    return std::move(refused).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  const std::vector<Screened> members =
      member_ephemerides(satellites, start, end, kSearchStep, kProximities);
  const SearchSpan span{start, end};
  const LockedTables locked(tables_of(members));
  report.events = search_all_pairs<ProximityEvent>(
      members.size(), [&](std::size_t i, std::size_t j) {
        return search_locked(locked, i, j, [&](const EphemerisView& a, const EphemerisView& b) {
          return find_proximity_event(a, b, distance_threshold, span).value_or_throw();
        });
      });
  return report;
}

Result<HorizonAccessReport> Constellation::get_horizon_access_report(const Observatory& site,
                                                                     const Epoch& start,
                                                                     const Epoch& end,
                                                                     double min_el,
                                                                     TimeSpan min_duration) {
  if (auto refused = check_threshold("Minimum elevation", min_el); !refused) {
    return std::move(refused).error();
  }
  // The search's own step (half the duration, at most the search step) is the finest of the
  // operation; refusing it refuses the ephemerides' steps too.
  if (auto refused = access_scan_step(min_duration, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  const TimeSpan step{kHorizonStepFactor * min_duration.days};
  HorizonAccessReport report{start, end, min_el, min_duration, {}};
  // The site's table, always built, and every member's are held at once.
  HeldCount held("Horizon access screening");
  // Sampled at the step the site's get_ephemeris takes.
  Result<double> site_step = ephemeris_step(start, end, step);
  if (!site_step) return std::move(site_step).error();
  Result<std::size_t> site_samples = Ephemeris::count_samples(start, end, site_step.value());
  if (!site_samples) return std::move(site_samples).error();
  held.add_table(site_samples.value());
  if (auto refused = add_member_ephemerides(held, satellites, start, end, step); !refused) {
    return std::move(refused).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  const Ephemeris sensor = site.get_ephemeris(start, end, step).value_or_throw();
  const std::vector<Screened> members =
      member_ephemerides(satellites, start, end, step, kHorizonAccesses);
  const SearchSpan span{start, end};
  auto found = pool::parallel_map(members.size(), [&](std::size_t i) {
    return members[i].ephemeris.get_horizon_accesses(sensor, min_el, min_duration, span)
        .value_or_throw();
  });
  for (auto& accesses : found) {
    if (accesses) {
      report.accesses.insert(report.accesses.end(), std::make_move_iterator(accesses->begin()),
                             std::make_move_iterator(accesses->end()));
    }
  }
  return report;
}

Result<ManeuverReport> Constellation::get_maneuver_events(Constellation& future,
                                                          const Epoch& start, const Epoch& end,
                                                          double distance_threshold,
                                                          double velocity_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  if (auto refused = check_threshold("Velocity threshold", velocity_threshold); !refused) {
    return std::move(refused).error();
  }
  ManeuverReport report(start, end, distance_threshold, velocity_threshold);
  // Both constellations' tables are held at once.
  HeldCount held("Maneuver screening");
  if (auto refused = add_member_ephemerides(held, satellites, start, end, kSearchStep);
      !refused) {
    return std::move(refused).error();
  }
  if (auto refused = add_member_ephemerides(held, future.satellites, start, end, kSearchStep);
      !refused) {
    return std::move(refused).error();
  }
  if (auto refused = held.check(); !refused) return std::move(refused).error();
  // Each member's ephemeris on the pool, then the future members'.
  const KeyedMap<std::optional<Ephemeris>> current =
      build_on_pool(satellites, start, end, kSearchStep, "Member", kManeuvers);
  const KeyedMap<std::optional<Ephemeris>> later = build_on_pool(
      future.satellites, start, end, kSearchStep, "Future member", kManeuvers);
  std::vector<std::pair<const Ephemeris*, const Ephemeris*>> pairs;
  pairs.reserve(current.size());
  for (const auto& [key, ephemeris] : current) {
    // Matched by the constellation key, not the satellite id.
    const auto match = later.find(key);
    if (ephemeris && match != later.end() && match->second) {
      pairs.emplace_back(&*ephemeris, &*match->second);
    }
  }
  const SearchSpan span{start, end};
  report.maneuvers = search_each(pairs.size(), [&](std::size_t i) {
    return pairs[i]
        .first->get_maneuver_event(*pairs[i].second, distance_threshold, velocity_threshold,
                                   span)
        .value_or_throw();
  });
  return report;
}

namespace {

// The tiles of the batch association: a task takes kFieldMembers members through
// kFieldCollections collections, member by member, so that each member's engine record and
// objects stay in cache across the collections' epochs. With 20,000 members the records do
// not fit in the cache, and taking the collections one by one cost 2.4 us a member-collection
// against 0.9 us for 1,000 members.
constexpr std::size_t kFieldMembers = 64;
constexpr std::size_t kFieldCollections = 16;

}  // namespace

std::vector<CollectionAssociationReport> Constellation::get_association_reports(
    const std::vector<ObservationCollection>& collections) const {
  using FieldMember = ObservationCollection::FieldMember;
  std::vector<std::pair<const std::string*, const Satellite*>> members;
  members.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) members.emplace_back(&key, &satellite);
  const std::size_t member_blocks = (members.size() + kFieldMembers - 1) / kFieldMembers;
  const std::size_t collection_blocks =
      (collections.size() + kFieldCollections - 1) / kFieldCollections;
  // Pool, one task per tile: the members of a block in the field of each collection of a block,
  // each state computed once, in member order.
  const auto tiles = pool::parallel_map(member_blocks * collection_blocks, [&](std::size_t t) {
    const std::size_t first_member = (t / collection_blocks) * kFieldMembers;
    const std::size_t first_collection = (t % collection_blocks) * kFieldCollections;
    const std::size_t member_end = std::min(members.size(), first_member + kFieldMembers);
    const std::size_t collection_end =
        std::min(collections.size(), first_collection + kFieldCollections);
    std::vector<std::vector<FieldMember>> in_field(collection_end - first_collection);
    for (std::size_t m = first_member; m < member_end; ++m) {
      for (std::size_t c = first_collection; c < collection_end; ++c) {
        if (std::optional<CartesianState> state =
                collections[c].state_in_field(*members[m].second)) {
          in_field[c - first_collection].push_back({members[m].first, *state});
        }
      }
    }
    return in_field;
  });
  // Pool, one task per collection: its members in the field, joined in member order, and the
  // assignment; the reports in the collections' order.
  return pool::parallel_map(collections.size(), [&](std::size_t c) {
    std::vector<FieldMember> in_field;
    for (std::size_t block = 0; block < member_blocks; ++block) {
      const auto& found =
          tiles[block * collection_blocks + c / kFieldCollections][c % kFieldCollections];
      in_field.insert(in_field.end(), found.begin(), found.end());
    }
    return collections[c].report_from_field(in_field);
  });
}

}  // namespace selvarin
