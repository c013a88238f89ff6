// Weighted batch least squares: fits one satellite's TLE to a list of observations by iterated
// Gauss-Newton steps on the orbit-fit parameters (the six equinoctial elements at the fit
// epoch, then the drag coefficient and the SRP coefficient when estimated), with finite-
// difference Jacobians computed on the worker pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "bodies/satellite.hpp"
#include "enums/enums.hpp"
#include "estimation/covariance.hpp"
#include "estimation/observation.hpp"
#include "estimation/observation_residual.hpp"
#include "support/poison_lock.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// A right-ascension residual (degrees) brought back by one turn when it lies beyond half a
// turn: above 180 less 360, below -180 plus 360; exactly +-180 stays.
double wrap_right_ascension_residual(double residual);

// A difference of two right ascensions (degrees, each in [0, 360)) as the shorter way round,
// in (-180, 180]: the finite difference of a right ascension that crosses 0 is a small step,
// not a turn.
double wrap_right_ascension_difference(double difference);

namespace detail {
// Holds the process-wide lock that serialises the engine work of the fit's worker tasks (made
// on first use, never destroyed). Raises the fault exception "saal bls lock poisoned" when a
// fault once unwound through a holder; such a fault poisons it for the rest of the process.
class SaalBlsGuard {
 public:
  SaalBlsGuard();

 private:
  PoisonLock<std::monostate>::Writer writer_;
};
}  // namespace detail

class BatchLeastSquares {
 public:
  // A fit of copies of `observations` starting from a copy of `a_priori`: the current estimate
  // is a copy of it (same id), the output type its Keplerian type, at most 20 iterations, no
  // coefficient estimated, no eccentricity constraint. No reset runs. Raises the fault
  // exception when the a priori has no Keplerian state.
  static BatchLeastSquares create(std::vector<Observation> observations, Satellite a_priori);

  const std::vector<Observation>& observations() const noexcept { return observations_; }
  const Satellite& a_priori() const noexcept { return a_priori_; }
  const Satellite& current_estimate() const noexcept { return current_estimate_; }
  bool estimate_drag() const noexcept { return estimate_drag_; }
  bool estimate_srp() const noexcept { return estimate_srp_; }
  KeplerianType output_type() const noexcept { return output_type_; }
  std::uint64_t max_iterations() const noexcept { return max_iterations_; }
  std::optional<double> eccentricity_constraint_weight() const noexcept {
    return eccentricity_constraint_weight_;
  }
  std::uint64_t iteration_count() const noexcept { return iteration_count_; }
  bool converged() const noexcept { return converged_; }
  std::optional<double> weighted_rms() const noexcept { return weighted_rms_; }
  const std::optional<std::vector<double>>& delta_x() const noexcept { return delta_x_; }

  // Each stores the value and then resets the fit. A reset that fails raises the fault
  // exception and leaves the fit as it was, the value not stored.
  void set_observations(std::vector<Observation> observations);
  void set_a_priori(Satellite a_priori);
  void set_estimate_drag(bool estimate_drag);
  void set_estimate_srp(bool estimate_srp);
  void set_output_type(KeplerianType output_type);

  // These only store the value; the estimate and the run state stay.
  void set_max_iterations(std::uint64_t max_iterations) { max_iterations_ = max_iterations; }
  void set_eccentricity_constraint_weight(std::optional<double> weight) {
    eccentricity_constraint_weight_ = weight;
  }

  // Restarts the fit from the a priori:
  //  1. a new current estimate: a new random id, the a priori's catalogue number and name;
  //  2. the run state cleared (no iterations, not converged, no RMS, no correction, no caches);
  //  3. the a priori's force properties, where an estimated SRP coefficient of exactly 0 becomes
  //     0.03 (area and mass 1) and then an estimated drag coefficient of exactly 0 becomes 0.01
  //     (area and mass 1);
  //  4. the a priori's Keplerian elements, epoch and frame labelled with the output type, from
  //     which the estimate's TLE is built;
  //  5. SRP is no longer estimated for the GP output types.
  // Raises the fault exception without an a priori Keplerian state, or when the estimate's TLE
  // cannot be built (the Osculating output type among them); the fit is then as it was.
  void reset();

  // Runs the fit from the current estimate: it is moved to the epoch of the latest observation,
  // then each iteration predicts every observation (a task per observation on the worker pool),
  // forms the forward-difference Jacobian (a task per parameter), the weighted normal equations
  // (with the eccentricity constraint toward the a priori when its weight is positive), the
  // weighted RMS sqrt(S / m), the convergence test (change of the weighted RMS below 0.001)
  // and the Cholesky solution, and applies the correction. Ends after the correction of the
  // converged iteration or after max_iterations. Returns the first error as a runtime error; an
  // empty observation list and a poisoned engine lock raise the fault exception. The results do
  // not depend on the number of threads.
  Result<void> solve();

  // The residual of every observation against the current estimate's TLE, in observation
  // order; empty with no observations, without a propagator or when any observation fails.
  // Raises the fault exception for a propagator without a TLE (with observations).
  std::vector<std::pair<Epoch, ObservationResidual>> get_residuals() const;

  // The root mean square of the residual ranges (km): NaN with no observations; none without a
  // propagator or when any observation fails. Raises the fault exception as get_residuals.
  std::optional<double> get_rms() const;

  // The second moment about zero, (A^T A) / k, of the k residuals' radial, in-track,
  // cross-track, radial-velocity, in-track-velocity and cross-track-velocity components, of
  // type Relative; none when get_residuals is empty.
  std::optional<Covariance> get_covariance() const;

 private:
  // A matrix stored column by column.
  struct ColumnMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;
    double* column(std::size_t j) { return values.data() + j * rows; }
    double at(std::size_t r, std::size_t j) const { return values[j * rows + r]; }
  };

  BatchLeastSquares() = default;

  // What a reset with these settings gives: the new current estimate and whether SRP is then
  // estimated. Built aside, so that a reset that fails (raising the fault exception as reset
  // does) changes nothing; commit then stores it with the run state cleared.
  struct Restart {
    Satellite estimate;
    bool estimate_srp;
  };
  static Restart restart_of(const Satellite& a_priori, bool estimate_drag, bool estimate_srp,
                            KeplerianType output_type);
  void commit(Restart restart) noexcept;

  std::size_t parameter_count() const noexcept {
    return 6 + (estimate_drag_ ? 1 : 0) + (estimate_srp_ ? 1 : 0);
  }
  void clear_run_state();
  // One iteration; sets `done` when the fit has converged.
  Result<void> iterate(bool& done);
  Result<void> predict_all();
  Result<void> compute_jacobian();

  std::vector<Observation> observations_;
  Satellite a_priori_;
  Satellite current_estimate_;
  bool estimate_drag_ = false;
  bool estimate_srp_ = false;
  KeplerianType output_type_ = KeplerianType::Osculating;
  std::uint64_t max_iterations_ = 20;
  std::optional<double> eccentricity_constraint_weight_;
  std::uint64_t iteration_count_ = 0;
  bool converged_ = false;
  std::optional<double> weighted_rms_;
  std::optional<std::vector<double>> delta_x_;
  std::optional<std::vector<double>> cached_measurements_;
  std::optional<std::vector<double>> cached_weights_;
  std::optional<std::vector<std::size_t>> cached_measurement_sizes_;
  std::optional<std::vector<std::vector<double>>> cached_predicted_by_observation_;
  std::optional<std::vector<double>> cached_predicted_measurements_;
  std::optional<ColumnMatrix> cached_jacobian_;
};

// The fork handler of the lock that serialises a fit's engine calls, for the child: a worker
// of the parent's fit that held it is not there.
void restart_fit_lock_in_child();

}  // namespace selvarin
