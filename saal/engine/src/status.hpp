// Error reporting shared by every engine entry point: the per-thread last error text, the
// catch-all that turns a C++ exception into a status, and the text buffers of the C interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "saal_engine.h"

namespace saal_engine {

// Status codes of the C interface.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kError = -1;

// Records `text` as the calling thread's last error and returns kError.
std::int32_t fail(std::string_view text);

// The calling thread's last error text.
const std::string& last_error();

// Runs `body` (which returns a status) and turns any exception escaping it into an error status,
// so that no C++ exception crosses the C interface.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected engine failure");
  }
}

// Reads an incoming text argument: the bytes up to the first zero byte, at most 512.
std::string_view read_text(const char* text) noexcept;

// Writes `text` and a zero byte into a SAAL_TEXT_SIZE buffer. Returns false, writing the empty
// text, when `text` does not fit in 512 bytes: text is never cut silently.
bool write_text(char* buffer, std::string_view text) noexcept;

}  // namespace saal_engine
