// The eight enumerations shared across the system. Each member's value is the number the
// system stores or hands to the engine.
//
// Each enumeration is written once, as a table of X(member, number) entries in the order Python
// lists the members. The table defines the enumeration, the member names that name_of returns
// and the members that the bindings expose; a member added to a table is everywhere at once.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace selvarin {

#define SELVARIN_TIME_SYSTEM_MEMBERS(X) X(UTC, 0) X(TAI, 1) X(UT1, 2) X(TT, 3)

#define SELVARIN_REFERENCE_FRAME_MEMBERS(X) X(TEME, 0) X(EFG, 1) X(ECR, 2) X(J2000, 3)

// Security classification of an element set; written as one letter, its name's first.
#define SELVARIN_CLASSIFICATION_MEMBERS(X) X(Unclassified, 1) X(Confidential, 2) X(Secret, 3)

// The engine's element-set type numbers.
#define SELVARIN_KEPLERIAN_TYPE_MEMBERS(X) \
  X(MeanKozaiGP, 0) X(MeanBrouwerGP, 2) X(MeanBrouwerXP, 4) X(Osculating, 6)

// The engine's year-of-equinox codes.
#define SELVARIN_MEAN_EQUINOX_MEMBERS(X) X(OfDate, 0) X(OfYear, 1) X(J2000, 2) X(B1950, 3)

#define SELVARIN_GEODETIC_MODEL_MEMBERS(X) X(WGS72, 72) X(WGS84, 84) X(EGM96, 96)

#define SELVARIN_COVARIANCE_TYPE_MEMBERS(X) X(Inertial, 0) X(Relative, 1) X(Equinoctial, 2)

#define SELVARIN_ASSOCIATION_CONFIDENCE_MEMBERS(X) X(High, 0) X(Medium, 1) X(Low, 2)

// One member of an enumeration's table.
template <class E>
struct EnumMember {
  E value;
  std::string_view name;
};

// The table of enumeration E: `members`, in the table's order, and `fallback`, the member whose
// name a number outside the table is given.
template <class E>
struct EnumTable;

#define SELVARIN_ENUM_VALUE(member, number) member = number,
#define SELVARIN_ENUM_ENTRY(member, number) EnumMember<Enum>{Enum::member, #member},
#define SELVARIN_ENUM(Name, MEMBERS, fallback_member)                  \
  enum class Name : std::uint8_t { MEMBERS(SELVARIN_ENUM_VALUE) };    \
  template <>                                                          \
  struct EnumTable<Name> {                                             \
    using Enum = Name;                                                 \
    static constexpr std::array members{MEMBERS(SELVARIN_ENUM_ENTRY)}; \
    static constexpr Enum fallback = Enum::fallback_member;            \
  };

SELVARIN_ENUM(TimeSystem, SELVARIN_TIME_SYSTEM_MEMBERS, UTC)
SELVARIN_ENUM(ReferenceFrame, SELVARIN_REFERENCE_FRAME_MEMBERS, TEME)
SELVARIN_ENUM(Classification, SELVARIN_CLASSIFICATION_MEMBERS, Unclassified)
SELVARIN_ENUM(KeplerianType, SELVARIN_KEPLERIAN_TYPE_MEMBERS, Osculating)
SELVARIN_ENUM(MeanEquinox, SELVARIN_MEAN_EQUINOX_MEMBERS, OfDate)
// Any number other than 72 and 84 reads as EGM96.
SELVARIN_ENUM(GeodeticModel, SELVARIN_GEODETIC_MODEL_MEMBERS, EGM96)
SELVARIN_ENUM(CovarianceType, SELVARIN_COVARIANCE_TYPE_MEMBERS, Inertial)
SELVARIN_ENUM(AssociationConfidence, SELVARIN_ASSOCIATION_CONFIDENCE_MEMBERS, High)

#undef SELVARIN_ENUM
#undef SELVARIN_ENUM_ENTRY
#undef SELVARIN_ENUM_VALUE
#undef SELVARIN_TIME_SYSTEM_MEMBERS
#undef SELVARIN_REFERENCE_FRAME_MEMBERS
#undef SELVARIN_CLASSIFICATION_MEMBERS
#undef SELVARIN_KEPLERIAN_TYPE_MEMBERS
#undef SELVARIN_MEAN_EQUINOX_MEMBERS
#undef SELVARIN_GEODETIC_MODEL_MEMBERS
#undef SELVARIN_COVARIANCE_TYPE_MEMBERS
#undef SELVARIN_ASSOCIATION_CONFIDENCE_MEMBERS

// Member names, as written in reprs and messages ("UTC", "MeanKozaiGP", ...); a number outside
// the table has the name of the table's fallback member.
template <class E>
constexpr std::string_view name_of(E value) {
  for (const EnumMember<E>& member : EnumTable<E>::members) {
    if (member.value == value) return member.name;
  }
  return name_of(EnumTable<E>::fallback);
}

// The one-letter form of a classification: "U", "C" or "S", the first letter of its name.
constexpr std::string_view letter_of(Classification value) { return name_of(value).substr(0, 1); }

}  // namespace selvarin
