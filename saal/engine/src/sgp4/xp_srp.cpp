// A cannonball solar-radiation-pressure perturbation for XP element sets: an approximation the
// engine adds to SGP4 so that the SRP term of an XP set moves the orbit. It is not the XP theory.
//
// Model: a constant acceleration F away from the Sun, of magnitude P (AU / d)^2 * srp_term,
// with P the solar radiation pressure at 1 AU, d the Earth-Sun distance at the element set's
// epoch and srp_term the area-to-mass ratio times the pressure coefficient (m^2/kg). No Earth
// shadow. Averaged over one revolution, a constant force leaves the semi-major axis unchanged
// and turns the eccentricity vector e and the angular momentum h at the rates of Milankovitch's
// vector form of the Gauss equations:
//     <de/dt> = (3 / (2 mu)) F x h = (3/2) sqrt(1 - e^2) / (n a) F x W
//     <dh/dt> = <r> x F = -(3/2) a e x F
// (<r> = -(3/2) a e; e.g. Vallado, "Fundamentals of Astrodynamics and Applications", 4th ed.,
// section 9.6). The rates are taken at the epoch, with the epoch elements and the Sun at the
// epoch, and applied linearly in time to the mean elements SGP4 reaches at t: valid while the
// Sun direction and the orbit orientation change little over |t| (days, not months). The change
// moves e, i, node and perigee; the mean longitude M + perigee + node is kept.
#include "sgp4/xp_srp.hpp"

#include <cmath>

#include "constants.hpp"
#include "sun_moon.hpp"

namespace saal_engine::sgp4::detail {
namespace {

using Vec3 = std::array<double, 3>;

// Solar radiation pressure at 1 AU, N/m^2: the solar constant 1367 W/m^2 over the speed of
// light.
constexpr double kSolarPressureAt1Au = 1367.0 / 299792458.0;
constexpr double kKmPerAu = 149597870.7;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit vectors towards perigee (p) and along the orbit normal (w) of the angles i, node, perigee.
struct Orientation {
  Vec3 p, w;
};
Orientation orientation(double incl, double node, double argp) {
  const double si = std::sin(incl), ci = std::cos(incl);
  const double sn = std::sin(node), cn = std::cos(node);
  const double sw = std::sin(argp), cw = std::cos(argp);
  return {{cn * cw - sn * sw * ci, sn * cw + cn * sw * ci, sw * si}, {sn * si, -cn * si, ci}};
}

}  // namespace

SolarPressure solar_pressure_rates(const Record& rec, double epoch_ds50, double srp_term) {
  SolarPressure srp{};
  if (srp_term == 0.0) return srp;
  const Vec3 sun = sun_moon::sun_position(epoch_ds50);
  const double d = std::sqrt(dot(sun, sun));
  if (!(d > 0.0) || !std::isfinite(d)) return srp;

  // Acceleration away from the Sun in Earth radii per minute^2 (m/s^2 -> km/s^2 -> ER/min^2).
  const double au_over_d = kKmPerAu / d;
  const double accel = kSolarPressureAt1Au * srp_term * au_over_d * au_over_d * 1e-3 * 3600.0 /
                       wgs72::kEarthRadius;
  const Vec3 force{-accel * sun[0] / d, -accel * sun[1] / d, -accel * sun[2] / d};

  const double n = rec.no_unkozai;                                // rad/min
  const double a = std::pow(wgs72::kXke / n, 2.0 / 3.0);          // Earth radii
  const double root = std::sqrt(1.0 - rec.ecco * rec.ecco);
  const Orientation o = orientation(rec.inclo, rec.nodeo, rec.argpo);
  const Vec3 e_vec{rec.ecco * o.p[0], rec.ecco * o.p[1], rec.ecco * o.p[2]};

  const Vec3 fxw = cross(force, o.w);
  const double ke = 1.5 * root / (n * a);
  srp.eccentricity_rate = {ke * fxw[0], ke * fxw[1], ke * fxw[2]};
  // dh/dt divided by |h| = n a^2 sqrt(1 - e^2): the rate of the unit normal, to first order.
  const Vec3 exf = cross(e_vec, force);
  const double kh = -1.5 * a / (n * a * a * root);
  srp.normal_rate = {kh * exf[0], kh * exf[1], kh * exf[2]};
  srp.active = true;
  return srp;
}

AngularElements apply_solar_pressure(const SolarPressure& srp, double t, AngularElements m) {
  if (!srp.active || t == 0.0) return m;
  const Orientation o = orientation(m.inclm, m.nodem, m.argpm);
  Vec3 w{o.w[0] + srp.normal_rate[0] * t, o.w[1] + srp.normal_rate[1] * t,
         o.w[2] + srp.normal_rate[2] * t};
  const double wn = std::sqrt(dot(w, w));
  w = {w[0] / wn, w[1] / wn, w[2] / wn};
  Vec3 ev{m.em * o.p[0] + srp.eccentricity_rate[0] * t,
          m.em * o.p[1] + srp.eccentricity_rate[1] * t,
          m.em * o.p[2] + srp.eccentricity_rate[2] * t};
  // Keep the eccentricity vector in the new orbit plane.
  const double off_plane = dot(ev, w);
  ev = {ev[0] - off_plane * w[0], ev[1] - off_plane * w[1], ev[2] - off_plane * w[2]};

  const double sin_i = std::hypot(w[0], w[1]);
  const double incl = std::atan2(sin_i, w[2]);
  const double node = sin_i > 0.0 ? std::atan2(w[0], -w[1]) : m.nodem;
  const Vec3 to_node{std::cos(node), std::sin(node), 0.0};
  const Vec3 ahead = cross(w, to_node);
  const double e = std::sqrt(dot(ev, ev));
  const double argp = e > 0.0 ? std::atan2(dot(ev, ahead), dot(ev, to_node)) : m.argpm;
  // The mean longitude stays; the change of node + perigee is taken on its shortest branch.
  const double turn = std::remainder((m.nodem + m.argpm) - (node + argp), kTwoPi);
  return {e, incl, node, argp, m.mm + turn};
}

}  // namespace saal_engine::sgp4::detail
