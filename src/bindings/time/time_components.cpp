// Python class TimeComponents: calendar components, mutable through its six properties.
#include "bindings/time/time.hpp"
#include "support/text.hpp"

#include <fmt/format.h>

namespace selvarin::bindings {
namespace {


std::string repr(const TimeComponents& c) {
  // The integer fields are printed as they are; the second goes through text::shortest_plain, so
  // the repr shows a plain number for it.
  return fmt::format("TimeComponents(year={}, month={}, day={}, hour={}, minute={}, second={})",
                     c.year, c.month, c.day, c.hour, c.minute, text::shortest_plain(c.second));
}

std::optional<bool> compare(const TimeComponents& a, const TimeComponents& b, int op) {
  // Field-by-field equality through TimeComponents' own ==; the orderings get no answer, so
  // TimeComponents offers no ordering of its own.
  if (op == Py_EQ) return a == b;
  if (op == Py_NE) return !(a == b);
  return std::nullopt;
}

}  // namespace

void add_time_components(py::Module& module) {
  // The constructor takes the six fields in order, five 32-bit integers and a float second, stored
  // without checks. str() gives the to_iso text, while repr() gives the constructor form from
  // `repr` above.
  py::Class<TimeComponents>(module, "TimeComponents",
                            "Calendar components of an instant: year, month, day, hour, "
                            "minute and second. Values are stored without range checks.")
      .def_new<&py::construct<TimeComponents, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, double>>(
          {"year", "month", "day", "hour", "minute", "second"})
      .def_readwrite<&TimeComponents::year>("year", "Year.")
      .def_readwrite<&TimeComponents::month>("month", "Month, 1 to 12.")
      .def_readwrite<&TimeComponents::day>("day", "Day of the month.")
      .def_readwrite<&TimeComponents::hour>("hour", "Hour, 0 to 23.")
      .def_readwrite<&TimeComponents::minute>("minute", "Minute, 0 to 59.")
      .def_readwrite<&TimeComponents::second>("second", "Second, a float.")
      .def_static<&TimeComponents::from_iso>(
          "from_iso", {"iso"},
          "Components of a text 'YYYY-MM-DDTHH:MM:SS.sss' (a trailing Z allowed).")
      .def<&TimeComponents::to_iso>("to_iso", {},
                                    "The text 'YYYY-MM-DDTHH:MM:SS.sss' of the six fields.")
      .def_str<&TimeComponents::to_iso>()
      .def_repr<&repr>()
      .def_compare<&compare>()
      .finish();
}

}  // namespace selvarin::bindings
