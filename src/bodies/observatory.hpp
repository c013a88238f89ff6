// A ground site: a geodetic position carrying a list of sensors. It gives the site's TEME
// position at an epoch, its tabulated trajectory for the horizon-access searches, its local
// sidereal angle and the topocentric view of a satellite from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bodies/sensor.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/topocentric_elements.hpp"
#include "enums/enums.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"
#include "time/time_span.hpp"

namespace selvarin {

class Satellite;

struct Observatory {
  std::string id;
  std::optional<std::string> name;
  double latitude = 0.0;    // geodetic, degrees
  double longitude = 0.0;   // degrees
  double altitude = 0.0;    // km
  std::vector<Sensor> sensors;  // owned copies, in the order added

  // A new site at a geodetic position (degrees, degrees, km) with a random version-4 UUID as
  // its id, no name and no sensors. A coordinate that is not finite is a value error naming it
  // (check_coordinate): no later position or search could use it.
  static Result<Observatory> create(double latitude, double longitude, double altitude);

  // The site under a state's position:
  //  1. gst = FK5 Greenwich angle of the state's epoch (radians);
  //  2. the state taken to TEME;
  //  3. the geodetic position of the TEME position at gst. The velocity is ignored.
  // A new id, no name, no sensors. Raises the fault exception when the epoch has no Greenwich
  // angle (UT1, TT); a position or Greenwich angle that is not finite is a value error, as is a
  // geodetic position that is not (create).
  static Result<Observatory> from_cartesian_state(const CartesianState& state);

  // Store one coordinate (degrees, degrees, km); a value that is not finite is a value error
  // and changes nothing.
  Result<void> set_latitude(double value);
  Result<void> set_longitude(double value);
  Result<void> set_altitude(double value);

  // The latitude, longitude and altitude as one value.
  GeodeticPosition geodetic_position() const { return {latitude, longitude, altitude}; }

  // The site's TEME position (km) at the epoch's raw day count, with velocity (0, 0, 0), the
  // epoch as given and frame TEME. The velocity is zero although the site turns with the
  // Earth: this is the state the Python layer shows. Never fails.
  CartesianState get_state_at_epoch(const Epoch& epoch) const;

  // The same position with the site's Earth-rotation velocity in TEME (km/s), as the engine's
  // EFG-to-TEME conversion gives it for a point at rest on the Earth: the state tabulated by
  // get_ephemeris, so that interpolation between its samples follows the site's track. Never
  // fails.
  CartesianState get_track_state_at_epoch(const Epoch& epoch) const;

  // The local sidereal angle, radians: the FK5 Greenwich angle of the epoch plus the
  // longitude, not reduced to a turn. Raises the fault exception when the epoch has no
  // Greenwich angle (UT1, TT).
  double get_theta(const Epoch& epoch) const;

  // The site's trajectory over [start, end], never cached:
  //  1. effective step s = effective_step_days(start, end, step): the smaller of `step` and a
  //     quarter of the span;
  //  2. the track states at start, start + s, ... (repeated addition, start's time system) up
  //     to the first sample at or after end (Ephemeris::sample_span), under the site's id and
  //     no catalogue number (99999).
  // Errors (kind Value): a step that is zero, negative, NaN or too small to advance the day
  // counts of start and end, also after the quarter-span rule (start equal to end). Raises the
  // fault exception when start cannot be converted into end's time system.
  Result<Ephemeris> get_ephemeris(const Epoch& start, const Epoch& end, TimeSpan step) const;

  // The right ascension, declination, range and their rates of `satellite` seen from the site
  // at `epoch`:
  //  1. site = the site's TEME position at the epoch's day count;
  //  2. the satellite's propagated TEME state at the epoch;
  //  3. theta = get_theta(epoch);
  //  4. the engine's topocentric components of the satellite seen from the site at theta and
  //     the latitude: right ascension, declination, range, range rate and the two angle rates
  //     (all present), the direction of the TEME angles;
  //  5. for J2000 the two angles are rotated from the equinox of date to J2000 at the epoch's
  //     day count, while range, rates and observed_direction keep their TEME values (the
  //     direction then no longer follows the stored angles). Other frames give the TEME values.
  // Error (kind Runtime) "Unable to calculate topocentric elements from observatory {id} to
  // satellite {id} at epoch {epoch debug text}" when the satellite has no propagator or SGP4
  // fails. Raises the fault exception for a propagator without a TLE, an epoch without a
  // Greenwich angle, and when the engine cannot compute the components.
  Result<TopocentricElements> get_topocentric_to_satellite(const Epoch& epoch,
                                                           const Satellite& satellite,
                                                           ReferenceFrame reference_frame) const;

  // Appends a copy of `sensor`; duplicates are kept.
  void add_sensor(Sensor sensor);
};

// Nothing when `value`, the site coordinate `name`, is finite; otherwise the value error
// "Observatory {name} must be finite, got {value}".
Result<void> check_coordinate(const char* name, double value);

}  // namespace selvarin
