// Tests of the AstroFunc frame rotations with Earth-orientation values loaded: UT1 - UTC in the
// Greenwich angle and polar motion between EFG and ECR.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.hpp"
#include "saal_engine.h"

namespace {

using V3 = std::array<double, 3>;

// 2024-03-15 12:34:56.789 UTC, as in test_astrofunc_frames.
constexpr double kT = 27103.524268391204;

double dist(const V3& a, const V3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}
void check_vec(const V3& got, const V3& want, double tol, const std::string& what) {
  const double d = dist(got, want);
  ::check::report(d <= tol, __FILE__, __LINE__,
                  what + ": distance " + ::check::show(d) + ", tolerance " + ::check::show(tol));
}

}  // namespace

int main() {
  // Constant Earth orientation around the test epoch: UT1 - UTC = -0.0123 s,
  // x = 0.12 arcsec, y = 0.34 arcsec (MJD 60384 is 2024-03-15).
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/selvarin_test_astrofunc_eop.dat";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    CHECK(f != nullptr);
    if (!f) return ::check::finish("test_astrofunc_eop");
    std::fputs("# MJD TAI-UTC UT1-UTC x y\n60383 37 -0.0123 0.12 0.34\n60384 37 -0.0123 0.12 0.34\n"
               "60385 37 -0.0123 0.12 0.34\n",
               f);
    std::fclose(f);
  }
  CHECK_EQ(static_cast<long long>(TConLoadFile(path.c_str())), 0LL);
  std::remove(path.c_str());

  // Reference: astropy 8.0.3, TEME -> ITRS with t.delta_ut1_utc = -0.0123 and astropy's
  // get_polar_motion replaced by (0.12, 0.34) arcsec in radians (see test_astrofunc_frames for
  // the command); ITRS is ECR.
  const V3 r{-6102.44, -986.33, -2820.31}, v{-1.454, 5.596, 2.523};
  const V3 ecr_r{-6137.6736874902035, -735.9319445921153, -2820.307642336076};
  const V3 ecr_v{-1.2775907206541888, 6.098343799353643, 2.5230107955817402};
  V3 efg, efg_v, ecr, ecr_vel, back, back_v;
  ECIToEFGTime(kT, r.data(), v.data(), efg.data(), efg_v.data());
  EFGToECRTime(kT, efg.data(), efg_v.data(), ecr.data(), ecr_vel.data());
  check_vec(ecr, ecr_r, 1e-7, "TEME -> ECR position vs astropy ITRS");
  // astropy's finite-difference velocity carries up to 6e-11 |r| per second of artefact (see
  // test_astrofunc_frames).
  check_vec(ecr_vel, ecr_v, 6e-11 * 6800.0, "TEME -> ECR velocity vs astropy ITRS");
  // Polar motion moves the point by about 0.35 arcsec x 6800 km = 11 m: ECR is not EFG.
  CHECK(dist(ecr, efg) > 5e-3);
  ECRToEFGTime(kT, ecr.data(), ecr_vel.data(), back.data(), back_v.data());
  check_vec(back, efg, 1e-9, "EFG -> ECR -> EFG position");
  check_vec(back_v, efg_v, 1e-12, "EFG -> ECR -> EFG velocity");
  return ::check::finish("test_astrofunc_eop");
}
