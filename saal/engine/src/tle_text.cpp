#include "tle_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <fmt/format.h>

namespace saal_engine::tle::text {
namespace {

// Letters of the Alpha-5 leading place, for 10 .. 33 (I and O are left out: they read as 1, 0).
constexpr std::string_view kAlpha5Letters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

constexpr std::int32_t kMaxCatalogueNumber = 339999;

// Columns `first`..`last` (counted from 1) of a line known to hold at least `last` characters.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  return line.substr(first - 1, last - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes a line may hold (is_line_character), one table look-up per column.
constexpr std::array<bool, 256> kLineCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == ' ' || c == '.' || c == '+' || c == '-';
  }
  return table;
}();

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// 10^k for 0 <= k <= 22, exact in a double.
double power_of_ten(int k) {
  double p = 1.0;
  for (int j = 0; j < k; ++j) p *= 10.0;
  return p;
}

// A decimal number: optional sign, digits with at most one point, at least one digit, blanks
// around it; no exponent. Returns false for anything else.
bool parse_decimal(std::string_view field, double& value) {
  std::string_view s = trim(field);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t digits = 0, points = 0, decimals = 0;
  std::int64_t whole = 0;  // the digits as one integer, while there are at most 15 of them
  for (char c : s) {
    if (is_digit(c)) {
      ++digits;
      if (points == 1) ++decimals;
      if (digits <= 15) whole = whole * 10 + (c - '0');
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) return false;
  if (digits <= 15) {
    // Both operands are exact (whole < 2^53, 10^decimals up to 10^15), so the one division
    // rounds the decimal value correctly: the double from_chars gives, without its set-up.
    const double magnitude =
        static_cast<double>(whole) / power_of_ten(static_cast<int>(decimals));
    value = negative ? -magnitude : magnitude;
    return true;
  }
  // from_chars reads the digits correctly rounded; it takes neither a sign nor blanks.
  double magnitude = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude,
                                   std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// An unsigned integer right-justified in its field: leading blanks, then digits. An all-blank
// field reads as 0 when `blank_is_zero`.
bool parse_unsigned(std::string_view field, bool blank_is_zero, std::int64_t& value) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) {
    value = 0;
    return blank_is_zero;
  }
  std::int64_t v = 0;
  for (; i < field.size(); ++i) {
    if (!is_digit(field[i])) return false;
    v = v * 10 + (field[i] - '0');
  }
  value = v;
  return true;
}

// An exponent field of 8 columns, " 12345-3". Sets `plus_zero` when the exponent is written
// "+0" (or " 0"), which the layout hints keep.
bool parse_exponent_field(std::string_view field, double& value, bool& plus_zero) {
  const char sign = field[0];
  if (sign != ' ' && sign != '+' && sign != '-') return false;
  std::int64_t mantissa = 0;
  // Blanks before the mantissa digits count as zeros (" 1234-3" is 0.01234e-3).
  if (!parse_unsigned(field.substr(1, 5), false, mantissa)) return false;
  const char exponent_sign = field[6];
  if (exponent_sign != ' ' && exponent_sign != '+' && exponent_sign != '-') return false;
  if (!is_digit(field[7])) return false;
  const int exponent = (exponent_sign == '-' ? -1 : 1) * (field[7] - '0');
  // value = mantissa * 10^(exponent - 5), formed by one correctly rounded operation on exact
  // operands so that writing it back recovers the five digits.
  const int shift = exponent - 5;
  double magnitude = shift < 0 ? static_cast<double>(mantissa) / power_of_ten(-shift)
                               : static_cast<double>(mantissa) * power_of_ten(shift);
  value = sign == '-' ? -magnitude : magnitude;
  plus_zero = exponent == 0 && exponent_sign != '-';
  return true;
}

// The digits of an 8-column exponent field: `mantissa` (0..99999) times 10^(exponent - 5), the
// sign of `value`. Values below 0.5e-14 in magnitude have mantissa 0 and exponent 0; returns
// false for values of 0.999995e9 or more and non-finite ones, which do not fit.
struct ExponentDigits {
  bool negative = false;
  long long mantissa = 0;
  int exponent = 0;
};
bool exponent_digits(double value, ExponentDigits& out) {
  if (!std::isfinite(value)) return false;
  const double a = std::fabs(value);
  // Digits of a at exponent x: round(a * 10^(5 - x)).
  auto mantissa_at = [a](int x) -> long long {
    const int k = 5 - x;
    return std::llround(k >= 0 ? a * power_of_ten(k) : a / power_of_ten(-k));
  };
  int exponent = 0;
  long long mantissa = 0;
  if (a != 0.0) {
    exponent = static_cast<int>(std::floor(std::log10(a))) + 1;
    if (exponent < -9) exponent = -9;
    if (exponent > 10) return false;
    mantissa = mantissa_at(exponent);
    // log10 may be off by one near powers of ten; rounding may carry into a sixth digit.
    if (mantissa >= 100000) mantissa = mantissa_at(++exponent);
    if (mantissa < 10000 && exponent > -9) {
      const long long lower = mantissa_at(exponent - 1);
      if (lower < 100000) {
        --exponent;
        mantissa = lower;
      }
    }
    if (mantissa >= 100000 || exponent > 9) return false;
    if (mantissa == 0) exponent = 0;
  }
  out = {value < 0.0, mantissa, exponent};
  return true;
}

// Writes the exponent field of `d`. A zero exponent is written "-0" unless `plus_zero`.
void format_exponent_field(const ExponentDigits& d, bool plus_zero, std::string& out) {
  const char sign = (d.negative && d.mantissa != 0) ? '-' : ' ';
  const char exponent_sign = d.exponent < 0 || (d.exponent == 0 && !plus_zero) ? '-' : '+';
  out += fmt::format("{}{:05d}{}{}", sign, d.mantissa, exponent_sign,
                     d.exponent < 0 ? -d.exponent : d.exponent);
}

// True when `value` written with `decimals` decimals ("%.*f", rounded to nearest from its exact
// binary value) takes at most `width` columns: when |value| lies below A - B, where A is
// 10^(width - decimals - 1), one power less for a negative value (or -0.0) whose sign takes a
// column, and B is half a unit of the last decimal. No double lies on A - B (B is not a binary
// fraction). For |value| in [A/2, 2A] the difference A - |value| is exact (Sterbenz), and the
// fused multiply-add below rounds (A - |value|) * 10^(decimals + 1) - 5 once, which keeps the
// sign of the exact value; further from A the sign is plain.
bool fits_fixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  const int whole_digits = width - decimals - 1 - (std::signbit(value) ? 1 : 0);
  const double a = power_of_ten(whole_digits);
  return std::fma(a - std::fabs(value), power_of_ten(decimals + 1), -5.0) > 0.0;
}

// Writes `value` with `decimals` decimals right-justified in exactly `width` columns.
bool format_fixed(double value, int width, int decimals, std::string& out) {
  if (!std::isfinite(value)) return false;
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  if (n != width) return false;
  out += buffer;
  return true;
}

// Writes a whole number (one line_fields found in its range) right-justified in `width` columns.
void format_count(double value, int width, std::string& out) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*lld", width, static_cast<long long>(value));
  out += buffer;
}

// A whole number in [lo, hi], or -1.
int whole_number(double value, int lo, int hi) {
  if (!(value >= lo && value <= hi) || value != std::floor(value)) return -1;
  return static_cast<int>(value);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_year(int year) { return is_leap_year(year) ? 366 : 365; }

// Leap years in 1 .. year (year >= 1).
int leap_years_through(int year) { return year / 4 - year / 100 + year / 400; }

// The epoch of line 1 as its fields show it: the year and the day of year in units of 1e-8 day.
struct EpochDigits {
  int year = 0;
  long long units = 0;
};

// The epoch digits of day count `epoch`, or the reason they do not exist. The day is rounded
// to the field's 8 decimals first, so that a rounding up to the next year moves the year.
const char* epoch_digits(double epoch, EpochDigits& out) {
  if (!std::isfinite(epoch)) return "the epoch is not finite";
  // The year is the first from 1957 on whose successor starts after the epoch (the test grows
  // with the year). No year has more than 366 days, so the year of `start` starts no later
  // than the epoch: the walk may begin there.
  int year = 1957;
  const double start = 1950.0 + std::floor((epoch - 1.0) / 366.0);
  if (start > 1957.0) year = start < 2057.0 ? static_cast<int>(start) : 2057;
  while (year < 2057 && day_count_of_year_start(year + 1) + 1.0 <= epoch) ++year;
  const double day = epoch - day_count_of_year_start(year);
  if (!(day >= 1.0) || !(day < days_in_year(year) + 1.0)) {
    return "the epoch is outside the two-digit years 1957..2056";
  }
  long long units = std::llround(day * 1e8);  // day of year in units of 1e-8 day
  if (units >= static_cast<long long>(days_in_year(year) + 1) * 100000000LL) {
    units -= static_cast<long long>(days_in_year(year)) * 100000000LL;
    ++year;
  }
  if (year > 2056) return "the epoch is outside the two-digit years 1957..2056";
  out = {year, units};
  return nullptr;
}

// What the two lines of an element set show, worked out from its values and text field without
// writing them: the numbers of the fields that need more than a plain format. `error` is the
// reason the first field that does not fit (in column order) cannot be written, or empty when
// every field fits. write_lines writes these; `unwritable` only asks for the error.
struct LineFields {
  std::string error;
  char classification = 'U';
  std::string_view designator;
  int number = 0;
  int type = 0;
  int hints = 0;
  EpochDigits epoch;
  long long ndot_units = 0;  // |mean motion dot| in units of 1e-8 rev/day^2
  ExponentDigits field45, field54;
  long long eccentricity_digits = 0;
};

LineFields line_fields(const Values& v, std::string_view text) {
  LineFields f;
  auto fail = [&f](std::string_view what) {
    f.error = std::string(what);
    return f;
  };

  // The text field: classification letter, then the designator without its blanks.
  if (!text.empty()) {
    f.classification = text[0];
    f.designator = trim(text.substr(1));
  }
  for (char c : text) {
    if (!is_line_character(c)) return fail("the text field holds a character a line cannot hold");
  }
  if (f.designator.size() > 8) {
    return fail(fmt::format("the designator \"{}\" is longer than 8 characters", f.designator));
  }

  f.number = whole_number(v[slot::kNoradId], 0, kMaxCatalogueNumber);
  if (f.number < 0) return fail("the catalogue number is not a whole number in 0..339999");
  f.type = whole_number(v[slot::kType], 0, 9);
  if (f.type < 0) return fail("the element-set type is not a whole number in 0..9");
  f.hints = whole_number(v[slot::kLayoutHints], 0, kAllHints);
  if (f.hints < 0) return fail("the layout hints (slot 8) are not a whole number in 0..7");

  // Line 1.
  if (const char* why = epoch_digits(v[slot::kEpoch], f.epoch)) return fail(why);
  {
    const double ndot = v[slot::kMeanMotionDot];
    if (!std::isfinite(ndot)) return fail("mean motion dot is not finite");
    f.ndot_units = std::llround(std::fabs(ndot) * 1e8);
    if (f.ndot_units >= 100000000LL) return fail("|mean motion dot| does not fit its field (< 1)");
  }
  const bool xp = f.type == 4;
  if (!exponent_digits(xp ? v[slot::kSrpTerm] : v[slot::kMeanMotionDotDot], f.field45)) {
    return fail(xp ? "the SRP term does not fit its field"
                   : "mean motion dot dot does not fit its field");
  }
  if (!exponent_digits(xp ? v[slot::kBallisticTerm] : v[slot::kBStar], f.field54)) {
    return fail(xp ? "the ballistic term does not fit its field" : "B* does not fit its field");
  }
  if (whole_number(v[slot::kElementNumber], 0, 9999) < 0) {
    return fail("the element set number is not a whole number in 0..9999");
  }

  // Line 2.
  if (!fits_fixed(v[slot::kInclination], 8, 4)) return fail("the inclination does not fit");
  if (!fits_fixed(v[slot::kRaan], 8, 4)) return fail("the node does not fit");
  {
    const double e = v[slot::kEccentricity];
    if (!std::isfinite(e) || e < 0.0) return fail("the eccentricity is not in [0, 1)");
    f.eccentricity_digits = std::llround(e * 1e7);
    if (f.eccentricity_digits >= 10000000LL) return fail("the eccentricity is not in [0, 1)");
  }
  if (!fits_fixed(v[slot::kArgumentOfPerigee], 8, 4)) {
    return fail("the argument of perigee does not fit");
  }
  if (!fits_fixed(v[slot::kMeanAnomaly], 8, 4)) return fail("the mean anomaly does not fit");
  if (!fits_fixed(v[slot::kMeanMotion], 11, 8)) return fail("the mean motion does not fit");
  if (whole_number(v[slot::kRevolutionNumber], 0, 99999) < 0) {
    return fail("the revolution number is not a whole number in 0..99999");
  }
  return f;
}

// Collects the first failure of a line; later checks of the same line are skipped.
struct LineReader {
  std::string_view line;
  int number;  // 1 or 2
  std::string error;

  bool failed() const { return !error.empty(); }

  void fail(std::size_t first, std::size_t last, std::string_view what) {
    if (failed()) return;
    error = fmt::format("TLE line {} columns {}-{} ({}): cannot read \"{}\"", number, first,
                        last, what, columns(line, first, last));
  }

  void blanks(std::initializer_list<std::size_t> cols) {
    for (std::size_t c : cols) {
      if (failed()) return;
      if (line[c - 1] != ' ') {
        error = fmt::format("TLE line {} column {} must be blank, not '{}'", number, c,
                            line[c - 1]);
      }
    }
  }

  double decimal(std::size_t first, std::size_t last, std::string_view what) {
    double v = 0.0;
    if (!failed() && !parse_decimal(columns(line, first, last), v)) fail(first, last, what);
    return v;
  }

  // A decimal that may be left blank (then 0).
  double optional_decimal(std::size_t first, std::size_t last, std::string_view what) {
    if (trim(columns(line, first, last)).empty()) return 0.0;
    return decimal(first, last, what);
  }

  std::int64_t count(std::size_t first, std::size_t last, std::string_view what) {
    std::int64_t v = 0;
    if (!failed() && !parse_unsigned(columns(line, first, last), true, v)) fail(first, last, what);
    return v;
  }

  double exponent_field(std::size_t first, std::string_view what, bool& plus_zero) {
    double v = 0.0;
    plus_zero = false;
    const std::string_view field = columns(line, first, first + 7);
    if (failed()) return v;
    if (trim(field).empty()) return v;  // a blank field reads as zero
    if (!parse_exponent_field(field, v, plus_zero)) fail(first, first + 7, what);
    return v;
  }

  std::int32_t catalogue_number() {
    const std::int32_t n = parse_catalogue_number(columns(line, 3, 7));
    if (n < 0) fail(3, 7, "catalogue number");
    return n;
  }
};

// Checks the length and the characters of a line before any field is read.
std::string check_line_text(std::string_view line, int number) {
  if (line.size() < kLineColumns) {
    return fmt::format("TLE line {} has {} columns; at least {} are needed", number, line.size(),
                       kLineColumns);
  }
  for (std::size_t i = 0; i < kLineColumns; ++i) {
    if (!is_line_character(line[i])) {
      return fmt::format("TLE line {} column {} holds a character that is not allowed (byte "
                         "0x{:02X})",
                         number, i + 1, static_cast<unsigned char>(line[i]));
    }
  }
  if (line[0] != static_cast<char>('0' + number)) {
    return fmt::format("TLE line {} must begin with '{}', not '{}'", number, number, line[0]);
  }
  return {};
}

}  // namespace

bool is_line_character(char c) { return kLineCharacters[static_cast<unsigned char>(c)]; }

std::int32_t parse_catalogue_number(std::string_view field) {
  if (field.size() != 5) return -1;
  const char lead = field[0];
  if (lead >= 'A' && lead <= 'Z') {
    const std::size_t letter = kAlpha5Letters.find(lead);
    if (letter == std::string_view::npos) return -1;
    std::int32_t rest = 0;
    for (char c : field.substr(1)) {
      if (!is_digit(c)) return -1;
      rest = rest * 10 + (c - '0');
    }
    return static_cast<std::int32_t>(letter + 10) * 10000 + rest;
  }
  std::int64_t n = 0;
  if (!parse_unsigned(field, false, n)) return -1;
  return static_cast<std::int32_t>(n);
}

std::string format_catalogue_number(std::int32_t number) {
  if (number < 0 || number > kMaxCatalogueNumber) return {};
  char buffer[8];
  if (number < 100000) {
    std::snprintf(buffer, sizeof buffer, "%05d", static_cast<int>(number));
  } else {
    std::snprintf(buffer, sizeof buffer, "%c%04d", kAlpha5Letters[number / 10000 - 10],
                  static_cast<int>(number % 10000));
  }
  return buffer;
}

double day_count_of_year_start(int year) {
  // 1950 January 0.0 is day count 0: count the days of the whole years in between.
  return 365.0 * (year - 1950) + (leap_years_through(year - 1) - leap_years_through(1949));
}

ParseResult parse_lines(std::string_view line1, std::string_view line2) {
  ParseResult result;
  if (std::string e = check_line_text(line1, 1); !e.empty()) {
    result.error = std::move(e);
    return result;
  }
  if (std::string e = check_line_text(line2, 2); !e.empty()) {
    result.error = std::move(e);
    return result;
  }

  Values& v = result.values;
  int hints = 0;

  LineReader r1{line1, 1, {}};
  r1.blanks({2, 9, 18, 33, 44, 53, 62, 64});
  const std::int32_t number1 = r1.catalogue_number();
  std::int64_t year = 0;
  if (!r1.failed() && !(is_digit(line1[18]) && is_digit(line1[19]))) r1.fail(19, 20, "epoch year");
  if (!r1.failed()) year = (line1[18] - '0') * 10 + (line1[19] - '0');
  const double day_of_year = r1.decimal(21, 32, "epoch day");
  if (!r1.failed() && !(day_of_year >= 0.0 && day_of_year < 367.0)) r1.fail(21, 32, "epoch day");
  const double ndot = r1.optional_decimal(34, 43, "mean motion dot");
  bool plus_zero_45 = false, plus_zero_54 = false;
  const double field45 = r1.exponent_field(45, "mean motion dot dot", plus_zero_45);
  const double field54 = r1.exponent_field(54, "B*", plus_zero_54);
  const char type_column = line1[62];
  if (!r1.failed() && !(type_column == ' ' || is_digit(type_column))) {
    r1.fail(63, 63, "element-set type");
  }
  const std::int64_t element_number = r1.count(65, 68, "element set number");
  if (r1.failed()) {
    result.error = std::move(r1.error);
    return result;
  }

  LineReader r2{line2, 2, {}};
  r2.blanks({2, 8, 17, 26, 34, 43, 52});
  const std::int32_t number2 = r2.catalogue_number();
  const double inclination = r2.decimal(9, 16, "inclination");
  const double raan = r2.decimal(18, 25, "right ascension of the node");
  std::int64_t eccentricity_digits = 0;
  {
    // Seven digits after an assumed point; leading blanks count as zeros.
    const std::string_view field = columns(line2, 27, 33);
    if (!r2.failed() && (trim(field).empty() || field.back() == ' ' ||
                         !parse_unsigned(field, false, eccentricity_digits))) {
      r2.fail(27, 33, "eccentricity");
    }
  }
  const double argument_of_perigee = r2.decimal(35, 42, "argument of perigee");
  const double mean_anomaly = r2.decimal(44, 51, "mean anomaly");
  const double mean_motion = r2.decimal(53, 63, "mean motion");
  const std::int64_t revolution_number = r2.count(64, 68, "revolution number");
  if (r2.failed()) {
    result.error = std::move(r2.error);
    return result;
  }
  if (number1 != number2) {
    result.error = fmt::format(
        "TLE lines hold different catalogue numbers: \"{}\" in line 1, \"{}\" in line 2",
        columns(line1, 3, 7), columns(line2, 3, 7));
    return result;
  }

  const int type = type_column == ' ' ? 0 : type_column - '0';
  if (type_column == ' ') hints |= kHintBlankTypeColumn;
  if (plus_zero_45) hints |= kHintPlusZeroExponentAt45;
  if (plus_zero_54) hints |= kHintPlusZeroExponentAt54;
  // Two-digit years: 57..99 are 1957..1999, 00..56 are 2000..2056.
  const int full_year = static_cast<int>(year < 57 ? 2000 + year : 1900 + year);

  v[slot::kNoradId] = number1;
  // Whole days from the year start plus the day of year: one rounding, at the day count's ulp.
  v[slot::kEpoch] = day_count_of_year_start(full_year) + day_of_year;
  v[slot::kMeanMotionDot] = ndot;
  if (type == 4) {
    v[slot::kSrpTerm] = field45;
    v[slot::kBallisticTerm] = field54;
  } else {
    v[slot::kMeanMotionDotDot] = field45;
    v[slot::kBStar] = field54;
  }
  v[slot::kType] = type;
  v[slot::kElementNumber] = static_cast<double>(element_number);
  v[slot::kRevolutionNumber] = static_cast<double>(revolution_number);
  v[slot::kLayoutHints] = hints;
  v[slot::kInclination] = inclination;
  v[slot::kRaan] = raan;
  v[slot::kEccentricity] = static_cast<double>(eccentricity_digits) / 1e7;
  v[slot::kArgumentOfPerigee] = argument_of_perigee;
  v[slot::kMeanAnomaly] = mean_anomaly;
  v[slot::kMeanMotion] = mean_motion;

  // The text field: classification, the designator columns, padded to 13 bytes.
  result.text.reserve(13);
  result.text += line1[7];
  result.text += columns(line1, 10, 17);
  result.text += "    ";
  result.ok = true;
  return result;
}

std::string unwritable(const Values& values, std::string_view text) {
  return line_fields(values, text).error;
}

WriteResult write_lines(const Values& v, std::string_view text) {
  WriteResult result;
  LineFields f = line_fields(v, text);
  auto fail = [&result](std::string what) {
    result.error = std::move(what);
    result.line1.clear();
    result.line2.clear();
    return result;
  };
  if (!f.error.empty()) return fail(std::move(f.error));

  std::string& l1 = result.line1;
  std::string& l2 = result.line2;
  l1.reserve(kLineColumns);
  l2.reserve(kLineColumns);
  const std::string catalogue = format_catalogue_number(f.number);

  // Line 1.
  l1 += "1 ";
  l1 += catalogue;
  l1 += f.classification;
  l1 += ' ';
  l1 += fmt::format("{:<8}", f.designator);
  l1 += ' ';
  l1 += fmt::format("{:02d}{:03d}.{:08d}", f.epoch.year % 100, f.epoch.units / 100000000LL,
                    f.epoch.units % 100000000LL);
  l1 += ' ';
  l1 += (v[slot::kMeanMotionDot] < 0.0 && f.ndot_units != 0) ? '-' : ' ';
  l1 += fmt::format(".{:08d}", f.ndot_units);
  l1 += ' ';
  format_exponent_field(f.field45, f.hints & kHintPlusZeroExponentAt45, l1);
  l1 += ' ';
  format_exponent_field(f.field54, f.hints & kHintPlusZeroExponentAt54, l1);
  l1 += ' ';
  l1 += (f.type == 0 && (f.hints & kHintBlankTypeColumn)) ? ' ' : static_cast<char>('0' + f.type);
  l1 += ' ';
  format_count(v[slot::kElementNumber], 4, l1);

  // Line 2. line_fields found that every fixed field fits; the writes check their widths again.
  l2 += "2 ";
  l2 += catalogue;
  l2 += ' ';
  if (!format_fixed(v[slot::kInclination], 8, 4, l2)) return fail("the inclination does not fit");
  l2 += ' ';
  if (!format_fixed(v[slot::kRaan], 8, 4, l2)) return fail("the node does not fit");
  l2 += ' ';
  l2 += fmt::format("{:07d}", f.eccentricity_digits);
  l2 += ' ';
  if (!format_fixed(v[slot::kArgumentOfPerigee], 8, 4, l2)) {
    return fail("the argument of perigee does not fit");
  }
  l2 += ' ';
  if (!format_fixed(v[slot::kMeanAnomaly], 8, 4, l2)) return fail("the mean anomaly does not fit");
  l2 += ' ';
  if (!format_fixed(v[slot::kMeanMotion], 11, 8, l2)) return fail("the mean motion does not fit");
  format_count(v[slot::kRevolutionNumber], 5, l2);

  result.ok = true;
  return result;
}

CheckSumResult check_sum(std::string_view line) {
  CheckSumResult result;
  if (line.size() < kLineColumns) {
    result.error = fmt::format("has {} columns; at least {} are needed", line.size(), kLineColumns);
    return result;
  }
  int sum = 0;
  for (std::size_t i = 0; i < kLineColumns; ++i) {
    const char c = line[i];
    if (!is_line_character(c)) {
      result.error = fmt::format("column {} holds a character that is not allowed (byte 0x{:02X})",
                                 i + 1, static_cast<unsigned char>(c));
      return result;
    }
    if (is_digit(c)) sum += c - '0';
    if (c == '-') sum += 1;
  }
  result.ok = true;
  result.digit = sum % 10;
  return result;
}

}  // namespace saal_engine::tle::text
