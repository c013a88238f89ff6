#include "elements/cartesian_state.hpp"

#include "elements/keplerian_state.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {
namespace {

using Rotation = saal::astro::State (*)(const saal::astro::State&, double);

// The engine's rotation from frame `from` to frame `to` (indexed by ReferenceFrame value);
// null on the diagonal, where the state is copied.
constexpr Rotation kRotations[4][4] = {
    // from TEME
    {nullptr, &saal::astro::teme_to_efg, &saal::astro::teme_to_ecr, &saal::astro::teme_to_j2000},
    // from EFG
    {&saal::astro::efg_to_teme, nullptr, &saal::astro::efg_to_ecr, &saal::astro::efg_to_j2000},
    // from ECR
    {&saal::astro::ecr_to_teme, &saal::astro::ecr_to_efg, nullptr, &saal::astro::ecr_to_j2000},
    // from J2000
    {&saal::astro::j2000_to_teme, &saal::astro::j2000_to_efg, &saal::astro::j2000_to_ecr,
     nullptr},
};

}  // namespace

CartesianState CartesianState::from_array(const Epoch& epoch, const std::array<double, 6>& state,
                                          ReferenceFrame frame) {
  return {epoch, {state[0], state[1], state[2]}, {state[3], state[4], state[5]}, frame};
}

std::array<double, 6> CartesianState::to_array() const {
  return {position.x, position.y, position.z, velocity.x, velocity.y, velocity.z};
}

CartesianState CartesianState::to_frame(ReferenceFrame target) const {
  if (target == frame) return *this;
  const Rotation rotate =
      kRotations[static_cast<std::size_t>(frame)][static_cast<std::size_t>(target)];
  return from_array(epoch, rotate(to_array(), epoch.days_since_1950), target);
}

KeplerianState CartesianState::to_keplerian() const {
  const saal::astro::Keplerian elements = saal::astro::cartesian_to_keplerian(to_array());
  return {epoch, KeplerianElements::from_saal_array(elements), frame, KeplerianType::Osculating};
}

}  // namespace selvarin
