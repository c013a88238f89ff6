// The sensor and B3 fixtures that tests/data/make_obs_fixtures.py writes, with their known values
// and the list of malformed files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

inline std::string path(const std::string& name) {
  const char* root = std::getenv("SELVARIN_TEST_DATA");
  return std::string(root ? root : "tests/data") + "/obs/" + name;
}

// One line of a .known file of sensors: number, location type, p1..p3, the six noises.
struct KnownSensor {
  double values[11];
  std::string description;
};

inline std::vector<KnownSensor> known_sensors(const std::string& name) {
  std::vector<KnownSensor> result;
  std::ifstream file(path(name.substr(0, name.rfind('.')) + ".known"));
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t bar = line.find('|');
    KnownSensor s{};
    std::istringstream in(line.substr(0, bar));
    for (double& v : s.values) in >> v;
    s.description = line.substr(bar + 1);
    result.push_back(s);
  }
  return result;
}

// One record of b3_all_types.known, in the places of ObsGetAllFields.
struct KnownRecord {
  std::string classification;
  int type, satellite, sensor;
  double time, el_or_dec, az_or_ra, range, range_rate, el_rate, az_rate, range_accel, pos[3];
};

inline std::vector<KnownRecord> known_records() {
  std::vector<KnownRecord> result;
  std::ifstream file(path("b3_all_types.known"));
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    KnownRecord r{};
    in >> r.classification >> r.type >> r.satellite >> r.sensor >> r.time >> r.el_or_dec >>
        r.az_or_ra >> r.range >> r.range_rate >> r.el_rate >> r.az_rate >> r.range_accel >>
        r.pos[0] >> r.pos[1] >> r.pos[2];
    result.push_back(r);
  }
  return result;
}

// A malformed file, the line its error must name and a piece of the reason.
struct Malformed {
  std::string file;
  int line;
  std::string reason;
};

// The malformed files whose names start with `prefix` ("b3_" or "sensors_").
inline std::vector<Malformed> malformed(const std::string& prefix) {
  std::vector<Malformed> result;
  std::ifstream file(path("malformed.txt"));
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t a = line.find('|'), b = line.find('|', a + 1);
    if (line.rfind(prefix, 0) != 0) continue;
    result.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)),
                      line.substr(b + 1)});
  }
  return result;
}

}  // namespace fixtures
