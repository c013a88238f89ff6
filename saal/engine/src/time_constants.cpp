// The time-constants table: reading the file, publishing the table, interpolating in it.
#include "time_constants.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <erfam.h>
#include <fmt/format.h>

namespace saal_engine::time {
namespace {

// The table in use. Readers load it with acquire order and never lock; loads publish a fully
// built table with release order and serialise among themselves with g_load_mutex. Both objects
// are constant-initialised, so a load during the program's static initialisation is safe.
std::atomic<const TimeConstantsTable*> g_current{nullptr};
std::mutex g_load_mutex;

constexpr std::string_view kFieldNames[5] = {"MJD", "TAI-UTC", "UT1-UTC", "x", "y"};

// Parses one field as a finite decimal number. Returns false when the whole field is not one.
bool parse_number(std::string_view field, double& value) {
  std::string_view digits = field;
  // from_chars takes no leading '+'; accept one, but not "+-1" or "+".
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return false;
  }
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Longest line accepted; a row needs well under 200 bytes. Also bounds what a file that is not
// text at all (a device, a binary) can make the reader hold.
constexpr std::size_t kMaxLineLength = 4096;

// Reads one line (without its '\n') into `line`, at most kMaxLineLength + 1 bytes of it.
// Returns false at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
    if (line.size() > kMaxLineLength) return true;
  }
  return !line.empty();
}

// A field as an error text shows it: control bytes as '?', at most 40 bytes.
std::string shown(std::string_view field) {
  std::string text(field.substr(0, 40));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (field.size() > 40) text += "...";
  return text;
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

TimeConstantsTable read_time_constants(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    throw std::runtime_error(fmt::format("cannot open time-constants file {}: {}", path,
                                         std::generic_category().message(error)));
  }
  auto bad_line = [&](long line_number, std::string_view what) {
    return std::runtime_error(fmt::format("{} at line {} of {}", what, line_number, path));
  };

  TimeConstantsTable table;
  std::string line;
  long line_number = 0;
  while (read_line(file.get(), line)) {
    ++line_number;
    if (line.size() > kMaxLineLength) {
      throw bad_line(line_number, fmt::format("line longer than {} bytes", kMaxLineLength));
    }
    std::string_view text(line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
      text = text.substr(0, hash);
    }

    std::string_view fields[5];
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
      at = text.find_first_not_of(" \t", at);
      if (at == std::string_view::npos) break;
      const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
      if (count < 5) fields[count] = text.substr(at, end - at);
      ++count;
      at = end;
    }
    if (count == 0) continue;
    if (count != 5) {
      throw bad_line(line_number,
                     fmt::format("expected 5 fields (MJD TAI-UTC UT1-UTC x y), found {}", count));
    }
    double values[5];
    for (std::size_t i = 0; i < 5; ++i) {
      if (!parse_number(fields[i], values[i])) {
        throw bad_line(line_number, fmt::format("field {} ({}) is not a finite number: \"{}\"",
                                                i + 1, kFieldNames[i], shown(fields[i])));
      }
    }
    if (!table.rows.empty() && !(values[0] > table.rows.back().mjd)) {
      throw bad_line(line_number, fmt::format("MJD {} does not follow the previous row's {}",
                                              shown(fields[0]), table.rows.back().mjd));
    }
    table.rows.push_back({values[0], values[2] - values[1], values[2], values[3] * ERFA_DAS2R,
                          values[4] * ERFA_DAS2R});
  }
  if (std::ferror(file.get())) {
    const int error = errno;
    throw bad_line(line_number + 1,
                   fmt::format("read error ({})", std::generic_category().message(error)));
  }
  if (table.rows.empty()) {
    throw std::runtime_error(fmt::format("no data rows in time-constants file {}", path));
  }
  return table;
}

void load_time_constants(const std::string& path) {
  auto table = std::make_unique<TimeConstantsTable>(read_time_constants(path));
  std::lock_guard lock(g_load_mutex);
  table->previous = g_current.load(std::memory_order_relaxed);
  // Intentionally never freed: readers on other threads may still hold the old table.
  g_current.store(table.release(), std::memory_order_release);
}

const TimeConstantsTable* current_time_constants() noexcept {
  return g_current.load(std::memory_order_acquire);
}

EarthOrientation earth_orientation(const TimeConstantsTable& table, double mjd) noexcept {
  const auto& rows = table.rows;
  if (mjd < rows.front().mjd || mjd > rows.back().mjd) {
    const TimeConstantsRow& end = mjd < rows.front().mjd ? rows.front() : rows.back();
    return {false, end.ut1_minus_tai, end.ut1_minus_utc, end.x, end.y};
  }
  // The first row after mjd; mjd == the last MJD interpolates in the last interval.
  auto next = std::upper_bound(rows.begin(), rows.end(), mjd,
                               [](double m, const TimeConstantsRow& row) { return m < row.mjd; });
  if (next == rows.end()) --next;
  if (next == rows.begin()) {  // a table of one row, mjd on it
    return {true, next->ut1_minus_tai, next->ut1_minus_utc, next->x, next->y};
  }
  const TimeConstantsRow& a = *(next - 1);
  const TimeConstantsRow& b = *next;
  const double w = (mjd - a.mjd) / (b.mjd - a.mjd);
  auto lerp = [w](double u, double v) { return u + w * (v - u); };
  return {true, lerp(a.ut1_minus_tai, b.ut1_minus_tai), lerp(a.ut1_minus_utc, b.ut1_minus_utc),
          lerp(a.x, b.x), lerp(a.y, b.y)};
}

}  // namespace saal_engine::time
