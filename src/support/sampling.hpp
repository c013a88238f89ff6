// Sample counts known before any work: the grid of a span sampled at a step, and the bound on
// how much a result may hold. Every builder of samples (ephemerides, orbit plots, batch
// propagation) counts what it will make first and refuses, with an error of kind Memory, a
// result that could not be held, instead of running for hours or exhausting memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/result.hpp"

namespace selvarin::sampling {

// Where a sampled span stops.
enum class GridEnd {
  Cover,   // through the first grid point at or after end, so the samples cover the span
  Within,  // through the last grid point at or before end
};

// The grid first + k step (k = 0 .. count - 1) of a span, as day counts. The points are
// computed by multiplication, not by repeated addition, whose rounding drifts off the grid (by
// 1e-9 day after a few hundred additions); a point within the tolerance of the end is the end
// itself.
struct Grid {
  double first_day = 0.0;
  double last_day = 0.0;  // the span's end, not necessarily a grid point
  double step_days = 0.0;
  double tolerance_days = 0.0;
  std::size_t count = 0;  // at least 1: the first point is always a sample

  // The day count of point k.
  double day(std::size_t k) const;
};

// The most a result may take: a quarter of the machine's physical memory (16 GiB when the
// system does not say), in bytes. A quarter, because the Python lists made from a result take
// about as much again, and the rest of the process and the machine need room too.
std::size_t result_byte_limit();

// Refuses `count` items of `bytes_per_item` bytes each when together they exceed
// result_byte_limit() (or the count is not a finite number): an error of kind Memory whose text
// names `what`, the count and the limit. `count` is a double so that a product of sizes
// cannot overflow before it is checked.
Result<void> check_result_size(std::string_view what, double count, std::size_t bytes_per_item);

// The same refusal for `count` items that take `bytes` in all (with whatever else the result
// holds beside them), for results whose parts differ in size.
Result<void> check_result_bytes(std::string_view what, double count, double bytes);

// The grid of [first_day, last_day] at `step_days` with the given end rule; a point within
// `tolerance_days` of last_day counts as at it. An end at or before the first point gives the
// first point alone. The step must be positive and finite and both day counts finite (the
// callers' step checks come first); otherwise a Value error. A grid whose samples of
// `bytes_per_sample` bytes would exceed result_byte_limit() is refused by check_result_size,
// before anything is sampled.
Result<Grid> span_grid(std::string_view what, double first_day, double last_day, double step_days,
                       double tolerance_days, GridEnd end, std::size_t bytes_per_sample);

}  // namespace selvarin::sampling
