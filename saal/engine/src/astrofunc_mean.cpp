// Osculating -> SGP4 mean elements (KepOscToMean).
//
// The mean elements are those that SGP4 (sgp4/sgp4_core.hpp, element-set type 2, Brouwer mean
// motion, no drag) maps at zero minutes from epoch onto the given osculating elements. They are
// found by the fixed-point iteration
//     mean <- mean + (osc - osc_of(mean)),   starting from mean = osc,
// where osc_of(mean) is the SGP4 state at zero minutes converted back with PosVelToKep. The
// short-period terms are of order J2 ~ 1e-3, so each step gains about three digits; the
// iteration stops when the correction is below kTolerance, after at most kMaxIterations steps.
//
// It runs in the nonsingular variables [a, af, ag, chi, psi, L] (the direct equinoctial set of
// astrofunc_elements.cpp with a in place of n), so near-circular and near-equatorial orbits
// converge like any other. The mean semi-major axis is in the Brouwer sense (NToA of the
// Brouwer mean motion), as a Keplerian state of type MeanBrouwerGP holds it.
//
// KepOscToMean has no epoch argument: the deep-space lunar-solar terms (periods of 225 minutes
// and more) are evaluated for an epoch of 2000 January 1 12:00 UTC (kEpoch). Near-Earth
// orbits do not depend on the epoch.
//
// Failures (zeros and an error text): non-finite or non-elliptic input, an SGP4 error on an
// iterate (for example a mean perigee inside the Earth), or no convergence within the cap.
#include <algorithm>
#include <cmath>

#include "astro_core.hpp"
#include "mean_motion.hpp"
#include "sgp4/sgp4_core.hpp"
#include "status.hpp"

namespace {

using namespace saal_engine::astro;
using saal_engine::kDegToRad;
using saal_engine::kRadToDeg;
using saal_engine::kTwoPi;

constexpr double kEpoch = 18263.5;  // 2000-01-01 12:00 UTC, days since 1950 January 0.0
// Convergence of the correction: relative in a, absolute in the other (dimensionless or rad)
// variables. Rounding of the SGP4 state (1e-16 relative) leaves corrections near 1e-15.
constexpr double kTolerance = 1e-13;
// Typical orbits converge in 4 to 6 steps; the cap only bounds the work.
constexpr int kMaxIterations = 50;
// Accepted when the cap is reached: a best correction of this size is still far below any
// use of mean elements.
constexpr double kAcceptable = 1e-9;

// Keplerian [a, e, i, M, raan, argp] (deg) <-> [a, af, ag, chi, psi, L (rad)].
void to_nonsingular(const double kep[6], double q[6]) {
  const double raan = kep[4] * kDegToRad, lp = (kep[4] + kep[5]) * kDegToRad;
  const double t = std::tan(0.5 * kep[2] * kDegToRad);
  q[0] = kep[0];
  q[1] = kep[1] * std::cos(lp);
  q[2] = kep[1] * std::sin(lp);
  q[3] = t * std::sin(raan);
  q[4] = t * std::cos(raan);
  q[5] = std::remainder((kep[3] + kep[4] + kep[5]) * kDegToRad, kTwoPi);
}
void from_nonsingular(const double q[6], double kep[6]) {
  const double e = std::hypot(q[1], q[2]), t = std::hypot(q[3], q[4]);
  const double raan = t == 0.0 ? 0.0 : std::atan2(q[3], q[4]);
  const double lp = e == 0.0 ? 0.0 : std::atan2(q[2], q[1]);
  kep[0] = q[0];
  kep[1] = e;
  kep[2] = 2.0 * std::atan(t) * kRadToDeg;
  kep[3] = wrap_degrees((q[5] - lp) * kRadToDeg);
  kep[4] = wrap_degrees(raan * kRadToDeg);
  kep[5] = wrap_degrees((lp - raan) * kRadToDeg);
}

// Osculating elements of SGP4 mean elements at zero minutes. Returns false on an SGP4 error or
// a state without Keplerian elements.
bool osculating_of_mean(const double mean[6], double osc[6]) {
  namespace sgp4 = saal_engine::sgp4;
  if (!(mean[0] > 0.0) || !(mean[1] >= 0.0 && mean[1] < 1.0)) return false;
  sgp4::ElementSet set{};
  set.epoch_ds50 = kEpoch;
  set.mean_motion = saal_engine::mean_motion::sma_to_mean_motion(mean[0]);
  set.eccentricity = mean[1];
  set.inclination = mean[2];
  set.raan = mean[4];
  set.argument_of_perigee = mean[5];
  set.mean_anomaly = mean[3];
  set.bstar = 0.0;
  set.srp_term = 0.0;
  set.type = sgp4::ElementType::kMeanBrouwer;
  const sgp4::Initialised init = sgp4::initialise(set);
  if (init.error != sgp4::kNoError) return false;
  const sgp4::Propagated p = sgp4::propagate(init.record, 0.0);
  if (p.error != sgp4::kNoError) return false;
  return state_to_keplerian(p.position, p.velocity, osc) && osc[1] < 1.0 && osc[0] > 0.0;
}

// 0 on success; otherwise the failure's message.
const char* osculating_to_mean(const double osc[6], double mean_out[6]) {
  if (!finite(osc, 6)) return "KepOscToMean: the elements are not finite.";
  if (!(osc[0] > 0.0) || !(osc[1] >= 0.0 && osc[1] < 1.0))
    return "KepOscToMean: the elements are not elliptic (a > 0, 0 <= e < 1).";
  double target[6], q[6];
  to_nonsingular(osc, target);
  std::copy(target, target + 6, q);
  double best[6], best_size = INFINITY;
  for (int k = 0; k < kMaxIterations; ++k) {
    double mean[6], o[6], qo[6];
    from_nonsingular(q, mean);
    if (!osculating_of_mean(mean, o)) break;
    to_nonsingular(o, qo);
    double d[6];
    for (int j = 0; j < 6; ++j) d[j] = target[j] - qo[j];
    d[5] = std::remainder(d[5], kTwoPi);
    double size = std::fabs(d[0]) / q[0];
    for (int j = 1; j < 6; ++j) size = std::max(size, std::fabs(d[j]));
    if (!(size < best_size)) {
      // The correction stopped shrinking: rounding floor reached, or divergence.
      if (best_size <= kAcceptable) break;
      if (!std::isfinite(size)) break;
    } else {
      best_size = size;
      std::copy(mean, mean + 6, best);
    }
    if (size <= kTolerance) break;
    for (int j = 0; j < 6; ++j) q[j] += d[j];
  }
  if (!(best_size <= kAcceptable))
    return "KepOscToMean: no SGP4 mean elements reproduce these osculating elements (SGP4 error "
           "or no convergence).";
  std::copy(best, best + 6, mean_out);
  return nullptr;
}

}  // namespace

extern "C" void KepOscToMean(const double osc[6], double mean[6]) {
  store_zeros(mean, 6);
  if (!mean) return;
  (void)saal_engine::guarded([&] {
    if (!osc) return saal_engine::fail("KepOscToMean: missing elements.");
    double out[6];
    if (const char* error = osculating_to_mean(osc, out)) return saal_engine::fail(error);
    std::copy(out, out + 6, mean);
    return saal_engine::kOk;
  });
}
