// The one constant set of the engine: WGS-72, as SGP4 defines it, used by propagation, the
// mean-motion and semi-major-axis conversions, the Kozai/Brouwer conversions, the two-body
// element conversions and the geodetic ellipsoid.
#pragma once

#include <cmath>
#include <numbers>

namespace saal_engine::wgs72 {

inline constexpr double kMu = 398600.8;             // gravitational parameter, km^3/s^2
inline constexpr double kEarthRadius = 6378.135;    // equatorial radius, km
inline constexpr double kJ2 = 0.001082616;          // second zonal harmonic
inline constexpr double kJ3 = -0.00000253881;       // third zonal harmonic
inline constexpr double kJ4 = -0.00000165597;       // fourth zonal harmonic
inline constexpr double kFlattening = 1.0 / 298.26; // ellipsoid flattening
// Earth rotation rate, rad/s (the rate of the IAU 1982 sidereal time at J2000).
inline constexpr double kEarthRotationRate = 7.292115146706979e-5;

// sqrt(mu) in Earth radii^1.5 per minute: the SGP4 unit of mean motion.
inline const double kXke = 60.0 / std::sqrt(kEarthRadius * kEarthRadius * kEarthRadius / kMu);

}  // namespace saal_engine::wgs72

namespace saal_engine {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kDegToRad = std::numbers::pi / 180.0;
inline constexpr double kRadToDeg = 180.0 / std::numbers::pi;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kSecondsPerDay = 86400.0;

// Julian date of day count 0.0 (1950 January 0.0 UTC = 1949-12-31 00:00).
inline constexpr double kJulianDateOfDs50Origin = 2433281.5;

}  // namespace saal_engine
