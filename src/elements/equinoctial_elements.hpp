// Six equinoctial elements, held in the engine's own order, so they pass to and from it as
// they are.
#pragma once

#include <array>

namespace selvarin {

struct KeplerianElements;

struct EquinoctialElements {
  double a_f = 0.0;
  double a_g = 0.0;
  double chi = 0.0;
  double psi = 0.0;
  double mean_longitude = 0.0;  // degrees
  double mean_motion = 0.0;     // revolutions per day

  static EquinoctialElements from_array(const std::array<double, 6>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  std::array<double, 6> to_array() const {
    return {a_f, a_g, chi, psi, mean_longitude, mean_motion};
  }

  KeplerianElements to_keplerian() const;
};

}  // namespace selvarin
