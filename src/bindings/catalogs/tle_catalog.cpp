// Python class TLECatalog: element sets keyed by their satellite id, read from TLE files.
#include <fmt/format.h>

#include "bindings/catalogs/catalogs.hpp"
#include "catalogs/tle_catalog.hpp"

namespace selvarin::bindings {
namespace {

// The subscript: a missing key is a key error naming it.
TLE item(const TLECatalog& catalog, std::string_view satellite_id) {
  // get hands back a copy of the stored TLE, or an empty optional when no entry has that id.
  std::optional<TLE> tle = catalog.get(satellite_id);
  // The subscript raises instead of returning None, unlike get. For example, catalog["abc"] with
  // no "abc" entry raises a key error with the text "Invalid key: abc".
  if (!tle) throw Exception(Error::key(fmt::format("Invalid key: {}", satellite_id)));
  // The TLE is moved out of the local optional, which is discarded afterwards.
  return std::move(*tle);
}

// The name can be set to a text only, never back to None.
void set_name(TLECatalog& catalog, std::string name) { catalog.name = std::move(name); }

// The coefficients are checked while converting, before the lock is released.
Result<TLE> fit_best_tle(const TLECatalog& catalog, std::optional<py::Finite> srp_coefficient,
                         std::optional<py::Finite> drag_coefficient) {
  // Unwraps a py::Finite argument to a plain double, keeping an absent argument absent. The core
  // then tells a fixed coefficient from one left to be estimated.
  auto value_of = [](const std::optional<py::Finite>& given) -> std::optional<double> {
    if (!given) return std::nullopt;
    // value is the double held by the py::Finite that was converted from the Python argument.
    return given->value;
  };
  // The core's Result, success or error, is returned unchanged to the binding layer.
  return catalog.fit_best_tle(value_of(srp_coefficient), value_of(drag_coefficient));
}

// Long docstring for fit_best_tle, kept in a constant so the def call below stays short.
constexpr const char* kFitBestTleDoc =
    "Fit the best TLE from all TLEs in this catalog using batch least squares\n"
    "\n"
    "Uses the first TLE as the a priori estimate and fits to all TLE observations.\n"
    "Automatically enables drag and SRP estimation based on orbital altitude,\n"
    "unless explicit coefficients are provided.\n"
    "\n"
    "# Arguments\n"
    "* `srp_coefficient` - Optional SRP coefficient. If provided, SRP will not be estimated.\n"
    "* `drag_coefficient` - Optional drag coefficient. If provided, drag will not be "
    "estimated.\n"
    "\n"
    "# Returns\n"
    "The best-fit TLE";

}  // namespace

// Registers the TLECatalog class on the given module. The constructor takes no arguments and
// builds the catalogue through py::construct<TLECatalog>. Subscripting goes through the local
// item, with the key named satellite_id. fit_best_tle goes through the local wrapper, which is
// given py::release_gil.
void add_tle_catalog(py::Module& module) {
  // name is written through the local set_name, so the setter accepts text only. count is
  // read-only. from_tle_file is static and returns a new catalogue; every other method acts on an
  // existing one.
  py::Class<TLECatalog>(module, "TLECatalog",
                        "TLEs keyed by their satellite id, filled one at a time or read from a "
                        "TLE file.")
      .def_new<&py::construct<TLECatalog>>({})
      .def_subscript<&item>("satellite_id")
      .def<&TLECatalog::add>("add", {"tle"},
                             "Stores a copy of the TLE under its id, replacing any TLE stored "
                             "there.")
      .def<&TLECatalog::get>("get", {"satellite_id"}, "A copy of the TLE stored under the id, or None.")
      .def<&TLECatalog::remove>("remove", {"satellite_id"},
                    "Removes the entry; nothing happens when there is none.")
      .def<&TLECatalog::keys>("keys", {}, "Every key, in the catalogue's (undefined) order.")
      .def<&TLECatalog::clear>("clear", {}, "Removes every entry; the name stays.")
      .def<&TLECatalog::get_by_norad_id>(
          "get_by_norad_id", {"norad_id"},
          "Get a TLE by its NORAD catalog number (e.g., 25544 for ISS)")
      .def_static<&TLECatalog::from_tle_file>(
          "from_tle_file", {"file_path"},
          "Reads a file of two-line or three-line (name line first) element sets; the "
          "catalogue is named after the path.")
      .def<&TLECatalog::get_plot_data>(
          "get_plot_data", {},
          "One orbit-plot sample per TLE, from its mean elements at its own epoch.")
      .def<&fit_best_tle>("fit_best_tle", {"srp_coefficient", "drag_coefficient"},
                          kFitBestTleDoc, py::release_gil)
      .def_readwrite<&TLECatalog::name, &set_name>("name", "Name of the catalogue, or None.")
      .def_readonly<&TLECatalog::count>("count", "Number of entries.")
      .finish();
}

}  // namespace selvarin::bindings
