// Python class BatchLeastSquares: the weighted least-squares orbit fit of one satellite.
#include "bindings/estimation/estimation.hpp"
#include "estimation/batch_least_squares.hpp"

namespace selvarin::bindings {

// Registers BatchLeastSquares, built by B::create from observations and an a priori satellite.
// Settings are properties whose writes go through set_ methods, which is how a change to the
// observations, the a priori or an estimation option restarts the fit. solve runs with the
// interpreter lock released. Calls need this order: configure, solve, then read results.
// iteration_count, converged and weighted_rms describe the last solve, while rms, residuals and
// covariance come from get_ methods evaluated against the current estimate.
void add_batch_least_squares(py::Module& module) {
  using B = BatchLeastSquares;
  // a_priori has a setter and no getter, so the a priori cannot be read back. observations and
  // current_estimate hand back copies, so changing them in Python leaves the fit unchanged. After
  // a write that restarts the fit, results mean something again only after the next solve.
  py::Class<B>(module, "BatchLeastSquares",
               "A weighted batch least-squares fit of a satellite's TLE to observations, "
               "starting from a copy of the a priori satellite (its current estimate has the "
               "a priori's id until the first reset). Estimates the six equinoctial elements "
               "at the epoch of the latest observation, then the drag and SRP coefficients "
               "when asked. Writing observations, a_priori, estimate_drag, estimate_srp or "
               "output_type restarts the fit from the a priori.")
      .def_new<&B::create>({"obs", "a_priori"})
      .def<&B::solve>("solve", {},
                      "Iterates until the weighted RMS changes by less than 0.001 or "
                      "max_iterations have run; the current estimate then holds the result. "
                      "Runs on the worker pool with the interpreter lock released. Raises "
                      "RuntimeError with the fit's error text.",
                      py::release_gil)
      .def_readwrite<&B::observations, &B::set_observations>(
          "observations", "The observations (list of Observation copies).", "obs")
      .def_writeonly<&B::set_a_priori>("a_priori",
                                       "The a priori satellite (write only: stores a copy).")
      .def_readonly<&B::current_estimate>("current_estimate",
                                          "A copy of the current estimate (Satellite).")
      .def_readwrite<&B::estimate_drag, &B::set_estimate_drag>(
          "estimate_drag", "Whether the drag coefficient is estimated.", "use_drag")
      .def_readwrite<&B::estimate_srp, &B::set_estimate_srp>(
          "estimate_srp",
          "Whether the SRP coefficient is estimated; always False for the GP output types.",
          "use_srp")
      .def_readwrite<&B::output_type, &B::set_output_type>(
          "output_type", "Element-set type of the estimate (KeplerianType).",
          "output_keplerian_type")
      .def_readwrite<&B::max_iterations, &B::set_max_iterations>(
          "max_iterations", "Iteration limit of one solve (default 20).")
      .def_readwrite<&B::eccentricity_constraint_weight, &B::set_eccentricity_constraint_weight>(
          "eccentricity_constraint_weight",
          "Weight of the constraint of a_f and a_g toward the a priori, or None.", "weight")
      .def_readonly<&B::iteration_count>("iteration_count", "Iterations run by the last solve.")
      .def_readonly<&B::converged>("converged", "Whether the last solve converged.")
      .def_readonly<&B::weighted_rms>(
          "weighted_rms", "Weighted RMS of the latest iteration (before its correction), or None.")
      .def_readonly<&B::get_rms>(
          "rms", "RMS of the residual ranges of the current estimate, km, or None.")
      .def_readonly<&B::get_residuals>(
          "residuals",
          "(Epoch, ObservationResidual) of each observation against the current estimate; "
          "empty when any observation cannot be evaluated.")
      .def_readonly<&B::get_covariance>(
          "covariance",
          "Second moment of the residuals' radial, in-track and cross-track positions (km) and "
          "velocities (km/s), a Relative Covariance, or None.")
      .finish();
}

}  // namespace selvarin::bindings
