// The interpreter lock: releasing it around pure core work, taking it from any thread for the
// Python code the core calls back (the log bridge), and the call policies that say so in a
// declaration. Also what happens to our threads when the interpreter exits.
#pragma once

#include <cxxabi.h>

#include "bindings/py/object.hpp"

namespace selvarin::py {

// The interpreter's exit. Until CPython begins to finalise, after its atexit functions, every
// thread takes and gives back the lock as usual. From then on CPython ends any thread but the
// finalising one that takes the lock, with pthread_exit. Its forced unwind would run our
// destructors without the lock and abort in the catch-all handlers and noexcept frames it meets
// (ours and the pool's). So every call into CPython that may take the lock back or run Python
// code goes through call_python, where the unwind stops: the thread sleeps there until the
// process ends, gone to Python as a pure-Python daemon thread would be.

// Sleeps for the rest of the process.
[[noreturn]] void park_thread() noexcept;

// Runs `call`, a call into CPython, and returns its result; when CPython ends the thread inside
// it, parks the thread instead. The unwind stops here, so `call` must hold nothing with a
// destructor, and the frames around it are never unwound.
template <class Call>
auto call_python(Call&& call) noexcept -> decltype(call()) {
  try {
    return call();
  } catch (abi::__forced_unwind&) {
    park_thread();
  }
}

// Records the interpreter, registers the exit hook with Python's atexit and gives the worker
// pool its hooks: each worker is marked and makes its thread state when the pool is built, and
// no thread but the finalising one enters the pool once the interpreter finalises. Returns
// false with the Python error set when that fails. Called once, by the module initialiser.
bool install_exit_hook();

// The fork handler of the exit's bookkeeping, for the child: the threads counted as making
// states or building the pool are not there.
void forget_state_makers_in_child() noexcept;

// Releases the interpreter lock for its lifetime. While it is released the code in its scope
// must not touch any Python object, reference count or borrow flag: only core values that the
// binding converted beforehand. The thread's saved state is what HoldGil takes back on it.
class ReleaseGil {
 public:
  ReleaseGil() noexcept;
  ~ReleaseGil();
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
  PyThreadState* outer_;    // the released state of an enclosing scope on this thread, if any
  bool outer_finalising_;  // whether that scope released it while the interpreter finalised
};

// Holds the interpreter lock for its lifetime, on any thread, also inside another HoldGil
// scope: a thread in a binding call (which holds it), one inside a ReleaseGil scope, or a
// worker of the pool (marked as the pool starts it, or running a parallel step: the kinds of
// thread are listed in bindings/threads.hpp). A worker takes the lock with a thread state of
// its own, made when the pool is built (or the first time, for a thread that joins the pool
// later) and kept for its life (a worker ended at exit leaves it to the interpreter, as a
// daemon thread does). It holds nothing, and converts to false, when the interpreter is
// finalising, or when a worker without a state asks once the exit has begun: from the atexit
// hook on, a new thread state could be made while the interpreter is torn down.
class HoldGil {
 public:
  HoldGil() noexcept;
  ~HoldGil();
  HoldGil(const HoldGil&) = delete;
  HoldGil& operator=(const HoldGil&) = delete;
  explicit operator bool() const noexcept { return taken_ != Taken::Nothing; }
  // Whether the thread runs a binding call (it held the lock, or a ReleaseGil scope released
  // it), not only pool work.
  bool in_binding_call() const noexcept {
    return taken_ == Taken::AlreadyHeld || taken_ == Taken::Released;
  }

 private:
  enum class Taken { Nothing, AlreadyHeld, Released, Own };
  Taken taken_ = Taken::Nothing;
  bool outer_holding_;                 // whether an enclosing HoldGil scope held the lock
  PyThreadState* released_ = nullptr;  // the ReleaseGil state taken back, for Taken::Released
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
