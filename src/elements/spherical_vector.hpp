// A vector as its length and two angles: range, right ascension and declination.
#pragma once

namespace selvarin {

struct CartesianVector;

struct SphericalVector {
  double range = 0.0;            // in the unit of the Cartesian vector it stands for
  double right_ascension = 0.0;  // degrees
  double declination = 0.0;      // degrees

  // (range cos(dec) cos(ra), range cos(dec) sin(ra), range sin(dec)), the angles taken to
  // radians by multiplying with kRadiansPerDegree.
  CartesianVector to_cartesian() const;
};

}  // namespace selvarin
