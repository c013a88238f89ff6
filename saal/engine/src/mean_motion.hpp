// Mean motion and semi-major axis on WGS-72, and the Kozai <-> Brouwer mean-motion conversion
// of SGP4 (the engine's AToN, NToA, KozaiToBrouwer and BrouwerToKozai).
//
// A two-line element set carries the Kozai mean motion; SGP4 works with the Brouwer mean motion
// it recovers at initialisation ("un-Kozai", Hoots & Roehrich, Spacetrack Report #3 (1980),
// section 6, equations for a1, delta1, a0, delta0 and n0''). sgp4_core.cpp calls
// detail::unkozai below, the same function that kozai_to_brouwer wraps, so an element set read
// by the TLE library and the same set propagated by SGP4 agree on the Brouwer mean motion.
//
// Each pair is a pair of inverses to machine precision: the inverse direction is iterated and
// then polished to the double whose forward image is nearest the target (see the notes in
// mean_motion.cpp). A round trip returns the value itself in most cases and a double at most
// three ulps away otherwise (the forward maps are not one-to-one at double precision), far
// inside the 8 decimals of a TLE line, so lines read and written back are unchanged.
//
// Domains: a and n must be positive and finite, 0 <= e < 1. Outside it the result is NaN,
// except the limits AToN(0) = NToA(0) = +inf and a Kozai or Brouwer mean motion of 0, which
// stays 0.
#pragma once

#include <numbers>

namespace saal_engine::mean_motion {

// Minutes of a day divided by one revolution in radians: rev/day = rad/min * kXpdotp. SGP4's
// unit of mean motion is rad/min.
inline constexpr double kXpdotp = 1440.0 / (2.0 * std::numbers::pi);

// Two-body mean motion (rev/day) of a semi-major axis (km): sqrt(mu / a^3).
double sma_to_mean_motion(double semi_major_axis_km);

// Semi-major axis (km) of a two-body mean motion (rev/day); the inverse of sma_to_mean_motion.
double mean_motion_to_sma(double mean_motion_rev_per_day);

// Brouwer mean motion (rev/day) of a Kozai mean motion (rev/day) with mean eccentricity e and
// inclination (deg).
double kozai_to_brouwer(double eccentricity, double inclination_deg, double kozai_rev_per_day);

// Kozai mean motion (rev/day) of a Brouwer mean motion (rev/day); the inverse of
// kozai_to_brouwer for the same e and inclination.
double brouwer_to_kozai(double eccentricity, double inclination_deg, double brouwer_rev_per_day);

namespace detail {

// The un-Kozai step itself, in SGP4 units: Brouwer mean motion (rad/min) of a Kozai mean motion
// (rad/min), with cos_i the cosine of the mean inclination.
double unkozai(double eccentricity, double cos_i, double kozai_rad_per_min);

}  // namespace detail
}  // namespace saal_engine::mean_motion
