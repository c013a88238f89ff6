// The one mapping from core errors and C++ exceptions to Python exceptions, and the fault class.
#pragma once

#include <string>

#include "bindings/py/object.hpp"
#include "support/result.hpp"

namespace selvarin::py {

// Text of a fault that carries none.
inline constexpr const char* kGenericFaultText = "internal fault in selvarin";
// The text of MemoryError for an allocation that failed (followed by the library's own word).
inline constexpr const char* kOutOfMemoryText = "Out of memory: an allocation failed";

// Creates the fault class and the error table; once per process. Returns false with a Python
// exception set when that fails.
bool init_errors();

// selvarin.Fault: derived directly from BaseException.
PyObject* fault_type();

// Sets the Python exception that belongs to `error`.
void set_error(const Error& error);

// Sets `type` with `message` and throws PythonError.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// As raise, with the pending Python exception, when there is one, as the new one's context.
[[noreturn]] void raise_with_context(PyObject* type, const std::string& message);

// Sets the Python exception that belongs to the exception being handled. Call only inside a
// catch block.
void set_error_from_current_exception() noexcept;

// Runs binding code that returns a new reference and turns every C++ exception into a Python
// exception and NULL, so no C++ exception crosses into the interpreter.
template <class Body>
PyObject* translate(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// As translate, for slots returning a status (0 ok, -1 error).
template <class Body>
int translate_status(Body&& body) noexcept {
  try {
    body();
    return 0;
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

}  // namespace selvarin::py
