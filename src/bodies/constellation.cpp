#include "bodies/constellation.hpp"

#include <utility>

#include "bodies/satellite_reports.hpp"
#include "support/sampling.hpp"

namespace selvarin {

// --- The map ----------------------------------------------------------------------------------

Constellation Constellation::from_tle_catalog(TLECatalog catalog) {
  Constellation constellation;
  constellation.name = std::move(catalog.name);
  constellation.satellites.reserve(catalog.tles.size());
  for (auto& [key, tle] : catalog.tles) {
    constellation.satellites.emplace(key, Satellite::from_tle(std::move(tle)));
  }
  return constellation;
}

void Constellation::insert(std::string key, Satellite satellite) {
  satellites.insert_or_assign(std::move(key), std::move(satellite));
}

std::optional<Satellite> Constellation::get(const std::string& key) const {
  const auto found = satellites.find(key);
  if (found == satellites.end()) return std::nullopt;
  return found->second;
}

Result<Satellite> Constellation::at(const std::string& key) const {
  const auto found = satellites.find(key);
  if (found == satellites.end()) return Error::key("Invalid key: " + key);
  return found->second;
}

void Constellation::remove(const std::string& key) { satellites.erase(key); }

std::vector<std::string> Constellation::keys() const {
  std::vector<std::string> keys;
  keys.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) keys.push_back(key);
  return keys;
}

// --- States, plot data and stepping -------------------------------------------------------------

KeyedMap<std::optional<CartesianState>> Constellation::get_states_at_epoch(
    const Epoch& epoch) const {
  KeyedMap<std::optional<CartesianState>> states;
  states.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    states.emplace(key, satellite.get_propagated_state(epoch));
  }
  return states;
}

Result<KeyedMap<std::vector<std::optional<CartesianState>>>> Constellation::get_states_at_epochs(
    const std::vector<Epoch>& epochs, std::optional<PropagationBackend>) const {
  using State = std::optional<CartesianState>;
  if (auto held = sampling::check_result_size(
          "states", static_cast<double>(satellites.size()) * static_cast<double>(epochs.size()),
          sizeof(State));
      !held) {
    return std::move(held).error();
  }
  KeyedMap<std::vector<State>> states;
  states.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    std::vector<State> series;
    series.reserve(epochs.size());
    for (const Epoch& epoch : epochs) series.push_back(satellite.get_propagated_state(epoch));
    states.emplace(key, std::move(series));
  }
  return states;
}

Result<std::vector<Epoch>> Constellation::get_batch_ephemeris_grid(const Epoch& start,
                                                                   const Epoch& end,
                                                                   TimeSpan step) const {
  if (auto refused = check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  // Each grid epoch is held once and gives one state per member.
  const std::size_t bytes_per_epoch =
      sizeof(Epoch) + satellites.size() * sizeof(std::optional<CartesianState>);
  Result<sampling::Grid> grid = sampling::span_grid(
      "epoch grid", start.days_since_1950, end.days_since_1950, step.days, kEpochToleranceDays,
      sampling::GridEnd::Within, bytes_per_epoch);
  if (!grid) return std::move(grid).error();
  std::vector<Epoch> epochs;
  epochs.reserve(grid.value().count);
  for (std::size_t k = 0; k < grid.value().count; ++k) {
    epochs.push_back(Epoch{grid.value().day(k), start.time_system});
  }
  return epochs;
}

Result<KeyedMap<std::vector<std::optional<CartesianState>>>> Constellation::get_batch_ephemeris(
    const Epoch& start, const Epoch& end, TimeSpan step,
    std::optional<PropagationBackend> backend) const {
  Result<std::vector<Epoch>> grid = get_batch_ephemeris_grid(start, end, step);
  if (!grid) return std::move(grid).error();
  return get_states_at_epochs(grid.value(), backend);
}

Result<KeyedMap<OrbitPlotData>> Constellation::get_plot_data(const Epoch& start, const Epoch& end,
                                                             TimeSpan step) const {
  // Refused here too, so that the answer does not depend on whether there are members.
  if (auto refused = check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  KeyedMap<OrbitPlotData> plots;
  plots.reserve(satellites.size());
  for (const auto& [key, satellite] : satellites) {
    Result<std::optional<OrbitPlotData>> plot = selvarin::get_plot_data(satellite, start, end, step);
    if (!plot) return std::move(plot).error();
    if (plot.value()) plots.emplace(key, std::move(*plot.value()));
  }
  return plots;
}

Constellation Constellation::step_to_epoch(const Epoch& epoch) {
  Constellation stepped;
  stepped.name = name;
  for (auto& [key, satellite] : satellites) {
    if (!satellite.inertial_propagator) continue;
    // A member that cannot be re-epoched stays as it was and is left out of the result.
    if (!satellite.step_to_epoch(epoch)) continue;
    stepped.satellites.emplace(key, satellite);
  }
  return stepped;
}

}  // namespace selvarin
