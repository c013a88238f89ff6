#include "catalogs/tle_catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "saal/src/astro.hpp"
#include "saal/src/get_set_string.hpp"
#include "support/text.hpp"

namespace selvarin {
namespace {

// Label of the plot series of a catalogue without name.
constexpr const char* kUnnamedPlotLabel = "TLE Catalog";

// Bytes asked of the operating system per read.
constexpr std::size_t kReadChunk = std::size_t{1} << 16;

// The operating system's description of an error number.
std::string describe_errno(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be the buffer.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

// " (in {path} at line {n})": where a failure happened, added to the failure's own text.
std::string location(const std::string& path, std::size_t line) {
  return fmt::format(" (in {} at line {})", path, line);
}

// The whole file, or the value error of a read that failed, naming the line it failed in.
// Failing to open it throws the fault "Unable to open file ...".
Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    raise_fault(fmt::format("Unable to open file {}: {}", path, describe_errno(errno)));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  std::string content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  for (;;) {
    const std::size_t size = content.size();
    content.resize(size + kReadChunk);
    const ssize_t got = ::read(fd, content.data() + size, kReadChunk);
    if (got < 0) {
      const int error = errno;
      content.resize(size);
      if (error == EINTR) continue;
      // The line being read is the one after the last complete line.
      const std::size_t line =
          1 + static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
      return Error::value(
          fmt::format("Unable to read {} at line {}: {}", path, line, describe_errno(error)));
    }
    content.resize(size + static_cast<std::size_t>(got));
    if (got == 0) return content;
  }
}

// The lines of `content`: each ends at "\n", with a "\r" right before it dropped too; the last
// line needs no line end, and a final "\n" starts no further line. A line that is not UTF-8 is
// a value error naming it.
Result<std::vector<std::string_view>> split_lines(std::string_view content,
                                                  const std::string& path) {
  std::vector<std::string_view> lines;
  lines.reserve(content.size() / 64 + 1);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t stop = content.find('\n', start);
    const std::size_t next = stop == std::string_view::npos ? content.size() : stop + 1;
    if (stop == std::string_view::npos) {
      stop = content.size();
    } else if (stop > start && content[stop - 1] == '\r') {
      --stop;
    }
    const std::string_view line = content.substr(start, stop - start);
    if (!text::is_utf8(line)) {
      return Error::value(
          fmt::format("Invalid UTF-8 text in {} at line {}", path, lines.size() + 1));
    }
    lines.push_back(line);
    start = next;
  }
  return lines;
}

}  // namespace

void TLECatalog::add(const TLE& tle) { tles.insert_or_assign(tle.satellite_id(), tle); }

std::optional<TLE> TLECatalog::get(std::string_view satellite_id) const {
  const auto found = tles.find(satellite_id);
  if (found == tles.end()) return std::nullopt;
  return found->second;
}

void TLECatalog::remove(std::string_view satellite_id) {
  const auto found = tles.find(satellite_id);
  if (found != tles.end()) tles.erase(found);
}

std::vector<std::string> TLECatalog::keys() const {
  std::vector<std::string> keys;
  keys.reserve(tles.size());
  for (const auto& entry : tles) keys.push_back(entry.first);
  return keys;
}

std::optional<TLE> TLECatalog::get_by_norad_id(std::int32_t norad_id) const {
  for (const auto& entry : tles) {
    if (entry.second.norad_id() == norad_id) return entry.second;
  }
  return std::nullopt;
}

Result<TLECatalog> TLECatalog::from_tle_file(const std::string& path) {
  // The operating system would read the path only up to the zero byte: another file.
  if (path.find('\0') != std::string::npos) {
    return Error::value(
        fmt::format("Invalid file path (it holds a zero byte): {}", saal::printable_path(path)));
  }
  Result<std::string> content = read_file(path);
  if (!content) return std::move(content).error();
  Result<std::vector<std::string_view>> read = split_lines(content.value(), path);
  if (!read) return std::move(read).error();
  const std::vector<std::string_view>& lines = read.value();

  if (lines.size() < 2) {
    raise_fault(fmt::format("A TLE file needs at least two lines; {} has {}", path,
                            lines.size()));
  }
  const std::string_view second = lines[1];
  if (second.empty()) {
    raise_fault(fmt::format(
        "The layout of {} cannot be told: its second line is empty", path));
  }
  if (static_cast<unsigned char>(second[0]) >= 0x80) {
    raise_fault(fmt::format(
        "The layout of {} cannot be told: its second line starts with a multi-byte character",
        path));
  }
  std::size_t group;
  if (second[0] == '1') {
    group = 3;
  } else if (second[0] == '2') {
    group = 2;
  } else {
    return Error::value(fmt::format("Invalid TLE format in {}", path));
  }

  // Built TLEs go into this local catalogue at once; when the read fails they are released with
  // it, so a failed read leaves no key registered.
  TLECatalog catalog;
  catalog.tles.reserve(lines.size() / group);
  // Each group's lines are copied into the same buffers, which keep their room from one group
  // to the next: no allocation per line.
  std::string line_1, line_2;
  std::optional<std::string> line_3;
  if (group == 3) line_3.emplace();
  std::size_t first = 0;
  for (; first + group <= lines.size(); first += group) {
    const std::size_t line_number = first + 1;
    try {
      line_1.assign(lines[first]);
      line_2.assign(lines[first + 1]);
      if (line_3) line_3->assign(lines[first + 2]);
      Result<TLE> tle = TLE::from_lines(line_1, line_2, line_3);
      if (!tle) {
        Error error = std::move(tle).error();
        error.message += location(path, line_number);
        return error;
      }
      // Moved in rather than copied: a fresh id never replaces another TLE.
      std::string id = tle.value().satellite_id();
      catalog.tles.insert_or_assign(std::move(id), std::move(tle).value());
    } catch (const Exception& e) {
      Error error = e.error();
      error.message += location(path, line_number);
      throw Exception(std::move(error));
    }
  }
  if (first != lines.size()) {
    raise_fault(fmt::format(
        "Incomplete TLE group at the end of {}: the group at line {} has {} of {} lines", path,
        first + 1, lines.size() - first, group));
  }
  catalog.name = path;
  return catalog;
}

OrbitPlotData TLECatalog::get_plot_data() const {
  OrbitPlotData plot(name ? *name : std::string(kUnnamedPlotLabel));
  for (const auto& entry : tles) {
    const KeplerianState& state = entry.second.keplerian_state();
    const KeplerianElements& e = state.elements;
    // The stored mean elements at the TLE's own epoch, converted as they are and taken as TEME.
    const CartesianVector position = state.to_cartesian().position;
    const saal::astro::Geodetic lla = saal::astro::time_teme_to_lla(
        {position.x, position.y, position.z}, state.epoch.days_since_1950);
    plot.add_state(OrbitPlotState{state.epoch, lla[0], lla[1], lla[2], e.semi_major_axis,
                                  e.eccentricity, e.inclination, e.raan, position.magnitude(),
                                  e.semi_major_axis * (1.0 + e.eccentricity),
                                  e.semi_major_axis * (1.0 - e.eccentricity)});
  }
  return plot;
}

}  // namespace selvarin
