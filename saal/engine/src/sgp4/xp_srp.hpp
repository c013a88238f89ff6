// The solar-pressure approximation of XP element sets (xp_srp.cpp). Internal to the sgp4 area.
#pragma once

#include "sgp4/record.hpp"

namespace saal_engine::sgp4::detail {

// Rates of the cannonball solar-pressure perturbation for the epoch elements already in the
// record (no_unkozai, ecco, inclo, nodeo, argpo), the Sun at the epoch and an area-to-mass
// ratio times the pressure coefficient `srp_term` (m^2/kg). Inactive when srp_term is 0.
SolarPressure solar_pressure_rates(const Record& record, double epoch_ds50, double srp_term);

// Mean angular elements (rad).
struct AngularElements {
  double em, inclm, nodem, argpm, mm;
};

// Adds the solar-pressure change over `t` minutes to the mean elements.
AngularElements apply_solar_pressure(const SolarPressure& srp, double t, AngularElements m);

}  // namespace saal_engine::sgp4::detail
