// The propagation object a satellite owns: an optional element set propagated with SGP4.
// Without one it stands for propagation of osculating elements, which the system does not
// offer.
#pragma once

#include <optional>
#include <vector>

#include "elements/tle.hpp"
#include "support/result.hpp"

namespace selvarin {

inline constexpr const char* kOsculatingNotImplemented =
    "Propagation of osculating elements has not been implemented";

class InertialPropagator {
 public:
  InertialPropagator() = default;
  explicit InertialPropagator(std::optional<TLE> tle) : tle_(std::move(tle)) {}

  const std::optional<TLE>& tle() const noexcept { return tle_; }

  // Re-epochs the element set to `epoch`: the new, newly registered set replaces the old one.
  // On failure the propagator is unchanged.
  Result<void> step_to_epoch(const Epoch& epoch);

  // A propagator holding a new element set at `epoch`, made of the SGP4 mean elements there and
  // this set's identity and force properties.
  Result<InertialPropagator> clone_at_epoch(const Epoch& epoch) const;

  // Registers the element set's key with the SGP4 store again, in place of its entry.
  Result<void> reload() const;

  Result<KeplerianState> keplerian_state() const;
  Result<ForceProperties> force_properties() const;

  // The SGP4 TEME state at `epoch`; raises the fault exception without an element set.
  Result<CartesianState> get_cartesian_state_at_epoch(const Epoch& epoch) const;

 private:
  std::optional<TLE> tle_;
};

// Propagates every element set to every epoch, set by set and epoch by epoch: one list of TEME
// states per set, in input order. The first failure ends the whole run with the value error
// "CPU propagation failed: {}" and no partial result. More states than a result may hold
// (sampling::check_result_size) are a memory error, before anything is propagated.
Result<std::vector<std::vector<CartesianState>>> propagate_batch(const std::vector<TLE>& tles,
                                                                 const std::vector<Epoch>& epochs);

}  // namespace selvarin
