/*
 * Fits a satellite's Keplerian state to observations by iterated weighted least squares. create
 * and every setter build a fresh estimate from the a priori with restart_of, then install it with
 * the noexcept commit, which also clears the run state. solve moves the estimate to the latest
 * observation epoch and calls iterate until convergence or max_iterations_. Each iteration caches
 * measurements once, predicts every observation in parallel and builds forward-difference Jacobian
 * columns in parallel. It then forms and factors the normal equations and applies the correction.
 * One process-wide lock serialises the worker tasks' engine calls. Residuals, RMS and covariance
 * come from the estimate's TLE.
 */
#include "estimation/batch_least_squares.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <fmt/format.h>

#include "support/log.hpp"
#include "support/pool.hpp"
#include "support/text.hpp"

namespace selvarin {
namespace {

// Target name under which the iteration and convergence records are logged.
constexpr const char* kLogTarget = "selvarin::estimation::batch_least_squares";

// Two consecutive weighted RMS values closer than this have converged.
constexpr double kConvergenceTolerance = 0.001;
// Epochs closer than this (days) are the same instant.
constexpr double kSameEpochDays = 1e-10;
// A Cholesky pivot must exceed this fraction of its diagonal entry of N: a smaller one is left
// by cancellation alone (a parameter that no measurement sees, or measurements that repeat
// one another), and its correction would be rounding noise amplified without bound.
constexpr double kPivotRelativeBound = 1e-13;

// The normal matrix and vector keep fixed storage of this size with a run-time size n, so the
// parameter count must not exceed 8.
constexpr std::size_t kMaxParameters = 8;
using NormalMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kMaxParameters,
                  kMaxParameters>;
using NormalVector =
    Eigen::Matrix<double, Eigen::Dynamic, 1, Eigen::ColMajor, kMaxParameters, 1>;

// ---- the engine lock of the worker tasks -----------------------------------------------------

// Made at load and never destroyed, so no task can outlive it. It guards no data of its own
// (the engine's stores, into which it serialises the calls, keep themselves whole across a
// fork), so in the child of a fork it starts afresh (restart_fit_lock_in_child): a worker of
// the parent's fit that held it is not in the child, whose first fit would otherwise wait for
// it for ever.
PoisonLock<std::monostate>& g_saal_bls_lock = *new PoisonLock<std::monostate>(std::monostate{});

// Every SaalBlsGuard locks this one instance, so engine calls from all fits in the process run one
// at a time.
PoisonLock<std::monostate>& saal_bls_lock() { return g_saal_bls_lock; }

// ---- trace and timing lines -------------------------------------------------------------------

// Whether the variable is set to valid text (the empty text included).
bool flag_enabled(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads false; a set but empty one, such as SELVARIN_BLS_TRACE=, reads true.
  return value != nullptr && text::is_utf8(value);
}

// A positive number unique to the calling thread within the process.
std::uint64_t thread_number() {
  static std::atomic<std::uint64_t> next{1};
  // Each thread takes the next counter value on its first call and keeps it. Relaxed ordering is
  // enough because only uniqueness matters.
  thread_local const std::uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
  return number;
}

// Writes one whole line to standard error in a single call, so lines of different threads do
// not interleave.
void write_line(std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

template <class... Args>
void trace(fmt::format_string<std::string, Args...> format, Args&&... args) {
  // The thread tag fills the format's first placeholder, so "[tid={}] ..." prints as
  // "[tid=ThreadId(3)] ...".
  write_line(fmt::format(format, fmt::format("ThreadId({})", thread_number()),
                         std::forward<Args>(args)...));
}

using Clock = std::chrono::steady_clock;

// A duration in the largest of s, ms, us and ns in which it is at least 1, with three decimals
// rounded half up: "12.346ms", "1.500s", "0.000ns".
std::string format_duration(Clock::duration elapsed) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // Zero and negative durations both print "0.000ns".
  if (ns <= 0) return "0.000ns";
  struct Unit {
    std::int64_t ns;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "\u00b5s"}};
  for (const Unit& unit : kUnits) {
    if (ns >= unit.ns) {
      // Thousandths of the unit, rounded half up, in integers (exact for any duration below
      // about 100 days).
      const std::int64_t thousandths = (ns * 1000 + unit.ns / 2) / unit.ns;
      // Example: 12,345,678 ns uses ms: (12,345,678,000 + 500,000) / 1,000,000 = 12346, printed
      // "12.346ms".
      return fmt::format("{}.{:03}{}", thousandths / 1000, thousandths % 1000, unit.name);
    }
  }
  // Under 1000 ns the count is already whole, so the decimals are always zero.
  return fmt::format("{}.000ns", ns);
}

void write_timing(std::string_view phase, Clock::time_point start) {
  write_line(fmt::format("BLS timing: {} {}", phase, format_duration(Clock::now() - start)));
}

// Keeps the message but marks the error as a runtime error, whatever its kind.
Error runtime_error_of(Error error) { return Error::runtime(std::move(error.message)); }

}  // namespace

namespace detail {

// The writer's guard poisons the lock when a fault unwinds through it.
SaalBlsGuard::SaalBlsGuard() : writer_(saal_bls_lock()) {
  // Once a fault has unwound through a holder, every later guard raises instead of calling the
  // engine.
  if (writer_.poisoned()) raise_fault("saal bls lock poisoned");
}

}  // namespace detail

double wrap_right_ascension_residual(double residual) {
  // The bounds are strict, so ±180 stays as it is. Example: 359 becomes -1, and -359 becomes 1.
  if (residual > 180.0) return residual - 360.0;
  if (residual < -180.0) return residual + 360.0;
  return residual;
}

double wrap_right_ascension_difference(double difference) {
  if (difference > 180.0) return difference - 360.0;
  // -180 maps to +180, so every result lies in (-180, 180]. Example: 0.1 - 359.9 = -359.8 becomes
  // 0.2.
  if (difference <= -180.0) return difference + 360.0;
  return difference;
}

// ---- model ------------------------------------------------------------------------------------

BatchLeastSquares BatchLeastSquares::create(std::vector<Observation> observations,
                                            Satellite a_priori) {
  // The check runs before any member is set, so a failed create builds nothing.
  if (!a_priori.keplerian_state) {
    raise_fault("The a priori satellite " + a_priori.id + " has no Keplerian state");
  }
  BatchLeastSquares fit;
  fit.observations_ = std::move(observations);
  fit.output_type_ = a_priori.keplerian_state->keplerian_type;
  // Copied before the move on the next line. Unlike restart_of, the first estimate is the a priori
  // itself.
  fit.current_estimate_ = a_priori;
  fit.a_priori_ = std::move(a_priori);
  return fit;
}

void BatchLeastSquares::set_observations(std::vector<Observation> observations) {
  // restart_of runs before any member changes. If it raises, the fit keeps its old observations
  // and estimate, and commit cannot fail after it.
  Restart restart = restart_of(a_priori_, estimate_drag_, estimate_srp_, output_type_);
  observations_ = std::move(observations);
  commit(std::move(restart));
}

void BatchLeastSquares::set_a_priori(Satellite a_priori) {
  Restart restart = restart_of(a_priori, estimate_drag_, estimate_srp_, output_type_);
  a_priori_ = std::move(a_priori);
  commit(std::move(restart));
}

void BatchLeastSquares::set_estimate_drag(bool estimate_drag) {
  Restart restart = restart_of(a_priori_, estimate_drag, estimate_srp_, output_type_);
  estimate_drag_ = estimate_drag;
  commit(std::move(restart));
}

void BatchLeastSquares::set_estimate_srp(bool estimate_srp) {
  // estimate_srp_ is stored by commit from the restart, so it may end up false even when true was
  // asked.
  commit(restart_of(a_priori_, estimate_drag_, estimate_srp, output_type_));
}

void BatchLeastSquares::set_output_type(KeplerianType output_type) {
  Restart restart = restart_of(a_priori_, estimate_drag_, estimate_srp_, output_type);
  output_type_ = output_type;
  commit(std::move(restart));
}

void BatchLeastSquares::clear_run_state() {
  // Emptying the caches makes the next iterate rebuild measurements, weights and sizes from
  // observations_.
  iteration_count_ = 0;
  converged_ = false;
  weighted_rms_.reset();
  delta_x_.reset();
  cached_measurements_.reset();
  cached_weights_.reset();
  cached_measurement_sizes_.reset();
  cached_predicted_by_observation_.reset();
  cached_predicted_measurements_.reset();
  cached_jacobian_.reset();
}

void BatchLeastSquares::reset() {
  // Discards every correction made so far and starts again from the a priori.
  commit(restart_of(a_priori_, estimate_drag_, estimate_srp_, output_type_));
}

BatchLeastSquares::Restart BatchLeastSquares::restart_of(const Satellite& a_priori,
                                                         bool estimate_drag, bool estimate_srp,
                                                         KeplerianType output_type) {
  // Only the NORAD id and name come from the a priori; the rest starts as create leaves it.
  Satellite estimate = Satellite::create();
  estimate.norad_id = a_priori.norad_id;
  estimate.name = a_priori.name;

  ForceProperties force = a_priori.force_properties;
  // An estimated coefficient of exactly zero has no finite-difference leverage in the
  // element set's terms: start it from the defaults instead.
  if (estimate_srp && force.srp_coefficient == 0.0) {
    force.srp_coefficient = 0.03;
    force.srp_area = 1.0;
    force.mass = 1.0;
  }
  if (estimate_drag && force.drag_coefficient == 0.0) {
    force.drag_coefficient = 0.01;
    force.drag_area = 1.0;
    force.mass = 1.0;
  }
  // With no Keplerian state yet this only stores them.
  (void)estimate.set_force_properties(force);

  // Checked again because set_a_priori hands an unvetted satellite here.
  if (!a_priori.keplerian_state) {
    raise_fault("The a priori satellite " + a_priori.id + " has no Keplerian state");
  }
  KeplerianState state = *a_priori.keplerian_state;
  // The a priori's elements are kept but relabelled with the output type. A rejected state raises
  // the engine's message.
  state.keplerian_type = output_type;
  if (Result<void> set = estimate.set_keplerian_state(std::move(state)); !set) {
    raise_fault(set.error().message);
  }
  // Only the XP and osculating element sets carry a radiation-pressure term.
  if (estimate_srp && (output_type == KeplerianType::MeanKozaiGP ||
                       output_type == KeplerianType::MeanBrouwerGP)) {
    // Example: SRP asked with MeanKozaiGP comes back false, so commit stores false.
    estimate_srp = false;
  }
  return {std::move(estimate), estimate_srp};
}

// commit stores what restart_of built without a step that could fail.
static_assert(std::is_nothrow_move_assignable_v<Satellite>);

void BatchLeastSquares::commit(Restart restart) noexcept {
  // The static_assert above guarantees this move cannot throw, which keeps commit noexcept.
  current_estimate_ = std::move(restart.estimate);
  estimate_srp_ = restart.estimate_srp;
  clear_run_state();
}

// ---- iteration --------------------------------------------------------------------------------

Result<void> BatchLeastSquares::solve() {
  // Only the run state is cleared; current_estimate_ carries over from any earlier solve.
  clear_run_state();
  if (observations_.empty()) raise_fault("No observations to fit");

  // The fit epoch: the latest observation, the later one of two at the same instant.
  Epoch fit_epoch = observations_.front().epoch;
  for (const Observation& observation : observations_) {
    const double days = observation.epoch.days_since_1950;
    // A tie within 1e-10 days takes the later one in list order. Example: epochs 100.0, 100.5,
    // 100.5 pick the third.
    if (days > fit_epoch.days_since_1950 ||
        std::fabs(days - fit_epoch.days_since_1950) < kSameEpochDays) {
      fit_epoch = observation.epoch;
    }
  }
  // The estimate is moved once; every iteration then corrects it at this epoch.
  Result<Satellite> moved = current_estimate_.clone_at_epoch(fit_epoch);
  if (!moved) return runtime_error_of(std::move(moved).error());
  current_estimate_ = std::move(moved).value();

  // Reaching max_iterations_ without converging still returns success, with converged_ left false.
  while (iteration_count_ < max_iterations_) {
    bool done = false;
    // iterate increments iteration_count_ itself, including on a failed iteration.
    if (Result<void> ran = iterate(done); !ran) return ran;
    if (done) return {};
  }
  return {};
}

Result<void> BatchLeastSquares::predict_all() {
  const std::size_t count = observations_.size();
  // Precondition: iterate has filled the measurement caches before this call.
  const std::vector<std::size_t>& sizes = *cached_measurement_sizes_;
  auto& buffers = cached_predicted_by_observation_;
  // The per-observation buffers are reused while the observation count is unchanged.
  if (!buffers || buffers->size() != count) {
    buffers.emplace(count);
    for (std::size_t i = 0; i < count; ++i) (*buffers)[i].reserve(sizes[i]);
  }
  const std::size_t m = cached_measurements_->size();
  if (!cached_predicted_measurements_ || cached_predicted_measurements_->size() != m) {
    cached_predicted_measurements_.emplace(m, 0.0);
  }

  const bool tracing = flag_enabled("SELVARIN_BLS_TRACE");
  const Satellite& estimate = current_estimate_;
  std::vector<std::vector<double>>& predicted = *buffers;
  // Each task writes only predicted[i] and reads the shared estimate. The engine call runs under
  // the lock, but tracing does not.
  std::vector<Result<void>> outcomes = pool::parallel_map(count, [&](std::size_t i) {
    const Observation& observation = observations_[i];
    if (tracing) {
      trace("[tid={}] BLS predicted start idx={} ob_id={} sat_id={}", i, observation.id,
            estimate.id);
    }
    Result<void> filled = [&] {
      // The guard lives only inside this lambda, so the lock is released before the end trace.
      detail::SaalBlsGuard guard;
      return observation.fill_predicted_vector(estimate, predicted[i]);
    }();
    if (tracing) {
      trace("[tid={}] BLS predicted end idx={} ob_id={} sat_id={} ok={}", i, observation.id,
            estimate.id, filled ? "true" : "false");
    }
    return filled;
  });
  // The first failure in observation order is returned, and later ones are dropped.
  for (Result<void>& outcome : outcomes) {
    if (!outcome) return runtime_error_of(std::move(outcome).error());
  }

  std::vector<double>& all = *cached_predicted_measurements_;
  std::size_t at = 0;
  for (const std::vector<double>& values : predicted) {
    // Values are laid end to end in observation order. A vector longer than the remaining room
    // returns an error before copying.
    if (values.size() > m - at) return Error::runtime("Predicted measurement length mismatch");
    std::copy(values.begin(), values.end(), all.begin() + static_cast<std::ptrdiff_t>(at));
    at += values.size();
  }
  return {};
}

Result<void> BatchLeastSquares::compute_jacobian() {
  if (!cached_measurements_) return Error::runtime("Missing cached measurements");
  const std::size_t m = cached_measurements_->size();
  const std::size_t n = parameter_count();
  // A Jacobian of the same shape is zeroed and reused, not reallocated.
  if (cached_jacobian_ && cached_jacobian_->rows == m && cached_jacobian_->columns == n) {
    std::fill(cached_jacobian_->values.begin(), cached_jacobian_->values.end(), 0.0);
  } else {
    cached_jacobian_.emplace(ColumnMatrix{m, n, std::vector<double>(m * n, 0.0)});
  }
  if (!cached_predicted_measurements_) {
    return Error::runtime("Missing cached predicted measurements");
  }
  if (!cached_measurement_sizes_) return Error::runtime("Missing cached measurement sizes");

  // One perturbed satellite per parameter, each paired with its step, which becomes column j.
  Result<std::vector<PerturbedSatellite>> perturbed =
      current_estimate_.build_perturbed_satellites(estimate_drag_, estimate_srp_);
  if (!perturbed) return runtime_error_of(std::move(perturbed).error());
  if (perturbed.value().size() != n) return Error::runtime("Perturbed satellite count mismatch");

  const std::vector<std::size_t>& sizes = *cached_measurement_sizes_;
  std::vector<std::size_t> offsets(sizes.size());
  std::size_t total = 0;
  // Example: sizes 2, 3, 2 give offsets 0, 2, 5 and a total of 7.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    offsets[i] = total;
    total += sizes[i];
  }
  const std::vector<double>& predicted = *cached_predicted_measurements_;
  if (total != predicted.size()) return Error::runtime("Predicted measurement length mismatch");

  const bool tracing = flag_enabled("SELVARIN_BLS_TRACE");
  ColumnMatrix& jacobian = *cached_jacobian_;
  const std::vector<PerturbedSatellite>& pairs = perturbed.value();
  // Each task writes its own column of the Jacobian and nothing else.
  std::vector<Result<void>> outcomes = pool::parallel_map(n, [&](std::size_t j) -> Result<void> {
    const auto& [satellite, step] = pairs[j];
    if (tracing) {
      trace("[tid={}] BLS jacobian start col={} sat_id={} epsilon={}", j, satellite.id,
            text::shortest_plain(step));
    }
    double* column = jacobian.column(j);
    std::vector<double> values;
    // One buffer serves every observation in this column.
    values.reserve(6);
    for (std::size_t i = 0; i < observations_.size(); ++i) {
      const Observation& observation = observations_[i];
      Result<void> filled = [&] {
        detail::SaalBlsGuard guard;
        return observation.fill_predicted_vector(satellite, values);
      }();
      if (!filled) {
        if (tracing) {
          trace("[tid={}] BLS jacobian err col={} ob_id={} sat_id={}", j, observation.id,
                satellite.id);
        }
        return filled;
      }
      const std::size_t base = offsets[i];
      // Bounded by both lengths. A shorter perturbed vector leaves zeros in the rest of that
      // observation's rows.
      for (std::size_t k = 0; k < sizes[i] && k < values.size(); ++k) {
        double difference = values[k] - predicted[base + k];
        // The first value is the right ascension, which may step across 0 / 360.
        if (k == 0) difference = wrap_right_ascension_difference(difference);
        // Forward difference. Example: nominal 359.9°, perturbed 0.1° wraps to 0.2, and with step
        // 0.01 the entry is 20.
        column[base + k] = difference / step;
      }
    }
    if (tracing) trace("[tid={}] BLS jacobian end col={} sat_id={}", j, satellite.id);
    return {};
  });
  for (Result<void>& outcome : outcomes) {
    if (!outcome) return runtime_error_of(std::move(outcome).error());
  }
  return {};
}

Result<void> BatchLeastSquares::iterate(bool& done) {
  ++iteration_count_;
  const bool timing = flag_enabled("SELVARIN_BLS_TIMING");
  const Clock::time_point iteration_start = Clock::now();

  // Built only on the first iteration after the run state is cleared, then reused.
  if (!cached_measurements_ || !cached_weights_ || !cached_measurement_sizes_) {
    std::vector<double> measured;
    std::vector<double> weights;
    std::vector<std::size_t> sizes;
    sizes.reserve(observations_.size());
    for (const Observation& observation : observations_) {
      auto [values, value_weights] = observation.get_measurement_and_weight_vector();
      measured.insert(measured.end(), values.begin(), values.end());
      weights.insert(weights.end(), value_weights.begin(), value_weights.end());
      sizes.push_back(values.size());
    }
    cached_measurements_ = std::move(measured);
    cached_weights_ = std::move(weights);
    cached_measurement_sizes_ = std::move(sizes);
  }

  Clock::time_point phase_start = Clock::now();
  if (Result<void> predicted = predict_all(); !predicted) return predicted;
  if (timing) write_timing("predicted_measurements", phase_start);
  phase_start = Clock::now();

  if (Result<void> jacobian = compute_jacobian(); !jacobian) return jacobian;
  if (timing) write_timing("jacobians", phase_start);

  if (!cached_measurements_) return Error::runtime("Missing cached measurements");
  if (!cached_weights_) return Error::runtime("Missing cached weights");
  if (!cached_predicted_measurements_) {
    return Error::runtime("Missing cached predicted measurements");
  }
  const std::vector<double>& measured = *cached_measurements_;
  const std::vector<double>& weights = *cached_weights_;
  const std::vector<double>& predicted = *cached_predicted_measurements_;
  const std::size_t m = measured.size();
  std::vector<double> residuals(m);
  for (std::size_t r = 0; r < m; ++r) residuals[r] = measured[r] - predicted[r];
  if (!cached_measurement_sizes_) return Error::runtime("Missing cached measurement sizes");
  std::size_t at = 0;
  for (std::size_t size : *cached_measurement_sizes_) {
    // Only each observation's first value, the right ascension, is wrapped. Example: 0.5 - 359.5 =
    // -359 becomes 1.
    if (size != 0) residuals[at] = wrap_right_ascension_residual(residuals[at]);
    at += size;
  }

  if (!cached_jacobian_) return Error::runtime("Missing cached jacobians");
  phase_start = Clock::now();
  const ColumnMatrix& jacobian = *cached_jacobian_;
  const std::size_t n = jacobian.columns;
  NormalMatrix normal = NormalMatrix::Zero(static_cast<Eigen::Index>(n),
                                           static_cast<Eigen::Index>(n));
  NormalVector rhs = NormalVector::Zero(static_cast<Eigen::Index>(n));
  double sum_of_squares = 0.0;
  // Accumulates N = Σ w·h·hᵀ, rhs = Σ w·h·y and the weighted sum of squares Σ w·y², with one pass
  // over the rows.
  for (std::size_t r = 0; r < m; ++r) {
    const double w = weights[r];
    const double y = residuals[r];
    const double wy = w * y;
    for (std::size_t k = 0; k < n; ++k) {
      const double h_k = jacobian.at(r, k);
      rhs(static_cast<Eigen::Index>(k)) += h_k * wy;
      // The lower triangle only; mirrored below so that N is exactly symmetric.
      for (std::size_t l = 0; l <= k; ++l) {
        normal(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l)) +=
            w * h_k * jacobian.at(r, l);
      }
    }
    sum_of_squares += w * y * y;
  }
  for (Eigen::Index k = 0; k < static_cast<Eigen::Index>(n); ++k) {
    for (Eigen::Index l = 0; l < k; ++l) normal(l, k) = normal(k, l);
  }

  // A positive weight pulls the first two parameters toward the a priori's equinoctial a_f and
  // a_g. It adds w_e to their diagonal and w_e times the gap to rhs. The gap is measured at the
  // current epoch.
  if (eccentricity_constraint_weight_ && *eccentricity_constraint_weight_ > 0.0) {
    const double w_e = *eccentricity_constraint_weight_;
    if (!current_estimate_.keplerian_state) {
      return Error::runtime("Missing current keplerian state");
    }
    Result<Satellite> prior = a_priori_.clone_at_epoch(current_estimate_.keplerian_state->epoch);
    if (!prior) return runtime_error_of(std::move(prior).error());
    if (!prior.value().keplerian_state) {
      return Error::runtime("Missing a priori keplerian state");
    }
    const EquinoctialElements current =
        current_estimate_.keplerian_state->elements.to_equinoctial();
    const EquinoctialElements target = prior.value().keplerian_state->elements.to_equinoctial();
    normal(0, 0) += w_e;
    rhs(0) += w_e * (target.a_f - current.a_f);
    normal(1, 1) += w_e;
    rhs(1) += w_e * (target.a_g - current.a_g);
  }
  if (timing) write_timing("normal_equations", phase_start);

  const double rms = std::sqrt(sum_of_squares / static_cast<double>(m));
  log::debug(kLogTarget, "BLS iteration {} has {:.3f} weighted RMS", iteration_count_, rms);
  // The first iteration has no earlier RMS, so it never converges.
  if (weighted_rms_ && std::fabs(rms - *weighted_rms_) < kConvergenceTolerance) {
    converged_ = true;
  }
  weighted_rms_ = rms;

  phase_start = Clock::now();
  delta_x_.reset();
  // Fewer measured values than parameters leave N singular whatever the rounding says.
  if (m >= n) {
    Eigen::LLT<NormalMatrix> cholesky(normal);
    bool factored = cholesky.info() == Eigen::Success;
    // LLT accepts a NaN pivot; every pivot must also be finite and above the rounding level
    // of its diagonal entry.
    const NormalMatrix& factor = cholesky.matrixLLT();
    for (Eigen::Index k = 0; factored && k < static_cast<Eigen::Index>(n); ++k) {
      const double l_kk = factor(k, k);
      // Example: a diagonal of 1e6 needs a squared pivot above 1e-7, or the solve is skipped.
      factored = std::isfinite(l_kk) && l_kk * l_kk > kPivotRelativeBound * normal(k, k);
    }
    if (factored) {
      const NormalVector solution = cholesky.solve(rhs);
      // A non-finite solution leaves delta_x_ empty, and the iteration then fails.
      if (solution.allFinite()) delta_x_.emplace(solution.data(), solution.data() + n);
    }
  }
  if (timing) write_timing("solve", phase_start);
  if (!delta_x_) return Error::runtime("Unable to compute delta_x");
  if (timing) write_timing("iteration_total", iteration_start);

  // The correction is applied even on the converging iteration, so the final estimate includes it.
  Result<Satellite> corrected =
      current_estimate_.new_with_delta_x(*delta_x_, estimate_drag_, estimate_srp_);
  if (!corrected) return runtime_error_of(std::move(corrected).error());
  current_estimate_ = std::move(corrected).value();

  if (converged_) {
    // The closing record's RMS is a pass over every observation: computed only when the record
    // is written.
    if (log::enabled(log::Level::Debug, kLogTarget)) {
      if (const std::optional<double> final_rms = get_rms()) {
        log::debug(kLogTarget, "BLS converged in {} iterations with {:.3f} RMS",
                   iteration_count_, *final_rms);
      }
    }
    done = true;
  }
  return {};
}

// ---- results ----------------------------------------------------------------------------------

std::vector<std::pair<Epoch, ObservationResidual>> BatchLeastSquares::get_residuals() const {
  std::vector<std::pair<Epoch, ObservationResidual>> residuals;
  // Returns empty without observations or without a propagator.
  if (observations_.empty() || !current_estimate_.inertial_propagator) return residuals;
  const std::optional<TLE>& tle = current_estimate_.inertial_propagator->tle();
  // Only a TLE propagator is handled; any other raises the fault exception.
  if (!tle) raise_fault(kOsculatingNotImplemented);
  residuals.reserve(observations_.size());
  for (const Observation& observation : observations_) {
    Result<CartesianState> state = tle->get_cartesian_state_at_epoch(observation.epoch);
    // Any failed propagation gives an empty list rather than a partial one.
    if (!state) return {};
    residuals.emplace_back(observation.epoch, observation.get_residual_from_state(state.value()));
  }
  return residuals;
}

std::optional<double> BatchLeastSquares::get_rms() const {
  if (observations_.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (!current_estimate_.inertial_propagator) return std::nullopt;
  const std::vector<std::pair<Epoch, ObservationResidual>> residuals = get_residuals();
  if (residuals.empty()) return std::nullopt;
  double sum = 0.0;
  // Only the range part of each residual counts. No observations gives NaN, and unavailable
  // residuals give nullopt.
  for (const auto& [epoch, residual] : residuals) sum += residual.range * residual.range;
  return std::sqrt(sum / static_cast<double>(residuals.size()));
}

std::optional<Covariance> BatchLeastSquares::get_covariance() const {
  const std::vector<std::pair<Epoch, ObservationResidual>> residuals = get_residuals();
  if (residuals.empty()) return std::nullopt;
  Covariance covariance;
  covariance.covariance_type = CovarianceType::Relative;
  for (const auto& [epoch, residual] : residuals) {
    const std::array<double, 6> a{residual.radial,          residual.in_track,
                                  residual.cross_track,     residual.radial_velocity,
                                  residual.in_track_velocity, residual.cross_track_velocity};
    for (std::size_t j = 0; j < 6; ++j) {
      // Sums the outer product a·aᵀ of each six-part residual. Dividing by the count then gives
      // the mean, without subtracting a mean residual.
      for (std::size_t i = 0; i < 6; ++i) covariance.elements[j * 6 + i] += a[i] * a[j];
    }
  }
  const double k = static_cast<double>(residuals.size());
  for (double& value : covariance.elements) value /= k;
  return covariance;
}

// Called in the child after a fork, so its first fit does not wait on a holder that was only in
// the parent.
void restart_fit_lock_in_child() { g_saal_bls_lock.restart_in_child(); }

}  // namespace selvarin
