// Searches on tables locked once: read locks over two or many ephemerides taken in one global
// order, views of the locked data, and the close-approach and proximity scans on such views
// (what screening calls per pair, from worker threads, on tables it locked once for all pairs).
//
// Why the locks cannot deadlock, whatever the reader-writer lock prefers:
//  1. Every thread takes a table's samples lock before its grid lock, and a writer (add_state)
//     holds the samples lock exclusively while it takes or waits for the grid lock. So while a
//     reader holds or waits for a grid lock it holds that table's samples lock, and no writer
//     can hold or wait for that grid lock: grid locks never block anyone for long (only for a
//     writer's own short critical section, which takes no other lock).
//  2. A writer takes the locks of one table only. Readers that hold several tables take their
//     samples locks in ascending order of the tables' addresses (a table given twice is locked
//     once). A cycle of threads each waiting for a samples lock held by the next would need one
//     of them to wait for a lower address than one it holds, which never happens.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "elements/ephemeris.hpp"

namespace selvarin {

// A locked table: its samples, grid descriptor and record (for the ids), valid while the read
// locks that produced it are held.
struct EphemerisView {
  std::span<const CartesianState> states;
  const UniformGrid* grid = nullptr;
  const EphemerisHandle* handle = nullptr;

  std::optional<CartesianState> at(double days, TimeSystem time_system) const {
    return interpolate_state_with_grid(states, time_system, *grid, days);
  }
};

// Read locks over any number of ephemerides for the object's lifetime, taken in the global
// order above (all samples locks by ascending address, then all grid locks) and released in
// the reverse order; a table given more than once is locked once. Building it allocates;
// views and poisoned flags are then read without locking, from any thread, while it lives.
class EphemerisReadLocks {
 public:
  explicit EphemerisReadLocks(std::span<const Ephemeris> tables);
  ~EphemerisReadLocks();
  EphemerisReadLocks(const EphemerisReadLocks&) = delete;
  EphemerisReadLocks& operator=(const EphemerisReadLocks&) = delete;

  std::size_t size() const { return views_.size(); }
  // True when either lock of table i is poisoned; its view must then not be searched.
  bool poisoned(std::size_t i) const { return poisoned_[i]; }
  const EphemerisView& view(std::size_t i) const { return views_[i]; }

 private:
  using StatesReader = PoisonLock<std::vector<CartesianState>>::Reader;
  using GridReader = PoisonLock<UniformGrid>::Reader;
  std::vector<std::optional<StatesReader>> states_;  // by ascending address
  std::vector<std::optional<GridReader>> grids_;
  std::vector<bool> poisoned_;  // by input index
  std::vector<EphemerisView> views_;
};

namespace detail {

// A table's samples walked along a scan from `lo` at kSearchStepDays: usable when a sample i0
// lies at lo (within kEpochToleranceDays). Step k of the scan is then bounded by samples
// i0 + k - 1 and i0 + k when their times match the step's ends (checked step by step): the
// screening case of tables sampled on one grid and scanned at their step, whose step cubics
// come from the samples alone, without a look-up.
struct SampleCursor {
  double lo = 0.0;
  const CartesianState* samples = nullptr;
  std::size_t count = 0;
  std::size_t i0 = 0;
  bool usable = false;
  // snap_seconds of the segment ending at sample j: base + (j - i0) * drift. On a uniform
  // grid the grid points start + j step (step one rounded gap) part from samples laid at the
  // scan step by |scan step - grid step| per sample, starting from sample i0's own offset.
  double snap_base = 0.0;
  double snap_drift = 0.0;
  // The largest speed and distance from the origin of any sample (sums of absolute components,
  // km/s and km), for the margin.
  double speed = 0.0;
  double reach = 0.0;

  static SampleCursor at(const EphemerisView& view, double lo);

  // The samples bounding step k ([t, e]), when they lie at its ends.
  const CartesianState* step(std::size_t k, double t, double e) const {
    if (!usable) return nullptr;
    const std::size_t i = i0 + k - 1;
    if (i + 1 >= count) return nullptr;
    const CartesianState* s = samples + i;
    if (!(std::fabs(s[0].epoch.days_since_1950 - t) < kEpochToleranceDays &&
          std::fabs(s[1].epoch.days_since_1950 - e) < kEpochToleranceDays)) {
      return nullptr;
    }
    return s;
  }
  double snap(std::size_t k) const { return snap_base + static_cast<double>(k) * snap_drift; }
};

}  // namespace detail

// What a screening computes once per locked table for all the pairs it searches with it: the
// table's sample cursor from `lo`, and for each scan step whose ends are samples (step k at
// k - 1, `steps` of them) a box bounding the table's interpolated path over the step. Each box
// holds the Bezier control points of the step's cubic, and so the path: a pair whose two boxes
// lie farther apart than the threshold plus the look-up margin cannot come within the
// threshold on that step, and the scan passes it without forming the relative cubic (the
// answer is the same). The bounds are floats rounded outwards, stored by coordinate
// (`bounds[c * steps + k - 1]`: lower x, y, z, then upper x, y, z) so that a pair's steps are
// compared in one pass over contiguous memory.
// A guide holds at most kMostGuidedSteps steps: no scan uses more.
struct ScanGuide {
  detail::SampleCursor cursor;
  std::size_t steps = 0;
  std::vector<float> bounds;
};

// The most steps of one scan the guides can mark (a day at the search step is 144).
inline constexpr std::size_t kMostGuidedSteps = 4096;

// The bytes a guide holds per step: the six bounds of its box.
inline constexpr std::size_t kScanGuideBytesPerStep = 6 * sizeof(float);

// The guide of a locked table for scans from `lo` (day count); allocates.
ScanGuide make_scan_guide(const EphemerisView& view, double lo);

// The smallest separation (km) of the two locked tables over the part of `span` (without one,
// of first's span) that both cover, reported when distance_threshold is strictly above it:
// the scan of Ephemeris::get_close_approach, without its locking. A NaN threshold is refused
// (kind Value) before any work. Allocates only for a record it returns.
// With guides made for the two tables, the scan takes their cursors and passes the steps
// their boxes show to stay beyond the threshold (when the scan starts at the guides' `lo`).
Result<std::optional<CloseApproach>> find_close_approach(const EphemerisView& first,
                                                         const EphemerisView& second,
                                                         double distance_threshold,
                                                         const std::optional<SearchSpan>& span,
                                                         const ScanGuide* first_guide = nullptr,
                                                         const ScanGuide* second_guide = nullptr);

// Whether the separation stays at or below distance_threshold (km) over that interval: the
// scan of Ephemeris::get_proximity_event, without its locking.
Result<std::optional<ProximityEvent>> find_proximity_event(const EphemerisView& first,
                                                           const EphemerisView& second,
                                                           double distance_threshold,
                                                           const std::optional<SearchSpan>& span);

namespace detail {

// Read locks over two tables for the guard's lifetime, in the global order (samples locks by
// ascending address, then grid locks), released in the reverse order; one table given twice is
// locked once. Allocates nothing.
class PairReadLock {
 public:
  PairReadLock(const EphemerisHandle& first, const EphemerisHandle& second);
  ~PairReadLock();
  PairReadLock(const PairReadLock&) = delete;
  PairReadLock& operator=(const PairReadLock&) = delete;

  bool poisoned() const { return poisoned_; }
  const EphemerisView& first() const { return first_; }
  const EphemerisView& second() const { return second_; }

 private:
  using StatesReader = PoisonLock<std::vector<CartesianState>>::Reader;
  using GridReader = PoisonLock<UniformGrid>::Reader;
  std::optional<StatesReader> low_states_;
  std::optional<StatesReader> high_states_;
  std::optional<GridReader> low_grid_;
  std::optional<GridReader> high_grid_;
  bool poisoned_ = false;
  EphemerisView first_;
  EphemerisView second_;
};

// True when a is before b or within kEpochToleranceDays of it.
inline bool at_or_before(double a, double b) {
  return a <= b || std::fabs(a - b) < kEpochToleranceDays;
}

// The interval a search scans: the part of `span` (without one, of the first table's span)
// that both tables cover; a span whose end lies before its start (beyond kEpochToleranceDays)
// stands for its start instant. Each bound is the stored epoch that sets it (a table's end
// sample, or the span's bound), the first table's winning ties. Absent when the tables are
// empty, a bound is not finite or the interval is empty (beyond kEpochToleranceDays).
struct ScanInterval {
  Epoch start;
  Epoch end;
};
std::optional<ScanInterval> scan_interval(const EphemerisView& first, const EphemerisView& second,
                                          const std::optional<SearchSpan>& span);

// Scan point k of a scan from `first` to `last` at `step` (days): first + k step, computed by
// multiplication so that scans over tables sampled on the same grid look their samples up, or
// `last` itself when that point reaches it or lies within kEpochToleranceDays of it, which ends
// the scan (`final`). The scan so covers its interval to the end and never looks past it.
struct ScanPoint {
  double days;
  bool final;
};
inline ScanPoint scan_point(double first, std::size_t k, double step, double last) {
  const double point = first + static_cast<double>(k) * step;
  if (point >= last || std::fabs(point - last) < kEpochToleranceDays) return {last, true};
  return {point, false};
}

}  // namespace detail
}  // namespace selvarin
