// The support library sits below the engine interface: its headers are out of its sight, so
// this file must not compile.
#include "support/result.hpp"
#include "saal/src/time.hpp"
