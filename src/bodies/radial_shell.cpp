// The radial shell of a satellite: how far SGP4's radius, and the interpolation of its
// screening ephemeris, can stray from the mean-element radii a(1 - e) and a(1 + e).
//
// Derivation. SGP4 (Spacetrack Report #3; Vallado et al. 2006, the theory the engine
// implements) gives the radius as
//     r = rl (1 - c) + s,   rl = am (1 - ecose),   |ecose| <= eL,
//     c = (3/4) J2 Re^2 beta (3 cos^2 i - 1) / pl^2,   s = (1/4) J2 Re^2 sin^2 i cos 2u / pl,
// with pl = am (1 - eL^2), beta = sqrt(1 - eL^2) <= 1, am and em the secular (mean) semi-major
// axis and eccentricity at the time, and eL the eccentricity of the ellipse it solves Kepler's
// equation on: |(ep cos w, ep sin w + aycof / pl)| <= ep + |aycof| / pl, where
// |aycof| = (1/2) |J3 / J2| Re sin i is the long-period J3 term (about 7.5 km sin i in a(...)
// at low orbit: the frozen eccentricity) and ep = em plus SDP4's lunar-solar periodic terms.
// So, with a and e over their ranges:
//     r >= a_lo (1 - eL) (1 - c_hi) - s_max,   r <= a_hi (1 + eL) (1 - c_lo) + s_max.
// The pieces:
//  1. am and em: the engine's SGP4 mean elements at the span's ends, at the element set's
//     epoch when it lies inside, and at least every day between: the secular motion (drag
//     decay, the drag term in e, deep-space secular and resonance terms) is monotone over a
//     day (drag decays a monotonically; the resonances librate over hundreds of days).
//  2. The per-orbit drag term of e (near Earth, perigee from 220 km): em carries
//     B* C5 (sin M - sin M0), |.| <= 2 |B* C5|, so the sampled range widens by 4 |B* C5|,
//     C5 = 2 coef1 a0 (1 - e0^2) (1 + 2.75 (eta^2 + e0 eta) + e0 eta^3) from the epoch
//     elements (the report's drag coefficients; s = 78 km and q0 = 120 km above Re).
//  3. SDP4's lunar-solar periodic eccentricity: |se2 f2 + se3 f3| <= 2 |s1| |(s6, s7)| |(f2, f3)|
//     per body, with |(f2, f3)| = 1/4, |(s6, s7)| <= 1 (products of direction cosines) and
//     |s1| = 15 e0 sqrt(1 - e0^2) C1 / n0, so |pe| <= 7.5 e0 sqrt(1 - e0^2) (C1SS + C1L) / n0
//     (n0 in rad/min); taken twice for margin. The periodics also turn the plane, so deep-space
//     sets take the whole range of 3 cos^2 i - 1 ([-1, 2]) and sin i <= 1 (as XP sets do,
//     whose solar pressure moves the plane).
//  4. The interpolation: the searches read cubic Hermite interpolation of samples at most
//     kScreeningStepSeconds apart; its error is at most T^4 / 384 max |x''''| (the Peano kernel
//     of two-point Hermite keeps one sign), and on a Kepler orbit max |x''''| = (1 + 3e)
//     mu^2 / rp^5, at perigee (measured over e in [0, 0.99]), taken with 25% margin for SGP4's
//     short-period terms, whose frequency 2n lifts the fourth derivative by 2 to 3% (the
//     measured interpolation error of low circular orbits comes within 8% of the Kepler
//     bound): about 3.4 km at 550 km, the figure the ephemeris tests measure.
// The shell is then [r_min - eps, r_max + eps] with eps the interpolation bound at
// rp = max(r_min, Re).
#include "bodies/radial_shell.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "elements/tle.hpp"

namespace selvarin {
namespace {

// WGS-72, the constants of the SGP4 theory.
constexpr double kMu = 398600.8;           // km^3/s^2
constexpr double kEarthRadius = 6378.135;  // km
constexpr double kJ2 = 0.001082616;
constexpr double kJ3 = -0.00000253881;
constexpr double kPi = 3.141592653589793;

// From this period (minutes) SGP4 applies its deep-space (SDP4) terms.
constexpr double kDeepSpacePeriodMinutes = 225.0;
// SDP4's solar and lunar perturbation coefficients (C1SS and C1L).
constexpr double kSolarCoefficient = 2.9864797e-6;
constexpr double kLunarCoefficient = 4.7968065e-7;
// SGP4's density function: s = 78 km and q0 = 120 km above the Earth's radius; its drag term
// in e applies from a perigee height of 220 km.
constexpr double kDensityS = 78.0;
constexpr double kDensityQ0 = 120.0;
constexpr double kFullDragPerigee = 220.0;

// The coarsest spacing of the samples a screening search interpolates (s): the search step
// (a cached ephemeris serves only as coarse as the step asked for, plus 1e-10 day).
constexpr double kScreeningStepSeconds = 600.0 + 1e-5;
// Margin on the interpolation bound for SGP4's perturbations of the Kepler orbit.
constexpr double kInterpolationMargin = 1.25;

constexpr RadialShell kUnbounded{0.0, std::numeric_limits<double>::infinity()};

// The SGP4 mean a (km) and e at the span points; false when the engine fails at one.
struct MeanRange {
  double a_lo = std::numeric_limits<double>::infinity();
  double a_hi = -std::numeric_limits<double>::infinity();
  double e_hi = 0.0;
};

bool add_mean(const TLE& tle, const Epoch& epoch, MeanRange& range) {
  Result<KeplerianElements> mean = tle.get_mean_elements_at_epoch(epoch);
  if (!mean) return false;
  const double a = mean.value().semi_major_axis;
  const double e = mean.value().eccentricity;
  if (!std::isfinite(a) || !std::isfinite(e)) return false;
  range.a_lo = std::min(range.a_lo, a);
  range.a_hi = std::max(range.a_hi, a);
  range.e_hi = std::max(range.e_hi, e);
  return true;
}

// Piece 2: the per-orbit drag swing of e, from the epoch elements (a0 km, e0) and B*.
double drag_eccentricity_swing(double a0_km, double e0, double b_star) {
  const double a0 = a0_km / kEarthRadius;
  if ((a0 * (1.0 - e0) - 1.0) * kEarthRadius < kFullDragPerigee) return 0.0;
  const double s = 1.0 + kDensityS / kEarthRadius;
  const double q = (kDensityQ0 - kDensityS) / kEarthRadius;
  const double tsi = 1.0 / (a0 - s);
  const double eta = a0 * e0 * tsi;
  const double psisq = std::fabs(1.0 - eta * eta);
  const double coef1 = q * q * q * q * std::pow(tsi, 4.0) / std::pow(psisq, 3.5);
  const double c5 = 2.0 * coef1 * a0 * (1.0 - e0 * e0) *
                    (1.0 + 2.75 * (eta * eta + e0 * eta) + e0 * eta * eta * eta);
  return 4.0 * std::fabs(b_star * c5);
}

// Piece 3: twice the bound of SDP4's lunar-solar periodic e, from the epoch elements.
double lunar_solar_eccentricity_swing(double a0_km, double e0) {
  const double n0 = std::sqrt(kMu / (a0_km * a0_km * a0_km)) * 60.0;  // rad/min
  return 2.0 * 7.5 * e0 * std::sqrt(std::fmax(0.0, 1.0 - e0 * e0)) *
         (kSolarCoefficient + kLunarCoefficient) / n0;
}

std::optional<RadialShell> shell_of(const TLE& tle, const Epoch& start, const Epoch& end) {
  const double first = std::fmin(start.days_since_1950, end.days_since_1950);
  const double last = std::fmax(start.days_since_1950, end.days_since_1950);
  if (!std::isfinite(first) || !std::isfinite(last)) return kUnbounded;
  if (last - first > kLongestBoundedSpanDays) return kUnbounded;
  const TimeSystem system = start.time_system;
  // Piece 1: the secular range, sampled at least daily.
  MeanRange range;
  const int days = static_cast<int>(std::ceil(last - first));
  for (int k = 0; k <= days; ++k) {
    const double t = std::fmin(first + k, last);
    if (!add_mean(tle, Epoch{t, system}, range)) return kUnbounded;
  }
  const Epoch& epoch = tle.keplerian_state().epoch;
  if (epoch.days_since_1950 > first && epoch.days_since_1950 < last &&
      !add_mean(tle, epoch, range)) {
    return kUnbounded;
  }
  Result<KeplerianElements> at_epoch = tle.get_mean_elements_at_epoch(epoch);
  if (!at_epoch) return kUnbounded;
  const double a0 = at_epoch.value().semi_major_axis;
  const double e0 = at_epoch.value().eccentricity;
  const double inclination = at_epoch.value().inclination * kPi / 180.0;
  const double period_minutes = 2.0 * kPi * std::sqrt(a0 * a0 * a0 / kMu) / 60.0;
  const bool deep = period_minutes >= kDeepSpacePeriodMinutes;
  const bool plane_moves =
      deep || tle.keplerian_state().keplerian_type == KeplerianType::MeanBrouwerXP;

  double e = range.e_hi;
  if (!deep) e += drag_eccentricity_swing(a0, e0, tle.force_properties().b_star());
  if (deep) e += lunar_solar_eccentricity_swing(a0, e0);
  const double cos_i = std::cos(inclination);
  const double sin2_i = plane_moves ? 1.0 : 1.0 - cos_i * cos_i;
  const double sin_i = std::sqrt(sin2_i);
  // The long-period J3 term, on the smallest semi-latus rectum.
  const double p_before = range.a_lo * (1.0 - std::fmin(e * e, 1.0));
  const double e_l = e + 0.5 * std::fabs(kJ3 / kJ2) * kEarthRadius * sin_i / p_before;
  if (!(e_l < 1.0)) return kUnbounded;
  const double p = range.a_lo * (1.0 - e_l * e_l);
  // The short-period J2 terms.
  const double con41_hi = plane_moves ? 2.0 : 3.0 * cos_i * cos_i - 1.0;
  const double con41_lo = plane_moves ? -1.0 : 3.0 * cos_i * cos_i - 1.0;
  const double k2 = kJ2 * kEarthRadius * kEarthRadius;
  const double c_hi = 0.75 * k2 * std::fmax(con41_hi, 0.0) / (p * p);
  const double c_lo = 0.75 * k2 * std::fmin(con41_lo, 0.0) / (p * p);
  const double s_max = 0.25 * k2 * sin2_i / p;
  const double r_min = range.a_lo * (1.0 - e_l) * (1.0 - c_hi) - s_max;
  const double r_max = range.a_hi * (1.0 + e_l) * (1.0 - c_lo) + s_max;
  // Piece 4: the interpolation.
  const double rp = std::fmax(r_min, kEarthRadius);
  const double t2 = kScreeningStepSeconds * kScreeningStepSeconds;
  const double interpolation = kInterpolationMargin * (t2 * t2 / 384.0) * (1.0 + 3.0 * e_l) *
                               (kMu / (rp * rp * rp)) * (kMu / (rp * rp));
  const RadialShell shell{r_min - interpolation, r_max + interpolation};
  if (!std::isfinite(shell.periapsis) || !std::isfinite(shell.apoapsis)) return kUnbounded;
  return shell;
}

}  // namespace

std::optional<RadialShell> radial_shell(const Satellite& satellite, const Epoch& start,
                                        const Epoch& end) {
  if (!satellite.keplerian_state) return std::nullopt;
  const std::optional<TLE>* tle =
      satellite.inertial_propagator ? &satellite.inertial_propagator->tle() : nullptr;
  if (!tle || !*tle) {
    // Nothing to propagate, so no trajectory to bound: the mean-element radii.
    return RadialShell{*satellite.periapsis(), *satellite.apoapsis()};
  }
  return shell_of(**tle, start, end);
}

}  // namespace selvarin
