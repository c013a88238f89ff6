/*
 * Stores a right ascension and declination in degrees and keeps their unit line-of-sight vector in
 * step. The constructor and each single-angle setter end in update_direction, so the vector
 * follows the stored angles; set_angles_keeping_direction stores both angles without touching the
 * vector. from_j2000 has the engine rotate J2000 angles and then builds through the constructor.
 */
#include "elements/topocentric_elements.hpp"

#include "elements/spherical_vector.hpp"
#include "enums/enums.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {

TopocentricElements::TopocentricElements(double right_ascension, double declination)
    : right_ascension_(right_ascension), declination_(declination) {
  update_direction();
}

TopocentricElements TopocentricElements::from_j2000(const Epoch& epoch, double right_ascension,
                                                    double declination) {
  // The engine gets the J2000 equinox code and the epoch's day count unchanged. The pair it
  // returns goes through the constructor, so the direction is computed from the rotated angles,
  // not the J2000 ones.
  const auto [ra, dec] =
      saal::astro::topo_meme_to_teme(static_cast<std::int32_t>(MeanEquinox::J2000),
                                     epoch.days_since_1950, right_ascension, declination);
  return {ra, dec};
}

void TopocentricElements::set_right_ascension(double right_ascension) {
  right_ascension_ = right_ascension;
  update_direction();
}

void TopocentricElements::set_declination(double declination) {
  declination_ = declination;
  update_direction();
}

void TopocentricElements::set_angles_keeping_direction(double right_ascension,
                                                       double declination) {
  // update_direction is deliberately not called here.
  right_ascension_ = right_ascension;
  declination_ = declination;
}

void TopocentricElements::update_direction() {
  // The unit vector of the two angles: a spherical vector of range 1 (the factor 1 is exact).
  observed_direction_ = SphericalVector{1.0, right_ascension_, declination_}.to_cartesian();
}

}  // namespace selvarin
