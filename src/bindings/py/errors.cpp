#include "bindings/py/errors.hpp"

#include <array>
#include <new>

namespace selvarin::py {
namespace {

PyObject* g_fault = nullptr;
std::array<PyObject*, kErrorKindCount> g_exception_of_kind{};

}  // namespace

bool init_errors() {
  if (g_fault != nullptr) return true;
  g_fault = PyErr_NewExceptionWithDoc(
      "selvarin.Fault",
      "An internal fault of selvarin: a broken invariant or an expected value that is missing.",
      PyExc_BaseException, nullptr);
  if (g_fault == nullptr) return false;
  g_exception_of_kind = {
      PyExc_ValueError,           // ErrorKind::Value
      PyExc_RuntimeError,         // ErrorKind::Runtime
      PyExc_KeyError,             // ErrorKind::Key
      PyExc_TypeError,            // ErrorKind::Type
      PyExc_NotImplementedError,  // ErrorKind::NotImplemented
      g_fault,                    // ErrorKind::Fault
      PyExc_MemoryError,          // ErrorKind::Memory
  };
  return true;
}

PyObject* fault_type() { return g_fault; }

void set_error(const Error& error) {
  PyObject* type = g_exception_of_kind[static_cast<std::size_t>(error.kind)];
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

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) PyErr_SetString(g_fault, kGenericFaultText);
  } catch (const Exception& e) {
    set_error(e.error());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(g_fault, *e.what() ? e.what() : kGenericFaultText);
  } catch (...) {
    PyErr_SetString(g_fault, kGenericFaultText);
  }
}

}  // namespace selvarin::py
