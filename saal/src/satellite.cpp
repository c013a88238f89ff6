/*
 * Hands the engine two TEME states and a UTC day count, and returns the relative-state array it
 * fills.
 */
#include "saal/src/satellite.hpp"

namespace saal::satellite {

RelativeArray get_relative_array(const State& primary, const State& secondary, double ds50_utc,
                                 int option) {
  RelativeArray out{};
  SatStateEphCom_OS(primary.data(), secondary.data(), ds50_utc, option, out.data());
  return out;
}

}  // namespace saal::satellite
