// Reading the engine's line-oriented text files (time constants, sensors, B3 observations): one
// line reader that bounds what a file that is not text can make it hold, number fields, and the
// form in which an error text shows a field.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace saal_engine::text_file {

// Longest line accepted, in bytes without its line end. Bounds what a file that is not text at all
// (a device, a binary) can make a reader hold.
inline constexpr std::size_t kMaxLineLength = 4096;

// Why a file was refused: the line (1 for the first; for a read error the line being read) and the
// reason; line 0 when the file cannot be opened, with the system's reason or, for a path that is
// not a regular file or a character device, what it is ("Is a FIFO", "Is a directory", "Is a
// socket", "Is a block device").
struct Refusal {
  long line;
  std::string reason;
};

// Calls `visit(line_number, text)` for each line of `path` in order, the '\n' and a carriage return
// ending the line removed. `visit` returns the empty text to go on, or why it refuses the line,
// which stops the reading. Returns that refusal, or one of the reader's own: the file cannot be
// opened (opening never blocks: a FIFO is refused, as is a socket or a directory) or read, or a
// line is longer than kMaxLineLength bytes without its line end. Returns nothing when every line
// was taken.
std::optional<Refusal> read_lines(const std::string& path,
                                  const std::function<std::string(long, std::string_view)>& visit);

// The field as a finite decimal number (optional sign, fraction, exponent: "-0.25", "+1.5e-3").
// Empty when the whole field is not one; infinities and NaN are refused.
std::optional<double> parse_number(std::string_view field);

// A field as an error text shows it: control and non-ASCII bytes as '?', at most 40 bytes.
std::string shown(std::string_view field);

}  // namespace saal_engine::text_file
