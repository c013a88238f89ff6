/*
 * Reads and writes the 6-by-6 covariance through one bounds-checked column-major index, and takes
 * its sigmas from the diagonal.
 */
#include "estimation/covariance.hpp"

#include <cmath>

#include "support/result.hpp"

namespace selvarin {
namespace {

std::size_t index_of(std::size_t i, std::size_t j) {
  if (i > 5 || j > 5) raise_fault("Matrix index out of bounds.");
  // Column by column: element (2, 3) lands at 3 * 6 + 2 = 20.
  return j * 6 + i;
}

}  // namespace

double Covariance::get_element(std::size_t i, std::size_t j) const {
  return elements[index_of(i, j)];
}

void Covariance::set_element(std::size_t i, std::size_t j, double value) {
  elements[index_of(i, j)] = value;
}

std::array<double, 6> Covariance::sigmas() const {
  std::array<double, 6> values{};
  for (std::size_t k = 0; k < 6; ++k) values[k] = std::sqrt(elements[k * 6 + k]);
  return values;
}

}  // namespace selvarin
