// The ephemeris: its table, locks and interpolation, and the close-approach, proximity,
// maneuver and horizon-access searches, checked against trajectories whose answers are known
// in closed form (straight lines, polynomial motion, circular two-body orbits).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "elements/ephemeris.hpp"
#include "elements/ephemeris_scan.hpp"
#include "events/events.hpp"
#include "support/log.hpp"

// Every allocation of the process is counted, so that a test can show a search allocates
// nothing while it scans.
namespace {
std::atomic<long> g_allocations{0};
}
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair an inlined free with a new expression.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// A value with an explicit bool conversion (a Result, an optional) that must hold.
#define CHECK_OK(expr) CHECK(static_cast<bool>(expr))

namespace {

using selvarin::CartesianState;
using selvarin::CartesianVector;
using selvarin::Ephemeris;
using selvarin::Epoch;
using selvarin::ErrorKind;
using selvarin::ReferenceFrame;
using selvarin::SearchSpan;
using selvarin::TimeSpan;
using selvarin::TimeSystem;

constexpr double kDay0 = 27000.0;
constexpr double kMu = 398600.4418;  // km^3/s^2
constexpr double kPi = 3.141592653589793;
constexpr double kStep = selvarin::kSearchStepDays;

Epoch at_seconds(double seconds) {
  return Epoch{kDay0 + seconds * TimeSpan::kDaysPerSecond, TimeSystem::UTC};
}
double seconds_of(const Epoch& epoch) { return (epoch.days_since_1950 - kDay0) * 86400.0; }

// --- Trajectories with known answers ---------------------------------------------------------

// A trajectory as position and velocity functions of seconds since kDay0.
struct Trajectory {
  virtual ~Trajectory() = default;
  virtual CartesianVector position(double t) const = 0;
  virtual CartesianVector velocity(double t) const = 0;
  CartesianState state(const Epoch& epoch) const {
    const double t = seconds_of(epoch);
    return {epoch, position(t), velocity(t), ReferenceFrame::TEME};
  }
};

// Position p + v t + a t^2 / 2: reproduced exactly by cubic Hermite interpolation.
struct Polynomial : Trajectory {
  CartesianVector p, v, a;
  Polynomial(CartesianVector p, CartesianVector v, CartesianVector a = {}) : p(p), v(v), a(a) {}
  CartesianVector position(double t) const override {
    return {p.x + v.x * t + 0.5 * a.x * t * t, p.y + v.y * t + 0.5 * a.y * t * t,
            p.z + v.z * t + 0.5 * a.z * t * t};
  }
  CartesianVector velocity(double t) const override {
    return {v.x + a.x * t, v.y + a.y * t, v.z + a.z * t};
  }
};

// A circular two-body orbit: radius (km), inclination and node (radians) and the argument of
// latitude at t = 0.
struct Circular : Trajectory {
  double radius, inclination, raan, phase, rate;
  Circular(double radius, double inclination, double raan, double phase)
      : radius(radius),
        inclination(inclination),
        raan(raan),
        phase(phase),
        rate(std::sqrt(kMu / (radius * radius * radius))) {}
  CartesianVector rotate(double x, double y) const {
    const double ci = std::cos(inclination), si = std::sin(inclination);
    const double co = std::cos(raan), so = std::sin(raan);
    const double yx = y * ci, zx = y * si;
    return {co * x - so * yx, so * x + co * yx, zx};
  }
  CartesianVector position(double t) const override {
    const double u = phase + rate * t;
    return rotate(radius * std::cos(u), radius * std::sin(u));
  }
  CartesianVector velocity(double t) const override {
    const double u = phase + rate * t;
    return rotate(-radius * rate * std::sin(u), radius * rate * std::cos(u));
  }
};

// The table of a trajectory sampled over [start, end] seconds at `step` seconds.
Ephemeris tabulate(const std::string& id, const Trajectory& trajectory, double start, double end,
                   double step) {
  auto built = Ephemeris::sample_span(id, std::nullopt, at_seconds(start), at_seconds(end),
                                      step * TimeSpan::kDaysPerSecond,
                                      [&](const Epoch& e) {
                                        return std::optional<CartesianState>(
                                            trajectory.state(e));
                                      });
  return *std::move(built).value_or_throw();
}

double separation(const Trajectory& a, const Trajectory& b, double t) {
  return a.position(t).distance(b.position(t));
}

// The true smallest and largest separation over [start, end] seconds: a dense scan, then a
// golden-section refinement (clamped to the span) around every local extremum of the scan.
struct TrueRange {
  double min_t, min_d, max_t, max_d;
};
TrueRange true_range(const Trajectory& a, const Trajectory& b, double start, double end) {
  const double dt = 1.0;
  TrueRange out{start, separation(a, b, start), start, separation(a, b, start)};
  auto keep = [&](double t, double d) {
    if (d < out.min_d) out.min_t = t, out.min_d = d;
    if (d > out.max_d) out.max_t = t, out.max_d = d;
  };
  keep(end, separation(a, b, end));
  const int n = static_cast<int>((end - start) / dt);
  for (int i = 1; i < n; ++i) {
    const double t = start + i * dt;
    const double d0 = separation(a, b, t - dt), d = separation(a, b, t),
                 d1 = separation(a, b, t + dt);
    for (bool minimum : {true, false}) {
      if (minimum ? (d <= d0 && d <= d1) : (d >= d0 && d >= d1)) {
        const double g = 0.6180339887498949;
        double lo = std::max(start, t - dt), hi = std::min(end, t + dt);
        auto f = [&](double x) { return minimum ? separation(a, b, x) : -separation(a, b, x); };
        for (int k = 0; k < 100; ++k) {
          const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
          if (f(x1) < f(x2)) hi = x2; else lo = x1;
        }
        keep(0.5 * (lo + hi), separation(a, b, 0.5 * (lo + hi)));
      }
    }
  }
  return out;
}

CartesianState teme(double seconds, CartesianVector r, CartesianVector v) {
  return {at_seconds(seconds), r, v, ReferenceFrame::TEME};
}

selvarin::UniformGrid grid_of(const Ephemeris& e) {
  selvarin::PoisonLock<selvarin::UniformGrid>::Reader grid(e.handle().grid);
  return *grid;
}

// ===== The table ===============================================================================

void a_one_sample_ephemeris_answers_its_sample_everywhere() {
  const CartesianState s = teme(0, {7000, 0, 0}, {0, 7.5, 0});
  const Ephemeris e = Ephemeris::create("sat", std::nullopt, s).value_or_throw();
  CHECK_EQ(e.norad_id(), 99999);
  CHECK_EQ(e.get_number_of_states().value_or_throw(), std::size_t{1});
  for (double t : {-1e5, 0.0, 3.0, 1e6}) {
    const auto got = e.get_state_at_epoch(Epoch{kDay0 + t / 86400.0, TimeSystem::TAI});
    CHECK(got && got->epoch.days_since_1950 == kDay0 && got->epoch.time_system == TimeSystem::UTC);
  }
  CHECK(e.covers_epoch(Epoch{kDay0 + 0.5e-10, TimeSystem::UTC}));
  CHECK(!e.covers_epoch(Epoch{kDay0 + 2e-10, TimeSystem::UTC}));
  CHECK(!e.covers_epoch(Epoch{std::nan(""), TimeSystem::UTC}));
  const Ephemeris numbered = Ephemeris::create("sat", 25544, s).value_or_throw();
  CHECK_EQ(numbered.norad_id(), 25544);
}

void lookups_outside_the_span_and_near_samples_return_stored_samples() {
  const Polynomial line({7000, 0, 0}, {0, 7.5, 0});
  const Ephemeris e = tabulate("sat", line, 0, 1200, 600);
  CHECK_EQ(e.get_number_of_states().value_or_throw(), std::size_t{3});
  const auto before = e.get_state_at_epoch(at_seconds(-50));
  CHECK(before && before->epoch.days_since_1950 == kDay0);
  const auto after = e.get_state_at_epoch(at_seconds(5000));
  CHECK(after && after->epoch.days_since_1950 == at_seconds(1200).days_since_1950);
  const double s600 = at_seconds(600).days_since_1950;
  const auto near = e.get_state_at_epoch(Epoch{s600 + 5e-11, TimeSystem::TAI});
  CHECK(near && near->epoch.days_since_1950 == s600 && near->epoch.time_system == TimeSystem::UTC);
  const Epoch middle{at_seconds(300).days_since_1950, TimeSystem::TAI};
  const auto mid = e.get_state_at_epoch(middle);
  CHECK(mid && mid->epoch.days_since_1950 == middle.days_since_1950 &&
        mid->epoch.time_system == TimeSystem::TAI && mid->frame == ReferenceFrame::TEME);
  CHECK_NEAR(mid->position.y, 7.5 * 300, 1e-5);  // a day count near 27000 resolves 0.3 us
}

void adding_a_state_within_the_tolerance_replaces_the_sample() {
  Ephemeris e = Ephemeris::create("sat", std::nullopt, teme(0, {1, 0, 0}, {})).value_or_throw();
  CHECK_OK(e.add_state(teme(600, {2, 0, 0}, {})));
  CHECK_OK(e.add_state(CartesianState{Epoch{at_seconds(600).days_since_1950 + 5e-11,
                                         TimeSystem::UTC},
                                   {3, 0, 0}, {}, ReferenceFrame::TEME}));
  CHECK_EQ(e.get_number_of_states().value_or_throw(), std::size_t{2});
  CHECK_EQ(e.get_state_at_epoch(at_seconds(600))->position.x, 3.0);
}

void the_grid_stays_uniform_until_a_sample_leaves_it() {
  Ephemeris e = Ephemeris::create("sat", std::nullopt, teme(0, {}, {})).value_or_throw();
  CHECK(!grid_of(e).step);
  CHECK_OK(e.add_state(teme(600, {}, {})));
  CHECK_OK(e.add_state(teme(1200, {}, {})));
  CHECK(grid_of(e).uniform);
  CHECK_NEAR(*grid_of(e).step, 600.0, 1e-5);
  CHECK_NEAR(*e.get_coarsest_step(), 600.0 / 86400.0, 1e-10);
  CHECK_OK(e.add_state(teme(900, {}, {})));
  CHECK(!grid_of(e).uniform);
  CHECK_OK(e.add_state(teme(1500, {}, {})));
  CHECK(!grid_of(e).uniform);
  CHECK_NEAR(*e.get_coarsest_step(), 600.0 / 86400.0, 1e-10);

  // The step is taken from the first two samples: 1200 s, which 600 s then breaks.
  Ephemeris f = Ephemeris::create("sat", std::nullopt, teme(0, {}, {})).value_or_throw();
  CHECK_OK(f.add_state(teme(1200, {}, {})));
  CHECK_NEAR(*grid_of(f).step, 1200.0, 1e-5);
  CHECK(grid_of(f).uniform);
  CHECK_OK(f.add_state(teme(600, {}, {})));
  CHECK(!grid_of(f).uniform);
}

void grid_and_search_lookups_agree() {
  const Circular orbit(7000, 0.9, 0.3, 0.1);
  const Ephemeris uniform = tabulate("u", orbit, 0, 6000, 60);
  Ephemeris scattered = tabulate("s", orbit, 0, 6000, 60);
  CHECK_OK(scattered.add_state(orbit.state(at_seconds(6030))));  // breaks the grid
  CHECK(!grid_of(scattered).uniform && grid_of(uniform).uniform);
  double worst = 0;
  for (double t = 7; t < 6000; t += 61.3) {
    const auto a = uniform.get_state_at_epoch(at_seconds(t));
    const auto b = scattered.get_state_at_epoch(at_seconds(t));
    worst = std::max(worst, a->position.distance(b->position));
  }
  CHECK(worst < 1e-9);
}

void hermite_matches_its_end_points_and_the_mid_point_formula() {
  const CartesianState a = teme(0, {7000, 10, -3}, {0.1, 7.5, 0.2});
  const CartesianState b = teme(600, {6900, 4400, 100}, {-4.8, 5.7, 0.1});
  const double ta = a.epoch.days_since_1950, tb = b.epoch.days_since_1950;
  const CartesianState h0 = selvarin::hermite_interpolate(a, b, TimeSystem::UTC, ta);
  const CartesianState h1 = selvarin::hermite_interpolate(a, b, TimeSystem::UTC, tb);
  CHECK_NEAR(h0.position.distance(a.position), 0, 1e-9);
  CHECK_NEAR(h0.velocity.distance(a.velocity), 0, 1e-12);
  CHECK_NEAR(h1.position.distance(b.position), 0, 1e-9);
  CHECK_NEAR(h1.velocity.distance(b.velocity), 0, 1e-12);
  const double T = (tb - ta) * 86400.0;
  const CartesianState hm = selvarin::hermite_interpolate(a, b, TimeSystem::TT, 0.5 * (ta + tb));
  CHECK_NEAR(hm.position.x, 0.5 * (a.position.x + b.position.x) + T / 8 * (a.velocity.x - b.velocity.x), 1e-8);
  CHECK_NEAR(hm.position.y, 0.5 * (a.position.y + b.position.y) + T / 8 * (a.velocity.y - b.velocity.y), 1e-8);
  CHECK(hm.epoch.time_system == TimeSystem::TT && hm.frame == ReferenceFrame::TEME);
  // A degenerate interval gives the first sample.
  const CartesianState same = selvarin::hermite_interpolate(a, a, TimeSystem::TT, ta + 1);
  CHECK(same.epoch.days_since_1950 == ta && same.position.x == a.position.x);
}

void hermite_interpolation_error_on_a_circular_orbit() {
  // Cubic Hermite between samples of a 7000 km circular orbit: the error grows as the fourth
  // power of the spacing; at 10 minutes it is kilometres, at one minute below a metre.
  const Circular orbit(7000, 0.5, 1.0, 0.0);
  const double spacings[] = {60, 300, 600};
  double errors[3] = {};
  for (int k = 0; k < 3; ++k) {
    const Ephemeris e = tabulate("sat", orbit, 0, 12000, spacings[k]);
    for (double t = 0; t <= 12000; t += spacings[k] / 7.0) {
      errors[k] = std::max(errors[k], e.get_state_at_epoch(at_seconds(t))->position.distance(
                                          orbit.position(t)));
    }
    std::printf("  Hermite error at %4.0f s spacing: %.6f km\n", spacings[k], errors[k]);
  }
  CHECK(errors[0] < 1e-3);
  CHECK(errors[1] > 0.05 && errors[1] < 0.5);
  CHECK(errors[2] > 1.0 && errors[2] < 6.0);
  // Fourth-power growth: 10x the spacing, about 10^4 x the error.
  CHECK(errors[2] / errors[0] > 3e3 && errors[2] / errors[0] < 3e4);
  // Polynomial motion up to degree three is reproduced exactly.
  const Polynomial curve({7000, 1, 2}, {0.5, 7.5, -1}, {-0.008, 0.001, 0.002});
  const Ephemeris p = tabulate("p", curve, 0, 3000, 600);
  double worst = 0;
  for (double t = 0; t <= 3000; t += 37) {
    const auto got = p.get_state_at_epoch(at_seconds(t));
    worst = std::max(worst, got->position.distance(curve.position(seconds_of(got->epoch))));
  }
  CHECK(worst < 1e-8);
}

void a_state_in_another_frame_is_stored_in_teme() {
  const CartesianState j2000{at_seconds(0), {7000, 100, 50}, {0, 7.5, 1}, ReferenceFrame::J2000};
  const Ephemeris e = Ephemeris::create("sat", std::nullopt, j2000).value_or_throw();
  const auto got = e.get_state_at_epoch(at_seconds(0));
  const CartesianState want = j2000.to_frame(ReferenceFrame::TEME);
  CHECK(got->frame == ReferenceFrame::TEME);
  CHECK_NEAR(got->position.distance(want.position), 0, 1e-12);
  CHECK(got->position.distance(j2000.position) > 1e-3);
}

void coverage_of_epochs_and_ranges() {
  const Ephemeris e = tabulate("sat", Polynomial({}, {1, 0, 0}), 0, 3600, 600);
  CHECK(e.covers_range(at_seconds(0), at_seconds(3600)));
  CHECK(e.covers_range(at_seconds(3000), at_seconds(100)));  // order is not checked
  CHECK(!e.covers_range(at_seconds(-1), at_seconds(100)));
  CHECK(!e.covers_range(at_seconds(0), at_seconds(3601)));
  const auto range = e.get_epoch_range();
  CHECK(range && range->first.days_since_1950 == kDay0);
}

// ===== Sampling: an ephemeris covers the span it was built for ==================================

void a_one_day_span_at_ten_minutes_has_145_samples_and_covers_its_end() {
  int calls = 0;
  auto state_at = [&](const Epoch& e) {
    ++calls;
    return std::optional<CartesianState>(CartesianState{e, {7000, 0, 0}, {}, ReferenceFrame::TEME});
  };
  const Epoch start{27000.0, TimeSystem::UTC}, end{27001.0, TimeSystem::UTC};
  const auto built = Ephemeris::sample_span("sat", std::nullopt, start, end, kStep, state_at);
  CHECK(built && built.value());
  const Ephemeris& e = *built.value();
  CHECK_EQ(e.get_number_of_states().value_or_throw(), std::size_t{145});
  CHECK_EQ(calls, 145);
  CHECK(e.covers_range(start, end));
  const double last = e.get_epoch_range()->second.days_since_1950;
  std::printf("  last sample of the one-day span: %.17g (end + %.3g day)\n", last, last - 27001.0);
  CHECK(last >= 27001.0 && last - 27001.0 < 1e-9);
  // A span ending on the grid up to rounding takes no extra sample; an end before the start
  // gives the start sample alone; the samples carry start's time system.
  const Epoch tai_start{27000.0, TimeSystem::TAI};
  const auto hour = Ephemeris::sample_span("sat", std::nullopt, tai_start,
                                           Epoch{27000.0 + 6 * kStep, TimeSystem::UTC}, kStep,
                                           state_at);
  CHECK_EQ(hour.value()->get_number_of_states().value_or_throw(), std::size_t{7});
  CHECK(hour.value()->get_epoch_range()->second.time_system == TimeSystem::TAI);
  const auto backwards = Ephemeris::sample_span("sat", std::nullopt, end, start, kStep, state_at);
  CHECK_EQ(backwards.value()->get_number_of_states().value_or_throw(), std::size_t{1});
  // A failing state ends the build with no table.
  int n = 0;
  const auto failing = Ephemeris::sample_span("sat", std::nullopt, start, end, kStep,
                                              [&](const Epoch& ep) -> std::optional<CartesianState> {
                                                if (++n == 3) return std::nullopt;
                                                return CartesianState{ep, {}, {}, ReferenceFrame::TEME};
                                              });
  CHECK(failing && !failing.value());
}

void a_sampled_table_allocates_its_samples_once_and_counts_them_beforehand() {
  auto state_at = [](const Epoch& e) {
    return std::optional<CartesianState>(CartesianState{e, {7000, 0, 0}, {}, ReferenceFrame::TEME});
  };
  const Epoch start{27000.0, TimeSystem::UTC}, end{27100.0, TimeSystem::UTC};
  // 100 days at the search step: 14,401 samples. Grown by doubling, the list would be
  // allocated 16 times; reserved, the build allocates the shared record, the first sample's
  // list and the full list: three allocations in all (the id "sat" sits inside its string).
  const long before = g_allocations.load();
  const auto built = Ephemeris::sample_span("sat", std::nullopt, start, end, kStep, state_at);
  const long during = g_allocations.load() - before;
  std::printf("  allocations of a 14401-sample build: %ld\n", during);
  CHECK(built && built.value());
  CHECK_EQ(built.value()->get_number_of_states().value_or_throw(), std::size_t{14401});
  CHECK(during <= 3L);
  // The count the builders make before any work agrees with what is built.
  CHECK_EQ(Ephemeris::count_samples(start, end, kStep).value_or_throw(), std::size_t{14401});
  CHECK_EQ(Ephemeris::count_samples(end, start, kStep).value_or_throw(), std::size_t{1});
  CHECK_EQ(Ephemeris::count_samples(start, Epoch{27001.0, TimeSystem::UTC}, kStep)
               .value_or_throw(),
           std::size_t{145});
  const auto bad_step = Ephemeris::count_samples(start, end, -kStep);
  CHECK(!bad_step && bad_step.error().kind == ErrorKind::Value);
  const auto too_many = Ephemeris::count_samples(start, end, 2e-10);
  CHECK(!too_many && too_many.error().kind == ErrorKind::Memory);
}

void steps_that_cannot_advance_are_refused_before_any_sampling() {
  const Epoch start{27000.0, TimeSystem::UTC}, end{27001.0, TimeSystem::UTC};
  int calls = 0;
  auto state_at = [&](const Epoch& e) {
    ++calls;
    return std::optional<CartesianState>(CartesianState{e, {}, {}, ReferenceFrame::TEME});
  };
  for (double step : {0.0, -kStep, std::nan(""), std::numeric_limits<double>::infinity(), 1e-13}) {
    const auto built = Ephemeris::sample_span("sat", std::nullopt, start, end, step, state_at);
    CHECK(!built && built.error().kind == ErrorKind::Value);
  }
  const auto nan_end = Ephemeris::sample_span("sat", std::nullopt, start,
                                              Epoch{std::nan(""), TimeSystem::UTC}, kStep, state_at);
  CHECK(!nan_end && nan_end.error().kind == ErrorKind::Value);
  CHECK_EQ(calls, 0);
  CHECK_OK(selvarin::check_scan_step(kStep, 27000.0, 27001.0));

  // Access searches refuse a minimum duration that is not positive or whose half cannot step.
  const Ephemeris sat = tabulate("sat", Polynomial({0, 0, 20000}, {}), 0, 3600, 600);
  const Ephemeris site = tabulate("site", Polynomial({0, 0, 6356.75}, {}), 0, 3600, 600);
  for (double d : {0.0, -1.0, std::nan(""), 1e-13}) {
    const auto got = sat.get_horizon_accesses(site, 10.0, TimeSpan{d});
    CHECK(!got && got.error().kind == ErrorKind::Value);
  }
  CHECK_OK(sat.get_horizon_accesses(site, 10.0, TimeSpan{std::numeric_limits<double>::infinity()}));
}

// ===== Close approach ===========================================================================

void straight_lines_give_the_closed_form_closest_approach() {
  // dr(t) = dr0 + dv t: closest at t* = -dr0.dv / dv.dv, distance |dr0 + dv t*|.
  const Polynomial a({7000, -3000, 10}, {0, 6.0, 0.01});
  const Polynomial b({7005, 3000, -10}, {0.001, -4.0, 0.03});
  const Ephemeris ea = tabulate("a", a, 0, 3600, 600);
  const Ephemeris eb = tabulate("b", b, 0, 3600, 600);
  const CartesianVector dr0 = a.p - b.p, dv = a.v - b.v;
  const double t_star = -dr0.dot(dv) / dv.dot(dv);
  const double d_star = CartesianVector{dr0.x + dv.x * t_star, dr0.y + dv.y * t_star,
                                        dr0.z + dv.z * t_star}.magnitude();
  const auto ca = ea.get_close_approach(eb, 100.0).value_or_throw();
  CHECK(ca.has_value());
  if (!ca) return;
  CHECK_EQ(ca->primary_id, std::string("a"));
  CHECK_EQ(ca->secondary_id, std::string("b"));
  CHECK_NEAR(seconds_of(ca->epoch), t_star, 1e-4);
  CHECK_NEAR(ca->distance, d_star, 1e-9);
  // A threshold equal to the distance reports nothing; below it neither.
  CHECK(!ea.get_close_approach(eb, ca->distance).value_or_throw());
  CHECK(!ea.get_close_approach(eb, 1.0).value_or_throw());
  // The straight-line estimate.
  const auto est = selvarin::estimate_close_approach_epoch(a.state(at_seconds(0)), b.state(at_seconds(0)));
  CHECK(est && std::fabs(seconds_of(*est) - t_star) < 1e-4);
  CHECK(!selvarin::estimate_close_approach_epoch(a.state(at_seconds(0)), b.state(at_seconds(1))));
}

void an_approach_late_in_a_step_is_found() {
  // Relative motion x(t) = 100 - 0.1 t - 0.0002 t^2 km with a 10 km offset: the straight-line
  // estimate from the step start (1000 s) overshoots the 600 s step, the one from the next
  // (506 s) falls before it; the true approach is at 500 s, 10 km. Regression: such a minimum
  // late in a step used to be lost.
  const Polynomial a({100, 0, 0}, {-0.1, 0, 0}, {-0.0004, 0, 0});
  const Polynomial b({0, 10, 0}, {0, 0, 0});
  const Ephemeris ea = tabulate("a", a, 0, 1200, 600);
  const Ephemeris eb = tabulate("b", b, 0, 1200, 600);
  // Negative control: neither scan point's straight-line estimate falls in the step.
  const auto from_start = selvarin::estimate_close_approach_epoch(a.state(at_seconds(0)),
                                                                  b.state(at_seconds(0)));
  const auto from_next = selvarin::estimate_close_approach_epoch(a.state(at_seconds(600)),
                                                                 b.state(at_seconds(600)));
  CHECK(from_start && seconds_of(*from_start) > 600.0);
  CHECK(from_next && seconds_of(*from_next) < 600.0);
  const auto ca = ea.get_close_approach(eb, 50.0).value_or_throw();
  CHECK(ca.has_value());
  if (ca) {
    CHECK_NEAR(seconds_of(ca->epoch), 500.0, 1e-3);
    CHECK_NEAR(ca->distance, 10.0, 1e-9);
  }
}

void a_minimum_on_a_step_boundary_is_reported_by_the_step_that_starts_there() {
  const Polynomial a({-3000, 0, 0}, {5, 0, 0});  // x = 0 at 600 s
  const Polynomial b({0, 2, 0}, {0, 0, 0});
  const Ephemeris ea = tabulate("a", a, 0, 1800, 600);
  const Ephemeris eb = tabulate("b", b, 0, 1800, 600);
  const auto ca = ea.get_close_approach(eb, 50.0).value_or_throw();
  CHECK(ca && std::fabs(seconds_of(ca->epoch) - 600.0) < 1e-6 && std::fabs(ca->distance - 2.0) < 1e-9);
}

void a_separation_that_only_grows_has_no_close_approach() {
  const Polynomial a({0, 0, 0}, {1, 0, 0});
  const Polynomial b({5, 0, 0}, {2, 0, 0});  // 5 km apart at the start, parting
  const Ephemeris ea = tabulate("a", a, 0, 3600, 600);
  const Ephemeris eb = tabulate("b", b, 0, 3600, 600);
  CHECK(!ea.get_close_approach(eb, 10.0).value_or_throw());
  // An infinite threshold reports the untouched best: the span's start, the largest double.
  const auto inf = ea.get_close_approach(eb, std::numeric_limits<double>::infinity()).value_or_throw();
  CHECK(inf && inf->distance == std::numeric_limits<double>::max() &&
        inf->epoch.days_since_1950 == kDay0);
}

void an_ephemeris_against_itself_is_at_distance_zero_from_the_start() {
  const Circular orbit(7000, 0.5, 1.0, 0.0);
  const Ephemeris e = tabulate("sat", orbit, 0, 6000, 600);
  const auto ca = e.get_close_approach(e, 1.0).value_or_throw();
  CHECK(ca && ca->distance == 0.0 && ca->epoch.days_since_1950 == kDay0);
  const auto px = e.get_proximity_event(e, 1.0).value_or_throw();
  CHECK(px && px->minimum_distance == 0.0 && px->maximum_distance == 0.0);
}

// Two 7000 km orbits, one equatorial and one at 60 degrees 0.5 km higher, both at their common
// node at t0 = 5 periods: a close approach of about half a kilometre there, and larger ones at
// the node passes around it as the two drift apart.
struct CrossingPair {
  Circular a{7000.0, 0.0, 0.0, 0.0};
  Circular b{7000.5, kPi / 3, 0.0, 0.0};
  double t0;
  CrossingPair() {
    t0 = 5 * 2 * kPi / a.rate;
    b.phase = -b.rate * t0;
  }
};

void circular_orbits_match_the_true_closest_approach() {
  const CrossingPair pair;
  const Ephemeris ea = tabulate("a", pair.a, 0, 86400, 60);
  const Ephemeris eb = tabulate("b", pair.b, 0, 86400, 60);
  const TrueRange truth = true_range(pair.a, pair.b, 0, 86400);
  const auto ca = ea.get_close_approach(eb, 50.0).value_or_throw();
  CHECK(ca.has_value());
  if (!ca) return;
  std::printf("  crossing orbits: true approach %.6f km at %.4f s, found %.6f km at %.4f s\n",
              truth.min_d, truth.min_t, ca->distance, seconds_of(ca->epoch));
  CHECK_NEAR(ca->distance, truth.min_d, 2e-3);
  CHECK_NEAR(seconds_of(ca->epoch), truth.min_t, 0.05);
  // Searched at the 10-minute screening step the same approach is found too.
  const Ephemeris ca10 = tabulate("a", pair.a, 0, 86400, 600);
  const Ephemeris cb10 = tabulate("b", pair.b, 0, 86400, 600);
  const auto coarse = ca10.get_close_approach(cb10, 50.0).value_or_throw();
  CHECK(coarse && std::fabs(seconds_of(coarse->epoch) - truth.min_t) < 5.0);
}

void a_search_between_start_and_end_reports_only_that_span() {
  // Regression: a wider (cached) ephemeris must not make the search report an approach outside
  // the span asked for.
  const CrossingPair pair;
  const Ephemeris ea = tabulate("a", pair.a, 0, 3 * 86400, 60);
  const Ephemeris eb = tabulate("b", pair.b, 0, 3 * 86400, 60);
  const double from = pair.t0 + 1800, to = pair.t0 + 86400;
  const auto whole = ea.get_close_approach(eb, 1e4).value_or_throw();
  const auto part =
      ea.get_close_approach(eb, 1e4, SearchSpan{at_seconds(from), at_seconds(to)}).value_or_throw();
  CHECK(whole && part);
  if (!whole || !part) return;
  CHECK(std::fabs(seconds_of(whole->epoch) - pair.t0) < 60);
  CHECK(seconds_of(part->epoch) >= from - 1e-3 && seconds_of(part->epoch) <= to + 1e-3);
  const TrueRange truth = true_range(pair.a, pair.b, from, to);
  std::printf("  windowed approach: true %.6f km at %.3f s, found %.6f km at %.3f s\n",
              truth.min_d, truth.min_t, part->distance, seconds_of(part->epoch));
  CHECK_NEAR(part->distance, truth.min_d, 2e-3);
  CHECK(part->distance > whole->distance);
  // A window outside both tables gives nothing.
  CHECK(!ea.get_close_approach(eb, 1e4, SearchSpan{at_seconds(4 * 86400), at_seconds(5 * 86400)})
             .value_or_throw());
}

void a_scan_covers_the_span_both_tables_cover() {
  // The other table starts after and ends before this one: the approach inside is found.
  const CrossingPair pair;
  const Ephemeris ea = tabulate("a", pair.a, 0, 86400, 60);
  const Ephemeris eb = tabulate("b", pair.b, pair.t0 - 7200, pair.t0 + 7200, 60);
  const auto ca = ea.get_close_approach(eb, 50.0).value_or_throw();
  CHECK(ca && std::fabs(seconds_of(ca->epoch) - pair.t0) < 60);
  // An approach at the very end of a one-day table built at 10 minutes (whose last sample is
  // the first at or after the end) is searched.
  const Polynomial mover({-86400.0 * 0.01 + 0.01 * 120, 3, 0}, {0.01, 0, 0});  // x = 0 at 86280 s
  const Polynomial still({0, 0, 0}, {0, 0, 0});
  auto day = [](const std::string& id, const Trajectory& t) {
    return *Ephemeris::sample_span(id, std::nullopt, Epoch{27000.0, TimeSystem::UTC},
                                   Epoch{27001.0, TimeSystem::UTC}, kStep,
                                   [&](const Epoch& e) { return std::optional<CartesianState>(t.state(e)); })
                .value_or_throw();
  };
  const auto late = day("m", mover).get_close_approach(day("s", still), 10.0).value_or_throw();
  CHECK(late && std::fabs(seconds_of(late->epoch) - 86280.0) < 1e-2 &&
        std::fabs(late->distance - 3.0) < 1e-9);
}

// The smallest separation of two tables by brute force: their interpolated states every 5 s
// over [start, end] s, refined by golden section around every local minimum of that scan.
std::pair<double, double> brute_closest(const Ephemeris& a, const Ephemeris& b, double start,
                                        double end) {
  auto d = [&](double t) {
    return a.get_state_at_epoch(at_seconds(t))->position.distance(
        b.get_state_at_epoch(at_seconds(t))->position);
  };
  const double dt = 5.0;
  std::pair<double, double> best{start, d(start)};
  double prev = d(start), cur = d(start + dt);
  for (double t = start + dt; t < end; t += dt) {
    const double next = d(t + dt);
    if (cur <= prev && cur <= next) {
      const double g = 0.6180339887498949;
      double lo = t - dt, hi = t + dt;
      for (int k = 0; k < 80; ++k) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (d(x1) < d(x2)) hi = x2; else lo = x1;
      }
      const double x = 0.5 * (lo + hi);
      if (d(x) < best.second) best = {x, d(x)};
    }
    prev = cur;
    cur = next;
  }
  return best;
}

// A circular orbit whose plane is any rotation m of the reference plane: position
// m (R cos u, R sin u, 0) with u = phase + n t.
struct Planar : Trajectory {
  double m[3][2];
  double radius, phase, rate;
  CartesianVector map(double x, double y) const {
    return {m[0][0] * x + m[0][1] * y, m[1][0] * x + m[1][1] * y, m[2][0] * x + m[2][1] * y};
  }
  CartesianVector position(double t) const override {
    const double u = phase + rate * t;
    return map(radius * std::cos(u), radius * std::sin(u));
  }
  CartesianVector velocity(double t) const override {
    const double u = phase + rate * t;
    return map(-radius * rate * std::sin(u), radius * rate * std::cos(u));
  }
};

void a_dense_shell_loses_no_close_approach() {
  // Pairs of circular orbits near 550 km altitude that meet: the second orbit is the first
  // turned by a random angle about the first satellite's position at a random epoch tc, with
  // a radius up to 2 km off and up to 3 s of phase offset, so each pair comes within about
  // 0-25 km somewhere inside a 10-minute step. Tabulated at the screening step over one day,
  // every pair is reported at the approach a brute-force search of the same tables finds.
  // Regression: approaches late in a step were lost.
  std::uint64_t seed = 0x5eed1234abcdULL;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  int pairs = 0, found = 0, late = 0;
  double worst = 0;
  for (int k = 0; k < 120; ++k) {
    const Circular base(6928.0, uniform(0.7, 1.75), uniform(0, 2 * kPi), uniform(0, 2 * kPi));
    Planar a;
    const CartesianVector c0 = base.rotate(1, 0), c1 = base.rotate(0, 1);
    a.m[0][0] = c0.x, a.m[1][0] = c0.y, a.m[2][0] = c0.z;
    a.m[0][1] = c1.x, a.m[1][1] = c1.y, a.m[2][1] = c1.z;
    a.radius = base.radius, a.phase = base.phase, a.rate = base.rate;
    const double tc = uniform(3600, 82800);
    const CartesianVector p = a.position(tc);
    const double pm = p.magnitude();
    const double ux = p.x / pm, uy = p.y / pm, uz = p.z / pm;
    // Rodrigues rotation about the unit vector u by alpha.
    const double alpha = uniform(0.3, 2.8), ca = std::cos(alpha), sa = std::sin(alpha);
    const double r[3][3] = {
        {ca + ux * ux * (1 - ca), ux * uy * (1 - ca) - uz * sa, ux * uz * (1 - ca) + uy * sa},
        {uy * ux * (1 - ca) + uz * sa, ca + uy * uy * (1 - ca), uy * uz * (1 - ca) - ux * sa},
        {uz * ux * (1 - ca) - uy * sa, uz * uy * (1 - ca) + ux * sa, ca + uz * uz * (1 - ca)}};
    Planar b;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 2; ++col) {
        b.m[row][col] = r[row][0] * a.m[0][col] + r[row][1] * a.m[1][col] + r[row][2] * a.m[2][col];
      }
    }
    b.radius = a.radius + uniform(-2, 2);
    b.rate = std::sqrt(kMu / (b.radius * b.radius * b.radius));
    b.phase = (a.phase + a.rate * tc) - b.rate * (tc + uniform(-3, 3));
    std::string id_a = "a", id_b = "b";
    id_a += std::to_string(k);
    id_b += std::to_string(k);
    const Ephemeris ea = tabulate(id_a, a, 0, 86400, 600);
    const Ephemeris eb = tabulate(id_b, b, 0, 86400, 600);
    const auto truth = brute_closest(ea, eb, 0, 86400);
    if (truth.second >= 43.0) continue;
    ++pairs;
    const auto ca_found = ea.get_close_approach(eb, 50.0).value_or_throw();
    if (!ca_found) continue;
    if (std::fabs(ca_found->distance - truth.second) < 1e-3) ++found;
    worst = std::max(worst, std::fabs(ca_found->distance - truth.second));
    // Evidence: is the approach late in its step (the straight-line estimate from the step's
    // start falls beyond the step)?
    const double t = std::floor(seconds_of(ca_found->epoch) / 600.0 + 1e-9) * 600.0;
    const auto est = selvarin::estimate_close_approach_epoch(
        *ea.get_state_at_epoch(at_seconds(t)), *eb.get_state_at_epoch(at_seconds(t)));
    if (est && seconds_of(*est) > t + 600.0) ++late;
  }
  std::printf("  dense shell: %d pairs within 43 km, %d found at the brute-force approach "
              "(worst %.2e km), %d of them late in their step\n",
              pairs, found, worst, late);
  CHECK(pairs > 60);
  CHECK_EQ(found, pairs);
  CHECK(late > 0);
}

// ===== Proximity ================================================================================

void proximity_of_co_orbiting_satellites_matches_the_true_range() {
  // Same radius, 0.001 rad apart in phase, planes 0.01 rad apart: the separation swings
  // between about 7 and 70 km twice an orbit.
  const Circular a(7000, 0.5, 0.2, 0.0);
  const Circular b(7000, 0.51, 0.2, 0.001);
  const Ephemeris ea = tabulate("a", a, 0, 43200, 60);
  const Ephemeris eb = tabulate("b", b, 0, 43200, 60);
  const TrueRange truth = true_range(a, b, 0, 43200);
  const auto px = ea.get_proximity_event(eb, truth.max_d + 1.0).value_or_throw();
  CHECK(px.has_value());
  if (!px) return;
  std::printf("  co-orbiting: true %.6f..%.6f km, found %.6f..%.6f km\n", truth.min_d,
              truth.max_d, px->minimum_distance, px->maximum_distance);
  CHECK_NEAR(px->minimum_distance, truth.min_d, 2e-3);
  CHECK_NEAR(px->maximum_distance, truth.max_d, 2e-3);
  CHECK(px->start_epoch.days_since_1950 == kDay0);
  CHECK(px->end_epoch.days_since_1950 == ea.get_epoch_range()->second.days_since_1950);
  CHECK(!ea.get_proximity_event(eb, truth.max_d - 0.5).value_or_throw());
  // At the 10-minute step the maxima between scan points are still counted.
  const Ephemeris ca = tabulate("a", a, 0, 43200, 600);
  const Ephemeris cb = tabulate("b", b, 0, 43200, 600);
  CHECK(!ca.get_proximity_event(cb, truth.max_d - 0.5).value_or_throw());
}

void a_pair_that_leaves_the_threshold_between_minima_is_reported_as_leaving() {
  // x(t) = 80 - 0.0005 (t - 300)^2 km, 10 km off: 36.4 km at both scan points, 80.6 km at
  // 300 s between them. Regression: a maximum inside a step must count.
  const Polynomial a({35, 0, 0}, {0.3, 0, 0}, {-0.001, 0, 0});
  const Polynomial b({0, 10, 0}, {0, 0, 0});
  const Ephemeris ea = tabulate("a", a, 0, 600, 600);
  const Ephemeris eb = tabulate("b", b, 0, 600, 600);
  // Negative control: both scan points lie well inside an 80 km threshold.
  CHECK(separation(a, b, 0) < 40.0 && separation(a, b, 600) < 40.0);
  CHECK(!ea.get_proximity_event(eb, 80.0).value_or_throw());
  const auto px = ea.get_proximity_event(eb, 81.0).value_or_throw();
  CHECK(px.has_value());
  if (px) {
    CHECK_NEAR(px->maximum_distance, std::sqrt(80.0 * 80.0 + 100.0), 1e-9);
    CHECK_NEAR(px->minimum_distance, std::sqrt(35.0 * 35.0 + 100.0), 1e-6);
  }
  // Touching the threshold exactly is still within it.
  CHECK_OK(ea.get_proximity_event(eb, std::sqrt(80.0 * 80.0 + 100.0)).value_or_throw());
}

void a_proximity_search_between_start_and_end_spans_that_part() {
  const Circular a(7000, 0.5, 0.2, 0.0);
  const Circular b(7000, 0.51, 0.2, 0.001);
  const Ephemeris ea = tabulate("a", a, 0, 86400, 60);
  const Ephemeris eb = tabulate("b", b, 0, 86400, 60);
  const SearchSpan span{at_seconds(3000), at_seconds(4000)};
  const TrueRange truth = true_range(a, b, 3000, 4000);
  const auto px = ea.get_proximity_event(eb, 100.0, span).value_or_throw();
  CHECK(px && px->start_epoch.days_since_1950 == span.start.days_since_1950 &&
        px->end_epoch.days_since_1950 == span.end.days_since_1950);
  if (px) {
    CHECK_NEAR(px->minimum_distance, truth.min_d, 2e-3);
    CHECK_NEAR(px->maximum_distance, truth.max_d, 2e-3);
  }
}

// ===== Maneuver =================================================================================

void a_maneuver_is_the_relative_velocity_at_the_close_approach() {
  // The later element set of the same satellite: the same position at t = 3000 s, with a
  // velocity 2 m/s higher along track.
  const Circular before(7000, 0.5, 0.2, 0.0);
  const double t_burn = 3000;
  const CartesianVector r = before.position(t_burn), v = before.velocity(t_burn);
  const double speed = v.magnitude();
  const double dv = 0.002;  // km/s
  const CartesianVector v2{v.x * (1 + dv / speed), v.y * (1 + dv / speed), v.z * (1 + dv / speed)};
  const Polynomial after_line(r, v2);  // straight over the short span, enough near the burn
  struct Shifted : Trajectory {
    const Polynomial& line;
    double t0;
    Shifted(const Polynomial& l, double t0) : line(l), t0(t0) {}
    CartesianVector position(double t) const override { return line.position(t - t0); }
    CartesianVector velocity(double t) const override { return line.velocity(t - t0); }
  } after(after_line, t_burn);
  struct Tangent : Trajectory {
    CartesianVector r, v;
    double t0;
    Tangent(CartesianVector r, CartesianVector v, double t0) : r(r), v(v), t0(t0) {}
    CartesianVector position(double t) const override {
      return {r.x + v.x * (t - t0), r.y + v.y * (t - t0), r.z + v.z * (t - t0)};
    }
    CartesianVector velocity(double) const override { return v; }
  } current(r, v, t_burn);
  const Ephemeris e_now = tabulate("sat", current, 2400, 3600, 60);
  const Ephemeris e_later = tabulate("sat-new", after, 2400, 3600, 60);
  const auto m = e_now.get_maneuver_event(e_later, 1.0, 1.0).value_or_throw();
  CHECK(m.has_value());
  if (!m) return;
  CHECK_EQ(m->satellite_id, std::string("sat"));
  CHECK_NEAR(seconds_of(m->epoch), t_burn, 1e-3);
  std::printf("  maneuver delta_v: (%.6f, %.6f, %.6f) m/s\n", m->delta_v.x, m->delta_v.y,
              m->delta_v.z);
  CHECK_NEAR(m->delta_v.magnitude(), 2.0, 1e-6);
  CHECK_NEAR(std::fabs(m->delta_v.y), 2.0, 1e-6);  // along track
  // A threshold equal to the relative velocity reports it; above it, nothing.
  CHECK_OK(e_now.get_maneuver_event(e_later, 1.0, m->delta_v.magnitude() - 1e-9).value_or_throw());
  CHECK(!e_now.get_maneuver_event(e_later, 1.0, 2.1).value_or_throw());
  CHECK(!e_now.get_maneuver_event(e_later, 0.0, 1.0).value_or_throw());
}

// ===== Horizon access ===========================================================================

// A site on the polar axis sees a polar orbit of radius R (argument of latitude u = phase +
// n t, position R (cos u, 0, sin u)) at sin(el) = (R sin u - Rp) / |r - site|, which grows with
// sin u: each pass lies between u* and pi - u* for the sin u* that gives the threshold.
constexpr double kSiteRadius = 6356.75;

double pass_sine(double radius, double min_el_deg) {
  const double target = std::sin(min_el_deg * kPi / 180);
  double lo = kSiteRadius / radius, hi = 1.0;
  for (int i = 0; i < 200; ++i) {
    const double s = 0.5 * (lo + hi);
    const double v = (radius * s - kSiteRadius) /
                     std::sqrt(radius * radius - 2 * radius * kSiteRadius * s + kSiteRadius * kSiteRadius);
    (v < target ? lo : hi) = s;
  }
  return 0.5 * (lo + hi);
}

void accesses_from_the_pole_match_the_closed_form() {
  const double radius = 7000;
  const Circular sat(radius, kPi / 2, 0.0, -kPi / 2);  // starts over the south pole
  const Polynomial site({0, 0, kSiteRadius}, {0, 0, 0});
  const double span = 0.3 * 86400;
  const Ephemeris e_sat = tabulate("sat", sat, 0, span, 60);
  const Ephemeris e_site = tabulate("site", site, 0, span, 60);
  const double min_el = 10.0;
  const auto got = e_sat.get_horizon_accesses(e_site, min_el, TimeSpan::from_minutes(2)).value_or_throw();
  CHECK(got.has_value());
  if (!got) return;
  const double u_star = std::asin(pass_sine(radius, min_el));
  std::vector<std::pair<double, double>> want;
  for (int k = 0; k < 10; ++k) {
    const double rise = (u_star + kPi / 2 + 2 * kPi * k) / sat.rate;
    const double set = (kPi - u_star + kPi / 2 + 2 * kPi * k) / sat.rate;
    if (set < span) want.emplace_back(rise, set);
  }
  CHECK_EQ(got->size(), want.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(got->size(), want.size()); ++i) {
    const auto& a = (*got)[i];
    CHECK_EQ(a.satellite_id, std::string("sat"));
    CHECK_EQ(a.observatory_id, std::string("site"));
    worst = std::max({worst, std::fabs(seconds_of(a.start.epoch) - want[i].first),
                      std::fabs(seconds_of(a.end.epoch) - want[i].second)});
    CHECK_NEAR(a.start.elements.elevation, min_el, 1e-6);
    CHECK_NEAR(a.end.elements.elevation, min_el, 1e-6);
    CHECK(*a.start.elements.elevation_rate > 0 && *a.end.elements.elevation_rate < 0);
  }
  std::printf("  %zu accesses from the pole, worst entry/exit error %.6f s (pass %.1f s)\n",
              got->size(), worst, want.empty() ? 0.0 : want[0].second - want[0].first);
  CHECK(worst < 0.01);

  // Passes shorter than the minimum duration are skipped; a window limits the accesses.
  const double pass = want[0].second - want[0].first;
  CHECK(e_sat.get_horizon_accesses(e_site, min_el, TimeSpan::from_seconds(pass + 5))
            .value_or_throw()->empty());
  const auto windowed = e_sat.get_horizon_accesses(e_site, min_el, TimeSpan::from_minutes(2),
                                                   SearchSpan{at_seconds(want[1].first - 600),
                                                              at_seconds(want[1].second + 600)})
                            .value_or_throw();
  CHECK(windowed && windowed->size() == 1 &&
        std::fabs(seconds_of((*windowed)[0].start.epoch) - want[1].first) < 0.01);
  // A set inside the remainder after the last whole scan step is found. The exit search starts
  // one step (1 minute) after the rise; the window ends between the set and the first scan
  // point after it, so the set lies after the last whole step.
  const double rise0 = want[0].first, set0 = want[0].second;
  const double after_set = rise0 + 60.0 * (std::floor((set0 - rise0 - 60.0) / 60.0) + 2.0);
  CHECK(after_set > set0 + 1.0);
  const auto remainder = e_sat.get_horizon_accesses(e_site, min_el, TimeSpan::from_minutes(2),
                                                    SearchSpan{at_seconds(rise0 - 100),
                                                               at_seconds(0.5 * (set0 + after_set))})
                             .value_or_throw();
  CHECK(remainder && remainder->size() == 1 &&
        std::fabs(seconds_of((*remainder)[0].end.epoch) - set0) < 0.01);
  // A pass in progress at the start is reported from the start; one in progress at the end is
  // not reported.
  const auto mid = e_sat.get_horizon_accesses(e_site, min_el, TimeSpan::from_minutes(2),
                                              SearchSpan{at_seconds(0.5 * (want[0].first + want[0].second)),
                                                         at_seconds(0.5 * (want[1].first + want[1].second))})
                       .value_or_throw();
  CHECK(mid && mid->size() == 1 &&
        std::fabs(seconds_of((*mid)[0].start.epoch) - 0.5 * (want[0].first + want[0].second)) < 1e-3 &&
        std::fabs(seconds_of((*mid)[0].end.epoch) - want[0].second) < 0.01);
}

void a_satellite_always_or_never_above_the_horizon() {
  const Polynomial site({0, 0, kSiteRadius}, {0, 0, 0});
  const Ephemeris e_site = tabulate("site", site, 0, 7200, 600);
  const Ephemeris above = tabulate("up", Polynomial({0, 0, 20000}, {}), 0, 7200, 600);
  const Ephemeris below = tabulate("down", Polynomial({0, 0, -20000}, {}), 0, 7200, 600);
  const auto always = above.get_horizon_accesses(e_site, 10.0, TimeSpan::from_days(10)).value_or_throw();
  CHECK(always && always->size() == 1);
  if (always && always->size() == 1) {
    CHECK((*always)[0].start.epoch.days_since_1950 == kDay0);
    CHECK((*always)[0].end.epoch.days_since_1950 == above.get_epoch_range()->second.days_since_1950);
  }
  const auto never = below.get_horizon_accesses(e_site, 10.0, TimeSpan::from_minutes(10)).value_or_throw();
  CHECK(never && never->empty());
}

// ===== Locks ====================================================================================

void a_writer_ended_by_a_fault_poisons_both_locks() {
  // An epoch in UT1 converts to no other system, so the grid maintenance of the second sample
  // faults while both locks are held for writing.
  const CartesianState first{Epoch{kDay0, TimeSystem::UT1}, {7000, 0, 0}, {}, ReferenceFrame::TEME};
  // The second sample is UTC: the gap converts the earlier, UT1, epoch, which cannot be done.
  Ephemeris e = Ephemeris::create("sat", std::nullopt, first).value_or_throw();
  const Ephemeris other = tabulate("other", Polynomial({7000, 1, 0}, {}), 0, 3600, 600);
  bool faulted = false;
  try {
    (void)e.add_state(CartesianState{Epoch{kDay0 + 0.01, TimeSystem::UTC}, {7001, 0, 0}, {},
                                     ReferenceFrame::TEME});
  } catch (const selvarin::Exception& x) {
    faulted = x.error().kind == ErrorKind::Fault;
  }
  CHECK(faulted);
  CHECK(!e.get_state_at_epoch(Epoch{kDay0, TimeSystem::UTC}));
  CHECK(!e.covers_epoch(Epoch{kDay0, TimeSystem::UTC}));
  CHECK(!e.get_epoch_range());
  CHECK(!e.get_coarsest_step());
  bool count_faulted = false;
  try {
    (void)e.get_number_of_states();
  } catch (const selvarin::Exception& x) {
    count_faulted = x.error().kind == ErrorKind::Fault;
  }
  CHECK(count_faulted);
  bool add_faulted = false;
  try {
    (void)e.add_state(CartesianState{Epoch{kDay0 + 0.02, TimeSystem::UTC}, {}, {}, ReferenceFrame::TEME});
  } catch (const selvarin::Exception& x) {
    add_faulted = x.error().kind == ErrorKind::Fault;
  }
  CHECK(add_faulted);
  // Searches give no answer, on either side, and the other table is unharmed.
  // (A second healthy table for the searches led by the poisoned one keeps every pair of
  // tables locked in one order, which keeps the thread sanitizer's lock graph acyclic.)
  const Ephemeris spare = tabulate("spare", Polynomial({7000, 2, 0}, {}), 0, 3600, 600);
  CHECK(!e.get_close_approach(spare, 1e9).value_or_throw());
  CHECK(!spare.get_horizon_accesses(e, 0.0, TimeSpan::from_minutes(10)).value_or_throw());
  CHECK(!other.get_close_approach(e, 1e9).value_or_throw());
  CHECK(!other.get_proximity_event(e, 1e9).value_or_throw());
  CHECK(!e.get_horizon_accesses(other, 0.0, TimeSpan::from_minutes(10)).value_or_throw());
  CHECK(other.get_state_at_epoch(at_seconds(100)).has_value());
}

void concurrent_readers_see_the_same_answers_as_one_thread() {
  const CrossingPair pair;
  const Ephemeris ea = tabulate("a", pair.a, 0, 86400, 600);
  const Ephemeris eb = tabulate("b", pair.b, 0, 86400, 600);
  // A table that a writer keeps extending past its end while the readers search and look up.
  Ephemeris growing = tabulate("g", pair.a, 0, 43200, 600);
  const auto want_ca = ea.get_close_approach(eb, 1e4).value_or_throw();
  const auto want_px = ea.get_proximity_event(eb, 1e5).value_or_throw();
  std::vector<CartesianState> want_states;
  for (double t = 0; t < 43200; t += 433) want_states.push_back(*growing.get_state_at_epoch(at_seconds(t)));

  std::atomic<int> mismatches{0};
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (double t = 43800; t <= 86400; t += 600) (void)growing.add_state(pair.a.state(at_seconds(t)));
    writing = false;
  });
  std::vector<std::thread> readers;
  for (int k = 0; k < 8; ++k) {
    readers.emplace_back([&, k] {
      for (int round = 0; round < 6; ++round) {
        // Every thread pairs the tables in one order, as the screening does (by list index).
        const auto ca = ea.get_close_approach(eb, 1e4).value_or_throw();
        const auto px = ea.get_proximity_event(eb, 1e5).value_or_throw();
        if (!(ca && ca->distance == want_ca->distance &&
              ca->epoch.days_since_1950 == want_ca->epoch.days_since_1950)) {
          ++mismatches;
        }
        if (!(px && px->minimum_distance == want_px->minimum_distance &&
              px->maximum_distance == want_px->maximum_distance)) {
          ++mismatches;
        }
        std::size_t i = 0;
        for (double t = 0; t < 43200; t += 433, ++i) {
          const auto s = growing.get_state_at_epoch(at_seconds(t));
          if (!s || s->position.x != want_states[i].position.x) ++mismatches;
        }
        (void)growing.get_close_approach(ea, 10.0);
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  CHECK_EQ(mismatches.load(), 0);
  CHECK(!writing.load());
  CHECK_EQ(growing.get_number_of_states().value_or_throw(), std::size_t{145});
}

void a_step_shown_to_stay_beyond_the_threshold_changes_no_answer() {
  // With an infinite threshold no step can be shown to stay beyond it, so every candidate
  // minimum is refined: the best approach over the day. A threshold just above that distance
  // lets the search skip every step it can bound; the answer must be the same to the bit, and
  // none just below it. Pairs: circular orbits of a 550 km shell in four planes, on one
  // 10-minute grid (the bounded case), and on a 7-minute grid against a 10-minute one (the
  // case the search bounds from looked-up states).
  std::uint64_t seed = 0xfeedbeef1234ULL;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  std::vector<Circular> orbits;
  for (int k = 0; k < 24; ++k) {
    orbits.emplace_back(6928.0 + uniform(-10, 10), (k % 4 + 1) * 0.4, uniform(0, 2 * kPi),
                        uniform(0, 2 * kPi));
  }
  int compared = 0, same = 0;
  for (double other_step : {600.0, 420.0}) {
    std::vector<Ephemeris> ten, other;
    for (const Circular& c : orbits) {
      ten.push_back(tabulate("t", c, 0, 86400, 600));
      other.push_back(tabulate("o", c, 0, 86400, other_step));
    }
    for (std::size_t i = 0; i < orbits.size(); ++i) {
      for (std::size_t j = i + 1; j < orbits.size(); ++j) {
        const auto best =
            ten[i].get_close_approach(other[j], std::numeric_limits<double>::infinity())
                .value_or_throw();
        // (A pair with no refined minimum in the day reports the largest double.)
        if (!best || best->distance == std::numeric_limits<double>::max()) continue;
        ++compared;
        const double d = best->distance;
        const auto above = ten[i].get_close_approach(other[j], std::nextafter(d, 1e308))
                               .value_or_throw();
        const auto at = ten[i].get_close_approach(other[j], d).value_or_throw();
        if (above && above->distance == d &&
            above->epoch.days_since_1950 == best->epoch.days_since_1950 && !at) {
          ++same;
        } else {
          std::printf("    differs: step %g pair %zu %zu best %.17g at %.17g, above %s %.17g "
                      "at %.17g, at %s\n", other_step, i, j, d, best->epoch.days_since_1950,
                      above ? "found" : "none", above ? above->distance : 0.0,
                      above ? above->epoch.days_since_1950 : 0.0, at ? "found" : "none");
        }
      }
    }
  }
  std::printf("  bounded steps: %d of %d pairs give the unbounded answer to the bit\n", same,
              compared);
  CHECK(compared > 500);
  CHECK_EQ(same, compared);
}

void guided_screening_searches_give_the_unguided_answers() {
  // The boxes of a screening's guides only pass steps that cannot hold an approach below the
  // threshold: every answer must equal the search without guides to the bit, at thresholds
  // from far below the pair's closest approach to just above it. Members: a 550 km shell in
  // four planes, two eccentric crossers, one table ending early and one starting late (whose
  // guide does not fit the pair's scan and is not used).
  std::uint64_t seed = 0x5eed0f600dULL;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  std::vector<Ephemeris> tables;
  for (int k = 0; k < 20; ++k) {
    const Circular c(6928.0 + uniform(-10, 10), (k % 4 + 1) * 0.4, uniform(0, 2 * kPi),
                     uniform(0, 2 * kPi));
    tables.push_back(tabulate("s", c, 0, 86400, 600));
  }
  tables.push_back(tabulate("e", Polynomial({6930, 0, 0}, {0, 3.0, 4.0}, {-0.0005, 0, 0}), 0,
                            86400, 600));
  tables.push_back(tabulate("f", Polynomial({-6930, 0, 0}, {0, -4.0, 3.0}, {0.0005, 0, 0}), 0,
                            86400, 600));
  tables.push_back(tabulate("early", Circular(6925.0, 0.8, 1.0, 2.0), 0, 50000, 600));
  tables.push_back(tabulate("late", Circular(6931.0, 1.2, 2.0, 1.0), 1800, 86400, 600));
  const selvarin::EphemerisReadLocks locks(tables);
  std::vector<selvarin::ScanGuide> guides;
  for (std::size_t i = 0; i < locks.size(); ++i) {
    // As screening makes them: from the later of the table's start and the span's.
    const double start = std::max(locks.view(i).states.front().epoch.days_since_1950,
                                  at_seconds(0).days_since_1950);
    guides.push_back(selvarin::make_scan_guide(locks.view(i), start));
  }
  CHECK(guides[0].steps == 144 && guides[22].steps > 0 && guides[22].steps < 144);
  int compared = 0, same = 0, found = 0;
  for (std::size_t i = 0; i < locks.size(); ++i) {
    for (std::size_t j = 0; j < locks.size(); ++j) {
      const auto best = selvarin::find_close_approach(locks.view(i), locks.view(j),
                                                      std::numeric_limits<double>::infinity(),
                                                      std::nullopt)
                            .value_or_throw();
      const double closest = best ? best->distance : 1e4;
      for (double threshold : {1.0, 10.0, 100.0, 1000.0, std::nextafter(closest, 1e308),
                               closest * 1.001}) {
        const auto plain = selvarin::find_close_approach(locks.view(i), locks.view(j),
                                                         threshold, std::nullopt)
                               .value_or_throw();
        const auto guided =
            selvarin::find_close_approach(locks.view(i), locks.view(j), threshold,
                                          std::nullopt, &guides[i], &guides[j])
                .value_or_throw();
        ++compared;
        found += plain.has_value();
        if (plain.has_value() == guided.has_value() &&
            (!plain || (plain->distance == guided->distance &&
                        plain->epoch.days_since_1950 == guided->epoch.days_since_1950))) {
          ++same;
        } else {
          std::printf("    differs: pair %zu %zu threshold %.17g\n", i, j, threshold);
        }
      }
    }
  }
  std::printf("  guided searches: %d of %d give the unguided answer (%d approaches)\n", same,
              compared, found);
  CHECK(found > 500);
  CHECK_EQ(same, compared);
}

void read_locks_over_many_tables_give_their_views() {
  const Ephemeris a = tabulate("a", Polynomial({7000, 0, 0}, {0, 7.5, 0}), 0, 3600, 600);
  const Ephemeris b = tabulate("b", Polynomial({7010, 0, 0}, {0, -7.5, 0}), 0, 3600, 600);
  const std::vector<Ephemeris> tables{b, a, b};
  const selvarin::EphemerisReadLocks locks(tables);
  CHECK_EQ(locks.size(), std::size_t{3});
  CHECK(locks.view(0).handle == &b.handle() && locks.view(1).handle == &a.handle() &&
        locks.view(2).handle == &b.handle());
  CHECK(!locks.poisoned(0) && !locks.poisoned(1) && !locks.poisoned(2));
  CHECK_EQ(locks.view(1).states.size(), std::size_t{7});
  // The same search on locked views and through the pair lock.
  const auto on_views =
      selvarin::find_close_approach(locks.view(1), locks.view(0), 100.0, std::nullopt)
          .value_or_throw();
  const auto locked = a.get_close_approach(b, 100.0).value_or_throw();
  CHECK(on_views && locked && on_views->distance == locked->distance &&
        on_views->epoch.days_since_1950 == locked->epoch.days_since_1950);
  // Readers already hold both tables: another thread's pair search still runs.
  std::optional<selvarin::CloseApproach> from_thread;
  std::thread reader([&] { from_thread = b.get_close_approach(a, 100.0).value_or_throw(); });
  reader.join();
  CHECK(from_thread.has_value());
}

void a_reversed_span_is_searched_at_its_start_and_nan_thresholds_are_refused() {
  const Ephemeris a = tabulate("a", Polynomial({7000, 0, 0}, {0, 7.5, 0}), 0, 3600, 600);
  const Ephemeris b = tabulate("b", Polynomial({7003, 4, 0}, {0, 7.5, 0}), 0, 3600, 600);
  const SearchSpan reversed{at_seconds(1200), at_seconds(600)};
  const auto event = a.get_proximity_event(b, 10.0, reversed).value_or_throw();
  CHECK(event && event->start_epoch.days_since_1950 == at_seconds(1200).days_since_1950 &&
        event->end_epoch.days_since_1950 == event->start_epoch.days_since_1950);
  CHECK(event && std::fabs(event->minimum_distance - 5.0) < 1e-9 &&
        std::fabs(event->maximum_distance - 5.0) < 1e-9);
  const double nan = std::nan("");
  const auto ca = a.get_close_approach(b, nan);
  const auto px = a.get_proximity_event(b, nan);
  const auto mv = a.get_maneuver_event(b, 10.0, nan);
  const auto hz = a.get_horizon_accesses(b, nan, TimeSpan::from_minutes(2));
  CHECK(!ca && ca.error().kind == ErrorKind::Value &&
        ca.error().message == "Distance threshold must be a number, got NaN");
  CHECK(!px && px.error().kind == ErrorKind::Value);
  CHECK(!mv && mv.error().message == "Velocity threshold must be a number, got NaN");
  CHECK(!hz && hz.error().message == "Minimum elevation must be a number, got NaN");
}

void searches_and_lookups_allocate_nothing() {
  // Satellite ids short enough to sit inside their strings: the records then allocate nothing
  // either, and every allocation counted would be the scan's own.
  const CrossingPair pair;
  const Ephemeris ea = tabulate("a", pair.a, 0, 86400, 600);
  const Ephemeris eb = tabulate("b", pair.b, 0, 86400, 600);
  const long before = g_allocations.load();
  const auto ca = ea.get_close_approach(eb, 1e4);
  const auto px = ea.get_proximity_event(eb, 1e5);
  double sum = 0;
  for (double t = 0; t < 86400; t += 97) sum += ea.get_state_at_epoch(at_seconds(t))->position.x;
  const long during = g_allocations.load() - before;
  CHECK(ca && ca.value() && px && px.value() && std::isfinite(sum));
  CHECK_EQ(during, 0L);
  // Negative control: the counter sees an allocation.
  const long control = g_allocations.load();
  const std::vector<double> grown(1000, 1.0);
  CHECK(g_allocations.load() > control && grown.size() == 1000);
}

// ===== Records and logging ======================================================================

std::mutex g_records_mutex;
std::vector<std::string> g_records;

void record(std::string_view target, selvarin::log::Level level, std::string_view message) {
  if (level != selvarin::log::Level::Debug) return;
  std::lock_guard<std::mutex> lock(g_records_mutex);
  g_records.push_back(std::string(target) + ": " + std::string(message));
}

void access_searches_trace_their_steps_on_the_ephemeris_target() {
  const Circular sat(7000, kPi / 2, 0.0, -kPi / 2);
  const Polynomial site({0, 0, kSiteRadius}, {0, 0, 0});
  const Ephemeris e_sat = tabulate("sat", sat, 0, 7200, 60);
  const Ephemeris e_site = tabulate("site", site, 0, 7200, 60);
  g_records.clear();
  CHECK(e_sat.get_horizon_accesses(e_site, 10.0, TimeSpan::from_minutes(2)).value_or_throw()->size() == 1);
  auto has = [](const std::string& prefix) {
    return std::any_of(g_records.begin(), g_records.end(), [&](const std::string& r) {
      return r.rfind("selvarin::elements::ephemeris: " + prefix, 0) == 0;
    });
  };
  const std::string start = at_seconds(0).to_iso();
  CHECK(has("Searching for horizon crossings between " + start + " and "));
  CHECK(has("At " + start + " satellite sat is "));
  CHECK(has("Detected 10.00 deg elevation crossing from "));
  CHECK(has("Found satellite sat entry to sensor site horizon at "));
  CHECK(has("Found satellite sat exit from sensor site horizon at "));
  CHECK(has("Saved satellite sat "));
  if (!has("Saved satellite sat ")) {
    for (const auto& r : g_records) std::printf("    %s\n", r.c_str());
  }
}

void field_of_view_reports_take_teme_or_j2000_only() {
  const selvarin::TopocentricElements dir(10.0, 20.0);
  const selvarin::FieldOfViewReport ok(at_seconds(0), {1, 2, 3}, dir, 5.0, ReferenceFrame::J2000);
  CHECK(ok.candidates.empty() && ok.reference_frame == ReferenceFrame::J2000);
  std::string message;
  try {
    selvarin::FieldOfViewReport bad(at_seconds(0), {1, 2, 3}, dir, 5.0, ReferenceFrame::EFG);
  } catch (const selvarin::Exception& x) {
    message = x.what();
  }
  CHECK_EQ(message, std::string("FieldOfViewReport only supports J2000 and TEME reference frames."));
  const selvarin::ProximityReport report(at_seconds(0), at_seconds(1), 5.0);
  CHECK(report.events.empty() && report.distance_threshold == 5.0);
  const selvarin::ManeuverReport mr(at_seconds(0), at_seconds(1), 5.0, 2.0);
  CHECK(mr.maneuvers.empty() && mr.velocity_threshold == 2.0);
}

}  // namespace

int main() {
  CHECK(selvarin::log::install(&record, selvarin::log::Level::Debug));

  a_one_sample_ephemeris_answers_its_sample_everywhere();
  lookups_outside_the_span_and_near_samples_return_stored_samples();
  adding_a_state_within_the_tolerance_replaces_the_sample();
  the_grid_stays_uniform_until_a_sample_leaves_it();
  grid_and_search_lookups_agree();
  hermite_matches_its_end_points_and_the_mid_point_formula();
  hermite_interpolation_error_on_a_circular_orbit();
  a_state_in_another_frame_is_stored_in_teme();
  coverage_of_epochs_and_ranges();

  a_one_day_span_at_ten_minutes_has_145_samples_and_covers_its_end();
  a_sampled_table_allocates_its_samples_once_and_counts_them_beforehand();
  steps_that_cannot_advance_are_refused_before_any_sampling();

  straight_lines_give_the_closed_form_closest_approach();
  an_approach_late_in_a_step_is_found();
  a_minimum_on_a_step_boundary_is_reported_by_the_step_that_starts_there();
  a_separation_that_only_grows_has_no_close_approach();
  an_ephemeris_against_itself_is_at_distance_zero_from_the_start();
  circular_orbits_match_the_true_closest_approach();
  a_search_between_start_and_end_reports_only_that_span();
  a_scan_covers_the_span_both_tables_cover();
  a_dense_shell_loses_no_close_approach();

  proximity_of_co_orbiting_satellites_matches_the_true_range();
  a_pair_that_leaves_the_threshold_between_minima_is_reported_as_leaving();
  a_proximity_search_between_start_and_end_spans_that_part();

  a_maneuver_is_the_relative_velocity_at_the_close_approach();

  accesses_from_the_pole_match_the_closed_form();
  a_satellite_always_or_never_above_the_horizon();
  access_searches_trace_their_steps_on_the_ephemeris_target();

  a_writer_ended_by_a_fault_poisons_both_locks();
  concurrent_readers_see_the_same_answers_as_one_thread();
  searches_and_lookups_allocate_nothing();
  a_step_shown_to_stay_beyond_the_threshold_changes_no_answer();
  guided_screening_searches_give_the_unguided_answers();
  read_locks_over_many_tables_give_their_views();
  a_reversed_span_is_searched_at_its_start_and_nan_thresholds_are_refused();
  field_of_view_reports_take_teme_or_j2000_only();

  return check::finish("test_ephemeris");
}
