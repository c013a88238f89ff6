// The engine's relative state of two satellites.
#pragma once

#include <array>

#include "saal_engine.h"

namespace saal::satellite {

using State = std::array<double, 6>;  // TEME position (km) then velocity (km/s)
using RelativeArray = std::array<double, SAAL_RELATIVE_STATE_SIZE>;

// The relative state of `secondary` to `primary` at a UTC day count; its first twelve values
// are range, time, radial, in-track, cross-track, velocity, its radial, in-track and
// cross-track components, beta, height and angular momentum. The engine's status is not looked
// at: values it does not write read as 0.
RelativeArray get_relative_array(const State& primary, const State& secondary, double ds50_utc,
                                 int option);

}  // namespace saal::satellite
