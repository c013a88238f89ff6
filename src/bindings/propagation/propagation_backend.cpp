// Python class PropagationBackend: the backend choice a caller may pass; it changes no result.
#include "bindings/propagation/propagation.hpp"

namespace selvarin::bindings {
namespace {

std::string repr(const PropagationBackend& backend) {
  return backend == PropagationBackend::Cpu ? "PropagationBackend.Cpu" : "PropagationBackend.Auto";
}

int to_int(const PropagationBackend& backend) { return static_cast<int>(backend); }

}  // namespace

void add_propagation_backend(py::Module& module) {
  py::Class<PropagationBackend>(module, "PropagationBackend",
                                "The propagation backend: Auto or Cpu. Every backend gives the "
                                "same results.")
      .def_attribute("Auto", PropagationBackend::Auto)
      .def_attribute("Cpu", PropagationBackend::Cpu)
      .def_repr<&repr>()
      .def_unary<Py_nb_int, &to_int>()
      .finish();
}

}  // namespace selvarin::bindings
