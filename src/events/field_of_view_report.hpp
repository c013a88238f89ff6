// The satellites inside a sensor's field of view at one epoch.
#pragma once

#include <vector>

#include "elements/cartesian_vector.hpp"
#include "elements/topocentric_elements.hpp"
#include "enums/enums.hpp"
#include "events/field_of_view_candidate.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// Invariant: reference_frame is TEME or J2000.
struct FieldOfViewReport {
  // An empty report; the screening fills the candidates. Any frame other than TEME and J2000
  // raises the fault exception "FieldOfViewReport only supports J2000 and TEME reference
  // frames.".
  FieldOfViewReport(const Epoch& epoch, const CartesianVector& sensor_position,
                    const TopocentricElements& sensor_direction, double fov_angle,
                    ReferenceFrame reference_frame);

  Epoch epoch;
  CartesianVector sensor_position;  // km
  TopocentricElements sensor_direction;
  double fov_angle = 0.0;  // degrees, the angular threshold of the screening
  ReferenceFrame reference_frame = ReferenceFrame::TEME;
  std::vector<FieldOfViewCandidate> candidates;
};

}  // namespace selvarin
