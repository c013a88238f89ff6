// The field-of-view screening of a constellation from a ground site: which members lie within
// an angular threshold of a sensor's direction at one epoch, and where the site sees them.
#pragma once

#include "bodies/constellation.hpp"
#include "bodies/observatory.hpp"
#include "elements/topocentric_elements.hpp"
#include "enums/enums.hpp"
#include "events/field_of_view_report.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// The members of `constellation` whose line of sight from `observatory` at `epoch` lies within
// `angular_threshold` degrees of the sensor direction, screened on the worker pool (call with
// the interpreter lock released):
//  1. site = the site's TEME position at the epoch's day count; the report holds the epoch,
//     site, sensor direction, threshold and frame;
//  2. each member's SGP4 TEME state at the epoch; a member without a propagator, or whose
//     propagation fails, is left out;
//  3. angle = the angle (degrees) between the satellite's position less the site and the
//     observed_direction of `sensor_direction` as given, whatever the frame; its cosine is
//     clamped to [-1, 1], and it is 0 when either vector is zero; kept when
//     angular_threshold >= angle;
//  4. a kept member's candidate carries its constellation key (not its id) and the
//     topocentric elements of Observatory::get_topocentric_to_satellite in `reference_frame`.
// Candidates follow the map's iteration order. Errors: a NaN threshold (kind Value). Raises
// the fault exception for a frame other than TEME and J2000 (before any member is looked at,
// also with no members), an epoch without a Greenwich angle, a propagator without a TLE and
// when the engine cannot compute the topocentric components; a fault on a worker is raised
// here.
Result<FieldOfViewReport> get_field_of_view_report(const Observatory& observatory,
                                                   const Epoch& epoch,
                                                   const TopocentricElements& sensor_direction,
                                                   double angular_threshold,
                                                   const Constellation& constellation,
                                                   ReferenceFrame reference_frame);

}  // namespace selvarin
