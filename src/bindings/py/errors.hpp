// The one mapping from core errors and C++ exceptions to Python exceptions, and the fault class.
#pragma once

#include <string>

#include "bindings/py/gil.hpp"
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

// Exceptions that belong to the caller although Python code the core called back raised them: a
// signal handler (Ctrl-C, a timeout) that ran while a log record was written. As from Python
// code, the call that logged must raise it, not lose it in the logging: the binding call running
// on the thread raises it when the core returns, in place of its result.

// Moves the pending Python exception to this thread's deferred one. When one is deferred
// already the first stays, as Python code would have stopped at it, and the new one is dropped.
void defer_error() noexcept;

namespace detail {
// Sets the deferred exception of this thread as the pending one; false when there is none.
bool restore_deferred_error() noexcept;

// Counts the binding calls running on this thread, nested ones (made by Python code the core
// called back, such as a logging handler) included. Only the outermost call raises a deferred
// exception, so a nested one never meets the exception of the call it serves.
class CallScope {
 public:
  CallScope() noexcept { ++depth_; }
  ~CallScope() { --depth_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  // Sets the deferred exception pending when this is the outermost call and there is one, and
  // tells whether it did.
  bool raise_deferred_error() noexcept { return depth_ == 1 && restore_deferred_error(); }

 private:
  static inline thread_local int depth_ = 0;
};
}  // namespace detail

// Runs binding code that returns a new reference and turns every C++ exception into a Python
// exception and NULL, so no C++ exception crosses into the interpreter. A deferred exception
// replaces the result, or the call's own error, which came after it. A thread that the
// interpreter's exit ends inside Python code the binding runs (a conversion calling a method of
// the argument) is parked here, as in call_python.
template <class Body>
PyObject* translate(Body&& body) noexcept {
  detail::CallScope scope;
  PyObject* result;
  try {
    result = body();
  } catch (abi::__forced_unwind&) {
    park_thread();
  } catch (...) {
    set_error_from_current_exception();
    result = nullptr;
  }
  if (scope.raise_deferred_error()) {
    Py_XDECREF(result);
    return nullptr;
  }
  return result;
}

// As translate, for slots returning a status (0 ok, -1 error).
template <class Body>
int translate_status(Body&& body) noexcept {
  detail::CallScope scope;
  int status = 0;
  try {
    body();
  } catch (abi::__forced_unwind&) {
    park_thread();
  } catch (...) {
    set_error_from_current_exception();
    status = -1;
  }
  return scope.raise_deferred_error() ? -1 : status;
}

}  // namespace selvarin::py
