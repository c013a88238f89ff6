// The SatState library: the state of one satellite relative to another.
#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "constants.hpp"
#include "status.hpp"

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Values of the relative-state array that the engine fills.
enum RelativeValue : int {
  kRange = 0,
  kTime = 1,
  kRadial = 2,
  kInTrack = 3,
  kCrossTrack = 4,
  kVelocity = 5,
  kRadialVelocity = 6,
  kInTrackVelocity = 7,
  kCrossTrackVelocity = 8,
  kBeta = 9,
  kHeight = 10,
  kAngularMomentum = 11,
  kFilledValues = 12,
};

}  // namespace

// Relative state of `secondary` to `primary`, both TEME [x, y, z (km), vx, vy, vz (km/s)].
//
// The axes are the primary's radial / in-track / cross-track frame:
//   R = r_p / |r_p|,  C = (r_p x v_p) / |r_p x v_p|,  I = C x R
// (I is along the primary's velocity for a circular orbit). With dr = r_s - r_p and
// dv = v_s - v_p (inertial differences, not rates seen in the rotating frame), the values are:
//   0  range (km)                       |dr|
//   1  time (s)                         (dr . I) / |v_p|: the time the primary takes at its
//                                       present speed to cover the in-track separation;
//                                       positive when the secondary is ahead of the primary
//   2  radial (km)                      dr . R
//   3  in-track (km)                    dr . I
//   4  cross-track (km)                 dr . C
//   5  velocity (km/s)                  |dv|
//   6  radial velocity (km/s)           dv . R
//   7  in-track velocity (km/s)         dv . I
//   8  cross-track velocity (km/s)      dv . C
//   9  beta (deg)                       asin((r_s . C) / |r_s|): the elevation of the
//                                       secondary's position above the primary's orbit plane,
//                                       in [-90, 90], positive on the side of the primary's
//                                       angular momentum
//   10 height (km)                      |r_s| - |r_p|
//   11 angular momentum (km^2/s)        |r_s x v_s| - |r_p x v_p|
// Values 12..99 are 0. `ds50_utc` is not used: the values depend on the two states alone.
//
// Failures (status kError, text from GetLastErrMsg):
//  - `option` other than 1: all 100 values 0.
//  - a non-finite component in either state: the twelve values NaN, so that no caller can take
//    the result for a zero separation.
//  - a primary whose axes are undefined (zero position, or velocity zero or along the position):
//    values 0, 5, 10 and 11 are still computed; the axis-dependent values are 0.
extern "C" int32_t SatStateEphCom_OS(const double primary[6], const double secondary[6],
                                     double ds50_utc, int32_t option,
                                     double out[SAAL_RELATIVE_STATE_SIZE]) {
  (void)ds50_utc;
  if (out != nullptr) std::memset(out, 0, sizeof(double) * SAAL_RELATIVE_STATE_SIZE);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (primary == nullptr || secondary == nullptr || out == nullptr) {
      return saal_engine::fail("SatStateEphCom_OS: null argument");
    }
    if (option != 1) {
      return saal_engine::fail(fmt::format("SatStateEphCom_OS: unsupported option {}", option));
    }
    for (int i = 0; i < 6; ++i) {
      if (!std::isfinite(primary[i]) || !std::isfinite(secondary[i])) {
        for (int k = 0; k < kFilledValues; ++k) out[k] = std::nan("");
        return saal_engine::fail("SatStateEphCom_OS: a state holds a value that is not finite");
      }
    }
    const Vec rp{primary[0], primary[1], primary[2]};
    const Vec vp{primary[3], primary[4], primary[5]};
    const Vec rs{secondary[0], secondary[1], secondary[2]};
    const Vec vs{secondary[3], secondary[4], secondary[5]};
    const Vec dr = sub(rs, rp);
    const Vec dv = sub(vs, vp);
    const Vec hp = cross(rp, vp);
    const Vec hs = cross(rs, vs);

    out[kRange] = norm(dr);
    out[kVelocity] = norm(dv);
    out[kHeight] = norm(rs) - norm(rp);
    out[kAngularMomentum] = norm(hs) - norm(hp);

    const double rp_norm = norm(rp);
    const double hp_norm = norm(hp);
    const double vp_norm = norm(vp);
    // The axes need a position and an angular momentum that are not zero (both finite here).
    if (!(rp_norm > 0.0) || !(hp_norm > 0.0)) {
      return saal_engine::fail(
          "SatStateEphCom_OS: the primary's radial and cross-track axes are undefined (zero "
          "position, or velocity zero or along the position)");
    }
    const Vec radial = scale(rp, 1.0 / rp_norm);
    const Vec cross_track = scale(hp, 1.0 / hp_norm);
    const Vec in_track = cross(cross_track, radial);

    out[kRadial] = dot(dr, radial);
    out[kInTrack] = dot(dr, in_track);
    out[kCrossTrack] = dot(dr, cross_track);
    out[kRadialVelocity] = dot(dv, radial);
    out[kInTrackVelocity] = dot(dv, in_track);
    out[kCrossTrackVelocity] = dot(dv, cross_track);
    out[kTime] = out[kInTrack] / vp_norm;  // vp_norm > 0 since hp_norm > 0

    const double rs_norm = norm(rs);
    if (rs_norm > 0.0) {
      // Clamped: rounding may push the sine a hair beyond 1 for a secondary on the normal.
      const double s = std::fmax(-1.0, std::fmin(1.0, dot(rs, cross_track) / rs_norm));
      out[kBeta] = std::asin(s) * saal_engine::kRadToDeg;
    }
    return saal_engine::kOk;
  });
}
