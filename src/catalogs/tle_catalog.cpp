#include "catalogs/tle_catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// Longest line read, in bytes without its line end ("\n" or "\r\n"), as in the engine's sensor
// and B3 readers. A TLE line has 69 columns; the bound keeps a file that is not text (a device, a
// binary, one without line ends) from making the reader hold more than a line.
constexpr std::size_t kMaxLineLength = 4096;

// The lines of an open file, one at a time: each ends at "\n", with a "\r" right before it
// dropped too; the last line needs no line end, and a final "\n" starts no further line. Holds
// one read chunk and one line at most.
class LineReader {
 public:
  LineReader(int fd, const std::string& path) : fd_(fd), path_(path), chunk_(kReadChunk) {}

  // Reads the next line into `line` (its room is kept from one line to the next): true, or
  // false at the end of the file. A line that cannot be read, is longer than kMaxLineLength
  // bytes or is not UTF-8 is a value error naming the file and the line.
  Result<bool> next(std::string& line) {
    line.clear();
    const std::size_t number = count_ + 1;
    bool ended = false;
    while (!ended) {
      if (begin_ == end_) {
        if (at_end_) break;
        const ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
        if (got < 0) {
          const int error = errno;
          if (error == EINTR) continue;
          return Error::value(fmt::format("Unable to read {} at line {}: {}", path_, number,
                                          describe_errno(error)));
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        at_end_ = got == 0;
        continue;
      }
      const char* from = chunk_.data() + begin_;
      const auto* stop = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
      const std::size_t take = stop ? static_cast<std::size_t>(stop - from) : end_ - begin_;
      const std::size_t size = line.size() + take;
      // Past the bound only a "\r" may wait, which a "\n" may yet show to be the line end.
      if (size > kMaxLineLength &&
          (size > kMaxLineLength + 1 || (take > 0 ? from[take - 1] : line.back()) != '\r')) {
        return too_long(number);
      }
      line.append(from, take);
      begin_ += take;
      if (stop) {
        ++begin_;
        ended = true;
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
    }
    if (!ended && line.empty()) return false;
    // A "\r" that ends the file is the line's own.
    if (line.size() > kMaxLineLength) return too_long(number);
    count_ = number;
    if (!text::is_utf8(line)) {
      return Error::value(fmt::format("Invalid UTF-8 text in {} at line {}", path_, number));
    }
    return true;
  }

  // The number of lines read so far.
  std::size_t count() const noexcept { return count_; }

 private:
  Error too_long(std::size_t number) const {
    return Error::value(fmt::format("Line longer than {} bytes in {} at line {}",
                                    kMaxLineLength, path_, number));
  }

  int fd_;
  const std::string& path_;
  std::vector<char> chunk_;
  std::size_t begin_ = 0;  // the unread bytes of the chunk: [begin_, end_)
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::size_t count_ = 0;
};

// What a file of this type is, when it is refused: reading it could block without end (a FIFO
// without a writer), or it holds no lines at all.
const char* refused_type(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a directory";
  if (S_ISFIFO(mode)) return "Is a FIFO";
  if (S_ISSOCK(mode)) return "Is a socket";
  if (S_ISBLK(mode)) return "Is a block device";
  return "Is not a regular file";
}

// Opens `path` for reading without ever blocking: a FIFO, a socket, a directory or anything else
// but a regular file or a character device (which the line bound covers) is refused. Failing to
// open it throws the fault "Unable to open file {path}: {why}".
int open_file(const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; the type is then told from the open
  // descriptor, so a path swapped in meanwhile cannot block the reader either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  std::string why;
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened (ENXIO): say what it is.
    why = error == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
              ? refused_type(status.st_mode)
              : describe_errno(error);
  } else if (::fstat(fd, &status) != 0) {
    why = describe_errno(errno);
  } else if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    why = refused_type(status.st_mode);
  } else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = describe_errno(errno);
  } else {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  raise_fault(fmt::format("Unable to open file {}: {}", path, why));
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
  const int fd = open_file(path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  LineReader reader(fd, path);

  // The first two lines, which tell the layout.
  std::string head[2];
  for (std::string& line : head) {
    Result<bool> read = reader.next(line);
    if (!read) return std::move(read).error();
    if (!read.value()) {
      raise_fault(fmt::format("A TLE file needs at least two lines; {} has {}", path,
                              reader.count()));
    }
  }
  const std::string_view second = head[1];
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

  // Each group's lines are read into the same buffers, which keep their room from one group
  // to the next: no allocation per line. In three-line groups line_1 is the name line.
  std::string line_1 = std::move(head[0]);
  std::string line_2 = std::move(head[1]);
  std::optional<std::string> line_3;
  if (group == 3) line_3.emplace();
  const std::array<std::string*, 3> slots{&line_1, &line_2, line_3 ? &*line_3 : nullptr};

  // Built TLEs go into this local catalogue at once; when the read fails they are released with
  // it, so a failed read leaves no key registered.
  TLECatalog catalog;
  // The first group's first two lines are read already.
  std::size_t have = 2;
  for (;;) {
    const std::size_t line_number = reader.count() - have + 1;
    for (; have < group; ++have) {
      Result<bool> read = reader.next(*slots[have]);
      if (!read) return std::move(read).error();
      if (!read.value()) break;
    }
    if (have == 0) break;
    if (have < group) {
      raise_fault(fmt::format(
          "Incomplete TLE group at the end of {}: the group at line {} has {} of {} lines", path,
          line_number, have, group));
    }
    try {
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
    have = 0;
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
