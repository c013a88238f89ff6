// Modules: the extension module and its submodules, each with an `__all__` that lists what was
// added, in the order of adding.
#pragma once

#include <initializer_list>
#include <string>

#include "bindings/py/function.hpp"
#include "bindings/py/object.hpp"

namespace selvarin::py {

class Module {
 public:
  // Wraps the extension module `module` (borrowed), named `qualified_name` for its types.
  Module(PyObject* module, std::string qualified_name);

  // Creates the submodule `name` of `parent`, with an empty `__all__`.
  static Module submodule(Module& parent, const char* name);

  PyObject* get() const noexcept { return module_.get(); }
  const std::string& qualified_name() const noexcept { return qualified_name_; }

  // Adds `object` under `name` and appends the name to `__all__`.
  void add(const char* name, Ref object);

  // Adds the module function `name`: F takes only the Python arguments.
  template <auto F>
  void def(const char* name, std::initializer_list<const char*> params, const char* doc);

  // Enters the submodule in sys.modules under its dotted name, by running
  // "import sys; sys.modules['<dotted name>'] = <name>", then adds it to its parent.
  void finish();

 private:
  Module(Ref module, std::string qualified_name, std::string name, Module* parent);
  void add_function(PyMethodDef* definition);

  Ref module_;
  std::string qualified_name_;
  std::string name_;
  Module* parent_ = nullptr;
};

template <auto F>
void Module::def(const char* name, std::initializer_list<const char*> params, const char* doc) {
  const Signature* signature = detail::declare_signature<F, false>(name, params);
  // Function objects keep a pointer to their definition for their whole life.
  add_function(new PyMethodDef{name,
                               reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                   &detail::static_entry<F, false>)),
                               METH_VARARGS | METH_KEYWORDS,
                               signed_doc(name, *signature, false, doc)});
}

}  // namespace selvarin::py
