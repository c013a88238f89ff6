#include "bindings/log_bridge.hpp"

#include <pthread.h>

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>

#include "bindings/py/py.hpp"
#include "support/log.hpp"

namespace selvarin::bindings {
namespace {

// The Python levels a record can have, in the order of Entry::enabled.
constexpr std::array<log::Level, 4> kLevels = {log::Level::Debug, log::Level::Info,
                                               log::Level::Warning, log::Level::Error};

struct Entry {
  PyObject* logger;  // strong reference, kept for the life of the process
  std::array<bool, kLevels.size()> enabled;
};

// The cached loggers. Made once and never destroyed: the workers of a call that still runs
// while the process exits may look a logger up after the exit-time destructors have run.
struct Entries {
  std::shared_mutex mutex;
  std::map<std::string, Entry, std::less<>> map;
};
Entries& entries() {
  static Entries& instance = *new Entries;
  return instance;
}

// Across a fork: the forking thread takes the map's lock before it (readers hold it only for a
// lookup, and the writer holds the interpreter lock, as os.fork does), the parent lets it go,
// and the child, which has none of the other threads that may have held it, starts it afresh
// (unlocking would not do: the child's thread is not the writer the lock recorded).
void take_entries_for_fork() { entries().mutex.lock(); }
void release_entries_after_fork() { entries().mutex.unlock(); }
void restart_entries_in_child() { new (&entries().mutex) std::shared_mutex; }

PyObject* g_get_logger = nullptr;  // logging.getLogger

std::size_t level_index(log::Level level) {
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    if (kLevels[i] == level) return i;
  }
  return kLevels.size();
}

std::string logger_name(std::string_view target) {
  std::string name;
  name.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target.compare(i, 2, "::") == 0) {
      name.push_back('.');
      ++i;
    } else {
      name.push_back(target[i]);
    }
  }
  return name;
}

const Entry* find_entry(std::string_view target) {
  Entries& cached = entries();
  std::shared_lock lock(cached.mutex);
  auto it = cached.map.find(target);
  return it == cached.map.end() ? nullptr : &it->second;
}

// Looks the logger up and caches it; the caller holds the interpreter lock. The map lock is
// taken only while the interpreter lock is held, and never the other way round. Null, with the
// Python error pending, when the lookup fails.
const Entry* create_entry(std::string_view target) {
  if (const Entry* entry = find_entry(target)) return entry;
  const std::string name = logger_name(target);
  py::Ref logger = py::Ref::steal(
      py::call_python([&] { return PyObject_CallFunction(g_get_logger, "s", name.c_str()); }));
  if (!logger) return nullptr;
  Entry entry{nullptr, {}};
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    py::Ref on = py::Ref::steal(py::call_python([&] {
      return PyObject_CallMethod(logger.get(), "isEnabledFor", "i", static_cast<int>(kLevels[i]));
    }));
    if (!on) return nullptr;
    entry.enabled[i] = PyObject_IsTrue(on.get()) == 1;
  }
  entry.logger = logger.release();
  Entries& cached = entries();
  std::unique_lock lock(cached.mutex);
  return &cached.map.emplace(std::string(target), entry).first->second;
}

// Keeps the calling thread's pending Python exception aside while a record is emitted.
class SavedError {
 public:
  SavedError() noexcept : saved_(py::FetchedError::take()) {}
  ~SavedError() { saved_.restore(); }
  SavedError(const SavedError&) = delete;
  SavedError& operator=(const SavedError&) = delete;

 private:
  py::FetchedError saved_;
};

// Tells whether an exception was raised by a signal handler that ran inside Python code of the
// bridge: its traceback passes through the code of a function or method installed as a handler.
PyObject* g_raised_by_signal_handler = nullptr;
constexpr const char* kRaisedBySignalHandler = R"(
def raised_by_signal_handler(error):
    import signal
    handlers = {getattr(getattr(handler, "__func__", handler), "__code__", None)
                for handler in map(signal.getsignal, signal.valid_signals())}
    traceback = error.__traceback__
    while traceback is not None:
        if traceback.tb_frame.f_code in handlers:
            return True
        traceback = traceback.tb_next
    return False
)";

// Whether a signal handler raised the pending exception, an Exception, which stays pending.
// When a signal interrupts the test itself, what its handler raised is pending instead.
bool signal_handler_raised() {
  py::FetchedError error = py::FetchedError::take();
  PyObject* answer = py::call_python([&] {
    return PyObject_CallFunctionObjArgs(g_raised_by_signal_handler, error.value, nullptr);
  });
  if (answer == nullptr && !PyErr_ExceptionMatches(PyExc_Exception)) {
    error.drop();
    return true;
  }
  if (answer == nullptr) py::drop_error();
  error.restore();
  const bool raised = answer == Py_True;
  Py_XDECREF(answer);
  return raised;
}

// Settles the pending exception of a failed Python call of the bridge. One that a signal
// handler raised belongs to the caller and is kept for it: Ctrl-C's KeyboardInterrupt, or
// whatever the handler raised. Any other is a failure of logging, which never becomes the
// failure of the operation that logged, and is dropped. An exception that is not an Exception
// (KeyboardInterrupt, SystemExit) never counts as a failure of logging: it stops the program,
// as in Python code.
void settle_failure(py::CallerErrors& caller, const py::HoldGil& gil) {
  // On a worker of the pool, which no signal handler runs on and no binding call could raise it
  // on, every exception is logging's.
  if (gil.in_binding_call() &&
      (!PyErr_ExceptionMatches(PyExc_Exception) || signal_handler_raised())) {
    caller.keep();
  } else {
    py::drop_error();
  }
}

void emit_to_python(std::string_view target, log::Level level, std::string_view message) {
  const std::size_t index = level_index(level);
  if (index == kLevels.size()) return;
  const Entry* entry = find_entry(target);
  if (entry != nullptr && !entry->enabled[index]) return;  // no interpreter lock needed

  const py::HoldGil gil;
  if (!gil) return;  // the interpreter is exiting: the record is dropped
  SavedError saved;
  py::CallerErrors caller;
  // Signal handlers that are due run first, so that what they raise is plainly theirs.
  if (py::call_python([] { return PyErr_CheckSignals(); }) != 0) caller.keep();
  if (entry == nullptr) entry = create_entry(target);
  if (entry != nullptr && entry->enabled[index]) {
    py::Ref text = py::Ref::steal(PyUnicode_DecodeUTF8(
        message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) {
      py::Ref done = py::Ref::steal(py::call_python([&] {
        return PyObject_CallMethod(entry->logger, "log", "iO", static_cast<int>(level),
                                   text.get());
      }));
    }
  }
  if (PyErr_Occurred()) settle_failure(caller, gil);
}

// Whether the cached logger of `target` is enabled for `level`, without the interpreter lock.
// A logger not looked up yet counts as enabled: its first record looks it up.
bool python_wants(std::string_view target, log::Level level) {
  const std::size_t index = level_index(level);
  if (index == kLevels.size()) return false;
  const Entry* entry = find_entry(target);
  return entry == nullptr || entry->enabled[index];
}

}  // namespace

void install_log_bridge() {
  py::Ref logging = py::Ref::steal(PyImport_ImportModule("logging"));
  if (!logging) py::raise(py::fault_type(), "The logging module cannot be imported");
  py::Ref get_logger = py::Ref::steal(PyObject_GetAttrString(logging.get(), "getLogger"));
  if (!get_logger) py::raise(py::fault_type(), "The logging module has no getLogger");
  if (g_get_logger == nullptr) g_get_logger = get_logger.release();
  if (g_raised_by_signal_handler == nullptr) {
    g_raised_by_signal_handler = py::define_function(kRaisedBySignalHandler,
                                                     "raised_by_signal_handler").release();
  }
  if (!log::install(&emit_to_python, log::Level::Debug, &python_wants)) {
    py::raise(py::fault_type(), "A logging bridge is already installed in this process");
  }
  pthread_atfork(&take_entries_for_fork, &release_entries_after_fork, &restart_entries_in_child);
}

}  // namespace selvarin::bindings
