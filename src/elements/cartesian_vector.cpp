/*
 * Implements the vector operations declared in the header: distance is built on the subtraction
 * operator defined at the end of the file, angle on dot and magnitude, and the spherical form on
 * atan2 scaled by kDegreesPerRadian.
 */
#include "elements/cartesian_vector.hpp"

#include <algorithm>
#include <cmath>

#include "elements/angles.hpp"

namespace selvarin {

double CartesianVector::dot(const CartesianVector& other) const {
  return (x * other.x + y * other.y) + z * other.z;
}

double CartesianVector::magnitude() const { return std::sqrt((x * x + y * y) + z * z); }

double CartesianVector::distance(const CartesianVector& other) const {
  return (*this - other).magnitude();
}

double CartesianVector::angle(const CartesianVector& other) const {
  // The product also becomes 0.0 when both magnitudes are small enough to underflow, so such
  // nonzero vectors also get the angle 0.0.
  const double scale = magnitude() * other.magnitude();
  if (scale == 0.0) return 0.0;
  // std::clamp passes NaN through: every comparison with it is false.
  return std::acos(std::clamp(dot(other) / scale, -1.0, 1.0));
}

SphericalVector CartesianVector::to_spherical() const {
  return {magnitude(), std::atan2(y, x) * kDegreesPerRadian,
          std::atan2(z, std::sqrt(x * x + y * y)) * kDegreesPerRadian};
}

CartesianVector operator+(const CartesianVector& a, const CartesianVector& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

CartesianVector operator-(const CartesianVector& a, const CartesianVector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace selvarin
