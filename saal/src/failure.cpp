/*
 * Reads the engine's last error text through a zero-filled buffer, decoded as UTF-8, and wraps it
 * as a runtime error.
 */
#include "saal/src/failure.hpp"

#include "saal/src/get_set_string.hpp"
#include "saal_engine.h"

namespace saal {

std::string get_last_error_message() {
  GetSetString buffer;
  GetLastErrMsg(buffer.data());
  return buffer.value();
}

selvarin::Error last_error() { return selvarin::Error::runtime(get_last_error_message()); }

}  // namespace saal
