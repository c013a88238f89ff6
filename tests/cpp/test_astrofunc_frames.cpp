// Tests of the AstroFunc functions that need the Earth's orientation at a day count: the frame
// rotations, the geodetic and horizon functions at a time, the mean-equinox rotations of right
// ascension and declination, and the Sun and Moon. No time constants are loaded here, so
// UT1 = UTC and there is no polar motion (test_astrofunc_eop loads them).
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "saal_engine.h"
#include "status.hpp"
#include "sun_moon.hpp"
#include "time_scales.hpp"

namespace {

using check::angle_diff;
using check::all_zero;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 2024-03-15 12:34:56.789 UTC (astropy: jd1 - 2433281.5 + jd2).
constexpr double kT = 27103.524268391204;
// TAI day count of kT (TAI - UTC = 37 s).
constexpr double kTai = kT + 37.0 / 86400.0;

using V3 = std::array<double, 3>;

double norm(const V3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double dist(const V3& a, const V3& b) { return norm({a[0] - b[0], a[1] - b[1], a[2] - b[2]}); }
double angle_arcsec(const V3& a, const V3& b) {
  const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (norm(a) * norm(b));
  return std::acos(std::fmin(1.0, c)) / kDeg * 3600.0;
}
void clear_error() { saal_engine::fail(""); }

void check_vec(const V3& got, const V3& want, double tol, const std::string& what) {
  const double d = dist(got, want);
  ::check::report(d <= tol, __FILE__, __LINE__,
                  what + ": distance " + ::check::show(d) + ", tolerance " + ::check::show(tol) +
                      " (got " + ::check::show(got[0]) + ", " + ::check::show(got[1]) + ", " +
                      ::check::show(got[2]) + ")");
}

struct Case {
  V3 r, v;               // TEME
  V3 itrs_r, itrs_v;     // astropy TEME -> ITRS, polar motion 0, UT1 = UTC
  V3 gcrs_r, gcrs_v;     // astropy TEME -> GCRS
  V3 j2000_r, j2000_v;   // pyerfa: P76^T N80^T R3(-dpsi cos eps) at TT
};

// References from python3 with astropy 8.0.3 / pyerfa 2.0.1.5 (iers auto_download off,
// astropy's get_polar_motion replaced by (0, 0), delta_ut1_utc = 0):
//   c = TEME(CartesianRepresentation(r*u.km, differentials=CartesianDifferential(v*u.km/u.s)),
//            obstime=t); c.transform_to(ITRS(obstime=t)) and GCRS(obstime=t);
//   J2000 = (rz(dpsi*cos(eps)) @ numat(eps, dpsi, deps) @ pmat76(tt)).T @ r with nut80, obl80 at
//   t.tt. GCRS is not J2000 (frame bias 23 mas, IAU 2006/2000A against 1976/1980): the two
//   agree to 1e-7 of the radius.
const Case kCases[] = {
    {{-6102.44, -986.33, -2820.31},
     {-1.454, 5.596, 2.523},
     {-6137.672706782725, -735.9310884277174, -2820.31},
     {-1.277587120118369, 6.098349055966537, 2.5230000000001382},
     {-6114.2794843007, -953.3943320271395, -2805.9570478034943},
     {-1.417776895458701, 5.603884551066926, 2.5261134178113025},
     {-6114.280091399402, -953.3944237552672, -2805.955693746656},
     {-1.4177757173390708, 5.603884703353049, 2.5261134667408367}},
    {{42164.0, 100.0, 50.0},
     {-0.007, 3.0746, 0.01},
     {42132.813346967356, -1624.4800613147788, 50.0},
     {2.9196973628131673e-04, -5.9710021560022142e-05, 1.0000000000005116e-02},
     {42163.92508784968, -128.21198257559155, -48.773699102937805},
     {0.00966858590982156, 3.074592920991009, 0.00985923133232092},
     {42163.925076866624, -128.21214674198296, -48.782761354785805},
     {0.00966449783225017, 3.0745932335462465, 0.00985929578071658}},
};

}  // namespace

int main() {
  // ---- TEME <-> EFG <-> ECR against astropy and back ----------------------------------------
  for (const Case& c : kCases) {
    V3 r, v, r2, v2;
    ECIToEFGTime(kT, c.r.data(), c.v.data(), r.data(), v.data());
    // The Greenwich angle agrees to the rounding of the day count. astropy's velocity is a
    // finite difference in time that also gives a point at rest in TEME a spurious radial ITRS
    // velocity of 4.9e-11 |r| per second (checked with r = (42164, 0, 0), v = 0); it and the
    // rate difference of the GMST82 rate (7.2921158553e-5) to the WGS-72 rotation rate
    // (7.1e-12 rad/s) set the tolerance.
    check_vec(r, c.itrs_r, 1e-7, "TEME -> EFG position vs astropy ITRS");
    check_vec(v, c.itrs_v, 6e-11 * norm(c.r), "TEME -> EFG velocity vs astropy ITRS");
    EFGToECITime(kT, r.data(), v.data(), r2.data(), v2.data());
    check_vec(r2, c.r, 1e-9, "TEME -> EFG -> TEME position");
    check_vec(v2, c.v, 1e-12, "TEME -> EFG -> TEME velocity");
    // Without polar motion ECR is EFG.
    V3 e, ev;
    EFGToECRTime(kT, r.data(), v.data(), e.data(), ev.data());
    check_vec(e, r, 0.0, "EFG -> ECR without polar motion");
    ECRToEFGTime(kT, e.data(), ev.data(), r2.data(), v2.data());
    check_vec(r2, r, 0.0, "ECR -> EFG without polar motion");
  }

  // ---- TEME <-> J2000 -----------------------------------------------------------------------
  for (const Case& c : kCases) {
    V3 r, v, r2, v2;
    RotDateToJ2K(0, 106, kTai, c.r.data(), c.v.data(), r.data(), v.data());
    check_vec(r, c.j2000_r, 1e-9, "TEME -> J2000 vs pyerfa (same models)");
    check_vec(v, c.j2000_v, 1e-12, "TEME -> J2000 velocity vs pyerfa");
    check_vec(r, c.gcrs_r, 3e-7 * norm(c.r), "TEME -> J2000 vs astropy GCRS");
    // astropy's finite-difference artefact (see above) reaches 1e-10 |r| per second in GCRS.
    check_vec(v, c.gcrs_v, 3e-7 * norm(c.v) + 1.5e-10 * norm(c.r),
              "TEME -> J2000 velocity vs astropy GCRS");
    RotJ2KToDate(0, 106, kTai, r.data(), v.data(), r2.data(), v2.data());
    check_vec(r2, c.r, 1e-9, "TEME -> J2000 -> TEME position");
    check_vec(v2, c.v, 1e-12, "TEME -> J2000 -> TEME velocity");
  }
  {
    // Negative control: without the equation of the equinoxes (TEME taken as true of date) the
    // comparison fails by far more than its tolerance (dpsi cos eps is about 1e-5 rad here).
    const Case& c = kCases[0];
    V3 r, v;
    RotDateToJ2K(0, 106, kTai, c.r.data(), c.v.data(), r.data(), v.data());
    CHECK(dist(r, c.j2000_r) < 1e-9);
    V3 shifted = c.r;
    const double eqeq = 1e-5;  // a rotation of the size of the equation of the equinoxes
    shifted[0] = c.r[0] * std::cos(eqeq) - c.r[1] * std::sin(eqeq);
    shifted[1] = c.r[0] * std::sin(eqeq) + c.r[1] * std::cos(eqeq);
    RotDateToJ2K(0, 106, kTai, shifted.data(), c.v.data(), r.data(), v.data());
    CHECK(dist(r, c.gcrs_r) > 10.0 * 3e-7 * norm(c.r));
  }
  {
    // Refused arguments write zeros and an error text.
    const Case& c = kCases[0];
    const int bad[][2] = {{1, 106}, {0, 0}, {0, 107}, {-1, 106}};
    for (const auto& b : bad) {
      V3 r{1, 1, 1}, v{1, 1, 1};
      clear_error();
      RotDateToJ2K(b[0], b[1], kTai, c.r.data(), c.v.data(), r.data(), v.data());
      CHECK(all_zero(r.data(), 3) && all_zero(v.data(), 3));
      CHECK(!saal_engine::last_error().empty());
      clear_error();
      RotJ2KToDate(b[0], b[1], kTai, c.r.data(), c.v.data(), r.data(), v.data());
      CHECK(all_zero(r.data(), 3) && all_zero(v.data(), 3));
      CHECK(!saal_engine::last_error().empty());
    }
    // NaN propagates through the rotations without failing.
    V3 r, v;
    ECIToEFGTime(kNaN, c.r.data(), c.v.data(), r.data(), v.data());
    CHECK(std::isnan(r[0]));
    RotDateToJ2K(0, 106, kNaN, c.r.data(), c.v.data(), r.data(), v.data());
    CHECK(std::isnan(r[0]));
  }

  // ---- Geodetic and horizon functions at a time ----------------------------------------------
  {
    const double site[3] = {51.4779, -0.0015, 0.046};
    V3 teme, efg, via, zero{0, 0, 0}, vz;
    LLHToXYZTime(kT, site, teme.data());
    LLHToEFGPos(site, efg.data());
    EFGToECITime(kT, efg.data(), zero.data(), via.data(), vz.data());
    check_vec(teme, via, 1e-9, "LLHToXYZTime = EFGToECITime(LLHToEFGPos)");
    double llh[3];
    XYZToLLHTime(kT, teme.data(), llh);
    CHECK_NEAR(llh[0], site[0], 1e-12);
    CHECK_NEAR(llh[1], site[1], 1e-12);
    CHECK_NEAR(llh[2], site[2], 1e-9);
    clear_error();
    XYZToLLHTime(kT, zero.data(), llh);
    CHECK(all_zero(llh, 3));
    CHECK(!saal_engine::last_error().empty());

    // RaDecToAzElTime sees a TEME direction as ECIToTopoComps sees a far point along it.
    const double theta = saal_engine::time::gmst82(saal_engine::time::utc_to_ut1(kT)) +
                         site[1] * kDeg;
    for (const auto& rd : {std::array<double, 2>{10.0, 20.0}, {200.0, -30.0}, {300.0, 75.0}}) {
      double az = -1.0, el = -1.0;
      RaDecToAzElTime(kT, site[0], site[1], rd[0], rd[1], &az, &el);
      const V3 u{std::cos(rd[1] * kDeg) * std::cos(rd[0] * kDeg),
                 std::cos(rd[1] * kDeg) * std::sin(rd[0] * kDeg), std::sin(rd[1] * kDeg)};
      const V3 far{teme[0] + 1e5 * u[0], teme[1] + 1e5 * u[1], teme[2] + 1e5 * u[2]};
      double topo[10];
      ECIToTopoComps(theta, site[0], teme.data(), far.data(), zero.data(), topo);
      CHECK_NEAR(angle_diff(az, topo[2]), 0.0, 1e-9);
      CHECK_NEAR(el, topo[3], 1e-9);
      CHECK_NEAR(angle_diff(topo[0], rd[0]), 0.0, 1e-9);
      CHECK_NEAR(topo[1], rd[1], 1e-9);
    }
  }

  // ---- Right ascension and declination between mean equinoxes and TEME of date ---------------
  {
    // Code 2 (J2000) is the rotation of RotJ2KToDate.
    const double ra = 123.4, dec = -45.6;
    const V3 u{std::cos(dec * kDeg) * std::cos(ra * kDeg), std::cos(dec * kDeg) * std::sin(ra * kDeg),
               std::sin(dec * kDeg)};
    V3 w, dummy{0, 0, 0}, wv;
    RotJ2KToDate(0, 106, kTai, u.data(), dummy.data(), w.data(), wv.data());
    double ra2 = 0, dec2 = 0;
    RotRADec_EqnxToDate(106, 2, kT, ra, dec, &ra2, &dec2);
    CHECK_NEAR(angle_diff(ra2, std::atan2(w[1], w[0]) / kDeg), 0.0, 1e-10);
    CHECK_NEAR(dec2, std::asin(w[2]) / kDeg, 1e-10);
    // Every code round-trips.
    for (int code = 0; code <= 3; ++code) {
      for (const auto& rd : {std::array<double, 2>{0.0, 0.0}, {123.4, -45.6}, {250.0, 89.5}}) {
        double a = 0, d = 0, a2 = 0, d2 = 0;
        RotRADec_EqnxToDate(106, code, kT, rd[0], rd[1], &a, &d);
        RotRADec_DateToEqnx(106, code, kT, a, d, &a2, &d2);
        CHECK_NEAR(angle_diff(a2, rd[0]), 0.0, 1e-9);
        CHECK_NEAR(d2, rd[1], 1e-9);
        CHECK(a >= 0.0 && a < 360.0);
      }
    }
    // B1950 -> J2000 through the date: IAU 1976 precession, as pyerfa's prec76 from
    // epb2jd(1950.0) to J2000 gives it (0, 0 -> 0.6405268771143597, 0.2784015082666639), and
    // within 1 arcsec of astropy's FK4NoETerms(B1950) -> FK5(J2000), which adds the FK4 -> FK5
    // equinox correction (0.525 arcsec in ra) that the engine leaves out.
    const double b1950[][6] = {
        {0.0, 0.0, 0.6405268771143597, 0.2784015082666639, 0.6406727120306656, 0.27840150455868445},
        {123.4, -45.6, 123.80309042132761, -45.75407413183257, 123.8032366539452, -45.75407472299223},
        {250.0, 80.0, 249.1680409902737, 79.90287441644094, 249.168185384507, 79.90287507722054}};
    for (const auto& b : b1950) {
      double a = 0, d = 0, a2 = 0, d2 = 0;
      RotRADec_EqnxToDate(106, 3, kT, b[0], b[1], &a, &d);
      RotRADec_DateToEqnx(106, 2, kT, a, d, &a2, &d2);
      // The 1976 precession composed through the date differs from the direct one by 4e-12 rad.
      CHECK_NEAR(angle_diff(a2, b[2]), 0.0, 1e-8);
      CHECK_NEAR(d2, b[3], 1e-8);
      CHECK_NEAR(angle_diff(a2, b[4]) * std::cos(b[5] * kDeg) * 3600.0, 0.0, 1.0);
      CHECK_NEAR((d2 - b[5]) * 3600.0, 0.0, 1.0);
    }
    // Code 1 at the start of a year is code 0 (no precession over no time); later in the year
    // it differs by the precession since 1 January (about 50 arcsec a year).
    double a0 = 0, d0 = 0, a1 = 0, d1 = 0;
    const double jan1 = 27029.0;  // 2024-01-01 00:00 UTC
    RotRADec_EqnxToDate(106, 0, jan1, 10.0, 10.0, &a0, &d0);
    RotRADec_EqnxToDate(106, 1, jan1, 10.0, 10.0, &a1, &d1);
    CHECK_NEAR(angle_diff(a0, a1) * 3600.0, 0.0, 1e-3);
    CHECK_NEAR((d0 - d1) * 3600.0, 0.0, 1e-3);
    RotRADec_EqnxToDate(106, 0, kT, 10.0, 10.0, &a0, &d0);
    RotRADec_EqnxToDate(106, 1, kT, 10.0, 10.0, &a1, &d1);
    const double sep = std::hypot(angle_diff(a0, a1) * std::cos(10.0 * kDeg), d0 - d1) * 3600.0;
    CHECK(sep > 5.0 && sep < 15.0);  // 74 days of precession: about 10 arcsec
    // Unknown codes and term counts: zeros and an error text.
    for (const auto& bad : {std::array<int, 2>{106, 4}, {106, -1}, {0, 2}, {200, 2}}) {
      double a = 1, d = 1;
      clear_error();
      RotRADec_EqnxToDate(bad[0], bad[1], kT, 10.0, 10.0, &a, &d);
      CHECK(a == 0.0 && d == 0.0);
      CHECK(!saal_engine::last_error().empty());
      a = 1, d = 1;
      clear_error();
      RotRADec_DateToEqnx(bad[0], bad[1], kT, 10.0, 10.0, &a, &d);
      CHECK(a == 0.0 && d == 0.0);
      CHECK(!saal_engine::last_error().empty());
    }
  }

  // ---- Sun and Moon ---------------------------------------------------------------------------
  {
    // Reference: pyerfa, TEME of date = R3(dpsi cos eps) N80 P76 B (bp00 frame bias) applied to
    // -epv00 heliocentric Earth and moon98, in km (au = 149597870.7 km), at TT.
    const V3 sun_ref{1.4831889070152318e+08, -1.0888778892254291e+07, -4.7218690765143549e+06};
    const V3 moon_ref{157726.78464860003, 303991.5139339324, 160617.42542071725};
    // Independent: astropy 8.0.3 get_body(..., t) with the 'builtin' ephemeris, transformed to
    // TEME(obstime=t). astropy's is apparent (light time and aberration, about 20.5 arcsec for
    // the Sun), the engine's geometric.
    const V3 sun_astropy{1.4831769794310293e+08, -1.0902381675014405e+07, -4.7277818671820592e+06};
    const V3 moon_astropy{157742.81936963974, 304019.57861663203, 160632.19485192903};
    V3 sun, moon;
    JplCompSunMoonPos(kT, sun.data(), moon.data());
    check_vec(sun, sun_ref, 1e-5, "Sun vs pyerfa");
    check_vec(moon, moon_ref, 1e-7, "Moon vs pyerfa");
    ::check::report(angle_arcsec(sun, sun_astropy) < 22.0, __FILE__, __LINE__,
                    "Sun direction vs astropy: " + ::check::show(angle_arcsec(sun, sun_astropy)));
    ::check::report(angle_arcsec(moon, moon_astropy) < 2.0, __FILE__, __LINE__,
                    "Moon direction vs astropy: " + ::check::show(angle_arcsec(moon, moon_astropy)));
    CHECK_NEAR(norm(sun), norm(sun_astropy), 100.0);
    CHECK_NEAR(norm(moon), norm(moon_astropy), 50.0);
    // The internal functions give the same vectors.
    check_vec(saal_engine::sun_moon::sun_position(kT), sun, 0.0, "sun_position");
    check_vec(saal_engine::sun_moon::moon_position(kT), moon, 0.0, "moon_position");
    clear_error();
    JplCompSunMoonPos(kNaN, sun.data(), moon.data());
    CHECK(all_zero(sun.data(), 3) && all_zero(moon.data(), 3));
    CHECK(!saal_engine::last_error().empty());
  }

  // ---- Results do not depend on threads ------------------------------------------------------
  {
    auto work = [](int i, double* out) {
      const double t = kT + 0.01 * i;
      const Case& c = kCases[i % 2];
      double r[3], v[3], j[3], jv[3], sun[3], moon[3], llh[3];
      ECIToEFGTime(t, c.r.data(), c.v.data(), r, v);
      RotDateToJ2K(0, 106, t, c.r.data(), c.v.data(), j, jv);
      JplCompSunMoonPos(t, sun, moon);
      XYZToLLHTime(t, c.r.data(), llh);
      const double all[] = {r[0], v[1], j[2], jv[0], sun[1], moon[2], llh[0], llh[2]};
      for (int k = 0; k < 8; ++k) out[k] = all[k];
    };
    constexpr int n = 64;
    std::vector<double> serial(8 * n), parallel(8 * n);
    for (int i = 0; i < n; ++i) work(i, &serial[8 * i]);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
      threads.emplace_back([&, w] {
        for (int i = w; i < n; i += 4) work(i, &parallel[8 * i]);
      });
    for (auto& t : threads) t.join();
    CHECK(serial == parallel);
  }

  return ::check::finish("test_astrofunc_frames");
}
