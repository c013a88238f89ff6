// Frame rotations of the AstroFunc library, and the functions that need the Earth's
// orientation at a day count.
//
// Frames:
//  - TEME: true equator, mean equinox of date, the frame of SGP4.
//  - EFG: pseudo-Earth-fixed, TEME turned about z by the Greenwich angle theta (IAU 1982 GMST of
//    UT1; Vallado et al., "Revisiting Spacetrack Report #3", AIAA 2006-6753, sec. on TEME):
//      r_efg = R3(theta) r_teme,   v_efg = R3(theta) v_teme - w x r_efg,
//    w the WGS-72 Earth rotation rate about z.
//  - ECR: Earth-fixed, EFG corrected for polar motion (x_p, y_p from the time constants; zero
//    when none are loaded): r_ecr = W r_efg with W = R1(-y_p) R2(-x_p) (eraPom00, s' = 0).
//    Velocities rotate with W (the polar-motion rate is negligible).
//  - J2000: mean equator and equinox of J2000.0, reached from TEME through true and mean of date
//    at TT = TAI + 32.184 s:
//      r_teme = R3(eqeq) N P r_j2000
//    P: IAU 1976 precession, J2000 -> mean of date (eraPmat76).
//    N: IAU 1980 nutation, mean -> true of date (eraNut80 dpsi, deps; eraObl80 mean obliquity;
//       eraNumat).
//    R3(eqeq): true of date -> TEME by the equation of the equinoxes of the 1982 definition of
//       GMST, eqeq = dpsi cos(eps_mean), without the kinematic terms of 1994 and later, since
//       GMST82 alone (not GAST94) defines TEME's equinox.
//    Velocities rotate with the same matrix (the rates of P, N and eqeq are below 1e-11 rad/s).
//    The full 106-term nutation series is always evaluated.
// Rotations propagate non-finite input as NaN; refused arguments (spectr != 0, nut_terms or
// equinox codes out of range) write zeros and set the last error text.
#include <cmath>
#include <string>

#include <erfa.h>

#include "astro_core.hpp"
#include "status.hpp"
#include "time_scales.hpp"

namespace saal_engine::astro {

double greenwich_angle(double ds50_utc) { return time::gmst82(time::utc_to_ut1(ds50_utc)); }

namespace {
constexpr double kTtMinusTaiDays = 32.184 / kSecondsPerDay;

// Mean of date -> TEME at a TT day count: R3(eqeq) N.
Mat3 mean_of_date_to_teme(double ds50_tt) {
  const double d1 = kJulianDateOfDs50Origin, d2 = ds50_tt;
  double dpsi = 0.0, deps = 0.0;
  eraNut80(d1, d2, &dpsi, &deps);
  const double eps_mean = eraObl80(d1, d2);
  Mat3 nutation;
  eraNumat(eps_mean, dpsi, deps, nutation.r);
  return mul(rot_z(dpsi * std::cos(eps_mean)), nutation);
}

// IAU 1976 precession from the mean equator and equinox of a TT Julian date (j1 + j2) to that
// of a TT day count: R3(-z) R2(theta) R3(-zeta) (Lieske et al. 1977; eraPrec76 angles).
Mat3 precession(double j1, double j2, double ds50_tt) {
  double zeta = 0.0, z = 0.0, theta = 0.0;
  eraPrec76(j1, j2, kJulianDateOfDs50Origin, ds50_tt, &zeta, &z, &theta);
  Mat3 m = kIdentity;
  eraRz(-zeta, m.r);
  eraRy(theta, m.r);
  eraRz(-z, m.r);
  return m;
}

bool valid_nut_terms(int32_t nut_terms) { return nut_terms >= 1 && nut_terms <= 106; }

void rotate_state(const Mat3& m, bool inverse, const double* pos, const double* vel,
                  double* pos_out, double* vel_out) {
  const Vec3 r = load3(pos), v = load3(vel);
  store(pos_out, inverse ? tmul(m, r) : mul(m, r));
  store(vel_out, inverse ? tmul(m, v) : mul(m, v));
}

// Rotation mean equinox (code 0 of date, 1 of the beginning of the UTC year of the date,
// 2 J2000, 3 B1950) -> TEME at a UTC day count. Returns false for an unknown code, and for
// code 1 at a day count without a calendar date.
bool mean_equinox_to_teme(int32_t code, double ds50_utc, Mat3& m) {
  const double tt = time::utc_to_tt(ds50_utc);
  switch (code) {
    case 0:
      m = mean_of_date_to_teme(tt);
      return true;
    case 1: {
      // January 1.0 of the calendar year of the date, read as TT: the difference between its
      // UTC and TT readings (about a minute) moves the precession by less than 1e-9 rad.
      int year = 0, month = 0, day = 0;
      double fraction = 0.0;
      if (eraJd2cal(kJulianDateOfDs50Origin, ds50_utc, &year, &month, &day, &fraction) != 0)
        return false;
      double j1 = 0.0, j2 = 0.0;
      if (eraCal2jd(year, 1, 1, &j1, &j2) != 0) return false;
      m = mul(mean_of_date_to_teme(tt), precession(j1, j2, tt));
      return true;
    }
    case 2:
      m = j2000_to_teme(tt);
      return true;
    case 3: {
      // B1950.0 as a Besselian epoch; IAU 1976 precession only, no E-terms of aberration and
      // no FK4 -> FK5 equinox correction.
      double j1 = 0.0, j2 = 0.0;
      eraEpb2jd(1950.0, &j1, &j2);
      m = mul(mean_of_date_to_teme(tt), precession(j1, j2, tt));
      return true;
    }
    default:
      return false;
  }
}

// Right ascension and declination (degrees) of the direction of ra, dec turned by m (by its
// transpose when `inverse`).
void turn_ra_dec(const Mat3& m, bool inverse, double ra, double dec, double* ra_out,
                 double* dec_out) {
  const double a = ra * kDegToRad, d = dec * kDegToRad;
  const Vec3 u{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
  const Vec3 w = inverse ? tmul(m, u) : mul(m, u);
  *ra_out = wrap_degrees(std::atan2(w[1], w[0]) * kRadToDeg);
  *dec_out = std::atan2(w[2], std::hypot(w[0], w[1])) * kRadToDeg;
}

void rotate_ra_dec(bool to_date, int32_t nut_terms, int32_t code, double ds50_utc, double ra,
                   double dec, double* ra_out, double* dec_out, const char* name) {
  if (ra_out) *ra_out = 0.0;
  if (dec_out) *dec_out = 0.0;
  if (!ra_out || !dec_out) return;
  (void)saal_engine::guarded([&] {
    if (!valid_nut_terms(nut_terms))
      return saal_engine::fail(std::string(name) + ": nutation terms must be 1 to 106.");
    Mat3 m;
    if (!mean_equinox_to_teme(code, ds50_utc, m))
      return saal_engine::fail(std::string(name) +
                               ": unknown equinox code (0 of date, 1 of year, 2 J2000, 3 B1950) or, "
                               "for code 1, a day count without a calendar date.");
    turn_ra_dec(m, !to_date, ra, dec, ra_out, dec_out);
    return saal_engine::kOk;
  });
}

void rotate_j2000(bool to_j2000, int32_t spectr, int32_t nut_terms, double ds50_tai,
                  const double* pos, const double* vel, double* pos_out, double* vel_out,
                  const char* name) {
  store_zeros(pos_out, 3);
  store_zeros(vel_out, 3);
  if (!pos_out || !vel_out) return;
  (void)saal_engine::guarded([&] {
    if (!pos || !vel) return saal_engine::fail(std::string(name) + ": missing input state.");
    if (spectr != 0) return saal_engine::fail(std::string(name) + ": spectr must be 0.");
    if (!valid_nut_terms(nut_terms))
      return saal_engine::fail(std::string(name) + ": nutation terms must be 1 to 106.");
    rotate_state(j2000_to_teme(ds50_tai + kTtMinusTaiDays), to_j2000, pos, vel, pos_out, vel_out);
    return saal_engine::kOk;
  });
}

}  // namespace

Mat3 j2000_to_teme(double ds50_tt) {
  Mat3 p;
  eraPmat76(kJulianDateOfDs50Origin, ds50_tt, p.r);
  return mul(mean_of_date_to_teme(ds50_tt), p);
}

}  // namespace saal_engine::astro

using namespace saal_engine::astro;
using saal_engine::kDegToRad;
using saal_engine::kRadToDeg;

extern "C" void ECIToEFGTime(double ds50_utc, const double pos_eci[3], const double vel_eci[3],
                             double pos_efg[3], double vel_efg[3]) {
  store_zeros(pos_efg, 3);
  store_zeros(vel_efg, 3);
  if (!pos_efg || !vel_efg) return;
  (void)saal_engine::guarded([&] {
    if (!pos_eci || !vel_eci) return saal_engine::fail("ECIToEFGTime: missing input state.");
    const Mat3 m = rot_z(greenwich_angle(ds50_utc));
    const Vec3 r = mul(m, load3(pos_eci));
    store(pos_efg, r);
    store(vel_efg, mul(m, load3(vel_eci)) - earth_rotation_velocity(r));
    return saal_engine::kOk;
  });
}

extern "C" void EFGToECITime(double ds50_utc, const double pos_efg[3], const double vel_efg[3],
                             double pos_eci[3], double vel_eci[3]) {
  store_zeros(pos_eci, 3);
  store_zeros(vel_eci, 3);
  if (!pos_eci || !vel_eci) return;
  (void)saal_engine::guarded([&] {
    if (!pos_efg || !vel_efg) return saal_engine::fail("EFGToECITime: missing input state.");
    const Mat3 m = rot_z(greenwich_angle(ds50_utc));
    const Vec3 r = load3(pos_efg);
    store(pos_eci, tmul(m, r));
    store(vel_eci, tmul(m, load3(vel_efg) + earth_rotation_velocity(r)));
    return saal_engine::kOk;
  });
}

namespace {
Mat3 polar_motion_matrix(double ds50_utc) {
  const saal_engine::time::PolarMotion pm = saal_engine::time::polar_motion(ds50_utc);
  Mat3 w;
  eraPom00(pm.x, pm.y, 0.0, w.r);
  return w;
}
}  // namespace

extern "C" void ECRToEFGTime(double ds50_utc, const double pos_ecr[3], const double vel_ecr[3],
                             double pos_efg[3], double vel_efg[3]) {
  store_zeros(pos_efg, 3);
  store_zeros(vel_efg, 3);
  if (!pos_efg || !vel_efg) return;
  (void)saal_engine::guarded([&] {
    if (!pos_ecr || !vel_ecr) return saal_engine::fail("ECRToEFGTime: missing input state.");
    rotate_state(polar_motion_matrix(ds50_utc), true, pos_ecr, vel_ecr, pos_efg, vel_efg);
    return saal_engine::kOk;
  });
}

extern "C" void EFGToECRTime(double ds50_utc, const double pos_efg[3], const double vel_efg[3],
                             double pos_ecr[3], double vel_ecr[3]) {
  store_zeros(pos_ecr, 3);
  store_zeros(vel_ecr, 3);
  if (!pos_ecr || !vel_ecr) return;
  (void)saal_engine::guarded([&] {
    if (!pos_efg || !vel_efg) return saal_engine::fail("EFGToECRTime: missing input state.");
    rotate_state(polar_motion_matrix(ds50_utc), false, pos_efg, vel_efg, pos_ecr, vel_ecr);
    return saal_engine::kOk;
  });
}

extern "C" void RotDateToJ2K(int32_t spectr, int32_t nut_terms, double ds50_tai,
                             const double pos_date[3], const double vel_date[3],
                             double pos_j2k[3], double vel_j2k[3]) {
  rotate_j2000(true, spectr, nut_terms, ds50_tai, pos_date, vel_date, pos_j2k, vel_j2k,
               "RotDateToJ2K");
}

extern "C" void RotJ2KToDate(int32_t spectr, int32_t nut_terms, double ds50_tai,
                             const double pos_j2k[3], const double vel_j2k[3],
                             double pos_date[3], double vel_date[3]) {
  rotate_j2000(false, spectr, nut_terms, ds50_tai, pos_j2k, vel_j2k, pos_date, vel_date,
               "RotJ2KToDate");
}

extern "C" void RotRADec_EqnxToDate(int32_t nut_terms, int32_t eqnx_code, double ds50_utc,
                                    double ra_in, double dec_in, double* ra_out,
                                    double* dec_out) {
  rotate_ra_dec(true, nut_terms, eqnx_code, ds50_utc, ra_in, dec_in, ra_out, dec_out,
                "RotRADec_EqnxToDate");
}

extern "C" void RotRADec_DateToEqnx(int32_t nut_terms, int32_t eqnx_code, double ds50_utc,
                                    double ra_in, double dec_in, double* ra_out,
                                    double* dec_out) {
  rotate_ra_dec(false, nut_terms, eqnx_code, ds50_utc, ra_in, dec_in, ra_out, dec_out,
                "RotRADec_DateToEqnx");
}

// Right ascension and declination between the frames of two UTC day counts t_in and t_out.
// Rotation codes:
//   1  TEME at t_in -> mean equator and equinox of t_out: (R3(eqeq) N)^T at t_in, then P;
//   2  mean equator and equinox of t_in -> TEME at t_out: P, then R3(eqeq) N at t_out;
// P the IAU 1976 precession from the mean equator and equinox of t_in to that of t_out (the
// identity when the two are the same instant), R3(eqeq) N as for the J2000 rotation, all at TT.
// An unknown rotation code or nutation-term count writes zeros and sets the last error text.
extern "C" void RotRADecl(int32_t nut_terms, int32_t dir, double ds50_utc_in, double ra_in,
                          double dec_in, double ds50_utc_out, double* ra_out, double* dec_out) {
  if (ra_out) *ra_out = 0.0;
  if (dec_out) *dec_out = 0.0;
  if (!ra_out || !dec_out) return;
  (void)saal_engine::guarded([&] {
    if (!valid_nut_terms(nut_terms))
      return saal_engine::fail("RotRADecl: nutation terms must be 1 to 106.");
    if (dir != 1 && dir != 2) return saal_engine::fail("RotRADecl: rotation code must be 1 or 2.");
    const double tt_in = saal_engine::time::utc_to_tt(ds50_utc_in);
    const double tt_out = saal_engine::time::utc_to_tt(ds50_utc_out);
    const Mat3 p = precession(saal_engine::kJulianDateOfDs50Origin, tt_in, tt_out);
    if (dir == 2) {
      turn_ra_dec(mul(mean_of_date_to_teme(tt_out), p), false, ra_in, dec_in, ra_out, dec_out);
    } else {
      double ra_mean = 0.0, dec_mean = 0.0;
      turn_ra_dec(mean_of_date_to_teme(tt_in), true, ra_in, dec_in, &ra_mean, &dec_mean);
      turn_ra_dec(p, false, ra_mean, dec_mean, ra_out, dec_out);
    }
    return saal_engine::kOk;
  });
}

// ---- Geodetic and horizon functions at a day count ------------------------------------------

extern "C" void XYZToLLHTime(double ds50_utc, const double pos_eci[3], double llh[3]) {
  store_zeros(llh, 3);
  if (!llh) return;
  (void)saal_engine::guarded([&] {
    if (!pos_eci) return saal_engine::fail("XYZToLLHTime: missing position.");
    Vec3 out;
    if (!efg_to_geodetic(mul(rot_z(greenwich_angle(ds50_utc)), load3(pos_eci)), out))
      return saal_engine::fail(
          "XYZToLLHTime: the position is the zero vector or the position or day count is not "
          "finite; it has no geodetic position.");
    store(llh, out);
    return saal_engine::kOk;
  });
}

extern "C" void LLHToXYZTime(double ds50_utc, const double llh[3], double pos_eci[3]) {
  store_zeros(pos_eci, 3);
  if (!pos_eci) return;
  (void)saal_engine::guarded([&] {
    if (!llh) return saal_engine::fail("LLHToXYZTime: missing geodetic position.");
    const Vec3 in = load3(llh);
    if (!finite(in)) return saal_engine::fail("LLHToXYZTime: geodetic position is not finite.");
    store(pos_eci, tmul(rot_z(greenwich_angle(ds50_utc)), geodetic_to_efg(in)));
    return saal_engine::kOk;
  });
}

extern "C" void RaDecToAzElTime(double ds50_utc, double lat, double lon, double ra, double dec,
                                double* az, double* el) {
  if (az) *az = 0.0;
  if (el) *el = 0.0;
  if (!az || !el) return;
  (void)saal_engine::guarded([&] {
    const HorizonBasis h = horizon_basis(greenwich_angle(ds50_utc) + lon * kDegToRad, lat);
    const double a = ra * kDegToRad, d = dec * kDegToRad;
    const Vec3 u{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    const double e = dot(u, h.east), n = dot(u, h.north), z = dot(u, h.up);
    if (!std::isfinite(e) || !std::isfinite(n) || !std::isfinite(z))
      return saal_engine::fail("RaDecToAzElTime: non-finite input.");
    *az = (e == 0.0 && n == 0.0) ? 0.0 : wrap_degrees(std::atan2(e, n) * kRadToDeg);
    *el = std::atan2(z, std::hypot(e, n)) * kRadToDeg;
    return saal_engine::kOk;
  });
}
