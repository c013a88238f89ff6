// The radial shell of a satellite over a span, and the shell test of close-approach screening:
// two satellites whose shells lie farther apart than the threshold cannot come that close.
//
// The mean-element radii a(1 - e) and a(1 + e) are not a shell of the trajectory: SGP4 adds
// periodic terms to the radius and moves a and e secularly, and the searches read a cubic
// interpolation of samples, which strays again. A screening on mean radii dropped 3 of 186
// true approaches under 6.1 km at a 10 km threshold in a 10,000-object mix. radial_shell
// bounds all of it; see radial_shell.cpp for the derivation.
#pragma once

#include <optional>

#include "bodies/satellite.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// Radii (km) between which a satellite stays over a span.
struct RadialShell {
  double periapsis = 0.0;  // the lowest radius, km
  double apoapsis = 0.0;   // the highest radius, km
};

// The shell of `satellite` over [start, end] (raw day counts, either order): every radius of
// its SGP4 trajectory, and of the cubic Hermite interpolation of an ephemeris of it sampled at
// the search step or finer, lies within it. Absent without a Keplerian state. A satellite
// without an element set to propagate has the mean-element radii of its Keplerian state (it
// has no trajectory to bound). A shell that cannot be bounded (the element set fails to
// propagate at a span point, a span longer than kLongestBoundedSpanDays, values that are not
// finite) is [0, infinity]: it drops no pair. Calls the engine a few times; allocates nothing
// that outlives it. Precompute it once per satellite and span.
std::optional<RadialShell> radial_shell(const Satellite& satellite, const Epoch& start,
                                        const Epoch& end);

// The longest span (days) whose shell is bounded; longer spans get [0, infinity].
inline constexpr double kLongestBoundedSpanDays = 30.0;

// The shell test with the distance threshold d (km): false when either shell is absent, or when
// for a against b or for b against a, periapsis - d > the other's apoapsis or periapsis > the
// other's apoapsis + d (both forms, in floating point as written). Equality passes, and a
// comparison with a value that is not a number does not fail the pair. No allocation, no
// engine call: the per-pair test of screening.
inline bool shells_within(const std::optional<RadialShell>& a,
                          const std::optional<RadialShell>& b, double d) {
  if (!a || !b) return false;
  return !(b->periapsis - d > a->apoapsis || b->periapsis > a->apoapsis + d ||
           a->periapsis - d > b->apoapsis || a->periapsis > b->apoapsis + d);
}

}  // namespace selvarin
