// Releasing the interpreter lock around pure core work, and the call policies that say so in a
// declaration.
#pragma once

#include "bindings/py/object.hpp"

namespace selvarin::py {

// Releases the interpreter lock for its lifetime. While it is released the code in its scope
// must not touch any Python object, reference count or borrow flag: only core values that the
// binding converted beforehand.
class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

// Call policies, given after the doc of a method declaration:
//
//   .def<&get_proximity_report>("get_proximity_report", {...}, "doc", py::release_gil)
//
// keep_gil_t (the default): the core call runs with the interpreter lock held.
// release_gil_t: the arguments are converted and borrowed, the lock is released for the core
// call alone and taken back before its result is converted, so other Python threads run
// meanwhile. The borrow flags stay set throughout, so those threads meet "Already borrowed" on
// the objects the call holds.
struct keep_gil_t {};
struct release_gil_t {};
inline constexpr release_gil_t release_gil{};

}  // namespace selvarin::py
