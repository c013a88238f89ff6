// Internal operations of the AstroFunc library shared between its source files: the Greenwich
// angle, the J2000 -> TEME rotation, WGS-72 geodesy and the local horizon basis. The C entry
// points are declared in saal_engine.h.
#pragma once

#include "astro_math.hpp"

namespace saal_engine::astro {

// The engine's one Greenwich angle, rad in [0, 2 pi): IAU 1982 GMST of UT1 at a UTC day count.
// It rotates TEME into the pseudo-Earth-fixed frame EFG (and so defines TEME's equinox).
double greenwich_angle(double ds50_utc);

// Rotation J2000 -> TEME of date at a TT day count: r_teme = M * r_j2000 (see
// astrofunc_frames.cpp for the models).
Mat3 j2000_to_teme(double ds50_tt);

// Geodetic position [latitude deg, longitude deg, altitude km] on the WGS-72 ellipsoid to
// Earth-fixed Cartesian km.
Vec3 geodetic_to_efg(const Vec3& llh);

// Earth-fixed Cartesian km to [latitude deg, longitude deg in (-180, 180], altitude km] on the
// WGS-72 ellipsoid. Returns false, leaving `llh` untouched, for the zero vector and for
// non-finite input, where no geodetic position exists.
bool efg_to_geodetic(const Vec3& efg, Vec3& llh);

// Unit vectors of the local horizon (east, north, up along the geodetic normal) in the axes of
// the frame in which `theta` is the longitude of the site's meridian (rad) and `lat_deg` its
// geodetic latitude (deg).
struct HorizonBasis {
  Vec3 east;
  Vec3 north;
  Vec3 up;
};
HorizonBasis horizon_basis(double theta, double lat_deg);

// Two-body conversions between a state (km, km/s) and Keplerian elements [a, e, i, M, raan,
// argp] (deg) on WGS-72 mu, as PosVelToKep and KepToPosVel compute them. Each returns false,
// writing nothing useful, where the input has no counterpart (astrofunc_elements.cpp).
bool keplerian_to_state(const double kep[6], Vec3& r, Vec3& v);
bool state_to_keplerian(const Vec3& r, const Vec3& v, double kep[6]);

}  // namespace saal_engine::astro
