/*
 * Keeps each thread's last error text, and moves text between the C interface's fixed buffers and
 * string views, never past SAAL_TEXT_SIZE - 1 bytes.
 */
#include "status.hpp"

#include <cstring>

namespace saal_engine {
namespace {
// Each thread sees only its own failures, so concurrent callers never read each other's text.
thread_local std::string t_last_error;
}  // namespace

std::int32_t fail(std::string_view text) {
  try {
    t_last_error.assign(text);
  } catch (...) {
    t_last_error.clear();
  }
  return kError;
}

const std::string& last_error() { return t_last_error; }

std::string_view read_text(const char* text) noexcept {
  if (text == nullptr) return {};
  // With no zero byte among those bytes, the view takes all of them.
  const void* end = std::memchr(text, '\0', SAAL_TEXT_SIZE - 1);
  return {text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                    : std::size_t{SAAL_TEXT_SIZE - 1}};
}

bool write_text(char* buffer, std::string_view text) noexcept {
  if (buffer == nullptr) return false;
  if (text.size() > SAAL_TEXT_SIZE - 1) {
    buffer[0] = '\0';
    return false;
  }
  // An empty view may hold a null pointer, which memcpy must not get.
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

}  // namespace saal_engine
