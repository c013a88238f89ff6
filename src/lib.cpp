// The extension module's entry: the engine's load-time set-up and PyInit__selvarin.
#include "bindings/py/py.hpp"
#include "bindings/register.hpp"
#include "bindings/threads.hpp"
#include "saal/src/lib.hpp"

namespace {

// Runs when the dynamic loader loads the extension, before Python initialises it. A failure
// cannot be raised here; it is kept and reported by the module initialiser.
[[gnu::constructor]] void initialize_engine() { saal::initialize(); }

// m_size 0 rather than -1: Python then calls the initialiser again on a re-import instead of
// copying the first module's dictionary, so the initialiser can hand back the one module.
PyModuleDef g_module_definition = {
    PyModuleDef_HEAD_INIT, "_selvarin", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The module of the first successful initialisation.
PyObject* g_module = nullptr;

// The main interpreter's identifier: the first interpreter of the process gets 0.
constexpr std::int64_t kMainInterpreter = 0;

PyObject* initialize_module() {
  using namespace selvarin;
  // The worker pool's threads and the module's process-wide state (its exit hook, the log
  // bridge's loggers) belong to one interpreter, which lives as long as the process: the main
  // one. Refused before anything is recorded, so that the main interpreter can still import it.
  if (PyInterpreterState_GetID(PyInterpreterState_Get()) != kMainInterpreter) {
    PyErr_SetString(PyExc_ImportError,
                    "selvarin._selvarin can be imported only in the main interpreter: its "
                    "worker pool's threads belong to that interpreter, which outlives the others");
    return nullptr;
  }
  if (g_module != nullptr) {
    Py_INCREF(g_module);
    return g_module;
  }
  if (!py::init_errors() || !py::install_exit_hook()) return nullptr;
  bindings::install_fork_handlers();
  if (const auto& failure = saal::initialization_error()) {
    PyErr_SetString(py::fault_type(), failure->c_str());
    return nullptr;
  }
  return py::translate([&] {
    py::Ref module = py::Ref::checked(PyModule_Create(&g_module_definition));
    py::Module wrapped(module.get(), "selvarin._selvarin");
    bindings::register_bindings(wrapped);
    // Not part of __all__: the package exposes it as selvarin.Fault.
    py::check_status(PyObject_SetAttrString(module.get(), "Fault", py::fault_type()));
    g_module = module.get();
    Py_INCREF(g_module);
    return module.release();
  });
}

}  // namespace

PyMODINIT_FUNC PyInit__selvarin() { return initialize_module(); }
