// Tests of the AstroFunc element conversions: PosVelToKep, KepToPosVel, KepToEqnx, EqnxToKep.
#include <cmath>
#include <limits>
#include <string>

#include "check.hpp"
#include "saal_engine.h"
#include "status.hpp"

namespace {

using check::angle_diff;
using check::all_zero;

constexpr double kMu = 398600.8;
constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Checks Keplerian arrays equal: a and e to `rel` relative (e absolute below 1), angles to
// `rel` x 360 degrees.
void check_kep(const double* got, const double* want, double rel, const std::string& what) {
  CHECK_NEAR(got[0], want[0], rel * std::fabs(want[0]));
  CHECK_NEAR(got[1], want[1], rel * std::max(1.0, want[1]));
  for (int k = 2; k < 6; ++k) {
    const double d = k == 3 && want[0] < 0.0 ? got[k] - want[k] : angle_diff(got[k], want[k]);
    ::check::report(std::fabs(d) <= rel * 360.0, __FILE__, __LINE__,
                    what + ": element " + std::to_string(k) + " got " + ::check::show(got[k]) +
                        ", want " + ::check::show(want[k]));
  }
}

void clear_error() { saal_engine::fail(""); }

// Orbits with well-defined angles: LEO, sun-synchronous, Molniya, GEO-like, high e, retrograde.
// SAAL order [a, e, i, M, raan, argp].
const double kOrbits[][6] = {
    {6778.137, 0.0005, 51.6, 10.0, 20.0, 30.0},   {7078.0, 0.0012, 98.7, 300.0, 250.0, 90.0},
    {26600.0, 0.74, 63.4, 200.0, 120.0, 270.0},   {42164.2, 0.0002, 0.05, 45.0, 80.0, 170.0},
    {60000.0, 0.95, 30.0, 1.5, 330.0, 10.0},      {8000.0, 0.2, 140.0, 179.0, 359.0, 181.0},
    {12000.0, 0.999, 10.0, 359.9, 5.0, 355.0},    {6600.0, 0.3, 179.0, 90.0, 45.0, 60.0},
};

}  // namespace

int main() {
  // ---- Cartesian to Keplerian against an independent reference -----------------------------
  {
    // Reference: Vallado's rv2coe (acos forms with quadrant checks, Fundamentals of
    // Astrodynamics, Algorithm 9) in numpy with mu = 398600.8; the first state is Vallado's
    // Example 2-5 (a = 36127.343 km with his mu 398600.4418; e 0.832853, i 87.870, raan 227.89,
    // argp 53.38 deg). The third is hyperbolic (hyperbolic mean anomaly in degrees).
    const double states[][6] = {{6524.834, 6862.875, 6448.296, 4.901327, 5.533756, -1.976341},
                                {-6045.0, -3490.0, 2500.0, -3.457, 6.618, 2.533},
                                {7000.0, -1200.0, 300.0, 1.0, 9.5, 6.0}};
    const double want[][6] = {
        {36127.1653310315, 0.83285268666488, 87.8691261770264, 7.60480050448876,
         227.898260357274, 53.3848688479677},
        {8788.07094341741, 0.171210237948414, 153.249228518247, 20.0712334064562,
         255.279285334396, 20.0679967259243},
        {-26394.8015331628, 1.26905921188835, 32.3578929507165, -0.307993089253456,
         346.449714170864, 7.84486946712519}};
    for (int c = 0; c < 3; ++c) {
      double kep[6];
      PosVelToKep(states[c], states[c] + 3, kep);
      check_kep(kep, want[c], 1e-12, "rv2coe case " + std::to_string(c));
    }
  }

  // ---- Keplerian to Cartesian against the two-body invariants --------------------------------
  for (const auto& k : kOrbits) {
    double r[3], v[3];
    KepToPosVel(k, r, v);
    const double rm = norm3(r), v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2],
                         r[0] * v[1] - r[1] * v[0]};
    const double hm = norm3(h);
    const double i = k[2] * kPi / 180.0, raan = k[4] * kPi / 180.0;
    // Energy -mu / 2a, |h| = sqrt(mu a (1 - e^2)), h along (sin i sin raan, -sin i cos raan, cos i).
    CHECK_NEAR(0.5 * v2 - kMu / rm, -kMu / (2.0 * k[0]), 1e-12 * kMu / k[0]);
    CHECK_NEAR(hm, std::sqrt(kMu * k[0] * (1.0 - k[1] * k[1])), 1e-12 * hm);
    CHECK_NEAR(h[0] / hm, std::sin(i) * std::sin(raan), 1e-12);
    CHECK_NEAR(h[1] / hm, -std::sin(i) * std::cos(raan), 1e-12);
    CHECK_NEAR(h[2] / hm, std::cos(i), 1e-12);
    // Radius from Kepler's equation: r = a (1 - e cos E) with M = E - e sin E.
    const double M = k[3] * kPi / 180.0;
    double E = M;
    for (int it = 0; it < 200; ++it) E = M + k[1] * std::sin(E);  // fixed point, slow for e ~ 1
    if (k[1] < 0.9) CHECK_NEAR(rm, k[0] * (1.0 - k[1] * std::cos(E)), 1e-9 * rm);
  }

  // ---- Round trips ---------------------------------------------------------------------------
  for (const auto& k : kOrbits) {
    double r[3], v[3], back[6], eq[6], k2[6], eq2[6];
    KepToPosVel(k, r, v);
    PosVelToKep(r, v, back);
    check_kep(back, k, 1e-9, "Kep -> Cart -> Kep");
    KepToEqnx(k, eq);
    EqnxToKep(eq, k2);
    check_kep(k2, k, 1e-9, "Kep -> Eqnx -> Kep");
    KepToEqnx(k2, eq2);
    for (int j = 0; j < 6; ++j) {
      const double d = j == 4 ? angle_diff(eq2[j], eq[j]) : eq2[j] - eq[j];
      CHECK_NEAR(d, 0.0, 1e-9 * std::max(1.0, std::fabs(eq[j])));
    }
    // Cart -> Kep -> Eqnx -> Kep -> Cart.
    double p[6], e6[6], q[6], r2[3], v2[3];
    PosVelToKep(r, v, p);
    KepToEqnx(p, e6);
    EqnxToKep(e6, q);
    KepToPosVel(q, r2, v2);
    for (int j = 0; j < 3; ++j) {
      CHECK_NEAR(r2[j], r[j], 1e-9 * norm3(r));
      CHECK_NEAR(v2[j], v[j], 1e-9 * norm3(v));
    }
  }
  {
    // Hyperbolic orbits round-trip through Cartesian (not through equinoctial elements).
    const double hyp[6] = {-20000.0, 1.5, 40.0, -35.0, 100.0, 200.0};
    double r[3], v[3], back[6];
    KepToPosVel(hyp, r, v);
    PosVelToKep(r, v, back);
    check_kep(back, hyp, 1e-9, "hyperbolic Kep -> Cart -> Kep");
  }

  // ---- The equinoctial convention ------------------------------------------------------------
  {
    const double k[6] = {7000.0, 0.1, 60.0, 10.0, 30.0, 40.0};
    double eq[6];
    KepToEqnx(k, eq);
    const double lp = 70.0 * kPi / 180.0, raan = 30.0 * kPi / 180.0, t = std::tan(30.0 * kPi / 180.0);
    CHECK_NEAR(eq[0], 0.1 * std::cos(lp), 1e-15);
    CHECK_NEAR(eq[1], 0.1 * std::sin(lp), 1e-15);
    CHECK_NEAR(eq[2], t * std::sin(raan), 1e-15);
    CHECK_NEAR(eq[3], t * std::cos(raan), 1e-15);
    CHECK_NEAR(eq[4], 80.0, 1e-12);
    // Mean motion in rev/day: 86400 / (2 pi) sqrt(mu / a^3).
    CHECK_NEAR(eq[5], 86400.0 / (2.0 * kPi) * std::sqrt(kMu / (7000.0 * 7000.0 * 7000.0)), 1e-12);
  }
  {
    // Inclination 180 deg: tan(i/2) is huge but finite; the inverse returns i = 180.
    const double k[6] = {7000.0, 0.01, 180.0, 10.0, 30.0, 40.0};
    double eq[6], back[6];
    KepToEqnx(k, eq);
    for (double x : eq) CHECK(std::isfinite(x));
    EqnxToKep(eq, back);
    CHECK_NEAR(back[2], 180.0, 1e-12);
    CHECK_NEAR(back[0], 7000.0, 1e-9);
    CHECK_NEAR(angle_diff(back[3] + back[4] + back[5], 80.0), 0.0, 1e-9);
  }

  // ---- Circular and equatorial orbits: undefined angles placed at the node and the x axis ----
  {
    const double r[3] = {7000.0, 0.0, 0.0};
    const double vc = std::sqrt(kMu / 7000.0);
    const double v[3] = {0.0, vc * std::cos(0.3), vc * std::sin(0.3)};
    double kep[6];
    PosVelToKep(r, v, kep);
    CHECK_NEAR(kep[0], 7000.0, 1e-8);
    CHECK(kep[1] < 1e-12);
    CHECK_NEAR(kep[2], 0.3 * 180.0 / kPi, 1e-12);
    CHECK_NEAR(angle_diff(kep[3] + kep[5], 0.0), 0.0, 1e-9);  // argument of latitude 0
    const double veq[3] = {0.0, -vc, 0.0};                    // retrograde equatorial
    PosVelToKep(r, veq, kep);
    CHECK_NEAR(kep[2], 180.0, 1e-12);
    CHECK_EQ(kep[4], 0.0);
    double r2[3], v2[3];
    KepToPosVel(kep, r2, v2);
    CHECK_NEAR(r2[0], 7000.0, 1e-8);
    CHECK_NEAR(r2[1], 0.0, 1e-8);
    CHECK_NEAR(v2[1], -vc, 1e-12);
  }

  // ---- Kepler's equation at its hard corners -------------------------------------------------
  for (double e : {0.0, 1e-12, 0.5, 0.9, 0.99, 0.999999}) {
    for (double M : {0.0, 1e-10, 0.5, 90.0, 179.999, 180.0, 180.001, 359.9999999, 1e7}) {
      const double k[6] = {10000.0, e, 20.0, M, 0.0, 0.0};
      double r[3], v[3], back[6];
      KepToPosVel(k, r, v);
      PosVelToKep(r, v, back);
      // With e = 0 or tiny the perigee is undefined: compare the argument of latitude.
      const double want_M = std::fmod(M, 360.0);
      const double d = e < 1e-6 ? angle_diff(back[3] + back[5], want_M) : angle_diff(back[3], want_M);
      // Near e = 1 the mean anomaly close to perigee is ill-conditioned: dM ~ (1 - e)^1.5 dE.
      ::check::report(std::fabs(d) <= 1e-7, __FILE__, __LINE__,
                      "Kepler e=" + ::check::show(e) + " M=" + ::check::show(M) + " got " +
                          ::check::show(back[3]));
    }
  }

  // ---- Degenerate input: zeros and an error text, never a crash ------------------------------
  {
    const double zero[3] = {0.0, 0.0, 0.0};
    const double r[3] = {7000.0, 0.0, 0.0};
    const double radial[3] = {3.0, 0.0, 0.0};  // rectilinear: zero angular momentum
    const double nan3[3] = {kNaN, 0.0, 0.0};
    const double inf3[3] = {0.0, kInf, 0.0};
    const double* cases[][2] = {{zero, zero}, {zero, r}, {r, zero}, {r, radial},
                                {nan3, r},    {r, nan3}, {inf3, r}, {r, inf3}};
    for (const auto& c : cases) {
      clear_error();
      double kep[6] = {1, 1, 1, 1, 1, 1};
      PosVelToKep(c[0], c[1], kep);
      CHECK(all_zero(kep, 6));
      CHECK(!saal_engine::last_error().empty());
    }
    const double bad_kep[][6] = {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  {7000.0, 1.0, 0, 0, 0, 0},
                                 {7000.0, 1.5, 0, 0, 0, 0},        {-7000.0, 0.5, 0, 0, 0, 0},
                                 {7000.0, -0.1, 0, 0, 0, 0},       {kNaN, 0.1, 0, 0, 0, 0},
                                 {7000.0, 0.1, kInf, 0, 0, 0},     {7000.0, 0.1, 0, kNaN, 0, 0}};
    for (const auto& k : bad_kep) {
      clear_error();
      double p[3] = {1, 1, 1}, v[3] = {1, 1, 1}, eq[6] = {1, 1, 1, 1, 1, 1};
      KepToPosVel(k, p, v);
      CHECK(all_zero(p, 3) && all_zero(v, 3));
      CHECK(!saal_engine::last_error().empty());
      clear_error();
      KepToEqnx(k, eq);
      CHECK(all_zero(eq, 6));
      CHECK(!saal_engine::last_error().empty());
    }
    const double bad_eq[][6] = {{0, 0, 0, 0, 0, 0},          {0.1, 0.0, 0, 0, 0, -1.0},
                                {0.8, 0.6, 0, 0, 0, 15.0},   {0.1, 0.1, kNaN, 0, 0, 15.0},
                                {0.1, 0.1, 0, 0, 0, kInf}};
    for (const auto& e : bad_eq) {
      clear_error();
      double k[6] = {1, 1, 1, 1, 1, 1};
      EqnxToKep(e, k);
      CHECK(all_zero(k, 6));
      CHECK(!saal_engine::last_error().empty());
    }
    // A parabolic-looking state (escape speed) still yields finite elements, never a hang.
    const double vesc[3] = {0.0, std::sqrt(2.0 * kMu / 7000.0), 0.0};
    double kep[6];
    PosVelToKep(r, vesc, kep);
    for (double x : kep) CHECK(std::isfinite(x));
    // Null pointers are refused without touching memory.
    PosVelToKep(nullptr, r, kep);
    CHECK(all_zero(kep, 6));
    KepToPosVel(kOrbits[0], nullptr, nullptr);
  }

  // Negative control: a Keplerian array with mean anomaly and argp swapped must not round-trip.
  {
    const double k[6] = {7000.0, 0.1, 60.0, 10.0, 30.0, 40.0};
    double r[3], v[3], back[6];
    KepToPosVel(k, r, v);
    PosVelToKep(r, v, back);
    CHECK(std::fabs(angle_diff(back[3], k[5])) > 1.0);
  }

  return ::check::finish("test_astrofunc_elements");
}
