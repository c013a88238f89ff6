// The radial shell of screening: over a mixed population (a 550 km shell, low orbits from 400
// to 1,400 km, eccentric, medium and geosynchronous orbits, high and low drag), every radius of
// the SGP4 trajectory and of the interpolated screening ephemeris, looked at every 10 s over a
// day, lies inside the shell; the mean-element radii a(1 - e) and a(1 + e) do not hold them
// (the negative control).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bodies/radial_shell.hpp"
#include "bodies/satellite.hpp"
#include "check.hpp"
#include "elements/tle.hpp"

namespace {

using namespace selvarin;

// Day count of the common start; each member's element epoch falls 0 to 2 days before it, so the
// checked day lies up to 3 days after the epoch.
constexpr double kDay0 = 27000.0;

// Fixed seed, so the population, and with it the counts printed and checked below, is the same on
// every run.
struct Rng {
  std::uint64_t seed = 0x5eed5e11ULL;
  double uniform(double lo, double hi) {
    // Unsigned arithmetic wraps modulo 2^64, making this a linear congruential step.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Dropping the low 11 bits leaves 53 bits; dividing by 2^53 maps them into [0, 1), so the
    // result lies in [lo, hi): a shifted value of 2^52 gives the midpoint of the range.
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  }
};

// The caller's draws fix a, e, i and B*; the epoch and the three angles come from further draws,
// and the brace list evaluates them left to right.
Satellite member(int number, double a, double e, double i, double b_star, Rng& rng) {
  KeplerianState state{Epoch{kDay0 - rng.uniform(0.0, 2.0), TimeSystem::UTC},
                       KeplerianElements{a, e, i, rng.uniform(0, 360), rng.uniform(0, 360),
                                         rng.uniform(0, 360)},
                       ReferenceFrame::TEME, KeplerianType::MeanKozaiGP};
  ForceProperties force = ForceProperties::defaults();
  // B* reaches the element set only through the drag coefficient, with unit area and mass.
  force.drag_coefficient = b_star_to_drag_coefficient(b_star);
  force.drag_area = 1.0;
  force.mass = 1.0;
  return Satellite::from_tle(TLE::create("m" + std::to_string(number), number, std::nullopt,
                                         Classification::Unclassified, "", state, force)
                                 .value_or_throw());
}

// Five groups, 40 + 30 + 10 + 10 + 10 = 100 members, the count the test checks; the second group
// draws B* from -1e-4, so some drag terms are negative, and the medium and geosynchronous groups
// have none.
std::vector<Satellite> population() {
  Rng rng;
  std::vector<Satellite> out;
  int n = 0;
  // Earth radius in km, to which each drawn altitude is added.
  const double re = 6378.135;
  for (int k = 0; k < 40; ++k) {
    out.push_back(member(++n, re + rng.uniform(540, 560), rng.uniform(0, 0.002),
                         rng.uniform(0, 1) < 0.5 ? 53.0 : 97.6, rng.uniform(0, 5e-4), rng));
  }
  for (int k = 0; k < 30; ++k) {
    out.push_back(member(++n, re + rng.uniform(400, 1400), rng.uniform(0, 0.01),
                         rng.uniform(0, 180), rng.uniform(-1e-4, 2e-3), rng));
  }
  for (int k = 0; k < 10; ++k) {
    // Perigee radius is drawn and a = perigee / (1 - e), so a(1 - e) is the drawn radius: perigee
    // 6878.135 km with e = 0.5 gives a = 13756.27 km.
    const double perigee = re + rng.uniform(250, 1000);
    const double e = rng.uniform(0.05, 0.74);
    out.push_back(member(++n, perigee / (1 - e), e, rng.uniform(0, 90), rng.uniform(0, 1e-4),
                         rng));
  }
  for (int k = 0; k < 10; ++k) {
    out.push_back(member(++n, rng.uniform(20000, 30000), rng.uniform(0, 0.02),
                         rng.uniform(50, 65), 0.0, rng));
  }
  for (int k = 0; k < 10; ++k) {
    out.push_back(member(++n, 42164.0 + rng.uniform(-50, 50), rng.uniform(0, 0.001),
                         rng.uniform(0, 15), 0.0, rng));
  }
  return out;
}

void every_radius_of_a_mixed_population_lies_in_its_shell() {
  const Epoch start{kDay0, TimeSystem::UTC}, end{kDay0 + 1.0, TimeSystem::UTC};
  // The table holds a sample every 10 minutes while radii are read every 10 s, so most readings
  // come from interpolation between samples.
  const TimeSpan step = TimeSpan::from_minutes(10);
  int members = 0, outside = 0, outside_mean = 0;
  double least_room = 1e9, worst_mean = 0;
  for (Satellite& sat : population()) {
    const std::optional<RadialShell> shell = radial_shell(sat, start, end);
    CHECK(shell.has_value());
    if (!shell) continue;
    const std::optional<Ephemeris> table = sat.get_ephemeris(start, end, step).value_or_throw();
    CHECK(table.has_value());
    if (!table) continue;
    ++members;
    const TLE& tle = *sat.inertial_propagator->tle();
    double lo = 1e99, hi = 0;
    // k = 0..8640 gives 8641 readings; 8640 × 10 s = 86400 s, so both ends of the day are
    // included.
    for (int k = 0; k <= 8640; ++k) {
      const Epoch at{kDay0 + k * 10.0 / 86400.0, TimeSystem::UTC};
      const double r1 = tle.get_cartesian_state_at_epoch(at).value_or_throw().position.magnitude();
      const double r2 = table->get_state_at_epoch(at)->position.magnitude();
      // SGP4 and table radii go into the same bounds, so the shell must hold both.
      lo = std::min({lo, r1, r2});
      hi = std::max({hi, r1, r2});
    }
    if (lo < shell->periapsis || hi > shell->apoapsis) {
      ++outside;
      std::printf("  %s outside its shell: radii %.3f..%.3f km, shell %.3f..%.3f km\n",
                  sat.id.c_str(), lo, hi, shell->periapsis, shell->apoapsis);
    }
    // Smallest margin between an extreme radius and its shell edge over all members; it would be
    // negative for a member outside.
    least_room = std::min({least_room, lo - shell->periapsis, shell->apoapsis - hi});
    // How far the trajectory goes past a(1 - e) or a(1 + e); positive when either side is
    // exceeded.
    const double beyond = std::max(*sat.periapsis() - lo, hi - *sat.apoapsis());
    if (beyond > 0) ++outside_mean;
    worst_mean = std::max(worst_mean, beyond);
  }
  std::printf("  %d members: %d outside their shells (least room %.3f km); %d beyond the "
              "mean-element radii, by up to %.2f km\n",
              members, outside, least_room, outside_mean, worst_mean);
  CHECK_EQ(members, 100);
  CHECK_EQ(outside, 0);
  // Negative control: the mean-element radii do not bound the trajectory.
  CHECK(outside_mean > 50 && worst_mean > 5.0);
}

void the_shell_test_passes_equality_and_fails_apart_shells() {
  const RadialShell inner{7000.0, 7010.0}, outer{7020.0, 7030.0};
  // Inner apoapsis 7010 km and outer periapsis 7020 km are 10 km apart, so a 10 km threshold
  // passes and 9.999 fails in either argument order.
  CHECK(shells_within(inner, outer, 10.0));   // exactly the threshold apart: passes
  CHECK(!shells_within(inner, outer, 9.999));
  CHECK(!shells_within(outer, inner, 9.999));
  CHECK(shells_within(inner, outer, std::nan("")));  // NaN fails no comparison
  // A missing shell fails whatever the threshold.
  CHECK(!shells_within(std::nullopt, outer, 1e9));
  const RadialShell unbounded{0.0, std::numeric_limits<double>::infinity()};
  // A shell from 0 to infinity overlaps any other, even at zero threshold.
  CHECK(shells_within(unbounded, outer, 0.0));
}

void a_satellite_without_an_element_set_has_its_mean_element_radii() {
  Satellite bare = Satellite::create();
  // With no element set and no Keplerian state there is no shell.
  CHECK(!radial_shell(bare, Epoch{kDay0, TimeSystem::UTC}, Epoch{kDay0 + 1, TimeSystem::UTC}));
  bare.keplerian_state = KeplerianState{Epoch{kDay0, TimeSystem::UTC},
                                        KeplerianElements{7000.0, 0.01, 50, 0, 0, 0},
                                        ReferenceFrame::TEME, KeplerianType::MeanKozaiGP};
  const auto shell =
      radial_shell(bare, Epoch{kDay0, TimeSystem::UTC}, Epoch{kDay0 + 1, TimeSystem::UTC});
  // From the Keplerian state alone: 7000 × (1 - 0.01) = 6930 km and 7000 × (1 + 0.01) = 7070 km.
  CHECK(shell && shell->periapsis == 6930.0 && shell->apoapsis == 7070.0);
}

}  // namespace

int main() {
  every_radius_of_a_mixed_population_lies_in_its_shell();
  the_shell_test_passes_equality_and_fails_apart_shells();
  a_satellite_without_an_element_set_has_its_mean_element_radii();
  return check::finish("test_radial_shell");
}
