// The initialised SGP4/SDP4 satellite: every constant that initialisation derives from one
// element set, in SGP4's units (Earth radii, minutes, radians). Plain data, written once by
// sgp4::initialise and only read afterwards, so one record may be propagated on many threads.
// Names follow Hoots & Roehrich, Spacetrack Report #3 (1980), and Vallado, Crawford, Hujsak &
// Kelso, "Revisiting Spacetrack Report #3", AIAA 2006-6753, where the theory is written out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace saal_engine::sgp4::detail {

// Lunar-solar terms of the deep-space theory (SDP4): periodic coefficients, secular rates and
// the geopotential resonance of 12-hour and 24-hour orbits.
struct DeepSpace {
  // Solar (s..) and lunar (x.., e3, ee2) periodic coefficients and the two mean anomalies at
  // epoch (rad).
  double e3, ee2, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4;
  double xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, zmol, zmos;
  // Secular rates (per minute) of e, i, M, node and perigee from the Sun and the Moon.
  double dedt, didt, dmdt, dnodt, domdt;
  // Resonance: 0 none, 1 synchronous (24 h), 2 half-day (12 h) with e >= 0.5.
  int irez;
  double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
  double del1, del2, del3;
  double xfact;  // rate of the resonance angle less the Brouwer mean motion (rad/min)
  double xlamo;  // resonance angle at epoch (rad)
  double gsto;   // Greenwich sidereal angle at epoch (rad)
  // The resonance integrator's state {xli, xni} after 1, 2, ... whole steps forwards and
  // backwards from the epoch, computed at initialisation (empty without resonance).
  std::vector<std::array<double, 2>> forward_steps, backward_steps;
  // Names this satellite to the integrator's per-thread trails (deep_space.cpp): unique to each
  // initialisation of a resonant orbit and never reused, so a trail never serves another
  // element set, nor a satellite registered again under the same key. Copies of the record
  // share it (they integrate to the same states). 0: no trail, every propagation integrates
  // from the states above.
  std::uint64_t identity = 0;
};

// The cannonball solar-pressure approximation of the XP element set (xp_srp.cpp): constant
// rates of the eccentricity vector and of the unit angular-momentum vector, per minute.
struct SolarPressure {
  bool active;
  std::array<double, 3> eccentricity_rate;
  std::array<double, 3> normal_rate;
};

// The epoch mean elements in output units, returned as they are at zero minutes from epoch.
struct EpochElements {
  double semi_major_axis_km;
  double eccentricity;
  double inclination_deg;
  double mean_anomaly_deg;
  double raan_deg;
  double argument_of_perigee_deg;
  double mean_motion_rev_per_day;  // Brouwer
};

// The fields every propagation reads come first, so that a near-Earth propagation touches a
// few adjacent cache lines of its record; the deep-space terms and the epoch elements follow.
struct Record {
  // Mean elements at epoch (rad, rad/min) and the drag term B* (1/Earth radii).
  double bstar, ecco, inclo, nodeo, argpo, mo, no_unkozai;
  double ao;            // Brouwer semi-major axis, (ke / no_unkozai)^(2/3)
  double sinio, cosio;  // of the inclination at epoch

  // Near-Earth constants.
  bool deep_space;  // period >= 225 minutes: SDP4
  bool isimp;       // perigee below 220 km (and every deep-space orbit): truncated drag
  double aycof, con41, cc1, cc4, cc5, d2, d3, d4, delmo, eta, argpdot, omgcof, sinmao;
  double t2cof, t3cof, t4cof, t5cof, x1mth2, x7thm1, mdot, nodedot, xlcof, xmcof, nodecf;

  SolarPressure srp;
  DeepSpace ds;
  EpochElements epoch_elements;
};

}  // namespace saal_engine::sgp4::detail
