/*
 * Builds TLEs from parsed element lines or typed fields, registers each under a new key in the
 * engine's TLE and SGP4 stores, and reads propagated states back by that key. Only create hands
 * out a new key: from_two_lines and from_lines parse into fields and call it, and the orbit-fit
 * helpers call it again for each moved or corrected element set. get_xa_tle and get_xs_tle rebuild
 * the engine's arrays from the fields, both for registration and for writing lines. SAALKeyHandle,
 * shared by copies, removes the key from both stores when the last copy goes.
 */
#include "elements/tle.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bodies/satellite.hpp"
#include "elements/angles.hpp"
#include "estimation/observation.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/sgp4.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

constexpr const char* kLogTarget = "selvarin::elements::tle";

namespace slot = saal::tle::slot;

// Truncation toward zero, saturating at the 32-bit limits, NaN giving 0.
std::int32_t to_int32(double value) {
  // NaN fails every comparison, so it is caught first; otherwise it would pass both limit tests
  // and reach the cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  // In range, the cast truncates toward zero: -2.9 gives -2, while 3.7e9 has already saturated to
  // 2147483647 above.
  return static_cast<std::int32_t>(value);
}

Classification classification_of_letter(std::string_view letter) {
  // Padding around the letter is ignored; the fault message quotes the letter untrimmed.
  const std::string trimmed = text::trimmed(letter);
  if (trimmed == "U") return Classification::Unclassified;
  if (trimmed == "C") return Classification::Confidential;
  if (trimmed == "S") return Classification::Secret;
  raise_fault(fmt::format("Invalid TLE classification: {}", letter));
}

bool is_utf8_boundary(const std::string& text, std::size_t position) {
  // A byte of the form 10xxxxxx continues a multi-byte UTF-8 character, so a cut there would split
  // it: 0xA9 & 0xC0 is 0x80 and fails, while 'A' (0x41) passes; a position at or past the end
  // counts as a boundary.
  return position >= text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80;
}

// The SGP4 mean elements of a full SGP4 output, in the engine's Keplerian order.
std::array<double, 6> mean_elements_of(const saal::sgp4::FullState& out) {
  // The full SGP4 output holds the six mean elements one after another from kMeanElementsIndex,
  // already in the engine's Keplerian order.
  const std::size_t i = saal::sgp4::kMeanElementsIndex;
  return {out[i], out[i + 1], out[i + 2], out[i + 3], out[i + 4], out[i + 5]};
}

// Finite-difference steps of the six equinoctial fit parameters, in parameter order: the mean
// longitude is in degrees, so it takes a finer step than the dimensionless elements and the
// mean motion (revolutions per day).
constexpr std::array<double, 6> kElementSteps{1e-6, 1e-6, 1e-6, 1e-6, 1e-8, 1e-6};
// Finite-difference step of the drag and SRP coefficients.
constexpr double kCoefficientStep = 1e-4;
// Angular noise of the sensor of a synthetic observation, degrees.
constexpr double kSyntheticAngularNoise = 0.01;

constexpr const char* kIndexOutOfBounds = "Matrix index out of bounds.";

}  // namespace

SAALKeyHandle::~SAALKeyHandle() {
  if (key_ == 0) return;
  (void)saal::sgp4::remove(key_);  // an error here is of no use to anyone
  // The SGP4 entry is removed before the TLE entry, the reverse of the order in which create loads
  // them.
  saal::tle::remove(key_);
}

Result<TLE> TLE::create(std::string satellite_id, std::int32_t norad_id,
                        std::optional<std::string> name, Classification classification,
                        std::string designator, KeplerianState keplerian_state,
                        ForceProperties force_properties, LineNumbers line_numbers) {
  TLE tle;
  tle.line_numbers_ = line_numbers;
  tle.satellite_id_ = std::move(satellite_id);
  tle.norad_id_ = norad_id;
  tle.name_ = std::move(name);
  tle.classification_ = classification;
  tle.designator_ = std::move(designator);
  tle.keplerian_state_ = std::move(keplerian_state);
  tle.force_properties_ = force_properties;

  Result<std::int64_t> key = saal::tle::load_arrays(tle.get_xa_tle(), tle.get_xs_tle());
  if (!key) return Error::value(std::move(key).error().message);
  // load takes the key that load_arrays returned, so the SGP4 store can only be filled after the
  // TLE store.
  if (auto loaded = saal::sgp4::load(key.value()); !loaded) {
    // Nothing will ever refer to the stored element set again: remove it.
    saal::tle::remove(key.value());
    return Error::value(std::move(loaded).error().message);
  }
  // The handle is made only after both stores have accepted the key, so its destructor has both
  // entries to remove; key_ is a plain copy of that key.
  tle.key_handle_ = std::make_shared<const SAALKeyHandle>(key.value());
  tle.key_ = key.value();
  return tle;
}

Result<TLE> TLE::from_two_lines(const std::string& line_1, const std::string& line_2) {
  Result<saal::tle::Arrays> arrays = saal::tle::lines_to_arrays(line_1, line_2);
  if (!arrays) raise_fault(fmt::format("Invalid TLE lines: {}", arrays.error().message));
  const saal::tle::Array& v = arrays.value().values;
  const std::string& text = arrays.value().text;
  // The text field holds the classification letter at byte 0 and the designator in bytes 1 to 12,
  // so both cuts must fall on character boundaries.
  if (text.size() < 13 || !is_utf8_boundary(text, 1) || !is_utf8_boundary(text, 13)) {
    raise_fault(fmt::format("Invalid TLE text field: '{}'", text));
  }

  KeplerianType type;
  double semi_major_axis;
  // The engine stores the type as a double; to_int32 turns it into a switch value, and anything
  // but 0, 2 or 4 raises.
  switch (to_int32(v[slot::kType])) {
    case 0:
      type = KeplerianType::MeanKozaiGP;
      // Type 0 lines carry the Kozai mean motion. It is turned to Brouwer before the semi-major
      // axis is derived, and get_mean_motion turns it back to Kozai when the lines are written.
      semi_major_axis = saal::astro::mean_motion_to_sma(saal::astro::kozai_to_brouwer(
          v[slot::kEccentricity], v[slot::kInclination], v[slot::kMeanMotion]));
      break;
    case 2:
      type = KeplerianType::MeanBrouwerGP;
      semi_major_axis = saal::astro::mean_motion_to_sma(v[slot::kMeanMotion]);
      break;
    case 4:
      type = KeplerianType::MeanBrouwerXP;
      semi_major_axis = saal::astro::mean_motion_to_sma(v[slot::kMeanMotion]);
      break;
    default:
      raise_fault("Invalid KeplerianType value");
  }

  KeplerianState state{
      Epoch{v[slot::kEpoch], TimeSystem::UTC},
      KeplerianElements{semi_major_axis, v[slot::kEccentricity], v[slot::kInclination],
                        v[slot::kRaan], v[slot::kArgumentOfPerigee], v[slot::kMeanAnomaly]},
      ReferenceFrame::TEME, type};

  // Only the drag and SRP coefficients change below; every other force value keeps its starting
  // value or the parsed mean-motion slots.
  ForceProperties force{0.0, 1.0, 0.0, 1.0, 1.0, v[slot::kMeanMotionDot],
                        v[slot::kMeanMotionDotDot]};
  // XP lines carry the ballistic and SRP terms as the coefficients. The GP types carry B*, which
  // is converted to a drag coefficient, and they keep the starting SRP value.
  if (type == KeplerianType::MeanBrouwerXP) {
    force.drag_coefficient = v[slot::kBallisticTerm];
    force.srp_coefficient = v[slot::kSrpTerm];
  } else {
    force.drag_coefficient = b_star_to_drag_coefficient(v[slot::kBStar]);
  }

  const Classification classification = classification_of_letter(text.substr(0, 1));
  const LineNumbers numbers{v[slot::kElementNumber], v[slot::kRevolutionNumber],
                            v[slot::kLayoutHints]};
  // Each parsed TLE gets a new random satellite id; the name is left empty for from_lines to fill
  // in.
  return create(uuid::v4(), to_int32(v[slot::kNoradId]), std::nullopt, classification,
                text::trimmed(std::string_view(text).substr(1, 12)), std::move(state), force,
                numbers);
}

Result<TLE> TLE::from_lines(const std::string& line_1, const std::string& line_2,
                            const std::optional<std::string>& line_3) {
  if (!line_3) return from_two_lines(line_1, line_2);
  Result<TLE> tle = from_two_lines(line_2, *line_3);
  if (!tle) return tle;
  std::string_view name = line_1;
  // Only a leading '0' followed by a space is dropped: '0 ISS' gives 'ISS', while a name line of
  // just '0' is kept.
  if (name.size() >= 2 && name.substr(0, 2) == "0 ") name.remove_prefix(2);
  tle.value().name_ = text::trimmed(name);
  return tle;
}

saal::tle::Array TLE::get_xa_tle() const {
  saal::tle::Array v{};
  const KeplerianElements& e = keplerian_state_.elements;
  const ForceProperties& f = force_properties_;
  const KeplerianType type = keplerian_state_.keplerian_type;
  v[slot::kNoradId] = norad_id_;
  v[slot::kEpoch] = keplerian_state_.epoch.days_since_1950;
  v[slot::kType] = static_cast<double>(type);
  v[slot::kInclination] = e.inclination;
  v[slot::kRaan] = e.raan;
  v[slot::kEccentricity] = e.eccentricity;
  v[slot::kArgumentOfPerigee] = e.argument_of_perigee;
  v[slot::kMeanAnomaly] = e.mean_anomaly;
  // The mean motion is recomputed from the semi-major axis rather than stored: Kozai for type 0,
  // Brouwer otherwise.
  v[slot::kMeanMotion] = mean_motion();
  v[slot::kElementNumber] = line_numbers_.element_number;
  v[slot::kRevolutionNumber] = line_numbers_.revolution_number;
  v[slot::kLayoutHints] = line_numbers_.layout_hints;
  // The GP types write the mean-motion derivatives and B*, and XP writes its ballistic and SRP
  // terms; slots not written stay zero from the value-initialised array.
  switch (type) {
    case KeplerianType::MeanKozaiGP:
    case KeplerianType::MeanBrouwerGP:
      v[slot::kMeanMotionDot] = f.mean_motion_dot;
      v[slot::kMeanMotionDotDot] = f.mean_motion_dot_dot;
      v[slot::kBStar] = f.b_star();
      break;
    case KeplerianType::MeanBrouwerXP:
      v[slot::kBallisticTerm] = f.drag_term();
      v[slot::kSrpTerm] = f.srp_term();
      break;
    case KeplerianType::Osculating:
      v[slot::kMeanMotionDot] = f.drag_term();
      v[slot::kBStar] = f.srp_term();
      break;
  }
  return v;
}

std::string TLE::get_xs_tle() const {
  return std::string(letter_of(classification_)) + designator_;
}

double TLE::mean_motion() const { return keplerian_state_.mean_motion(); }

Result<std::pair<std::string, std::string>> TLE::get_lines() const {
  // The lines are rebuilt from get_xa_tle and get_xs_tle on each call, so they follow the fields
  // rather than the store's copy.
  auto [line_1, line_2] = saal::tle::arrays_to_lines(get_xa_tle(), get_xs_tle());
  // The exponent sign is fixed before the check sums are added, because each check digit is
  // computed over the finished line.
  saal::tle::fix_blank_exponent_sign(line_1);
  if (auto added = saal::tle::add_check_sums(line_1, line_2); !added) {
    return std::move(added).error();
  }
  return std::pair{std::move(line_1), std::move(line_2)};
}

Result<CartesianState> TLE::get_cartesian_state_at_epoch(const Epoch& epoch) const {
  Result<saal::sgp4::PositionVelocity> state =
      saal::sgp4::get_position_velocity(key(), epoch.days_since_1950);
  if (!state) {
    const std::string& message = state.error().message;
    // The name and the ISO epoch text are built only when debug logging is on.
    if (log::enabled(log::Level::Debug)) {
      log::debug(kLogTarget, "{} propagating {} TLE to {}", message,
                 name_ ? std::string_view(*name_) : std::string_view("UNKNOWN"), epoch.to_iso());
    }
    // The debug log keeps the engine text untrimmed; only the returned error is trimmed.
    return Error::value(text::trimmed(message));
  }
  const auto& [p, v] = state.value();
  return CartesianState{epoch, CartesianVector{p[0], p[1], p[2]},
                        CartesianVector{v[0], v[1], v[2]}, ReferenceFrame::TEME};
}

Result<KeplerianElements> TLE::get_mean_elements_at_epoch(const Epoch& epoch) const {
  Result<saal::sgp4::FullState> out = saal::sgp4::get_full_state(key(), epoch.days_since_1950);
  if (!out) return Error::value(std::move(out).error().message);
  return KeplerianElements::from_saal_array(mean_elements_of(out.value()));
}

Result<KeplerianState> TLE::get_keplerian_state_at_epoch(const Epoch& epoch) const {
  Result<KeplerianElements> mean = get_mean_elements_at_epoch(epoch);
  if (!mean) return std::move(mean).error();
  return KeplerianState{epoch, mean.value(), ReferenceFrame::TEME,
                        keplerian_state_.keplerian_type};
}

Result<EquinoctialElements> TLE::get_equinoctial_elements_at_epoch(const Epoch& epoch) const {
  if (keplerian_state_.keplerian_type == KeplerianType::MeanBrouwerXP) {
    auto native = saal::sgp4::get_equinoctial(key(), epoch.days_since_1950);
    if (!native) return Error::value(std::move(native).error().message);
    return EquinoctialElements::from_array(native.value());
  }
  Result<saal::sgp4::FullState> out = saal::sgp4::get_full_state(key(), epoch.days_since_1950);
  if (!out) return Error::value(std::move(out).error().message);
  return EquinoctialElements::from_array(
      saal::astro::keplerian_to_equinoctial(mean_elements_of(out.value())));
}

Result<std::vector<PerturbedSatellite>> TLE::build_perturbed_satellites(
    bool estimate_drag, bool estimate_srp) const {
  std::vector<PerturbedSatellite> perturbed;
  // Six element entries plus one per estimated coefficient, so setting both flags gives 8.
  perturbed.reserve(6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0));
  Result<EquinoctialElements> equinoctial =
      get_equinoctial_elements_at_epoch(keplerian_state_.epoch);
  if (!equinoctial) return std::move(equinoctial).error();
  const std::array<double, 6> base = equinoctial.value().to_array();

  // append registers a TLE with this one's identity but zero line numbers, wraps it as a satellite
  // beside its step, and adds it to perturbed.
  auto append = [&](KeplerianState state, const ForceProperties& force,
                    double step) -> Result<void> {
    Result<TLE> tle = create(satellite_id_, norad_id_, name_, classification_, designator_,
                             std::move(state), force);
    if (!tle) return std::move(tle).error();
    perturbed.emplace_back(Satellite::from_tle(std::move(tle).value()), step);
    return {};
  };
  for (std::size_t k = 0; k < base.size(); ++k) {
    // Each entry moves one parameter from the unmoved base, so steps never accumulate across
    // entries.
    std::array<double, 6> moved = base;
    moved[k] += kElementSteps[k];
    KeplerianState state{keplerian_state_.epoch,
                         EquinoctialElements::from_array(moved).to_keplerian(),
                         keplerian_state_.frame, keplerian_state_.keplerian_type};
    if (auto added = append(std::move(state), force_properties_, kElementSteps[k]); !added) {
      return std::move(added).error();
    }
  }
  if (estimate_drag) {
    ForceProperties force = force_properties_;
    force.drag_coefficient += kCoefficientStep;
    // The coefficient entries reuse the stored Keplerian state rather than the equinoctial base,
    // and move only the coefficient.
    if (auto added = append(keplerian_state_, force, kCoefficientStep); !added) {
      return std::move(added).error();
    }
  }
  if (estimate_srp) {
    ForceProperties force = force_properties_;
    force.srp_coefficient += kCoefficientStep;
    if (auto added = append(keplerian_state_, force, kCoefficientStep); !added) {
      return std::move(added).error();
    }
  }
  return perturbed;
}

Result<TLE> TLE::new_with_delta_x(const std::vector<double>& delta_x, bool estimate_drag,
                                  bool estimate_srp) const {
  // An engine error from the equinoctial elements is returned before the length of delta_x is
  // checked.
  Result<EquinoctialElements> equinoctial =
      get_equinoctial_elements_at_epoch(keplerian_state_.epoch);
  if (!equinoctial) return std::move(equinoctial).error();
  if (delta_x.size() < 6) raise_fault(kIndexOutOfBounds);
  std::array<double, 6> corrected = equinoctial.value().to_array();
  for (std::size_t k = 0; k < corrected.size(); ++k) corrected[k] += delta_x[k];

  ForceProperties force = force_properties_;
  if (estimate_drag) {
    // With drag estimated, value 6 is the drag correction, so a 6-value vector raises here.
    if (delta_x.size() < 7) raise_fault(kIndexOutOfBounds);
    force.drag_coefficient += delta_x[6];
  }
  if (estimate_srp) {
    // The SRP correction follows the drag one when drag is estimated, else the elements;
    // reading the vector's last value instead would take the mean-motion correction when a
    // longer vector is passed without drag.
    const std::size_t index = estimate_drag ? 7 : 6;
    // Drag and SRP together need 8 values and read SRP from value 7; SRP alone needs 7 values and
    // reads value 6.
    if (delta_x.size() <= index) raise_fault(kIndexOutOfBounds);
    force.srp_coefficient += delta_x[index];
  }
  // The new state is labelled TEME whatever this state's frame, keeps its type, and create's
  // default leaves its line numbers at zero.
  KeplerianState state{keplerian_state_.epoch,
                       EquinoctialElements::from_array(corrected).to_keplerian(),
                       ReferenceFrame::TEME, keplerian_state_.keplerian_type};
  return create(satellite_id_, norad_id_, name_, classification_, designator_, std::move(state),
                force);
}

Result<Observation> TLE::get_observation_at_epoch(const Epoch& epoch) const {
  Result<CartesianState> teme = get_cartesian_state_at_epoch(epoch);
  if (!teme) return std::move(teme).error();
  // The position is rotated to EFG before efg_to_lla takes its latitude and longitude.
  const CartesianState efg = teme.value().to_frame(ReferenceFrame::EFG);
  Result<saal::astro::Geodetic> lla = saal::astro::efg_to_lla(efg.position.to_array());
  if (!lla) return Error::value(std::move(lla).error().message);
  const double latitude = lla.value()[0];
  const double longitude = lla.value()[1];

  // The observer is the ground point directly below the satellite.
  const saal::astro::Vector observer =
      saal::astro::lla_to_teme({latitude, longitude, 0.0}, epoch.days_since_1950);
  const double local_sidereal_angle = longitude * kRadiansPerDegree + epoch.get_gst();
  Result<saal::astro::Topocentric> topo = saal::astro::teme_to_topo(
      local_sidereal_angle, latitude, observer, teme.value().to_array());
  if (!topo) return Error::value(std::move(topo).error().message);

  // Only the right ascension and declination of the topocentric output are kept; the range and
  // rates are dropped.
  TopocentricElements seen(topo.value()[saal::astro::topo::kRightAscension],
                           topo.value()[saal::astro::topo::kDeclination]);
  return Observation::create(Sensor::create(kSyntheticAngularNoise).value_or_throw(), epoch,
                             std::move(seen),
                             CartesianVector{observer[0], observer[1], observer[2]});
}

}  // namespace selvarin
