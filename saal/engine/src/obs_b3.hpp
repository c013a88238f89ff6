// Decoding one line of a B3 observation file: the fixed-column archive layout, observation types
// 0 to 9.
//
// Columns (1-based, inclusive) as this reader takes them; a field that the record's type does not
// carry is not read, whatever it holds:
//    1      classification, any printable ASCII byte
//    2-6    satellite number (digits)
//    7-9    sensor number (digits)
//    10-11  year YY: 2000 + YY when YY <= 50, else 1900 + YY
//    12-14  day of the year, 1 for 1 January
//    15-23  HHMMSSSSS: hour, minute, and the seconds in milliseconds (SS.SSS)
//    24-29  elevation (types 1-4, 8) or declination (types 5, 9), degrees, EE.EEEE, signed,
//           within -90..90
//    31-37  azimuth (types 1-4, 8) AAA.AAAA degrees within 0..360, or right ascension (types 5,
//           9) HHMMSSS: hours, minutes and seconds of time SS.S
//    39-45  range RRRRR.RR km (types 2-4, 6; optional for 5, 8, 9), times 10 to the power of
//    46     the range exponent (a digit; blank is 0)
//    47-53  range rate XX.XXXXX km/s, signed (types 0, 3, 4)
//    54-60  elevation rate XX.XXXXX deg/s, signed (type 4)
//    61-67  azimuth rate XX.XXXXX deg/s, signed (type 4)
//    68-73  range acceleration X.XXXXX km/s^2, signed (type 4)
//    47-55, 56-64, 65-73  sensor EFG position x, y, z XXXXX.XXX km, signed (types 8, 9)
//    74     equinox indicator (types 5, 9): 0 of date, 1 of the year, 2 J2000, 3 B1950
//    75     observation type, a digit 0-9; type 7 carries no measurement this reader takes
// Numbers are digits with an implied decimal point; leading blanks read as zeros, and a field of
// blanks only is absent (an error where the type needs the field). A signed field is negative
// when its first column holds an overpunch: '}' for a 0 digit and 'J' to 'R' for 1 to 9.
// Columns past 75 are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace saal_engine::obs {

// One decoded record. Places the type does not carry are 0; for types 5 and 9 the equinox
// indicator is held in the range-rate place.
struct B3Record {
  char classification = ' ';
  std::int32_t satellite_number = 0;
  std::int32_t sensor_number = 0;
  double time = 0.0;                // UTC day count
  double elevation_or_declination = 0.0;  // deg
  double azimuth_or_right_ascension = 0.0;  // deg
  double range = 0.0;               // km
  double range_rate = 0.0;          // km/s, or the equinox indicator (types 5, 9)
  double elevation_rate = 0.0;      // deg/s
  double azimuth_rate = 0.0;        // deg/s
  double range_acceleration = 0.0;  // km/s^2
  char type = '0';                  // '0'..'9'
  double position[3] = {0.0, 0.0, 0.0};  // sensor EFG position (km), types 8 and 9
};

// Decodes `line` into `record`. Returns the empty text, or why the line does not decode (the
// field, its columns and what is wrong).
std::string decode_b3(std::string_view line, B3Record& record);

}  // namespace saal_engine::obs
