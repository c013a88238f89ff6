// Tests of the Tle library: reading and writing element lines, check sums, Alpha-5 catalogue
// numbers, exponent fields, epochs and the TLE store.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <erfa.h>

#include "engine_check.hpp"
#include "saal_engine.h"
#include "store_lock.hpp"
#include "tle_store.hpp"
#include "tle_text.hpp"

namespace {

using check::last_error;

namespace slot = saal_engine::tle::slot;
using Values = std::array<double, SAAL_TLE_ARRAY_SIZE>;

// Holds one reader call's outcome: the status TleLinesToArray returned, the filled array and the
// text field copied out of the output buffer.
struct Read {
  int status;
  Values values;
  std::string text;
};

// Value-initialising `r` zeroes the array before the call. The malformed-line cases read `values`
// and `text` from here to expect zeros and an empty text after a refusal.
Read read_lines(const std::string& line1, const std::string& line2) {
  Read r{};
  char text[SAAL_TEXT_SIZE];
  // The buffer starts as 'x' bytes, so an empty `text` after a call shows the reader wrote a
  // terminating zero at its start. A buffer left untouched would not read as empty.
  std::memset(text, 'x', sizeof text);
  r.status = TleLinesToArray(line1.c_str(), line2.c_str(), r.values.data(), text);
  r.text = text;
  return r;
}

// Holds one writer call's outcome: the status TleGPArrayToLines returned and both written lines as
// strings.
struct Written {
  int status;
  std::string line1, line2;
};

// Like `read_lines`, it pre-fills both line buffers with 'x' so a refusal can be told apart from a
// writer that left them alone. The refusal checks require both lines to come back empty.
Written write_lines(const Values& values, const std::string& text) {
  Written w{};
  char l1[SAAL_TEXT_SIZE], l2[SAAL_TEXT_SIZE];
  std::memset(l1, 'x', sizeof l1);
  std::memset(l2, 'x', sizeof l2);
  w.status = TleGPArrayToLines(values.data(), text.c_str(), l1, l2);
  w.line1 = l1;
  w.line2 = l2;
  return w;
}

// The element-line pairs of a TLE file, trailing carriage returns removed.
std::vector<std::pair<std::string, std::string>> read_tle_pairs(const std::string& path) {
  // Lines that are neither element lines nor their pair, such as names or comments, only pass
  // through `previous`.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::ifstream in(path);
  std::string line, previous;
  while (std::getline(in, line)) {
    // Stripping the carriage return lets a file with CRLF line ends compare equal to the writer's
    // lines, which carry none.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("2 ", 0) == 0 && previous.rfind("1 ", 0) == 0) pairs.emplace_back(previous, line);
    previous = line;
  }
  // The pairs come back in file order. An unreadable or missing file gives an empty vector, which
  // the size check in the first block turns into a failure.
  return pairs;
}

// The verification files, from the installed sgp4 package (SELVARIN_SGP4_DATA).
std::string data_path(const char* name) {
  // Without the variable, the file is looked for in the current directory.
  const char* dir = std::getenv("SELVARIN_SGP4_DATA");
  return std::string(dir ? dir : ".") + "/" + name;
}

// Check digit as the set's own rule gives it, computed independently of the engine.
int reference_check_digit(const std::string& line) {
  // The rule sums columns 1 to 68: each digit counts its value, '-' counts 1, and everything else
  // counts 0. For example, '1', '-', '+', 'Z', '9' give 1 + 1 + 0 + 0 + 9 = 11, so the digit is 1.
  // Column 69, where the digit itself sits, is never summed.
  int sum = 0;
  // A line shorter than 68 columns is summed only as far as it goes, so this reference never reads
  // past the string.
  for (std::size_t i = 0; i < 68 && i < line.size(); ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  return sum % 10;
}

// Lines of the verification set whose check digit does not follow the rule (the set's error
// cases 33333 to 33335 were edited from other cases without new digits).
const std::set<std::string> kWrongCheckDigits = {"1 33333", "2 33333", "1 33334", "1 33335",
                                                 "2 33335"};

// A known element set whose column 69 holds the check digit 3. Its fields are read back slot by
// slot in the second block.
const std::string kLine1 =
    "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 =
    "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// A valid array as the system builds it: only the named slots set.
Values system_array() {
  // Value-initialisation leaves every slot not set below at zero. That includes the layout hints
  // (slot 8), the element set number and the revolution number, which are written as "   0" and "
  // 0".
  Values v{};
  v[slot::kNoradId] = 25544;
  // Day 264.51782528 of 2008, counted from January 0.0. The writer turns it back into
  // "08264.51782528".
  v[slot::kEpoch] = saal_engine::tle::text::day_count_of_year_start(2008) + 264.51782528;
  v[slot::kMeanMotionDot] = -0.00002182;
  v[slot::kMeanMotionDotDot] = 0.0;
  v[slot::kBStar] = -0.11606e-4;
  v[slot::kType] = 0;
  v[slot::kInclination] = 51.6416;
  v[slot::kRaan] = 247.4627;
  v[slot::kEccentricity] = 0.0006703;
  v[slot::kArgumentOfPerigee] = 130.5360;
  v[slot::kMeanAnomaly] = 325.0288;
  v[slot::kMeanMotion] = 15.72125391;
  return v;
}

}  // namespace

// The blocks run in sequence and share only the engine state: the TLE store and the last error
// text. Each store block removes the keys it added, and each error check reads last_error right
// after the call that set it.
int main() {
  // ---- The verification set reads and writes back unchanged ------------------------------
  {
    // Requiring at least 30 pairs makes a missing or misread verification file fail instead of
    // passing with nothing compared.
    const auto pairs = read_tle_pairs(data_path("SGP4-VER.TLE"));
    CHECK(pairs.size() >= 30);
    // Counts the lines whose own check digit was compared with ours. The known-wrong lines are
    // excluded.
    int digits_compared = 0;
    for (const auto& [line1, line2] : pairs) {
      const Read r = read_lines(line1, line2);
      // A refused pair is reported with the engine's reason and skipped, so one unreadable pair
      // does not hide the results of the others.
      if (r.status != 0) {
        check::report(false, __FILE__, __LINE__, "read " + line1 + ": " + last_error());
        continue;
      }
      // The text field always has 13 characters: the classification letter followed by the
      // designator padded with blanks.
      CHECK_EQ(r.text.size(), std::size_t{13});
      const Written w = write_lines(r.values, r.text);
      CHECK_EQ(w.status, 0);
      // The writer produces 68 columns and no check digit. Only the first 68 columns of the input
      // are compared, because the set puts the digit and its test times after them.
      CHECK_EQ(w.line1, line1.substr(0, 68));
      CHECK_EQ(w.line2, line2.substr(0, 68));
      // Check digits: ours are the set's own, except on the lines the set changed for its
      // error cases without updating their digits.
      int c1 = -1, c2 = -1, err = -1;
      // The check digits are taken from the written lines, so they also show the writer reproduced
      // the summed columns.
      CHECK(GetCheckSums(w.line1.c_str(), w.line2.c_str(), &c1, &c2, &err) == 0);
      CHECK_EQ(err, 0);
      // Each step pairs a line of the set with the digit GetCheckSums computed for the written
      // form of that line.
      for (auto [line, digit] : {std::pair{&line1, c1}, std::pair{&line2, c2}}) {
        const std::string key = line->substr(0, 7);
        const bool known_wrong = kWrongCheckDigits.count(key) > 0;
        const std::string set_digit = line->size() > 68 ? line->substr(68, 1) : "";
        CHECK_EQ(reference_check_digit(*line), digit);
        // Passes when the set's digit matches ours, except on a known-wrong line, where it must
        // not match. Such a line that starts matching is therefore reported too.
        check::report((set_digit == std::string(1, char('0' + digit))) != known_wrong, __FILE__,
                      __LINE__, "check digit of " + *line + ": ours " + std::to_string(digit));
        if (!known_wrong) ++digits_compared;
      }
    }
    // Each pair gives two lines, and the five known-wrong lines are not counted. This assumes each
    // listed line appears once in the file.
    CHECK_EQ(digits_compared, 2 * static_cast<int>(pairs.size()) - 5);
    std::printf("verification set: %zu pairs, %d check digits compared\n", pairs.size(),
                digits_compared);
  }

  // ---- Reading gives the slots of a known element set -------------------------------------
  {
    const Read r = read_lines(kLine1, kLine2);
    CHECK_EQ(r.status, 0);
    // Columns 3 to 7, "00005", read as catalogue number 5.
    CHECK_EQ(r.values[slot::kNoradId], 5.0);
    // 2000 January 0.0 is day count 18262 (2000-01-01 00:00 is JD 2451544.5).
    CHECK_EQ(r.values[slot::kEpoch], 18262.0 + 179.78495062);
    // Exact equality: reading ".00000023" must give the same double as the literal 0.00000023, not
    // a value a rounding step away.
    CHECK_EQ(r.values[slot::kMeanMotionDot], 0.00000023);
    CHECK_EQ(r.values[slot::kMeanMotionDotDot], 0.0);
    // " 28098-4" is read with an implied leading point: 0.28098 times 10 to the -4.
    CHECK_EQ(r.values[slot::kBStar], 0.28098e-4);
    CHECK_EQ(r.values[slot::kType], 0.0);
    // Columns 65 to 68 are " 475". The "3" after them, in column 69, is the check digit and not
    // part of the number.
    CHECK_EQ(r.values[slot::kElementNumber], 475.0);
    CHECK_EQ(r.values[slot::kRevolutionNumber], 41366.0);
    CHECK_EQ(r.values[slot::kInclination], 34.2682);
    CHECK_EQ(r.values[slot::kRaan], 348.7242);
    CHECK_EQ(r.values[slot::kEccentricity], 0.1859667);
    CHECK_EQ(r.values[slot::kArgumentOfPerigee], 331.7664);
    CHECK_EQ(r.values[slot::kMeanAnomaly], 19.3264);
    CHECK_EQ(r.values[slot::kMeanMotion], 10.82419157);
    // The classification 'U' plus the designator "58002B" from columns 10 to 17, padded with
    // blanks to 13 characters.
    CHECK_EQ(r.text, std::string("U58002B      "));
    // Everything else is 0; the default layout needs no hints.
    for (int i = 0; i < SAAL_TLE_ARRAY_SIZE; ++i) {
      // Slots 0 to 7 and 20 to 25 are the ones the reader fills. Slot 8, the layout hints, falls
      // in the checked range and must stay zero.
      if (i <= 7 || (i >= 20 && i <= 25)) continue;
      CHECK_EQ(r.values[i], 0.0);
    }
  }

  // ---- Epoch day counts agree with ERFA's calendar for every two-digit year ---------------
  {
    // The loop covers the hundred years that two-digit epoch years can name.
    for (int year = 1957; year <= 2056; ++year) {
      double djm0 = 0, djm = 0;
      // eraCal2jd splits the Julian date of 1 January 0h into the MJD zero point and the MJD.
      eraCal2jd(year, 1, 1, &djm0, &djm);
      // Day count = JD - 2433281.5, and one day less gives January 0.0. For 1950: JD 2433282.5
      // gives 1.0, minus 1 is 0.0, which the line after the loop checks directly.
      const double want = djm0 + djm - 2433281.5 - 1.0;  // January 0.0
      CHECK_EQ(saal_engine::tle::text::day_count_of_year_start(year), want);
    }
    // The day count's own origin: 1950 January 0.0 is day count 0.
    CHECK_EQ(saal_engine::tle::text::day_count_of_year_start(1950), 0.0);
    // Years 57..99 are 19xx, 00..56 20xx.
    std::string l1 = kLine1, l2 = kLine2;
    // Columns 19 to 20 (index 18) hold the epoch's two-digit year.
    l1.replace(18, 2, "57");
    CHECK_EQ(read_lines(l1, l2).values[slot::kEpoch],
             saal_engine::tle::text::day_count_of_year_start(1957) + 179.78495062);
    l1.replace(18, 2, "56");
    CHECK_EQ(read_lines(l1, l2).values[slot::kEpoch],
             saal_engine::tle::text::day_count_of_year_start(2056) + 179.78495062);
    // The last instant of a year written at 8 decimals rounds into the next year.
    Values v = system_array();
    // This is day 366.999999999999 of 2008, a leap year. Rounding to 8 decimals gives
    // 367.00000000, which the writer carries to day 1 of 2009 instead of printing a day 367.
    v[slot::kEpoch] = saal_engine::tle::text::day_count_of_year_start(2009) + 0.999999999999;
    CHECK_EQ(write_lines(v, "U").line1.substr(18, 14), std::string("09001.00000000"));
    // Day 366.5 exists in 2008 and is kept there.
    v[slot::kEpoch] = saal_engine::tle::text::day_count_of_year_start(2008) + 366.5;
    CHECK_EQ(write_lines(v, "U").line1.substr(18, 14), std::string("08366.50000000"));
    // Outside 1957..2056 the epoch does not fit two digits.
    v[slot::kEpoch] = saal_engine::tle::text::day_count_of_year_start(1957);
    CHECK(write_lines(v, "U").status != 0);
    // One day after the 2057 year start is 1 January 2057, the first instant outside the two-digit
    // range.
    v[slot::kEpoch] = saal_engine::tle::text::day_count_of_year_start(2057) + 1.0;
    CHECK(write_lines(v, "U").status != 0);
  }

  // ---- An array built from named slots only writes the standard layout --------------------
  {
    // The designator "98067A" fills columns 10 to 17. The zero element set and revolution numbers
    // are written right-aligned.
    const Written w = write_lines(system_array(), "U98067A");
    CHECK_EQ(w.status, 0);
    CHECK_EQ(w.line1, std::string(
                          "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0    0"));
    CHECK_EQ(w.line2, std::string(
                          "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    0"));
    // Empty text: classification U and a blank designator.
    CHECK_EQ(write_lines(system_array(), "").line1.substr(7, 10), std::string("U         "));
  }

  // ---- Exponent fields ---------------------------------------------------------------------
  {
    struct Case {
      const char* field;
      double value;
      // Cases where this differs from the field show normalisation: '+' becomes a blank, a blank
      // exponent sign becomes '+', and "01234-3" is shifted to "12340-4".
      const char* written;  // as written back with the default hints
    };
    // A field of eight blanks reads as zero and is written back as " 00000-0".
    const Case cases[] = {
        {" 12345-3", 0.12345e-3, " 12345-3"}, {"-12345-3", -0.12345e-3, "-12345-3"},
        {"+12345-3", 0.12345e-3, " 12345-3"}, {" 12345+1", 1.2345, " 12345+1"},
        {" 12345 1", 1.2345, " 12345+1"},     {" 10000-0", 0.1, " 10000-0"},
        {" 00000+0", 0.0, " 00000+0"},        {" 00000-0", 0.0, " 00000-0"},
        {" 99999-9", 0.99999e-9, " 99999-9"}, {" 01234-3", 0.01234e-3, " 12340-4"},
        {"-30915-6", -0.30915e-6, "-30915-6"}, {"        ", 0.0, " 00000-0"},
    };
    for (const Case& c : cases) {
      std::string l1 = kLine1;
      l1.replace(53, 8, c.field);  // the B* field, columns 54-61
      const Read r = read_lines(l1, kLine2);
      CHECK_EQ(r.status, 0);
      // Exact equality here as well: the field's digits must decode to the same double as the
      // literal.
      CHECK_EQ(r.values[slot::kBStar], c.value);
      const Written w = write_lines(r.values, r.text);
      // Only the B* columns are compared. The round trip through `r.text` keeps every other column
      // as read.
      CHECK_EQ(w.line1.substr(53, 8), std::string(c.written));
    }
    // Writing rounds to five digits and normalises; a zero exponent is "-0" by default.
    const std::pair<double, const char*> writes[] = {
        {0.01 / 12.741621, " 78483-3"}, {1.0, " 10000+1"},    {0.999996, " 10000+1"},
        {-0.5, "-50000-0"},             {1e-20, " 00000-0"},  {0.7e-14, " 00001-9"},
        {123456789.0, " 12346+9"},
    };
    // Each value replaces B* in an otherwise valid array, so only this field can decide the
    // outcome.
    for (const auto& [value, want] : writes) {
      Values v = system_array();
      v[slot::kBStar] = value;
      const Written w = write_lines(v, "U");
      CHECK_EQ(w.status, 0);
      CHECK_EQ(w.line1.substr(53, 8), std::string(want));
    }
    // Too large for one exponent digit, and non-finite: refused.
    for (double value : {1e9, -1e10, double(INFINITY), double(NAN)}) {
      Values v = system_array();
      v[slot::kBStar] = value;
      const Written w = write_lines(v, "U");
      CHECK(w.status != 0);
      // Refusing makes both lines empty rather than leaving a partly written line, which the 'x'
      // pre-fill would otherwise expose.
      CHECK_EQ(w.line1, std::string());
      CHECK_EQ(w.line2, std::string());
    }
    Values v = system_array();
    v[slot::kBStar] = 1e9;
    write_lines(v, "U");
    // The reason names the field. The writer check list later compares these texts word for word.
    CHECK_EQ(last_error(), std::string("TleGPArrayToLines: B* does not fit its field"));
  }

  // ---- Alpha-5 catalogue numbers -----------------------------------------------------------
  {
    using saal_engine::tle::text::format_catalogue_number;
    using saal_engine::tle::text::parse_catalogue_number;
    const std::pair<const char*, int> numbers[] = {
        {"00000", 0},      {"99999", 99999},  {"A0000", 100000}, {"H9999", 179999},
        {"J0000", 180000}, {"N9999", 229999}, {"P0000", 230000}, {"Z9999", 339999},
        {"E8493", 148493},
    };
    for (const auto& [field, number] : numbers) {
      CHECK_EQ(parse_catalogue_number(field), number);
      CHECK_EQ(format_catalogue_number(number), std::string(field));
    }
    // Leading blanks are accepted in place of zeros.
    CHECK_EQ(parse_catalogue_number("    5"), 5);
    for (const char* bad : {"I0000", "O0000", "a0000", "A000 ", "0A000", "-0001", "     ", "A00"}) {
      CHECK_EQ(parse_catalogue_number(bad), -1);
    }
    // 340000 is one past Z9999, and -1 is below zero. Neither has a five-character form, so both
    // give an empty string.
    CHECK_EQ(format_catalogue_number(340000), std::string());
    CHECK_EQ(format_catalogue_number(-1), std::string());
    // Whole lines: read, store and write back.
    std::string l1 = kLine1, l2 = kLine2;
    // The catalogue number sits in columns 3 to 7 of both lines, and the reader requires the two
    // to agree.
    l1.replace(2, 5, "Z9999");
    l2.replace(2, 5, "Z9999");
    const Read r = read_lines(l1, l2);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.values[slot::kNoradId], 339999.0);
    const Written w = write_lines(r.values, r.text);
    CHECK_EQ(w.line1, l1.substr(0, 68));
    CHECK_EQ(w.line2, l2.substr(0, 68));
    // The store accepts the largest catalogue number, so a key above zero is expected. The set is
    // removed again at once.
    const std::int64_t key = TleAddSatFrArray(r.values.data(), r.text.c_str());
    CHECK(key > 0);
    CHECK(TleRemoveSat(key) == 0);
  }

  // ---- Element-set types 4 (XP) and 6 -------------------------------------------------------
  {
    Values v = system_array();
    // With type 4, the B* and mean-motion-dot-dot fields hold the ballistic and SRP terms. Both of
    // those slots are set to zero here.
    v[slot::kType] = 4;
    v[slot::kMeanMotionDot] = 0;
    v[slot::kMeanMotionDotDot] = 0;
    v[slot::kBStar] = 0;
    v[slot::kBallisticTerm] = 0.012;
    v[slot::kSrpTerm] = 0.0315;
    // "12345ABC" is the longest designator, eight characters, and fills columns 10 to 17 without a
    // separating blank.
    const Written w = write_lines(v, "S12345ABC");
    CHECK_EQ(w.status, 0);
    // Columns 45 to 52 carry the SRP term, " 31500-1" = 0.0315. Columns 54 to 61 carry the
    // ballistic term, " 12000-1" = 0.012. Column 63 holds the type 4.
    CHECK_EQ(w.line1, std::string(
                          "1 25544S 12345ABC 08264.51782528  .00000000  31500-1  12000-1 4    0"));
    const Read r = read_lines(w.line1, w.line2);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.values[slot::kType], 4.0);
    CHECK_EQ(r.values[slot::kBallisticTerm], 0.012);
    CHECK_EQ(r.values[slot::kSrpTerm], 0.0315);
    // Reading a type-4 line fills the ballistic and SRP slots and leaves the B* and dot-dot slots
    // at zero.
    CHECK_EQ(r.values[slot::kBStar], 0.0);
    CHECK_EQ(r.values[slot::kMeanMotionDotDot], 0.0);
    CHECK_EQ(r.text, std::string("S12345ABC    "));

    Values o = system_array();
    // With type 6, the mean-motion-dot slot is written in its own field as the drag term, and B*
    // goes in the B* field as the SRP term.
    o[slot::kType] = 6;
    o[slot::kMeanMotionDot] = 0.01;  // the drag term
    o[slot::kBStar] = 0.03;          // the SRP term
    const Written w6 = write_lines(o, "C");
    CHECK_EQ(w6.status, 0);
    // Columns 34 to 63: the drag term " .01000000", a zero dot-dot field, the SRP term " 30000-1"
    // = 0.03, and the type 6.
    CHECK_EQ(w6.line1.substr(33, 30), std::string(" .01000000  00000-0  30000-1 6"));
    CHECK_EQ(read_lines(w6.line1, w6.line2).values[slot::kBStar], 0.03);
  }

  // ---- Malformed lines are refused with a reason ------------------------------------------
  {
    struct Case {
      const char* what;
      std::string line1, line2;
      const char* error;
    };
    // `column` is 1-based. The text overwrites that many characters, so the line keeps its length
    // unless the text runs past its end.
    auto with = [](std::string line, std::size_t column, std::string_view text) {
      line.replace(column - 1, text.size(), text);
      return line;
    };
    // Each case changes one field of the known set and expects the exact reason, including the
    // column range and the quoted field.
    const Case cases[] = {
        {"short line 1", kLine1.substr(0, 67), kLine2,
         "TleLinesToArray: TLE line 1 has 67 columns; at least 68 are needed"},
        {"short line 2", kLine1, "", "TleLinesToArray: TLE line 2 has 0 columns; at least 68 are needed"},
        {"line numbers swapped", kLine2, kLine1,
         "TleLinesToArray: TLE line 1 must begin with '1', not '2'"},
        {"line 2 number", kLine1, with(kLine2, 1, "3"),
         "TleLinesToArray: TLE line 2 must begin with '2', not '3'"},
        {"catalogue numbers differ", kLine1, with(kLine2, 3, "00006"),
         "TleLinesToArray: TLE lines hold different catalogue numbers: \"00005\" in line 1, "
         "\"00006\" in line 2"},
        {"non-ASCII byte", with(kLine1, 12, "\xC3\xA9"), kLine2,
         "TleLinesToArray: TLE line 1 column 12 holds a character that is not allowed (byte "
         "0xC3)"},
        {"tab", with(kLine1, 2, "\t"), kLine2,
         "TleLinesToArray: TLE line 1 column 2 holds a character that is not allowed (byte "
         "0x09)"},
        {"shifted field", with(kLine1, 33, "0"), kLine2,
         "TleLinesToArray: TLE line 1 column 33 must be blank, not '0'"},
        {"catalogue letter I", with(kLine1, 3, "I0005"), with(kLine2, 3, "I0005"),
         "TleLinesToArray: TLE line 1 columns 3-7 (catalogue number): cannot read \"I0005\""},
        {"epoch day", with(kLine1, 21, "179.7849.062"), kLine2,
         "TleLinesToArray: TLE line 1 columns 21-32 (epoch day): cannot read \"179.7849.062\""},
        {"epoch day too large", with(kLine1, 21, "367.00000000"), kLine2,
         "TleLinesToArray: TLE line 1 columns 21-32 (epoch day): cannot read \"367.00000000\""},
        {"epoch year", with(kLine1, 19, "A0"), kLine2,
         "TleLinesToArray: TLE line 1 columns 19-20 (epoch year): cannot read \"A0\""},
        {"mean motion dot", with(kLine1, 34, " .0000-023"), kLine2,
         "TleLinesToArray: TLE line 1 columns 34-43 (mean motion dot): cannot read \" .0000-023\""},
        {"exponent sign", with(kLine1, 45, " 00000*0"), kLine2,
         "TleLinesToArray: TLE line 1 column 51 holds a character that is not allowed (byte "
         "0x2A)"},
        {"exponent digit", with(kLine1, 54, " 28098-A"), kLine2,
         "TleLinesToArray: TLE line 1 columns 54-61 (B*): cannot read \" 28098-A\""},
        {"type letter", with(kLine1, 63, "X"), kLine2,
         "TleLinesToArray: TLE line 1 columns 63-63 (element-set type): cannot read \"X\""},
        {"element number", with(kLine1, 65, " 4.3"), kLine2,
         "TleLinesToArray: TLE line 1 columns 65-68 (element set number): cannot read \" 4.3\""},
        {"inclination blank", kLine1, with(kLine2, 9, "        "),
         "TleLinesToArray: TLE line 2 columns 9-16 (inclination): cannot read \"        \""},
        {"eccentricity point", kLine1, with(kLine2, 27, ".185966"),
         "TleLinesToArray: TLE line 2 columns 27-33 (eccentricity): cannot read \".185966\""},
        {"eccentricity trailing blank", kLine1, with(kLine2, 27, "185966 "),
         "TleLinesToArray: TLE line 2 columns 27-33 (eccentricity): cannot read \"185966 \""},
        {"mean motion", kLine1, with(kLine2, 53, "10.8241915e"),
         "TleLinesToArray: TLE line 2 columns 53-63 (mean motion): cannot read \"10.8241915e\""},
        {"mean anomaly sign inside", kLine1, with(kLine2, 44, " 19.-264"),
         "TleLinesToArray: TLE line 2 columns 44-51 (mean anomaly): cannot read \" 19.-264\""},
        {"revolution number", kLine1, with(kLine2, 64, "4136+"),
         "TleLinesToArray: TLE line 2 columns 64-68 (revolution number): cannot read \"4136+\""},
    };
    // Every case must be refused, give its exact error text and leave zeroed outputs.
    for (const Case& c : cases) {
      Read r = read_lines(c.line1, c.line2);
      check::report(r.status != 0, __FILE__, __LINE__, std::string("refused: ") + c.what);
      CHECK_EQ(last_error(), std::string(c.error));
      // A failed call leaves zeros and the empty text.
      bool all_zero = true;
      // The array starts zeroed in `read_lines`, and the text buffer starts as 'x' bytes. The text
      // check is the one that needs the reader to write something.
      for (double x : r.values) all_zero = all_zero && x == 0.0;
      check::report(all_zero && r.text.empty(), __FILE__, __LINE__,
                    std::string("zero outputs: ") + c.what);
    }
    // Null arguments.
    double values[SAAL_TLE_ARRAY_SIZE];
    char text[SAAL_TEXT_SIZE];
    // A null line pointer and a null output array are each refused with a nonzero status.
    CHECK(TleLinesToArray(nullptr, kLine2.c_str(), values, text) != 0);
    CHECK(TleLinesToArray(kLine1.c_str(), kLine2.c_str(), nullptr, text) != 0);
    // Lines longer than 68 columns are read up to column 68, whatever follows (the verification
    // set carries its test times there); a lower-case classification passes through.
    const Read lower = read_lines(with(kLine1, 8, "u") + "3 trailing words", kLine2 + "9\r\n");
    CHECK_EQ(lower.status, 0);
    CHECK_EQ(lower.text.substr(0, 1), std::string("u"));
    // Negative control: the round-trip comparison notices one changed digit.
    const Read changed = read_lines(with(kLine1, 40, "9"), kLine2);
    CHECK(write_lines(changed.values, changed.text).line1 != kLine1);
  }

  // ---- No input crashes the reader ---------------------------------------------------------
  {
    // Every column of both lines replaced by each of a set of bytes, and random lines.
    const char bytes[] = {' ', '0', '9', '.', '-', '+', 'A', 'z', '\x7f', '\x80', '\xff', '\n'};
    int accepted = 0, refused = 0;
    for (int which = 0; which < 2; ++which) {
      // Indices 0 to 68 cover columns 1 to 69, the check digit column included.
      for (std::size_t col = 0; col < 69; ++col) {
        for (char b : bytes) {
          std::string l1 = kLine1, l2 = kLine2;
          (which == 0 ? l1 : l2)[col] = b;
          const Read r = read_lines(l1, l2);
          (r.status == 0 ? accepted : refused)++;
          if (r.status == 0) {
            // Accepted arrays are written back only to exercise the writer. The status is not
            // checked.
            const Written w = write_lines(r.values, r.text);
            (void)w;
          }
        }
      }
    }
    // A fixed seed makes every run test the same inputs. The shift discards the low bits, which
    // cycle with short periods in this generator.
    unsigned state = 12345u;
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int trial = 0; trial < 2000; ++trial) {
      // Random bytes of random length, and the valid lines with up to four columns replaced by
      // random printable characters (which reaches every field reader).
      std::string noise(static_cast<std::size_t>(trial % 90), ' ');
      // Bytes run from 1 to 255 and never 0, so `c_str()` passes the whole string and not a
      // prefix.
      for (char& c : noise) c = static_cast<char>(next() % 255 + 1);
      read_lines(noise, kLine2);
      std::string l1 = kLine1, l2 = kLine2;
      for (int k = 0; k < 1 + trial % 4; ++k) {
        std::string& l = next() % 2 ? l1 : l2;
        // Printable characters 32 to 126, placed at any of columns 1 to 69.
        l[next() % 69] = static_cast<char>(next() % 95 + 32);
      }
      const Read r = read_lines(l1, l2);
      if (r.status == 0) {
        write_lines(r.values, r.text);
        // A read that succeeds also goes to the store. Any key it hands out is removed, so the
        // store does not grow over the 2000 trials.
        const std::int64_t key = TleAddSatFrArray(r.values.data(), r.text.c_str());
        if (key > 0) TleRemoveSat(key);
      }
    }
    // A text without a zero byte in its first 512 is read as those 512 bytes.
    std::string long_line(600, '1');
    // A refusal is the only outcome checked here.
    const Read r = read_lines(long_line, long_line);
    CHECK(r.status != 0);
    std::printf("single-byte changes: %d read, %d refused\n", accepted, refused);
    // Both outcomes must occur, so the single-byte sweep reached the accepting and the refusing
    // paths.
    CHECK(accepted > 0 && refused > 0);
  }

  // ---- Writing refuses what a line cannot hold ---------------------------------------------
  {
    struct Case {
      const char* what;
      // -1 leaves the array as `system_array` builds it, so only the text can be refused.
      int slot_index;
      double value;
      const char* text;
      const char* error;
    };
    // Each case breaks one field of a valid array. The expected text is the writer's reason after
    // its "TleGPArrayToLines: " prefix.
    const Case cases[] = {
        {"designator too long", -1, 0, "U123456789",
         "TleGPArrayToLines: the designator \"123456789\" is longer than 8 characters"},
        {"character in text", -1, 0, "U98/67A",
         "TleGPArrayToLines: the text field holds a character a line cannot hold"},
        {"catalogue number", slot::kNoradId, 340000, "U",
         "TleGPArrayToLines: the catalogue number is not a whole number in 0..339999"},
        {"fractional catalogue number", slot::kNoradId, 5.5, "U",
         "TleGPArrayToLines: the catalogue number is not a whole number in 0..339999"},
        {"mean motion dot", slot::kMeanMotionDot, 1.0, "U",
         "TleGPArrayToLines: |mean motion dot| does not fit its field (< 1)"},
        {"type", slot::kType, 10, "U",
         "TleGPArrayToLines: the element-set type is not a whole number in 0..9"},
        {"hints", slot::kLayoutHints, 8, "U",
         "TleGPArrayToLines: the layout hints (slot 8) are not a whole number in 0..7"},
        {"eccentricity", slot::kEccentricity, 0.99999996, "U",
         "TleGPArrayToLines: the eccentricity is not in [0, 1)"},
        {"inclination", slot::kInclination, 1000.0, "U",
         "TleGPArrayToLines: the inclination does not fit"},
        {"inclination of millions", slot::kInclination, 6451586.0, "U",
         "TleGPArrayToLines: the inclination does not fit"},
        {"epoch before 1957", slot::kEpoch, 2000.0, "U",
         "TleGPArrayToLines: the epoch is outside the two-digit years 1957..2056"},
        {"epoch after 2056", slot::kEpoch, 40000.0, "U",
         "TleGPArrayToLines: the epoch is outside the two-digit years 1957..2056"},
        {"B*", slot::kBStar, 1e12, "U", "TleGPArrayToLines: B* does not fit its field"},
        {"mean motion", slot::kMeanMotion, NAN, "U", "TleGPArrayToLines: the mean motion does not fit"},
        {"epoch", slot::kEpoch, INFINITY, "U", "TleGPArrayToLines: the epoch is not finite"},
        {"element number", slot::kElementNumber, 10000, "U",
         "TleGPArrayToLines: the element set number is not a whole number in 0..9999"},
        {"revolution number", slot::kRevolutionNumber, -1, "U",
         "TleGPArrayToLines: the revolution number is not a whole number in 0..99999"},
    };
    for (const Case& c : cases) {
      Values v = system_array();
      // Only the named slot changes, so its field alone decides the refusal.
      if (c.slot_index >= 0) v[c.slot_index] = c.value;
      const Written w = write_lines(v, c.text);
      check::report(w.status != 0 && w.line1.empty() && w.line2.empty(), __FILE__, __LINE__,
                    std::string("refused with empty lines: ") + c.what);
      CHECK_EQ(last_error(), std::string(c.error));
      // The store refuses what cannot be written, so the lines of a stored set always can be;
      // the values it refuses for other reasons first are listed here.
      const std::int64_t key = TleAddSatFrArray(v.data(), c.text);
      check::report(key == 0, __FILE__, __LINE__, std::string("refused by the store: ") + c.what);
      if (key > 0) TleRemoveSat(key);
      // The writer's reason without its prefix, to be found inside the store's message.
      const std::string why = std::string(c.error).substr(std::strlen("TleGPArrayToLines: "));
      // These inputs are refused by the store's own range checks before it asks whether the set
      // can be written: catalogue numbers, types outside 0, 2, 4 and 6, non-positive or non-finite
      // mean motions, and any infinite value. Their messages have a different form.
      const bool earlier = c.slot_index == slot::kNoradId || c.slot_index == slot::kType ||
                           c.slot_index == slot::kMeanMotion || c.value == INFINITY;
      if (!earlier) {
        CHECK_EQ(last_error(),
                 "TleAddSatFrArray: the element set cannot be written as two lines: " + why);
      }
    }
  }

  // ---- The store's range test refuses exactly what the writer cannot write -----------------
  {
    namespace text = saal_engine::tle::text;
    // text::unwritable (which TleAddSatFrArray asks) against TleGPArrayToLines: the same
    // verdict and the same reason for `v` and `field_text`.
    int compared = 0, writable = 0;
    // `text::unwritable` returns an empty string for an array the writer takes, and otherwise the
    // writer's reason without its prefix. The lambda checks both agree, counts the comparison, and
    // returns true when the array is writable.
    auto agree = [&](const Values& v, const std::string& field_text, const std::string& what) {
      const std::string why = text::unwritable(v, field_text);
      const Written w = write_lines(v, field_text);
      const std::string error =
          w.status == 0 ? std::string() : last_error().substr(std::strlen("TleGPArrayToLines: "));
      check::report(why == error, __FILE__, __LINE__,
                    what + ": range test " + check::show(why) + ", writer " + check::show(error));
      ++compared;
      if (why.empty()) ++writable;
      return why.empty();
    };
    // Asks only the writer. The bound search uses it so that the range test does not influence
    // where the bound is found.
    auto writes = [](const Values& v, const std::string& field_text) {
      return write_lines(v, field_text).status == 0;
    };

    // Each field at its bound: from `near`, the last double the writer takes and the next one
    // towards `toward`, which it refuses, found with the writer alone (for the fixed-point
    // fields that is the printed width).
    struct Bound {
      const char* field;
      int slot_index;
      double near;
      double toward;
      // The ballistic and SRP terms are only written for type 4, so their bounds set that type.
      double type = 0.0;
    };
    // One day after the year start is 1 January 1957 0h, the first epoch with a two-digit year.
    const double start_1957 = text::day_count_of_year_start(1957) + 1.0;
    // Half a unit of the eighth decimal before 1 January 2057. At about this point, rounding to 8
    // decimals starts to carry the epoch into 2057. The search settles the exact double.
    const double end_2056 = text::day_count_of_year_start(2057) + 1.0 - 0.5e-8;
    // Each `near` is close to where the printed value stops fitting. For example, 999.99995 is
    // where an angle rounds to 1000.0000, one character too wide for its field.
    const Bound bounds[] = {
        {"inclination", slot::kInclination, 999.99995, INFINITY},
        {"inclination", slot::kInclination, -99.99995, -INFINITY},
        {"node", slot::kRaan, 999.99995, INFINITY},
        {"node", slot::kRaan, -99.99995, -INFINITY},
        {"argument of perigee", slot::kArgumentOfPerigee, 999.99995, INFINITY},
        {"argument of perigee", slot::kArgumentOfPerigee, -99.99995, -INFINITY},
        {"mean anomaly", slot::kMeanAnomaly, 999.99995, INFINITY},
        {"mean anomaly", slot::kMeanAnomaly, -99.99995, -INFINITY},
        {"mean motion", slot::kMeanMotion, 99.999999995, INFINITY},
        {"mean motion", slot::kMeanMotion, -9.999999995, -INFINITY},
        {"eccentricity", slot::kEccentricity, 0.99999995, INFINITY},
        {"eccentricity", slot::kEccentricity, 0.0, -INFINITY},
        {"mean motion dot", slot::kMeanMotionDot, 0.999999995, INFINITY},
        {"mean motion dot", slot::kMeanMotionDot, -0.999999995, -INFINITY},
        {"mean motion dot dot", slot::kMeanMotionDotDot, 0.999995e9, INFINITY},
        {"mean motion dot dot", slot::kMeanMotionDotDot, -0.999995e9, -INFINITY},
        {"B*", slot::kBStar, 0.999995e9, INFINITY},
        {"B*", slot::kBStar, -0.999995e9, -INFINITY},
        {"SRP term", slot::kSrpTerm, 0.999995e9, INFINITY, 4.0},
        {"ballistic term", slot::kBallisticTerm, -0.999995e9, -INFINITY, 4.0},
        {"epoch", slot::kEpoch, start_1957, -INFINITY},
        {"epoch", slot::kEpoch, end_2056, INFINITY},
        {"catalogue number", slot::kNoradId, 339999.0, INFINITY},
        {"catalogue number", slot::kNoradId, 0.0, -INFINITY},
        {"element-set type", slot::kType, 9.0, INFINITY},
        {"layout hints", slot::kLayoutHints, 7.0, INFINITY},
        {"element set number", slot::kElementNumber, 9999.0, INFINITY},
        {"element set number", slot::kElementNumber, 0.0, -INFINITY},
        {"revolution number", slot::kRevolutionNumber, 99999.0, INFINITY},
        {"revolution number", slot::kRevolutionNumber, 0.0, -INFINITY},
    };
    for (const Bound& b : bounds) {
      Values v = system_array();
      v[slot::kType] = b.type;
      // `x` refers into `v`, so each step changes the array that `writes` is given.
      double& x = v[b.slot_index];
      x = b.near;
      // At most a few doubles from `near`; the walk is bounded so that a missing bound fails.
      int steps = 0;
      while (!writes(v, "U") && steps++ < 100) x = std::nextafter(x, -b.toward);
      // Steps toward the bound while the writer accepts. At the first refusal, `x` goes back to
      // the last accepted double.
      while (steps++ < 200) {
        const double inside = x;
        x = std::nextafter(x, b.toward);
        if (!writes(v, "U")) {
          x = inside;
          break;
        }
      }
      const std::string what = std::string(b.field) + " at " + check::show(x);
      // Reaching 200 steps, or ending on a refused value, means no bound was found within a few
      // doubles of `near`.
      check::report(steps < 200 && writes(v, "U"), __FILE__, __LINE__, what + ": bound found");
      check::report(agree(v, "U", what), __FILE__, __LINE__, what + ": taken");
      // The double just past the bound, which the writer and the range test must both refuse.
      x = std::nextafter(x, b.toward);
      const std::string beyond = std::string(b.field) + " at " + check::show(x);
      check::report(!agree(v, "U", beyond), __FILE__, __LINE__, beyond + ": refused");
    }
    // The fixed-point bounds are the printed widths: 999.9999 and -99.9999 are the last values
    // written, 1000.0000 and -100.0000 the first refused.
    {
      Values v = system_array();
      // The double just below 999.99995 still rounds down and is printed as the last writable
      // inclination.
      v[slot::kInclination] = std::nextafter(999.99995, 0.0);
      check::report(write_lines(v, "U").line2.substr(8, 8) == "999.9999", __FILE__, __LINE__,
                    "999.9999 at the bound");
    }

    // The text field: 8 and 9 designator characters, and characters a line cannot hold.
    agree(system_array(), "U12345678", "8-character designator");
    agree(system_array(), "U123456789", "9-character designator");
    agree(system_array(), "U 98067A     ", "padded designator");
    agree(system_array(), "U98/67A", "character in text");
    agree(system_array(), "", "empty text");

    // Values that are not finite, signed zeros, and random values around every bound, several
    // fields at once, so that the first failing field decides the reason in both.
    const int slots[] = {slot::kNoradId,           slot::kEpoch,         slot::kMeanMotionDot,
                         slot::kMeanMotionDotDot,  slot::kBStar,         slot::kType,
                         slot::kElementNumber,     slot::kRevolutionNumber, slot::kLayoutHints,
                         slot::kInclination,       slot::kRaan,          slot::kEccentricity,
                         slot::kArgumentOfPerigee, slot::kMeanAnomaly,   slot::kMeanMotion,
                         slot::kBallisticTerm,     slot::kSrpTerm};
    // Values at or near the bounds, signed zeros, non-finite values, the subnormal 1e-320 and
    // 0.5e-14, around B*'s smallest nonzero written value.
    const double specials[] = {0.0,        -0.0,        NAN,          INFINITY,     -INFINITY,
                               1e300,      -1e300,      1.0,          -1.0,         999.99995,
                               -99.99995,  99.999999995, -9.999999995, 0.99999995,  0.999999995,
                               0.999995e9, 0.5e-14,     4.0,          7.0,          9999.5,
                               339999.0,   start_1957,  end_2056,     1e-320};
    // A 64-bit linear congruential generator with a fixed seed, so runs repeat. Shifting by 11
    // keeps the top 53 bits.
    std::uint64_t state = 20261216u;
    auto next = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return state >> 11;
    };
    // Dividing 53 bits by 2^53 gives a double uniform in [0, 1) with no rounding.
    auto uniform = [&next] { return static_cast<double>(next()) / 9007199254740992.0; };
    for (int trial = 0; trial < 100000; ++trial) {
      Values v = system_array();
      // About a quarter of the arrays are type 4, so the ballistic and SRP fields are also
      // checked.
      if (next() % 4 == 0) v[slot::kType] = 4.0;
      // One to three slots change, so arrays with several bad fields test that both sides report
      // the same first one.
      for (int k = 0; k < 1 + static_cast<int>(next() % 3); ++k) {
        double& x = v[slots[next() % std::size(slots)]];
        const double special = specials[next() % std::size(specials)];
        // Four ways to pick a value: a special value as is, a few doubles beside it, a random
        // value of magnitude up to 2^-10 to 2^29, or a special value scaled by a random factor in
        // [-1, 1).
        switch (next() % 4) {
          case 0: x = special; break;
          case 1: {
            // A few doubles either side of a special value.
            x = special;
            // A shift of -4 to +4 doubles. Zero keeps the special value.
            const int ulps = static_cast<int>(next() % 9) - 4;
            for (int u = 0; u < std::abs(ulps); ++u) {
              x = std::nextafter(x, ulps > 0 ? INFINITY : -INFINITY);
            }
            break;
          }
          case 2:
            // uniform() * 2 - 1 lies in [-1, 1). The power of two runs from 2^-10 to 2^29.
            x = (uniform() * 2.0 - 1.0) * std::ldexp(1.0, static_cast<int>(next() % 40) - 10);
            break;
          default: x = (uniform() * 2.0 - 1.0) * special; break;
        }
      }
      // One array in eight has a nine-character designator, which is refused whatever the values.
      agree(v, next() % 8 == 0 ? "U123456789" : "U98067A",
            "random array " + std::to_string(trial));
    }
    std::printf("range test against the writer: %d arrays, %d writable\n", compared, writable);
    // Both verdicts occur often enough for the comparison to mean something.
    CHECK(writable > compared / 10 && writable < compared * 9 / 10);
  }

  // ---- Check sums --------------------------------------------------------------------------
  {
    int c1 = -1, c2 = -1, err = -1;
    CHECK(GetCheckSums(kLine1.c_str(), kLine2.c_str(), &c1, &c2, &err) == 0);
    CHECK_EQ(err, 0);
    // Also matches `reference_check_digit` for both lines.
    CHECK_EQ(c1, 3);  // the set's own digits: ...4753 and ...413667
    CHECK_EQ(c2, 7);
    // '-' counts 1, letters, '+', '.' and blanks 0; column 69 and beyond are not summed.
    std::string l = std::string(68, ' ');
    l[0] = '1';
    l[10] = '-';
    l[11] = '+';
    l[12] = 'Z';
    l[13] = '9';
    CHECK(GetCheckSums((l + "7").c_str(), l.c_str(), &c1, &c2, &err) == 0);
    CHECK_EQ(c1, 1);  // (1 + 1 + 9) mod 10
    // The second line begins with '1' as well and is still accepted, giving the same sum.
    CHECK_EQ(c2, 1);
    // Too short, or a character that is not allowed: error code and text, zero sums.
    CHECK(GetCheckSums(kLine1.substr(0, 60).c_str(), kLine2.c_str(), &c1, &c2, &err) != 0);
    CHECK(err != 0);
    // A refusal also sets the sums to zero. The sums were 1 before the call, so the zero shows
    // they were written.
    CHECK_EQ(c1, 0);
    CHECK_EQ(last_error(),
             std::string("GetCheckSums: line 1 has 60 columns; at least 68 are needed"));
    std::string bad = kLine2;
    // '#' at column 21 is a character not allowed anywhere in a line.
    bad[20] = '#';
    CHECK(GetCheckSums(kLine1.c_str(), bad.c_str(), &c1, &c2, &err) != 0);
    CHECK(err != 0);
    CHECK_EQ(last_error(), std::string("GetCheckSums: line 2 column 21 holds a character that is "
                                       "not allowed (byte 0x23)"));
    // A null line gives an error code and a nonzero status.
    CHECK(GetCheckSums(nullptr, kLine2.c_str(), &c1, &c2, &err) != 0);
    CHECK(err != 0);
  }

  // ---- The store ---------------------------------------------------------------------------
  {
    const Read r = read_lines(kLine1, kLine2);
    const std::int64_t a = TleAddSatFrArray(r.values.data(), r.text.c_str());
    // Adding the same set twice stores two independent entries with distinct keys.
    const std::int64_t b = TleAddSatFrArray(r.values.data(), r.text.c_str());
    CHECK(a > 0 && b > 0 && a != b);
    // `find` gives a handle to the stored entry. The entry must hold the array and text exactly as
    // added.
    auto found = saal_engine::tle::find(a);
    CHECK(found != nullptr);
    if (found) {
      CHECK(found->values == r.values);
      CHECK_EQ(found->text, r.text);
    }
    // After removal, lookups of the key find nothing, but the handle obtained before still reads
    // the entry.
    CHECK(TleRemoveSat(a) == 0);
    CHECK(saal_engine::tle::find(a) == nullptr);
    CHECK(found != nullptr && found->values[slot::kNoradId] == 5.0);  // still alive
    // A key works only once. The second removal is refused and the error names the key.
    CHECK(TleRemoveSat(a) != 0);
    CHECK_EQ(last_error(), "TleRemoveSat: unknown satellite key " + std::to_string(a));
    // Key 0 is what a refused add returns, and it is never a stored key.
    CHECK(TleRemoveSat(0) != 0);
    // Keys are never reused.
    const std::int64_t c = TleAddSatFrArray(r.values.data(), r.text.c_str());
    // `c` comes after `a` was freed, so it is larger than `b` and does not take `a`'s old value.
    CHECK(c > b);
    CHECK(TleRemoveSat(b) == 0);
    CHECK(TleRemoveSat(c) == 0);

    struct Case {
      const char* what;
      int slot_index;
      double value;
      const char* error;
    };
    // The store checks every value for finiteness, not just the named slots. Slot 40 is reported
    // by its index, and the infinite epoch as value 1.
    const Case refusals[] = {
        {"NaN", 40, NAN, "TleAddSatFrArray: value 40 of the TLE array is not finite"},
        {"infinite epoch", slot::kEpoch, INFINITY,
         "TleAddSatFrArray: value 1 of the TLE array is not finite"},
        {"e = 1", slot::kEccentricity, 1.0, "TleAddSatFrArray: eccentricity 1 is not in [0, 1)"},
        {"e < 0", slot::kEccentricity, -1e-9,
         "TleAddSatFrArray: eccentricity -1e-09 is not in [0, 1)"},
        {"n = 0", slot::kMeanMotion, 0.0,
         "TleAddSatFrArray: mean motion 0 rev/day is not positive"},
        {"n < 0", slot::kMeanMotion, -15.0,
         "TleAddSatFrArray: mean motion -15 rev/day is not positive"},
        {"catalogue number", slot::kNoradId, 340000,
         "TleAddSatFrArray: catalogue number 340000 is not a whole number in 0..339999"},
        {"negative catalogue number", slot::kNoradId, -1,
         "TleAddSatFrArray: catalogue number -1 is not a whole number in 0..339999"},
        {"fractional catalogue number", slot::kNoradId, 7.5,
         "TleAddSatFrArray: catalogue number 7.5 is not a whole number in 0..339999"},
        {"type 1", slot::kType, 1, "TleAddSatFrArray: element-set type 1 is not 0, 2, 4 or 6"},
        {"type 3", slot::kType, 3, "TleAddSatFrArray: element-set type 3 is not 0, 2, 4 or 6"},
    };
    for (const Case& c : refusals) {
      Values v = r.values;
      v[c.slot_index] = c.value;
      const std::int64_t key = TleAddSatFrArray(v.data(), "U");
      check::report(key == 0, __FILE__, __LINE__, std::string("refused: ") + c.what);
      CHECK_EQ(last_error(), std::string(c.error));
      if (key > 0) TleRemoveSat(key);
    }
    // A null array is refused with key 0.
    CHECK(TleAddSatFrArray(nullptr, "U") == 0);
    for (double type : {0.0, 2.0, 4.0, 6.0}) {
      Values v = r.values;
      v[slot::kType] = type;
      // A null text is accepted for each of the four types the store takes.
      const std::int64_t key = TleAddSatFrArray(v.data(), nullptr);
      CHECK(key > 0);
      CHECK(TleRemoveSat(key) == 0);
    }
    // Refused adds hand out no key, and later keys are always larger than earlier ones.
    const std::int64_t d = TleAddSatFrArray(r.values.data(), "U");
    CHECK(d > c);
    TleRemoveSat(d);

    // Many threads adding and removing at once get distinct keys.
    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<std::vector<std::int64_t>> keys(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> lookups_failed{0};
    for (int t = 0; t < kThreads; ++t) {
      // Each thread adds 500 sets, looks up every key right after adding it, and removes the
      // even-numbered ones at once.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const std::int64_t key = TleAddSatFrArray(r.values.data(), r.text.c_str());
          keys[t].push_back(key);
          // A fresh key must be found even while other threads add and remove.
          if (!saal_engine::tle::find(key)) ++lookups_failed;
          if (i % 2 == 0) TleRemoveSat(key);
        }
      });
    }
    for (auto& th : threads) th.join();
    std::set<std::int64_t> distinct;
    for (const auto& list : keys) distinct.insert(list.begin(), list.end());
    // 8 × 500 = 4000 keys, all distinct across threads.
    CHECK_EQ(distinct.size(), std::size_t{kThreads * kPerThread});
    CHECK(*distinct.begin() > 0);
    CHECK_EQ(lookups_failed.load(), 0);
    for (const auto& list : keys) {
      // The odd-numbered keys were never removed. Each removal must succeed, which shows no other
      // thread removed them.
      for (std::size_t i = 1; i < list.size(); i += 2) CHECK(TleRemoveSat(list[i]) == 0);
    }
  }

  // ---- A store lock that another thread holds at a fork is free in the child -------------
  {
    // The fork waits until the reader lets go; the child can then take the lock for writing,
    // as a removal would, where it would otherwise wait for a reader it does not have.
    saal_engine::StoreLock lock;
    std::atomic<bool> held{false};
    // The reader holds the shared lock for 200 ms. The flag lets the main thread continue only
    // once the lock is held.
    std::thread reader([&] {
      std::shared_lock guard(lock);
      held.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!held.load()) std::this_thread::yield();
    const int status = check::status_of_child(
        [&] {
          // In the child, taking the lock exclusively must succeed and return 0. The parent's
          // reader thread does not exist in the child.
          std::unique_lock guard(lock);
          return 0;
        },
        20);
    // The reader is joined after the child's status has been collected.
    reader.join();
    CHECK_EQ(status, 0);
  }

  // main's return value is whatever check::finish returns for "test_tle".
  return check::finish("test_tle");
}
