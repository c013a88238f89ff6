// A position and velocity at an epoch in a reference frame, and its conversion between the
// frames TEME, EFG, ECR and J2000.
#pragma once

#include <array>

#include "elements/cartesian_vector.hpp"
#include "enums/enums.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct KeplerianState;

struct CartesianState {
  Epoch epoch;
  CartesianVector position;  // km
  CartesianVector velocity;  // km/s
  ReferenceFrame frame = ReferenceFrame::TEME;

  // Position then velocity, the engine's state layout.
  static CartesianState from_array(const Epoch& epoch, const std::array<double, 6>& state,
                                   ReferenceFrame frame);
  std::array<double, 6> to_array() const;

  // The state in `target`: an exact copy (no engine call) when it is the state's own frame,
  // otherwise the engine's rotation for the pair of frames at the epoch's raw day count (its
  // time system is neither consulted nor converted; the J2000 rotations take the TAI day count
  // of it read as UTC). The epoch is kept as it is. Never fails.
  CartesianState to_frame(ReferenceFrame target) const;

  // The osculating Keplerian elements of the position and velocity, in the state's own frame
  // (a rotating frame is not taken to an inertial one first), labelled Osculating, at the
  // state's epoch. Never fails; whatever the engine gives for a degenerate state is the result.
  KeplerianState to_keplerian() const;
};

}  // namespace selvarin
