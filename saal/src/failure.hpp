// How an engine output tells failure: the one place that reads the engine's failure values.
// Every wrapper in saal/src judges the engine's results with these rules and nothing else.
//
// What means failure, by the kind of entry point:
//  1. A status (int32_t): 0 is success, anything else failure (`failed_status`,
//     `check_status`).
//  2. A key (int64_t): 1 or more is a key, 0 or less failure (`failed_key`).
//     In both, the error text is the calling thread's last error text, read right after the call
//     (`last_error`).
//  3. A geometric conversion without a status writes all exact zeros where it cannot compute
//     (`all_zero`; a NaN is never zero, so a NaN output is not taken for a failure). Where all
//     zeros is also a valid answer the wrapper also asks whether the engine could have failed
//     for that input: the geodetic position of an EFG position fails only for a position that
//     is not finite (`all_finite`), and latitude 0, longitude 0, altitude 0 is otherwise a point
//     on the equator at the prime meridian.
//  4. A text output that cannot be written is empty, with a failing status: the two lines of
//     an element set whose fields do not fit the two-line layout (the TLE store refuses such
//     sets when they are added, so the lines of a stored set are always written).
//
// What never means failure, so that every input has its answer:
//  - The time-system conversions (UTC, TAI, UT1, TT): every day count converts, -1.0 included,
//    which is the day count of 1949-12-30 00:00 like any other; a NaN gives NaN and an infinity
//    the same infinity.
//  - The Greenwich angles, the frame rotations, the element conversions and the Sun and Moon:
//    they return what the engine computes (NaN in, NaN out).
//  - The calendar components, the year and day of year, and the date-time-group texts of a day
//    count without a calendar date (not finite, or beyond 7e11 days): all zero, or the empty
//    text (also for years outside 0..9999, which the texts' four-digit fields cannot hold).
//  - DTGToUTC: a text it cannot read gives -1.0, returned as it is.
//  - JplSetParameters, TleGPArrayToLines, TleRemoveSat and SatStateEphCom_OS: their statuses
//    are not looked at (an unwritten output reads as zero).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace saal {

// The engine's last error text on this thread.
std::string get_last_error_message();

// An error of kind Runtime carrying the last error text.
selvarin::Error last_error();

inline bool failed_status(std::int32_t status) { return status != 0; }
inline bool failed_key(std::int64_t key) { return key <= 0; }

// Nothing for a successful status, otherwise the last error.
inline selvarin::Result<void> check_status(std::int32_t status) {
  if (failed_status(status)) return last_error();
  return {};
}

// True when every value is exactly zero (NaN is not).
template <std::size_t N>
bool all_zero(const std::array<double, N>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

template <std::size_t N>
bool all_finite(const std::array<double, N>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace saal
