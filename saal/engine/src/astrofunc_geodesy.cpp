// Geodesy of the AstroFunc library on the WGS-72 ellipsoid (a = 6378.135 km, f = 1/298.26):
// geodetic [latitude deg, longitude deg, altitude km] <-> Earth-fixed Cartesian km, and the
// TEME variant at a given Greenwich angle.
//
// The conversions are ERFA's: eraGd2gce (closed form) and eraGc2gde (Fukushima's closed-form
// method, T. Fukushima, "Transformation from Cartesian to geodetic coordinates accelerated by
// Halley's method", J. Geodesy 79 (2006) 689-693), which take the ellipsoid's a and f.
// Longitudes come out in (-180, 180]. The latitude is refined by fixed-point steps to full
// precision at orbital heights (see efg_to_geodetic). The zero vector has no geodetic position (every
// latitude and longitude fit): it and non-finite input give zeros and an error text.
#include <cmath>

#include <erfa.h>

#include "astro_core.hpp"
#include "status.hpp"

namespace saal_engine::astro {

Vec3 geodetic_to_efg(const Vec3& llh) {
  double xyz[3] = {0.0, 0.0, 0.0};
  if (eraGd2gce(wgs72::kEarthRadius, wgs72::kFlattening, llh[1] * kDegToRad, llh[0] * kDegToRad,
                llh[2], xyz) != 0)
    return {0.0, 0.0, 0.0};
  return {xyz[0], xyz[1], xyz[2]};
}

bool efg_to_geodetic(const Vec3& efg, Vec3& llh) {
  if (!finite(efg) || (efg[0] == 0.0 && efg[1] == 0.0 && efg[2] == 0.0)) return false;
  double xyz[3] = {efg[0], efg[1], efg[2]};
  double elong = 0.0, phi = 0.0, height = 0.0;
  if (eraGc2gde(wgs72::kEarthRadius, wgs72::kFlattening, xyz, &elong, &phi, &height) != 0)
    return false;
  // The closed form loses accuracy with height (1e-9 deg of latitude, 1 mm, at 10000 km). Two
  // steps of the fixed-point iteration tan(lat) = (z + e^2 N sin lat) / p, whose contraction
  // factor is about e^2 N / (N + h) < 0.007 outside the Earth's core, bring it to rounding;
  // the height then follows from h = p cos lat + z sin lat - a sqrt(1 - e^2 sin^2 lat), valid
  // at the poles too. Near the centre, where several geodetic solutions exist, ERFA's is kept.
  constexpr double a = wgs72::kEarthRadius;
  constexpr double e2 = wgs72::kFlattening * (2.0 - wgs72::kFlattening);
  const double p = std::hypot(efg[0], efg[1]);
  if (p * p + efg[2] * efg[2] > 0.25 * a * a) {
    for (int k = 0; k < 2; ++k) {
      const double s = std::sin(phi);
      phi = std::atan2(efg[2] + e2 * a / std::sqrt(1.0 - e2 * s * s) * s, p);
    }
    const double s = std::sin(phi);
    height = p * std::cos(phi) + efg[2] * s - a * std::sqrt(1.0 - e2 * s * s);
  }
  const Vec3 out{phi * kRadToDeg, elong * kRadToDeg, height};
  if (!finite(out)) return false;
  llh = out;
  return true;
}

}  // namespace saal_engine::astro

using namespace saal_engine::astro;

extern "C" void LLHToEFGPos(const double llh[3], double pos_efg[3]) {
  store_zeros(pos_efg, 3);
  if (!pos_efg) return;
  (void)saal_engine::guarded([&] {
    if (!llh) return saal_engine::fail("LLHToEFGPos: missing geodetic position.");
    const Vec3 in = load3(llh);
    if (!finite(in)) return saal_engine::fail("LLHToEFGPos: geodetic position is not finite.");
    store(pos_efg, geodetic_to_efg(in));
    return saal_engine::kOk;
  });
}

extern "C" void EFGPosToLLH(const double pos_efg[3], double llh[3]) {
  store_zeros(llh, 3);
  if (!llh) return;
  (void)saal_engine::guarded([&] {
    if (!pos_efg) return saal_engine::fail("EFGPosToLLH: missing EFG position.");
    Vec3 out;
    if (!efg_to_geodetic(load3(pos_efg), out))
      return saal_engine::fail(
          "EFGPosToLLH: the EFG position is the zero vector or not finite; it has no geodetic "
          "position.");
    store(llh, out);
    return saal_engine::kOk;
  });
}

extern "C" void XYZToLLH(double theta_g, const double pos_eci[3], double llh[3]) {
  store_zeros(llh, 3);
  if (!llh) return;
  (void)saal_engine::guarded([&] {
    if (!pos_eci) return saal_engine::fail("XYZToLLH: missing position.");
    Vec3 out;
    if (!std::isfinite(theta_g) || !efg_to_geodetic(mul(rot_z(theta_g), load3(pos_eci)), out))
      return saal_engine::fail(
          "XYZToLLH: the position is the zero vector or the position or angle is not finite; "
          "it has no geodetic position.");
    store(llh, out);
    return saal_engine::kOk;
  });
}
