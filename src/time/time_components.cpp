/*
 * Parses epoch text into TimeComponents, and formats components back as text. from_iso splits the
 * text on 'T', the date on '-' and the clock on ':', then reads each field with parse_int or
 * parse_second. It checks only that enough parts exist, not the ranges of the values. Every
 * failure goes through unparsable, which raises the fault exception with a message that names the
 * text and the field.
 */
#include "time/time_components.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "support/result.hpp"

namespace selvarin {
namespace {

// n separators give n + 1 parts, empty ones kept: "2024--01" gives "2024", "" and "01", and an
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Marked noreturn so that each caller can go on after a check as if the input were valid.
[[noreturn]] void unparsable(std::string_view text, std::string_view what) {
  raise_fault(fmt::format("Invalid ISO epoch text '{}': {}", text, what));
}

// An optional sign then one or more decimal digits, within the 32-bit range.
std::int32_t parse_int(std::string_view part, std::string_view text, std::string_view what) {
  std::string_view digits = part;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    unparsable(text, fmt::format("{} '{}' is not an integer", what, part));
  }
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping once the value passes 2^32 keeps the int64 from overflowing on a long string of
    // digits; such a value fails the range check anyway. "99999999999" stops at 9999999999.
    if (value > std::int64_t{1} << 32) break;
  }
  if (negative) value = -value;
  // The limits are checked after the sign is applied, so "-2147483648" is accepted.
  if (value < INT32_MIN || value > INT32_MAX) {
    unparsable(text, fmt::format("{} '{}' is out of range", what, part));
  }
  return static_cast<std::int32_t>(value);
}

// Only `a` is lowered, so `b` must already be lower case, as every literal passed here is.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] - 'A' + 'a' : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A decimal number: optional sign, digits with an optional point (a digit on at least one
// side), optional exponent; or inf, infinity, nan in any case.
double parse_second(std::string_view part, std::string_view text) {
  std::string_view body = part;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_case(body, "nan")) return negative ? -std::nan("") : std::nan("");
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  // "5." and ".5" each have a mantissa digit, but "." alone has none and is refused.
  bool valid = mantissa_digits > 0;
  if (valid && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
    valid = exponent_digits > 0;
  }
  // This refuses "1e" (an exponent with no digits) and any trailing characters, such as "5s".
  if (!valid || i != body.size()) {
    unparsable(text, fmt::format("second '{}' is not a number", part));
  }
  double value = 0.0;
  // `body` has no sign here, so from_chars sees only the form that was checked above.
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a decimal reader rounds them.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (error != std::errc() || end != body.data() + body.size()) {
    // The same message as the shape check, so a caller sees one error for any malformed second.
    unparsable(text, fmt::format("second '{}' is not a number", part));
  }
  return negative ? -value : value;
}

}  // namespace

TimeComponents TimeComponents::from_iso(std::string_view text) {
  const std::vector<std::string_view> halves = split(text, 'T');
  if (halves.size() < 2) unparsable(text, "no 'T' between date and time");
  const std::vector<std::string_view> date = split(halves[0], '-');
  if (date.size() < 3) unparsable(text, "the date needs year, month and day");
  std::string clock_text(halves[1]);
  // Every 'Z' in the clock part is removed, so "12:30:05Z" reads as "12:30:05".
  std::erase(clock_text, 'Z');
  const std::vector<std::string_view> clock = split(clock_text, ':');
  if (clock.size() < 3) unparsable(text, "the time needs hour, minute and second");
  TimeComponents c;
  c.year = parse_int(date[0], text, "year");
  c.month = parse_int(date[1], text, "month");
  c.day = parse_int(date[2], text, "day");
  c.hour = parse_int(clock[0], text, "hour");
  c.minute = parse_int(clock[1], text, "minute");
  c.second = parse_second(clock[2], text);
  return c;
}

// The second is written to width 6 with 3 decimals: 5.25 becomes "05.250". 59.9996 becomes
// "60.000", because nothing here carries the second into the minute.
std::string TimeComponents::to_iso() const {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:06.3f}", year, month, day, hour, minute,
                     second);
}

}  // namespace selvarin
