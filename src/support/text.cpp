/*
 * Formats doubles as their shortest round-trip decimal text, trims ASCII white space and checks
 * UTF-8 well-formedness. shortest takes fmt's shortest form as it stands, and shortest_plain
 * rewrites that form's exponent by moving the decimal point within its digits.
 */
#include "support/text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace selvarin::text {

std::string shortest(double value) {
  if (std::isnan(value)) return "NaN";
  std::string text = fmt::format("{}", value);
  // fmt writes a whole number as "27000", so ".0" is added unless there is a point or an exponent;
  // 'n' keeps "inf" and "-inf" as they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string shortest_plain(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", value);
  // With no exponent, fmt's text is already plain and a whole number stays without ".0".
  if (text.find_first_of("eE") == std::string::npos) return text;
  // Write the exact shortest digits without an exponent.
  const std::size_t e = text.find_first_of("eE");
  const int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the decimal point in `mantissa`
  const std::size_t dot = mantissa.find('.');
  if (dot == std::string::npos) {
    digits = mantissa;
    point = static_cast<int>(mantissa.size());
  } else {
    digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
    point = static_cast<int>(dot);
  }
  // For "1.5e+20": digits "15", point 1 + 20 = 21, giving "15" and 19 zeros. For "1e-07": point 1
  // - 7 = -6, giving "0." with six zeros, then "1".
  point += exponent;
  std::string result;
  if (point <= 0) {
    result = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    result = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    result = digits.substr(0, static_cast<std::size_t>(point)) + "." +
             digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + result : result;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  // last exists whenever first does, so last - first + 1 is at least 1.
  return std::string(text.substr(first, last - first + 1));
}

bool is_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: the common case of element lines.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // A word with no high bit set holds eight ASCII bytes.
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in, which rules out
    // over-long forms, surrogates (ED A0..BF) and code points above U+10FFFF (F4 90..BF).
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    // Leads 80..BF (stray continuation), C0..C1 (over-long) and F5..FF (beyond U+10FFFF) all reach
    // the final else and fail.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is truncated.
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

}  // namespace selvarin::text
