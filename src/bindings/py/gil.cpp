#include "bindings/py/gil.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace selvarin::py {
namespace {

// The interpreter the module was initialised in (there is only one: a second is refused).
PyInterpreterState* g_interpreter = nullptr;

// Set by the exit hook: no new thread state is made from then on.
std::atomic<bool> g_exit_begun{false};
// Threads making a thread state now. The hook waits until none is left, so that every state is
// made while the interpreter is whole.
std::atomic<std::size_t> g_making_states{0};

// The child of a fork has only the forking thread: the threads the count holds are not there.
void forget_makers_in_child() { g_making_states.store(0); }
[[maybe_unused]] const bool g_fork_handler_installed =
    pthread_atfork(nullptr, nullptr, &forget_makers_in_child) == 0;

// The state saved by the innermost ReleaseGil scope of this thread, null outside any.
thread_local PyThreadState* t_released = nullptr;
// The state made for a thread that had none (a worker of the pool), kept for its life.
thread_local PyThreadState* t_own = nullptr;

// A new thread state for the calling thread; null once the exit has begun. The count is raised
// before the flag is read and the flag set before the count is read, all sequentially
// consistent, so that the hook sees every thread that did not see the flag.
PyThreadState* make_thread_state() noexcept {
  g_making_states.fetch_add(1);
  PyThreadState* made = g_exit_begun.load() ? nullptr : PyThreadState_New(g_interpreter);
  g_making_states.fetch_sub(1);
  return made;
}

void take_back(PyThreadState* state) noexcept {
  call_python([state] { PyEval_RestoreThread(state); });
}

// The exit hook, run by Python's atexit functions on the exiting thread with the lock held.
PyObject* mark_exit(PyObject*, PyObject*) {
  g_exit_begun.store(true);
  // Making a state needs no interpreter lock; the hook gives it up while it waits all the same.
  while (g_making_states.load() != 0) {
    PyThreadState* state = PyEval_SaveThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PyEval_RestoreThread(state);
  }
  Py_RETURN_NONE;
}

PyMethodDef g_mark_exit = {"mark_exit", mark_exit, METH_NOARGS, nullptr};

}  // namespace

void park_thread() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

bool install_exit_hook() {
  // Once per process, also when an import failed after it and is tried again.
  static bool installed = false;
  if (installed) return true;
  g_interpreter = PyInterpreterState_Get();
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  Ref hook = Ref::steal(PyCFunction_NewEx(&g_mark_exit, nullptr, nullptr));
  if (!hook) return false;
  Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
  installed = static_cast<bool>(done);
  return installed;
}

ReleaseGil::ReleaseGil() noexcept : state_(PyEval_SaveThread()), outer_(t_released) {
  t_released = state_;
}

ReleaseGil::~ReleaseGil() {
  t_released = outer_;
  take_back(state_);
}

HoldGil::HoldGil() noexcept {
  // Once the interpreter finalises no thread but the finalising one may take the lock, and that
  // one runs no core work that logs.
  if (!Py_IsInitialized()) return;
  if (t_released != nullptr) {
    released_ = t_released;
    t_released = nullptr;  // Python code run meanwhile holds the lock
    take_back(released_);
    taken_ = Taken::Released;
  } else if (t_own != nullptr) {
    take_back(t_own);
    taken_ = Taken::Own;
  } else if (PyGILState_GetThisThreadState() != nullptr) {
    // A Python thread outside any ReleaseGil scope: it holds the lock.
    taken_ = Taken::AlreadyHeld;
  } else if ((t_own = make_thread_state()) != nullptr) {
    take_back(t_own);
    taken_ = Taken::Own;
  }
}

HoldGil::~HoldGil() {
  switch (taken_) {
    case Taken::Released:
      PyEval_SaveThread();
      t_released = released_;
      break;
    case Taken::Own:
      PyEval_SaveThread();
      break;
    case Taken::AlreadyHeld:
    case Taken::Nothing:
      break;
  }
}

}  // namespace selvarin::py
