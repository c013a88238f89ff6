// Python class TLE: an immutable two-line element set registered for SGP4.
#include <fmt/format.h>

#include "bindings/elements/elements.hpp"
#include "elements/tle.hpp"
#include "estimation/observation.hpp"
#include "propagation/inertial_propagator.hpp"

namespace selvarin::bindings {
namespace {

// Exposes the TLE type to Python as an immutable class with no setters and no direct constructor.
// Objects come from from_lines, from_elements or other operations. The free functions here adapt
// the type to the binding layer. from_elements fills defaults before TLE::create,
// propagate_to_epochs runs propagate_batch on a single element set, and lines hands a failed
// get_lines to raise_fault. The one-line accessors reach into the stored Keplerian state and force
// properties.
Result<TLE> from_elements(const KeplerianState& keplerian_state,
                          std::optional<std::int32_t> norad_id, std::optional<std::string> name,
                          std::optional<Classification> classification,
                          std::optional<std::string> designator,
                          std::optional<ForceProperties> force_properties) {
  // An absent catalogue number becomes 99999, the same default the Python signature shows. So
  // from_elements(state) and from_elements(state, norad_id=99999) build the same set.
  const std::int32_t number = norad_id.value_or(99999);
  // The identifier is the name when one is given, otherwise SAT- followed by the number. For
  // example, norad_id 25544 with no name gives SAT-25544. The optional name still goes to create
  // as it is, so a nameless set keeps no name.
  std::string id = name ? *name : fmt::format("SAT-{}", number);
  // Defaults are Unclassified, an empty designator and ForceProperties::defaults(). A failure
  // inside create comes back in the Result instead of being raised here.
  return TLE::create(std::move(id), number, std::move(name),
                     classification.value_or(Classification::Unclassified),
                     designator.value_or(std::string()), keplerian_state,
                     force_properties.value_or(ForceProperties::defaults()));
}

// Wraps the single TLE in a batch of one, so the batch result holds one list with a TEME state for
// each epoch.
Result<std::vector<CartesianState>> propagate_to_epochs(const TLE& tle,
                                                        const std::vector<Epoch>& epochs) {
  Result<std::vector<std::vector<CartesianState>>> states = propagate_batch({tle}, epochs);
  // The batch error is passed on before value() is used, so front() only runs on a successful
  // result.
  if (!states) return std::move(states).error();
  // front() is the list of the only TLE in the batch, moved out so its states are not copied.
  return std::move(states.value().front());
}

std::pair<std::string, std::string> lines(const TLE& tle) {
  auto result = tle.get_lines();
  // A failure to produce the lines goes to raise_fault with the error's message instead of being
  // returned as a value.
  if (!result) raise_fault(result.error().message);
  return std::move(result).value();
}

// These accessors exist because def_readonly is given functions of the TLE. elements returns a
// reference, so the single-element readers below copy only one double.
const KeplerianElements& elements(const TLE& tle) { return tle.keplerian_state().elements; }
Epoch epoch(const TLE& tle) { return tle.keplerian_state().epoch; }
KeplerianType type(const TLE& tle) { return tle.keplerian_state().keplerian_type; }
double semi_major_axis(const TLE& tle) { return elements(tle).semi_major_axis; }
double eccentricity(const TLE& tle) { return elements(tle).eccentricity; }
double inclination(const TLE& tle) { return elements(tle).inclination; }
double raan(const TLE& tle) { return elements(tle).raan; }
double argument_of_perigee(const TLE& tle) { return elements(tle).argument_of_perigee; }
double mean_anomaly(const TLE& tle) { return elements(tle).mean_anomaly; }
// Worked out here from the mean a and e: a = 7000 km and e = 0.01 give 7070 km and 6930 km.
double apoapsis(const TLE& tle) { return semi_major_axis(tle) * (1.0 + eccentricity(tle)); }
double periapsis(const TLE& tle) { return semi_major_axis(tle) * (1.0 - eccentricity(tle)); }
double mean_motion_dot(const TLE& tle) { return tle.force_properties().mean_motion_dot; }
double mean_motion_dot_dot(const TLE& tle) { return tle.force_properties().mean_motion_dot_dot; }
double b_star(const TLE& tle) { return tle.force_properties().b_star(); }
double b_term(const TLE& tle) { return tle.force_properties().drag_term(); }
double agom(const TLE& tle) { return tle.force_properties().srp_term(); }
// The stored elements are mean elements, but to_cartesian takes them as osculating. So this is not
// the SGP4 state at the element epoch; get_state_at_epoch gives that.
CartesianState cartesian_state(const TLE& tle) { return tle.keplerian_state().to_cartesian(); }

}  // namespace

void add_tle(py::Module& module) {
  // The Python names id and get_state_at_epoch differ from the C++ members satellite_id and
  // get_cartesian_state_at_epoch. Both propagation entries release the interpreter lock, so other
  // Python threads run while SGP4 works.
  py::Class<TLE>(module, "TLE",
                 "A two-line element set registered for SGP4 propagation. Immutable; made by "
                 "from_lines, from_elements and other operations.")
      .def_static<&TLE::from_lines>("from_lines", {"line_1", "line_2", "line_3"},
                                    "Parses two element lines, or a name line and two element "
                                    "lines.")
      .def_static<&from_elements>(
          "from_elements",
          {"keplerian_state", "norad_id=99999", "name", "classification", "designator=''",
           "force_properties"},
          "Builds an element set from mean Keplerian elements (norad_id 99999, Unclassified, "
          "no designator and default force properties unless given).")
      .def_static<&propagate_batch>("propagate_batch", {"tles", "epochs"},
                                    "Every TLE at every epoch: one list of TEME states per TLE.",
                                    py::release_gil)
      .def_readonly<&TLE::satellite_id>("id", "The element set's own identifier.")
      .def_readonly<&TLE::norad_id>("norad_id", "Catalogue number.")
      .def_readonly<&TLE::name>("name", "Satellite name, or None.")
      .def_readonly<&TLE::classification>("classification", "Security classification.")
      .def_readonly<&TLE::designator>("designator", "International designator.")
      .def_readonly<&epoch>("epoch", "Epoch of the elements.")
      .def_readonly<&type>("type", "Element-set type (KeplerianType).")
      .def_readonly<&semi_major_axis>("semi_major_axis", "Mean semi-major axis, km.")
      .def_readonly<&eccentricity>("eccentricity", "Mean eccentricity.")
      .def_readonly<&inclination>("inclination", "Mean inclination, degrees.")
      .def_readonly<&raan>("raan", "Mean right ascension of the ascending node, degrees.")
      .def_readonly<&argument_of_perigee>("argument_of_perigee",
                                          "Mean argument of perigee, degrees.")
      .def_readonly<&mean_anomaly>("mean_anomaly", "Mean anomaly, degrees.")
      .def_readonly<&apoapsis>("apoapsis", "Apoapsis radius a(1 + e), km.")
      .def_readonly<&periapsis>("periapsis", "Periapsis radius a(1 - e), km.")
      .def_readonly<&TLE::mean_motion>("mean_motion",
                                       "Mean motion as line 2 carries it, revolutions per day.")
      .def_readonly<&mean_motion_dot>("mean_motion_dot", "First derivative of the mean motion.")
      .def_readonly<&mean_motion_dot_dot>("mean_motion_dot_dot",
                                          "Second derivative of the mean motion.")
      .def_readonly<&b_star>("b_star", "B*: drag_area / mass x drag_coefficient / 12.741621.")
      .def_readonly<&b_term>("b_term", "Ballistic term: drag_area / mass x drag_coefficient.")
      .def_readonly<&agom>("agom", "Radiation-pressure term: srp_area / mass x srp_coefficient.")
      .def_readonly<&cartesian_state>("cartesian_state",
                                      "The stored elements converted directly to a Cartesian "
                                      "state (no SGP4).")
      .def_readonly<&lines>("lines", "The two element lines with their check digits.")
      .def<&TLE::get_cartesian_state_at_epoch>("get_state_at_epoch", {"epoch"},
                                               "The SGP4 TEME state at an epoch.")
      .def<&TLE::get_keplerian_state_at_epoch>("get_keplerian_state_at_epoch", {"epoch"},
                                               "The SGP4 mean elements at an epoch.")
      .def<&TLE::get_observation_at_epoch>(
          "get_observation_at_epoch", {"epoch"},
          "A synthetic Observation of the TLE at an epoch, seen from the ground point below it "
          "by a new sensor with angular noise 0.01 degrees; no range.")
      .def<&propagate_to_epochs>("propagate_to_epochs", {"epochs"},
                                 "The SGP4 TEME states at a list of epochs.", py::release_gil)
      .finish();
}

}  // namespace selvarin::bindings
