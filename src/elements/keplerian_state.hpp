// Keplerian elements at an epoch, in a reference frame, labelled with their element-set type.
// The type is a label: changing it converts nothing, and it changes a computation only where
// noted (the mean motion).
#pragma once

#include "elements/cartesian_state.hpp"
#include "elements/keplerian_elements.hpp"
#include "enums/enums.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct KeplerianState {
  Epoch epoch;
  KeplerianElements elements;
  ReferenceFrame frame = ReferenceFrame::TEME;
  KeplerianType keplerian_type = KeplerianType::Osculating;

  // The mean motion of the elements for the state's own type, revolutions per day.
  double mean_motion() const { return elements.get_mean_motion(keplerian_type); }

  // The position and velocity of the elements taken as osculating, whatever the type, at the
  // state's epoch and in its frame.
  CartesianState to_cartesian() const;

  // The osculating elements in `target`: through Cartesian coordinates, rotated (a copy for the
  // same frame) and converted back, so the result is always labelled Osculating.
  KeplerianState to_frame(ReferenceFrame target) const;
};

}  // namespace selvarin
