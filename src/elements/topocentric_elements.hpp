// The view of a target from a site as right ascension and declination (referred to TEME unless
// a caller states otherwise), with an optional range and optional rates, and the unit
// line-of-sight vector of the two angles.
#pragma once

#include <optional>

#include "elements/cartesian_vector.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// Invariant: observed_direction() is (cos dec cos ra, cos dec sin ra, sin dec) of the angles as
// last set through this class (the angles taken to radians by multiplying with
// kRadiansPerDegree), set_angles_keeping_direction excepted. It is stored, not recomputed on
// read.
class TopocentricElements {
 public:
  // Right ascension 0, declination 0: the direction (1, 0, 0).
  TopocentricElements() : TopocentricElements(0.0, 0.0) {}
  // Angles in degrees; range and rates absent.
  TopocentricElements(double right_ascension, double declination);

  // Elements of J2000 angles (degrees) rotated to the true equator and equinox of date at the
  // epoch's raw day count (its time system is not converted); range and rates absent.
  static TopocentricElements from_j2000(const Epoch& epoch, double right_ascension,
                                        double declination);

  double right_ascension() const { return right_ascension_; }
  double declination() const { return declination_; }
  const CartesianVector& observed_direction() const { return observed_direction_; }

  // Each stores its angle and recomputes the direction with the other stored angle.
  void set_right_ascension(double right_ascension);
  void set_declination(double declination);

  // Stores both angles (degrees) and leaves observed_direction as it was, for angles
  // re-expressed in another frame while the direction stays in the one it was computed in
  // (the J2000 view of a satellite from a site keeps the TEME direction). Afterwards the
  // direction no longer follows the stored angles, until an angle is set again.
  void set_angles_keeping_direction(double right_ascension, double declination);

  std::optional<double> range;                  // km
  std::optional<double> range_rate;             // km/s
  std::optional<double> right_ascension_rate;   // degrees per second
  std::optional<double> declination_rate;       // degrees per second

 private:
  void update_direction();

  double right_ascension_;  // degrees
  double declination_;      // degrees
  CartesianVector observed_direction_;
};

}  // namespace selvarin
