#include "bindings/py/gil.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace selvarin::py {
namespace {

// Set by the exit hook, for the rest of the process.
std::atomic<bool> g_exiting{false};
// The thread that ran the exit hook: stored before g_exiting is set, read only after it was
// seen set.
std::atomic<std::thread::id> g_exiting_thread{};
// Threads that passed the check of begin_entry and do not hold the lock yet. The hook waits
// until none is left, so that no thread is still on its way to the lock when CPython begins to
// end such threads.
std::atomic<std::size_t> g_entering{0};

// The child of a fork has only the forking thread, which holds the lock: the threads the count
// holds (waiting for the lock while os.fork held it) are not there, and the child's exit hook
// would wait for them for ever.
void forget_entering_in_child() { g_entering.store(0); }
[[maybe_unused]] const bool g_fork_handler_installed =
    pthread_atfork(nullptr, nullptr, &forget_entering_in_child) == 0;

// Counts the calling thread as on its way to the lock and tells whether it may go on; a
// thread that may not is not counted. The count is raised before the flag is read and the
// flag set before the count is read, all sequentially consistent, so that the hook sees every
// thread that did not see the flag.
bool begin_entry() noexcept {
  g_entering.fetch_add(1);
  if (g_exiting.load() && std::this_thread::get_id() != g_exiting_thread.load()) {
    g_entering.fetch_sub(1);
    return false;
  }
  return true;
}

// The thread counted by begin_entry holds the lock now.
void end_entry() noexcept { g_entering.fetch_sub(1); }

// Sleeps for the rest of the process. The thread holds no lock of ours here: the core call it
// made has returned.
[[noreturn]] void park() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// The exit hook, run by Python's atexit functions on the exiting thread with the lock held.
PyObject* mark_exit(PyObject*, PyObject*) {
  g_exiting_thread.store(std::this_thread::get_id());
  g_exiting.store(true);
  // A thread that passed the check before the flag was set waits for the lock: let it take
  // it while the interpreter is still whole, when taking it cannot end the thread.
  while (g_entering.load() != 0) {
    PyThreadState* state = PyEval_SaveThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PyEval_RestoreThread(state);
  }
  Py_RETURN_NONE;
}

PyMethodDef g_mark_exit = {"mark_exit", mark_exit, METH_NOARGS, nullptr};

}  // namespace

bool install_exit_hook() {
  // Once per process, also when an import failed after it and is tried again.
  static bool installed = false;
  if (installed) return true;
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  Ref hook = Ref::steal(PyCFunction_NewEx(&g_mark_exit, nullptr, nullptr));
  if (!hook) return false;
  Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
  installed = static_cast<bool>(done);
  return installed;
}

void restore_thread(PyThreadState* state) noexcept {
  if (!begin_entry()) park();
  PyEval_RestoreThread(state);
  end_entry();
}

std::optional<PyGILState_STATE> ensure_gil() noexcept {
  if (!begin_entry()) return std::nullopt;
  const PyGILState_STATE state = PyGILState_Ensure();
  end_entry();
  return state;
}

}  // namespace selvarin::py
