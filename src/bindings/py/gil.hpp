// Releasing the interpreter lock around pure core work, and the call policies that say so in a
// declaration; taking the lock back, or never, once the interpreter has begun to exit.
#pragma once

#include <optional>

#include "bindings/py/object.hpp"

namespace selvarin::py {

// The interpreter's exit. Once CPython has begun to finalise (after its atexit functions ran),
// a thread other than the exiting one that takes the interpreter lock is ended with
// pthread_exit, whose forced unwind cannot pass the noexcept frames it meets in our code
// (the process aborts) and would otherwise run our destructors without the lock. So a hook
// run among the atexit functions marks the exit, and from then on a thread other than the
// exiting one never takes the lock: one that would take it back after a core call sleeps for
// the rest of the process instead (as CPython 3.14 itself parks such threads), and a log
// record that would need it is dropped. The exiting thread itself goes on as before.

// Registers the hook with Python's atexit. Returns false with the Python error set when that
// fails. Called once, by the module initialiser.
bool install_exit_hook();

// Takes the interpreter lock back for `state` (as PyEval_RestoreThread); on a thread other than
// the exiting one once the exit has begun, never returns.
void restore_thread(PyThreadState* state) noexcept;

// Takes the interpreter lock for a thread that may hold no thread state (as
// PyGILState_Ensure); gives nothing, taking nothing, on a thread other than the exiting one
// once the exit has begun.
std::optional<PyGILState_STATE> ensure_gil() noexcept;

// Releases the interpreter lock for its lifetime. While it is released the code in its scope
// must not touch any Python object, reference count or borrow flag: only core values that the
// binding converted beforehand.
class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { restore_thread(state_); }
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
