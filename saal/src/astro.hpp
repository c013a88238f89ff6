// The engine's astrodynamics functions: the twelve rotations of a state between TEME, EFG, ECR
// and J2000, geodetic and topocentric geometry, element conversions, and the Sun and Moon.
//
// Day counts go to the engine as the caller gives them and are taken there as UTC; only the
// J2000 rotations convert them, to TAI. Every output array is zero-filled before the call. Only
// the geodetic conversion of an EFG position and the two topocentric conversions can fail (by
// the rules of failure.hpp); the rest return what the engine gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "support/result.hpp"

namespace saal::astro {

using Vector = std::array<double, 3>;  // a position (km)
// Position x, y, z (km) then velocity x, y, z (km/s).
using State = std::array<double, 6>;
// Latitude (degrees), longitude (degrees), altitude (km).
using Geodetic = std::array<double, 3>;
// The engine's Keplerian order: semi-major axis (km), eccentricity, inclination, mean anomaly,
// right ascension of the ascending node, argument of perigee (degrees).
using Keplerian = std::array<double, 6>;
// a_f, a_g, chi, psi, mean longitude (degrees), mean motion (revolutions per day).
using Equinoctial = std::array<double, 6>;
// Right ascension, declination, azimuth, elevation (degrees), range (km), right-ascension rate,
// declination rate, azimuth rate, elevation rate (degrees per second), range rate (km/s).
using Topocentric = std::array<double, 10>;
// Range (km), azimuth, elevation (degrees), range rate (km/s), azimuth rate, elevation rate
// (degrees per second).
using Horizon = std::array<double, 6>;
// The Sun's position then the Moon's, as the engine gives them.
using SunMoon = std::array<double, 6>;

// Slots of the topocentric array.
namespace topo {
inline constexpr std::size_t kRightAscension = 0;
inline constexpr std::size_t kDeclination = 1;
inline constexpr std::size_t kAzimuth = 2;
inline constexpr std::size_t kElevation = 3;
inline constexpr std::size_t kRange = 4;
inline constexpr std::size_t kRightAscensionRate = 5;
inline constexpr std::size_t kDeclinationRate = 6;
inline constexpr std::size_t kAzimuthRate = 7;
inline constexpr std::size_t kElevationRate = 8;
inline constexpr std::size_t kRangeRate = 9;
}  // namespace topo

// Number of IAU 1980 nutation terms every rotation of date uses: the whole series.
inline constexpr std::int32_t kNutationTerms = 106;

// ---- frame rotations of a state at day count t; none fails ---------------------------------

State teme_to_efg(const State& state, double t);
State efg_to_teme(const State& state, double t);
State ecr_to_efg(const State& state, double t);
State efg_to_ecr(const State& state, double t);
State ecr_to_teme(const State& state, double t);
State teme_to_ecr(const State& state, double t);
// The J2000 rotations take the TAI day count of t read as UTC; EFG and ECR pass through TEME.
State teme_to_j2000(const State& state, double t);
State j2000_to_teme(const State& state, double t);
State efg_to_j2000(const State& state, double t);
State j2000_to_efg(const State& state, double t);
State ecr_to_j2000(const State& state, double t);
State j2000_to_ecr(const State& state, double t);

// ---- geodetic and topocentric geometry -------------------------------------------------------

// The geodetic position of an EFG position. The zero vector is refused with "Input EFG position
// is zero vector." without calling the engine. The engine fails only for a position that is
// not finite, and then writes zeros: an all-zero result of such a position is the last error
// text. For a finite position all zeros is a valid answer (a point on the equator at the prime
// meridian, on the ellipsoid).
selvarin::Result<Geodetic> efg_to_lla(const Vector& efg);

// The TEME position of a geodetic position at t.
Vector lla_to_teme(const Geodetic& geodetic, double t);

// The geodetic position of a TEME position at a Greenwich angle (radians).
Geodetic gst_teme_to_lla(const Vector& teme, double greenwich_angle);

// The geodetic position of a TEME position at t.
Geodetic time_teme_to_lla(const Vector& teme, double t);

// The topocentric array of a satellite's TEME state seen from a sensor's TEME position, at the
// sensor's local sidereal angle (radians) and geodetic latitude (degrees). Ten exact zeros are
// the engine's failure: the last error text.
selvarin::Result<Topocentric> teme_to_topo(double local_sidereal_angle, double latitude,
                                           const Vector& sensor_teme, const State& satellite_teme);

// The satellite's TEME state of a horizon array seen from a sensor's TEME position, at the
// sensor's local sidereal angle (radians) and geodetic latitude (degrees). Six exact zeros are
// the engine's failure: the last error text.
selvarin::Result<State> horizon_to_teme(const Vector& sensor_teme, const Horizon& horizon,
                                        double local_sidereal_angle, double latitude);

// (azimuth, elevation) in degrees of a right ascension and declination (degrees) seen at t from
// an observer's geodetic latitude and longitude (degrees).
std::pair<double, double> time_ra_dec_to_az_el(double t, double latitude, double longitude,
                                               double right_ascension, double declination);

// (right ascension, declination) of date of angles referred to the mean equinox `equinox_code`
// (a MeanEquinox value), and the inverse. Degrees.
std::pair<double, double> topo_meme_to_teme(std::int32_t equinox_code, double t,
                                            double right_ascension, double declination);
std::pair<double, double> topo_teme_to_meme(std::int32_t equinox_code, double t,
                                            double right_ascension, double declination);

// Rotation codes of rotate_ra_dec.
inline constexpr std::int32_t kTemeToMeanOfDate = 1;
inline constexpr std::int32_t kMeanOfDateToTeme = 2;

// (right ascension, declination) in degrees rotated between the frames of two day counts, as
// `rotation` says: kTemeToMeanOfDate from TEME at t_in to the mean equator and equinox of
// t_out, kMeanOfDateToTeme from the mean equator and equinox of t_in to TEME at t_out. The
// engine reports no status; its result is taken as it is.
std::pair<double, double> rotate_ra_dec(std::int32_t rotation, double t_in,
                                        double right_ascension, double declination,
                                        double t_out);

// ---- element conversions; none fails ---------------------------------------------------------

// Osculating Keplerian elements of a state.
Keplerian cartesian_to_keplerian(const State& state);
State keplerian_to_cartesian(const Keplerian& elements);
Equinoctial keplerian_to_equinoctial(const Keplerian& elements);
Keplerian equinoctial_to_keplerian(const Equinoctial& elements);
// Mean elements of osculating ones.
Keplerian osculating_to_mean(const Keplerian& elements);

// Mean motion (revolutions per day) of a semi-major axis (km), and the inverse.
double sma_to_mean_motion(double semi_major_axis);
double mean_motion_to_sma(double mean_motion);

// Kozai mean motion of a Brouwer one and the inverse, at an eccentricity and an inclination
// (degrees); revolutions per day.
double brouwer_to_kozai(double eccentricity, double inclination, double brouwer_mean_motion);
double kozai_to_brouwer(double eccentricity, double inclination, double kozai_mean_motion);

// ---- Sun and Moon ----------------------------------------------------------------------------

// Records the planetary-ephemeris file for 1960 day 1.0 to 2050 day 1.0; the engine's status is
// not looked at. A path that does not fit the engine's buffer, or that holds a zero byte, is
// refused.
selvarin::Result<void> set_jpl_ephemeris_file_path(const std::string& path);

// The Sun's and the Moon's positions at t, as the engine computes them.
SunMoon get_jpl_sun_and_moon_position(double t);

}  // namespace saal::astro
