// The enums submodule: the eight enumerations as classes whose members are class attributes.
#include "bindings/register.hpp"
#include "enums/enums.hpp"

namespace selvarin::bindings {
namespace {

// Builds the enums submodule. add_enum turns each enumeration into a Python class whose members,
// taken from EnumTable<E>, become class attributes. Each class gets a read-only value property
// chosen per enum (a name, a number or a letter), equality-only comparison, and a repr of the form
// Type.Member that also serves as str. register_enums adds eight such classes before finishing the
// submodule.
template <class E>
std::string enum_repr(const E& value) {
  // Joins the registered class name and the member name with a dot; a member named UTC of the
  // class registered as TimeSystem prints as TimeSystem.UTC.
  return std::string(py::TypeOf<E>::name) + "." + std::string(name_of(value));
}

// Members of one class compare equal when they are the same member; nothing else compares.
template <class E>
std::optional<bool> compare_members(const E& a, const E& b, int op) {
  if (op == Py_EQ) return a == b;
  if (op == Py_NE) return a != b;
  // Any other operator, such as <, gets no result, so members have no order even when their value
  // is a number.
  return std::nullopt;
}

template <class E>
std::string name_value(const E& value) {
  return std::string(name_of(value));
}

template <class E>
int number_value(const E& value) {
  return static_cast<int>(value);
}

std::string classification_value(const Classification& value) {
  // Classification's value comes from letter_of rather than name_of, so its value is a letter such
  // as U while its repr still uses the member name.
  return std::string(letter_of(value));
}

// The class of enumeration E, with one class attribute per member of its table.
template <class E, auto Value>
void add_enum(py::Module& module, const char* name, const char* doc, const char* value_doc) {
  py::Class<E> cls(module, name, doc);
  cls.template def_readonly<Value>("value", value_doc)
      .template def_compare<&compare_members<E>>()
      .template def_repr<&enum_repr<E>>()
      .template def_str<&enum_repr<E>>();
  // The names come from string literals, so each ends in a zero byte.
  for (const EnumMember<E>& member : EnumTable<E>::members) {
    // Each attribute holds the enumerator itself, so a member read from the class carries the
    // value property and compares equal to the same member returned elsewhere.
    cls.def_attribute(member.name.data(), member.value);
  }
  cls.finish();
}

}  // namespace

void register_enums(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "enums");
  add_enum<TimeSystem, &name_value<TimeSystem>>(
      module, "TimeSystem", "The time system in which an epoch is counted.",
      "The system's name: \"UTC\", \"TAI\", \"UT1\" or \"TT\".");
  add_enum<ReferenceFrame, &name_value<ReferenceFrame>>(
      module, "ReferenceFrame", "The reference frame of a state.",
      "The frame's name: \"TEME\", \"EFG\", \"ECR\" or \"J2000\".");
  add_enum<Classification, &classification_value>(
      module, "Classification", "The security classification of an element set.",
      "The classification's letter: \"U\", \"C\" or \"S\".");
  add_enum<KeplerianType, &number_value<KeplerianType>>(
      module, "KeplerianType", "The element-set type of Keplerian elements.",
      "The element-set type number: 0, 2, 4 or 6.");
  add_enum<MeanEquinox, &number_value<MeanEquinox>>(
      module, "MeanEquinox", "The mean equinox to which directions are referred.",
      "The year-of-equinox code: 0 of date, 1 of year, 2 J2000, 3 B1950.");
  add_enum<GeodeticModel, &number_value<GeodeticModel>>(
      module, "GeodeticModel", "A geodetic model of the Earth.",
      "The model's number: 72, 84 or 96.");
  add_enum<CovarianceType, &name_value<CovarianceType>>(
      module, "CovarianceType", "The frame of a covariance.",
      "The type's name: \"Inertial\", \"Relative\" or \"Equinoctial\".");
  add_enum<AssociationConfidence, &name_value<AssociationConfidence>>(
      module, "AssociationConfidence", "The confidence level of an observation association.",
      "The level's name: \"High\", \"Medium\" or \"Low\".");
  module.finish();
}

}  // namespace selvarin::bindings
