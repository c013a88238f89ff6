/*
 * Moves TLE data between strings, the engine's value arrays and its store. Each input text is
 * copied into a GetSetString before the call, and each output is read back from one. load_arrays
 * adds a set and returns its key, lines_to_arrays and arrays_to_lines convert in both directions,
 * and add_check_sums uses get_check_sums to append the digits.
 */
#include "saal/src/tle.hpp"

#include "saal/src/failure.hpp"
#include "saal/src/get_set_string.hpp"
#include "support/text.hpp"

namespace saal::tle {
selvarin::Result<std::int64_t> load_arrays(const Array& values, const std::string& text) {
  const GetSetString buffer = GetSetString::from(text);
  const std::int64_t key = TleAddSatFrArray(values.data(), buffer.data());
  if (failed_key(key)) return last_error();
  return key;
}

selvarin::Result<Arrays> lines_to_arrays(const std::string& line_1, const std::string& line_2) {
  const GetSetString first = GetSetString::from(line_1);
  const GetSetString second = GetSetString::from(line_2);
  Arrays result{};
  GetSetString text;
  if (failed_status(
          TleLinesToArray(first.data(), second.data(), result.values.data(), text.data()))) {
    return last_error();
  }
  result.text = text.value();
  return result;
}

std::pair<std::string, std::string> arrays_to_lines(const Array& values, const std::string& text) {
  const GetSetString input = GetSetString::from(text);
  GetSetString line_1;
  GetSetString line_2;
  TleGPArrayToLines(values.data(), input.data(), line_1.data(), line_2.data());
  return {selvarin::text::trimmed(line_1.value()), selvarin::text::trimmed(line_2.value())};
}

selvarin::Result<std::pair<std::int32_t, std::int32_t>> get_check_sums(const std::string& line_1,
                                                                       const std::string& line_2) {
  const GetSetString first = GetSetString::from(line_1);
  const GetSetString second = GetSetString::from(line_2);
  std::int32_t sum_1 = 0, sum_2 = 0, error = 0;
  // The engine reports failure through the error out-parameter, not through a return value.
  GetCheckSums(first.data(), second.data(), &sum_1, &sum_2, &error);
  if (failed_status(error)) return last_error();
  return std::pair{sum_1, sum_2};
}

selvarin::Result<void> add_check_sums(std::string& line_1, std::string& line_2) {
  auto sums = get_check_sums(line_1, line_2);
  if (!sums) return std::move(sums).error();
  // In C++, % keeps the sign of the dividend, so a negative sum is shifted up by 10: -13 % 10 is
  // -3, which becomes 7 and then the digit '7'.
  auto digit = [](std::int32_t sum) {
    int remainder = sum % 10;
    if (remainder < 0) remainder += 10;
    return static_cast<char>('0' + remainder);
  };
  line_1.push_back(digit(sums.value().first));
  line_2.push_back(digit(sums.value().second));
  return {};
}

void fix_blank_exponent_sign(std::string& line) {
  // Byte 50 exists only in a line of at least 51 characters, and byte 59 only in one of at least
  // 60; shorter lines are left as they are.
  if (line.size() <= 50) return;
  if (line[50] == ' ') line[50] = '+';
  if (line.size() >= 60 && line[59] == ' ') line[59] = '+';
}

std::int32_t remove(std::int64_t key) { return TleRemoveSat(key); }

}  // namespace saal::tle
