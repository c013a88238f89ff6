// Python class Epoch: an immutable instant with its time system, the datetime conversions and
// the arithmetic and comparison operators.
#include "bindings/time/time.hpp"

namespace selvarin::bindings {
namespace {

Epoch from_days_since_1950(double days_since_1950, TimeSystem time_system) {
  // The day count is tagged with `time_system` as it is; no conversion between systems takes
  // place.
  return {days_since_1950, time_system};
}

// Imported on every call; after the first import, Python serves the module from sys.modules.
py::Ref datetime_module() { return py::Ref::checked(PyImport_ImportModule("datetime")); }

py::Ref utc_zone(PyObject* datetime) {
  py::Ref timezone = py::Ref::checked(PyObject_GetAttrString(datetime, "timezone"));
  return py::Ref::checked(PyObject_GetAttrString(timezone.get(), "utc"));
}

std::string isoformat(PyObject* dt) {
  py::Ref text = py::Ref::checked(PyObject_CallMethod(dt, "isoformat", nullptr));
  // The ArgumentRef names the value "isoformat" in a type error. The text is returned as a
  // std::string, so it outlives `text`.
  return py::Caster<std::string>::load(text.get(), {nullptr, "isoformat"}).get();
}

// A UTC epoch of a datetime: aware values are taken in UTC, naive ones as local time.
Epoch from_datetime(py::Handle dt) {
  py::Ref datetime = datetime_module();
  py::Ref datetime_class = py::Ref::checked(PyObject_GetAttrString(datetime.get(), "datetime"));
  const int is_datetime = PyObject_IsInstance(dt.object, datetime_class.get());
  // PyObject_IsInstance gives -1 on error, 0 or 1. check_status throws on -1, so the test below
  // only ever sees 0 or 1.
  py::check_status(is_datetime);
  if (!is_datetime) py::raise(PyExc_TypeError, "Expected datetime.datetime instance");

  py::Ref in_use = py::Ref::borrow(dt.object);
  // A value whose isoformat is already UTC is read as it is. Any other value, with another offset
  // or naive, goes through astimezone(utc), e.g. T12:00:00+02:00 becomes T10:00:00+00:00.
  if (!Epoch::is_utc_isoformat(isoformat(dt.object))) {
    py::Ref zone = utc_zone(datetime.get());
    // Move-assigning the new reference releases the borrowed `dt` reference that `in_use` held.
    in_use = py::Ref::checked(PyObject_CallMethod(dt.object, "astimezone", "O", zone.get()));
  }
  return Epoch::from_utc_isoformat(isoformat(in_use.get()));
}

Epoch now() {
  py::Ref datetime = datetime_module();
  py::Ref datetime_class = py::Ref::checked(PyObject_GetAttrString(datetime.get(), "datetime"));
  py::Ref zone = utc_zone(datetime.get());
  // datetime.now(utc) gives an aware value, which then goes through from_datetime like any other
  // datetime.
  py::Ref current = py::Ref::checked(PyObject_CallMethod(datetime_class.get(), "now", "O",
                                                         zone.get()));
  return from_datetime(py::Handle{current.get()});
}

// The calendar time of the raw day count as an aware UTC datetime, to the millisecond.
py::Ref to_datetime(const Epoch& epoch) {
  // The day count's text is labelled UTC whatever the epoch's time system; no conversion takes
  // place. The "+00:00" suffix makes fromisoformat return an aware datetime.
  const std::string text = epoch.to_iso() + "+00:00";
  py::Ref datetime = datetime_module();
  py::Ref datetime_class = py::Ref::checked(PyObject_GetAttrString(datetime.get(), "datetime"));
  return py::Ref::checked(
      PyObject_CallMethod(datetime_class.get(), "fromisoformat", "s", text.c_str()));
}

py::Ref add(const Epoch& epoch, py::Handle other) {
  // Any operand other than a TimeSpan returns NotImplemented, so Python can try the other
  // operand's reflected addition. The borrow is held until `span` goes out of scope.
  auto span = py::borrow_if<TimeSpan>(other.object);
  if (!span) return py::not_implemented();
  // The sum keeps the left epoch's time system; days_since_1950 of 100.5 plus a span of 0.25 days
  // gives 100.75.
  return py::to_python(Epoch{epoch.days_since_1950 + span->get().days, epoch.time_system});
}

py::Ref subtract(const Epoch& epoch, py::Handle other) {
  // An Epoch operand gives the core's Epoch difference, and a TimeSpan gives an earlier Epoch in
  // the same system. Any other operand raises TypeError instead of returning NotImplemented, so no
  // reflected subtraction is tried.
  if (auto b = py::borrow_if<Epoch>(other.object)) return py::to_python(epoch - b->get());
  if (auto span = py::borrow_if<TimeSpan>(other.object)) {
    return py::to_python(Epoch{epoch.days_since_1950 - span->get().days, epoch.time_system});
  }
  py::raise(PyExc_TypeError, "Unsupported operand type for -");
}

// Exact on the raw day counts: == also needs equal systems, != and the orderings ignore them.
std::optional<bool> compare(const Epoch& a, const Epoch& b, int op) {
  // Example: 100.0 in one system against 100.0 in another gives == false and also != false, since
  // != ignores the system; <= and >= are true.
  switch (op) {
    case Py_LT: return a.days_since_1950 < b.days_since_1950;
    case Py_LE: return a.days_since_1950 <= b.days_since_1950;
    case Py_GT: return a.days_since_1950 > b.days_since_1950;
    case Py_GE: return a.days_since_1950 >= b.days_since_1950;
    case Py_EQ: return a.days_since_1950 == b.days_since_1950 && a.time_system == b.time_system;
    case Py_NE: return a.days_since_1950 != b.days_since_1950;
  }
  // An `op` outside the six rich comparisons gets no answer.
  return std::nullopt;
}

}  // namespace

void add_epoch(py::Module& module) {
  // from_datetime and now always give UTC epochs; the other static constructors take the time
  // system as an argument.
  py::Class<Epoch>(module, "Epoch",
                   "An instant: a day count since 1950 (1950-01-01 00:00 is 1.0) in a time "
                   "system.")
      .def_static<&from_days_since_1950>("from_days_since_1950",
                                         {"days_since_1950", "time_system"},
                                         "The epoch of a day count in a time system.")
      .def_static<&Epoch::from_iso>(
          "from_iso", {"iso", "time_system"},
          "The epoch of 'YYYY-MM-DDTHH:MM:SS.sss' read in `time_system` (only a UTC day "
          "holds a leap second).")
      .def_static<&Epoch::from_dtg>("from_dtg", {"dtg", "time_system"},
                             "The epoch of a date-time-group text, tagged with `time_system`.")
      .def_static<&Epoch::from_time_components>(
          "from_time_components", {"components", "time_system"},
          "The epoch of calendar components read in `time_system`.")
      .def_static<&from_datetime>("from_datetime", {"dt"},
                                  "The UTC epoch of a datetime (naive values are local time).")
      .def_static<&now>("now", {}, "The UTC epoch of the current time.")
      .def_readonly<&Epoch::days_since_1950>("days_since_1950", "Days since 1950.")
      .def_readonly<&Epoch::time_system>("time_system", "The time system (TimeSystem).")
      .def_readonly<&Epoch::day_of_year>("day_of_year",
                                  "Day of the year of the day count, 1.0 at the start of 1 "
                                  "January.")
      .def<&Epoch::to_system>("to_system", {"time_system"},
                              "The same instant in another time system.")
      .def<&Epoch::to_iso>("to_iso", {}, "The text 'YYYY-MM-DDTHH:MM:SS.sss' of the day count.")
      .def<&Epoch::to_dtg_15>("to_dtg_15", {}, "The date-time group YYDDDHHMMSS.SSS.")
      .def<&Epoch::to_dtg_17>("to_dtg_17", {}, "The date-time group YYYY/DDD.DDDDDDDD.")
      .def<&Epoch::to_dtg_19>("to_dtg_19", {}, "The date-time group YYYYMonDDHHMMSS.SSS.")
      .def<&Epoch::to_dtg_20>("to_dtg_20", {}, "The date-time group YYYY/DDD HHMM SS.SSS.")
      .def<&Epoch::to_time_components>("to_time_components", {},
                                "The calendar components of the day count in its system.")
      .def<&to_datetime>("to_datetime", {},
                         "The calendar time of the day count as an aware UTC datetime, to the "
                         "millisecond.")
      .def<&Epoch::to_fk4_greenwich_angle>("to_fk4_greenwich_angle", {},
                                           "The FK4 Greenwich angle, radians.")
      .def<&Epoch::to_fk5_greenwich_angle>("to_fk5_greenwich_angle", {},
                                           "The FK5 Greenwich angle, radians.")
      .def_binary<Py_nb_add, &add>()
      .def_binary<Py_nb_subtract, &subtract>()
      .def_compare<&compare>()
      .finish();
}

}  // namespace selvarin::bindings
