// Tests of the Sgp4Prop library and the mean-motion conversions: the standard SGP4 verification
// set (SGP4-VER.TLE against tcppver.out) through TleLinesToArray, TleAddSatFrArray,
// Sgp4InitSat and Sgp4PropAll; read-back of the elements at the epoch; re-epoching; the XP
// solar-pressure approximation; the store under concurrent use; error texts; the round trips of
// AToN/NToA and KozaiToBrouwer/BrouwerToKozai.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_check.hpp"
#include "mean_motion.hpp"
#include "saal_engine.h"
#include "sgp4/sgp4_core.hpp"
#include "tle_store.hpp"

namespace {

using check::last_error;

namespace slot = saal_engine::tle::slot;
using Values = std::array<double, SAAL_TLE_ARRAY_SIZE>;

// The verification files, from the installed sgp4 package (SELVARIN_SGP4_DATA).
std::string data_path(const char* name) {
  const char* dir = std::getenv("SELVARIN_SGP4_DATA");
  return std::string(dir ? dir : ".") + "/" + name;
}

// ---- The verification set ----------------------------------------------------------------

struct Case {
  std::string line1, line2;  // the 69 columns of each element line
  int number = 0;
  double start = 0, stop = 0, step = 0;  // minutes, from the columns after line 2
};

struct ReferenceLine {
  double t;
  double r[3], v[3];
};

// One block of tcppver.out: "<number> xx" then one line per time.
struct Reference {
  int number;
  std::vector<ReferenceLine> lines;
};

std::vector<Case> read_cases() {
  std::ifstream in(data_path("SGP4-VER.TLE"));
  std::vector<Case> cases;
  std::string line, first;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '1') {
      first = line;
      continue;
    }
    if (line[0] == '2' && !first.empty()) {
      Case c;
      c.line1 = first.substr(0, 69);
      c.line2 = line.substr(0, 69);
      c.number = std::atoi(line.substr(2, 5).c_str());
      std::istringstream rest(line.substr(69));
      rest >> c.start >> c.stop >> c.step;
      cases.push_back(c);
      first.clear();
    }
  }
  return cases;
}

std::vector<Reference> read_reference() {
  std::ifstream in(data_path("tcppver.out"));
  std::vector<Reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("xx") != std::string::npos) {
      refs.push_back({std::atoi(line.c_str()), {}});
      continue;
    }
    if (refs.empty()) continue;
    ReferenceLine r{};
    std::istringstream s(line);
    if (s >> r.t >> r.r[0] >> r.r[1] >> r.r[2] >> r.v[0] >> r.v[1] >> r.v[2])
      refs.back().lines.push_back(r);
  }
  return refs;
}

// The times the reference driver asks for: the epoch, then start to stop in steps, the last
// step cut at stop, accumulated as the driver accumulates them.
std::vector<double> driver_times(const Case& c) {
  std::vector<double> times{0.0};
  double t = c.start;
  if (std::fabs(t) > 1.0e-8) t -= c.step;
  while (t < c.stop) {
    t += c.step;
    if (t > c.stop) t = c.stop;
    times.push_back(t);
  }
  return times;
}

// Tolerances of the verification: 1e-5 km and 1e-8 km/s; case 33333 (e = 0.995, perigee below
// the surface) is so ill-conditioned that it gets 1e-3 km and 1e-6 km/s.
struct Tolerance {
  double km, km_per_s;
};
Tolerance tolerance_of(int number) {
  return number == 33333 ? Tolerance{1e-3, 1e-6} : Tolerance{1e-5, 1e-8};
}

// Known differences from the reference listing, each with its reason.
struct KnownDifference {
  int number;
  const char* reason;
};
const KnownDifference kInitialisationFailures[] = {
    {33334,
     "mean motion 1e-5 rev/day: the lunar-solar periodics at the epoch push e out of [0, 1] "
     "(error 3); the reference driver prints the previous case's state for t = 0 and stops"},
};
bool initialisation_fails(int number) {
  for (const auto& k : kInitialisationFailures)
    if (k.number == number) return true;
  return false;
}

// Registers two element lines with the TLE store and SGP4. Returns the key, 0 when the lines
// are refused by the TLE library, and -key when SGP4 refuses them.
std::int64_t register_lines(const std::string& line1, const std::string& line2) {
  Values v{};
  char text[SAAL_TEXT_SIZE];
  if (TleLinesToArray(line1.c_str(), line2.c_str(), v.data(), text) != 0) return 0;
  const std::int64_t key = TleAddSatFrArray(v.data(), text);
  if (key <= 0) return 0;
  return Sgp4InitSat(key) == 0 ? key : -key;
}

void release(std::int64_t key) {
  Sgp4RemoveSat(key);
  TleRemoveSat(key);
}

// The core's element set of a TLE array, read as a mean Kozai set.
saal_engine::sgp4::ElementSet kozai_element_set(const Values& v) {
  return {v[slot::kEpoch],       v[slot::kMeanMotion], v[slot::kEccentricity],
          v[slot::kInclination], v[slot::kRaan],       v[slot::kArgumentOfPerigee],
          v[slot::kMeanAnomaly], v[slot::kBStar],      0.0,
          saal_engine::sgp4::ElementType::kMeanKozai};
}

// The core's initialisation of a verification case, or nothing when its lines do not read.
std::optional<saal_engine::sgp4::Initialised> initialise_case(const Case& cs) {
  Values v{};
  char text[SAAL_TEXT_SIZE];
  if (TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), v.data(), text) != 0) return {};
  return saal_engine::sgp4::initialise(kozai_element_set(v));
}

struct Errors {
  double km = 0, km_per_s = 0;
  int worst_km_case = 0, worst_kms_case = 0;
};

// Compares one state with a reference line; returns false (and prints the evidence) outside
// the tolerance.
bool agrees(int number, const ReferenceLine& want, const double* out, Tolerance tol,
            Errors* errors, bool report) {
  bool ok = true;
  for (int k = 0; k < 3; ++k) {
    const double dr = std::fabs(out[2 + k] - want.r[k]);
    const double dv = std::fabs(out[5 + k] - want.v[k]);
    if (errors) {
      if (dr > errors->km) errors->km = dr, errors->worst_km_case = number;
      if (dv > errors->km_per_s) errors->km_per_s = dv, errors->worst_kms_case = number;
    }
    if (!(dr <= tol.km) || !(dv <= tol.km_per_s)) {
      ok = false;
      if (report)
        std::fprintf(stderr,
                     "case %d t %.8f component %d: want r %.8f v %.9f, got r %.8f v %.9f "
                     "(|dr| %.3g km, |dv| %.3g km/s)\n",
                     number, want.t, k, want.r[k], want.v[k], out[2 + k], out[5 + k], dr, dv);
    }
  }
  return ok;
}

// ==== Every case of the verification set at every listed time ==============================

void test_verification_set_agrees_with_the_reference_listing() {
  const std::vector<Case> cases = read_cases();
  const std::vector<Reference> refs = read_reference();
  CHECK_EQ(cases.size(), std::size_t{33});
  CHECK_EQ(refs.size(), cases.size());
  if (cases.size() != refs.size()) return;

  Errors errors;
  int states = 0, failures_where_expected = 0;
  const ReferenceLine* previous_last = nullptr;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& cs = cases[c];
    const Reference& ref = refs[c];
    CHECK_EQ(ref.number, cs.number);
    const std::int64_t key = register_lines(cs.line1, cs.line2);
    if (key == 0) {
      std::fprintf(stderr, "case %d: the TLE library refused the lines: %s\n", cs.number,
                   last_error().c_str());
      check::report(false, __FILE__, __LINE__, "verification lines are read");
      continue;
    }
    const Tolerance tol = tolerance_of(cs.number);
    if (key < 0) {
      // SGP4 refused the element set: the reference must fail at the epoch too, which its
      // driver shows as a single line repeating the previous case's last state.
      const bool stale = ref.lines.size() == 1 && previous_last != nullptr &&
                         std::memcmp(ref.lines[0].r, previous_last->r, sizeof(double) * 3) == 0;
      if (!initialisation_fails(cs.number) || !stale)
        std::fprintf(stderr, "case %d: Sgp4InitSat failed: %s\n", cs.number, last_error().c_str());
      check::report(initialisation_fails(cs.number) && stale, __FILE__, __LINE__,
                    "SGP4 refuses only the element sets the reference cannot start");
      ++failures_where_expected;
      release(-key);
      previous_last = &ref.lines.back();
      continue;
    }
    check::report(!initialisation_fails(cs.number), __FILE__, __LINE__,
                  "case " + std::to_string(cs.number) + " was expected to fail at its epoch");

    const std::vector<double> times = driver_times(cs);
    check::report(ref.lines.size() <= times.size(), __FILE__, __LINE__,
                  "reference listing no longer than the driver's times, case " +
                      std::to_string(cs.number));
    for (std::size_t k = 0; k < ref.lines.size() && k < times.size(); ++k) {
      CHECK_NEAR(times[k], ref.lines[k].t, 5e-9);
      double out[SAAL_SGP4_OUTPUT_SIZE];
      const int status = Sgp4PropAll(key, 0, times[k], out);
      if (status != 0) {
        std::fprintf(stderr, "case %d t %.8f: want a state, got error: %s\n", cs.number,
                     times[k], last_error().c_str());
        check::report(false, __FILE__, __LINE__, "listed state propagates");
        continue;
      }
      ++states;
      check::report(agrees(cs.number, ref.lines[k], out, tol, &errors, true), __FILE__, __LINE__,
                    "state agrees with the reference");
    }
    // A listing that stops before the driver's last time ends in an SGP4 error there.
    if (ref.lines.size() < times.size()) {
      const double t = times[ref.lines.size()];
      double out[SAAL_SGP4_OUTPUT_SIZE];
      const int status = Sgp4PropAll(key, 0, t, out);
      if (status == 0)
        std::fprintf(stderr, "case %d t %.8f: the reference ends in an error, we propagate\n",
                     cs.number, t);
      else
        std::printf("case %d ends at t %.8f as the reference does: %s\n", cs.number, t,
                    last_error().c_str());
      check::report(status != 0, __FILE__, __LINE__, "propagation ends where the reference ends");
      ++failures_where_expected;
    }
    release(key);
    previous_last = &ref.lines.back();
  }
  std::printf("verification set: %d states; max |dr| %.3g km (case %d), max |dv| %.3g km/s "
              "(case %d); %d cases end in an error where the reference does\n",
              states, errors.km, errors.worst_km_case, errors.km_per_s, errors.worst_kms_case,
              failures_where_expected);
}

// Negative control: a reference moved by twice the tolerance is reported as a disagreement.
void test_comparison_reports_a_shifted_reference() {
  const std::vector<Case> cases = read_cases();
  const std::vector<Reference> refs = read_reference();
  if (cases.empty() || refs.empty()) return;
  const std::int64_t key = register_lines(cases[0].line1, cases[0].line2);
  CHECK(key > 0);
  if (key <= 0) return;
  double out[SAAL_SGP4_OUTPUT_SIZE];
  CHECK_EQ(Sgp4PropAll(key, 0, refs[0].lines[1].t, out), 0);
  ReferenceLine shifted = refs[0].lines[1];
  const Tolerance tol = tolerance_of(cases[0].number);
  CHECK(agrees(cases[0].number, shifted, out, tol, nullptr, false));
  shifted.r[1] += 2.0 * tol.km;
  CHECK(!agrees(cases[0].number, shifted, out, tol, nullptr, false));
  shifted = refs[0].lines[1];
  shifted.v[2] -= 2.0 * tol.km_per_s;
  CHECK(!agrees(cases[0].number, shifted, out, tol, nullptr, false));
  release(key);
}

// ==== Read-back at the epoch, output layout ================================================

void test_mean_elements_at_the_epoch_are_the_stored_elements() {
  for (const Case& cs : read_cases()) {
    const std::int64_t key = register_lines(cs.line1, cs.line2);
    if (key <= 0) {
      if (key < 0) release(-key);
      continue;
    }
    const saal_engine::tle::Record& tle = *saal_engine::tle::find(key);
    const Values& v = tle.values;
    double out[SAAL_SGP4_OUTPUT_SIZE];
    CHECK_EQ(Sgp4PropAll(key, 1, v[slot::kEpoch], out), 0);
    const double a = NToA(KozaiToBrouwer(v[slot::kEccentricity], v[slot::kInclination],
                                         v[slot::kMeanMotion]));
    CHECK_EQ(out[0], 0.0);
    CHECK_EQ(out[1], v[slot::kEpoch]);
    CHECK_EQ(out[15], a);
    CHECK_EQ(out[16], v[slot::kEccentricity]);
    CHECK_EQ(out[17], v[slot::kInclination]);
    CHECK_EQ(out[18], v[slot::kMeanAnomaly]);
    CHECK_EQ(out[19], v[slot::kRaan]);
    CHECK_EQ(out[20], v[slot::kArgumentOfPerigee]);
    CHECK_EQ(out[14], KozaiToBrouwer(v[slot::kEccentricity], v[slot::kInclination],
                                     v[slot::kMeanMotion]));
    for (int k = 21; k < SAAL_SGP4_OUTPUT_SIZE; ++k) CHECK_EQ(out[k], 0.0);
    // Both time types and Sgp4PropDs50UtcPosVel give one state.
    double by_minutes[SAAL_SGP4_OUTPUT_SIZE], pos[3], vel[3];
    CHECK_EQ(Sgp4PropAll(key, 0, 0.0, by_minutes), 0);
    CHECK_EQ(Sgp4PropDs50UtcPosVel(key, v[slot::kEpoch], pos, vel), 0);
    for (int k = 0; k < 3; ++k) {
      CHECK_EQ(by_minutes[2 + k], out[2 + k]);
      CHECK_EQ(pos[k], out[2 + k]);
      CHECK_EQ(vel[k], out[5 + k]);
    }
    // The osculating elements describe the state: same radius at the same anomaly is too much
    // to ask, but the osculating a lies within 2 % of the mean a for these orbits.
    check::report(std::fabs(out[8] / out[15] - 1.0) < 0.02 || cs.number == 33333, __FILE__,
                  __LINE__, "osculating a near mean a, case " + std::to_string(cs.number));
    release(key);
  }
}

void test_day_count_and_minutes_address_the_same_time() {
  const Case cs = read_cases().at(2);  // 06251, near-Earth with drag
  const std::int64_t key = register_lines(cs.line1, cs.line2);
  CHECK(key > 0);
  if (key <= 0) return;
  const double epoch = saal_engine::tle::find(key)->values[slot::kEpoch];
  double by_day[SAAL_SGP4_OUTPUT_SIZE], by_minutes[SAAL_SGP4_OUTPUT_SIZE], pos[3], vel[3];
  const double ds50 = epoch + 0.75;
  CHECK_EQ(Sgp4PropAll(key, 1, ds50, by_day), 0);
  CHECK_EQ(Sgp4PropAll(key, 0, (ds50 - epoch) * 1440.0, by_minutes), 0);
  CHECK_EQ(Sgp4PropDs50UtcPosVel(key, ds50, pos, vel), 0);
  CHECK_EQ(by_day[0], (ds50 - epoch) * 1440.0);
  CHECK_EQ(by_day[1], ds50);
  for (int k = 0; k < 3; ++k) {
    CHECK_EQ(by_day[2 + k], by_minutes[2 + k]);
    CHECK_EQ(pos[k], by_day[2 + k]);
    CHECK_EQ(vel[k], by_day[5 + k]);
  }
  // Mean elements move away from the epoch elements with time (drag lowers a).
  CHECK(by_day[15] < by_minutes[15] + 1.0);
  CHECK(by_day[15] < NToA(KozaiToBrouwer(0.0030035, 58.0579, 15.56387291)));
  release(key);
}

// ==== Error texts and refusals =============================================================

void test_unknown_keys_and_bad_arguments_fail_with_texts() {
  double out[SAAL_SGP4_OUTPUT_SIZE];
  out[3] = 7.0;
  CHECK(Sgp4PropAll(987654321, 0, 0.0, out) != 0);
  CHECK_EQ(last_error(),
           std::string("Sgp4PropAll: satellite key 987654321 is not registered with SGP4."));
  CHECK_EQ(out[3], 0.0);
  CHECK(Sgp4InitSat(987654321) != 0);
  CHECK_EQ(last_error(),
           std::string("Sgp4InitSat: satellite key 987654321 is not in the TLE store."));
  CHECK(Sgp4RemoveSat(987654321) != 0);
  CHECK_EQ(last_error(),
           std::string("Sgp4RemoveSat: satellite key 987654321 is not registered with SGP4."));
  double pos[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
  CHECK(Sgp4PropDs50UtcPosVel(987654321, 20000.0, pos, vel) != 0);
  CHECK_EQ(pos[0] + pos[1] + pos[2] + vel[0] + vel[1] + vel[2], 0.0);

  const Case cs = read_cases().at(0);
  const std::int64_t key = register_lines(cs.line1, cs.line2);
  CHECK(key > 0);
  CHECK(Sgp4PropAll(key, 2, 0.0, out) != 0);
  CHECK_EQ(last_error(), std::string("Sgp4PropAll: time type 2 is neither 0 (minutes since "
                                     "epoch) nor 1 (UTC day count)."));
  CHECK(Sgp4PropAll(key, 0, std::nan(""), out) != 0);
  CHECK(Sgp4PropDs50UtcPosVel(key, INFINITY, pos, vel) != 0);
  char l1[SAAL_TEXT_SIZE], l2[SAAL_TEXT_SIZE];
  CHECK(Sgp4ReepochTLE(key, std::nan(""), l1, l2) != 0);
  CHECK_EQ(std::string(l1), std::string());
  release(key);
}

void test_osculating_element_sets_are_refused() {
  const Case cs = read_cases().at(0);
  Values v{};
  char text[SAAL_TEXT_SIZE];
  CHECK_EQ(TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), v.data(), text), 0);
  v[slot::kType] = 6.0;
  const std::int64_t key = TleAddSatFrArray(v.data(), text);
  CHECK(key > 0);
  CHECK(Sgp4InitSat(key) != 0);
  CHECK_EQ(last_error(), "Sgp4InitSat: key " + std::to_string(key) +
                             " holds an osculating element set (type 6), which SGP4 cannot "
                             "propagate.");
  double out[SAAL_SGP4_OUTPUT_SIZE];
  CHECK(Sgp4PropAll(key, 0, 0.0, out) != 0);
  TleRemoveSat(key);
}

void test_sgp4_error_codes_become_texts() {
  // Case 28872 decays within the hour: at 60 minutes SGP4 reports error 6.
  for (const Case& cs : read_cases()) {
    if (cs.number != 28872) continue;
    const std::int64_t key = register_lines(cs.line1, cs.line2);
    CHECK(key > 0);
    double out[SAAL_SGP4_OUTPUT_SIZE];
    out[2] = 1.0;
    CHECK(Sgp4PropAll(key, 0, 60.0, out) != 0);
    CHECK_EQ(last_error(), "Sgp4PropAll: SGP4 error 6 for key " + std::to_string(key) +
                               " at 60 minutes from epoch: the satellite has decayed (radius "
                               "below the Earth's surface).");
    CHECK_EQ(out[2], 0.0);
    release(key);
  }
}

// ==== Re-epoching ===========================================================================

void test_reepoching_at_the_epoch_gives_the_lines_back() {
  int same = 0, total = 0;
  for (const Case& cs : read_cases()) {
    const std::int64_t key = register_lines(cs.line1, cs.line2);
    if (key <= 0) {
      if (key < 0) release(-key);
      continue;
    }
    const double epoch = saal_engine::tle::find(key)->values[slot::kEpoch];
    char l1[SAAL_TEXT_SIZE], l2[SAAL_TEXT_SIZE];
    CHECK_EQ(Sgp4ReepochTLE(key, epoch, l1, l2), 0);
    // The Tle library writes what it read; compare against its own rewrite of the input.
    Values v{};
    char text[SAAL_TEXT_SIZE], w1[SAAL_TEXT_SIZE], w2[SAAL_TEXT_SIZE];
    CHECK_EQ(TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), v.data(), text), 0);
    CHECK_EQ(TleGPArrayToLines(v.data(), text, w1, w2), 0);
    ++total;
    if (std::string(l1) == w1 && std::string(l2) == w2) {
      ++same;
    } else {
      std::fprintf(stderr, "case %d re-epoched at its epoch:\n  want %s\n       %s\n  got  %s\n  "
                   "     %s\n", cs.number, w1, w2, l1, l2);
    }
    release(key);
  }
  CHECK_EQ(same, total);
}

void test_a_reepoched_tle_continues_the_orbit() {
  // Near-Earth with light drag (00005) and deep space (MOLNIYA 08195, 12-hour resonance).
  const struct {
    int number;
    double km;
  } cases[] = {{5, 1.0}, {8195, 2.0}, {28057, 1.0}};
  for (const Case& cs : read_cases()) {
    for (const auto& want : cases) {
      if (cs.number != want.number) continue;
      const std::int64_t key = register_lines(cs.line1, cs.line2);
      CHECK(key > 0);
      const double epoch = saal_engine::tle::find(key)->values[slot::kEpoch];
      const double later = epoch + 1.0;
      char l1[SAAL_TEXT_SIZE], l2[SAAL_TEXT_SIZE];
      CHECK_EQ(Sgp4ReepochTLE(key, later, l1, l2), 0);
      const std::int64_t next = register_lines(l1, l2);
      CHECK(next > 0);
      if (next <= 0) continue;
      const double new_epoch = saal_engine::tle::find(next)->values[slot::kEpoch];
      CHECK_NEAR(new_epoch, later, 1e-8);
      double a[3], va[3], b[3], vb[3];
      double worst = 0.0;
      for (double dt : {0.0, 0.25, 0.5}) {
        CHECK_EQ(Sgp4PropDs50UtcPosVel(key, new_epoch + dt, a, va), 0);
        CHECK_EQ(Sgp4PropDs50UtcPosVel(next, new_epoch + dt, b, vb), 0);
        worst = std::max(worst, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
      }
      std::printf("re-epoched case %d by one day: largest distance to the original %.3f km\n",
                  cs.number, worst);
      CHECK(worst < want.km);
      release(next);
      release(key);
    }
  }
}

// ==== XP element sets =======================================================================

void test_xp_solar_pressure_moves_the_orbit_and_reads_back_at_the_epoch() {
  const Case cs = read_cases().at(0);  // 00005: e = 0.186, 10.8 rev/day
  Values v{};
  char text[SAAL_TEXT_SIZE];
  CHECK_EQ(TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), v.data(), text), 0);
  const double e = v[slot::kEccentricity], i = v[slot::kInclination];
  Values xp = v;
  xp[slot::kType] = 4.0;
  xp[slot::kMeanMotion] = KozaiToBrouwer(e, i, v[slot::kMeanMotion]);
  xp[slot::kBallisticTerm] = v[slot::kBStar] * 12.741621;
  xp[slot::kBStar] = 0.0;
  xp[slot::kMeanMotionDotDot] = 0.0;
  Values gp = xp;  // the same orbit as a type-2 set
  gp[slot::kType] = 2.0;
  gp[slot::kBStar] = v[slot::kBStar];
  gp[slot::kBallisticTerm] = 0.0;
  Values xp0 = xp;  // XP without solar pressure
  xp[slot::kSrpTerm] = 0.03;

  const std::int64_t kx = TleAddSatFrArray(xp.data(), text);
  const std::int64_t kx0 = TleAddSatFrArray(xp0.data(), text);
  const std::int64_t kg = TleAddSatFrArray(gp.data(), text);
  CHECK_EQ(Sgp4InitSat(kx), 0);
  CHECK_EQ(Sgp4InitSat(kx0), 0);
  CHECK_EQ(Sgp4InitSat(kg), 0);
  double ox[SAAL_SGP4_OUTPUT_SIZE], ox0[SAAL_SGP4_OUTPUT_SIZE], og[SAAL_SGP4_OUTPUT_SIZE];
  CHECK_EQ(Sgp4PropAll(kx, 0, 0.0, ox), 0);
  CHECK_EQ(ox[15], NToA(xp[slot::kMeanMotion]));
  CHECK_EQ(ox[16], e);
  CHECK_EQ(ox[17], i);
  CHECK_EQ(ox[18], xp[slot::kMeanAnomaly]);
  CHECK_EQ(ox[19], xp[slot::kRaan]);
  CHECK_EQ(ox[20], xp[slot::kArgumentOfPerigee]);

  // Without solar pressure XP is the type-2 path with B* = ballistic term / 12.741621.
  for (double t : {0.0, 720.0, 2880.0}) {
    CHECK_EQ(Sgp4PropAll(kx0, 0, t, ox0), 0);
    CHECK_EQ(Sgp4PropAll(kg, 0, t, og), 0);
    for (int k = 2; k < 8; ++k) CHECK_NEAR(ox0[k], og[k], 1e-9 * (std::fabs(og[k]) + 1.0));
  }
  // With it, the state at the epoch is the same and later ones move by metres, not kilometres.
  CHECK_EQ(Sgp4PropAll(kx, 0, 0.0, ox), 0);
  CHECK_EQ(Sgp4PropAll(kx0, 0, 0.0, ox0), 0);
  for (int k = 2; k < 8; ++k) CHECK_EQ(ox[k], ox0[k]);
  CHECK_EQ(Sgp4PropAll(kx, 0, 2880.0, ox), 0);
  CHECK_EQ(Sgp4PropAll(kx0, 0, 2880.0, ox0), 0);
  const double moved = std::hypot(ox[2] - ox0[2], ox[3] - ox0[3], ox[4] - ox0[4]);
  std::printf("XP solar pressure, AGOM 0.03 m^2/kg, after 2 days: %.4f km\n", moved);
  CHECK(moved > 1e-4);
  CHECK(moved < 1.0);
  CHECK_EQ(ox[15], ox0[15]);  // no secular change of a
  CHECK(ox[16] != ox0[16]);

  // The native elements are the equinoctial form of the mean elements.
  double eq[6], rates[6], kep_eq[6];
  CHECK_EQ(XpGetNativeElts(kx, xp[slot::kEpoch] + 2.0, eq, rates), 0);
  KepToEqnx(ox + 15, kep_eq);
  for (int k = 0; k < 6; ++k) {
    CHECK_NEAR(eq[k], kep_eq[k], 1e-12 * (std::fabs(kep_eq[k]) + 1.0));
    CHECK_EQ(rates[k], 0.0);
  }
  for (std::int64_t k : {kx, kx0, kg}) release(k);
}

// ==== The store under concurrent use =======================================================

void test_two_threads_propagating_one_key_agree_bit_for_bit() {
  // Deep space with resonance (08195) and near-Earth (06251).
  for (int index : {3, 2}) {
    const Case cs = read_cases().at(index);
    const std::int64_t key = register_lines(cs.line1, cs.line2);
    CHECK(key > 0);
    const int n = 2000;
    std::vector<double> single(n * 6), a(n * 6), b(n * 6);
    auto run = [&](std::vector<double>& out, bool backwards) {
      for (int j = 0; j < n; ++j) {
        const int k = backwards ? n - 1 - j : j;
        Sgp4PropDs50UtcPosVel(key, saal_engine::tle::find(key)->values[slot::kEpoch] + k * 0.01,
                              &out[k * 6], &out[k * 6 + 3]);
      }
    };
    run(single, false);
    std::thread ta([&] { run(a, false); });
    std::thread tb([&] { run(b, true); });
    ta.join();
    tb.join();
    CHECK(std::memcmp(single.data(), a.data(), sizeof(double) * a.size()) == 0);
    CHECK(std::memcmp(single.data(), b.data(), sizeof(double) * b.size()) == 0);
    release(key);
  }
}

void test_reregistration_during_propagation_never_fails_a_propagation() {
  const Case cs = read_cases().at(3);
  const std::int64_t key = register_lines(cs.line1, cs.line2);
  CHECK(key > 0);
  const double epoch = saal_engine::tle::find(key)->values[slot::kEpoch];
  double want[3], wv[3];
  CHECK_EQ(Sgp4PropDs50UtcPosVel(key, epoch + 0.5, want, wv), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> propagations{0}, failures{0}, wrong{0}, reloads{0}, reload_failures{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&] {
      double r[3], v[3];
      while (!stop.load()) {
        if (Sgp4PropDs50UtcPosVel(key, epoch + 0.5, r, v) != 0) ++failures;
        else if (std::memcmp(r, want, sizeof r) != 0) ++wrong;
        ++propagations;
      }
    });
  }
  threads.emplace_back([&] {
    for (int k = 0; k < 5000; ++k) {
      // Registering a key already present replaces its satellite in one step.
      if (Sgp4InitSat(key) != 0) ++reload_failures;
      ++reloads;
    }
    stop.store(true);
  });
  for (auto& t : threads) t.join();
  std::printf("%ld propagations during %ld reloads: %ld failed, %ld differed\n",
              propagations.load(), reloads.load(), failures.load(), wrong.load());
  CHECK_EQ(failures.load(), 0L);
  CHECK_EQ(wrong.load(), 0L);
  CHECK_EQ(reload_failures.load(), 0L);
  release(key);
}

void test_a_removed_key_is_gone() {
  const Case cs = read_cases().at(0);
  const std::int64_t key = register_lines(cs.line1, cs.line2);
  CHECK(key > 0);
  double out[SAAL_SGP4_OUTPUT_SIZE];
  CHECK_EQ(Sgp4RemoveSat(key), 0);
  CHECK(Sgp4PropAll(key, 0, 0.0, out) != 0);
  CHECK(Sgp4RemoveSat(key) != 0);
  CHECK_EQ(Sgp4InitSat(key), 0);
  CHECK_EQ(Sgp4PropAll(key, 0, 0.0, out), 0);
  // Removed, then the TLE store entry goes too: registering again fails and leaves it removed.
  CHECK_EQ(Sgp4RemoveSat(key), 0);
  CHECK_EQ(TleRemoveSat(key), 0);
  CHECK(Sgp4InitSat(key) != 0);
  CHECK(Sgp4PropAll(key, 0, 0.0, out) != 0);
  std::thread other([&] { CHECK(Sgp4PropAll(key, 0, 0.0, out) != 0); });
  other.join();
}

// Many keys in every shard of the store, removed in a random order and registered again:
// each key must keep giving its own satellite's state, and a removed key none. The keys are a
// random third of those handed out, so that some share a slot of the store's table and their
// probe sequences cross removals.
void test_the_store_keeps_every_key_through_removals() {
  const Case cs = read_cases().at(0);
  Values base{};
  char text[SAAL_TEXT_SIZE];
  CHECK_EQ(TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), base.data(), text), 0);
  constexpr int kCount = 3000;
  std::mt19937 rng(7);
  std::vector<std::int64_t> keys, unused;
  std::vector<std::array<double, 6>> states;
  for (int k = 0; k < 3 * kCount; ++k) {
    Values v = base;
    v[saal_engine::tle::slot::kMeanAnomaly] = std::fmod(k * 0.1173, 360.0);  // its own
    const std::int64_t key = TleAddSatFrArray(v.data(), text);
    CHECK(key > 0);
    if (static_cast<int>(keys.size()) == kCount || rng() % 3 != 0) {
      unused.push_back(key);
      continue;
    }
    CHECK_EQ(Sgp4InitSat(key), 0);
    double out[SAAL_SGP4_OUTPUT_SIZE];
    CHECK_EQ(Sgp4PropAll(key, 0, 30.0, out), 0);
    keys.push_back(key);
    states.push_back({out[2], out[3], out[4], out[5], out[6], out[7]});
  }
  CHECK(keys.size() > kCount / 2);
  for (std::int64_t key : unused) TleRemoveSat(key);
  const int count = static_cast<int>(keys.size());
  std::vector<bool> present(count, true);
  const auto check_all = [&] {
    int wrong = 0;
    for (int k = 0; k < count; ++k) {
      double out[SAAL_SGP4_OUTPUT_SIZE];
      const bool found = Sgp4PropAll(keys[k], 0, 30.0, out) == 0;
      if (found != present[k]) ++wrong;
      if (found && !std::equal(states[k].begin(), states[k].end(), out + 2)) ++wrong;
    }
    CHECK_EQ(wrong, 0);
  };
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  for (int n = 0; n < count; ++n) {
    CHECK_EQ(Sgp4RemoveSat(keys[order[n]]), 0);
    present[order[n]] = false;
    if (n % 250 == 0) check_all();
  }
  check_all();
  for (int n = 0; n < count; n += 2) {
    CHECK_EQ(Sgp4InitSat(keys[order[n]]), 0);
    present[order[n]] = true;
  }
  check_all();
  for (std::int64_t key : keys) release(key);
}

// ==== Mean-motion conversions ==============================================================

// Distance between two doubles in units in the last place (0 when equal).
double ulps(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / std::fabs(std::nextafter(a, b) - a);
}

void test_mean_motion_round_trips_are_exact_to_a_few_ulps() {
  std::mt19937_64 rng(20240601);
  std::uniform_real_distribution<double> sma(6400.0, 60000.0), ecc(0.0, 0.95), inc(0.0, 180.0),
      revs(0.05, 17.0);
  const int n = 100000;
  int a_exact = 0, n_exact = 0, kb_exact = 0, bk_exact = 0;
  double a_worst = 0, n_worst = 0, kb_worst = 0, bk_worst = 0;
  for (int k = 0; k < n; ++k) {
    const double a = sma(rng), nn = revs(rng), e = ecc(rng), i = inc(rng);
    const double a_back = NToA(AToN(a));
    const double n_back = AToN(NToA(nn));
    const double kb_back = KozaiToBrouwer(e, i, BrouwerToKozai(e, i, nn));
    const double bk_back = BrouwerToKozai(e, i, KozaiToBrouwer(e, i, nn));
    a_exact += a_back == a;
    n_exact += n_back == nn;
    kb_exact += kb_back == nn;
    bk_exact += bk_back == nn;
    a_worst = std::max(a_worst, ulps(a_back, a));
    n_worst = std::max(n_worst, ulps(n_back, nn));
    kb_worst = std::max(kb_worst, ulps(kb_back, nn));
    bk_worst = std::max(bk_worst, ulps(bk_back, nn));
  }
  std::printf("round trips of %d values, exact / worst ulps: NToA(AToN) %d / %g, AToN(NToA) %d "
              "/ %g, KozaiToBrouwer(BrouwerToKozai) %d / %g, BrouwerToKozai(KozaiToBrouwer) %d / "
              "%g\n",
              n, a_exact, a_worst, n_exact, n_worst, kb_exact, kb_worst, bk_exact, bk_worst);
  // The forward maps are not one-to-one at double precision: AToN stretches relative changes by
  // 1.5, and the relative size of one ulp varies by 2 within a binade, so one n can belong to
  // two or three neighbouring a, and some n to none. An inverse is therefore the double whose
  // image is nearest, a few ulps from the value at worst and the value itself in most cases.
  CHECK(a_worst <= 2.0);
  CHECK(n_worst <= 3.0);
  CHECK(kb_worst <= 3.0);
  CHECK(bk_worst <= 3.0);
  CHECK(a_exact > n * 0.85);
  CHECK(kb_exact > n * 0.75);
  CHECK(bk_exact > n * 0.75);
}

void test_mean_motion_reference_values() {
  // A 15 rev/day orbit: a = (mu / n^2)^(1/3) with n in rad/s.
  const double w = 15.0 * 2.0 * M_PI / 86400.0;
  CHECK_NEAR(NToA(15.0), std::cbrt(398600.8 / (w * w)), 1e-9);
  CHECK_NEAR(AToN(42164.0), 1.00273, 1e-4);
  // The un-Kozai step lowers the mean motion for i below 54.74 deg and raises it above.
  CHECK(KozaiToBrouwer(0.001, 28.5, 15.5) < 15.5);
  CHECK(KozaiToBrouwer(0.001, 98.0, 15.5) > 15.5);
  CHECK_NEAR(KozaiToBrouwer(0.001, 54.735610317, 15.5), 15.5, 1e-12);
  // Hoots & Roehrich's SGP4 test case (88888): n0'' from n0 = 16.05824518 rev/day.
  const double nb = KozaiToBrouwer(0.0086731, 72.8435, 16.05824518);
  CHECK_NEAR(nb, 16.05824518 / (1.0 + 0.75 * 0.001082616 *
                                         (3.0 * std::pow(std::cos(72.8435 * M_PI / 180), 2) - 1) /
                                         std::pow(1 - 0.0086731 * 0.0086731, 1.5) /
                                         std::pow(std::pow(0.0743669161331734 /
                                                               (16.05824518 * 2 * M_PI / 1440),
                                                           2.0 / 3.0),
                                                  2)),
             1e-5);
  CHECK(std::isnan(NToA(-1.0)));
  CHECK(std::isnan(AToN(-1.0)));
  CHECK(std::isnan(KozaiToBrouwer(1.0, 10.0, 15.0)));
  CHECK(std::isnan(BrouwerToKozai(-0.1, 10.0, 15.0)));
  CHECK_EQ(KozaiToBrouwer(0.1, 10.0, 0.0), 0.0);
  CHECK_EQ(BrouwerToKozai(0.1, 10.0, 0.0), 0.0);
}

// The pure core gives what the entry points give, and a second initialisation the same record.
void test_core_and_store_agree() {
  const Case cs = read_cases().at(3);
  const std::int64_t key = register_lines(cs.line1, cs.line2);
  CHECK(key > 0);
  const Values& v = saal_engine::tle::find(key)->values;
  const auto init = saal_engine::sgp4::initialise(kozai_element_set(v));
  CHECK_EQ(init.error, 0);
  const auto p = saal_engine::sgp4::propagate(init.record, 1234.5);
  double out[SAAL_SGP4_OUTPUT_SIZE];
  CHECK_EQ(Sgp4PropAll(key, 0, 1234.5, out), 0);
  for (int k = 0; k < 3; ++k) {
    CHECK_EQ(p.position[k], out[2 + k]);
    CHECK_EQ(p.velocity[k], out[5 + k]);
  }
  release(key);
}

// The resonance integrator's stored states change the work, not the result: propagating with
// them and with the steps taken from the epoch gives the same bits, on the step grid, just off
// it, beyond the stored 20 days and backwards.
void test_stored_resonance_states_give_the_same_bits_as_integrating_from_the_epoch() {
  for (const Case& cs : read_cases()) {
    const auto initialised = initialise_case(cs);
    if (!initialised) continue;
    const auto& init = *initialised;
    if (init.error != 0 || init.record.ds.irez == 0) continue;
    saal_engine::sgp4::Record bare = init.record;
    bare.ds.forward_steps.clear();
    bare.ds.backward_steps.clear();
    bare.ds.identity = 0;  // no trail either: every step from the epoch
    int compared = 0, differ = 0;
    for (double t : {0.0, 1.0, 719.999999, 720.0, 720.000001, 1440.0, 5000.0, 14399.0, 28799.5,
                     28800.0, 28800.5, 30000.0, 100000.0, -1.0, -720.0, -720.5, -28800.0,
                     -40000.0}) {
      const auto a = saal_engine::sgp4::propagate(init.record, t);
      const auto b = saal_engine::sgp4::propagate(bare, t);
      if (a.error != b.error) {
        ++differ;
        continue;
      }
      if (a.error != 0) continue;
      ++compared;
      const bool same = std::memcmp(a.position.data(), b.position.data(), 24) == 0 &&
                        std::memcmp(a.velocity.data(), b.velocity.data(), 24) == 0 &&
                        std::memcmp(&a.mean, &b.mean, sizeof a.mean) == 0;
      if (!same) {
        ++differ;
        std::fprintf(stderr, "case %d t %.6f: stored states give %.17g, the epoch %.17g\n",
                     cs.number, t, a.position[0], b.position[0]);
      }
    }
    CHECK(compared > 0);
    CHECK_EQ(differ, 0);
  }
}

// A propagation continues from the states its thread's trail of the record holds (the same
// states of the 720-minute grid), so in any order, with the trails evicted by other records or
// on other threads it gives the bits of the integration from the epoch. The times reach 1,000
// days either way (2,000 steps, 15 blocks of a trail) and sit on and beside block boundaries.
void test_resonance_trails_give_the_bits_of_integrating_from_the_epoch_in_any_order() {
  using saal_engine::sgp4::Propagated;
  using saal_engine::sgp4::Record;
  std::vector<Record> records;
  for (const Case& cs : read_cases()) {
    const auto initialised = initialise_case(cs);
    if (!initialised) continue;
    const auto& init = *initialised;
    if (init.error != 0) continue;
    CHECK_EQ(init.record.ds.identity != 0, init.record.ds.irez != 0);
    if (init.record.ds.irez != 0) records.push_back(init.record);
  }
  // Both resonances, and more records than a thread keeps trails of.
  CHECK(records.size() > 8);
  CHECK(std::any_of(records.begin(), records.end(), [](const Record& r) { return r.ds.irez == 1; }));
  CHECK(std::any_of(records.begin(), records.end(), [](const Record& r) { return r.ds.irez == 2; }));
  for (std::size_t i = 1; i < records.size(); ++i) {
    CHECK(records[i].ds.identity != records[i - 1].ds.identity);
  }

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uniform(-1000.0 * 1440.0, 1000.0 * 1440.0);
  std::vector<double> times;
  for (int k = 0; k < 200; ++k) times.push_back(uniform(rng));
  for (const double steps : {16.0, 17.0, 127.0, 128.0, 129.0, 255.0, 256.0, 1000.0}) {
    for (const double sign : {1.0, -1.0}) {
      for (const double off : {-1e-6, 0.0, 1e-6, 1.0}) times.push_back(sign * (steps * 720.0 + off));
    }
  }
  std::sort(times.begin(), times.end());

  const auto same = [](const Propagated& a, const Propagated& b) {
    return a.error == b.error && std::memcmp(a.position.data(), b.position.data(), 24) == 0 &&
           std::memcmp(a.velocity.data(), b.velocity.data(), 24) == 0 &&
           std::memcmp(&a.mean, &b.mean, sizeof a.mean) == 0;
  };
  // The reference: no stored states, no trail, every step from the epoch.
  std::vector<std::vector<Propagated>> want(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    Record bare = records[r];
    bare.ds.forward_steps.clear();
    bare.ds.backward_steps.clear();
    bare.ds.identity = 0;
    for (const double t : times) want[r].push_back(saal_engine::sgp4::propagate(bare, t));
  }

  std::vector<std::size_t> ascending(times.size());
  std::iota(ascending.begin(), ascending.end(), std::size_t{0});
  std::vector<std::size_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::size_t> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  // Each order over every record, one record after the other and all records interleaved
  // (every time of every record in turn, so that each propagation finds its trail evicted).
  std::atomic<int> differ{0};
  const auto run = [&](const std::vector<std::size_t>& order, bool interleaved) {
    const auto one = [&](std::size_t r, std::size_t i) {
      if (!same(saal_engine::sgp4::propagate(records[r], times[i]), want[r][i])) ++differ;
    };
    if (interleaved) {
      for (const std::size_t i : order)
        for (std::size_t r = 0; r < records.size(); ++r) one(r, i);
    } else {
      for (std::size_t r = 0; r < records.size(); ++r)
        for (const std::size_t i : order) one(r, i);
    }
  };
  for (const auto* order : {&ascending, &descending, &shuffled, &ascending}) {
    run(*order, false);
  }
  run(shuffled, true);
  run(ascending, true);
  // Four threads at once, each in its own order.
  std::vector<std::thread> threads;
  for (const auto* order : {&ascending, &descending, &shuffled, &ascending}) {
    threads.emplace_back([&, order] { run(*order, order == &shuffled); });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("resonance trails: %zu records x %zu times, 10 passes, %d differ\n", records.size(),
              times.size(), differ.load());
  CHECK_EQ(differ.load(), 0);
}

// ==== The core's own refusals and the Brouwer element type ==================================

void test_core_refuses_element_sets_it_cannot_start() {
  using saal_engine::sgp4::ElementSet;
  using saal_engine::sgp4::ElementType;
  const ElementSet good{20000.0, 15.5, 0.001, 51.6, 10.0, 20.0, 30.0, 1e-4, 0.0,
                        ElementType::kMeanKozai};
  CHECK_EQ(saal_engine::sgp4::initialise(good).error, 0);
  const struct {
    double ElementSet::*field;
    double value;
    int error;
  } cases[] = {
      {&ElementSet::mean_anomaly, std::nan(""), saal_engine::sgp4::kNotFinite},
      {&ElementSet::bstar, INFINITY, saal_engine::sgp4::kNotFinite},
      {&ElementSet::eccentricity, 1.0, saal_engine::sgp4::kMeanEccentricity},
      {&ElementSet::eccentricity, -1e-9, saal_engine::sgp4::kMeanEccentricity},
      {&ElementSet::mean_motion, 0.0, saal_engine::sgp4::kMeanMotion},
      {&ElementSet::mean_motion, -15.5, saal_engine::sgp4::kMeanMotion},
  };
  for (const auto& c : cases) {
    ElementSet el = good;
    el.*c.field = c.value;
    CHECK_EQ(saal_engine::sgp4::initialise(el).error, c.error);
  }
  const auto p = saal_engine::sgp4::propagate(saal_engine::sgp4::initialise(good).record, NAN);
  CHECK_EQ(p.error, saal_engine::sgp4::kNotFinite);
  CHECK_EQ(p.position[0], 0.0);
  CHECK_EQ(std::string(saal_engine::sgp4::describe(4)),
           std::string("semi-latus rectum is negative"));
}

// A type-2 set carrying the un-Kozaied mean motion is the same orbit as the type-0 set.
void test_a_brouwer_set_propagates_as_its_kozai_set() {
  for (const Case& cs : read_cases()) {
    Values v{};
    char text[SAAL_TEXT_SIZE];
    if (TleLinesToArray(cs.line1.c_str(), cs.line2.c_str(), v.data(), text) != 0) continue;
    Values b = v;
    b[slot::kType] = 2.0;
    b[slot::kMeanMotion] =
        KozaiToBrouwer(v[slot::kEccentricity], v[slot::kInclination], v[slot::kMeanMotion]);
    const std::int64_t k0 = TleAddSatFrArray(v.data(), text);
    const std::int64_t k2 = TleAddSatFrArray(b.data(), text);
    const bool ok0 = Sgp4InitSat(k0) == 0, ok2 = Sgp4InitSat(k2) == 0;
    CHECK_EQ(ok0, ok2);
    if (ok0 && ok2) {
      double o0[SAAL_SGP4_OUTPUT_SIZE], o2[SAAL_SGP4_OUTPUT_SIZE];
      const int s0 = Sgp4PropAll(k0, 0, 360.0, o0), s2 = Sgp4PropAll(k2, 0, 360.0, o2);
      CHECK_EQ(s0, s2);
      if (s0 == 0 && s2 == 0) {
        for (int k = 2; k < 5; ++k) CHECK_NEAR(o0[k], o2[k], 1e-6);
        for (int k = 15; k < 21; ++k) CHECK_NEAR(o0[k], o2[k], 1e-9 * (std::fabs(o0[k]) + 1.0));
      }
    }
    release(k0);
    release(k2);
  }
}

}  // namespace

int main() {
  test_verification_set_agrees_with_the_reference_listing();
  test_comparison_reports_a_shifted_reference();
  test_mean_elements_at_the_epoch_are_the_stored_elements();
  test_day_count_and_minutes_address_the_same_time();
  test_unknown_keys_and_bad_arguments_fail_with_texts();
  test_osculating_element_sets_are_refused();
  test_sgp4_error_codes_become_texts();
  test_reepoching_at_the_epoch_gives_the_lines_back();
  test_a_reepoched_tle_continues_the_orbit();
  test_xp_solar_pressure_moves_the_orbit_and_reads_back_at_the_epoch();
  test_two_threads_propagating_one_key_agree_bit_for_bit();
  test_reregistration_during_propagation_never_fails_a_propagation();
  test_a_removed_key_is_gone();
  test_the_store_keeps_every_key_through_removals();
  test_mean_motion_round_trips_are_exact_to_a_few_ulps();
  test_mean_motion_reference_values();
  test_core_and_store_agree();
  test_stored_resonance_states_give_the_same_bits_as_integrating_from_the_epoch();
  test_resonance_trails_give_the_bits_of_integrating_from_the_epoch_in_any_order();
  test_core_refuses_element_sets_it_cannot_start();
  test_a_brouwer_set_propagates_as_its_kozai_set();
  return check::finish("test_sgp4");
}
