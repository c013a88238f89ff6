// Test helpers for the engine's C interface.
#pragma once

#include <string>

#include "check.hpp"
#include "saal_engine.h"

namespace check {

// The engine's last error text on this thread.
inline std::string last_error() {
  char text[SAAL_TEXT_SIZE];
  GetLastErrMsg(text);
  return text;
}

}  // namespace check
