// Python class Ephemeris: a shared table of TEME states with its state look-up and its
// close-approach and horizon-access searches. Python can build only one-sample tables; the
// satellite and constellation builders fill longer ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements.hpp"
#include "elements/ephemeris.hpp"

namespace selvarin::bindings {
namespace {

// The count goes to Python as a 32-bit signed number; an error text is a RuntimeError (a
// poisoned samples lock raises the fault exception inside the core).
std::int32_t number_of_states(const Ephemeris& ephemeris) {
  Result<std::size_t> count = ephemeris.get_number_of_states();
  if (!count) throw Exception(Error::runtime(std::move(count).error().message));
  return static_cast<std::int32_t>(count.value());
}

// The searches over the whole of this table's span (the core's span argument left out).
Result<std::optional<CloseApproach>> get_close_approach(const Ephemeris& ephemeris,
                                                        const Ephemeris& other,
                                                        double distance_threshold) {
  return ephemeris.get_close_approach(other, distance_threshold);
}

Result<std::optional<std::vector<HorizonAccess>>> get_horizon_accesses(
    const Ephemeris& ephemeris, const Ephemeris& sensor, double min_el, TimeSpan min_duration) {
  return ephemeris.get_horizon_accesses(sensor, min_el, min_duration);
}

}  // namespace

void add_ephemeris(py::Module& module) {
  py::Class<Ephemeris>(module, "Ephemeris",
                       "The tabulated TEME trajectory of one satellite or ground site, shared "
                       "by every copy; states between samples by cubic Hermite interpolation. "
                       "Made from Python it holds the one sample `state` (converted to TEME); "
                       "norad_id None gives 99999.")
      .def_new<&Ephemeris::create>({"satellite_id", "norad_id", "state"})
      .def<&Ephemeris::satellite_id>("get_satellite_id", {}, "The id of the satellite (text).")
      .def<&Ephemeris::norad_id>("get_norad_id", {}, "The catalogue number (99999 when none).")
      .def_readonly<&number_of_states>("number_of_states", "The number of samples.")
      .def<&Ephemeris::get_state_at_epoch>(
          "get_state_at_epoch", {"epoch"},
          "The TEME state at the epoch's raw day count: interpolated between samples (carrying "
          "the requested epoch), a stored sample with its own epoch when the epoch matches one "
          "or lies outside the table (the nearer end sample); None when the table cannot be "
          "read.")
      .def<&get_close_approach>(
          "get_close_approach", {"other", "distance_threshold"},
          "The smallest separation from `other` over this table's span, as a CloseApproach "
          "(distance km), when it is below distance_threshold (km); otherwise None.")
      .def<&get_horizon_accesses>(
          "get_horizon_accesses", {"sensor", "min_el", "min_duration"},
          "The windows in which this satellite stands above min_el (degrees) over the horizon "
          "of the site whose trajectory `sensor` is, lasting at least min_duration (TimeSpan): "
          "a list of HorizonAccess, empty when it never rises; None when a table cannot be "
          "read. A min_duration that is not positive raises ValueError.")
      .finish();
}

}  // namespace selvarin::bindings
