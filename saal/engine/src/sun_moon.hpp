// Analytic Sun and Moon positions for the engine's own use (solar pressure, body angles).
#pragma once

#include <array>

namespace saal_engine::sun_moon {

// Geocentric positions in km, TEME of date, at a UTC day count.
std::array<double, 3> sun_position(double ds50_utc);
std::array<double, 3> moon_position(double ds50_utc);

}  // namespace saal_engine::sun_moon
