// Six Keplerian elements in the system's order: semi-major axis, eccentricity, inclination,
// RAAN, argument of perigee, mean anomaly. The engine orders its arrays differently
// (semi-major axis, eccentricity, inclination, mean anomaly, RAAN, argument of perigee); every
// exchange with it goes through from_saal_array / to_saal_array.
#pragma once

#include <array>

#include "enums/enums.hpp"

namespace selvarin {

struct EquinoctialElements;

struct KeplerianElements {
  double semi_major_axis = 0.0;      // km
  double eccentricity = 0.0;
  double inclination = 0.0;          // degrees
  double raan = 0.0;                 // degrees
  double argument_of_perigee = 0.0;  // degrees
  double mean_anomaly = 0.0;         // degrees

  // The elements of an array in the engine's order, and the engine's array of these.
  static KeplerianElements from_saal_array(const std::array<double, 6>& saal);
  std::array<double, 6> to_saal_array() const;

  // Apoapsis radius a(1 + e) and periapsis radius a(1 - e), km.
  double apoapsis() const { return semi_major_axis * (1.0 + eccentricity); }
  double periapsis() const { return semi_major_axis * (1.0 - eccentricity); }

  // The mean motion in revolutions per day of the semi-major axis; for MeanKozaiGP the
  // semi-major axis is held in the Brouwer sense and the result is converted to the Kozai mean
  // motion at this eccentricity and inclination. The other types use the Brouwer value as is.
  double get_mean_motion(KeplerianType element_type) const;

  // The mean elements of these elements taken as osculating.
  KeplerianElements to_mean() const;

  EquinoctialElements to_equinoctial() const;
};

}  // namespace selvarin
