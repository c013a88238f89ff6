// The TLE store: element sets added by TleAddSatFrArray, addressed by unique 64-bit keys that
// are never reused. The SGP4 store reads its element sets from here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "saal_engine.h"

namespace saal_engine::tle {

// Slots of the 64-value TLE array. Every slot not listed is 0.
namespace slot {
inline constexpr int kNoradId = 0;            // catalogue number, 0..339999
inline constexpr int kEpoch = 1;              // epoch day count (days since 1950 Jan 0.0 UTC)
inline constexpr int kMeanMotionDot = 2;      // line 1 cols 34-43 (rev/day^2, as the line holds it)
inline constexpr int kMeanMotionDotDot = 3;   // line 1 cols 45-52 (rev/day^3), types 0, 2, 6
inline constexpr int kBStar = 4;              // line 1 cols 54-61 (1/Earth radii), types 0, 2, 6
inline constexpr int kType = 5;               // element-set type: 0, 2, 4 (XP) or 6 (osculating)
inline constexpr int kElementNumber = 6;      // line 1 cols 65-68, 0..9999
inline constexpr int kRevolutionNumber = 7;   // line 2 cols 64-68, 0..99999
inline constexpr int kLayoutHints = 8;        // how the lines were written (tle_text.hpp); 0 default
inline constexpr int kInclination = 20;       // deg
inline constexpr int kRaan = 21;              // deg
inline constexpr int kEccentricity = 22;      //
inline constexpr int kArgumentOfPerigee = 23; // deg
inline constexpr int kMeanAnomaly = 24;       // deg
inline constexpr int kMeanMotion = 25;        // rev/day
inline constexpr int kBallisticTerm = 32;     // type 4: line 1 cols 54-61 (in the B* place)
inline constexpr int kSrpTerm = 38;           // type 4: line 1 cols 45-52 (AGOM, in the nddot place)
}  // namespace slot

// One element set as the interface exchanges it: the 64-value array (slot meanings above) and
// the text field (classification letter then the designator).
struct Record {
  std::array<double, SAAL_TLE_ARRAY_SIZE> values{};
  std::string text;
};

// The record stored under `key`, or null when the key is unknown. The record is immutable;
// the pointer keeps it alive after a concurrent removal.
std::shared_ptr<const Record> find(std::int64_t key);

// Stores `record` under a new key (1 or more, never handed out before) and returns the key.
// The record is stored as given; TleAddSatFrArray validates it first.
std::int64_t add(Record record);

// Removes `key`. Returns false when the key is unknown.
bool remove(std::int64_t key);

}  // namespace saal_engine::tle
