/*
 * Implements the SGP4 operations of the element set that an InertialPropagator holds, together
 * with batch propagation of many sets. Every member first checks that a set is present. Most
 * return a runtime error without one, while get_cartesian_state_at_epoch raises the fault
 * exception.
 */
#include "propagation/inertial_propagator.hpp"

#include "saal/src/sgp4.hpp"
#include "support/sampling.hpp"

namespace selvarin {

Result<void> InertialPropagator::step_to_epoch(const Epoch& epoch) {
  if (!tle_) return Error::runtime(kOsculatingNotImplemented);
  // The engine re-epochs the registered set, identified by its key, with the epoch given in days
  // since 1950. It returns two lines, which are parsed into a new TLE.
  auto lines = saal::sgp4::reepoch_tle(tle_->key(), epoch.days_since_1950);
  if (!lines) return std::move(lines).error();
  Result<TLE> stepped = TLE::from_two_lines(lines.value().first, lines.value().second);
  if (!stepped) return std::move(stepped).error();
  // The new set replaces the old one only after both the re-epoch and the parse have succeeded.
  tle_ = std::move(stepped).value();
  return {};
}

Result<InertialPropagator> InertialPropagator::clone_at_epoch(const Epoch& epoch) const {
  if (!tle_) return Error::runtime(kOsculatingNotImplemented);
  // The clone's elements come from propagating this set to the epoch. Its identity fields and
  // force properties are copied from this set, which is left unmodified.
  Result<KeplerianState> state = tle_->get_keplerian_state_at_epoch(epoch);
  if (!state) return std::move(state).error();
  Result<TLE> clone = TLE::create(tle_->satellite_id(), tle_->norad_id(), tle_->name(),
                                  tle_->classification(), tle_->designator(),
                                  std::move(state).value(), tle_->force_properties());
  if (!clone) return std::move(clone).error();
  return InertialPropagator(std::move(clone).value());
}

Result<void> InertialPropagator::reload() const {
  if (!tle_) return Error::runtime("No TLE data to reload");
  // Registering a key the SGP4 store already holds replaces its entry in one step under the
  // store's lock, so copies of this element set propagating on other threads never find the
  // key missing, as they could between a removal and a new registration.
  return saal::sgp4::load(tle_->key());
}

Result<KeplerianState> InertialPropagator::keplerian_state() const {
  if (!tle_) return Error::runtime(kOsculatingNotImplemented);
  return tle_->keplerian_state();
}

Result<ForceProperties> InertialPropagator::force_properties() const {
  if (!tle_) return Error::runtime(kOsculatingNotImplemented);
  return tle_->force_properties();
}

Result<CartesianState> InertialPropagator::get_cartesian_state_at_epoch(const Epoch& epoch) const {
  if (!tle_) raise_fault(kOsculatingNotImplemented);
  return tle_->get_cartesian_state_at_epoch(epoch);
}

// Sets and epochs are multiplied in double before the size check, so a huge product cannot wrap
// around. For example, 1000 sets times 10000 epochs gives 1e7 states of sizeof(CartesianState)
// bytes each, which sampling::check_result_size either accepts or refuses.
Result<std::vector<std::vector<CartesianState>>> propagate_batch(const std::vector<TLE>& tles,
                                                                 const std::vector<Epoch>& epochs) {
  // Counted before anything is allocated or propagated.
  if (auto refused = sampling::check_result_size(
          "Batch propagation",
          static_cast<double>(tles.size()) * static_cast<double>(epochs.size()),
          sizeof(CartesianState));
      !refused) {
    return std::move(refused).error();
  }
  // One inner list per set is allocated up front, and each inner list reserves room for every
  // epoch.
  std::vector<std::vector<CartesianState>> states(tles.size());
  for (std::size_t i = 0; i < tles.size(); ++i) {
    states[i].reserve(epochs.size());
    for (const Epoch& epoch : epochs) {
      Result<CartesianState> state = tles[i].get_cartesian_state_at_epoch(epoch);
      // Any failure discards every state already computed and turns the engine's message into a
      // value error.
      if (!state) return Error::value("CPU propagation failed: " + state.error().message);
      states[i].push_back(state.value());
    }
  }
  return states;
}

}  // namespace selvarin
