// Two-line element text: reading the two lines into the 64-value TLE array and the text field,
// writing them back, check sums, Alpha-5 catalogue numbers and epoch day counts.
//
// Line layout (columns counted from 1; both lines are 68 columns plus a check digit in 69):
//
//   line 1   1      line number '1'            line 2   1      line number '2'
//            3-7    catalogue number                    3-7    catalogue number
//            8      classification                      9-16   inclination (deg)
//            10-17  international designator            18-25  right ascension of node (deg)
//            19-20  epoch year (57-99 19xx)             27-33  eccentricity, point assumed
//            21-32  epoch day of year                   35-42  argument of perigee (deg)
//            34-43  mean motion dot (rev/day^2)         44-51  mean anomaly (deg)
//            45-52  mean motion dot dot (exponent)      53-63  mean motion (rev/day)
//            54-61  B* (exponent field)                 64-68  revolution number at epoch
//            63     element-set type
//            65-68  element set number
//
// The other columns up to 68 are blank. An exponent field " 12345-3" is +0.12345e-3: a sign
// (blank, '+' or '-'), five mantissa digits with the point assumed before them, the exponent's
// sign (blank is '+') and one exponent digit. Mean motion dot, the exponent fields, the element
// set number and the revolution number read as 0 when blank; the designator and the type column
// (then type 0) may be blank; numbers may have leading blanks; the epoch day lies in [0, 367).
//
// Element-set type 4 (XP) keeps the line layout but carries its two force terms in the two
// exponent fields: the solar-radiation-pressure term (AGOM, slot 38) in columns 45-52 where
// the other types hold mean motion dot dot, and the ballistic term (slot 32) in columns 54-61
// where the others hold B*. Slots 3 and 4 of a type-4 array are then 0 and not written.
//
// Element-set type 6 (osculating) uses the type-0 places: its drag term (slot 2) in columns 34-43
// and its SRP term (slot 4) in columns 54-61.
//
// Catalogue numbers 100000..339999 are written in Alpha-5: a letter for the leading two digits
// (A = 10 .. Z = 33, skipping I and O) then the last four digits, so 100000 is "A0000" and
// 339999 "Z9999".
//
// Reading keeps what the array cannot otherwise hold, so that lines written by another program
// read and write back unchanged: the element set number (slot 6), the revolution number (slot 7)
// and the layout hints of slot 8, a sum of the flags below. 0 is the default layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tle_store.hpp"

namespace saal_engine::tle::text {

using Values = std::array<double, SAAL_TLE_ARRAY_SIZE>;

// Layout hints (slot 8). An exponent field whose exponent is 0 is written "-0" unless its flag
// says "+0"; the element-set type column is written as a digit unless the flag says blank.
inline constexpr int kHintPlusZeroExponentAt45 = 1;  // columns 45-52 end in "+0"
inline constexpr int kHintPlusZeroExponentAt54 = 2;  // columns 54-61 end in "+0"
inline constexpr int kHintBlankTypeColumn = 4;       // column 63 blank (type 0 only)
inline constexpr int kAllHints = 7;

// Columns a line must have: the check digit in column 69 is optional and never read.
inline constexpr std::size_t kLineColumns = 68;

// Result of reading two lines. On failure `error` says which line, which columns and why.
struct ParseResult {
  bool ok = false;
  std::string error;
  Values values{};
  // Classification letter, the 8 designator columns and 4 blanks: 13 bytes.
  std::string text;
};

// Reads two element lines. Fails on a line shorter than 68 columns, a character other than a
// letter, digit, blank, '.', '+' or '-' in the first 68 columns, wrong line numbers, different
// catalogue numbers, a non-blank separator column, or a field that is not a number of its kind.
// Field values are not range-checked here (TleAddSatFrArray does that).
ParseResult parse_lines(std::string_view line1, std::string_view line2);

// Result of writing two lines: 68 columns each, no check digit.
struct WriteResult {
  bool ok = false;
  std::string error;
  std::string line1;
  std::string line2;
};

// Writes the lines of `values` and the text field `text` (classification letter, then the
// designator of at most 8 characters; empty text means "U" and a blank designator). Fails on a
// non-finite value, a value that does not fit its field (for example |mean motion dot| >= 1 or a
// two-digit epoch year outside 1957..2056), or a text holding a character a line cannot hold.
WriteResult write_lines(const Values& values, std::string_view text);

// The error write_lines would give for `values` and `text`, or the empty text when it would
// write them: the same tests, in the same order, made on the values without writing any text
// (the width of a fixed-point field from its value and a bound instead of from printed digits).
std::string unwritable(const Values& values, std::string_view text);

// The check digit of the first 68 columns of `line`: digits count their value, '-' counts 1,
// everything else 0, modulo 10. On failure `error` says why, without naming the line: "has 60
// columns; ..." or "column 21 holds a character that is not allowed (...)".
struct CheckSumResult {
  bool ok = false;
  std::string error;
  int digit = 0;
};
CheckSumResult check_sum(std::string_view line);

// True for the characters a line may hold: letters, digits, blank, '.', '+', '-'.
bool is_line_character(char c);

// Catalogue number of the five columns `field` ("00005", "    5", "A0000"), or -1 when the field
// is not a catalogue number.
std::int32_t parse_catalogue_number(std::string_view field);

// The five columns of catalogue number `number` (0..339999), or the empty text when it is out of
// range.
std::string format_catalogue_number(std::int32_t number);

// Day count of `year` January 0.0 UTC (days since 1950 January 0.0): 1950 gives 0, 1951 gives
// 365, 1953 gives 1096.
double day_count_of_year_start(int year);

}  // namespace saal_engine::tle::text
