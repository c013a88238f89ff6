/*
 * Converts range, right ascension and declination to x, y, z: range 2 at 90 and 0 degrees gives
 * about (0, 2, 0).
 */
#include "elements/spherical_vector.hpp"

#include <cmath>

#include "elements/angles.hpp"
#include "elements/cartesian_vector.hpp"

namespace selvarin {

CartesianVector SphericalVector::to_cartesian() const {
  const double ra = right_ascension * kRadiansPerDegree;
  const double dec = declination * kRadiansPerDegree;
  return {range * std::cos(dec) * std::cos(ra), range * std::cos(dec) * std::sin(ra),
          range * std::sin(dec)};
}

}  // namespace selvarin
