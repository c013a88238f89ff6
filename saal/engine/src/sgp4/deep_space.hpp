// The deep-space part of SGP4 (SDP4): lunar-solar terms and geopotential resonance
// (deep_space.cpp). Internal to the sgp4 area; sgp4_core.cpp is the only caller.
#pragma once

#include "sgp4/record.hpp"

namespace saal_engine::sgp4::detail {

// Fills record.ds from the mean elements at epoch and the near-Earth rates already in the
// record (no_unkozai, ecco, inclo, nodeo, argpo, mo, mdot, argpdot, nodedot).
void initialise_deep_space(Record& record, double epoch_ds50);

// Mean elements as the secular update carries them (rad, rad/min).
struct SecularElements {
  double em, argpm, inclm, mm, nodem, nm;
};

// Adds the lunar-solar secular rates and, for resonant orbits, the integrated resonance to the
// near-Earth secular elements `s` at `t` minutes from epoch.
SecularElements deep_space_secular(const Record& record, double t, SecularElements s);

// Elements to which the lunar-solar periodics are added (rad).
struct PeriodicElements {
  double ep, inclp, nodep, argpp, mp;
};

// Adds the lunar-solar periodics at `t` minutes from epoch; below 0.2 rad inclination in the
// Lyddane form, which stays regular as the inclination goes to zero.
PeriodicElements lunar_solar_periodics(const Record& record, double t, PeriodicElements p);

}  // namespace saal_engine::sgp4::detail
