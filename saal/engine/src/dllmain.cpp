// DllMain: key mode and the last error text.
#include <atomic>

#include "status.hpp"

namespace {
// Keys are unique and never reused in both supported modes; the mode is kept for callers that
// read it back through their own bookkeeping.
std::atomic<std::int32_t> g_key_mode{0};
}  // namespace

extern "C" int32_t SetAllKeyMode(int32_t key_mode) {
  if (key_mode != 0 && key_mode != 1) {
    return saal_engine::fail("SetAllKeyMode: unsupported key mode " + std::to_string(key_mode));
  }
  g_key_mode.store(key_mode, std::memory_order_relaxed);
  return saal_engine::kOk;
}

extern "C" void GetLastErrMsg(char last_error[SAAL_TEXT_SIZE]) {
  const std::string& text = saal_engine::last_error();
  // An error text longer than the buffer keeps its first 511 bytes and ends in '~', so that a
  // cut text is visibly cut.
  if (!saal_engine::write_text(last_error, text)) {
    std::string cut = text.substr(0, SAAL_TEXT_SIZE - 2) + "~";
    saal_engine::write_text(last_error, cut);
  }
}
