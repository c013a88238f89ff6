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
// (valid_signals()), the types of the callables that a handler's call looks through, and the
// ident of Python's main thread, where handlers run. Taken once.
struct SignalHandlers {
  py::Ref getsignal;
  std::vector<py::Ref> numbers;
  py::Ref function_type;
  py::Ref method_type;
  py::Ref staticmethod_type;
  py::Ref partial_type;
  py::Ref call_name;  // "__call__"
  unsigned long main_thread = 0;
  // The codes of the handlers when the marked binding call of the main thread wrote its first
  // record (mark_binding_call): a handler that a signal's run uninstalls (a one-shot one that
  // puts SIG_DFL back) still counts for the rest of the call.
  std::vector<py::Ref> codes_at_call;
};
SignalHandlers* g_signal_handlers = nullptr;

bool has_type(PyObject* object, const py::Ref& type) {
  return Py_TYPE(object) == reinterpret_cast<PyTypeObject*>(type.get());
}

// The attribute `name` of `object` (a new reference), else null with no error pending.
py::Ref attribute(PyObject* object, const char* name) {
  py::Ref value = py::Ref::steal(PyObject_GetAttrString(object, name));
  if (!value) PyErr_Clear();
  return value;
}

// The __call__ that the class of `object` defines, which a call of the object runs (a new
// reference), else null with no error pending. Only for an instance of a Python class whose
// metaclass is type: the class's __mro__ and each class's own __dict__ are then type's C-level
// attributes, and a string key's lookup in a class dictionary runs no Python code, so neither a
// descriptor's __get__ nor a __getattr__ runs.
py::Ref call_of_object(const SignalHandlers& handlers, PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  if ((PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) == 0 ||
      Py_TYPE(reinterpret_cast<PyObject*>(type)) != &PyType_Type) {
    return {};
  }
  py::Ref mro = attribute(reinterpret_cast<PyObject*>(type), "__mro__");
  if (!mro || !PyTuple_Check(mro.get())) return {};
  for (Py_ssize_t i = 0; i < PyTuple_Size(mro.get()); ++i) {
    py::Ref dict = attribute(PyTuple_GetItem(mro.get(), i), "__dict__");
    if (!dict) return {};
    py::Ref call = py::Ref::steal(PyObject_GetItem(dict.get(), handlers.call_name.get()));
    if (call) return call;
    PyErr_Clear();
  }
  return {};
}

// How many callables the search for a handler's code passes through. Wrappers seldom nest (a
// partial of a bound method is three deep), but a chain can loop: a class whose __call__ is an
// instance of itself.
constexpr int kHandlerDepth = 5;

// The code that a call of `handler` runs when it is Python code (a new reference), else null
// with no error pending: a function's own, looked for through a method's or staticmethod's
// __func__, a partial's func and a callable object's __call__. Each is a C-level attribute of
// its exact type, so no Python code runs.
py::Ref code_of_handler(const SignalHandlers& handlers, PyObject* handler) {
  py::Ref callable = py::Ref::borrow(handler);
  for (int depth = 0; callable && depth < kHandlerDepth; ++depth) {
    PyObject* object = callable.get();
    if (has_type(object, handlers.function_type)) return attribute(object, "__code__");
    if (has_type(object, handlers.method_type) || has_type(object, handlers.staticmethod_type)) {
      callable = attribute(object, "__func__");
    } else if (has_type(object, handlers.partial_type)) {
      callable = attribute(object, "func");
    } else {
      callable = call_of_object(handlers, object);
    }
  }
  return {};
}

// Appends the code of each installed handler that is Python code to `codes`.
void read_handler_codes(const SignalHandlers& handlers, std::vector<py::Ref>& codes) {
  for (const py::Ref& number : handlers.numbers) {
    py::Ref handler = py::Ref::steal(
        PyObject_CallFunctionObjArgs(handlers.getsignal.get(), number.get(), nullptr));
    if (!handler) {
      PyErr_Clear();
      continue;
    }
    if (py::Ref code = code_of_handler(handlers, handler.get())) codes.push_back(std::move(code));
  }
}

// Reads the handlers for the binding call running on the main thread, at its first record: a
// handler that uninstalls itself when its signal comes (a one-shot one) is then known when the
// record fails. Once per call: read for every record, they would cost a record about as much as
// its logging's failure does (bench/bench_log_records.py). Returns whether the call is marked.
bool read_handlers_for_call(const py::HoldGil& gil) {
  SignalHandlers& handlers = *g_signal_handlers;
  if (!gil.in_binding_call() || PyThread_get_thread_ident() != handlers.main_thread) {
    return false;
  }
  if (!py::binding_call_marked()) {
    handlers.codes_at_call.clear();
    read_handler_codes(handlers, handlers.codes_at_call);
    py::mark_binding_call();
  }
  return true;
}

// Whether the traceback of `error` passes through the code of a signal handler that is Python
// code: one installed now, or one installed when the marked call wrote its first record. It
// reads only C-level attributes of handlers, tracebacks and frames and calls only C functions,
// so no Python code runs meanwhile: no signal handler can run, and raise, inside the test. The
// traceback is not walked when no handler is Python code.
bool raised_by_signal_handler(PyObject* error) {
  const SignalHandlers& handlers = *g_signal_handlers;
  std::vector<py::Ref> codes;
  read_handler_codes(handlers, codes);
  const bool at_call = py::binding_call_marked() && !handlers.codes_at_call.empty();
  if (codes.empty() && !at_call) return false;
  auto is_handler_code = [&](PyObject* code) {
    for (const py::Ref& handler_code : codes) {
      if (handler_code.get() == code) return true;
    }
    if (!at_call) return false;
    for (const py::Ref& handler_code : handlers.codes_at_call) {
      if (handler_code.get() == code) return true;
    }
    return false;
  };
  py::Ref traceback = py::Ref::steal(PyException_GetTraceback(error));
  while (traceback && traceback.get() != Py_None) {
    py::Ref frame = py::Ref::steal(PyObject_GetAttrString(traceback.get(), "tb_frame"));
    py::Ref code =
        frame ? py::Ref::steal(PyObject_GetAttrString(frame.get(), "f_code")) : py::Ref{};
    if (!code) break;
    if (is_handler_code(code.get())) return true;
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
  // A call with an exception to raise writes no more records, as a Python loop stops at the
  // exception: no Python code runs for it, so a later signal's handler runs once it returns,
  // and raises there.
  if (py::defers_error()) return;

  const py::HoldGil gil;
  if (!gil) return;  // the interpreter is exiting: the record is dropped
  SavedError saved;
  py::CallerErrors caller;
  // Signal handlers that are due run first, so that what they raise is plainly theirs; the
  // record is then not written.
  if (py::call_python([] { return PyErr_CheckSignals(); }) != 0) {
    caller.keep();
    return;
  }
  const bool marked = read_handlers_for_call(gil);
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
  // A call into the package from the logging code took the mark away as it returned; the
  // handlers read stay this call's.
  if (marked) py::mark_binding_call();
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
  py::Ref builtins = py::Ref::checked(PyImport_ImportModule("builtins"));
  handlers.staticmethod_type =
      py::Ref::checked(PyObject_GetAttrString(builtins.get(), "staticmethod"));
  py::Ref functools = py::Ref::checked(PyImport_ImportModule("functools"));
  handlers.partial_type = py::Ref::checked(PyObject_GetAttrString(functools.get(), "partial"));
  handlers.call_name = py::Ref::checked(PyUnicode_InternFromString("__call__"));
  py::Ref threading = py::Ref::checked(PyImport_ImportModule("threading"));
  py::Ref main = py::Ref::checked(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  py::Ref ident = py::Ref::checked(PyObject_GetAttrString(main.get(), "ident"));
  handlers.main_thread = PyLong_AsUnsignedLong(ident.get());
  if (PyErr_Occurred()) throw py::PythonError{};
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
