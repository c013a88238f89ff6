// Time scales inside the engine: what the TimeFunc entry points expose, for the other engine
// libraries (frame rotations, propagation) to call without going through text or status codes.
#pragma once

namespace saal_engine::time {

// Day count (days since 1950 January 0.0) to Julian date split in two parts for ERFA.
struct JulianDate {
  double whole;  // kJulianDateOfDs50Origin
  double days;   // the day count
};
inline JulianDate julian_date(double ds50) { return {2433281.5, ds50}; }

// TAI - UTC in seconds at a UTC day count (leap seconds; before 1972 the drift formulae).
double tai_minus_utc(double ds50_utc);

// UT1 - UTC in seconds at a UTC day count, from the loaded time constants (0 when none).
double ut1_minus_utc(double ds50_utc);

// Polar motion (x, y) in radians at a UTC day count, from the loaded time constants (0 when
// none).
struct PolarMotion {
  double x;
  double y;
};
PolarMotion polar_motion(double ds50_utc);

double utc_to_tai(double ds50_utc);
double tai_to_utc(double ds50_tai);
double utc_to_ut1(double ds50_utc);
double utc_to_tt(double ds50_utc);

// IAU 1982 Greenwich mean sidereal time, radians in [0, 2 pi), of a UT1 day count.
double gmst82(double ds50_ut1);

}  // namespace saal_engine::time
