// The one mapping from core errors and C++ exceptions to Python exceptions, and the fault class.
#pragma once

#include <atomic>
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
// code, the call that logged must raise it, not lose it in the logging: it is deferred to the
// binding call running on the thread, which raises it when the core returns, in place of its
// result.

// A Python exception taken out of the error indicator, or nothing; it owns its references
// until it is restored or dropped.
struct FetchedError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;

  // Takes the pending exception, normalised, its traceback attached; empty when none is.
  static FetchedError take() noexcept;
  explicit operator bool() const noexcept { return type != nullptr; }
  // Sets it pending again; empty afterwards.
  void restore() noexcept;
  // Releases it, which may run Python code (finalizers of what its traceback holds); empty
  // afterwards.
  void drop() noexcept;
};

// Drops the pending exception, as FetchedError::drop.
void drop_error() noexcept;

// Kept for its lifetime by code that runs Python code for the core (the log bridge), with the
// interpreter lock held throughout. It sets this thread's deferred exception aside, so that a
// binding call which that Python code makes raises only what its own work deferred; keep()
// takes an exception that belongs to the caller. When it ends, the first of the one set aside
// and the one kept is deferred again and the other dropped, as Python code would have stopped
// at the first.
class CallerErrors {
 public:
  CallerErrors() noexcept;
  ~CallerErrors();
  CallerErrors(const CallerErrors&) = delete;
  CallerErrors& operator=(const CallerErrors&) = delete;

  // Takes the pending Python exception as the caller's.
  void keep() noexcept;

 private:
  FetchedError outer_;
  FetchedError kept_;
};

// Marks the binding call running on this thread, which holds the interpreter lock. Until the
// call returns, the only Python code that runs on the thread is what the call runs itself (the
// log bridge's records), so the bridge reads the signal handlers once per call, at its first
// record, and marks the call. The end of any binding call on the thread, a nested one too,
// takes the mark away.
void mark_binding_call() noexcept;

// Whether the binding call running on this thread is still marked.
bool binding_call_marked() noexcept;

namespace detail {
// The threads that hold a deferred exception: a call raises one only when there is any, so
// that the calls of a process that defers none read no thread-local state.
extern std::atomic<int> g_threads_deferring;

// The marked thread's identifier, 0 when none is; read at the end of every call. Written and
// read with the interpreter lock held.
extern std::atomic<unsigned long> g_marked_thread;

// Sets the deferred exception of this thread as the pending one; false when there is none.
bool restore_deferred_error() noexcept;

// Whether this thread holds a deferred exception.
bool thread_defers_error() noexcept;

// Takes the mark away when this thread holds it.
void unmark_this_thread() noexcept;

// Ends a binding call: takes its thread's mark away, then raises the deferred exception, if
// any; true when it did.
inline bool end_call() noexcept {
  if (g_marked_thread.load(std::memory_order_relaxed) != 0) unmark_this_thread();
  return g_threads_deferring.load(std::memory_order_relaxed) != 0 && restore_deferred_error();
}
}  // namespace detail

// Whether this thread holds a deferred exception: the binding call running on it has one to
// raise once the core returns.
inline bool defers_error() noexcept {
  return detail::g_threads_deferring.load(std::memory_order_relaxed) != 0 &&
         detail::thread_defers_error();
}

// Runs binding code that returns a new reference and turns every C++ exception into a Python
// exception and NULL, so no C++ exception crosses into the interpreter. A deferred exception
// replaces the result, or the call's own error, which came after it. A thread that the
// interpreter's exit ends inside Python code the binding runs (a conversion calling a method of
// the argument) is parked here, as in call_python.
template <class Body>
PyObject* translate(Body&& body) noexcept {
  PyObject* result;
  try {
    result = body();
  } catch (abi::__forced_unwind&) {
    park_thread();
  } catch (...) {
    set_error_from_current_exception();
    result = nullptr;
  }
  if (detail::end_call()) {
    Py_XDECREF(result);
    return nullptr;
  }
  return result;
}

// As translate, for slots returning a status (0 ok, -1 error).
template <class Body>
int translate_status(Body&& body) noexcept {
  int status = 0;
  try {
    body();
  } catch (abi::__forced_unwind&) {
    park_thread();
  } catch (...) {
    set_error_from_current_exception();
    status = -1;
  }
  return detail::end_call() ? -1 : status;
}

}  // namespace selvarin::py
