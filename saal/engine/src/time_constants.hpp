// The time constants: a table of daily Earth-orientation values (TAI - UTC, UT1 - UTC, polar
// motion) read from a text file, interpolated for the UT1 and polar-motion conversions.
//
// File format (one data row per line, the README shows it too):
//   - '#' starts a comment that runs to the end of the line; blank lines are ignored.
//   - A data row has exactly five numbers separated by blanks or tabs:
//       MJD  TAI-UTC  UT1-UTC  x  y
//     MJD is the UTC modified Julian date the values hold at (normally a whole day, 0h UTC);
//     TAI-UTC and UT1-UTC are in seconds, the polar-motion coordinates x and y in arcseconds.
//   - Numbers are decimal with an optional sign, fraction and exponent ("-0.25", "1.5e-3");
//     infinities and NaN are refused. A carriage return ending a line is ignored.
//   - MJDs strictly increase from row to row; at least one row.
// Between two rows UT1 - TAI (UT1-UTC less TAI-UTC of each row, smooth across a leap second)
// and x, y are interpolated linearly in the UTC MJD; outside the table UT1 - UTC, x and y keep
// the value of the nearest row. TAI - UTC itself always comes from ERFA's leap-second table;
// the file's column only turns each row's UT1 - UTC into UT1 - TAI, so it should agree with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace saal_engine::time {

// One row of a table, polar motion already in radians.
struct TimeConstantsRow {
  double mjd;
  double ut1_minus_tai;  // s
  double ut1_minus_utc;  // s
  double x;              // rad
  double y;              // rad
};

// An immutable table. Published tables are never freed (loads are rare, readers take no lock);
// each keeps a pointer to the table it replaced so that every one stays reachable.
struct TimeConstantsTable {
  std::vector<TimeConstantsRow> rows;  // at least one, MJDs strictly increasing
  const TimeConstantsTable* previous = nullptr;
};

// Earth orientation at a UTC MJD. `inside` tells whether the MJD lies within the table (then
// ut1_minus_tai is interpolated) or outside it (then ut1_minus_utc is the nearest row's).
struct EarthOrientation {
  bool inside;
  double ut1_minus_tai;  // s, meaningful when inside
  double ut1_minus_utc;  // s, meaningful when outside
  double x;              // rad
  double y;              // rad
};
// `mjd` must not be NaN.
EarthOrientation earth_orientation(const TimeConstantsTable& table, double mjd) noexcept;

// The table in use, or null when none was loaded. Safe on any thread; takes no lock.
const TimeConstantsTable* current_time_constants() noexcept;

// Reads a time-constants file into a table. Throws std::runtime_error whose text names the file
// and, for a bad row, the line number: "<what> at line <n> of <path>".
TimeConstantsTable read_time_constants(const std::string& path);

// Reads the file and, when that succeeds, makes it the table in use; on failure the table in
// use stays. Throws like read_time_constants.
void load_time_constants(const std::string& path);

}  // namespace saal_engine::time
