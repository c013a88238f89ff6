// The text buffer through which every text argument reaches the engine.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "saal_engine.h"

namespace saal {

// A zero-filled SAAL_TEXT_SIZE-byte buffer. Text going in keeps its first 512 bytes (the last
// byte always stays zero); text coming out ends at the first zero byte and is decoded as UTF-8
// with every invalid sequence replaced by U+FFFD.
class GetSetString {
 public:
  static constexpr std::size_t kCapacity = SAAL_TEXT_SIZE - 1;

  GetSetString() = default;
  static GetSetString from(std::string_view text);
  // Whether `text` reaches the engine whole: at most kCapacity bytes and no zero byte.
  static bool holds_whole(std::string_view text) noexcept {
    return text.size() <= kCapacity && text.find('\0') == std::string_view::npos;
  }

  char* data() noexcept { return bytes_.data(); }
  const char* data() const noexcept { return bytes_.data(); }

  // The text up to the first zero byte, untrimmed.
  std::string value() const;

 private:
  std::array<char, SAAL_TEXT_SIZE> bytes_{};
};

// Decodes UTF-8, replacing each maximal invalid subsequence by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// A path as a message shows it: decoded as by decode_utf8_lossy, with each zero byte written as
// \0, so that the message stays whole where it becomes a C string.
std::string printable_path(std::string_view path);

}  // namespace saal
