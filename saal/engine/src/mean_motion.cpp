// Mean motion <-> semi-major axis and Kozai <-> Brouwer mean motion on WGS-72, and the AstroFunc
// entry points AToN, NToA, KozaiToBrouwer and BrouwerToKozai built on them.
//
// Notes:
// 1. The forward directions (AToN, KozaiToBrouwer) are closed formulae. The inverses are solved
//    (a cube root, a fixed-point iteration) and then polished: of the doubles around the
//    solution, the result is the one whose forward image lies nearest the target. So
//    forward(inverse(x)) is the double nearest x that the forward map can produce, and
//    inverse(forward(x)) returns x itself wherever the forward map is one-to-one at that
//    precision.
// 2. The un-Kozai step is that of Hoots & Roehrich, Spacetrack Report #3 (1980), section 6:
//      a1 = (ke / n)^(2/3)
//      delta1 = (3/2) (k2 / a1^2) (3 cos^2 i - 1) / (1 - e^2)^(3/2),   k2 = J2 / 2 (Earth radii)
//      a0 = a1 (1 - delta1 / 3 - delta1^2 - (134/81) delta1^3)
//      delta0 = (3/2) (k2 / a0^2) (3 cos^2 i - 1) / (1 - e^2)^(3/2)
//      n0'' = n / (1 + delta0)
//    with ke = sqrt(mu) in Earth radii^1.5 per minute (wgs72::kXke).
#include "mean_motion.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "constants.hpp"

namespace saal_engine::mean_motion {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The solved inverses land within a few doubles of the answer (a cube root and a converged
// fixed point, each good to about 2 ulp), but the rounding of the forward formulae makes their
// images jitter by 1 to 2 ulp from one double to the next, so a walk that stops at the first
// step that does not improve can stop short. The polish therefore looks at every double within
// kPolishWindow of the current one and moves to the best, again while the best lies on the edge
// of the window, at most kMaxPolishRounds times. Both are bounds, not tuning values: the round
// trips of 100000 random values in test_sgp4 never need a second round.
constexpr int kPolishWindow = 4;
constexpr int kMaxPolishRounds = 4;

// The fixed point of brouwer_to_kozai contracts by about (4/3) delta0 < 2e-3 per step, so 20
// steps reach any double from the starting guess; the loop usually stops after 6.
constexpr int kMaxKozaiIterations = 20;

// Radians per second of one revolution per day.
constexpr double kRevPerDayToRadPerSecond = kTwoPi / kSecondsPerDay;

// std::nextafter(x, +inf) for `direction` 1 and std::nextafter(x, -inf) for -1, for finite x:
// the neighbouring bit pattern, stepping through zero from one sign to the other.
double next_double(double x, int direction) {
  if (x == 0.0) return direction > 0 ? std::numeric_limits<double>::denorm_min()
                                     : -std::numeric_limits<double>::denorm_min();
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // Away from zero the magnitude, and so the pattern, grows by one; towards zero it shrinks.
  const bool away = (x > 0.0) == (direction > 0);
  return std::bit_cast<double>(away ? bits + 1 : bits - 1);
}

// The double near x whose image under `forward` lies nearest `target` (note 1; ties go to the
// double nearer x), given `image` = forward(x). Non-finite x is returned as it is.
template <class Forward>
double polish(const Forward& forward, double target, double x, double image) {
  if (!std::isfinite(x)) return x;
  for (int round = 0; round < kMaxPolishRounds; ++round) {
    double best = x;
    double best_image = image;
    double best_distance = std::fabs(image - target);
    int best_offset = 0;
    double up = x, down = x;
    for (int k = 1; k <= kPolishWindow; ++k) {
      up = next_double(up, 1);
      down = next_double(down, -1);
      const double f_up = forward(up);
      const double f_down = forward(down);
      const double d_up = std::fabs(f_up - target);
      const double d_down = std::fabs(f_down - target);
      if (d_up < best_distance) best = up, best_image = f_up, best_distance = d_up, best_offset = k;
      if (d_down < best_distance) {
        best = down, best_image = f_down, best_distance = d_down, best_offset = -k;
      }
    }
    x = best;
    image = best_image;
    if (best_distance == 0.0 || (best_offset != kPolishWindow && best_offset != -kPolishWindow))
      break;
  }
  return x;
}

// The un-Kozai step of note 2, split at d1 = (3/2) k2 (3 cos^2 i - 1) / (1 - e^2)^(3/2), which
// depends on e and the inclination alone: a search over the mean motion for one element set
// works it out once. Applying it performs the operations of the whole step on the same values,
// so the result is the same to the bit.
class UnkozaiStep {
 public:
  UnkozaiStep(double eccentricity, double cos_i)
      : valid_(eccentricity >= 0.0 && eccentricity < 1.0) {
    const double omeosq = 1.0 - eccentricity * eccentricity;
    const double rteosq = std::sqrt(omeosq);
    d1_ = 0.75 * wgs72::kJ2 * (3.0 * cos_i * cos_i - 1.0) / (rteosq * omeosq);
  }

  // Brouwer mean motion (rad/min) of a Kozai mean motion (rad/min); NaN outside the domain.
  double operator()(double kozai_rad_per_min) const {
    if (!valid_ || !(kozai_rad_per_min >= 0.0)) return kNaN;
    const double a1 = std::pow(wgs72::kXke / kozai_rad_per_min, 2.0 / 3.0);
    const double delta1 = d1_ / (a1 * a1);
    const double a0 =
        a1 * (1.0 - delta1 * delta1 - delta1 * (1.0 / 3.0 + 134.0 * delta1 * delta1 / 81.0));
    const double delta0 = d1_ / (a0 * a0);
    return kozai_rad_per_min / (1.0 + delta0);
  }

 private:
  bool valid_;
  double d1_ = 0.0;
};

// kozai_to_brouwer for one eccentricity and inclination (deg), the cosine taken once.
class KozaiToBrouwer {
 public:
  KozaiToBrouwer(double eccentricity, double inclination_deg)
      : step_(eccentricity, std::cos(inclination_deg * kDegToRad)) {}
  double operator()(double kozai_rev_per_day) const {
    return step_(kozai_rev_per_day / kXpdotp) * kXpdotp;
  }

 private:
  UnkozaiStep step_;
};

}  // namespace

namespace detail {

double unkozai(double eccentricity, double cos_i, double kozai_rad_per_min) {
  return UnkozaiStep(eccentricity, cos_i)(kozai_rad_per_min);
}

}  // namespace detail

double sma_to_mean_motion(double semi_major_axis_km) {
  const double a = semi_major_axis_km;
  if (!(a >= 0.0)) return kNaN;
  return std::sqrt(wgs72::kMu / (a * a * a)) / kRevPerDayToRadPerSecond;
}

double mean_motion_to_sma(double mean_motion_rev_per_day) {
  const double n = mean_motion_rev_per_day;
  if (!(n >= 0.0)) return kNaN;
  if (n == 0.0) return kInf;
  const double w = n * kRevPerDayToRadPerSecond;
  double a = std::cbrt(wgs72::kMu / (w * w));
  // One Newton step on n(a) = sqrt(mu / a^3), dn/da = -1.5 n / a, then the polish of note 1.
  a += a * (sma_to_mean_motion(a) - n) / (1.5 * n);
  return polish(sma_to_mean_motion, n, a, sma_to_mean_motion(a));
}

double kozai_to_brouwer(double eccentricity, double inclination_deg, double kozai_rev_per_day) {
  return KozaiToBrouwer(eccentricity, inclination_deg)(kozai_rev_per_day);
}

double brouwer_to_kozai(double eccentricity, double inclination_deg, double brouwer_rev_per_day) {
  const double nb = brouwer_rev_per_day;
  if (!(eccentricity >= 0.0 && eccentricity < 1.0) || !(nb >= 0.0)) return kNaN;
  if (nb == 0.0 || !std::isfinite(nb)) return nb;
  const KozaiToBrouwer forward(eccentricity, inclination_deg);
  // n_kozai = n_brouwer (1 + delta0(n_kozai)), and 1 + delta0 = n_kozai / forward(n_kozai).
  double nk = nb;
  double image = forward(nk);  // kept for the polish, which starts from the last nk
  for (int k = 0; k < kMaxKozaiIterations; ++k) {
    const double next = nk * (nb / image);
    if (next == nk || !std::isfinite(next)) break;
    nk = next;
    image = forward(nk);
  }
  return polish(forward, nb, nk, image);
}

}  // namespace saal_engine::mean_motion

extern "C" double AToN(double semi_major_axis) {
  return saal_engine::mean_motion::sma_to_mean_motion(semi_major_axis);
}

extern "C" double NToA(double mean_motion) {
  return saal_engine::mean_motion::mean_motion_to_sma(mean_motion);
}

extern "C" double KozaiToBrouwer(double eccentricity, double inclination,
                                 double kozai_mean_motion) {
  return saal_engine::mean_motion::kozai_to_brouwer(eccentricity, inclination, kozai_mean_motion);
}

extern "C" double BrouwerToKozai(double eccentricity, double inclination,
                                 double brouwer_mean_motion) {
  return saal_engine::mean_motion::brouwer_to_kozai(eccentricity, inclination,
                                                    brouwer_mean_motion);
}
