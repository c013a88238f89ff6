// The time-constants table: reading the file, publishing the table, interpolating in it.
#include "time_constants.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <erfam.h>
#include <fmt/format.h>

#include "text_file.hpp"

namespace saal_engine::time {
namespace {

namespace text_file = saal_engine::text_file;

// The table in use. Readers load it with acquire order and never lock; loads publish a fully
// built table with release order and serialise among themselves with g_load_mutex. Both objects
// are constant-initialised, so a load during the program's static initialisation is safe.
std::atomic<const TimeConstantsTable*> g_current{nullptr};
std::mutex g_load_mutex;

constexpr std::string_view kFieldNames[5] = {"MJD", "TAI-UTC", "UT1-UTC", "x", "y"};

}  // namespace

TimeConstantsTable read_time_constants(const std::string& path) {
  TimeConstantsTable table;
  auto read_row = [&](long, std::string_view text) -> std::string {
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
    if (count == 0) return {};
    if (count != 5) {
      return fmt::format("expected 5 fields (MJD TAI-UTC UT1-UTC x y), found {}", count);
    }
    double values[5];
    for (std::size_t i = 0; i < 5; ++i) {
      const std::optional<double> value = text_file::parse_number(fields[i]);
      if (!value) {
        return fmt::format("field {} ({}) is not a finite number: \"{}\"", i + 1, kFieldNames[i],
                           text_file::shown(fields[i]));
      }
      values[i] = *value;
    }
    if (!table.rows.empty() && !(values[0] > table.rows.back().mjd)) {
      return fmt::format("MJD {} does not follow the previous row's {}",
                         text_file::shown(fields[0]), table.rows.back().mjd);
    }
    table.rows.push_back({values[0], values[2] - values[1], values[2], values[3] * ERFA_DAS2R,
                          values[4] * ERFA_DAS2R});
    return {};
  };
  if (const auto refused = text_file::read_lines(path, read_row)) {
    if (refused->line == 0) {
      throw std::runtime_error(
          fmt::format("cannot open time-constants file {}: {}", path, refused->reason));
    }
    throw std::runtime_error(
        fmt::format("{} at line {} of {}", refused->reason, refused->line, path));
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
