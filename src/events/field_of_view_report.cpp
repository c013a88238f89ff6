/*
 * Builds a field-of-view report with an empty candidate list from the epoch, the sensor's position
 * and pointing direction, the angular threshold and the reference frame. The constructor refuses
 * every frame other than TEME and J2000.
 */
#include "events/field_of_view_report.hpp"

#include "support/result.hpp"

namespace selvarin {

FieldOfViewReport::FieldOfViewReport(const Epoch& epoch, const CartesianVector& sensor_position,
                                     const TopocentricElements& sensor_direction,
                                     double fov_angle, ReferenceFrame reference_frame)
    : epoch(epoch),
      sensor_position(sensor_position),
      sensor_direction(sensor_direction),
      fov_angle(fov_angle),
      reference_frame(reference_frame) {
  // The members are already stored when this check runs, but the raised fault leaves the caller
  // with no report object.
  if (reference_frame != ReferenceFrame::TEME && reference_frame != ReferenceFrame::J2000) {
    raise_fault("FieldOfViewReport only supports J2000 and TEME reference frames.");
  }
}

}  // namespace selvarin
