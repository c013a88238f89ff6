// The TLE store: element sets added by TleAddSatFrArray, addressed by unique 64-bit keys that
// are never reused. The SGP4 store reads its element sets from here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "saal_engine.h"

namespace saal_engine::tle {

// One element set as the interface exchanges it: the 64-value array (slot meanings as in
// TleLinesToArray) and the text field (classification letter then the designator).
struct Record {
  std::array<double, SAAL_TLE_ARRAY_SIZE> values{};
  std::string text;
};

// The record stored under `key`, or null when the key is unknown. The record is immutable;
// the pointer keeps it alive after a concurrent removal.
std::shared_ptr<const Record> find(std::int64_t key);

}  // namespace saal_engine::tle
