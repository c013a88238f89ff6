// Timing of SGP4 over a catalogue-sized set: a plain executable, not a test.
//
// Builds a synthetic catalogue (by default 20000 element sets: 80 % low Earth orbit, 8 % 12-hour
// orbits of which half are resonant Molniya-like, 7 % geosynchronous, 5 % other deep-space
// orbits, epochs spread over the week before the first time), propagates every satellite to
// the same 144 times (one day in 10-minute steps from the first time) and reports the time per
// propagation through Sgp4PropDs50UtcPosVel and through the pure core. When a Python with the
// sgp4 package is at hand it also runs bench_sgp4_ref.py on the same element lines and times,
// which times the package's compiled SatrecArray, and prints the ratio.
//
// Usage: bench_sgp4 [satellites] [python]   (python defaults to "python3"; "-" skips it)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "saal_engine.h"
#include "sgp4/sgp4_core.hpp"
#include "tle_store.hpp"

namespace {

namespace slot = saal_engine::tle::slot;
using Clock = std::chrono::steady_clock;

constexpr double kFirstTime = 27000.0;  // day count of the first propagation time (2023-12-04)
constexpr int kTimes = 144;
constexpr double kStepDays = 10.0 / 1440.0;

struct Lines {
  std::string line1, line2;
};

std::string with_check_digit(const char* line) {
  int s1 = 0, s2 = 0, err = 0;
  std::string l(line);
  if (GetCheckSums(l.c_str(), l.c_str(), &s1, &s2, &err) == 0)
    l += static_cast<char>('0' + ((s1 % 10) + 10) % 10);
  return l;
}

// A random element set of the catalogue mix, as TLE lines.
Lines random_lines(std::mt19937_64& rng, int number) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double v[SAAL_TLE_ARRAY_SIZE] = {};
  const double kind = u(rng);
  double n, e, i;
  if (kind < 0.80) {  // low Earth orbit, 300 to 1500 km
    n = 12.5 + 3.5 * u(rng);
    e = 0.02 * u(rng) * u(rng);
    i = 30.0 + 70.0 * u(rng);
  } else if (kind < 0.84) {  // 12-hour, low eccentricity (navigation)
    n = 2.0 + 0.01 * (u(rng) - 0.5);
    e = 0.01 * u(rng);
    i = 55.0 + 10.0 * u(rng);
  } else if (kind < 0.88) {  // 12-hour resonant, Molniya-like
    n = 2.006 + 0.004 * (u(rng) - 0.5);
    e = 0.6 + 0.12 * u(rng);
    i = 62.0 + 3.0 * u(rng);
  } else if (kind < 0.95) {  // geosynchronous
    n = 1.0027 + 0.002 * (u(rng) - 0.5);
    e = 0.001 * u(rng);
    i = 3.0 * u(rng);
  } else {  // other deep space: transfer orbits
    n = 2.2 + 2.0 * u(rng);
    e = 0.5 + 0.2 * u(rng);
    i = 5.0 + 25.0 * u(rng);
  }
  v[slot::kNoradId] = number;
  v[slot::kEpoch] = kFirstTime - 7.0 * u(rng);
  v[slot::kBStar] = kind < 0.80 ? 1e-4 * u(rng) : 0.0;
  v[slot::kType] = 0.0;
  v[slot::kInclination] = std::round(i * 1e4) / 1e4;
  v[slot::kRaan] = std::round(360.0 * u(rng) * 1e4) / 1e4;
  v[slot::kEccentricity] = std::round(e * 1e7) / 1e7;
  v[slot::kArgumentOfPerigee] = std::round(360.0 * u(rng) * 1e4) / 1e4;
  v[slot::kMeanAnomaly] = std::round(360.0 * u(rng) * 1e4) / 1e4;
  v[slot::kMeanMotion] = std::round(n * 1e8) / 1e8;
  char l1[SAAL_TEXT_SIZE], l2[SAAL_TEXT_SIZE];
  if (TleGPArrayToLines(v, "U", l1, l2) != 0) return {};
  return {with_check_digit(l1), with_check_digit(l2)};
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string python = argc > 2 ? argv[2] : "python3";

  std::mt19937_64 rng(12345);
  std::vector<Lines> lines;
  std::vector<std::int64_t> keys;
  while (static_cast<int>(keys.size()) < count) {
    Lines l = random_lines(rng, static_cast<int>(keys.size()) + 1);
    if (l.line1.empty()) continue;
    double v[SAAL_TLE_ARRAY_SIZE];
    char text[SAAL_TEXT_SIZE];
    if (TleLinesToArray(l.line1.c_str(), l.line2.c_str(), v, text) != 0) continue;
    const std::int64_t key = TleAddSatFrArray(v, text);
    if (key <= 0) continue;
    if (Sgp4InitSat(key) != 0) {
      TleRemoveSat(key);
      continue;
    }
    keys.push_back(key);
    lines.push_back(l);
  }
  std::vector<double> times(kTimes);
  for (int k = 0; k < kTimes; ++k) times[k] = kFirstTime + k * kStepDays;

  // Through the entry point the system calls for every state; best of three runs.
  double checksum = 0.0, api_seconds = 1e300;
  int failures = 0;
  for (int run = 0; run < 3; ++run) {
    checksum = 0.0;
    failures = 0;
    const auto start = Clock::now();
    for (const std::int64_t key : keys) {
      for (const double t : times) {
        double r[3], v[3];
        if (Sgp4PropDs50UtcPosVel(key, t, r, v) != 0) {
          ++failures;
          continue;
        }
        checksum += r[0];
      }
    }
    api_seconds = std::min(api_seconds, seconds_since(start));
  }

  // The pure core on the same element sets.
  std::vector<saal_engine::sgp4::Record> records;
  std::vector<double> epochs;
  for (const std::int64_t key : keys) {
    const auto& v = saal_engine::tle::find(key)->values;
    const saal_engine::sgp4::ElementSet el{
        v[slot::kEpoch],      v[slot::kMeanMotion], v[slot::kEccentricity],
        v[slot::kInclination], v[slot::kRaan],      v[slot::kArgumentOfPerigee],
        v[slot::kMeanAnomaly], v[slot::kBStar],     0.0,
        saal_engine::sgp4::ElementType::kMeanKozai};
    records.push_back(saal_engine::sgp4::initialise(el).record);
    epochs.push_back(v[slot::kEpoch]);
  }
  double core_checksum = 0.0, core_seconds = 1e300;
  for (int run = 0; run < 3; ++run) {
    core_checksum = 0.0;
    const auto start = Clock::now();
    for (std::size_t s = 0; s < records.size(); ++s) {
      for (const double t : times) {
        const auto p = saal_engine::sgp4::propagate(records[s], (t - epochs[s]) * 1440.0);
        if (p.error == 0) core_checksum += p.position[0];
      }
    }
    core_seconds = std::min(core_seconds, seconds_since(start));
  }

  // All hardware threads at once, each on its own slice of the catalogue (the pattern of
  // ephemeris generation and screening).
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  double parallel_seconds = 1e300;
  for (int run = 0; run < 3; ++run) {
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (unsigned w = 0; w < threads; ++w) {
      pool.emplace_back([&, w] {
        for (std::size_t s = w; s < keys.size(); s += threads) {
          for (const double t : times) {
            double r[3], v[3];
            Sgp4PropDs50UtcPosVel(keys[s], t, r, v);
          }
        }
      });
    }
    for (auto& t : pool) t.join();
    parallel_seconds = std::min(parallel_seconds, seconds_since(start));
  }

  double parallel_core_seconds = 1e300;
  for (int run = 0; run < 3; ++run) {
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (unsigned w = 0; w < threads; ++w) {
      pool.emplace_back([&, w] {
        double sink = 0.0;
        for (std::size_t s = w; s < records.size(); s += threads)
          for (const double t : times)
            sink += saal_engine::sgp4::propagate(records[s], (t - epochs[s]) * 1440.0).position[0];
        if (sink == 1.0) std::printf(" ");
      });
    }
    for (auto& t : pool) t.join();
    parallel_core_seconds = std::min(parallel_core_seconds, seconds_since(start));
  }

  // Initialisation alone.
  const auto start = Clock::now();
  for (const std::int64_t key : keys) Sgp4InitSat(key);
  const double init_seconds = seconds_since(start);

  const double n = static_cast<double>(keys.size()) * kTimes;
  std::printf("satellites %zu, times %d, propagations %.0f (%d failed)\n", keys.size(), kTimes, n,
              failures);
  std::printf("Sgp4PropDs50UtcPosVel: %.3f s, %.1f ns per propagation\n", api_seconds,
              api_seconds / n * 1e9);
  std::printf("sgp4::propagate:       %.3f s, %.1f ns per propagation\n", core_seconds,
              core_seconds / n * 1e9);
  std::printf("%u threads:            %.3f s, %.1f ns per propagation, %.2f x one thread\n",
              threads, parallel_seconds, parallel_seconds / n * 1e9,
              api_seconds / parallel_seconds);
  std::printf("%u threads, the core:  %.3f s, %.2f x one thread\n", threads,
              parallel_core_seconds, core_seconds / parallel_core_seconds);
  std::printf("Sgp4InitSat:           %.1f us per satellite\n",
              init_seconds / keys.size() * 1e6);
  std::printf("checksums %.6f %.6f\n", checksum, core_checksum);

  if (python != "-") {
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string tle_path = dir + "/bench_sgp4_catalogue.tle";
    {
      std::ofstream out(tle_path);
      for (const Lines& l : lines) out << l.line1 << '\n' << l.line2 << '\n';
    }
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "bench_sgp4_ref.py";
    const std::string states_path = dir + "/bench_sgp4_states.bin";
    char command[2048];
    std::snprintf(command, sizeof command, "%s %s %s %.17g %d %.17g %s", python.c_str(),
                  script.c_str(), tle_path.c_str(), kFirstTime + 2433281.5, kTimes, kStepDays,
                  states_path.c_str());
    std::FILE* pipe = popen(command, "r");
    double ref_seconds = -1.0;
    if (pipe != nullptr) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::fputs(buffer, stdout);
        double s;
        if (std::sscanf(buffer, "seconds %lf", &s) == 1) ref_seconds = s;
      }
      pclose(pipe);
    }
    if (ref_seconds > 0.0) {
      std::printf("sgp4 SatrecArray:      %.3f s, %.1f ns per propagation\n", ref_seconds,
                  ref_seconds / n * 1e9);
      std::printf("ratio Sgp4PropDs50UtcPosVel / SatrecArray %.2f, sgp4::propagate / "
                  "SatrecArray %.2f\n",
                  api_seconds / ref_seconds, core_seconds / ref_seconds);
      // The package as an independent reference for every state of the catalogue.
      std::ifstream in(states_path, std::ios::binary);
      std::vector<double> ref(keys.size() * kTimes * 7);
      in.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * 8));
      if (in) {
        double worst_r = 0.0, worst_v = 0.0;
        long mismatched_errors = 0, compared = 0;
        for (std::size_t s = 0; s < keys.size(); ++s) {
          for (int k = 0; k < kTimes; ++k) {
            const double* want = &ref[(s * kTimes + k) * 7];
            double r[3], v[3];
            const bool ok = Sgp4PropDs50UtcPosVel(keys[s], times[k], r, v) == 0;
            if (ok != (want[0] == 0.0)) {
              ++mismatched_errors;
              continue;
            }
            if (!ok) continue;
            ++compared;
            for (int j = 0; j < 3; ++j) {
              worst_r = std::max(worst_r, std::fabs(r[j] - want[1 + j]));
              worst_v = std::max(worst_v, std::fabs(v[j] - want[4 + j]));
            }
          }
        }
        std::printf("against the package: %ld states, max |dr| %.3g km, max |dv| %.3g km/s, %ld "
                    "differ in failing or not\n",
                    compared, worst_r, worst_v, mismatched_errors);
      }
    } else {
      std::printf("reference timing not available (%s)\n", command);
    }
  }
  return 0;
}
