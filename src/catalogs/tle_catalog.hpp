// A named collection of TLEs keyed by their satellite id, filled one TLE at a time or read from
// a TLE text file, and the orbit-plot series of all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/orbit_plot.hpp"
#include "elements/tle.hpp"
#include "support/result.hpp"
#include "support/seeded_hash.hpp"

namespace selvarin {

class TLECatalog {
 public:
  std::optional<std::string> name;
  // Satellite id -> TLE. Hashing is seeded per process, so the iteration order (keys, plot
  // data, look-ups by catalogue number) is not defined. Each TLE is a copy that shares its
  // engine key with the TLE it was copied from.
  TextMap<TLE> tles;

  // Stores a copy under the TLE's satellite id, replacing (and releasing) any TLE stored there.
  void add(const TLE& tle);

  // A copy of the TLE stored under `satellite_id`, if any.
  std::optional<TLE> get(std::string_view satellite_id) const;

  // Removes the entry; nothing happens when there is none.
  void remove(std::string_view satellite_id);

  // Every key, in map order.
  std::vector<std::string> keys() const;

  // Removes every entry; the name stays.
  void clear() { tles.clear(); }

  std::size_t count() const noexcept { return tles.size(); }

  // A copy of the first TLE, in map order, whose catalogue number is `norad_id`.
  std::optional<TLE> get_by_norad_id(std::int32_t norad_id) const;

  // Reads a TLE text file of two-line groups (second line starting with "2") or three-line
  // groups (a name line first; second line starting with "1"). Lines end at "\n", a "\r"
  // before it is dropped, and empty lines count. The file is read a line at a time, in file
  // order, and each group is built as soon as its lines are read, so the first failure in the
  // file ends the read. The catalogue is named after `path` as given.
  //
  // Errors, each naming the path (and, for a line or a group, its line number, counted from 1):
  //   - a path holding a zero byte, a line that is not UTF-8, cannot be read or is longer than
  //     4096 bytes (without its "\n" or "\r\n"): a value error;
  //   - a second line starting with anything but "1" or "2": the value error
  //     "Invalid TLE format in {path}";
  //   - a group whose TLE cannot be registered: that TLE's value error;
  //   - thrown as faults: a file that cannot be opened ("Unable to open file ..."; a FIFO, a
  //     socket or a directory is refused so, without waiting for a writer), fewer than two
  //     lines, an empty second line or one starting with a multi-byte character, a last group
  //     shorter than the others, and element lines the TLE parser rejects.
  // A failed read registers nothing: every TLE built before the failure is released.
  static Result<TLECatalog> from_tle_file(const std::string& path);

  // One orbit-plot sample per TLE, in map order, from its stored mean elements at its own epoch
  // (no propagation): the elements converted to a position taken as TEME, its geodetic
  // latitude, longitude (degrees) and altitude (km) at the epoch, and the elements' a, e, i,
  // RAAN, radius and apsis radii. Labelled with the catalogue's name, or "TLE Catalog".
  OrbitPlotData get_plot_data() const;

  // The MeanBrouwerXP TLE fitted (BatchLeastSquares, at most 20 iterations) to synthetic
  // observations of every TLE (tle_catalog_fit.cpp):
  //  1. the TLEs sorted by epoch, newest first (stable; raw day counts; a NaN one is the fault);
  //  2. each sampled every 10 minutes back from its epoch, over at most one period and never
  //     past the next older TLE's epoch (1e-10 day tolerance at both ends), with
  //     TLE::get_observation_at_epoch; samples that fail are left out;
  //  3. the newest TLE as the a priori. A given coefficient replaces the a priori's and is not
  //     estimated; otherwise SRP is estimated when the apoapsis radius a(1 + e) exceeds
  //     7500 km and drag when the periapsis radius a(1 - e) is below it.
  // Errors (runtime): "TLE catalog is empty"; a TLE whose period would need more than 10,000
  // samples, named before any sample is made; the fit's errors. A coefficient that is not
  // finite is a value error naming it. No observation at all raises the fault exception.
  Result<TLE> fit_best_tle(std::optional<double> srp_coefficient,
                           std::optional<double> drag_coefficient) const;
};

}  // namespace selvarin
