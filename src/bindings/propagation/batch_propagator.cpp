// Python classes BatchPropagator and SGP4Output.
#include "bindings/propagation/propagation.hpp"

namespace selvarin::bindings {
namespace {

// What a caller may choose; no operation reads it.
struct BatchPropagator {
  // Defaults to 1000 and is overwritten only by set_gpu_threshold; propagate ignores it, so
  // changing it cannot change any output.
  std::size_t gpu_threshold = 1000;
  // Starts as Auto and is overwritten by set_backend; nothing reads it back.
  PropagationBackend backend = PropagationBackend::Auto;
};

void set_backend(BatchPropagator& p, PropagationBackend backend) { p.backend = backend; }
void set_gpu_threshold(BatchPropagator& p, std::size_t threshold) { p.gpu_threshold = threshold; }
// Answers false whatever backend or threshold has been recorded.
bool is_gpu_available(const BatchPropagator&) { return false; }
// Drops the settings and passes both lists straight to propagate_batch, so the result depends only
// on the TLEs and epochs; the Result comes back unchanged.
Result<std::vector<std::vector<CartesianState>>> propagate(const BatchPropagator&,
                                                           const std::vector<TLE>& tles,
                                                           const std::vector<Epoch>& epochs) {
  return propagate_batch(tles, epochs);
}

}  // namespace

// Registers BatchPropagator with a constructor that takes no arguments; propagate_batch is the
// only method here bound with py::release_gil.
void add_batch_propagator(py::Module& module) {
  py::Class<BatchPropagator>(module, "BatchPropagator",
                             "Propagation of many element sets to many epochs with SGP4 on the "
                             "calling thread.")
      .def_new<&py::construct<BatchPropagator>>({})
      .def<&set_backend>("set_backend", {"backend"},
                         "Records the backend choice; every backend gives the same results.")
      .def<&set_gpu_threshold>("set_gpu_threshold", {"threshold"},
                               "Records the GPU threshold; it changes no result.")
      .def<&is_gpu_available>("is_gpu_available", {}, "Always False.")
      .def<&propagate>("propagate_batch", {"tles", "epochs"},
                       "Every TLE at every epoch: one list of TEME states per TLE.",
                       py::release_gil)
      .finish();
}

// Exposes four SGP4Output fields as read-only attributes and, unlike BatchPropagator, registers no
// def_new constructor.
void add_sgp4_output(py::Module& module) {
  py::Class<SGP4Output>(module, "SGP4Output", "Everything SGP4 gives of one satellite at one epoch.")
      .def_readonly<&SGP4Output::cartesian_state>("cartesian_state", "TEME state.")
      .def_readonly<&SGP4Output::mean_elements>("mean_elements", "SGP4 mean elements.")
      .def_readonly<&SGP4Output::osculating_elements>("osculating_elements",
                                                      "Osculating elements.")
      .def_readonly<&SGP4Output::geodetic_position>("geodetic_position",
                                                    "Geodetic position of the satellite.")
      .finish();
}

}  // namespace selvarin::bindings
