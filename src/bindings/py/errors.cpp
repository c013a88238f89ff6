#include "bindings/py/errors.hpp"

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace selvarin::py {
namespace {

PyObject* g_fault = nullptr;

// The exception deferred to the binding call running on this thread.
thread_local FetchedError t_deferred;

// The exception class of each error kind. The switch names every kind and has no default, so a
// kind added to ErrorKind without its exception here fails the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
PyObject* exception_of(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Value: return PyExc_ValueError;
    case ErrorKind::Runtime: return PyExc_RuntimeError;
    case ErrorKind::Key: return PyExc_KeyError;
    case ErrorKind::Type: return PyExc_TypeError;
    case ErrorKind::NotImplemented: return PyExc_NotImplementedError;
    case ErrorKind::Fault: return g_fault;
    case ErrorKind::Memory: return PyExc_MemoryError;
  }
  return g_fault;  // a value outside the enumeration
}
#pragma GCC diagnostic pop

// MemoryError for an allocation that failed, with the C++ library's word for it: Python's own
// MemoryError has no text, and an empty one says nothing of where the memory ran out.
void set_out_of_memory(const char* what) noexcept {
  // Python formats the text itself, so no C++ allocation is needed when memory has run out.
  if (what != nullptr && *what != '\0') {
    PyErr_Format(PyExc_MemoryError, "%s (%s)", kOutOfMemoryText, what);
  } else {
    PyErr_SetString(PyExc_MemoryError, kOutOfMemoryText);
  }
}

}  // namespace

bool init_errors() {
  if (g_fault != nullptr) return true;
  g_fault = PyErr_NewExceptionWithDoc(
      "selvarin.Fault",
      "An internal fault of selvarin: a broken invariant or an expected value that is missing.",
      PyExc_BaseException, nullptr);
  return g_fault != nullptr;
}

PyObject* fault_type() { return g_fault; }

void set_error(const Error& error) {
  PyObject* type = exception_of(error.kind);
  if (error.kind == ErrorKind::Fault && error.message.empty()) {
    PyErr_SetString(type, kGenericFaultText);
  } else {
    PyErr_SetString(type, error.message.c_str());
  }
}

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonError{};
}

void raise_with_context(PyObject* type, const std::string& message) {
  FetchedError pending = FetchedError::take();
  if (!pending) raise(type, message);
  PyErr_SetString(type, message.c_str());
  FetchedError raised = FetchedError::take();
  PyException_SetContext(raised.value, std::exchange(pending.value, nullptr));  // takes it
  pending.drop();
  raised.restore();
  throw PythonError{};
}

FetchedError FetchedError::take() noexcept {
  FetchedError taken;
  PyErr_Fetch(&taken.type, &taken.value, &taken.traceback);
  if (!taken) return taken;
  PyErr_NormalizeException(&taken.type, &taken.value, &taken.traceback);
  if (taken.traceback != nullptr) PyException_SetTraceback(taken.value, taken.traceback);
  return taken;
}

void FetchedError::restore() noexcept {
  PyErr_Restore(type, value, traceback);
  *this = {};
}

void FetchedError::drop() noexcept {
  call_python([this] {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  });
  *this = {};
}

void drop_error() noexcept {
  call_python([] { PyErr_Clear(); });
}

CallerErrors::CallerErrors() noexcept {
  if (!t_deferred) return;
  outer_ = std::exchange(t_deferred, {});
  detail::g_threads_deferring.fetch_sub(1, std::memory_order_relaxed);
}

CallerErrors::~CallerErrors() {
  // The first in time stays: the one set aside, else the one kept, else what is left deferred.
  if (outer_) {
    kept_.drop();
  } else {
    outer_ = std::exchange(kept_, {});
  }
  if (!outer_) return;
  if (t_deferred) {
    t_deferred.drop();
  } else {
    detail::g_threads_deferring.fetch_add(1, std::memory_order_relaxed);
  }
  t_deferred = std::exchange(outer_, {});
}

void CallerErrors::keep() noexcept {
  if (kept_) {
    drop_error();
  } else {
    kept_ = FetchedError::take();
  }
}

void mark_binding_call() noexcept {
  detail::g_marked_thread.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
}

bool binding_call_marked() noexcept {
  return detail::g_marked_thread.load(std::memory_order_relaxed) == PyThread_get_thread_ident();
}

namespace detail {
std::atomic<int> g_threads_deferring{0};
std::atomic<unsigned long> g_marked_thread{0};

bool restore_deferred_error() noexcept {
  if (!t_deferred) return false;
  FetchedError deferred = std::exchange(t_deferred, {});
  g_threads_deferring.fetch_sub(1, std::memory_order_relaxed);
  deferred.restore();
  return true;
}

bool thread_defers_error() noexcept { return static_cast<bool>(t_deferred); }

void unmark_this_thread() noexcept {
  if (binding_call_marked()) g_marked_thread.store(0, std::memory_order_relaxed);
}
}  // namespace detail

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) PyErr_SetString(g_fault, kGenericFaultText);
  } catch (const Exception& e) {
    set_error(e.error());
  } catch (const std::bad_alloc& e) {
    set_out_of_memory(e.what());
  } catch (const std::length_error& e) {
    // A container asked for more elements than it can hold: an allocation failure too.
    set_out_of_memory(e.what());
  } catch (const std::exception& e) {
    PyErr_SetString(g_fault, *e.what() ? e.what() : kGenericFaultText);
  } catch (...) {
    PyErr_SetString(g_fault, kGenericFaultText);
  }
}

}  // namespace selvarin::py
