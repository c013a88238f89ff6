/*
 * Gives each enumeration's members their names as text, and a classification its one-letter form,
 * with one switch per type. Every listed member returns its own name. A number outside the members
 * falls out of the switch to a fallback, which matches the header's table: UTC, TEME,
 * Unclassified, Osculating, OfDate, EGM96, Inertial and High.
 */
#include "enums/enums.hpp"

namespace selvarin {

std::string_view name_of(TimeSystem value) {
  switch (value) {
    case TimeSystem::UTC: return "UTC";
    case TimeSystem::TAI: return "TAI";
    case TimeSystem::UT1: return "UT1";
    case TimeSystem::TT: return "TT";
  }
  // Reached only for a number that is no member, e.g. static_cast<TimeSystem>(7) gives "UTC".
  return "UTC";
}

std::string_view name_of(ReferenceFrame value) {
  switch (value) {
    case ReferenceFrame::TEME: return "TEME";
    case ReferenceFrame::EFG: return "EFG";
    case ReferenceFrame::ECR: return "ECR";
    case ReferenceFrame::J2000: return "J2000";
  }
  return "TEME";
}

std::string_view name_of(Classification value) {
  switch (value) {
    case Classification::Unclassified: return "Unclassified";
    case Classification::Confidential: return "Confidential";
    case Classification::Secret: return "Secret";
  }
  return "Unclassified";
}

std::string_view name_of(KeplerianType value) {
  switch (value) {
    case KeplerianType::MeanKozaiGP: return "MeanKozaiGP";
    case KeplerianType::MeanBrouwerGP: return "MeanBrouwerGP";
    case KeplerianType::MeanBrouwerXP: return "MeanBrouwerXP";
    case KeplerianType::Osculating: return "Osculating";
  }
  // The fallback here is the last member, not the first.
  return "Osculating";
}

std::string_view name_of(MeanEquinox value) {
  switch (value) {
    case MeanEquinox::OfDate: return "OfDate";
    case MeanEquinox::OfYear: return "OfYear";
    case MeanEquinox::J2000: return "J2000";
    case MeanEquinox::B1950: return "B1950";
  }
  return "OfDate";
}

std::string_view name_of(GeodeticModel value) {
  // Any number other than 72 and 84 reads as EGM96.
  switch (value) {
    case GeodeticModel::WGS72: return "WGS72";
    case GeodeticModel::WGS84: return "WGS84";
    // The default branch takes 96 and every other unlisted number, e.g. 0 gives "EGM96".
    default: return "EGM96";
  }
}

std::string_view name_of(CovarianceType value) {
  switch (value) {
    case CovarianceType::Inertial: return "Inertial";
    case CovarianceType::Relative: return "Relative";
    case CovarianceType::Equinoctial: return "Equinoctial";
  }
  return "Inertial";
}

std::string_view name_of(AssociationConfidence value) {
  switch (value) {
    case AssociationConfidence::High: return "High";
    case AssociationConfidence::Medium: return "Medium";
    case AssociationConfidence::Low: return "Low";
  }
  return "High";
}

// An unlisted number gives "U", the fallback member's letter.
std::string_view letter_of(Classification value) {
  switch (value) {
    case Classification::Unclassified: return "U";
    case Classification::Confidential: return "C";
    case Classification::Secret: return "S";
  }
  return "U";
}

}  // namespace selvarin
