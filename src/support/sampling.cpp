/*
 * Lays out evenly stepped day grids and refuses results too large to hold. span_grid checks its
 * inputs and counts the grid's points through Grid::day, whose snapping to the last day settles
 * where the grid ends. It then passes the count to check_result_size. That function and
 * check_result_bytes compare the bytes needed against result_byte_limit, which is a quarter of
 * physical memory, read once.
 */
#include "support/sampling.hpp"

#include <cmath>

#include <unistd.h>

#include <fmt/format.h>

namespace selvarin::sampling {
namespace {

// The memory assumed when the system does not report its size: 64 GiB, so the limit is 16 GiB.
constexpr double kAssumedMemoryBytes = 68719476736.0;

// Above this many grid points the count is not computed exactly (it is refused anyway: no
// machine holds 2^62 samples of even one byte).
constexpr double kLargestCountedGrid = 4611686018427387904.0;

double physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kAssumedMemoryBytes;
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

}  // namespace

double Grid::day(std::size_t k) const {
  if (k == 0) return first_day;
  const double t = first_day + static_cast<double>(k) * step_days;
  // A point within tolerance of last_day becomes last_day exactly, so the end tests in span_grid
  // compare equal instead of missing by rounding.
  return std::fabs(last_day - t) < tolerance_days ? last_day : t;
}

std::size_t result_byte_limit() {
  // Computed on the first call only; later calls reuse the same limit.
  static const std::size_t limit = static_cast<std::size_t>(physical_memory_bytes() / 4.0);
  return limit;
}

Result<void> check_result_size(std::string_view what, double count,
                               std::size_t bytes_per_item) {
  return check_result_bytes(what, count, count * static_cast<double>(bytes_per_item));
}

Result<void> check_result_bytes(std::string_view what, double count, double bytes) {
  const std::size_t limit = result_byte_limit();
  // A NaN or infinite count or byte total fails this test and is refused as too large, like any
  // total above the limit.
  if (std::isfinite(count) && std::isfinite(bytes) && bytes <= static_cast<double>(limit)) {
    return {};
  }
  return Error::memory(fmt::format(
      "{} of {:.17g} samples needs {:.3g} bytes, more than the {} bytes a result may take", what,
      count, bytes, limit));
}

Result<Grid> span_grid(std::string_view what, double first_day, double last_day, double step_days,
                       double tolerance_days, GridEnd end, std::size_t bytes_per_sample) {
  if (!(step_days > 0.0) || !std::isfinite(step_days) || !std::isfinite(first_day) ||
      !std::isfinite(last_day)) {
    return Error::value(fmt::format("A sampled span needs finite day counts and a positive "
                                    "step, got {} to {} at {}",
                                    first_day, last_day, step_days));
  }
  // An empty or reversed span keeps count 1: a single sample at first_day.
  Grid grid{first_day, last_day, step_days, tolerance_days, 1};
  if (last_day > first_day) {
    const double steps = (last_day - first_day) / step_days;
    if (!(steps < kLargestCountedGrid)) {
      if (auto refused = check_result_size(what, steps, bytes_per_sample); !refused) {
        return std::move(refused).error();
      }
    }
    // The quotient is within a step or so of the answer; the grid's own points decide.
    if (end == GridEnd::Cover) {
      // Cover ends at the first point at or past last_day. For 0 to 10 by 3, ceil(3.33) gives 4
      // and day(4) is 12, so there are 5 points, 0 to 12.
      std::size_t k = static_cast<std::size_t>(std::ceil(steps));
      while (k > 1 && grid.day(k - 1) >= last_day) --k;
      while (grid.day(k) < last_day) ++k;
      grid.count = k + 1;
    } else {
      // Within ends at the last point not past last_day. The same span gives floor 3 and day(3) is
      // 9, so there are 4 points.
      std::size_t k = static_cast<std::size_t>(std::floor(steps));
      while (grid.day(k + 1) <= last_day) ++k;
      while (k > 0 && grid.day(k) > last_day) --k;
      grid.count = k + 1;
    }
  }
  if (auto refused = check_result_size(what, static_cast<double>(grid.count), bytes_per_sample);
      !refused) {
    return std::move(refused).error();
  }
  return grid;
}

}  // namespace selvarin::sampling
