// Topocentric geometry of the AstroFunc library: the view of a satellite from a sensor on the
// rotating Earth, both given in TEME, and its inverse.
//
// Conventions:
//  - The line of sight is rho = r_sat - r_sensor. Right ascension and declination are its
//    angles in the TEME axes (ra in [0, 360), dec in [-90, 90]).
//  - The local horizon is east-north-up along the geodetic normal of latitude `lat` at local
//    sidereal angle `theta` (the TEME longitude of the site's meridian). Azimuth counts from
//    north through east in [0, 360); elevation from the horizon plane, positive up.
//  - The sensor turns with the Earth: its TEME velocity is w x r_sensor (w along z, the WGS-72
//    rotation rate). Right-ascension and declination rates are those of rho in the
//    non-rotating TEME axes, from d(rho)/dt = v_sat - w x r_sensor. Azimuth and elevation rates
//    are those a sensor fixed to the ground measures, from the relative velocity in the
//    rotating axes, d(rho)/dt - w x rho. The range rate is the same in both.
//  - Where an angle is undefined (the line of sight along z for ra, along the local vertical
//    for azimuth) the angle is 0 and its rate 0; the declination (elevation) rate is then the
//    signed rate at which rho leaves the pole (zenith), -sign(z) |v_perpendicular| / range.
//  - ECIToTopoComps cannot compute with zero range or non-finite input: it writes ten zeros and
//    sets the error text. RAEToECI refuses only non-finite input (a zero range places the
//    satellite at the sensor).
// Angles out in degrees, rates in deg/s, range km, range rate km/s.
#include <cmath>

#include "astro_core.hpp"
#include "status.hpp"

namespace saal_engine::astro {

HorizonBasis horizon_basis(double theta, double lat_deg) {
  const double ct = std::cos(theta), st = std::sin(theta);
  const double lat = lat_deg * kDegToRad;
  const double cp = std::cos(lat), sp = std::sin(lat);
  return {{-st, ct, 0.0}, {-sp * ct, -sp * st, cp}, {cp * ct, cp * st, sp}};
}

}  // namespace saal_engine::astro

namespace {

using namespace saal_engine::astro;
using saal_engine::kDegToRad;
using saal_engine::kRadToDeg;

// Angle of (x, y, z) above the xy plane, the angle of its xy part from the x axis toward y, and
// their rates for a velocity (vx, vy, vz): the spherical angles shared by ra/dec and az/el.
struct SphericalRates {
  double lon, lat, lon_rate, lat_rate;  // rad, rad/s
};
SphericalRates spherical_rates(double x, double y, double z, double vx, double vy, double vz) {
  const double p2 = x * x + y * y;
  const double p = std::sqrt(p2);
  const double r2 = p2 + z * z;
  SphericalRates out{std::atan2(y, x), std::atan2(z, p), 0.0, 0.0};
  if (p2 > 0.0) {
    out.lon_rate = (x * vy - y * vx) / p2;
    out.lat_rate = (vz * p2 - z * (x * vx + y * vy)) / (p * r2);
  } else {
    out.lon = 0.0;
    out.lat_rate = -std::copysign(std::hypot(vx, vy), z) / std::sqrt(r2);
  }
  return out;
}

}  // namespace

extern "C" void ECIToTopoComps(double theta, double lat, const double sen_pos[3],
                               const double sat_pos[3], const double sat_vel[3],
                               double topo[10]) {
  if (!topo) return;
  // Only a successful call writes the components; every failure leaves ten zeros.
  const std::int32_t status = saal_engine::guarded([&] {
    if (!sen_pos || !sat_pos || !sat_vel)
      return saal_engine::fail("ECIToTopoComps: missing sensor or satellite vector.");
    const Vec3 rs = load3(sen_pos), r = load3(sat_pos), v = load3(sat_vel);
    if (!std::isfinite(theta) || !std::isfinite(lat) || !finite(rs) || !finite(r) || !finite(v))
      return saal_engine::fail("ECIToTopoComps: non-finite input.");
    const Vec3 rho = r - rs;
    const double range = norm(rho);
    if (!(range > 0.0))
      return saal_engine::fail("ECIToTopoComps: the satellite is at the sensor (zero range).");
    // Line-of-sight velocity in non-rotating axes, and as the rotating Earth sees it.
    const Vec3 rho_dot = v - earth_rotation_velocity(rs);
    const Vec3 rho_dot_earth = rho_dot - earth_rotation_velocity(rho);
    const SphericalRates radec =
        spherical_rates(rho[0], rho[1], rho[2], rho_dot[0], rho_dot[1], rho_dot[2]);
    const HorizonBasis h = horizon_basis(theta, lat);
    const SphericalRates azel = spherical_rates(
        dot(rho, h.north), dot(rho, h.east), dot(rho, h.up), dot(rho_dot_earth, h.north),
        dot(rho_dot_earth, h.east), dot(rho_dot_earth, h.up));
    const double out[10] = {wrap_degrees(radec.lon * kRadToDeg),
                            radec.lat * kRadToDeg,
                            wrap_degrees(azel.lon * kRadToDeg),
                            azel.lat * kRadToDeg,
                            range,
                            radec.lon_rate * kRadToDeg,
                            radec.lat_rate * kRadToDeg,
                            azel.lon_rate * kRadToDeg,
                            azel.lat_rate * kRadToDeg,
                            dot(rho, rho_dot) / range};
    for (int i = 0; i < 10; ++i) topo[i] = out[i];
    return saal_engine::kOk;
  });
  if (status != saal_engine::kOk) store_zeros(topo, 10);
}

extern "C" void RAEToECI(double theta, double lat, const double rae[6], const double sen_pos[3],
                         double sat_pos[3], double sat_vel[3]) {
  store_zeros(sat_pos, 3);
  store_zeros(sat_vel, 3);
  if (!sat_pos || !sat_vel) return;
  (void)saal_engine::guarded([&] {
    if (!rae || !sen_pos) return saal_engine::fail("RAEToECI: missing input.");
    const Vec3 rs = load3(sen_pos);
    if (!std::isfinite(theta) || !std::isfinite(lat) || !finite(rae, 6) || !finite(rs))
      return saal_engine::fail("RAEToECI: non-finite input.");
    const double range = rae[0], range_rate = rae[3];
    const double az = rae[1] * kDegToRad, el = rae[2] * kDegToRad;
    const double az_rate = rae[4] * kDegToRad, el_rate = rae[5] * kDegToRad;
    const double ca = std::cos(az), sa = std::sin(az), ce = std::cos(el), se = std::sin(el);
    // East, north and up components of rho and of its rate in the rotating horizon axes.
    const double e = range * ce * sa, n = range * ce * ca, u = range * se;
    const double e_dot = range_rate * ce * sa - range * se * el_rate * sa + range * ce * ca * az_rate;
    const double n_dot = range_rate * ce * ca - range * se * el_rate * ca - range * ce * sa * az_rate;
    const double u_dot = range_rate * se + range * ce * el_rate;
    const HorizonBasis h = horizon_basis(theta, lat);
    const Vec3 rho = e * h.east + n * h.north + u * h.up;
    const Vec3 rho_dot_earth = e_dot * h.east + n_dot * h.north + u_dot * h.up;
    const Vec3 r = rs + rho;
    // Back to non-rotating axes: v = rho_dot_earth + w x rho + w x r_sensor.
    store(sat_pos, r);
    store(sat_vel, rho_dot_earth + earth_rotation_velocity(r));
    return saal_engine::kOk;
  });
}
