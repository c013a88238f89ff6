// The engine interface sits below the core: the core's headers are out of its sight, so this
// file must not compile.
#include "saal/src/time.hpp"
#include "time/time_components.hpp"
