// The binding toolkit: heap types, method and property tables, argument conversion, borrow
// flags, the error mapping and the release of the interpreter lock, on the limited C API.
#pragma once

#include "bindings/py/args.hpp"
#include "bindings/py/cast.hpp"
#include "bindings/py/class.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/gil.hpp"
#include "bindings/py/module.hpp"
#include "bindings/py/object.hpp"
