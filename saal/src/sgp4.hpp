// The engine's SGP4 store: registering a satellite key, propagating it, re-epoching its TLE.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "saal_engine.h"
#include "support/result.hpp"

namespace saal::sgp4 {

using Vector = std::array<double, 3>;
using FullState = std::array<double, SAAL_SGP4_OUTPUT_SIZE>;

// Indexes of the SGP4 mean elements in the full output: a, e, i, mean anomaly, RAAN, argument
// of perigee.
inline constexpr std::size_t kMeanElementsIndex = 15;

selvarin::Result<void> load(std::int64_t key);
selvarin::Result<void> remove(std::int64_t key);

struct PositionVelocity {
  Vector position;  // km, TEME
  Vector velocity;  // km/s, TEME
};
// TEME position and velocity at a UTC day count. The error text is untrimmed.
selvarin::Result<PositionVelocity> get_position_velocity(std::int64_t key, double ds50_utc);

// Every SGP4 output at a UTC day count.
selvarin::Result<FullState> get_full_state(std::int64_t key, double ds50_utc);

// The native element array (for XP element sets: equinoctial elements).
selvarin::Result<std::array<double, 6>> get_equinoctial(std::int64_t key, double ds50_utc);

// The element set re-epoched to a UTC day count, as two trimmed lines.
selvarin::Result<std::pair<std::string, std::string>> reepoch_tle(std::int64_t key,
                                                                  double ds50_utc);

}  // namespace saal::sgp4
