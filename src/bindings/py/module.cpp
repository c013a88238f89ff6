/*
 * Wraps a Python module object so that every name added to it is also listed in its `__all__`, in
 * the order of adding. Each constructor gives the module a new empty `__all__`. `add` sets the
 * attribute and then appends the name, and `add_function` builds a function object on top of
 * `add`. `finish` registers a submodule in sys.modules by running a statement with `__main__`'s
 * globals and the module bound as a local, then moves the module into its parent. After that the
 * wrapper holds nothing, so everything must be added before `finish`.
 */
#include "bindings/py/module.hpp"

#include "bindings/py/errors.hpp"

namespace selvarin::py {
namespace {

// Runs the Python code `source` with `globals` and `locals`; null with the error pending when it
// fails.
Ref run_code(const char* source, const char* filename, PyObject* globals, PyObject* locals) {
  // Py_file_input compiles the text as a sequence of statements, so "import sys; ..." compiles. A
  // compile failure returns null with the error set, which reaches the caller as an empty Ref.
  Ref code = Ref::steal(Py_CompileString(source, filename, Py_file_input));
  if (!code) return Ref{};
  // The result is None on success, or null with the exception still pending; callers only test
  // whether the Ref is empty.
  return Ref::steal(PyEval_EvalCode(code.get(), globals, locals));
}

// Runs one statement with `locals` and the globals of __main__.
Ref run_statement(const std::string& statement, PyObject* locals) {
  // PyImport_AddModule hands back a borrowed reference, so it is not wrapped in a Ref and not
  // released.
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  if (main == nullptr) return Ref{};
  return run_code(statement.c_str(), "<string>", PyModule_GetDict(main), locals);
}

}  // namespace

Module::Module(PyObject* module, std::string qualified_name)
    : module_(Ref::borrow(module)), qualified_name_(std::move(qualified_name)) {
  // Any `__all__` the module already had is replaced by this empty list.
  Ref all = Ref::checked(PyList_New(0));
  check_status(PyObject_SetAttrString(module_.get(), "__all__", all.get()));
}

Module::Module(Ref module, std::string qualified_name, std::string name, Module* parent)
    : module_(std::move(module)),
      qualified_name_(std::move(qualified_name)),
      name_(std::move(name)),
      parent_(parent) {
  Ref all = Ref::checked(PyList_New(0));
  check_status(PyObject_SetAttrString(module_.get(), "__all__", all.get()));
}

Module Module::submodule(Module& parent, const char* name) {
  // The dotted name is the parent's qualified name, a dot and `name`, e.g. "pkg" and "time" give
  // "pkg.time". The parent is kept by pointer and must still exist when `finish` runs.
  return Module(Ref::checked(PyModule_New(name)), parent.qualified_name_ + "." + name, name,
                &parent);
}

void Module::add(const char* name, Ref object) {
  check_status(PyObject_SetAttrString(module_.get(), name, object.get()));
  // `__all__` is fetched again on every add, so the name goes into whatever list the attribute
  // holds at that moment. If this step fails, the attribute set just above stays set but unlisted.
  Ref all = Ref::checked(PyObject_GetAttrString(module_.get(), "__all__"));
  Ref text = Ref::checked(PyUnicode_FromString(name));
  check_status(PyList_Append(all.get(), text.get()));
}

void Module::add_function(PyMethodDef* definition) {
  Ref module_name = Ref::checked(PyUnicode_FromString(qualified_name_.c_str()));
  // The function gets no self. The qualified name is passed as its module, and the definition must
  // outlive the function object.
  Ref function = Ref::checked(PyCFunction_NewEx(definition, nullptr, module_name.get()));
  add(definition->ml_name, std::move(function));
}

void Module::finish() {
  // `name_` goes into the statement unquoted, as a Python name that resolves to the local bound
  // below. For "pkg.time" and "time" the statement is "import sys; sys.modules['pkg.time'] =
  // time".
  const std::string statement =
      "import sys; sys.modules['" + qualified_name_ + "'] = " + name_;
  Ref locals = Ref::checked(PyDict_New());
  check_status(PyDict_SetItemString(locals.get(), name_.c_str(), module_.get()));
  if (!run_statement(statement, locals.get())) {
    // PyErr_Print writes the pending error to stderr and clears it, so the fault raised below
    // starts from a clean error state.
    PyErr_Print();
    // The fault names the statement; should the flush fail too, its error becomes the fault's
    // context.
    run_statement("import sys; sys.stderr.flush()", locals.get());
    raise_with_context(fault_type(), statement);
  }
  // Moves the reference into the parent, which leaves `module_` empty. Only a module made by
  // `submodule` has a `parent_` to receive it.
  parent_->add(name_.c_str(), std::move(module_));
}

}  // namespace selvarin::py
