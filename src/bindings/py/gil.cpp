#include "bindings/py/gil.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "support/pool.hpp"

namespace selvarin::py {
namespace {

// The interpreter the module was initialised in (there is only one: a second is refused).
PyInterpreterState* g_interpreter = nullptr;

// Set by the exit hook: from then on a thread state is made only while a build of the pool
// lets its workers make theirs (a state window, below).
std::atomic<bool> g_exit_begun{false};
// Threads making a thread state now, and builds of the pool that began before the exit did.
// The hook waits until neither is left, so that every state is made while the interpreter is
// whole.
std::atomic<std::size_t> g_making_states{0};
std::atomic<std::size_t> g_early_builds{0};
// Open state windows: while one is open, something keeps finalisation from beginning (the
// exit hook waiting for an early build, or the lock held by the thread that builds the pool),
// and a thread state may be made whatever the exit flag says.
std::atomic<std::size_t> g_state_windows{0};

// The state saved by the innermost ReleaseGil scope of this thread, null outside any, and
// whether that scope released the lock while the interpreter finalised (which only the
// finalising thread can do).
thread_local PyThreadState* t_released = nullptr;
thread_local bool t_released_finalising = false;
// Whether the thread holds the lock through a HoldGil scope (and no ReleaseGil scope inside
// it has released it since: that one's state is then in t_released).
thread_local bool t_holding = false;
// Whether the thread is a worker of the pool: marked when the pool starts it. A thread that
// joins the pool's work later (the pool's library shares its threads with other pools) is one
// while it runs a parallel step.
thread_local bool t_pool_worker = false;
// The state made for a worker of the pool, kept for its life.
thread_local PyThreadState* t_own = nullptr;

bool is_pool_worker() noexcept { return t_pool_worker || pool::in_parallel_step(); }

// Once the interpreter has begun to finalise: whether this thread is the finalising one, the
// only one that still holds the lock or releases it. Every other thread that runs our code then
// released the lock before (a daemon thread inside a call) or never held it (a worker).
bool is_finalising_thread() noexcept {
  return !is_pool_worker() && (t_released == nullptr || t_released_finalising);
}

// A new thread state for the calling thread; null once the exit has begun, outside a state
// window. The count is raised before the flags are read and they are changed before the count
// is read, all sequentially consistent, so that whoever waits for the count sees every thread
// that read the flags before the change.
PyThreadState* make_thread_state() noexcept {
  g_making_states.fetch_add(1);
  const bool allowed = g_state_windows.load() != 0 || !g_exit_begun.load();
  PyThreadState* made = allowed ? PyThreadState_New(g_interpreter) : nullptr;
  g_making_states.fetch_sub(1);
  return made;
}

// Opens a state window for its lifetime; closing it waits for the states being made.
class StateWindow {
 public:
  StateWindow() noexcept { g_state_windows.fetch_add(1); }
  ~StateWindow() {
    g_state_windows.fetch_sub(1);
    while (g_making_states.load() != 0) std::this_thread::yield();
  }
  StateWindow(const StateWindow&) = delete;
  StateWindow& operator=(const StateWindow&) = delete;
};

// Counts a build of the pool that began before the exit, for its lifetime.
class EarlyBuild {
 public:
  EarlyBuild() noexcept { g_early_builds.fetch_add(1); }
  ~EarlyBuild() { g_early_builds.fetch_sub(1); }
  EarlyBuild(const EarlyBuild&) = delete;
  EarlyBuild& operator=(const EarlyBuild&) = delete;
};

void make_worker_state() noexcept {
  if (t_own == nullptr) t_own = make_thread_state();
}

// The worker hook: marks a thread of the pool as it starts and makes its state.
void start_worker() noexcept {
  t_pool_worker = true;
  make_worker_state();
}

// Whether this thread may enter the pool's library. Once the interpreter finalises, the exit
// that follows tears the library down: a thread that would enter it then (a daemon thread
// inside a call, a worker taking its next range) stops here for the rest of the process, as a
// pure-Python daemon thread stops when it next needs the lock. The finalising thread runs pool
// work on its own.
bool may_enter_pool() noexcept {
  if (Py_IsInitialized()) return true;
  if (is_finalising_thread()) return false;
  park_thread();
}

// Builds the worker pool (`start`) so that each worker makes its thread state as it starts,
// inside a state window. Before the exit begins, the exit hook waits for the build. After it,
// this thread takes the lock for the build: no thread but the finalising one holds it once
// finalisation has begun. A thread that cannot take it then stops in may_enter_pool, but the
// finalising thread, whose workers make no state.
void build_pool(void (*start)(void*), void* context) {
  {
    const EarlyBuild early;
    if (!g_exit_begun.load()) {
      const StateWindow window;
      return start(context);
    }
  }
  const HoldGil gil;
  if (gil) {
    const StateWindow window;
    return start(context);
  }
  (void)may_enter_pool();
  start(context);
}

void take_back(PyThreadState* state) noexcept {
  call_python([state] { PyEval_RestoreThread(state); });
}

// The exit hook, run by Python's atexit functions on the exiting thread with the lock held.
PyObject* mark_exit(PyObject*, PyObject*) {
  g_exit_begun.store(true);
  // Neither needs the interpreter lock; the hook gives it up while it waits all the same.
  while (g_making_states.load() != 0 || g_early_builds.load() != 0) {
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
  if (installed) pool::set_thread_hooks({&build_pool, &start_worker, &may_enter_pool});
  return installed;
}

void forget_state_makers_in_child() noexcept {
  g_making_states.store(0);
  g_early_builds.store(0);
  g_state_windows.store(0);
}

ReleaseGil::ReleaseGil() noexcept
    : state_(PyEval_SaveThread()), outer_(t_released), outer_finalising_(t_released_finalising) {
  t_released = state_;
  t_released_finalising = !Py_IsInitialized();
}

ReleaseGil::~ReleaseGil() {
  t_released = outer_;
  t_released_finalising = outer_finalising_;
  take_back(state_);
}

HoldGil::HoldGil() noexcept : outer_holding_(t_holding) {
  // Once the interpreter finalises no thread but the finalising one may take the lock, and that
  // one runs no core work that logs.
  if (!Py_IsInitialized()) return;
  if (t_released != nullptr) {
    released_ = t_released;
    t_released = nullptr;  // Python code run meanwhile holds the lock
    take_back(released_);
    taken_ = Taken::Released;
  } else if (t_holding) {
    taken_ = Taken::AlreadyHeld;
  } else if (is_pool_worker()) {
    // A worker of the pool, which holds the lock only inside a HoldGil scope, with a state of
    // its own: one that another extension gave the thread (the pool's library shares its
    // threads with other pools) says nothing of the lock.
    make_worker_state();
    if (t_own == nullptr) return;
    take_back(t_own);
    taken_ = Taken::Own;
  } else if (PyGILState_GetThisThreadState() != nullptr) {
    // A thread in a binding call: it holds the lock. (A thread that Python never knew, and
    // that runs no binding call, gets nothing.)
    taken_ = Taken::AlreadyHeld;
  } else {
    return;
  }
  t_holding = true;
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
  t_holding = outer_holding_;
}

}  // namespace selvarin::py
