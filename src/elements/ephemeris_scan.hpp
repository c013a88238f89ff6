// Internals shared by the ephemeris searches: read locks over two tables taken in the one
// order, views of the locked data, the interval a search scans and its scan points.
#pragma once

#include <cmath>
#include <optional>
#include <span>

#include "elements/ephemeris.hpp"

namespace selvarin::detail {

// A locked table: its samples and grid descriptor, valid while the locks that produced it are
// held.
struct TableView {
  std::span<const CartesianState> states;
  const UniformGrid* grid = nullptr;

  std::optional<CartesianState> at(double days, TimeSystem time_system) const {
    return interpolate_state_with_grid(states, time_system, *grid, days);
  }
};

// Read locks over two tables, taken in the order first's samples, second's samples, first's
// grid, second's grid and released in the reverse order; a table given twice is locked once.
// Two searches that pair the same tables in opposite orders take read locks in opposite
// orders. That cannot deadlock here: std::shared_mutex is glibc's reader-preferring rwlock,
// so a waiting writer (which holds the locks of one table only) never blocks a reader. The
// screening pairs tables in list order, which keeps the order the same everywhere anyway.
class PairReadLock {
 public:
  PairReadLock(const EphemerisHandle& first, const EphemerisHandle& second) {
    const bool same = &first == &second;
    first_states_.emplace(first.states);
    if (!same) second_states_.emplace(second.states);
    first_grid_.emplace(first.grid);
    if (!same) second_grid_.emplace(second.grid);
    const auto& second_states = same ? *first_states_ : *second_states_;
    const auto& second_grid = same ? *first_grid_ : *second_grid_;
    poisoned_ = first_states_->poisoned() || second_states.poisoned() || first_grid_->poisoned() ||
                second_grid.poisoned();
    first_ = {std::span<const CartesianState>(**first_states_), &**first_grid_};
    second_ = {std::span<const CartesianState>(*second_states), &*second_grid};
  }
  ~PairReadLock() {
    second_grid_.reset();
    first_grid_.reset();
    second_states_.reset();
    first_states_.reset();
  }
  PairReadLock(const PairReadLock&) = delete;
  PairReadLock& operator=(const PairReadLock&) = delete;

  bool poisoned() const { return poisoned_; }
  const TableView& first() const { return first_; }
  const TableView& second() const { return second_; }

 private:
  using StatesReader = PoisonLock<std::vector<CartesianState>>::Reader;
  using GridReader = PoisonLock<UniformGrid>::Reader;
  std::optional<StatesReader> first_states_;
  std::optional<StatesReader> second_states_;
  std::optional<GridReader> first_grid_;
  std::optional<GridReader> second_grid_;
  bool poisoned_ = false;
  TableView first_;
  TableView second_;
};

// True when a is before b or within kEpochToleranceDays of it.
inline bool at_or_before(double a, double b) {
  return a <= b || std::fabs(a - b) < kEpochToleranceDays;
}

// The interval a search scans: the part of `span` (without one, of the first table's span)
// that both tables cover. Each bound is the stored epoch that sets it (a table's end sample,
// or the span's bound), the first table's winning ties. Absent when the tables are empty, a
// bound is not finite or the interval is empty (beyond kEpochToleranceDays).
struct ScanInterval {
  Epoch start;
  Epoch end;
};

inline std::optional<ScanInterval> scan_interval(const TableView& first, const TableView& second,
                                                 const std::optional<SearchSpan>& span) {
  if (first.states.empty() || second.states.empty()) return std::nullopt;
  Epoch start = first.states.front().epoch;
  Epoch end = first.states.back().epoch;
  auto raise_start = [&start](const Epoch& candidate) {
    if (candidate.days_since_1950 > start.days_since_1950) start = candidate;
  };
  auto lower_end = [&end](const Epoch& candidate) {
    if (candidate.days_since_1950 < end.days_since_1950) end = candidate;
  };
  raise_start(second.states.front().epoch);
  lower_end(second.states.back().epoch);
  if (span) {
    raise_start(span->start);
    lower_end(span->end);
  }
  if (span && !(std::isfinite(span->start.days_since_1950) &&
                std::isfinite(span->end.days_since_1950))) {
    return std::nullopt;
  }
  if (!std::isfinite(start.days_since_1950) || !std::isfinite(end.days_since_1950)) {
    return std::nullopt;
  }
  if (!at_or_before(start.days_since_1950, end.days_since_1950)) return std::nullopt;
  return ScanInterval{start, end};
}

// The scan point after t on the way to `last`: t + step, or `last` itself when t + step
// reaches it or lies within kEpochToleranceDays of it, which ends the scan (`final`). The scan
// so covers its interval to the end and never looks past it.
struct ScanPoint {
  double days;
  bool final;
};

inline ScanPoint next_scan_point(double t, double step, double last) {
  const double next = t + step;
  if (next >= last || std::fabs(next - last) < kEpochToleranceDays) return {last, true};
  return {next, false};
}

}  // namespace selvarin::detail
