// A Cartesian 3-vector (a position in km or a velocity in km/s) and its vector arithmetic. Sums
// are taken in the order x, y, z; NaN components propagate.
#pragma once

#include <array>

#include "elements/spherical_vector.hpp"

namespace selvarin {

struct CartesianVector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  static CartesianVector from_array(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }
  std::array<double, 3> to_array() const { return {x, y, z}; }

  // (x x' + y y') + z z'.
  double dot(const CartesianVector& other) const;

  // sqrt((x^2 + y^2) + z^2).
  double magnitude() const;

  // The magnitude of this vector minus `other`.
  double distance(const CartesianVector& other) const;

  // The angle to `other` in radians, in [0, pi]: 0.0 when either vector is the zero vector,
  // otherwise acos of the normalised dot product, which is clamped to [-1, 1] first so that
  // rounding never turns (anti)parallel vectors into NaN. A NaN component gives NaN.
  double angle(const CartesianVector& other) const;

  // Range (the magnitude), right ascension atan2(y, x) in [-180, 180] degrees (not wrapped into
  // [0, 360)) and declination atan2(z, sqrt(x^2 + y^2)) in degrees; the zero vector gives
  // (0, 0, 0).
  SphericalVector to_spherical() const;
};

CartesianVector operator+(const CartesianVector& a, const CartesianVector& b);
CartesianVector operator-(const CartesianVector& a, const CartesianVector& b);

}  // namespace selvarin
