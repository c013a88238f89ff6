// SGP4/SDP4: the analytic propagation of a mean element set, as the engine's Sgp4Prop library
// uses it. Pure functions on plain values: no store, no lock, no allocation.
//
// Theory: Hoots & Roehrich, "Models for Propagation of NORAD Element Sets", Spacetrack Report #3
// (1980), with the corrections collected by Vallado, Crawford, Hujsak & Kelso, "Revisiting
// Spacetrack Report #3", AIAA 2006-6753: near-Earth SGP4 (with the truncated drag model below a
// 220 km perigee and the perigee-dependent density parameter s), deep-space SDP4 for periods of
// 225 minutes and more (lunar-solar secular and periodic terms, the Lyddane form of the periodics
// below 0.2 rad inclination, the 12-hour and 24-hour geopotential resonances), the "improved"
// operation mode of the revision, and the WGS-72 constants of constants.hpp.
//
// Element-set types:
//   0 mean Kozai (two-line elements): the mean motion is un-Kozaied at initialisation with
//     mean_motion::detail::unkozai, the function behind KozaiToBrouwer;
//   2 mean Brouwer: the mean motion is already SGP4's Brouwer mean motion;
//   4 XP: handled as type 2 with B* = ballistic term / 12.741621 (the caller converts), plus a
//     cannonball solar-pressure approximation (xp_srp.cpp). This is not the XP theory.
#pragma once

#include <array>

#include "sgp4/record.hpp"

namespace saal_engine::sgp4 {

using Record = detail::Record;

enum class ElementType : int { kMeanKozai = 0, kMeanBrouwer = 2, kXp = 4 };

// SGP4's error codes, as the theory's revision numbers them.
enum ErrorCode : int {
  kNoError = 0,
  kMeanEccentricity = 1,       // mean e >= 1 or e < -0.001
  kMeanMotion = 2,             // mean motion <= 0
  kPerturbedEccentricity = 3,  // e after the lunar-solar periodics outside [0, 1]
  kSemiLatusRectum = 4,        // semi-latus rectum < 0
  kDecayed = 6,                // the satellite is below the Earth's surface
  kNotFinite = 7,              // an element or the time is not finite (the engine's own code)
  kTooFarFromEpoch = 8,        // the time lies beyond kMaxDaysFromEpoch (the engine's own code)
};

// The furthest a propagation may reach from the element set's epoch, either way: 100,000 days
// (about 274 years). The deep-space resonance integrator steps 720 minutes at a time from the
// epoch, so the cost of a propagation that finds no state of its thread's trail near it grows
// in proportion to the distance: on the bench machine 0.14 ms per 1,000 days for a
// geostationary orbit and 0.37-0.39 ms for a Molniya orbit, so 14 ms and 37-39 ms at this bound
// (at the same rate seconds at 1e7 days, days at 1e12 days), and no element set says anything
// about its orbit centuries away.
inline constexpr double kMaxDaysFromEpoch = 100000.0;

// A short English description of an error code ("decayed: ..."), for error texts.
const char* describe(int error_code);

// One mean element set as initialise takes it.
struct ElementSet {
  double epoch_ds50;           // epoch, days since 1950 January 0.0 UTC
  double mean_motion;          // rev/day: Kozai for type 0, Brouwer for types 2 and 4
  double eccentricity;         //
  double inclination;          // deg
  double raan;                 // deg, right ascension of the ascending node
  double argument_of_perigee;  // deg
  double mean_anomaly;         // deg
  double bstar;                // B* drag term, 1/Earth radii
  double srp_term;             // XP only: area-to-mass ratio times the SRP coefficient, m^2/kg
  ElementType type;
};

// Mean elements at a time (output units).
struct MeanElements {
  double semi_major_axis_km;
  double eccentricity;
  double inclination_deg;          // [0, 180]
  double mean_anomaly_deg;         // [0, 360)
  double raan_deg;                 // [0, 360)
  double argument_of_perigee_deg;  // [0, 360)
  double mean_motion_rev_per_day;  // Brouwer
};

// Result of initialise: `record` is usable when `error` is kNoError; otherwise `error` is the
// code of the failure, found at initialisation or by the propagation to the epoch that
// initialisation performs.
struct Initialised {
  Record record;
  int error;
};

// Initialises SGP4 for one element set. The element set must be finite.
Initialised initialise(const ElementSet& elements);

// Result of propagate. On error the state and elements are zero.
struct Propagated {
  std::array<double, 3> position;  // km, TEME
  std::array<double, 3> velocity;  // km/s, TEME
  MeanElements mean;               // the mean elements after the secular and resonance terms
  int error;                       // ErrorCode
};

// Propagates `record` to `minutes` after its epoch; a time further than kMaxDaysFromEpoch from
// it fails at once with kTooFarFromEpoch. Reads the record only. The deep-space resonance
// integrator starts from a state of its fixed 720-minute grid from the epoch: a stored one, or
// one the calling thread reached for the same record before (deep_space.cpp, kept per thread,
// never shared). Either is the state the steps from the epoch pass through, so the result
// depends on `minutes` alone, to the bit, never on earlier calls or on other threads; a table
// in time order takes each step about once.
//
// At zero minutes the mean elements are the epoch elements exactly as initialise was given
// them (the semi-major axis as NToA of the Brouwer mean motion), so that the element set reads
// back unchanged at its own epoch.
Propagated propagate(const Record& record, double minutes);

}  // namespace saal_engine::sgp4
