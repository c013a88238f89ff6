// The Obs library: B3 observation files (layout in obs_b3.hpp and the README), the observation
// store and the read-back of its records.
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "obs_b3.hpp"
#include "obs_store.hpp"
#include "status.hpp"

namespace {

using saal_engine::kOk;
using saal_engine::obs::B3Record;

// Every Obs entry point reaches the one store through this function; the function-local static is
// built on the first call, and C++ makes that first initialisation run once even when threads
// race.
saal_engine::RecordStore<B3Record, false>& store() {
  // Never destroyed: threads that nobody joins may still read it while the process exits.
  static auto& instance = *new saal_engine::RecordStore<B3Record, false>;
  return instance;
}

// Clears n objects of type T to all-zero bytes. A null pointer is skipped, so optional outputs
// need no check at the call site.
template <class T>
void zero(T* place, std::size_t n = 1) {
  if (place != nullptr) std::memset(place, 0, sizeof(T) * n);
}

}  // namespace

// Loads every record of a B3 file, or none: a line that does not decode fails the whole load with
// a text naming the file and the line. Blank lines are skipped.
extern "C" int32_t ObsLoadFile(const char* path) {
  return saal_engine::load_file(store(), path, "B3", saal_engine::Comments::None,
                                saal_engine::obs::decode_b3);
}

extern "C" int32_t ObsGetCount(void) {
  // The count is clamped to INT32_MAX, so a store holding more records than an int32 can express
  // reports the largest int32 instead of a wrapped, possibly negative, number.
  return static_cast<int32_t>(std::min<std::size_t>(store().count(), INT32_MAX));
}

extern "C" int32_t ObsGetLoaded(int32_t order, int64_t* obs_keys, int32_t capacity) {
  return saal_engine::guarded([&]() -> std::int32_t {
    // The store's keys go to write_keys with the loaded-order constant, the caller's order, array
    // and capacity. Its status becomes the result of the call.
    return saal_engine::write_keys(store().keys(), SAAL_OBS_ORDER_LOADED, order, obs_keys,
                                   capacity, "ObsGetLoaded");
  });
}

extern "C" int32_t ObsGetAllFields(int64_t obs_key, char sec_class[SAAL_TEXT_SIZE],
                                   int32_t* sat_num, int32_t* sen_num, double* obs_time,
                                   double* elev_or_dec, double* az_or_ra, double* range,
                                   double* range_rate, double* elev_rate, double* az_rate,
                                   double* range_accel, char obs_type[SAAL_TEXT_SIZE],
                                   int32_t* trk_ind, int32_t* astat, int32_t* site_tag,
                                   int32_t* spadoc_tag, double pos[3], double vel[3],
                                   double extension[SAAL_OBS_EXTENSION_SIZE]) {
  // Each output is cleared before any check. A call that fails on a null argument or an unknown
  // key therefore leaves empty texts and zeros in every output it was given.
  if (sec_class != nullptr) sec_class[0] = '\0';
  if (obs_type != nullptr) obs_type[0] = '\0';
  for (int32_t* p : {sat_num, sen_num, trk_ind, astat, site_tag, spadoc_tag}) zero(p);
  for (double* p : {obs_time, elev_or_dec, az_or_ra, range, range_rate, elev_rate, az_rate,
                    range_accel}) {
    zero(p);
  }
  zero(pos, 3);
  zero(vel, 3);
  zero(extension, SAAL_OBS_EXTENSION_SIZE);
  return saal_engine::guarded([&]() -> std::int32_t {
    // A single null output fails the whole call, and no field is written. The non-null outputs
    // keep the values cleared above.
    if (sec_class == nullptr || sat_num == nullptr || sen_num == nullptr || obs_time == nullptr ||
        elev_or_dec == nullptr || az_or_ra == nullptr || range == nullptr ||
        range_rate == nullptr || elev_rate == nullptr || az_rate == nullptr ||
        range_accel == nullptr || obs_type == nullptr || trk_ind == nullptr ||
        astat == nullptr || site_tag == nullptr || spadoc_tag == nullptr || pos == nullptr ||
        vel == nullptr || extension == nullptr) {
      return saal_engine::fail("ObsGetAllFields: null argument");
    }
    const auto record = store().find(obs_key);
    if (!record) {
      return saal_engine::fail(fmt::format("ObsGetAllFields: unknown observation key {}", obs_key));
    }
    // Classification and type are single characters in the record, so each is written as a
    // one-character text.
    saal_engine::write_text(sec_class, std::string_view(&record->classification, 1));
    saal_engine::write_text(obs_type, std::string_view(&record->type, 1));
    *sat_num = record->satellite_number;
    *sen_num = record->sensor_number;
    *obs_time = record->time;
    *elev_or_dec = record->elevation_or_declination;
    *az_or_ra = record->azimuth_or_right_ascension;
    *range = record->range;
    *range_rate = record->range_rate;
    *elev_rate = record->elevation_rate;
    *az_rate = record->azimuth_rate;
    *range_accel = record->range_acceleration;
    std::memcpy(pos, record->position, sizeof record->position);
    return kOk;
  });
}

extern "C" int32_t ObsTypeCToI(char obs_type) {
  // A digit maps to its value, for example '7' gives 7; any other character, a letter included,
  // gives -1.
  return obs_type >= '0' && obs_type <= '9' ? obs_type - '0' : -1;
}

extern "C" int32_t ObsRemoveAll(void) {
  return saal_engine::guarded([&]() -> std::int32_t {
    // The instance is shared, so this empties the store for every later count, key list and field
    // lookup.
    store().clear();
    return kOk;
  });
}
