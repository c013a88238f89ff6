// Python class TimeSpan: a duration in days. No comparisons of its own.
#include "bindings/time/time.hpp"

namespace selvarin::bindings {

void add_time_span(py::Module& module) {
  // A span holds only its day count: the from_ functions convert into days and the in_ methods
  // convert back out, e.g. 0.5 days in hours is 12.0. No arithmetic or comparison is registered
  // here; Epoch's add and subtract accept a TimeSpan.
  py::Class<TimeSpan>(module, "TimeSpan", "A duration, held as a number of days.")
      .def_static<&TimeSpan::from_days>("from_days", {"days"}, "The span of `days` days.")
      .def_static<&TimeSpan::from_hours>("from_hours", {"hours"}, "The span of `hours` hours.")
      .def_static<&TimeSpan::from_minutes>("from_minutes", {"minutes"},
                                           "The span of `minutes` minutes.")
      .def_static<&TimeSpan::from_seconds>("from_seconds", {"seconds"},
                                           "The span of `seconds` seconds.")
      .def<&TimeSpan::in_days>("in_days", {}, "The span in days.")
      .def<&TimeSpan::in_hours>("in_hours", {}, "The span in hours (days x 24).")
      .def<&TimeSpan::in_minutes>("in_minutes", {}, "The span in minutes (days x 1440).")
      .def<&TimeSpan::in_seconds>("in_seconds", {}, "The span in seconds (days x 86400).")
      .finish();
}

}  // namespace selvarin::bindings
