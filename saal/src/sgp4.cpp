/*
 * Wraps the engine's SGP4 calls for one satellite key: load registers the key, the propagation and
 * re-epoch calls read it, and remove drops it. Each call gets zero-filled output buffers, and a
 * failing status becomes an error, so no partly written output is returned.
 */
#include "saal/src/sgp4.hpp"

#include "saal/src/failure.hpp"
#include "saal/src/get_set_string.hpp"
#include "support/text.hpp"

namespace saal::sgp4 {

selvarin::Result<void> load(std::int64_t key) { return check_status(Sgp4InitSat(key)); }

selvarin::Result<void> remove(std::int64_t key) { return check_status(Sgp4RemoveSat(key)); }

selvarin::Result<PositionVelocity> get_position_velocity(std::int64_t key, double ds50_utc) {
  PositionVelocity state{};
  if (failed_status(
          Sgp4PropDs50UtcPosVel(key, ds50_utc, state.position.data(), state.velocity.data()))) {
    return last_error();
  }
  return state;
}

selvarin::Result<FullState> get_full_state(std::int64_t key, double ds50_utc) {
  FullState out{};
  if (failed_status(Sgp4PropAll(key, 1, ds50_utc, out.data()))) return last_error();
  return out;
}

selvarin::Result<std::array<double, 6>> get_equinoctial(std::int64_t key, double ds50_utc) {
  std::array<double, 6> elements{};
  // The engine writes a second six-value array here, which is not returned.
  std::array<double, 6> discarded{};
  if (failed_status(XpGetNativeElts(key, ds50_utc, elements.data(), discarded.data()))) {
    return last_error();
  }
  return elements;
}

selvarin::Result<std::pair<std::string, std::string>> reepoch_tle(std::int64_t key,
                                                                  double ds50_utc) {
  GetSetString line_1;
  GetSetString line_2;
  if (failed_status(Sgp4ReepochTLE(key, ds50_utc, line_1.data(), line_2.data()))) {
    return last_error();
  }
  // Both lines are read from their fixed buffers and trimmed of surrounding white space.
  return std::pair{selvarin::text::trimmed(line_1.value()),
                   selvarin::text::trimmed(line_2.value())};
}

}  // namespace saal::sgp4
