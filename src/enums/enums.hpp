// The eight enumerations shared across the system. Each member's value is the number the
// system stores or hands to the engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace selvarin {

enum class TimeSystem : std::uint8_t { UTC = 0, TAI = 1, UT1 = 2, TT = 3 };

enum class ReferenceFrame : std::uint8_t { TEME = 0, EFG = 1, ECR = 2, J2000 = 3 };

// Security classification of an element set; written as one letter.
enum class Classification : std::uint8_t { Unclassified = 1, Confidential = 2, Secret = 3 };

// The engine's element-set type numbers.
enum class KeplerianType : std::uint8_t {
  MeanKozaiGP = 0,
  MeanBrouwerGP = 2,
  MeanBrouwerXP = 4,
  Osculating = 6,
};

// The engine's year-of-equinox codes.
enum class MeanEquinox : std::uint8_t { OfDate = 0, OfYear = 1, J2000 = 2, B1950 = 3 };

enum class GeodeticModel : std::uint8_t { WGS72 = 72, WGS84 = 84, EGM96 = 96 };

enum class CovarianceType : std::uint8_t { Inertial = 0, Relative = 1, Equinoctial = 2 };

enum class AssociationConfidence : std::uint8_t { High = 0, Medium = 1, Low = 2 };

// Member names, as written in reprs and messages ("UTC", "MeanKozaiGP", ...).
std::string_view name_of(TimeSystem value);
std::string_view name_of(ReferenceFrame value);
std::string_view name_of(Classification value);
std::string_view name_of(KeplerianType value);
std::string_view name_of(MeanEquinox value);
std::string_view name_of(GeodeticModel value);
std::string_view name_of(CovarianceType value);
std::string_view name_of(AssociationConfidence value);

// The one-letter form of a classification: "U", "C" or "S".
std::string_view letter_of(Classification value);

}  // namespace selvarin
