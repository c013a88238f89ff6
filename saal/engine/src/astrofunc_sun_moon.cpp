// Analytic Sun and Moon of the engine (JplCompSunMoonPos and saal_engine::sun_moon).
//
// Frame and units: geocentric, geometric (no light time, no aberration) positions in km, in
// TEME of date, the working frame of the engine, rotated with the same J2000 -> TEME matrix as
// RotJ2KToDate. TDB is taken as TT (the difference, under 2 ms, moves the Moon by 2 m).
//
// Sources (both in ICRS-aligned axes, turned to mean J2000 by the IAU 2000 frame bias,
// eraBp00, 23 mas, before the rotation of date):
//  - Sun: minus the heliocentric position of the Earth of eraEpv00 (Bretagnon and Francou's
//    VSOP87 fit; its Earth differs from DE405 by at most 4.6 km over 1900-2100).
//  - Moon: eraMoon98 (Meeus, "Astronomical Algorithms" 2nd ed. 1998, ch. 47; against
//    ELP/MPP02 over 1950-2100 an RMS error of 6.1 km, at most 31.7 km).
// Both theories work outside 1900-2100 with degrading accuracy.
#include <cmath>

#include <erfa.h>
#include <erfam.h>

#include "astro_core.hpp"
#include "status.hpp"
#include "sun_moon.hpp"
#include "time_scales.hpp"

namespace {

using namespace saal_engine::astro;

constexpr double kKmPerAu = ERFA_DAU / 1000.0;

// ICRS -> mean equator and equinox of J2000 (the frame bias does not depend on the date).
const Mat3& frame_bias() {
  static const Mat3 bias = [] {
    Mat3 rb, rp, rbp;
    eraBp00(ERFA_DJ00, 0.0, rb.r, rp.r, rbp.r);
    return rb;
  }();
  return bias;
}

// ICRS-aligned geocentric km -> TEME of date at a UTC day count.
Mat3 icrs_to_teme(double ds50_tt) { return mul(j2000_to_teme(ds50_tt), frame_bias()); }

Vec3 sun_icrs(double ds50_tt) {
  double pvh[2][3], pvb[2][3];
  // Status 1 (date outside 1900-2100) is a warning: the series still answers.
  (void)eraEpv00(saal_engine::kJulianDateOfDs50Origin, ds50_tt, pvh, pvb);
  return {-pvh[0][0] * kKmPerAu, -pvh[0][1] * kKmPerAu, -pvh[0][2] * kKmPerAu};
}

Vec3 moon_icrs(double ds50_tt) {
  double pv[2][3];
  eraMoon98(saal_engine::kJulianDateOfDs50Origin, ds50_tt, pv);
  return {pv[0][0] * kKmPerAu, pv[0][1] * kKmPerAu, pv[0][2] * kKmPerAu};
}

}  // namespace

namespace saal_engine::sun_moon {

std::array<double, 3> sun_position(double ds50_utc) {
  const double tt = time::utc_to_tt(ds50_utc);
  return mul(icrs_to_teme(tt), sun_icrs(tt));
}

std::array<double, 3> moon_position(double ds50_utc) {
  const double tt = time::utc_to_tt(ds50_utc);
  return mul(icrs_to_teme(tt), moon_icrs(tt));
}

}  // namespace saal_engine::sun_moon

extern "C" void JplCompSunMoonPos(double ds50_utc, double sun_pos[3], double moon_pos[3]) {
  store_zeros(sun_pos, 3);
  store_zeros(moon_pos, 3);
  if (!sun_pos || !moon_pos) return;
  (void)saal_engine::guarded([&] {
    if (!std::isfinite(ds50_utc))
      return saal_engine::fail("JplCompSunMoonPos: the day count is not finite.");
    const double tt = saal_engine::time::utc_to_tt(ds50_utc);
    const Mat3 m = icrs_to_teme(tt);
    store(sun_pos, mul(m, sun_icrs(tt)));
    store(moon_pos, mul(m, moon_icrs(tt)));
    return saal_engine::kOk;
  });
}
