// The Sgp4Prop library: the SGP4 store (key -> initialised satellite) and its C entry points.
//
// Store: a table from satellite key to an immutable initialised satellite behind reader-writer
// locks (one per shard of keys). Lookups hold a shared lock only to copy the satellite's shared
// pointer; propagation runs outside the lock on the immutable record (sgp4/sgp4_core.hpp), so
// one key propagates on any number of threads at once and a satellite replaced or removed
// meanwhile stays alive until its last propagation ends.
//
// Re-registration. Sgp4InitSat of a key already present replaces its satellite in one step
// under the lock, so threads propagating the key meanwhile never find it missing: they use the
// old satellite or the new one. Sgp4RemoveSat removes the key at once.
//
// Sgp4PropAll output array (64 values; every value not listed is 0):
//   0      minutes since the element set's epoch
//   1      the same time as a UTC day count (days since 1950 January 0.0)
//   2..4   position, km, TEME of date
//   5..7   velocity, km/s, TEME of date
//   8..13  osculating two-body elements of the state on WGS-72 mu: a (km), e, i, mean anomaly,
//          right ascension of the node, argument of perigee (deg) (0 where the state has none)
//   14     mean motion of the mean elements, Brouwer, rev/day
//   15..20 mean elements after the secular and resonance terms: a (km), e, i, mean anomaly,
//          right ascension of the node, argument of perigee (deg); at the epoch exactly the
//          element set's own (a = NToA of its Brouwer mean motion)
//
// XpGetNativeElts gives the equinoctial form (KepToEqnx) of values 15..20 for any element-set
// type; its second output (element rates) is not computed and is written as zeros.
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro_core.hpp"
#include "mean_motion.hpp"
#include "sgp4/sgp4_core.hpp"
#include "status.hpp"
#include "store_lock.hpp"
#include "tle_store.hpp"

namespace {

using saal_engine::fail;
using saal_engine::kOk;
namespace sgp4 = saal_engine::sgp4;
namespace slot = saal_engine::tle::slot;

// The fixed scale between an XP element set's ballistic term and SGP4's B*.
constexpr double kBStarFactor = 12.741621;

// One registered satellite: its element set as the TLE store held it at registration, and the
// initialised SGP4 record. Never changed after construction. The epoch comes first, so that a
// propagation reads it on the cache line of the reference count.
struct Satellite {
  double epoch_ds50;
  int type;
  std::shared_ptr<const saal_engine::tle::Record> element_set;
  sgp4::Record record;
};
using SatellitePtr = std::shared_ptr<const Satellite>;

// A map from key to satellite: open addressing with linear probing in a power-of-two table at
// most half full, so that a lookup reads one slot (rarely a few adjacent ones) and follows no
// list node. Keys are positive (the TLE store hands them out from 1); 0 marks an empty slot.
class KeyTable {
 public:
  const SatellitePtr* find(std::int64_t key) const {
    if (key <= 0 || slots_.empty()) return nullptr;
    for (std::size_t i = home_of(key);; i = next(i)) {
      if (slots_[i].key == key) return &slots_[i].satellite;
      if (slots_[i].key == 0) return nullptr;
    }
  }

  // Stores `satellite` under `key` and returns the satellite it replaces (null if none).
  SatellitePtr put(std::int64_t key, SatellitePtr satellite) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = home_of(key);
    while (slots_[i].key != 0 && slots_[i].key != key) i = next(i);
    if (slots_[i].key == 0) {
      slots_[i].key = key;
      ++size_;
    }
    std::swap(slots_[i].satellite, satellite);
    return satellite;
  }

  // Removes `key` if it holds `satellite`, and returns what was removed (null if nothing).
  SatellitePtr erase_if_holds(std::int64_t key, const SatellitePtr& satellite) {
    if (key <= 0 || slots_.empty()) return nullptr;
    std::size_t hole = home_of(key);
    while (slots_[hole].key != key) {
      if (slots_[hole].key == 0) return nullptr;
      hole = next(hole);
    }
    if (slots_[hole].satellite != satellite) return nullptr;
    SatellitePtr removed = std::move(slots_[hole].satellite);
    slots_[hole].key = 0;
    --size_;
    // Backward shift: pull each following entry of the run into the hole when its home slot
    // does not lie cyclically in (hole, entry], so that every probe sequence stays unbroken.
    for (std::size_t j = next(hole); slots_[j].key != 0; j = next(j)) {
      const std::size_t home = home_of(slots_[j].key);
      const bool stays = hole < j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      slots_[hole] = std::move(slots_[j]);
      slots_[j].key = 0;
      hole = j;
    }
    return removed;
  }

 private:
  struct Slot {
    std::int64_t key = 0;
    SatellitePtr satellite;
  };

  // Fibonacci hashing of the key: consecutive keys land far apart and fill the table evenly.
  std::size_t home_of(std::int64_t key) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >>
                                    shift_);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = old.empty() ? 16 : 2 * old.size();
    slots_ = std::vector<Slot>(capacity);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    size_ = 0;
    for (Slot& slot : old) {
      if (slot.key != 0) (void)put(slot.key, std::move(slot.satellite));
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

// The table is split into shards by key, each behind its own reader-writer lock, so that
// threads propagating different satellites do not all write the cache line of one lock: with a
// single lock, 8 threads on 8 cores ran the catalogue of bench_sgp4 2.0 times as fast as one
// thread; with 64 shards 5.7 to 7.1 times (the core alone, without any store, 7.5 times).
class Store {
 public:
  // The satellite registered under `key`, or null.
  SatellitePtr find(std::int64_t key) const {
    const Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    const SatellitePtr* found = shard.satellites.find(key);
    if (found == nullptr) return nullptr;
    prefetch_near_earth_fields(found->get());
    return *found;
  }

  // Registers `satellite` under `key`, replacing any satellite there.
  void put(std::int64_t key, SatellitePtr satellite) {
    Shard& shard = shard_of(key);
    SatellitePtr old;  // released after the lock
    std::unique_lock lock(shard.mutex);
    old = shard.satellites.put(key, std::move(satellite));
  }

  // Removes `key` if it still holds `satellite` (a concurrent registration since then wins).
  void erase_if_holds(std::int64_t key, const SatellitePtr& satellite) {
    Shard& shard = shard_of(key);
    SatellitePtr old;
    std::unique_lock lock(shard.mutex);
    old = shard.satellites.erase_if_holds(key, satellite);
  }

 private:
  // Asks for the lines of the record that every propagation reads. Taking the reference count
  // waits for its own line and holds back every later load, so the other lines' misses would
  // otherwise only start after that one has been served.
  static void prefetch_near_earth_fields(const Satellite* satellite) noexcept {
    const char* first = reinterpret_cast<const char*>(&satellite->record);
    const char* last = reinterpret_cast<const char*>(&satellite->record.ds);
    for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
    __builtin_prefetch(last - 1);
  }

  static constexpr std::size_t kShards = 64;  // a power of two above the usual core counts
  struct alignas(64) Shard {
    mutable saal_engine::StoreLock mutex;
    KeyTable satellites;
  };
  // Keys are handed out in sequence, so their low bits spread them evenly.
  Shard& shard_of(std::int64_t key) { return shards_[static_cast<std::uint64_t>(key) % kShards]; }
  const Shard& shard_of(std::int64_t key) const {
    return shards_[static_cast<std::uint64_t>(key) % kShards];
  }
  Shard shards_[kShards];
};

// Made on first use and never destroyed: threads that nobody joins may still propagate while
// the process exits.
Store& store() {
  static Store& instance = *new Store;
  return instance;
}

// The satellite under `key`, or null when it is not registered.
SatellitePtr lookup(std::int64_t key) { return store().find(key); }

std::int32_t unknown_key(const char* function, std::int64_t key) {
  return fail(fmt::format("{}: satellite key {} is not registered with SGP4.", function, key));
}

std::int32_t sgp4_failure(const char* function, std::int64_t key, double minutes, int code) {
  return fail(fmt::format("{}: SGP4 error {} for key {} at {} minutes from epoch: {}.", function,
                          code, key, minutes, sgp4::describe(code)));
}

void zero(double* out, std::size_t n) {
  if (out != nullptr) std::memset(out, 0, n * sizeof(double));
}

// Builds the satellite of the element set stored under `key`, or sets the error text.
SatellitePtr build(std::int64_t key) {
  auto element_set = saal_engine::tle::find(key);
  if (element_set == nullptr) {
    fail(fmt::format("Sgp4InitSat: satellite key {} is not in the TLE store.", key));
    return nullptr;
  }
  const auto& v = element_set->values;
  const double type = v[slot::kType];
  if (type == 6.0) {
    fail(fmt::format("Sgp4InitSat: key {} holds an osculating element set (type 6), which SGP4 "
                     "cannot propagate.",
                     key));
    return nullptr;
  }
  if (type != 0.0 && type != 2.0 && type != 4.0) {
    fail(fmt::format("Sgp4InitSat: key {} holds element-set type {}; SGP4 takes types 0, 2 and "
                     "4.",
                     key, type));
    return nullptr;
  }
  const bool xp = type == 4.0;
  sgp4::ElementSet el{};
  el.epoch_ds50 = v[slot::kEpoch];
  el.mean_motion = v[slot::kMeanMotion];
  el.eccentricity = v[slot::kEccentricity];
  el.inclination = v[slot::kInclination];
  el.raan = v[slot::kRaan];
  el.argument_of_perigee = v[slot::kArgumentOfPerigee];
  el.mean_anomaly = v[slot::kMeanAnomaly];
  el.bstar = xp ? v[slot::kBallisticTerm] / kBStarFactor : v[slot::kBStar];
  el.srp_term = xp ? v[slot::kSrpTerm] : 0.0;
  el.type = type == 0.0 ? sgp4::ElementType::kMeanKozai
                        : (xp ? sgp4::ElementType::kXp : sgp4::ElementType::kMeanBrouwer);

  const struct {
    const char* name;
    double value;
  } fields[] = {{"epoch", el.epoch_ds50},
                {"mean motion", el.mean_motion},
                {"eccentricity", el.eccentricity},
                {"inclination", el.inclination},
                {"right ascension of the node", el.raan},
                {"argument of perigee", el.argument_of_perigee},
                {"mean anomaly", el.mean_anomaly},
                {xp ? "ballistic term" : "B*", el.bstar},
                {"SRP term", el.srp_term}};
  for (const auto& f : fields) {
    if (!std::isfinite(f.value)) {
      fail(fmt::format("Sgp4InitSat: the element set of key {} has a non-finite {} ({}).", key,
                       f.name, f.value));
      return nullptr;
    }
  }

  sgp4::Initialised init = sgp4::initialise(el);
  if (init.error != sgp4::kNoError) {
    fail(fmt::format("Sgp4InitSat: SGP4 error {} for key {} at its epoch: {}.", init.error, key,
                     sgp4::describe(init.error)));
    return nullptr;
  }
  return std::make_shared<const Satellite>(Satellite{
      el.epoch_ds50, static_cast<int>(type), std::move(element_set), std::move(init.record)});
}

}  // namespace

extern "C" int32_t Sgp4InitSat(int64_t sat_key) {
  return saal_engine::guarded([&]() -> std::int32_t {
    SatellitePtr satellite = build(sat_key);
    if (satellite == nullptr) return saal_engine::kError;
    store().put(sat_key, std::move(satellite));
    return kOk;
  });
}

extern "C" int32_t Sgp4RemoveSat(int64_t sat_key) {
  return saal_engine::guarded([&]() -> std::int32_t {
    SatellitePtr satellite = lookup(sat_key);
    if (satellite == nullptr) return unknown_key("Sgp4RemoveSat", sat_key);
    store().erase_if_holds(sat_key, satellite);
    return kOk;
  });
}

extern "C" int32_t Sgp4PropDs50UtcPosVel(int64_t sat_key, double ds50_utc, double pos[3],
                                         double vel[3]) {
  zero(pos, 3);
  zero(vel, 3);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (pos == nullptr || vel == nullptr)
      return fail("Sgp4PropDs50UtcPosVel: null output array.");
    const SatellitePtr sat = lookup(sat_key);
    if (sat == nullptr) return unknown_key("Sgp4PropDs50UtcPosVel", sat_key);
    if (!std::isfinite(ds50_utc))
      return fail(fmt::format("Sgp4PropDs50UtcPosVel: the day count {} is not finite.", ds50_utc));
    const double minutes = (ds50_utc - sat->epoch_ds50) * saal_engine::kMinutesPerDay;
    const sgp4::Propagated p = sgp4::propagate(sat->record, minutes);
    if (p.error != sgp4::kNoError)
      return sgp4_failure("Sgp4PropDs50UtcPosVel", sat_key, minutes, p.error);
    for (int k = 0; k < 3; ++k) {
      pos[k] = p.position[k];
      vel[k] = p.velocity[k];
    }
    return kOk;
  });
}

extern "C" int32_t Sgp4PropAll(int64_t sat_key, int32_t time_type, double time,
                               double out[SAAL_SGP4_OUTPUT_SIZE]) {
  zero(out, SAAL_SGP4_OUTPUT_SIZE);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (out == nullptr) return fail("Sgp4PropAll: null output array.");
    const SatellitePtr sat = lookup(sat_key);
    if (sat == nullptr) return unknown_key("Sgp4PropAll", sat_key);
    if (time_type != 0 && time_type != 1)
      return fail(fmt::format(
          "Sgp4PropAll: time type {} is neither 0 (minutes since epoch) nor 1 (UTC day count).",
          time_type));
    if (!std::isfinite(time))
      return fail(fmt::format("Sgp4PropAll: the time {} is not finite.", time));
    const double minutes =
        time_type == 0 ? time : (time - sat->epoch_ds50) * saal_engine::kMinutesPerDay;
    const double ds50 =
        time_type == 1 ? time : sat->epoch_ds50 + time / saal_engine::kMinutesPerDay;
    const sgp4::Propagated p = sgp4::propagate(sat->record, minutes);
    if (p.error != sgp4::kNoError) return sgp4_failure("Sgp4PropAll", sat_key, minutes, p.error);

    out[0] = minutes;
    out[1] = ds50;
    for (int k = 0; k < 3; ++k) {
      out[2 + k] = p.position[k];
      out[5 + k] = p.velocity[k];
    }
    double osculating[6];
    if (saal_engine::astro::state_to_keplerian(p.position, p.velocity, osculating))
      std::memcpy(out + 8, osculating, sizeof osculating);
    out[14] = p.mean.mean_motion_rev_per_day;
    out[15] = p.mean.semi_major_axis_km;
    out[16] = p.mean.eccentricity;
    out[17] = p.mean.inclination_deg;
    out[18] = p.mean.mean_anomaly_deg;
    out[19] = p.mean.raan_deg;
    out[20] = p.mean.argument_of_perigee_deg;
    return kOk;
  });
}

extern "C" int32_t XpGetNativeElts(int64_t sat_key, double ds50_utc, double elements[6],
                                   double element_rates[6]) {
  zero(elements, 6);
  zero(element_rates, 6);
  return saal_engine::guarded([&]() -> std::int32_t {
    if (elements == nullptr || element_rates == nullptr)
      return fail("XpGetNativeElts: null output array.");
    const SatellitePtr sat = lookup(sat_key);
    if (sat == nullptr) return unknown_key("XpGetNativeElts", sat_key);
    if (!std::isfinite(ds50_utc))
      return fail(fmt::format("XpGetNativeElts: the day count {} is not finite.", ds50_utc));
    const double minutes = (ds50_utc - sat->epoch_ds50) * saal_engine::kMinutesPerDay;
    const sgp4::Propagated p = sgp4::propagate(sat->record, minutes);
    if (p.error != sgp4::kNoError)
      return sgp4_failure("XpGetNativeElts", sat_key, minutes, p.error);
    const double kep[6] = {p.mean.semi_major_axis_km, p.mean.eccentricity,
                           p.mean.inclination_deg,    p.mean.mean_anomaly_deg,
                           p.mean.raan_deg,           p.mean.argument_of_perigee_deg};
    double eqnx[6] = {};
    KepToEqnx(kep, eqnx);
    if (!(eqnx[5] > 0.0))
      return fail(fmt::format(
          "XpGetNativeElts: the mean elements of key {} have no equinoctial form.", sat_key));
    std::memcpy(elements, eqnx, sizeof eqnx);
    return kOk;
  });
}

namespace {

// The element-set array of `sat` re-epoched to `ds50` from its mean elements there, or the
// SGP4 error code.
struct Reepoched {
  std::array<double, SAAL_TLE_ARRAY_SIZE> values;
  int error;
  double minutes;
};
Reepoched reepoch_values(const Satellite& sat, double ds50) {
  Reepoched r{sat.element_set->values, sgp4::kNoError, 0.0};
  r.minutes = (ds50 - sat.epoch_ds50) * saal_engine::kMinutesPerDay;
  const sgp4::Propagated p = sgp4::propagate(sat.record, r.minutes);
  if (p.error != sgp4::kNoError) {
    r.error = p.error;
    return r;
  }
  const sgp4::MeanElements& m = p.mean;
  auto& v = r.values;
  v[slot::kEpoch] = ds50;
  v[slot::kInclination] = m.inclination_deg;
  v[slot::kRaan] = m.raan_deg;
  v[slot::kEccentricity] = m.eccentricity;
  v[slot::kArgumentOfPerigee] = m.argument_of_perigee_deg;
  v[slot::kMeanAnomaly] = m.mean_anomaly_deg;
  v[slot::kMeanMotion] =
      sat.type == 0 ? saal_engine::mean_motion::brouwer_to_kozai(
                          m.eccentricity, m.inclination_deg, m.mean_motion_rev_per_day)
                    : m.mean_motion_rev_per_day;
  // Ascending-node passages between the epochs: the mean argument of latitude advances at about
  // the average of the two mean motions.
  const sgp4::detail::EpochElements& e0 = sat.record.epoch_elements;
  const double start = std::fmod(e0.mean_anomaly_deg + e0.argument_of_perigee_deg, 360.0) / 360.0;
  const double turns = r.minutes / saal_engine::kMinutesPerDay * 0.5 *
                       (e0.mean_motion_rev_per_day + m.mean_motion_rev_per_day);
  const double revolutions = v[slot::kRevolutionNumber] + std::floor(start + turns);
  v[slot::kRevolutionNumber] = std::fmod(std::fmod(revolutions, 100000.0) + 100000.0, 100000.0);
  return r;
}

}  // namespace

extern "C" int32_t Sgp4ReepochTLE(int64_t sat_key, double ds50_utc, char line1[SAAL_TEXT_SIZE],
                                  char line2[SAAL_TEXT_SIZE]) {
  if (line1 != nullptr) line1[0] = '\0';
  if (line2 != nullptr) line2[0] = '\0';
  return saal_engine::guarded([&]() -> std::int32_t {
    if (line1 == nullptr || line2 == nullptr) return fail("Sgp4ReepochTLE: null line buffer.");
    const SatellitePtr sat = lookup(sat_key);
    if (sat == nullptr) return unknown_key("Sgp4ReepochTLE", sat_key);
    if (!std::isfinite(ds50_utc))
      return fail(fmt::format("Sgp4ReepochTLE: the day count {} is not finite.", ds50_utc));
    const char* text = sat->element_set->text.c_str();

    // The lines hold the epoch to 1e-8 day; the elements are taken at the epoch as written.
    Reepoched r = reepoch_values(*sat, ds50_utc);
    for (int pass = 0; pass < 2 && r.error == sgp4::kNoError; ++pass) {
      if (TleGPArrayToLines(r.values.data(), text, line1, line2) != kOk) return saal_engine::kError;
      double read[SAAL_TLE_ARRAY_SIZE];
      char read_text[SAAL_TEXT_SIZE];
      if (TleLinesToArray(line1, line2, read, read_text) != kOk) return saal_engine::kError;
      if (pass == 1 || read[slot::kEpoch] == r.values[slot::kEpoch]) break;
      r = reepoch_values(*sat, read[slot::kEpoch]);
    }
    if (r.error != sgp4::kNoError) {
      line1[0] = '\0';
      line2[0] = '\0';
      return sgp4_failure("Sgp4ReepochTLE", sat_key, r.minutes, r.error);
    }
    return kOk;
  });
}
