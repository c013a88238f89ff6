// Owned references and the signal that a Python exception is set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace selvarin::py {

// Thrown inside binding code when a Python exception is already set; the call's entry point
// returns NULL with it.
struct PythonError {};

// Returns `object`, or throws PythonError when it is NULL (a Python call failed).
inline PyObject* check(PyObject* object) {
  if (object == nullptr) throw PythonError{};
  return object;
}

// Throws PythonError when `status` reports a failed Python call (-1).
inline void check_status(int status) {
  if (status < 0) throw PythonError{};
}

// A strong reference, released when it goes out of scope.
class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }
  // A new reference returned by a Python call; throws PythonError when the call failed.
  static Ref checked(PyObject* object) { return Ref(check(object)); }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// A borrowed Python object passed to a binding function as it is.
struct Handle {
  PyObject* object;
};

inline Ref none() { return Ref::borrow(Py_None); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

}  // namespace selvarin::py
