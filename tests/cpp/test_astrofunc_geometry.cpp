// Tests of the AstroFunc geometry that needs no time scale: WGS-72 geodesy (LLHToEFGPos,
// EFGPosToLLH, XYZToLLH) and the topocentric view (ECIToTopoComps, RAEToECI).
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "check.hpp"
#include "saal_engine.h"
#include "status.hpp"

namespace {

using check::angle_diff;
using check::all_zero;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378.135, kF = 1.0 / 298.26;
constexpr double kW = 7.292115146706979e-5;  // Earth rotation rate, rad/s
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void clear_error() { saal_engine::fail(""); }

// Independent forward geodesy: the prime-vertical radius N = a / sqrt(1 - e^2 sin^2 lat),
// x = (N + h) cos lat cos lon, y = (N + h) cos lat sin lon, z = (N (1 - e^2) + h) sin lat.
void geodetic_reference(double lat, double lon, double h, double out[3]) {
  const double e2 = kF * (2.0 - kF);
  const double s = std::sin(lat * kDeg), c = std::cos(lat * kDeg);
  const double n = kA / std::sqrt(1.0 - e2 * s * s);
  out[0] = (n + h) * c * std::cos(lon * kDeg);
  out[1] = (n + h) * c * std::sin(lon * kDeg);
  out[2] = (n * (1.0 - e2) + h) * s;
}

// TEME position of an Earth-fixed point at Greenwich angle theta: R3(-theta) r_efg.
void efg_to_teme(double theta, const double efg[3], double out[3]) {
  const double c = std::cos(theta), s = std::sin(theta);
  out[0] = c * efg[0] - s * efg[1];
  out[1] = s * efg[0] + c * efg[1];
  out[2] = efg[2];
}

}  // namespace

int main() {
  // ---- Geodesy on known points ---------------------------------------------------------------
  {
    const double b = kA * (1.0 - kF);
    const double cases[][6] = {{0.0, 0.0, 0.0, kA, 0.0, 0.0},   {0.0, 90.0, 0.0, 0.0, kA, 0.0},
                               {90.0, 0.0, 0.0, 0.0, 0.0, b},    {-90.0, 0.0, 0.0, 0.0, 0.0, -b},
                               {0.0, 180.0, 10.0, -kA - 10.0, 0.0, 0.0}};
    for (const auto& c : cases) {
      double xyz[3];
      LLHToEFGPos(c, xyz);
      for (int k = 0; k < 3; ++k) CHECK_NEAR(xyz[k], c[3 + k], 1e-9);
    }
    // Latitude 0, longitude 0, altitude 0 is a valid answer, not a failure.
    clear_error();
    const double on_equator[3] = {kA, 0.0, 0.0};
    double llh[3] = {1, 1, 1};
    EFGPosToLLH(on_equator, llh);
    CHECK_NEAR(llh[0], 0.0, 1e-12);
    CHECK_NEAR(llh[1], 0.0, 1e-12);
    CHECK_NEAR(llh[2], 0.0, 1e-9);
    CHECK(saal_engine::last_error().empty());
  }
  // Forward against the closed form and back, over a grid that includes the poles and orbit
  // altitudes.
  for (double lat : {-90.0, -89.9999, -45.0, -10.0, 0.0, 0.5, 33.3, 60.0, 89.99, 90.0}) {
    for (double lon : {-179.5, -90.0, 0.0, 12.5, 135.0, 180.0}) {
      for (double h : {-50.0, 0.0, 0.123, 400.0, 35786.0}) {
        const double llh[3] = {lat, lon, h};
        double xyz[3], want[3], back[3];
        LLHToEFGPos(llh, xyz);
        geodetic_reference(lat, lon, h, want);
        for (int k = 0; k < 3; ++k) CHECK_NEAR(xyz[k], want[k], 1e-9);
        EFGPosToLLH(xyz, back);
        double again[3];
        LLHToEFGPos(back, again);
        for (int k = 0; k < 3; ++k) CHECK_NEAR(again[k], xyz[k], 1e-9);
        CHECK_NEAR(back[0], lat, 1e-12);
        CHECK_NEAR(back[2], h, 1e-9);
        if (std::fabs(lat) < 90.0) CHECK_NEAR(angle_diff(back[1], lon), 0.0, 1e-12);
      }
    }
  }
  {
    // Reference: astropy 8.0.3,
    // python3 -c "from astropy.coordinates import EarthLocation
    //   g = EarthLocation.from_geocentric(-2500, 4000, 4200, unit='km').to_geodetic('WGS72')
    //   print(repr(g.lat.deg), repr(g.lon.deg), repr(g.height.to_value('km')))"
    const double xyz[3] = {-2500.0, 4000.0, 4200.0};
    double llh[3];
    EFGPosToLLH(xyz, llh);
    CHECK_NEAR(llh[0], 41.874617666694945, 1e-10);
    CHECK_NEAR(llh[1], 122.0053832080835, 1e-10);
    CHECK_NEAR(llh[2], -52.79849191911224, 1e-9);
  }
  {
    // XYZToLLH turns TEME by the Greenwich angle: a site at longitude L sits at TEME
    // longitude L + theta.
    const double theta = 4.1;
    const double site[3] = {-33.9, 18.4, 0.05};
    double efg[3], teme[3], llh[3];
    LLHToEFGPos(site, efg);
    efg_to_teme(theta, efg, teme);
    XYZToLLH(theta, teme, llh);
    CHECK_NEAR(llh[0], site[0], 1e-12);
    CHECK_NEAR(llh[1], site[1], 1e-12);
    CHECK_NEAR(llh[2], site[2], 1e-9);
  }
  // Degenerate geodesy: zeros and an error text; tiny vectors stay finite.
  {
    const double bad[][3] = {{0.0, 0.0, 0.0}, {kNaN, 1.0, 1.0}, {1.0, INFINITY, 1.0}};
    for (const auto& p : bad) {
      clear_error();
      double llh[3] = {1, 1, 1};
      EFGPosToLLH(p, llh);
      CHECK(all_zero(llh, 3));
      CHECK(!saal_engine::last_error().empty());
      clear_error();
      XYZToLLH(1.0, p, llh);
      CHECK(all_zero(llh, 3));
      CHECK(!saal_engine::last_error().empty());
    }
    for (const auto& p : {std::array<double, 3>{1e-3, 0.0, 0.0}, {0.0, 0.0, 1e-3}, {1.0, 1.0, 1.0},
                          {1e-300, 0.0, 0.0}, {0.0, 0.0, -6000.0}}) {
      double llh[3];
      EFGPosToLLH(p.data(), llh);
      for (double x : llh) CHECK(std::isfinite(x));
    }
    const double nan_llh[3] = {kNaN, 0.0, 0.0};
    double xyz[3] = {1, 1, 1};
    LLHToEFGPos(nan_llh, xyz);
    CHECK(all_zero(xyz, 3));
  }

  // ---- Topocentric geometry ------------------------------------------------------------------
  // A site at geodetic latitude 35 deg and local sidereal angle 2.2 rad (Greenwich angle 1.7 rad,
  // longitude 0.5 rad).
  const double theta_g = 1.7, lon = 0.5 / kDeg, lat = 35.0, lst = theta_g + 0.5;
  double site_efg[3], sen[3];
  {
    const double site[3] = {lat, lon, 0.2};
    LLHToEFGPos(site, site_efg);
    efg_to_teme(theta_g, site_efg, sen);
  }
  const double up[3] = {std::cos(lat * kDeg) * std::cos(lst), std::cos(lat * kDeg) * std::sin(lst),
                        std::sin(lat * kDeg)};
  const double east[3] = {-std::sin(lst), std::cos(lst), 0.0};
  const double north[3] = {-std::sin(lat * kDeg) * std::cos(lst),
                           -std::sin(lat * kDeg) * std::sin(lst), std::cos(lat * kDeg)};
  {
    // Directions along the horizon axes: north az 0, east 90, south 180, west 270 at el 0; the
    // zenith has el 90 and the right ascension and declination of the geodetic normal.
    struct Case {
      const double* axis;
      double sign, az, el;
    };
    const Case cases[] = {{north, 1.0, 0.0, 0.0},  {east, 1.0, 90.0, 0.0}, {north, -1.0, 180.0, 0.0},
                          {east, -1.0, 270.0, 0.0}, {up, 1.0, 0.0, 90.0},  {up, -1.0, 0.0, -90.0}};
    for (const Case& c : cases) {
      double sat[3], vel[3] = {0.0, 0.0, 0.0}, topo[10];
      for (int k = 0; k < 3; ++k) sat[k] = sen[k] + 1000.0 * c.sign * c.axis[k];
      ECIToTopoComps(lst, lat, sen, sat, vel, topo);
      if (std::fabs(c.el) < 90.0) CHECK_NEAR(angle_diff(topo[2], c.az), 0.0, 1e-9);
      CHECK_NEAR(topo[3], c.el, 1e-9);
      CHECK_NEAR(topo[4], 1000.0, 1e-9);
      CHECK(topo[2] >= 0.0 && topo[2] < 360.0);
    }
    double sat[3], vel[3] = {0.0, 0.0, 0.0}, topo[10];
    for (int k = 0; k < 3; ++k) sat[k] = sen[k] + 500.0 * up[k];
    ECIToTopoComps(lst, lat, sen, sat, vel, topo);
    CHECK_NEAR(angle_diff(topo[0], lst / kDeg), 0.0, 1e-9);
    CHECK_NEAR(topo[1], lat, 1e-9);
    // A satellite at rest in TEME is seen to move against the Earth's rotation: its range rate
    // is 0 at the zenith and its azimuth and elevation rates finite.
    for (int i = 5; i < 10; ++i) CHECK(std::isfinite(topo[i]));
  }
  // Rates against central differences of the angles: the satellite moves in a straight line,
  // the sensor turns with the Earth (TEME position and local sidereal angle advance by w dt).
  const double sat0[3] = {sen[0] + 800.0, sen[1] - 300.0, sen[2] + 1200.0};
  const double vel0[3] = {-2.1, 6.3, 3.4};
  {
    auto topo_at = [&](double dt, double out[10]) {
      double s[3], r[3];
      efg_to_teme(theta_g + kW * dt, site_efg, s);
      for (int k = 0; k < 3; ++k) r[k] = sat0[k] + vel0[k] * dt;
      ECIToTopoComps(lst + kW * dt, lat, s, r, vel0, out);
    };
    double t0[10], tp[10], tm[10];
    const double dt = 0.05;
    topo_at(0.0, t0);
    topo_at(dt, tp);
    topo_at(-dt, tm);
    const int angle_index[] = {0, 1, 2, 3, 4};
    const int rate_index[] = {5, 6, 7, 8, 9};
    for (int j = 0; j < 5; ++j) {
      const int a = angle_index[j], r = rate_index[j];
      const double diff = a == 4 ? tp[a] - tm[a] : angle_diff(tp[a], tm[a]);
      const double numeric = diff / (2.0 * dt);
      ::check::report(std::fabs(numeric - t0[r]) <= 1e-7 * std::max(1.0, std::fabs(t0[r])),
                      __FILE__, __LINE__,
                      "rate " + std::to_string(r) + ": analytic " + ::check::show(t0[r]) +
                          ", central difference " + ::check::show(numeric));
    }
  }
  {
    // Topocentric <-> RAE round trip, both ways.
    double topo[10];
    ECIToTopoComps(lst, lat, sen, sat0, vel0, topo);
    const double rae[6] = {topo[4], topo[2], topo[3], topo[9], topo[7], topo[8]};
    double r[3], v[3];
    RAEToECI(lst, lat, rae, sen, r, v);
    for (int k = 0; k < 3; ++k) {
      CHECK_NEAR(r[k], sat0[k], 1e-9);
      CHECK_NEAR(v[k], vel0[k], 1e-12);
    }
    const double rae2[6] = {40000.0, 321.0, -12.0, -1.2, 0.003, -0.002};
    RAEToECI(lst, lat, rae2, sen, r, v);
    ECIToTopoComps(lst, lat, sen, r, v, topo);
    const double got[6] = {topo[4], topo[2], topo[3], topo[9], topo[7], topo[8]};
    for (int k = 0; k < 6; ++k) CHECK_NEAR(got[k], rae2[k], 1e-9 * std::max(1.0, std::fabs(rae2[k])));
    // A unit-range direction with no rates is a point fixed to the Earth.
    const double dir[6] = {1.0, 10.0, 20.0, 0.0, 0.0, 0.0};
    RAEToECI(lst, lat, dir, sen, r, v);
    ECIToTopoComps(lst, lat, sen, r, v, topo);
    CHECK_NEAR(topo[7], 0.0, 1e-15);
    CHECK_NEAR(topo[8], 0.0, 1e-15);
    CHECK_NEAR(topo[9], 0.0, 1e-15);
  }
  {
    // Degenerate topocentric input: zeros and an error text.
    double topo[10];
    clear_error();
    ECIToTopoComps(lst, lat, sen, sen, vel0, topo);
    CHECK(all_zero(topo, 10));
    CHECK(!saal_engine::last_error().empty());
    const double nan3[3] = {kNaN, 0.0, 0.0};
    clear_error();
    ECIToTopoComps(lst, lat, sen, nan3, vel0, topo);
    CHECK(all_zero(topo, 10));
    CHECK(!saal_engine::last_error().empty());
    clear_error();
    ECIToTopoComps(kNaN, lat, sen, sat0, vel0, topo);
    CHECK(all_zero(topo, 10));
    CHECK(!saal_engine::last_error().empty());
    const double bad_rae[6] = {100.0, kNaN, 0.0, 0.0, 0.0, 0.0};
    double r[3] = {1, 1, 1}, v[3] = {1, 1, 1};
    clear_error();
    RAEToECI(lst, lat, bad_rae, sen, r, v);
    CHECK(all_zero(r, 3) && all_zero(v, 3));
    CHECK(!saal_engine::last_error().empty());
  }
  // Negative control: a sign error in the horizon (south taken for north) is caught.
  {
    double sat[3], vel[3] = {0, 0, 0}, topo[10];
    for (int k = 0; k < 3; ++k) sat[k] = sen[k] + 1000.0 * north[k];
    ECIToTopoComps(lst, -lat, sen, sat, vel, topo);
    CHECK(std::fabs(topo[3]) > 1.0);
  }

  return ::check::finish("test_astrofunc_geometry");
}
