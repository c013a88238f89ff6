// Two-body element conversions of the AstroFunc library: Cartesian <-> Keplerian <-> equinoctial,
// on the WGS-72 gravitational parameter.
//
// Keplerian array (SAAL order): [a km, e, i, M, raan, argp], angles in degrees, M, raan and argp
// in [0, 360), i in [0, 180]. Elliptic orbits have a > 0 and 0 <= e < 1; hyperbolic ones a < 0,
// e > 1 and the hyperbolic mean anomaly M = e sinh H - H (degrees, not wrapped). Parabolic
// (e = 1) and rectilinear states have no Keplerian set.
//
// Equinoctial array: the direct equinoctial set (retrograde factor +1) of Broucke and Cefola,
// "On the equinoctial orbit elements", Celestial Mechanics 5 (1972) 303-310:
//   af  = e cos(argp + raan)        ag  = e sin(argp + raan)
//   chi = tan(i/2) sin(raan)        psi = tan(i/2) cos(raan)
//   L   = M + argp + raan (deg, [0, 360))   n = sqrt(mu / a^3) (rev/day).
// It is singular only at i = 180 deg, where tan(i/2) is about 1.6e16 in double precision: the
// conversion stays finite there and the inverse returns i = 180 deg. Elliptic orbits only.
//
// Undefined angles: for e = 0 the perigee is put at the node (argp = 0, M = argument of
// latitude); for i = 0 or 180 the node is put on the x axis (raan = 0).
//
// Degenerate input (non-finite values, zero position or angular momentum, e < 0, parabolic
// orbits, a and e of different conic types, an equinoctial set with n <= 0 or e >= 1) writes
// zeros and sets the last error text. Kepler's equation is solved by bracketed Newton steps,
// capped at kMaxKeplerIterations, so no input loops.
#include <algorithm>
#include <cmath>

#include "astro_math.hpp"
#include "status.hpp"

namespace {

using saal_engine::kDegToRad;
using saal_engine::kRadToDeg;
using saal_engine::kSecondsPerDay;
using saal_engine::kTwoPi;
using namespace saal_engine::astro;

constexpr double kMu = saal_engine::wgs72::kMu;  // km^3/s^2

// Bisection alone halves a bracket of width 2e <= 2 below 1e-16 in 55 steps; Newton steps
// converge in a handful. 100 is a bound, not a tuning value.
constexpr int kMaxKeplerIterations = 100;

// Solves Kepler's equation M = E - e sin E for E (rad), M in [-pi, pi], 0 <= e < 1.
// f(E) = E - e sin E - M increases with E and its root lies in [M - e, M + e] (|E - M| =
// |e sin E| <= e), so Newton steps that leave the bracket are replaced by bisection.
double solve_kepler_elliptic(double M, double e) {
  double lo = M - e, hi = M + e;
  // Starting value of Danby, "The solution of Kepler's equation III", Celest. Mech. 40 (1987).
  double E = std::clamp(M + 0.85 * e * (std::sin(M) >= 0.0 ? 1.0 : -1.0), lo, hi);
  for (int k = 0; k < kMaxKeplerIterations; ++k) {
    const double f = E - e * std::sin(E) - M;
    if (f == 0.0) break;
    (f > 0.0 ? hi : lo) = E;
    double next = E - f / (1.0 - e * std::cos(E));
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - E) <= 1e-15 * std::max(1.0, std::fabs(E));
    E = next;
    if (done || lo >= hi) break;
  }
  return E;
}

// Solves the hyperbolic Kepler equation M = e sinh H - H for H, e > 1. For M >= 0 the root
// lies in [asinh(M / e), asinh(M / (e - 1))] (from sinh H >= H >= 0); negative M by symmetry.
double solve_kepler_hyperbolic(double M, double e) {
  const double m = std::fabs(M);
  double lo = std::asinh(m / e), hi = std::asinh(m / (e - 1.0));
  double H = lo;
  for (int k = 0; k < kMaxKeplerIterations; ++k) {
    const double f = e * std::sinh(H) - H - m;
    if (f == 0.0) break;
    (f > 0.0 ? hi : lo) = H;
    double next = H - f / (e * std::cosh(H) - 1.0);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - H) <= 1e-15 * std::max(1.0, std::fabs(H));
    H = next;
    if (done || lo >= hi) break;
  }
  return M < 0.0 ? -H : H;
}

// Keplerian elements [a, e, i, M, raan, argp] (deg) of a position (km) and velocity (km/s).
// Returns false when the state has no Keplerian set (see the file header).
bool cartesian_to_keplerian(const Vec3& r, const Vec3& v, double kep[6]) {
  if (!finite(r) || !finite(v)) return false;
  const double rmag = norm(r);
  const Vec3 h = cross(r, v);
  const double hmag = norm(h);
  if (!(rmag > 0.0) || !(hmag > 0.0)) return false;
  const double v2 = dot(v, v);
  const double rv = dot(r, v);
  const double energy = 0.5 * v2 - kMu / rmag;
  if (energy == 0.0) return false;  // parabolic
  const double a = -kMu / (2.0 * energy);
  // Eccentricity vector ((v^2 - mu/r) r - (r.v) v) / mu.
  const Vec3 ev = (1.0 / kMu) * ((v2 - kMu / rmag) * r - rv * v);
  const double e = norm(ev);
  // e cos E = 1 - r/a and e sin E = r.v / sqrt(mu a) (elliptic; hyperbolic with cosh, sinh).
  const double ecos = rmag * v2 / kMu - 1.0;
  double M = 0.0, nu = 0.0;
  if (a > 0.0) {
    const double esin = rv / std::sqrt(kMu * a);
    const double E = std::atan2(esin, ecos);
    const double ee = std::min(e, 1.0);
    nu = std::atan2(std::sqrt((1.0 - ee) * (1.0 + ee)) * std::sin(E), std::cos(E) - ee);
    M = E - esin;
  } else {
    if (!(e > 1.0)) return false;  // rounding put a hyperbola's e at 1 or below
    const double esinh = rv / std::sqrt(-kMu * a);
    const double H = std::asinh(esinh / e);
    nu = std::atan2(std::sqrt((e - 1.0) * (e + 1.0)) * std::sinh(H), e - std::cosh(H));
    M = esinh - H;
  }
  const double hxy = std::hypot(h[0], h[1]);
  const double inc = std::atan2(hxy, h[2]);
  const double raan = hxy == 0.0 ? 0.0 : std::atan2(h[0], -h[1]);
  // Argument of latitude: the angle from the ascending node to r, counted in the direction of
  // motion (about h).
  const Vec3 node{std::cos(raan), std::sin(raan), 0.0};
  const Vec3 hhat = (1.0 / hmag) * h;
  const double u = std::atan2(dot(cross(node, r), hhat), dot(node, r));
  kep[0] = a;
  kep[1] = e;
  kep[2] = inc * kRadToDeg;
  kep[3] = a > 0.0 ? wrap_degrees(M * kRadToDeg) : M * kRadToDeg;
  kep[4] = wrap_degrees(raan * kRadToDeg);
  kep[5] = wrap_degrees((u - nu) * kRadToDeg);
  return finite(kep, 6);
}

// Position (km) and velocity (km/s) of Keplerian elements. Returns false for elements without
// an orbit (see the file header).
bool keplerian_to_cartesian(const double kep[6], Vec3& r, Vec3& v) {
  if (!finite(kep, 6)) return false;
  const double a = kep[0], e = kep[1];
  const bool elliptic = a > 0.0 && e >= 0.0 && e < 1.0;
  const bool hyperbolic = a < 0.0 && e > 1.0;
  if (!elliptic && !hyperbolic) return false;
  const double inc = kep[2] * kDegToRad, raan = kep[4] * kDegToRad, argp = kep[5] * kDegToRad;
  double x, y, vx, vy;  // perifocal position and velocity
  if (elliptic) {
    const double E = solve_kepler_elliptic(std::remainder(kep[3] * kDegToRad, kTwoPi), e);
    const double cE = std::cos(E), sE = std::sin(E);
    const double b = std::sqrt((1.0 - e) * (1.0 + e));
    const double rmag = a * (1.0 - e * cE);
    const double s = std::sqrt(kMu * a) / rmag;
    x = a * (cE - e);
    y = a * b * sE;
    vx = -s * sE;
    vy = s * b * cE;
  } else {
    const double H = solve_kepler_hyperbolic(kep[3] * kDegToRad, e);
    const double cH = std::cosh(H), sH = std::sinh(H);
    const double b = std::sqrt((e - 1.0) * (e + 1.0));
    const double rmag = -a * (e * cH - 1.0);
    const double s = std::sqrt(-kMu * a) / rmag;
    x = a * (cH - e);
    y = -a * b * sH;
    vx = -s * sH;
    vy = s * b * cH;
  }
  // Perifocal axes P (to perigee) and Q (90 deg ahead in the orbit plane).
  const double cO = std::cos(raan), sO = std::sin(raan);
  const double cw = std::cos(argp), sw = std::sin(argp);
  const double ci = std::cos(inc), si = std::sin(inc);
  const Vec3 P{cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
  const Vec3 Q{-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
  r = x * P + y * Q;
  v = vx * P + vy * Q;
  return finite(r) && finite(v);
}

bool keplerian_to_equinoctial(const double kep[6], double eqnx[6]) {
  if (!finite(kep, 6)) return false;
  const double a = kep[0], e = kep[1];
  if (!(a > 0.0) || !(e >= 0.0 && e < 1.0)) return false;
  const double raan = kep[4] * kDegToRad;
  const double lon_perigee = (kep[5] + kep[4]) * kDegToRad;
  const double t = std::tan(0.5 * kep[2] * kDegToRad);
  const double n = std::sqrt(kMu / (a * a * a));  // rad/s
  eqnx[0] = e * std::cos(lon_perigee);
  eqnx[1] = e * std::sin(lon_perigee);
  eqnx[2] = t * std::sin(raan);
  eqnx[3] = t * std::cos(raan);
  eqnx[4] = wrap_degrees(kep[3] + kep[4] + kep[5]);
  eqnx[5] = n * kSecondsPerDay / kTwoPi;
  return finite(eqnx, 6);
}

bool equinoctial_to_keplerian(const double eqnx[6], double kep[6]) {
  if (!finite(eqnx, 6)) return false;
  const double af = eqnx[0], ag = eqnx[1], chi = eqnx[2], psi = eqnx[3];
  const double n = eqnx[5] * kTwoPi / kSecondsPerDay;  // rad/s
  const double e = std::hypot(af, ag);
  if (!(n > 0.0) || !(e < 1.0)) return false;
  const double t = std::hypot(chi, psi);
  const double raan = t == 0.0 ? 0.0 : std::atan2(chi, psi) * kRadToDeg;
  const double lon_perigee = e == 0.0 ? 0.0 : std::atan2(ag, af) * kRadToDeg;
  kep[0] = std::cbrt(kMu / (n * n));
  kep[1] = e;
  kep[2] = 2.0 * std::atan(t) * kRadToDeg;
  kep[3] = wrap_degrees(eqnx[4] - lon_perigee);
  kep[4] = wrap_degrees(raan);
  kep[5] = wrap_degrees(lon_perigee - raan);
  return finite(kep, 6);
}

}  // namespace

namespace saal_engine::astro {

// Internal access for the osculating-to-mean iteration.
bool keplerian_to_state(const double kep[6], Vec3& r, Vec3& v) {
  return keplerian_to_cartesian(kep, r, v);
}
bool state_to_keplerian(const Vec3& r, const Vec3& v, double kep[6]) {
  return cartesian_to_keplerian(r, v, kep);
}

}  // namespace saal_engine::astro

extern "C" void PosVelToKep(const double pos[3], const double vel[3], double kep[6]) {
  store_zeros(kep, 6);
  if (!kep) return;
  (void)saal_engine::guarded([&] {
    if (!pos || !vel) return saal_engine::fail("PosVelToKep: missing position or velocity.");
    double out[6];
    if (!cartesian_to_keplerian(load3(pos), load3(vel), out))
      return saal_engine::fail(
          "PosVelToKep: the state has no Keplerian elements (non-finite, zero position or "
          "angular momentum, or parabolic).");
    std::copy(out, out + 6, kep);
    return saal_engine::kOk;
  });
}

extern "C" void KepToPosVel(const double kep[6], double pos[3], double vel[3]) {
  store_zeros(pos, 3);
  store_zeros(vel, 3);
  if (!pos || !vel) return;
  (void)saal_engine::guarded([&] {
    if (!kep) return saal_engine::fail("KepToPosVel: missing elements.");
    Vec3 r, v;
    if (!keplerian_to_cartesian(kep, r, v))
      return saal_engine::fail(
          "KepToPosVel: the elements describe no orbit (non-finite, e < 0, e = 1, or a and e "
          "of different conic types).");
    store(pos, r);
    store(vel, v);
    return saal_engine::kOk;
  });
}

extern "C" void KepToEqnx(const double kep[6], double eqnx[6]) {
  store_zeros(eqnx, 6);
  if (!eqnx) return;
  (void)saal_engine::guarded([&] {
    if (!kep) return saal_engine::fail("KepToEqnx: missing elements.");
    double out[6];
    if (!keplerian_to_equinoctial(kep, out))
      return saal_engine::fail(
          "KepToEqnx: equinoctial elements need finite elliptic elements (a > 0, 0 <= e < 1).");
    std::copy(out, out + 6, eqnx);
    return saal_engine::kOk;
  });
}

extern "C" void EqnxToKep(const double eqnx[6], double kep[6]) {
  store_zeros(kep, 6);
  if (!kep) return;
  (void)saal_engine::guarded([&] {
    if (!eqnx) return saal_engine::fail("EqnxToKep: missing elements.");
    double out[6];
    if (!equinoctial_to_keplerian(eqnx, out))
      return saal_engine::fail(
          "EqnxToKep: the equinoctial elements describe no elliptic orbit (non-finite, mean "
          "motion <= 0 or e >= 1).");
    std::copy(out, out + 6, kep);
    return saal_engine::kOk;
  });
}
