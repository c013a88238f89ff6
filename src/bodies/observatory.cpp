/*
 * Implements the ground site declared in the header. Every position comes from site_position,
 * which converts the stored geodetic coordinates to TEME at the epoch's raw day count.
 * get_track_state_at_epoch adds the Earth-rotation velocity to that position, and get_ephemeris
 * samples it into a table. get_topocentric_to_satellite combines the same position with the
 * satellite's propagated state and get_theta. Coordinates set through create or the setters pass
 * check_coordinate first, so they are finite.
 */
#include "bodies/observatory.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "bodies/satellite.hpp"
#include "elements/angles.hpp"
#include "saal/src/astro.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

// The site's TEME position (km) at the raw day count t.
CartesianVector site_position(const Observatory& site, double t) {
  return CartesianVector::from_array(
      saal::astro::lla_to_teme(site.geodetic_position().to_array(), t));
}

}  // namespace

Result<void> check_coordinate(const char* name, double value) {
  if (std::isfinite(value)) return {};
  return Error::value(
      fmt::format("Observatory {} must be finite, got {}", name, text::shortest(value)));
}

Result<Observatory> Observatory::create(double latitude, double longitude, double altitude) {
  // The coordinates are checked in the order latitude, longitude, altitude, and the first one that
  // is not finite is the one reported. For example, (NaN, inf, 0) gives the latitude error.
  for (const auto& [name, value] : {std::pair{"latitude", latitude}, std::pair{"longitude", longitude},
                                    std::pair{"altitude", altitude}}) {
    // The empty Result's error is moved out, which converts it into the failure of
    // Result<Observatory>.
    if (auto refused = check_coordinate(name, value); !refused) return std::move(refused).error();
  }
  Observatory site;
  // Each call draws a new id, so two sites at the same coordinates are still distinct.
  site.id = uuid::v4();
  site.latitude = latitude;
  site.longitude = longitude;
  site.altitude = altitude;
  return site;
}

Result<Observatory> Observatory::from_cartesian_state(const CartesianState& state) {
  // The Greenwich angle is taken from the state's own epoch before the frame change. An epoch
  // without one raises the fault here, before any check.
  const double gst = state.epoch.to_fk5_greenwich_angle();
  const CartesianState teme = state.to_frame(ReferenceFrame::TEME);
  // The engine gives a zero geodetic position for a position or angle that is not finite,
  // which would put the site at the origin of the geodetic coordinates.
  const CartesianVector& r = teme.position;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(gst)) {
    return Error::value(fmt::format(
        "Observatory position must be finite, got ({}, {}, {}) km at Greenwich angle {}",
        text::shortest(r.x), text::shortest(r.y), text::shortest(r.z), text::shortest(gst)));
  }
  // Only the TEME position and gst reach the engine; the state's velocity is dropped.
  const GeodeticPosition geodetic =
      GeodeticPosition::from_array(saal::astro::gst_teme_to_lla(teme.position.to_array(), gst));
  // Going through create checks the engine's geodetic output for finiteness and gives the site a
  // fresh id.
  return create(geodetic.latitude, geodetic.longitude, geodetic.altitude);
}

CartesianState Observatory::get_state_at_epoch(const Epoch& epoch) const {
  // Velocity is left zero.
  return {epoch, site_position(*this, epoch.days_since_1950), CartesianVector{},
          ReferenceFrame::TEME};
}

CartesianState Observatory::get_track_state_at_epoch(const Epoch& epoch) const {
  CartesianState state = get_state_at_epoch(epoch);
  // The site at rest in the Earth-fixed frame, taken to TEME with the frame's rotation.
  const double t = epoch.days_since_1950;
  const CartesianVector& r = state.position;
  // The TEME velocity passed in is zero and only the position is used. The Earth-fixed velocity of
  // `fixed` is then replaced by zeros, so the point is at rest on the Earth.
  const saal::astro::State fixed = saal::astro::teme_to_efg({r.x, r.y, r.z, 0.0, 0.0, 0.0}, t);
  const saal::astro::State moving =
      saal::astro::efg_to_teme({fixed[0], fixed[1], fixed[2], 0.0, 0.0, 0.0}, t);
  // Only the velocity of `moving` is kept; the position stays the one from get_state_at_epoch.
  state.velocity = {moving[3], moving[4], moving[5]};
  return state;
}

Result<void> Observatory::set_latitude(double value) {
  if (auto refused = check_coordinate("latitude", value); !refused) return refused;
  latitude = value;
  return {};
}

Result<void> Observatory::set_longitude(double value) {
  if (auto refused = check_coordinate("longitude", value); !refused) return refused;
  longitude = value;
  return {};
}

Result<void> Observatory::set_altitude(double value) {
  if (auto refused = check_coordinate("altitude", value); !refused) return refused;
  altitude = value;
  return {};
}

double Observatory::get_theta(const Epoch& epoch) const {
  // There is no reduction to a turn. For example, a longitude of 370 degrees adds about 6.46 rad.
  return epoch.to_fk5_greenwich_angle() + longitude * kRadiansPerDegree;
}

Result<Ephemeris> Observatory::get_ephemeris(const Epoch& start, const Epoch& end,
                                             TimeSpan step) const {
  // A span that does not reach beyond its start gives the start sample alone (sample_span).
  Result<double> table_step = ephemeris_step(start, end, step);
  if (!table_step) return std::move(table_step).error();
  const double step_days = table_step.value();
  Result<std::optional<Ephemeris>> built =
      Ephemeris::sample_span(id, std::nullopt, start, end, step_days,
                             [this](const Epoch& epoch) -> std::optional<CartesianState> {
                               // The sampler never returns nullopt here, which is why a missing
                               // table is treated as a fault below.
                               return get_track_state_at_epoch(epoch);
                             });
  if (!built) return std::move(built).error();
  // A site's state always exists, so the table always does.
  if (!built.value()) raise_fault("The ephemeris of observatory " + id + " has no samples");
  // Both the Result and the optional are unwrapped, moving the table out.
  return std::move(*std::move(built).value());
}

Result<TopocentricElements> Observatory::get_topocentric_to_satellite(
    const Epoch& epoch, const Satellite& satellite, ReferenceFrame reference_frame) const {
  namespace topo = saal::astro::topo;
  const CartesianVector site = site_position(*this, epoch.days_since_1950);
  // The satellite's state is propagated, not read from its ephemeris cache. The satellite's
  // propagated TEME position and velocity are compared with the site's position, which has no
  // velocity.
  const std::optional<CartesianState> target = satellite.get_propagated_state(epoch);
  if (!target) {
    return Error::runtime(fmt::format(
        "Unable to calculate topocentric elements from observatory {} to satellite {} at "
        "epoch {}",
        id, satellite.id, epoch.debug_text()));
  }
  // theta is in radians, while the latitude is passed in degrees as stored.
  const double theta = get_theta(epoch);
  Result<saal::astro::Topocentric> components =
      saal::astro::teme_to_topo(theta, latitude, site.to_array(), target->to_array());
  // An engine failure here becomes a fault, not an error Result.
  if (!components) raise_fault(std::move(components).error().message);
  const saal::astro::Topocentric& c = components.value();

  TopocentricElements elements(c[topo::kRightAscension], c[topo::kDeclination]);
  elements.range = c[topo::kRange];
  elements.range_rate = c[topo::kRangeRate];
  elements.right_ascension_rate = c[topo::kRightAscensionRate];
  elements.declination_rate = c[topo::kDeclinationRate];
  if (reference_frame == ReferenceFrame::J2000) {
    // The angles are re-expressed in J2000; the direction stays the TEME one.
    const auto [ra, dec] = saal::astro::topo_teme_to_meme(
        static_cast<std::int32_t>(MeanEquinox::J2000), epoch.days_since_1950,
        c[topo::kRightAscension], c[topo::kDeclination]);
    elements.set_angles_keeping_direction(ra, dec);
  }
  return elements;
}

void Observatory::add_sensor(Sensor sensor) { sensors.push_back(std::move(sensor)); }

}  // namespace selvarin
