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

// The smallest separation (km) of the two locked tables over the part of `span` (without one,
// of first's span) that both cover, reported when distance_threshold is strictly above it:
// the scan of Ephemeris::get_close_approach, without its locking. A NaN threshold is refused
// (kind Value) before any work. Allocates only for a record it returns.
Result<std::optional<CloseApproach>> find_close_approach(const EphemerisView& first,
                                                         const EphemerisView& second,
                                                         double distance_threshold,
                                                         const std::optional<SearchSpan>& span);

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
