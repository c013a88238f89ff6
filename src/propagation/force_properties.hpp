// The non-gravitational force model of one object: radiation-pressure and drag coefficients
// with their areas, the mass, and the mean-motion derivatives an element set carries.
#pragma once

namespace selvarin {

// The only scale between a drag term and B*.
inline constexpr double kBStarFactor = 12.741621;

struct ForceProperties {
  double srp_coefficient = 0.0;
  double srp_area = 0.0;
  double drag_coefficient = 0.0;
  double drag_area = 0.0;
  double mass = 0.0;
  double mean_motion_dot = 0.0;
  double mean_motion_dot_dot = 0.0;

  // The defaults of a satellite or element set made without force properties.
  static constexpr ForceProperties defaults() { return {0.03, 1.0, 0.01, 1.0, 1.0, 0.0, 0.0}; }

  // Area divided by mass, then times the coefficient, in exactly that order.
  constexpr double srp_term() const { return srp_area / mass * srp_coefficient; }
  constexpr double drag_term() const { return drag_area / mass * drag_coefficient; }
  constexpr double b_star() const { return drag_term() / kBStarFactor; }
};

constexpr double b_star_to_drag_coefficient(double b_star) { return b_star * kBStarFactor; }
constexpr double drag_coefficient_to_b_star(double drag_coefficient) {
  return drag_coefficient / kBStarFactor;
}

}  // namespace selvarin
