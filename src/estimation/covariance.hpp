// A 6-by-6 covariance matrix with the frame it refers to.
#pragma once

#include <array>
#include <cstddef>

#include "enums/enums.hpp"

namespace selvarin {

struct Covariance {
  // Stored column by column: element (i, j), row i and column j, is at j * 6 + i.
  std::array<double, 36> elements{};
  CovarianceType covariance_type = CovarianceType::Inertial;

  // Element (i, j). Raises the fault exception "Matrix index out of bounds." when i or j is
  // above 5.
  double get_element(std::size_t i, std::size_t j) const;

  // Stores `value` at (i, j) only (the matrix may stop being symmetric). Same index rule.
  void set_element(std::size_t i, std::size_t j, double value);

  // The square roots of the six diagonal elements in order, as they are (a negative one gives
  // a NaN).
  std::array<double, 6> sigmas() const;
};

}  // namespace selvarin
