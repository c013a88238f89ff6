// A two-line element set: typed fields (identity, mean Keplerian state, force properties)
// registered with the engine's TLE and SGP4 stores under one satellite key. A TLE is immutable
// and born registered; copies share the key, which is released with the last copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/equinoctial_elements.hpp"
#include "elements/keplerian_state.hpp"
#include "enums/enums.hpp"
#include "propagation/force_properties.hpp"
#include "saal/src/tle.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {

class Satellite;
struct Observation;

// A satellite made from a TLE with one orbit-fit parameter moved by `step`, which the fit
// divides by to form its finite differences.
using PerturbedSatellite = std::pair<Satellite, double>;

// The owner of one engine satellite key. When the last holder lets go, the key is removed from
// the SGP4 store (errors ignored) and then from the TLE store.
class SAALKeyHandle {
 public:
  explicit SAALKeyHandle(std::int64_t key) noexcept : key_(key) {}
  ~SAALKeyHandle();
  SAALKeyHandle(const SAALKeyHandle&) = delete;
  SAALKeyHandle& operator=(const SAALKeyHandle&) = delete;

  std::int64_t key() const noexcept { return key_; }

 private:
  std::int64_t key_;
};

// What element lines carry beyond the typed fields: the element set number, the revolution
// number and how blank fields were written. Kept from parsed lines so that writing them back
// loses nothing; zero for element sets built from elements.
struct LineNumbers {
  double element_number = 0.0;
  double revolution_number = 0.0;
  double layout_hints = 0.0;
};

class TLE {
 public:
  // Builds and registers an element set; the engine's error text (as a value error) when either
  // store refuses it.
  static Result<TLE> create(std::string satellite_id, std::int32_t norad_id,
                            std::optional<std::string> name, Classification classification,
                            std::string designator, KeplerianState keplerian_state,
                            ForceProperties force_properties, LineNumbers line_numbers = {});

  // Parses two element lines. Lines the engine refuses, a short text field, an element-set
  // type other than 0, 2, 4 and an unknown classification raise the fault exception; a
  // registration failure is returned.
  static Result<TLE> from_two_lines(const std::string& line_1, const std::string& line_2);

  // With `line_3`, `line_1` is the name line ("0 " dropped, then trimmed) and lines 2 and 3
  // hold the elements.
  static Result<TLE> from_lines(const std::string& line_1, const std::string& line_2,
                                const std::optional<std::string>& line_3);

  const std::string& satellite_id() const noexcept { return satellite_id_; }
  std::int32_t norad_id() const noexcept { return norad_id_; }
  const std::optional<std::string>& name() const noexcept { return name_; }
  Classification classification() const noexcept { return classification_; }
  const std::string& designator() const noexcept { return designator_; }
  const KeplerianState& keplerian_state() const noexcept { return keplerian_state_; }
  const ForceProperties& force_properties() const noexcept { return force_properties_; }
  std::int64_t key() const noexcept { return key_; }

  // The two lines with their check digits, built from the fields (not from the store's copy).
  Result<std::pair<std::string, std::string>> get_lines() const;

  // Classification letter followed by the designator, as the engine's text field.
  std::string get_xs_tle() const;

  // The engine's value array of the fields.
  saal::tle::Array get_xa_tle() const;

  // The mean motion the element lines carry, revolutions per day: for mean Kozai element sets
  // the Brouwer mean motion of the semi-major axis converted to Kozai.
  double mean_motion() const;

  // The SGP4 TEME state at `epoch` (its day count taken as UTC; the state keeps the epoch as
  // given). A failure is logged at debug level and returned as the trimmed engine text.
  Result<CartesianState> get_cartesian_state_at_epoch(const Epoch& epoch) const;

  // The SGP4 mean elements at `epoch`.
  Result<KeplerianElements> get_mean_elements_at_epoch(const Epoch& epoch) const;

  // The SGP4 mean elements at `epoch` as a state of this element set's type, frame TEME.
  Result<KeplerianState> get_keplerian_state_at_epoch(const Epoch& epoch) const;

  // Equinoctial elements at `epoch`: the native elements of XP element sets, otherwise the
  // SGP4 mean elements converted.
  Result<EquinoctialElements> get_equinoctial_elements_at_epoch(const Epoch& epoch) const;

  // ---- orbit-fit support. The orbit-fit parameters, in order: a_f, a_g, chi, psi,
  // mean_longitude, mean_motion of the equinoctial elements at the TLE's own epoch, then the
  // drag coefficient when it is estimated, then the SRP coefficient when it is estimated.
  // Every TLE made here is newly registered under its own key and keeps this one's identity.

  // One satellite per fit parameter, in parameter order, each made from this TLE with that one
  // parameter moved by its step (1e-6 for the equinoctial elements, 1e-8 for the mean
  // longitude, 1e-4 for each coefficient). The element entries come from the equinoctial
  // elements at the epoch, the coefficient entries from the stored elements. The first engine
  // error is returned, and the entries made so far are dropped.
  Result<std::vector<PerturbedSatellite>> build_perturbed_satellites(bool estimate_drag,
                                                                     bool estimate_srp) const;

  // This TLE corrected by `delta_x` (one value per fit parameter, in parameter order): the
  // equinoctial elements at the epoch plus values 0 to 5, the drag coefficient plus value 6
  // when estimated, the SRP coefficient plus the value after the drag one (index 6 + drag)
  // when estimated. The state of the new TLE is in TEME. Raises the fault exception "Matrix
  // index out of bounds." when `delta_x` holds fewer values than the parameters need; an
  // engine error is returned.
  Result<TLE> new_with_delta_x(const std::vector<double>& delta_x, bool estimate_drag,
                               bool estimate_srp) const;

  // A synthetic observation of this TLE at `epoch`, seen from the ground point directly
  // below it (geodetic latitude and longitude of the propagated position, altitude 0), by a
  // new sensor with angular noise 0.01 degrees and no other noise; no range or rates. Engine
  // errors are returned as value errors; a UT1 or TT epoch raises the fault exception of the
  // Greenwich angle.
  Result<Observation> get_observation_at_epoch(const Epoch& epoch) const;

 private:
  TLE() = default;

  // The handle's key, copied so that a propagation need not follow the handle (0 without one).
  std::int64_t key_ = 0;
  std::string satellite_id_;
  std::int32_t norad_id_ = 0;
  std::optional<std::string> name_;
  Classification classification_ = Classification::Unclassified;
  std::string designator_;
  KeplerianState keplerian_state_{};
  ForceProperties force_properties_{};
  LineNumbers line_numbers_{};
  std::shared_ptr<const SAALKeyHandle> key_handle_;
};

}  // namespace selvarin
