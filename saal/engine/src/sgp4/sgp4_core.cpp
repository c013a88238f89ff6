// SGP4 initialisation and propagation (near-Earth part); the deep-space terms are in
// deep_space.cpp, the XP solar-pressure approximation in xp_srp.cpp.
//
// Notes:
// 1. Units inside: distances in Earth radii (6378.135 km), time in minutes, angles in radians,
//    mean motion in rad/min; ke = sqrt(mu) in Earth radii^1.5/min (WGS-72, constants.hpp).
// 2. The formulae are those of Hoots & Roehrich, Spacetrack Report #3 (1980), sections 6
//    (SGP4) and 10 (SDP4), in the form and with the corrections of Vallado, Crawford, Hujsak &
//    Kelso, "Revisiting Spacetrack Report #3", AIAA 2006-6753, improved operation mode: the
//    sidereal angle of the epoch from the IAU 1982 expression, no branch cuts forced on the node
//    in the Lyddane periodics, the perigee-dependent density parameter s for perigees below
//    156 km, Kepler's equation by at most ten Newton steps limited to 0.95 rad each.
// 3. Error codes are those of the revision: 1 mean eccentricity outside [-0.001, 1), 2 mean
//    motion not positive, 3 eccentricity after the lunar-solar periodics outside [0, 1],
//    4 negative semi-latus rectum, 6 radius below one Earth radius. The revision's test for a
//    mean semi-major axis below 0.95 Earth radii is not applied (as in the revision's current
//    form, which lets a satellite run until it is actually below the surface).
#include "sgp4/sgp4_core.hpp"

#include <cmath>

#include "astro_math.hpp"
#include "constants.hpp"
#include "mean_motion.hpp"
#include "sgp4/deep_space.hpp"
#include "sgp4/xp_srp.hpp"

namespace saal_engine::sgp4 {
namespace {

using namespace detail;

constexpr double kX2o3 = 2.0 / 3.0;
constexpr double kJ2 = wgs72::kJ2;
constexpr double kJ4 = wgs72::kJ4;
constexpr double kJ3oJ2 = wgs72::kJ3 / wgs72::kJ2;
constexpr double kRe = wgs72::kEarthRadius;

// Parameters of the atmospheric density function (Spacetrack Report #3, section 6): s = 78 km
// above the surface and q0 = 120 km, both plus one Earth radius; qzms2t = ((q0 - s) / Re)^4.
constexpr double kS = 78.0 / kRe + 1.0;
constexpr double kQzms2t = (120.0 - 78.0) / kRe * ((120.0 - 78.0) / kRe) * ((120.0 - 78.0) / kRe) *
                           ((120.0 - 78.0) / kRe);

// Below this period (min) SGP4 is near-Earth; from it on SDP4's deep-space terms apply.
constexpr double kDeepSpacePeriod = 225.0;
// Perigee heights (km) of the truncated drag model and of the modified density parameter.
constexpr double kSimpleDragPerigee = 220.0;
constexpr double kLowPerigee = 156.0;
constexpr double kVeryLowPerigee = 98.0;
// Below this eccentricity the drag terms in 1/e are dropped.
constexpr double kSmallEccentricity = 1.0e-4;
// Floor on the eccentricity after drag, and the guard of the long-period term at i = 180 deg.
constexpr double kMinEccentricity = 1.0e-6;
constexpr double kTemp4 = 1.5e-12;
// Kepler's equation: tolerance (rad), at most kKeplerSteps Newton steps each limited to
// kKeplerMaxStep rad.
constexpr double kKeplerTolerance = 1.0e-12;
constexpr int kKeplerSteps = 10;
constexpr double kKeplerMaxStep = 0.95;

// An angle in radians as degrees in [0, 360), by the engine's one wrapping rule.
double wrapped_degrees_of_radians(double rad) { return astro::wrap_degrees(rad * kRadToDeg); }

Propagated failed(int code) {
  Propagated p{};
  p.error = code;
  return p;
}

}  // namespace

const char* describe(int error_code) {
  switch (error_code) {
    case kNoError:
      return "no error";
    case kMeanEccentricity:
      return "mean eccentricity out of range (e >= 1 or e < -0.001)";
    case kMeanMotion:
      return "mean motion is not positive";
    case kPerturbedEccentricity:
      return "eccentricity after the lunar-solar periodics out of range (e < 0 or e > 1)";
    case kSemiLatusRectum:
      return "semi-latus rectum is negative";
    case kDecayed:
      return "the satellite has decayed (radius below the Earth's surface)";
    case kNotFinite:
      return "an element, the time or a result is not finite";
    case kTooFarFromEpoch:
      return "the time is more than 100000 days from the element set's epoch";
    default:
      return "unknown SGP4 error";
  }
}

Initialised initialise(const ElementSet& el) {
  Initialised out{};
  out.error = kNoError;
  Record& rec = out.record;

  const double values[] = {el.epoch_ds50, el.mean_motion,         el.eccentricity,
                           el.inclination, el.raan,               el.argument_of_perigee,
                           el.mean_anomaly, el.bstar,             el.srp_term};
  for (const double v : values) {
    if (!std::isfinite(v)) {
      out.error = kNotFinite;
      return out;
    }
  }
  if (!(el.eccentricity >= 0.0 && el.eccentricity < 1.0)) {
    out.error = kMeanEccentricity;
    return out;
  }
  if (!(el.mean_motion > 0.0)) {
    out.error = kMeanMotion;
    return out;
  }

  // ---- Elements in SGP4 units; the Brouwer mean motion ----
  rec.bstar = el.bstar;
  rec.ecco = el.eccentricity;
  rec.inclo = el.inclination * kDegToRad;
  rec.nodeo = el.raan * kDegToRad;
  rec.argpo = el.argument_of_perigee * kDegToRad;
  rec.mo = el.mean_anomaly * kDegToRad;
  const double cosio = std::cos(rec.inclo);
  const double no_kozai = el.mean_motion / mean_motion::kXpdotp;
  double brouwer_rev_per_day = el.mean_motion;
  if (el.type == ElementType::kMeanKozai) {
    rec.no_unkozai = mean_motion::detail::unkozai(rec.ecco, cosio, no_kozai);
    // kozai_to_brouwer of the element set, which is this very un-Kozai step (same e, same
    // cosine, same rad/min) scaled back to rev/day.
    brouwer_rev_per_day = rec.no_unkozai * mean_motion::kXpdotp;
  } else {
    rec.no_unkozai = no_kozai;
  }
  rec.epoch_elements = {mean_motion::mean_motion_to_sma(brouwer_rev_per_day),
                        el.eccentricity,
                        el.inclination,
                        el.mean_anomaly,
                        el.raan,
                        el.argument_of_perigee,
                        brouwer_rev_per_day};

  // ---- Initialisation common to SGP4 and SDP4 ----
  const double eccsq = rec.ecco * rec.ecco;
  const double omeosq = 1.0 - eccsq;
  const double rteosq = std::sqrt(omeosq);
  const double cosio2 = cosio * cosio;
  const double ao = std::pow(wgs72::kXke / rec.no_unkozai, kX2o3);
  rec.ao = ao;
  const double sinio = std::sin(rec.inclo);
  rec.sinio = sinio;
  rec.cosio = cosio;
  const double po = ao * omeosq;
  const double con42 = 1.0 - 5.0 * cosio2;
  rec.con41 = -con42 - cosio2 - cosio2;  // 3 cos^2 i - 1
  const double posq = po * po;
  const double rp = ao * (1.0 - rec.ecco);

  rec.isimp = rp < (kSimpleDragPerigee / kRe + 1.0);
  // Density parameter s and the matching (q0 - s)^4 for low perigees.
  double sfour = kS;
  double qzms24 = kQzms2t;
  const double perige = (rp - 1.0) * kRe;
  if (perige < kLowPerigee) {
    sfour = perige - 78.0;
    if (perige < kVeryLowPerigee) sfour = 20.0;
    const double q = (120.0 - sfour) / kRe;
    qzms24 = q * q * q * q;
    sfour = sfour / kRe + 1.0;
  }
  const double pinvsq = 1.0 / posq;
  const double tsi = 1.0 / (ao - sfour);
  rec.eta = ao * rec.ecco * tsi;
  const double etasq = rec.eta * rec.eta;
  const double eeta = rec.ecco * rec.eta;
  const double psisq = std::fabs(1.0 - etasq);
  const double coef = qzms24 * tsi * tsi * tsi * tsi;
  const double coef1 = coef / std::pow(psisq, 3.5);
  const double cc2 = coef1 * rec.no_unkozai *
                     (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                      0.375 * kJ2 * tsi / psisq * rec.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
  rec.cc1 = rec.bstar * cc2;
  double cc3 = 0.0;
  if (rec.ecco > kSmallEccentricity)
    cc3 = -2.0 * coef * tsi * kJ3oJ2 * rec.no_unkozai * sinio / rec.ecco;
  rec.x1mth2 = 1.0 - cosio2;
  rec.cc4 = 2.0 * rec.no_unkozai * coef1 * ao * omeosq *
            (rec.eta * (2.0 + 0.5 * etasq) + rec.ecco * (0.5 + 2.0 * etasq) -
             kJ2 * tsi / (ao * psisq) *
                 (-3.0 * rec.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                  0.75 * rec.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) *
                      std::cos(2.0 * rec.argpo)));
  rec.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

  // Secular rates of mean anomaly, perigee and node from J2 (to second order) and J4.
  const double cosio4 = cosio2 * cosio2;
  const double temp1 = 1.5 * kJ2 * pinvsq * rec.no_unkozai;
  const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
  const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * rec.no_unkozai;
  rec.mdot = rec.no_unkozai + 0.5 * temp1 * rteosq * rec.con41 +
             0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
  rec.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
  const double xhdot1 = -temp1 * cosio;
  rec.nodedot =
      xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
  rec.omgcof = rec.bstar * cc3 * std::cos(rec.argpo);
  rec.xmcof = 0.0;
  if (rec.ecco > kSmallEccentricity) rec.xmcof = -kX2o3 * coef * rec.bstar / eeta;
  rec.nodecf = 3.5 * omeosq * xhdot1 * rec.cc1;
  rec.t2cof = 1.5 * rec.cc1;
  // Long-period coefficients; the divisor 1 + cos i is guarded at i = 180 deg.
  if (std::fabs(cosio + 1.0) > kTemp4)
    rec.xlcof = -0.25 * kJ3oJ2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
  else
    rec.xlcof = -0.25 * kJ3oJ2 * sinio * (3.0 + 5.0 * cosio) / kTemp4;
  rec.aycof = -0.5 * kJ3oJ2 * sinio;
  const double delmotemp = 1.0 + rec.eta * std::cos(rec.mo);
  rec.delmo = delmotemp * delmotemp * delmotemp;
  rec.sinmao = std::sin(rec.mo);
  rec.x7thm1 = 7.0 * cosio2 - 1.0;

  // ---- Deep space ----
  rec.deep_space = kTwoPi / rec.no_unkozai >= kDeepSpacePeriod;
  if (rec.deep_space) {
    rec.isimp = true;
    initialise_deep_space(rec, el.epoch_ds50);
  }

  // ---- Higher-order drag terms of the full model ----
  if (!rec.isimp) {
    const double cc1sq = rec.cc1 * rec.cc1;
    rec.d2 = 4.0 * ao * tsi * cc1sq;
    const double temp = rec.d2 * tsi * rec.cc1 / 3.0;
    rec.d3 = (17.0 * ao + sfour) * temp;
    rec.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * rec.cc1;
    rec.t3cof = rec.d2 + 2.0 * cc1sq;
    rec.t4cof = 0.25 * (3.0 * rec.d3 + rec.cc1 * (12.0 * rec.d2 + 10.0 * cc1sq));
    rec.t5cof = 0.2 * (3.0 * rec.d4 + 12.0 * rec.cc1 * rec.d3 + 6.0 * rec.d2 * rec.d2 +
                       15.0 * cc1sq * (2.0 * rec.d2 + cc1sq));
  }

  if (el.type == ElementType::kXp) rec.srp = solar_pressure_rates(rec, el.epoch_ds50, el.srp_term);

  // The element set must propagate at its own epoch.
  out.error = propagate(rec, 0.0).error;
  return out;
}

Propagated propagate(const Record& rec, double t) {
  if (!std::isfinite(t)) return failed(kNotFinite);
  if (std::fabs(t) > kMaxDaysFromEpoch * kMinutesPerDay) return failed(kTooFarFromEpoch);
  const double xke = wgs72::kXke;
  const double vkmpersec = kRe * xke / 60.0;

  // ---- Secular gravity and drag ----
  const double xmdf = rec.mo + rec.mdot * t;
  const double argpdf = rec.argpo + rec.argpdot * t;
  const double nodedf = rec.nodeo + rec.nodedot * t;
  double argpm = argpdf;
  double mm = xmdf;
  const double t2 = t * t;
  double nodem = nodedf + rec.nodecf * t2;
  double tempa = 1.0 - rec.cc1 * t;
  double tempe = rec.bstar * rec.cc4 * t;
  double templ = rec.t2cof * t2;

  if (!rec.isimp) {
    const double delomg = rec.omgcof * t;
    const double delmtemp = 1.0 + rec.eta * std::cos(xmdf);
    const double delm = rec.xmcof * (delmtemp * delmtemp * delmtemp - rec.delmo);
    const double temp = delomg + delm;
    mm = xmdf + temp;
    argpm = argpdf - temp;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    tempa = tempa - rec.d2 * t2 - rec.d3 * t3 - rec.d4 * t4;
    tempe = tempe + rec.bstar * rec.cc5 * (std::sin(mm) - rec.sinmao);
    templ = templ + rec.t3cof * t3 + t4 * (rec.t4cof + t * rec.t5cof);
  }

  double nm = rec.no_unkozai;
  double em = rec.ecco;
  double inclm = rec.inclo;
  if (rec.deep_space) {
    const SecularElements s =
        deep_space_secular(rec, t, SecularElements{em, argpm, inclm, mm, nodem, nm});
    em = s.em;
    argpm = s.argpm;
    inclm = s.inclm;
    mm = s.mm;
    nodem = s.nodem;
    nm = s.nm;
  }

  if (nm <= 0.0) return failed(kMeanMotion);
  // Near Earth nm is still the Brouwer mean motion, whose (ke / n)^(2/3) is the record's ao.
  const double am = (rec.deep_space ? std::pow(xke / nm, kX2o3) : rec.ao) * tempa * tempa;
  nm = xke / (am * std::sqrt(am));
  em = em - tempe;
  if (em >= 1.0 || em < -0.001) return failed(kMeanEccentricity);
  if (em < kMinEccentricity) em = kMinEccentricity;
  mm = mm + rec.no_unkozai * templ;

  if (rec.srp.active) {
    const AngularElements m =
        apply_solar_pressure(rec.srp, t, AngularElements{em, inclm, nodem, argpm, mm});
    em = m.em;
    inclm = m.inclm;
    nodem = m.nodem;
    argpm = m.argpm;
    mm = m.mm;
    if (em >= 1.0) return failed(kMeanEccentricity);
    if (em < kMinEccentricity) em = kMinEccentricity;
  }

  double xlm = mm + argpm + nodem;
  nodem = std::fmod(nodem, kTwoPi);
  argpm = std::fmod(argpm, kTwoPi);
  xlm = std::fmod(xlm, kTwoPi);
  mm = std::fmod(xlm - argpm - nodem, kTwoPi);

  Propagated out{};
  out.error = kNoError;
  if (t == 0.0) {
    const EpochElements& e0 = rec.epoch_elements;
    out.mean = {e0.semi_major_axis_km, e0.eccentricity,     e0.inclination_deg,
                e0.mean_anomaly_deg,   e0.raan_deg,         e0.argument_of_perigee_deg,
                e0.mean_motion_rev_per_day};
  } else {
    double i_out = inclm, node_out = nodem, argp_out = argpm;
    if (i_out < 0.0) {
      i_out = -i_out;
      node_out += kPi;
      argp_out -= kPi;
    }
    out.mean = {am * kRe,          em,
                i_out * kRadToDeg, wrapped_degrees_of_radians(mm),
                wrapped_degrees_of_radians(node_out), wrapped_degrees_of_radians(argp_out),
                nm * mean_motion::kXpdotp};
  }

  // ---- Lunar-solar periodics ----
  double ep = em;
  double xincp = inclm;
  double argpp = argpm;
  double nodep = nodem;
  double mp = mm;
  // Near Earth the inclination keeps its epoch value (unless solar pressure turned the plane).
  const bool epoch_plane = !rec.deep_space && inclm == rec.inclo;
  double sinip = epoch_plane ? rec.sinio : std::sin(inclm);
  double cosip = epoch_plane ? rec.cosio : std::cos(inclm);
  if (rec.deep_space) {
    const PeriodicElements p =
        lunar_solar_periodics(rec, t, PeriodicElements{ep, xincp, nodep, argpp, mp});
    ep = p.ep;
    xincp = p.inclp;
    nodep = p.nodep;
    argpp = p.argpp;
    mp = p.mp;
    if (xincp < 0.0) {
      xincp = -xincp;
      nodep = nodep + kPi;
      argpp = argpp - kPi;
    }
    if (ep < 0.0 || ep > 1.0) return failed(kPerturbedEccentricity);
  }

  // ---- Long-period periodics ----
  double aycof = rec.aycof;
  double xlcof = rec.xlcof;
  if (rec.deep_space) {
    sinip = std::sin(xincp);
    cosip = std::cos(xincp);
    aycof = -0.5 * kJ3oJ2 * sinip;
    if (std::fabs(cosip + 1.0) > kTemp4)
      xlcof = -0.25 * kJ3oJ2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
    else
      xlcof = -0.25 * kJ3oJ2 * sinip * (3.0 + 5.0 * cosip) / kTemp4;
  }
  const double axnl = ep * std::cos(argpp);
  double temp = 1.0 / (am * (1.0 - ep * ep));
  const double aynl = ep * std::sin(argpp) + temp * aycof;
  const double xl = mp + argpp + nodep + temp * xlcof * axnl;

  // ---- Kepler's equation for the eccentric longitude ----
  const double u = std::fmod(xl - nodep, kTwoPi);
  double eo1 = u;
  double tem5 = 9999.9;
  double sineo1 = 0.0, coseo1 = 0.0;
  for (int k = 1; std::fabs(tem5) >= kKeplerTolerance && k <= kKeplerSteps; ++k) {
    sineo1 = std::sin(eo1);
    coseo1 = std::cos(eo1);
    tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
    tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
    if (std::fabs(tem5) >= kKeplerMaxStep) tem5 = tem5 > 0.0 ? kKeplerMaxStep : -kKeplerMaxStep;
    eo1 = eo1 + tem5;
  }

  // ---- Short-period periodics ----
  const double ecose = axnl * coseo1 + aynl * sineo1;
  const double esine = axnl * sineo1 - aynl * coseo1;
  const double el2 = axnl * axnl + aynl * aynl;
  const double pl = am * (1.0 - el2);
  if (pl < 0.0) return failed(kSemiLatusRectum);
  const double rl = am * (1.0 - ecose);
  const double rdotl = std::sqrt(am) * esine / rl;
  const double rvdotl = std::sqrt(pl) / rl;
  const double betal = std::sqrt(1.0 - el2);
  temp = esine / (1.0 + betal);
  const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
  const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
  double su = std::atan2(sinu, cosu);
  const double sin2u = (cosu + cosu) * sinu;
  const double cos2u = 1.0 - 2.0 * sinu * sinu;
  temp = 1.0 / pl;
  const double temp1 = 0.5 * kJ2 * temp;
  const double temp2 = temp1 * temp;

  double con41 = rec.con41, x1mth2 = rec.x1mth2, x7thm1 = rec.x7thm1;
  if (rec.deep_space) {
    const double cosisq = cosip * cosip;
    con41 = 3.0 * cosisq - 1.0;
    x1mth2 = 1.0 - cosisq;
    x7thm1 = 7.0 * cosisq - 1.0;
  }
  const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
  su = su - 0.25 * temp2 * x7thm1 * sin2u;
  const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
  const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
  const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
  const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

  // ---- Position and velocity from the orientation vectors ----
  const double sinsu = std::sin(su), cossu = std::cos(su);
  const double snod = std::sin(xnode), cnod = std::cos(xnode);
  const double sini = std::sin(xinc), cosi = std::cos(xinc);
  const double xmx = -snod * cosi;
  const double xmy = cnod * cosi;
  const double ux = xmx * sinsu + cnod * cossu;
  const double uy = xmy * sinsu + snod * cossu;
  const double uz = sini * sinsu;
  const double vx = xmx * cossu - cnod * sinsu;
  const double vy = xmy * cossu - snod * sinsu;
  const double vz = sini * cossu;

  if (mrt < 1.0) return failed(kDecayed);
  out.position = {mrt * ux * kRe, mrt * uy * kRe, mrt * uz * kRe};
  out.velocity = {(mvt * ux + rvdot * vx) * vkmpersec, (mvt * uy + rvdot * vy) * vkmpersec,
                  (mvt * uz + rvdot * vz) * vkmpersec};
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(out.position[k]) || !std::isfinite(out.velocity[k]))
      return failed(kNotFinite);
  }
  return out;
}

}  // namespace saal_engine::sgp4
