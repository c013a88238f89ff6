// The engine's TLE store and TLE text: adding and removing element sets, lines <-> arrays,
// check sums.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "saal_engine.h"
#include "support/result.hpp"

namespace saal::tle {

using Array = std::array<double, SAAL_TLE_ARRAY_SIZE>;

// Slots of the value array; every other slot is 0.
namespace slot {
inline constexpr std::size_t kNoradId = 0;
inline constexpr std::size_t kEpoch = 1;             // day count
inline constexpr std::size_t kMeanMotionDot = 2;
inline constexpr std::size_t kMeanMotionDotDot = 3;
inline constexpr std::size_t kBStar = 4;
inline constexpr std::size_t kType = 5;              // element-set type number
inline constexpr std::size_t kElementNumber = 6;     // element set number of line 1
inline constexpr std::size_t kRevolutionNumber = 7;  // revolution number of line 2
inline constexpr std::size_t kLayoutHints = 8;       // how the engine read the lines' blanks
inline constexpr std::size_t kInclination = 20;
inline constexpr std::size_t kRaan = 21;
inline constexpr std::size_t kEccentricity = 22;
inline constexpr std::size_t kArgumentOfPerigee = 23;
inline constexpr std::size_t kMeanAnomaly = 24;
inline constexpr std::size_t kMeanMotion = 25;       // revolutions per day
inline constexpr std::size_t kBallisticTerm = 32;    // XP element sets
inline constexpr std::size_t kSrpTerm = 38;          // XP element sets
}  // namespace slot

// Adds an element set to the store and returns its new key (1 or more).
selvarin::Result<std::int64_t> load_arrays(const Array& values, const std::string& text);

struct Arrays {
  Array values;
  std::string text;  // untrimmed
};
selvarin::Result<Arrays> lines_to_arrays(const std::string& line_1, const std::string& line_2);

// The two lines (68 columns, no check digit), each trimmed of surrounding white space. The
// engine's status is not looked at.
std::pair<std::string, std::string> arrays_to_lines(const Array& values, const std::string& text);

selvarin::Result<std::pair<std::int32_t, std::int32_t>> get_check_sums(const std::string& line_1,
                                                                       const std::string& line_2);

// Appends each line's check digit; on error the lines stay as they were.
selvarin::Result<void> add_check_sums(std::string& line_1, std::string& line_2);

// A blank at byte 50 (and at byte 59 when the line reaches it) becomes "+": the exponent signs
// of the mean-motion second derivative and of B* in line 1.
void fix_blank_exponent_sign(std::string& line);

// Removes a key from the store; the status is returned for callers that want it.
std::int32_t remove(std::int64_t key);

}  // namespace saal::tle
