// The engine's relative state of two satellites.
#pragma once

#include <array>

#include "saal_engine.h"

namespace saal::satellite {

using State = std::array<double, 6>;  // TEME position (km) then velocity (km/s)
using RelativeArray = std::array<double, SAAL_RELATIVE_STATE_SIZE>;

// The values of the relative-state array the system reads.
namespace relative {
inline constexpr std::size_t kRange = 0;               // km
inline constexpr std::size_t kTime = 1;                // s
inline constexpr std::size_t kRadial = 2;              // km
inline constexpr std::size_t kInTrack = 3;             // km
inline constexpr std::size_t kCrossTrack = 4;          // km
inline constexpr std::size_t kVelocity = 5;            // km/s
inline constexpr std::size_t kRadialVelocity = 6;      // km/s
inline constexpr std::size_t kInTrackVelocity = 7;     // km/s
inline constexpr std::size_t kCrossTrackVelocity = 8;  // km/s
inline constexpr std::size_t kBeta = 9;                // degrees
inline constexpr std::size_t kHeight = 10;             // km
inline constexpr std::size_t kAngularMomentum = 11;    // km^2/s
}  // namespace relative

// The relative state of `secondary` to `primary` at a UTC day count; its first twelve values
// are range, time, radial, in-track, cross-track, velocity, its radial, in-track and
// cross-track components, beta, height and angular momentum. The engine's status is not looked
// at: values it does not write read as 0.
RelativeArray get_relative_array(const State& primary, const State& secondary, double ds50_utc,
                                 int option);

}  // namespace saal::satellite
