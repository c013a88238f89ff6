#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace saal_engine::text_file {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Reads one line into `line` without its line end: the '\n', and a carriage return before it or
// ending the file. Holds at most kMaxLineLength + 2 bytes: a line left longer than kMaxLineLength
// is too long. Returns false at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    // Past the bound only a carriage return may wait, which the next byte may show to be the
    // line end.
    if (line.size() > kMaxLineLength && (line.size() > kMaxLineLength + 1 || c != '\r')) {
      return true;
    }
  }
  if (c == EOF && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string error_text(int error) { return std::generic_category().message(error); }

// What a file of this type is, when the readers refuse it: reading it could block without end
// (a FIFO without a writer), or it holds no lines at all.
const char* refused_type(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a directory";
  if (S_ISFIFO(mode)) return "Is a FIFO";
  if (S_ISSOCK(mode)) return "Is a socket";
  if (S_ISBLK(mode)) return "Is a block device";
  return "Is not a regular file";
}

// Opens `path` for reading without ever blocking: a FIFO, a socket, a directory or anything else
// but a regular file or a character device is refused (a character device is bounded by the
// line length). Returns the open file, or the reason it cannot be read.
std::unique_ptr<std::FILE, FileCloser> open_text_file(const std::string& path,
                                                      std::string& why) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; the type is then told from the open
  // descriptor, so a path swapped in meanwhile cannot block the reader either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened (ENXIO): say what it is.
    why = error == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
              ? refused_type(status.st_mode)
              : error_text(error);
  } else if (::fstat(fd, &status) != 0) {
    why = error_text(errno);
  } else if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    why = refused_type(status.st_mode);
  } else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = error_text(errno);
  } else if (std::FILE* file = ::fdopen(fd, "rb")) {
    return std::unique_ptr<std::FILE, FileCloser>(file);
  } else {
    why = error_text(errno);
  }
  if (fd >= 0) ::close(fd);
  return nullptr;
}

}  // namespace

std::optional<Refusal> read_lines(const std::string& path,
                                  const std::function<std::string(long, std::string_view)>& visit) {
  std::string why;
  const std::unique_ptr<std::FILE, FileCloser> file = open_text_file(path, why);
  if (!file) return Refusal{0, std::move(why)};
  std::string line;
  long line_number = 0;
  while (read_line(file.get(), line)) {
    ++line_number;
    if (line.size() > kMaxLineLength) {
      return Refusal{line_number, fmt::format("line longer than {} bytes", kMaxLineLength)};
    }
    if (std::string refusal = visit(line_number, line); !refusal.empty()) {
      return Refusal{line_number, std::move(refusal)};
    }
  }
  if (std::ferror(file.get())) {
    return Refusal{line_number + 1, "read error (" + error_text(errno) + ")"};
  }
  return std::nullopt;
}

std::optional<double> parse_number(std::string_view field) {
  std::string_view digits = field;
  // from_chars takes no leading '+'; accept one, but not "+-1" or "+".
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  }
  double value = 0.0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string shown(std::string_view field) {
  std::string text(field.substr(0, 40));
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) c = '?';
  }
  if (field.size() > 40) text += "...";
  return text;
}

}  // namespace saal_engine::text_file
