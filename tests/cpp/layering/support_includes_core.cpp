// The support library sits below the engine interface and the core: their headers are out of
// its sight, so this file must not compile.
#include "support/result.hpp"
#include "enums/enums.hpp"
