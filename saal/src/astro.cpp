/*
 * Wraps the engine's C entry points for frame rotations, geodetic and topocentric geometry,
 * element conversions and Sun/Moon ephemeris as value-returning functions on fixed-size arrays.
 * Each wrapper zero-fills an output array, hands the engine raw pointers into it and returns it.
 * Multi-frame conversions are chains of single rotations, with TEME as the common middle frame.
 * The J2000 steps take a TAI time made from the caller's UTC time, while the Earth-fixed steps
 * take the UTC time unchanged. A few wrappers treat an all-zero result as the engine's failure
 * signal and return last_error() in its place.
 */
#include "saal/src/astro.hpp"

#include "saal/src/failure.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal/src/time.hpp"
#include "saal_engine.h"

namespace saal::astro {
namespace {

// The engine's rotation of a position and velocity, in one of its two argument layouts.
using TimeRotation = void (*)(double, const double*, const double*, double*, double*);
using DateRotation = void (*)(std::int32_t, std::int32_t, double, const double*, const double*,
                              double*, double*);

// The "spectr" argument of the J2000 rotations: the engine takes only 0.
constexpr std::int32_t kSpectr = 0;

// One step of a chain: the engine reads the position (slots 0-2) and velocity (3-5) of `in` and
// writes those of a zero-filled result.
State apply(TimeRotation rotate, const State& in, double t) {
  State out{};
  rotate(t, in.data(), in.data() + 3, out.data(), out.data() + 3);
  return out;
}

// The date layout also takes kSpectr and kNutationTerms, which are fixed here, so callers pass
// only the time; every caller in this file passes time::utc_to_tai of its UTC time.
State apply(DateRotation rotate, const State& in, double tai) {
  State out{};
  rotate(kSpectr, kNutationTerms, tai, in.data(), in.data() + 3, out.data(), out.data() + 3);
  return out;
}

}  // namespace

// ---- frame rotations -------------------------------------------------------------------------

State teme_to_efg(const State& state, double t) { return apply(&ECIToEFGTime, state, t); }
State efg_to_teme(const State& state, double t) { return apply(&EFGToECITime, state, t); }
State ecr_to_efg(const State& state, double t) { return apply(&ECRToEFGTime, state, t); }
State efg_to_ecr(const State& state, double t) { return apply(&EFGToECRTime, state, t); }

// ECR reaches TEME through EFG: ECR→EFG, then EFG→TEME, with the same time t for both steps;
// teme_to_ecr runs the two inverse steps in reverse order.
State ecr_to_teme(const State& state, double t) {
  return apply(&EFGToECITime, apply(&ECRToEFGTime, state, t), t);
}

State teme_to_ecr(const State& state, double t) {
  return apply(&EFGToECRTime, apply(&ECIToEFGTime, state, t), t);
}

// The J2000 rotations are given TAI, so the UTC time t is converted first; passing t directly
// would rotate at a time offset by the leap seconds.
State teme_to_j2000(const State& state, double t) {
  return apply(&RotDateToJ2K, state, time::utc_to_tai(t));
}

State j2000_to_teme(const State& state, double t) {
  return apply(&RotJ2KToDate, state, time::utc_to_tai(t));
}

// EFG goes to TEME at UTC t, and only the second step, TEME→J2000, uses the TAI time.
State efg_to_j2000(const State& state, double t) {
  return apply(&RotDateToJ2K, apply(&EFGToECITime, state, t), time::utc_to_tai(t));
}

// The inverse runs in the opposite order: J2000→TEME at TAI, then TEME→EFG at UTC t.
State j2000_to_efg(const State& state, double t) {
  return apply(&ECIToEFGTime, apply(&RotJ2KToDate, state, time::utc_to_tai(t)), t);
}

// Three steps, ECR→EFG→TEME at UTC t, then TEME→J2000 at TAI; j2000_to_ecr below retraces them
// backwards.
State ecr_to_j2000(const State& state, double t) {
  const State teme = apply(&EFGToECITime, apply(&ECRToEFGTime, state, t), t);
  return apply(&RotDateToJ2K, teme, time::utc_to_tai(t));
}

State j2000_to_ecr(const State& state, double t) {
  const State teme = apply(&RotJ2KToDate, state, time::utc_to_tai(t));
  return apply(&EFGToECRTime, apply(&ECIToEFGTime, teme, t), t);
}

// ---- geodetic and topocentric geometry -------------------------------------------------------

selvarin::Result<Geodetic> efg_to_lla(const Vector& efg) {
  // A zero position has no defined latitude or longitude, so it is rejected before the engine is
  // called.
  if (all_zero(efg)) return selvarin::Error::runtime("Input EFG position is zero vector.");
  Geodetic out{};
  EFGPosToLLH(efg.data(), out.data());
  // An all-zero geodetic result is reported as an engine error only when the input holds a
  // non-finite component; a finite input that yields zeros is returned as it is.
  if (all_zero(out) && !all_finite(efg)) return last_error();
  return out;
}

Vector lla_to_teme(const Geodetic& geodetic, double t) {
  Vector out{};
  LLHToXYZTime(t, geodetic.data(), out.data());
  return out;
}

Geodetic gst_teme_to_lla(const Vector& teme, double greenwich_angle) {
  Geodetic out{};
  XYZToLLH(greenwich_angle, teme.data(), out.data());
  return out;
}

Geodetic time_teme_to_lla(const Vector& teme, double t) {
  Geodetic out{};
  XYZToLLHTime(t, teme.data(), out.data());
  return out;
}

selvarin::Result<Topocentric> teme_to_topo(double local_sidereal_angle, double latitude,
                                           const Vector& sensor_teme,
                                           const State& satellite_teme) {
  Topocentric out{};
  ECIToTopoComps(local_sidereal_angle, latitude, sensor_teme.data(), satellite_teme.data(),
                 satellite_teme.data() + 3, out.data());
  // A topocentric result whose every component is zero is taken as the engine's failure, and
  // last_error() is returned in its place.
  if (all_zero(out)) return last_error();
  return out;
}

selvarin::Result<State> horizon_to_teme(const Vector& sensor_teme, const Horizon& horizon,
                                        double local_sidereal_angle, double latitude) {
  State out{};
  RAEToECI(local_sidereal_angle, latitude, horizon.data(), sensor_teme.data(), out.data(),
           out.data() + 3);
  // The engine writes position into slots 0-2 and velocity into slots 3-5 of `out`; an all-zero
  // state counts as failure.
  if (all_zero(out)) return last_error();
  return out;
}

std::pair<double, double> time_ra_dec_to_az_el(double t, double latitude, double longitude,
                                               double right_ascension, double declination) {
  // Both angles start at 0.0, so anything the engine leaves unwritten comes back as zero.
  std::pair<double, double> out{0.0, 0.0};
  RaDecToAzElTime(t, latitude, longitude, right_ascension, declination, &out.first,
                  &out.second);
  return out;
}

std::pair<double, double> topo_meme_to_teme(std::int32_t equinox_code, double t,
                                            double right_ascension, double declination) {
  std::pair<double, double> out{0.0, 0.0};
  RotRADec_EqnxToDate(kNutationTerms, equinox_code, t, right_ascension, declination, &out.first,
                      &out.second);
  return out;
}

std::pair<double, double> topo_teme_to_meme(std::int32_t equinox_code, double t,
                                            double right_ascension, double declination) {
  std::pair<double, double> out{0.0, 0.0};
  RotRADec_DateToEqnx(kNutationTerms, equinox_code, t, right_ascension, declination, &out.first,
                      &out.second);
  return out;
}

std::pair<double, double> rotate_ra_dec(std::int32_t rotation, double t_in,
                                        double right_ascension, double declination,
                                        double t_out) {
  std::pair<double, double> out{0.0, 0.0};
  RotRADecl(kNutationTerms, rotation, t_in, right_ascension, declination, t_out, &out.first,
            &out.second);
  return out;
}

// ---- element conversions ---------------------------------------------------------------------

Keplerian cartesian_to_keplerian(const State& state) {
  Keplerian out{};
  PosVelToKep(state.data(), state.data() + 3, out.data());
  return out;
}

State keplerian_to_cartesian(const Keplerian& elements) {
  State out{};
  KepToPosVel(elements.data(), out.data(), out.data() + 3);
  return out;
}

Equinoctial keplerian_to_equinoctial(const Keplerian& elements) {
  Equinoctial out{};
  KepToEqnx(elements.data(), out.data());
  return out;
}

Keplerian equinoctial_to_keplerian(const Equinoctial& elements) {
  Keplerian out{};
  EqnxToKep(elements.data(), out.data());
  return out;
}

Keplerian osculating_to_mean(const Keplerian& elements) {
  Keplerian out{};
  KepOscToMean(elements.data(), out.data());
  return out;
}

// Direct pass-throughs of the engine's conversions between semi-major axis and mean motion, with
// no checks.
double sma_to_mean_motion(double semi_major_axis) { return AToN(semi_major_axis); }
double mean_motion_to_sma(double mean_motion) { return NToA(mean_motion); }

double brouwer_to_kozai(double eccentricity, double inclination, double brouwer_mean_motion) {
  return BrouwerToKozai(eccentricity, inclination, brouwer_mean_motion);
}

double kozai_to_brouwer(double eccentricity, double inclination, double kozai_mean_motion) {
  return KozaiToBrouwer(eccentricity, inclination, kozai_mean_motion);
}

// ---- Sun and Moon ----------------------------------------------------------------------------

SunMoon get_jpl_sun_and_moon_position(double t) {
  SunMoon out{};
  JplCompSunMoonPos(t, out.data(), out.data() + 3);
  return out;
}

selvarin::Result<void> set_jpl_ephemeris_file_path(const std::string& path) {
  // The path must fit GetSetString::kCapacity and hold no NUL byte, since the engine takes it as a
  // fixed-size character buffer; the error message shows the path decoded lossily as UTF-8.
  if (path.size() > GetSetString::kCapacity || path.find('\0') != std::string::npos) {
    return selvarin::Error::value("Path does not fit the engine's text buffer: " +
                                  decode_utf8_lossy(path));
  }
  const GetSetString buffer = GetSetString::from(path);
  // The ephemeris span runs from day 1.0 of 1960 to day 1.0 of 2050, both converted by YrDaysToUTC
  // into the engine's UTC day counts.
  const double start = YrDaysToUTC(1960, 1.0);
  const double stop = YrDaysToUTC(2050, 1.0);
  JplSetParameters(buffer.data(), start, stop);  // status not looked at
  // Success is returned whenever the path passes the buffer checks above, whatever the engine made
  // of the file.
  return {};
}

}  // namespace saal::astro
