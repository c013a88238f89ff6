// The core builds without Python: the Python headers are out of its sight, so this file must
// not compile.
#include "time/epoch.hpp"
#include <Python.h>
