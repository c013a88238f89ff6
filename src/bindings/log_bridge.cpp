#include "bindings/log_bridge.hpp"

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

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

// What tells whether a signal handler raised an exception: the C module's getsignal (signal's
// own is Python code, which turns the result into an enumeration), the signal numbers
// (valid_signals()) and the types of Python functions and methods. Taken once.
struct SignalHandlers {
  py::Ref getsignal;
  std::vector<py::Ref> numbers;
  py::Ref function_type;
  py::Ref method_type;
};
SignalHandlers* g_signal_handlers = nullptr;

// The code of `handler` when it is a Python function or method (a new reference), else null
// with no error pending.
py::Ref code_of_handler(const SignalHandlers& handlers, PyObject* handler) {
  py::Ref function = py::Ref::borrow(handler);
  if (Py_TYPE(handler) == reinterpret_cast<PyTypeObject*>(handlers.method_type.get())) {
    function = py::Ref::steal(PyObject_GetAttrString(handler, "__func__"));
  }
  if (!function ||
      Py_TYPE(function.get()) != reinterpret_cast<PyTypeObject*>(handlers.function_type.get())) {
    PyErr_Clear();
    return {};
  }
  py::Ref code = py::Ref::steal(PyObject_GetAttrString(function.get(), "__code__"));
  if (!code) PyErr_Clear();
  return code;
}

// Whether the traceback of `error` passes through the code of a Python function or method
// installed as a signal handler. It reads only C-level attributes of functions, methods,
// tracebacks and frames and calls only C functions, so no Python code runs meanwhile: no
// signal handler can run, and raise, inside the test. The traceback is not walked when no
// handler is Python code.
bool raised_by_signal_handler(PyObject* error) {
  const SignalHandlers& handlers = *g_signal_handlers;
  std::vector<py::Ref> codes;
  for (const py::Ref& number : handlers.numbers) {
    py::Ref handler = py::Ref::steal(
        PyObject_CallFunctionObjArgs(handlers.getsignal.get(), number.get(), nullptr));
    if (!handler) {
      PyErr_Clear();
      continue;
    }
    if (py::Ref code = code_of_handler(handlers, handler.get())) codes.push_back(std::move(code));
  }
  if (codes.empty()) return false;
  py::Ref traceback = py::Ref::steal(PyException_GetTraceback(error));
  while (traceback && traceback.get() != Py_None) {
    py::Ref frame = py::Ref::steal(PyObject_GetAttrString(traceback.get(), "tb_frame"));
    py::Ref code =
        frame ? py::Ref::steal(PyObject_GetAttrString(frame.get(), "f_code")) : py::Ref{};
    if (!code) break;
    for (const py::Ref& handler_code : codes) {
      if (handler_code.get() == code.get()) return true;
    }
    traceback = py::Ref::steal(PyObject_GetAttrString(traceback.get(), "tb_next"));
  }
  PyErr_Clear();
  return false;
}

// Whether a signal handler raised the pending exception, an Exception, which stays pending.
bool signal_handler_raised() {
  py::FetchedError error = py::FetchedError::take();
  const bool raised = raised_by_signal_handler(error.value);
  error.restore();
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

// Looks up what raised_by_signal_handler needs; throws PythonError when that fails.
SignalHandlers signal_handlers() {
  SignalHandlers handlers;
  py::Ref signal = py::Ref::checked(PyImport_ImportModule("_signal"));
  py::Ref valid = py::Ref::checked(PyObject_CallMethod(signal.get(), "valid_signals", nullptr));
  py::Ref numbers = py::Ref::checked(PySequence_List(valid.get()));
  py::check_status(PyList_Sort(numbers.get()));
  for (Py_ssize_t i = 0; i < PyList_Size(numbers.get()); ++i) {
    handlers.numbers.push_back(py::Ref::borrow(PyList_GetItem(numbers.get(), i)));
  }
  handlers.getsignal = py::Ref::checked(PyObject_GetAttrString(signal.get(), "getsignal"));
  py::Ref types = py::Ref::checked(PyImport_ImportModule("types"));
  handlers.function_type = py::Ref::checked(PyObject_GetAttrString(types.get(), "FunctionType"));
  handlers.method_type = py::Ref::checked(PyObject_GetAttrString(types.get(), "MethodType"));
  return handlers;
}

}  // namespace

void install_log_bridge() {
  py::Ref logging = py::Ref::steal(PyImport_ImportModule("logging"));
  if (!logging) py::raise(py::fault_type(), "The logging module cannot be imported");
  py::Ref get_logger = py::Ref::steal(PyObject_GetAttrString(logging.get(), "getLogger"));
  if (!get_logger) py::raise(py::fault_type(), "The logging module has no getLogger");
  if (g_get_logger == nullptr) g_get_logger = get_logger.release();
  if (g_signal_handlers == nullptr) g_signal_handlers = new SignalHandlers(signal_handlers());
  if (!log::install(&emit_to_python, log::Level::Debug, &python_wants)) {
    py::raise(py::fault_type(), "A logging bridge is already installed in this process");
  }
}

// Across a fork: the forking thread takes the map's lock before it (readers hold it only for a
// lookup, and the writer holds the interpreter lock, as os.fork does), the parent lets it go,
// and the child, which has none of the other threads that may have held it, starts it afresh
// (unlocking would not do: the child's thread is not the writer the lock recorded).
void lock_loggers_for_fork() { entries().mutex.lock(); }
void unlock_loggers_after_fork() { entries().mutex.unlock(); }
void restart_loggers_in_child() { new (&entries().mutex) std::shared_mutex; }

}  // namespace selvarin::bindings
