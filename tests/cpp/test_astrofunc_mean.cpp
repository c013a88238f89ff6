// Tests of KepOscToMean: osculating elements to the SGP4 mean elements that reproduce them.
#include <cmath>
#include <limits>
#include <string>

#include "check.hpp"
#include "mean_motion.hpp"
#include "saal_engine.h"
#include "sgp4/sgp4_core.hpp"
#include "status.hpp"

namespace {

using check::angle_diff;
using check::all_zero;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void clear_error() { saal_engine::fail(""); }

// Mean elements [a, e, i, M, raan, argp] against a reference; with small e the perigee is
// poorly defined, so argp and M are also compared as their sum.
void check_mean(const double* got, const double* want, double angle_tol, const std::string& what) {
  auto report = [&](bool ok, const std::string& item, double g, double w) {
    ::check::report(ok, __FILE__, __LINE__,
                    what + " " + item + ": got " + ::check::show(g) + ", want " + ::check::show(w));
  };
  report(std::fabs(got[0] - want[0]) <= 1e-6, "a", got[0], want[0]);
  report(std::fabs(got[1] - want[1]) <= 1e-10, "e", got[1], want[1]);
  report(std::fabs(got[2] - want[2]) <= 1e-8, "i", got[2], want[2]);
  report(std::fabs(angle_diff(got[4], want[4])) <= 1e-8, "raan", got[4], want[4]);
  report(std::fabs(angle_diff(got[3] + got[5], want[3] + want[5])) <= 1e-8, "M + argp",
         got[3] + got[5], want[3] + want[5]);
  report(std::fabs(angle_diff(got[5], want[5])) <= angle_tol, "argp", got[5], want[5]);
}

}  // namespace

int main() {
  // ---- Against the python sgp4 package -------------------------------------------------------
  {
    // Reference: python sgp4 2.27, Satrec.twoline2rv(line1, line2, WGS72); sgp4_tsince(0.0)
    // gives the TEME state; the mean elements are (a * 6378.135 km, ecco, inclo, mo, nodeo,
    // argpo) in degrees. Near-Earth cases, whose SGP4 state does not depend on the epoch:
    // 06251 of the verification set, and 28057 (e = 8.8e-5) of the same set.
    struct Case {
      double r[3], v[3], mean[6], argp_tol;
    };
    const Case cases[] = {
        {{3988.3102269938663, 5498.9665723521866, 0.9005587865923731},
         {-3.290032737938881, 2.3576528196347417, 6.496623474956849},
         {6775.7411335548095, 0.0030035, 58.0579, 221.1854, 54.0425, 139.1568},
         1e-7},
        {{-2715.282374856451, -6619.2643688908083, -0.013414430179686425},
         {-1.008587273274863, 0.4227820027829844, 7.385272941602004},
         {7148.737408287076, 8.84e-05, 98.4283, 271.9322, 247.6961, 88.1964},
         1e-5},
    };
    for (const Case& c : cases) {
      double osc[6], mean[6];
      PosVelToKep(c.r, c.v, osc);
      clear_error();
      KepOscToMean(osc, mean);
      CHECK(saal_engine::last_error().empty());
      check_mean(mean, c.mean, c.argp_tol, "python sgp4 case");
      // Negative control: the osculating elements themselves are off by the short-period terms.
      CHECK(std::fabs(osc[0] - c.mean[0]) > 1.0);
    }
  }

  // ---- Round trip through the engine's own SGP4, deep space included ------------------------
  {
    namespace sgp4 = saal_engine::sgp4;
    // [a, e, i, M, raan, argp]: Molniya (deep space, 12-hour resonance), GEO (24-hour), a
    // near-equatorial LEO.
    const double means[][6] = {{26560.0, 0.70, 63.4, 20.0, 280.0, 270.0},
                               {42164.0, 0.0005, 0.1, 100.0, 80.0, 30.0},
                               {6900.0, 0.01, 0.01, 200.0, 10.0, 300.0}};
    for (const auto& m : means) {
      sgp4::ElementSet set{};
      set.epoch_ds50 = 18263.5;  // the epoch KepOscToMean assumes
      set.mean_motion = saal_engine::mean_motion::sma_to_mean_motion(m[0]);
      set.eccentricity = m[1];
      set.inclination = m[2];
      set.mean_anomaly = m[3];
      set.raan = m[4];
      set.argument_of_perigee = m[5];
      set.type = sgp4::ElementType::kMeanBrouwer;
      const sgp4::Initialised init = sgp4::initialise(set);
      CHECK_EQ(static_cast<long long>(init.error), 0LL);
      const sgp4::Propagated p = sgp4::propagate(init.record, 0.0);
      double osc[6], mean[6];
      PosVelToKep(p.position.data(), p.velocity.data(), osc);
      KepOscToMean(osc, mean);
      check_mean(mean, m, 1e-5, "engine SGP4 round trip");
    }
  }

  // ---- Degenerate input: zeros and an error text, never a hang ------------------------------
  {
    const double bad[][6] = {{kNaN, 0.1, 50, 0, 0, 0},   {7000.0, 1.0, 50, 0, 0, 0},
                             {7000.0, 1.5, 50, 0, 0, 0}, {-7000.0, 0.1, 50, 0, 0, 0},
                             {0.0, 0.0, 0.0, 0, 0, 0},   {3000.0, 0.0, 50, 0, 0, 0}};
    for (const auto& k : bad) {
      double mean[6] = {1, 1, 1, 1, 1, 1};
      clear_error();
      KepOscToMean(k, mean);
      CHECK(all_zero(mean, 6));
      CHECK(!saal_engine::last_error().empty());
    }
  }

  return ::check::finish("test_astrofunc_mean");
}
