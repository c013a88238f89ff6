/*
 * Packs range, azimuth, elevation and their rates into a six-value array.
 */
#include "elements/horizon_elements.hpp"

namespace selvarin {

std::array<double, 6> HorizonElements::xa_rae() const {
  // An unset range becomes 1.0 and each unset rate becomes 0.0; azimuth and elevation are always
  // present.
  return {range.value_or(1.0),         azimuth,
          elevation,                   range_rate.value_or(0.0),
          azimuth_rate.value_or(0.0),  elevation_rate.value_or(0.0)};
}

}  // namespace selvarin
