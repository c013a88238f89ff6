// The Tle library: TLE lines <-> the 64-value array and text field, the TLE store, check sums.
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "status.hpp"
#include "tle_store.hpp"
#include "tle_text.hpp"

namespace {

using saal_engine::kError;
using saal_engine::kOk;
namespace slot = saal_engine::tle::slot;
namespace text = saal_engine::tle::text;

void zero_array(double* values) {
  if (values != nullptr) std::memset(values, 0, sizeof(double) * SAAL_TLE_ARRAY_SIZE);
}

void clear_text(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}

// Why the store cannot take `values` with text field `text`, or the empty text when it can.
// The store holds only element sets that propagation can use and that two lines can hold, so
// that the lines of every stored element set can be written.
std::string refusal(const text::Values& values, std::string_view text_field) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) return fmt::format("value {} of the TLE array is not finite", i);
  }
  const double number = values[slot::kNoradId];
  if (!(number >= 0.0 && number <= 339999.0) || number != std::floor(number)) {
    return fmt::format("catalogue number {} is not a whole number in 0..339999", number);
  }
  const double type = values[slot::kType];
  if (type != 0.0 && type != 2.0 && type != 4.0 && type != 6.0) {
    return fmt::format("element-set type {} is not 0, 2, 4 or 6", type);
  }
  const double e = values[slot::kEccentricity];
  if (!(e >= 0.0 && e < 1.0)) return fmt::format("eccentricity {} is not in [0, 1)", e);
  const double n = values[slot::kMeanMotion];
  if (!(n > 0.0)) return fmt::format("mean motion {} rev/day is not positive", n);
  if (std::string why = text::unwritable(values, text_field); !why.empty()) {
    return "the element set cannot be written as two lines: " + why;
  }
  return {};
}

}  // namespace

// Reads two element lines (layout in tle_text.hpp) into the 64-value array and the text field:
// the classification letter, the 8 designator columns and 4 blanks (13 bytes). Values are not
// range-checked (TleAddSatFrArray does that); a malformed line is an error whose text names the
// line, the columns and the field. On failure the array is zero and the text empty.
extern "C" int32_t TleLinesToArray(const char* line1, const char* line2,
                                   double tle[SAAL_TLE_ARRAY_SIZE],
                                   char tle_text[SAAL_TEXT_SIZE]) {
  zero_array(tle);
  clear_text(tle_text);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (line1 == nullptr || line2 == nullptr || tle == nullptr || tle_text == nullptr) {
      return saal_engine::fail("TleLinesToArray: null argument");
    }
    text::ParseResult parsed =
        text::parse_lines(saal_engine::read_text(line1), saal_engine::read_text(line2));
    if (!parsed.ok) return saal_engine::fail("TleLinesToArray: " + parsed.error);
    std::memcpy(tle, parsed.values.data(), sizeof(double) * SAAL_TLE_ARRAY_SIZE);
    saal_engine::write_text(tle_text, parsed.text);  // 13 bytes: always fits
    return kOk;
  });
}

// Writes the two lines of an array and text field: 68 columns each, without check digits (the
// caller appends them). On failure (a value or text that a line cannot hold) both lines are empty.
extern "C" int32_t TleGPArrayToLines(const double tle[SAAL_TLE_ARRAY_SIZE], const char* tle_text,
                                     char line1[SAAL_TEXT_SIZE], char line2[SAAL_TEXT_SIZE]) {
  clear_text(line1);
  clear_text(line2);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (tle == nullptr || line1 == nullptr || line2 == nullptr) {
      return saal_engine::fail("TleGPArrayToLines: null argument");
    }
    text::Values values;
    std::memcpy(values.data(), tle, sizeof(double) * SAAL_TLE_ARRAY_SIZE);
    const text::WriteResult written = text::write_lines(values, saal_engine::read_text(tle_text));
    if (!written.ok) return saal_engine::fail("TleGPArrayToLines: " + written.error);
    saal_engine::write_text(line1, written.line1);  // 68 bytes: always fit
    saal_engine::write_text(line2, written.line2);
    return kOk;
  });
}

// Stores a copy of the array and text field under a new key (1 or more, never reused). Refuses,
// with key 0, arrays that propagation cannot use: a non-finite value in any slot, a catalogue
// number that is not a whole number in 0..339999, an element-set type other than 0, 2, 4 and 6,
// an eccentricity outside [0, 1) or a mean motion that is not positive; and element sets whose
// lines cannot be written (TleGPArrayToLines would fail), the error naming the field that does
// not fit.
extern "C" int64_t TleAddSatFrArray(const double tle[SAAL_TLE_ARRAY_SIZE], const char* tle_text) {
  std::int64_t key = 0;
  const std::int32_t status = saal_engine::guarded([&]() -> std::int32_t {
    if (tle == nullptr) return saal_engine::fail("TleAddSatFrArray: null TLE array");
    saal_engine::tle::Record record;
    std::memcpy(record.values.data(), tle, sizeof(double) * SAAL_TLE_ARRAY_SIZE);
    record.text.assign(saal_engine::read_text(tle_text));
    if (std::string why = refusal(record.values, record.text); !why.empty()) {
      return saal_engine::fail("TleAddSatFrArray: " + why);
    }
    key = saal_engine::tle::add(std::move(record));
    return kOk;
  });
  return status == kOk ? key : 0;
}

// Removes a key from the store; an unknown key is an error.
extern "C" int32_t TleRemoveSat(int64_t sat_key) {
  return saal_engine::guarded([&]() -> std::int32_t {
    if (!saal_engine::tle::remove(sat_key)) {
      return saal_engine::fail(fmt::format("TleRemoveSat: unknown satellite key {}", sat_key));
    }
    return kOk;
  });
}

// The check digits (0..9) of the first 68 columns of each line: digits count their value, '-'
// counts 1, other characters 0, the sum taken modulo 10. A line shorter than 68 columns, or one
// holding a character other than a letter, digit, blank, '.', '+' or '-' in them, sets
// `error_code` to 1, the sums to 0 and returns an error status.
extern "C" int32_t GetCheckSums(const char* line1, const char* line2, int32_t* check_sum1,
                                int32_t* check_sum2, int32_t* error_code) {
  if (check_sum1 != nullptr) *check_sum1 = 0;
  if (check_sum2 != nullptr) *check_sum2 = 0;
  if (error_code != nullptr) *error_code = 0;
  const std::int32_t status = saal_engine::guarded([&]() -> std::int32_t {
    if (check_sum1 == nullptr || check_sum2 == nullptr || error_code == nullptr) {
      return saal_engine::fail("GetCheckSums: null argument");
    }
    const text::CheckSumResult sum1 = text::check_sum(saal_engine::read_text(line1));
    if (!sum1.ok) return saal_engine::fail("GetCheckSums: line 1 " + sum1.error);
    const text::CheckSumResult sum2 = text::check_sum(saal_engine::read_text(line2));
    if (!sum2.ok) return saal_engine::fail("GetCheckSums: line 2 " + sum2.error);
    *check_sum1 = sum1.digit;
    *check_sum2 = sum2.digit;
    return kOk;
  });
  if (status != kOk && error_code != nullptr) *error_code = 1;
  return status;
}
