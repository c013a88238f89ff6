// Text forms shared by messages, reprs and log records.
#pragma once

#include <string>
#include <string_view>

namespace selvarin::text {

// The shortest decimal form of `value` that reads back to the same float, with ".0" for a
// whole number ("27000.0", "0.1", "1e+20", "inf", "NaN").
std::string shortest(double value);

// As `shortest`, but a whole number has no decimal point and no exponent form is used
// ("5", "5.25", "100000000000000000000").
std::string shortest_plain(double value);

// `text` without leading and trailing white space (blanks, tabs, line ends).
std::string trimmed(std::string_view text);

// Whether `text` is well-formed UTF-8: no stray continuation byte, no truncated sequence, no
// over-long form, no surrogate and nothing above U+10FFFF (RFC 3629, section 4).
bool is_utf8(std::string_view text) noexcept;

}  // namespace selvarin::text
