// SDP4: the deep-space terms of SGP4 for orbits of 225 minutes and longer.
//
// Lunar-solar perturbations to first order in the disturbing functions of the Sun and the Moon
// (Hujsak, "A Restricted Four Body Solution for Resonating Satellites without Drag", Spacetrack
// Report #1 (1979); Hoots & Roehrich, Spacetrack Report #3 (1980), section 10, DEEP: the
// secular rates and periodic coefficients, the mean-element series of the Sun and the Moon) and
// the geopotential resonance of synchronous and half-day orbits, integrated numerically in
// 720-minute steps of a second-order Euler-Maclaurin scheme. The coefficients below are those
// of the report as restated, with the corrections of Vallado, Crawford, Hujsak & Kelso,
// "Revisiting Spacetrack Report #3", AIAA 2006-6753 (improved operation mode).
//
// The resonance integrator's steps fall on one 720-minute grid from the epoch whichever time is
// asked, so the state after k steps depends on k alone, and the result of a propagation only on
// its time. A propagation starts from a state of that grid already known: one stored at
// initialisation (the first 8 days each way), or one that the same thread reached before for
// the same satellite, kept in a small per-thread trail (see "Trails" below). Continuing from a
// state of the grid repeats exactly the arithmetic of the steps from the epoch, so the numbers
// are the same to the bit whatever was propagated before, on whichever thread; only the work
// changes: a table of a resonant orbit costs time linear in its span instead of quadratic.
#include "sgp4/deep_space.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "constants.hpp"
#include "time_scales.hpp"

namespace saal_engine::sgp4::detail {
namespace {

constexpr double kPi = saal_engine::kPi;
constexpr double kTwoPi = saal_engine::kTwoPi;
constexpr double kX2o3 = 2.0 / 3.0;

// Mean-element series of the Sun and the Moon (rad, rad/min).
constexpr double kZns = 1.19459e-5;     // solar mean motion
constexpr double kZes = 0.01675;        // solar eccentricity
constexpr double kZnl = 1.5835218e-4;   // lunar mean motion
constexpr double kZel = 0.05490;        // lunar eccentricity
constexpr double kC1ss = 2.9864797e-6;  // solar perturbation constant
constexpr double kC1l = 4.7968065e-7;   // lunar perturbation constant
constexpr double kZsinis = 0.39785416;  // sine and cosine of the obliquity of the ecliptic
constexpr double kZcosis = 0.91744867;
constexpr double kZcosgs = 0.1945905;   // cosine and sine of the solar argument of perigee
constexpr double kZsings = -0.98088458;

// Geopotential resonance: tesseral coefficients (Spacetrack Report #3, DEEP).
constexpr double kQ22 = 1.7891679e-6;
constexpr double kQ31 = 2.1460748e-6;
constexpr double kQ33 = 2.2123015e-7;
constexpr double kRoot22 = 1.7891679e-6;
constexpr double kRoot44 = 7.3636953e-9;
constexpr double kRoot54 = 2.1765803e-9;
constexpr double kRoot32 = 3.7393792e-7;
constexpr double kRoot52 = 1.1428639e-7;
constexpr double kRptim = 4.37526908801129966e-3;  // Earth rotation rate, rad/min
constexpr double kFasx2 = 0.13130908;
constexpr double kFasx4 = 2.8843198;
constexpr double kFasx6 = 0.37448087;
constexpr double kG22 = 5.7686396;
constexpr double kG32 = 0.95240898;
constexpr double kG44 = 1.8014998;
constexpr double kG52 = 1.0508330;
constexpr double kG54 = 4.4108898;

// The resonance integrator's step (min) and half its square (min^2).
constexpr double kStep = 720.0;
constexpr double kStep2 = 259200.0;
// Integrator states stored at initialisation each way from the epoch: 16 steps, 8 days, which
// covers a week of predictions from a recent element set. Every stored step costs one
// evaluation of the resonance rates at initialisation and saves one in each propagation beyond
// it; beyond 8 days the steps continue from the last stored state. With 40 steps (20 days) the
// stored states took a quarter of the time of reading a 30,000-entry TLE file of the example's
// mix (15% resonant orbits; bench_catalog.py); 16 steps take a tenth of it.
constexpr int kStoredSteps = 16;

// Trails: each thread keeps, for the last few resonant satellites it propagated (each side of
// the epoch apart), the integrator state at the start of every block of kTrailBlock steps out
// to the furthest step it reached, and every state (with its rates) of the block it last
// worked in. A propagation reads its state there, or steps on from the nearest state before it:
// in time order along a table (either way, towards or away from the epoch) each step is taken
// about once, and in any order at most one block of steps is taken once the trail reaches that
// far. 128 steps (64 days): a 10-year table at 10 minutes in shuffled order took 12 us a sample
// for a geostationary orbit and 33 us for a Molniya orbit (1.3 and 1.7 us in time order; about
// 0.2 and 0.5 ms when every sample stepped on from the stored states), and a trail 274 years out
// holds 1,563 block starts (25 kB) and one block (5 kB).
constexpr std::size_t kTrailBlock = 128;
static_assert(kStoredSteps < static_cast<int>(kTrailBlock),
              "the stored states lie within a trail's first block");
// Trails per thread. A table, a batch or a screening propagates one satellite at a time (or a
// pair of them, either side of the epoch); eight leave room for a few interleaved ones. A
// thread holds at most 8 x 30 kB.
constexpr std::size_t kTrailsPerThread = 8;

// Below this inclination (rad) the periodics take the Lyddane form.
constexpr double kLyddaneInclination = 0.2;

// Inclinations within 3 degrees of the equator (rad) have no solar or lunar node rate.
constexpr double kNodeRateInclinationLimit = 5.2359877e-2;

// Rates of the resonance integrator's state at `atime` minutes from epoch: the first and second
// derivatives of the Brouwer mean motion xni (xndt, xnddt) and the rate of the resonance angle
// xli (xldot).
struct ResonanceRates {
  double xndt, xldot, xnddt;
};
ResonanceRates resonance_rates(const Record& rec, double atime, double xli, double xni) {
  const DeepSpace& ds = rec.ds;
  ResonanceRates r{};
  if (ds.irez != 2) {
    r.xndt = ds.del1 * std::sin(xli - kFasx2) + ds.del2 * std::sin(2.0 * (xli - kFasx4)) +
             ds.del3 * std::sin(3.0 * (xli - kFasx6));
    r.xldot = xni + ds.xfact;
    r.xnddt = ds.del1 * std::cos(xli - kFasx2) + 2.0 * ds.del2 * std::cos(2.0 * (xli - kFasx4)) +
              3.0 * ds.del3 * std::cos(3.0 * (xli - kFasx6));
    r.xnddt = r.xnddt * r.xldot;
  } else {
    const double xomi = rec.argpo + rec.argpdot * atime;
    const double x2omi = xomi + xomi;
    const double x2li = xli + xli;
    r.xndt = ds.d2201 * std::sin(x2omi + xli - kG22) + ds.d2211 * std::sin(xli - kG22) +
             ds.d3210 * std::sin(xomi + xli - kG32) + ds.d3222 * std::sin(-xomi + xli - kG32) +
             ds.d4410 * std::sin(x2omi + x2li - kG44) + ds.d4422 * std::sin(x2li - kG44) +
             ds.d5220 * std::sin(xomi + xli - kG52) + ds.d5232 * std::sin(-xomi + xli - kG52) +
             ds.d5421 * std::sin(xomi + x2li - kG54) + ds.d5433 * std::sin(-xomi + x2li - kG54);
    r.xldot = xni + ds.xfact;
    r.xnddt = ds.d2201 * std::cos(x2omi + xli - kG22) + ds.d2211 * std::cos(xli - kG22) +
              ds.d3210 * std::cos(xomi + xli - kG32) + ds.d3222 * std::cos(-xomi + xli - kG32) +
              ds.d5220 * std::cos(xomi + xli - kG52) + ds.d5232 * std::cos(-xomi + xli - kG52) +
              2.0 * (ds.d4410 * std::cos(x2omi + x2li - kG44) +
                     ds.d4422 * std::cos(x2li - kG44) +
                     ds.d5421 * std::cos(xomi + x2li - kG54) +
                     ds.d5433 * std::cos(-xomi + x2li - kG54));
    r.xnddt = r.xnddt * r.xldot;
  }
  return r;
}

// The integrator's state: the resonance angle xli (rad) and the Brouwer mean motion xni
// (rad/min).
struct IntegratorState {
  double xli, xni;
};

// The state one step of `delt` minutes after `s`, from the rates `r` at `s`: the second-order
// Euler-Maclaurin step. The one expression of the step, for the stored states and every
// propagation alike.
IntegratorState step_from(IntegratorState s, const ResonanceRates& r, double delt) {
  return {s.xli + r.xldot * delt + r.xndt * kStep2, s.xni + r.xndt * delt + r.xnddt * kStep2};
}

// A state of the grid with the rates there.
struct RatedState {
  IntegratorState state;
  ResonanceRates rates;
};

// The state `s` at step k (time k delt from the epoch) with its rates.
RatedState rated(const Record& rec, IntegratorState s, std::size_t k, double delt) {
  return {s, resonance_rates(rec, static_cast<double>(k) * delt, s.xli, s.xni)};
}

// The state at step k + 1 from `at`, the state at step k.
RatedState next(const Record& rec, const RatedState& at, std::size_t k, double delt) {
  return rated(rec, step_from(at.state, at.rates, delt), k + 1, delt);
}

// The number of whole steps the integration from the epoch takes towards `t` (min), stepping
// `delt` (the step with the sign of t) while |t - atime| >= one step, atime = k delt. Whether
// the step from k is taken falls monotonically with k, so the count is found from the quotient
// by the same test, without stepping.
std::size_t steps_towards(double t, double delt) {
  const auto taken = [t, delt](std::size_t k) {
    const double left = t - static_cast<double>(k) * delt;
    return delt > 0.0 ? left >= kStep : left <= -kStep;
  };
  std::size_t k = static_cast<std::size_t>(std::floor(std::fabs(t) / kStep));
  while (k > 0 && !taken(k - 1)) --k;
  while (taken(k)) ++k;
  return k;
}

using StoredStates = std::vector<std::array<double, 2>>;

// The state at step k >= 1 stored at initialisation.
IntegratorState stored_state(const StoredStates& states, std::size_t k) {
  return {states[k - 1][0], states[k - 1][1]};
}

// The state and rates at step n, stepping from the furthest stored state at or before it.
RatedState integrate_from_stored(const Record& rec, const StoredStates& states, std::size_t n,
                                 double delt) {
  const std::size_t k = std::min(n, states.size());
  const IntegratorState start =
      k > 0 ? stored_state(states, k) : IntegratorState{rec.ds.xlamo, rec.no_unkozai};
  RatedState at = rated(rec, start, k, delt);
  for (std::size_t j = k; j < n; ++j) at = next(rec, at, j, delt);
  return at;
}

// One satellite's trail on one side of the epoch (see kTrailBlock). Block b holds the steps
// [b kTrailBlock, (b + 1) kTrailBlock); its first state, block_starts[b], is at step
// first_step(b), which for block 0 is the last stored state (the trail serves only steps
// beyond the stored ones).
class Trail {
 public:
  bool holds(std::uint64_t identity, bool forward) const {
    return identity_ == identity && forward_ == forward;
  }
  std::uint64_t last_use() const { return last_use_; }
  void use(std::uint64_t tick) { last_use_ = tick; }

  // Starts the trail of another satellite (or side) at the last stored state. Keeps the
  // capacity of the buffers, so a thread's trails allocate only while they first grow.
  void restart(const Record& rec, const StoredStates& states, bool forward) {
    identity_ = rec.ds.identity;
    forward_ = forward;
    stored_ = states.size();
    block_starts_.clear();
    block_starts_.push_back(stored_ > 0 ? stored_state(states, stored_)
                                        : IntegratorState{rec.ds.xlamo, rec.no_unkozai});
    block_.clear();
    block_.reserve(kTrailBlock);
  }

  // The state and rates at step n (n beyond the stored states).
  const RatedState& at(const Record& rec, std::size_t n, double delt) {
    const std::size_t b = n / kTrailBlock;
    if (block_.empty() || block_first_ / kTrailBlock != b) {
      if (b < block_starts_.size()) {
        // A block the trail has passed: its states again from its first.
        block_.clear();
        block_first_ = first_step(b);
        block_.push_back(rated(rec, block_starts_[b], block_first_, delt));
      } else {
        walk_to_block(rec, b, delt);
      }
    }
    while (block_first_ + block_.size() <= n) {
      block_.push_back(next(rec, block_.back(), block_first_ + block_.size() - 1, delt));
    }
    return block_[n - block_first_];
  }

 private:
  std::size_t first_step(std::size_t b) const { return b == 0 ? stored_ : b * kTrailBlock; }

  // Steps from the furthest state known to the first of block b, beyond the furthest block
  // start, keeping the start of every block it enters; block b becomes the held block.
  void walk_to_block(const Record& rec, std::size_t b, double delt) {
    const std::size_t last = block_starts_.size() - 1;
    std::size_t k;
    RatedState at;
    if (!block_.empty() && block_first_ / kTrailBlock == last) {
      k = block_first_ + block_.size() - 1;
      at = block_.back();
    } else {
      k = first_step(last);
      at = rated(rec, block_starts_[last], k, delt);
    }
    const std::size_t target = b * kTrailBlock;
    for (; k < target; ++k) {
      at = next(rec, at, k, delt);
      if ((k + 1) % kTrailBlock == 0) block_starts_.push_back(at.state);
    }
    block_.clear();
    block_first_ = target;
    block_.push_back(at);
  }

  std::uint64_t identity_ = 0;  // 0: unused
  bool forward_ = false;
  std::uint64_t last_use_ = 0;
  std::size_t stored_ = 0;  // the stored states of the satellite's side
  std::vector<IntegratorState> block_starts_;
  std::size_t block_first_ = 0;  // the step of block_[0]
  std::vector<RatedState> block_;  // consecutive states of one block from block_first_
};

// The trails of the calling thread: the one of `rec` on the side of `delt`, made from the
// least recently used one when there is none.
Trail& trail_of(const Record& rec, const StoredStates& states, double delt) {
  struct Trails {
    std::array<Trail, kTrailsPerThread> trails;
    std::uint64_t tick = 0;
  };
  static thread_local Trails mine;
  const bool forward = delt > 0.0;
  ++mine.tick;
  Trail* oldest = &mine.trails[0];
  for (Trail& trail : mine.trails) {
    if (trail.holds(rec.ds.identity, forward)) {
      trail.use(mine.tick);
      return trail;
    }
    if (trail.last_use() < oldest->last_use()) oldest = &trail;
  }
  oldest->restart(rec, states, forward);
  oldest->use(mine.tick);
  return *oldest;
}

// Identities of resonant records, handed out from 1.
std::atomic<std::uint64_t> g_next_identity{1};

}  // namespace

void initialise_deep_space(Record& rec, double epoch_ds50) {
  DeepSpace& ds = rec.ds;
  const double xke = wgs72::kXke;

  // ---- Lunar-solar coefficients (DSCOM of the revision) ----
  const double nm = rec.no_unkozai;
  const double em = rec.ecco;
  const double snodm = std::sin(rec.nodeo), cnodm = std::cos(rec.nodeo);
  const double sinomm = std::sin(rec.argpo), cosomm = std::cos(rec.argpo);
  const double sinim = std::sin(rec.inclo), cosim = std::cos(rec.inclo);
  const double emsq = em * em;
  const double betasq = 1.0 - emsq;
  const double rtemsq = std::sqrt(betasq);

  // Days from 1900 January 0.5 (the epoch of the lunar and solar series).
  const double day = epoch_ds50 + 18261.5;
  const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
  const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
  const double zcosil = 0.91375164 - 0.03568096 * ctem;
  const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
  const double zsinhl = 0.089683511 * stem / zsinil;
  const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
  const double gam = 5.8351514 + 0.0019443680 * day;
  double zx = 0.39785416 * stem / zsinil;
  const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
  zx = std::atan2(zx, zy);
  zx = gam + zx - xnodce;
  const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

  // Two passes: the Sun (s-prefixed results), then the Moon.
  double zcosg = kZcosgs, zsing = kZsings, zcosi = kZcosis, zsini = kZsinis;
  double zcosh = cnodm, zsinh = snodm, cc = kC1ss;
  const double xnoi = 1.0 / nm;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  double z1 = 0, z2 = 0, z3 = 0, z11 = 0, z12 = 0, z13 = 0, z21 = 0, z22 = 0, z23 = 0;
  double z31 = 0, z32 = 0, z33 = 0;
  double ss1 = 0, ss2 = 0, ss3 = 0, ss4 = 0, ss5 = 0, ss6 = 0, ss7 = 0;
  double sz1 = 0, sz2 = 0, sz3 = 0, sz11 = 0, sz12 = 0, sz13 = 0, sz21 = 0, sz22 = 0, sz23 = 0;
  double sz31 = 0, sz32 = 0, sz33 = 0;
  for (int body = 0; body < 2; ++body) {
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = cosim * a7 + sinim * a8;
    const double a4 = cosim * a9 + sinim * a10;
    const double a5 = -sinim * a7 + cosim * a8;
    const double a6 = -sinim * a9 + cosim * a10;

    const double x1 = a1 * cosomm + a2 * sinomm;
    const double x2 = a3 * cosomm + a4 * sinomm;
    const double x3 = -a1 * sinomm + a2 * cosomm;
    const double x4 = -a3 * sinomm + a4 * cosomm;
    const double x5 = a5 * sinomm;
    const double x6 = a6 * sinomm;
    const double x7 = a5 * cosomm;
    const double x8 = a6 * cosomm;

    z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * emsq;
    z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * emsq;
    z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * emsq;
    z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    z12 = -6.0 * (a1 * a6 + a3 * a5) +
          emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    z22 = 6.0 * (a4 * a5 + a2 * a6) +
          emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    z1 = z1 + z1 + betasq * z31;
    z2 = z2 + z2 + betasq * z32;
    z3 = z3 + z3 + betasq * z33;
    s3 = cc * xnoi;
    s2 = -0.5 * s3 / rtemsq;
    s4 = s3 * rtemsq;
    s1 = -15.0 * em * s4;
    s5 = x1 * x3 + x2 * x4;
    s6 = x2 * x3 + x1 * x4;
    s7 = x2 * x4 - x1 * x3;

    if (body == 0) {
      ss1 = s1; ss2 = s2; ss3 = s3; ss4 = s4; ss5 = s5; ss6 = s6; ss7 = s7;
      sz1 = z1; sz2 = z2; sz3 = z3;
      sz11 = z11; sz12 = z12; sz13 = z13;
      sz21 = z21; sz22 = z22; sz23 = z23;
      sz31 = z31; sz32 = z32; sz33 = z33;
      zcosg = zcosgl;
      zsing = zsingl;
      zcosi = zcosil;
      zsini = zsinil;
      zcosh = zcoshl * cnodm + zsinhl * snodm;
      zsinh = snodm * zcoshl - cnodm * zsinhl;
      cc = kC1l;
    }
  }

  ds.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);
  ds.zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);

  // Solar periodic coefficients.
  ds.se2 = 2.0 * ss1 * ss6;
  ds.se3 = 2.0 * ss1 * ss7;
  ds.si2 = 2.0 * ss2 * sz12;
  ds.si3 = 2.0 * ss2 * (sz13 - sz11);
  ds.sl2 = -2.0 * ss3 * sz2;
  ds.sl3 = -2.0 * ss3 * (sz3 - sz1);
  ds.sl4 = -2.0 * ss3 * (-21.0 - 9.0 * emsq) * kZes;
  ds.sgh2 = 2.0 * ss4 * sz32;
  ds.sgh3 = 2.0 * ss4 * (sz33 - sz31);
  ds.sgh4 = -18.0 * ss4 * kZes;
  ds.sh2 = -2.0 * ss2 * sz22;
  ds.sh3 = -2.0 * ss2 * (sz23 - sz21);

  // Lunar periodic coefficients.
  ds.ee2 = 2.0 * s1 * s6;
  ds.e3 = 2.0 * s1 * s7;
  ds.xi2 = 2.0 * s2 * z12;
  ds.xi3 = 2.0 * s2 * (z13 - z11);
  ds.xl2 = -2.0 * s3 * z2;
  ds.xl3 = -2.0 * s3 * (z3 - z1);
  ds.xl4 = -2.0 * s3 * (-21.0 - 9.0 * emsq) * kZel;
  ds.xgh2 = 2.0 * s4 * z32;
  ds.xgh3 = 2.0 * s4 * (z33 - z31);
  ds.xgh4 = -18.0 * s4 * kZel;
  ds.xh2 = -2.0 * s2 * z22;
  ds.xh3 = -2.0 * s2 * (z23 - z21);

  // ---- Secular rates and resonance (DSINIT of the revision) ----
  // The one Greenwich angle of the engine, of the epoch taken as UT1.
  ds.gsto = saal_engine::time::gmst82(epoch_ds50);

  ds.irez = 0;
  if (nm < 0.0052359877 && nm > 0.0034906585) ds.irez = 1;
  if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) ds.irez = 2;

  const bool near_equatorial = rec.inclo < kNodeRateInclinationLimit ||
                               rec.inclo > kPi - kNodeRateInclinationLimit;
  // Solar secular rates.
  const double ses = ss1 * kZns * ss5;
  const double sis = ss2 * kZns * (sz11 + sz13);
  const double sls = -kZns * ss3 * (sz1 + sz3 - 14.0 - 6.0 * emsq);
  const double sghs = ss4 * kZns * (sz31 + sz33 - 6.0);
  double shs = -kZns * ss2 * (sz21 + sz23);
  if (near_equatorial) shs = 0.0;
  if (sinim != 0.0) shs = shs / sinim;
  const double sgs = sghs - cosim * shs;

  // Lunar secular rates, added to the solar ones.
  ds.dedt = ses + s1 * kZnl * s5;
  ds.didt = sis + s2 * kZnl * (z11 + z13);
  ds.dmdt = sls - kZnl * s3 * (z1 + z3 - 14.0 - 6.0 * emsq);
  const double sghl = s4 * kZnl * (z31 + z33 - 6.0);
  double shll = -kZnl * s2 * (z21 + z23);
  if (near_equatorial) shll = 0.0;
  ds.domdt = sgs + sghl;
  ds.dnodt = shs;
  if (sinim != 0.0) {
    ds.domdt = ds.domdt - cosim / sinim * shll;
    ds.dnodt = ds.dnodt + shll / sinim;
  }

  ds.d2201 = ds.d2211 = ds.d3210 = ds.d3222 = ds.d4410 = ds.d4422 = 0.0;
  ds.d5220 = ds.d5232 = ds.d5421 = ds.d5433 = 0.0;
  ds.del1 = ds.del2 = ds.del3 = 0.0;
  ds.xfact = ds.xlamo = 0.0;
  ds.identity = 0;
  if (ds.irez == 0) return;
  ds.identity = g_next_identity.fetch_add(1, std::memory_order_relaxed);

  const double theta = ds.gsto;  // sidereal angle at epoch (t = 0)
  const double aonv = std::pow(nm / xke, kX2o3);

  if (ds.irez == 2) {
    // Half-day resonance: eccentricity functions G_lmpq (polynomial fits in e, Spacetrack
    // Report #3) and inclination functions F_lmp.
    const double cosisq = cosim * cosim;
    const double e = rec.ecco;
    const double esq = e * e;
    const double eoc = e * esq;
    const double g201 = -0.306 - (e - 0.64) * 0.440;
    double g211, g310, g322, g410, g422, g520;
    if (e <= 0.65) {
      g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
      g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
      g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
      g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
      g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
      g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
    } else {
      g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
      g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
      g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
      g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
      g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
      if (e > 0.715)
        g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
      else
        g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
    }
    double g533, g521, g532;
    if (e < 0.7) {
      g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
      g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
      g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
    } else {
      g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
      g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
      g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
    }

    const double sini2 = sinim * sinim;
    const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
    const double f221 = 1.5 * sini2;
    const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
    const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
    const double f441 = 35.0 * sini2 * f220;
    const double f442 = 39.3750 * sini2 * sini2;
    const double f522 = 9.84375 * sinim *
                        (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                         0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
    const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                 6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
    const double f542 = 29.53125 * sinim *
                        (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
    const double f543 = 29.53125 * sinim *
                        (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
    const double xno2 = nm * nm;
    const double ainv2 = aonv * aonv;
    double temp1 = 3.0 * xno2 * ainv2;
    double temp = temp1 * kRoot22;
    ds.d2201 = temp * f220 * g201;
    ds.d2211 = temp * f221 * g211;
    temp1 = temp1 * aonv;
    temp = temp1 * kRoot32;
    ds.d3210 = temp * f321 * g310;
    ds.d3222 = temp * f322 * g322;
    temp1 = temp1 * aonv;
    temp = 2.0 * temp1 * kRoot44;
    ds.d4410 = temp * f441 * g410;
    ds.d4422 = temp * f442 * g422;
    temp1 = temp1 * aonv;
    temp = temp1 * kRoot52;
    ds.d5220 = temp * f522 * g520;
    ds.d5232 = temp * f523 * g532;
    temp = 2.0 * temp1 * kRoot54;
    ds.d5421 = temp * f542 * g521;
    ds.d5433 = temp * f543 * g533;
    ds.xlamo = std::fmod(rec.mo + rec.nodeo + rec.nodeo - theta - theta, kTwoPi);
    ds.xfact = rec.mdot + ds.dmdt + 2.0 * (rec.nodedot + ds.dnodt - kRptim) - rec.no_unkozai;
  } else {
    // Synchronous resonance.
    const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
    const double g310 = 1.0 + 2.0 * emsq;
    const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
    const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
    const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
    double f330 = 1.0 + cosim;
    f330 = 1.875 * f330 * f330 * f330;
    const double del1 = 3.0 * nm * nm * aonv * aonv;
    ds.del2 = 2.0 * del1 * f220 * g200 * kQ22;
    ds.del3 = 3.0 * del1 * f330 * g300 * kQ33 * aonv;
    ds.del1 = del1 * f311 * g310 * kQ31 * aonv;
    ds.xlamo = std::fmod(rec.mo + rec.nodeo + rec.argpo - theta, kTwoPi);
    const double xpidot = rec.argpdot + rec.nodedot;
    ds.xfact = rec.mdot + xpidot - kRptim + ds.dmdt + ds.domdt + ds.dnodt - rec.no_unkozai;
  }

  // The integrator's states at whole steps from the epoch, each way, so that a propagation
  // starts from the nearest one instead of the epoch. They are the very states the steps from
  // the epoch pass through, so results do not change, only the work.
  // Both walks start from the rates at the epoch.
  const ResonanceRates at_epoch = resonance_rates(rec, 0.0, ds.xlamo, rec.no_unkozai);
  for (const double delt : {kStep, -kStep}) {
    auto& states = delt > 0.0 ? ds.forward_steps : ds.backward_steps;
    states.reserve(kStoredSteps);
    double atime = 0.0;
    IntegratorState s{ds.xlamo, rec.no_unkozai};
    for (int k = 0; k < kStoredSteps; ++k) {
      const ResonanceRates r = k == 0 ? at_epoch : resonance_rates(rec, atime, s.xli, s.xni);
      s = step_from(s, r, delt);
      atime = atime + delt;
      states.push_back({s.xli, s.xni});
    }
  }
}

SecularElements deep_space_secular(const Record& rec, double t, SecularElements s) {
  const DeepSpace& ds = rec.ds;
  const double theta = std::fmod(ds.gsto + t * kRptim, kTwoPi);
  s.em = s.em + ds.dedt * t;
  s.inclm = s.inclm + ds.didt * t;
  s.argpm = s.argpm + ds.domdt * t;
  s.nodem = s.nodem + ds.dnodt * t;
  s.mm = s.mm + ds.dmdt * t;
  if (ds.irez == 0) return s;

  // Integrate the resonance from the epoch to t in whole steps, then finish with a Taylor step.
  // The steps from the epoch run while |t - atime| >= one step; the state where they stop
  // comes from the stored states, or from this thread's trail of the satellite beyond them.
  const double delt = t > 0.0 ? kStep : -kStep;
  const StoredStates& states = t > 0.0 ? ds.forward_steps : ds.backward_steps;
  const std::size_t n = steps_towards(t, delt);
  const RatedState at = ds.identity == 0 || n <= states.size()
                            ? integrate_from_stored(rec, states, n, delt)
                            : trail_of(rec, states, delt).at(rec, n, delt);
  const double ft = t - static_cast<double>(n) * delt;
  const double xli = at.state.xli, xni = at.state.xni;
  const double xndt = at.rates.xndt, xldot = at.rates.xldot, xnddt = at.rates.xnddt;

  s.nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
  const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
  if (ds.irez != 1)
    s.mm = xl - 2.0 * s.nodem + 2.0 * theta;
  else
    s.mm = xl - s.nodem - s.argpm + theta;
  const double dndt = s.nm - rec.no_unkozai;
  s.nm = rec.no_unkozai + dndt;
  return s;
}

PeriodicElements lunar_solar_periodics(const Record& rec, double t, PeriodicElements p) {
  const DeepSpace& ds = rec.ds;

  // Solar terms.
  double zm = ds.zmos + kZns * t;
  double zf = zm + 2.0 * kZes * std::sin(zm);
  double sinzf = std::sin(zf);
  double f2 = 0.5 * sinzf * sinzf - 0.25;
  double f3 = -0.5 * sinzf * std::cos(zf);
  const double ses = ds.se2 * f2 + ds.se3 * f3;
  const double sis = ds.si2 * f2 + ds.si3 * f3;
  const double sls = ds.sl2 * f2 + ds.sl3 * f3 + ds.sl4 * sinzf;
  const double sghs = ds.sgh2 * f2 + ds.sgh3 * f3 + ds.sgh4 * sinzf;
  const double shs = ds.sh2 * f2 + ds.sh3 * f3;

  // Lunar terms.
  zm = ds.zmol + kZnl * t;
  zf = zm + 2.0 * kZel * std::sin(zm);
  sinzf = std::sin(zf);
  f2 = 0.5 * sinzf * sinzf - 0.25;
  f3 = -0.5 * sinzf * std::cos(zf);
  const double sel = ds.ee2 * f2 + ds.e3 * f3;
  const double sil = ds.xi2 * f2 + ds.xi3 * f3;
  const double sll = ds.xl2 * f2 + ds.xl3 * f3 + ds.xl4 * sinzf;
  const double sghl = ds.xgh2 * f2 + ds.xgh3 * f3 + ds.xgh4 * sinzf;
  const double shll = ds.xh2 * f2 + ds.xh3 * f3;

  const double pe = ses + sel;
  const double pinc = sis + sil;
  const double pl = sls + sll;
  double pgh = sghs + sghl;
  double ph = shs + shll;

  p.inclp = p.inclp + pinc;
  p.ep = p.ep + pe;
  const double sinip = std::sin(p.inclp);
  const double cosip = std::cos(p.inclp);

  if (p.inclp >= kLyddaneInclination) {
    // Direct form.
    ph = ph / sinip;
    pgh = pgh - cosip * ph;
    p.argpp = p.argpp + pgh;
    p.nodep = p.nodep + ph;
    p.mp = p.mp + pl;
  } else {
    // Lyddane form: perturb the node through sin i sin(node) and sin i cos(node), and the
    // perigee through the mean longitude, so that nothing divides by sin i.
    const double sinop = std::sin(p.nodep);
    const double cosop = std::cos(p.nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    p.nodep = std::fmod(p.nodep, kTwoPi);
    double xls = p.mp + p.argpp + cosip * p.nodep;
    const double dls = pl + pgh - pinc * p.nodep * sinip;
    xls = xls + dls;
    const double xnoh = p.nodep;
    p.nodep = std::atan2(alfdp, betdp);
    // Keep the node on the branch of the unperturbed one.
    if (std::fabs(xnoh - p.nodep) > kPi) {
      if (p.nodep < xnoh)
        p.nodep = p.nodep + kTwoPi;
      else
        p.nodep = p.nodep - kTwoPi;
    }
    p.mp = p.mp + pl;
    p.argpp = xls - p.mp - cosip * p.nodep;
  }
  return p;
}

}  // namespace saal_engine::sgp4::detail
