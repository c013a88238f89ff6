// Orbit plot samples and the column series a satellite's plot is made of.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "time/epoch.hpp"

namespace selvarin {

struct OrbitPlotState {
  Epoch epoch;
  double latitude = 0.0;         // degrees
  double longitude = 0.0;        // degrees
  double altitude = 0.0;         // km
  double semi_major_axis = 0.0;  // km
  double eccentricity = 0.0;
  double inclination = 0.0;      // degrees
  double raan = 0.0;             // degrees
  double radius = 0.0;           // km
  double apogee_radius = 0.0;    // km
  double perigee_radius = 0.0;   // km
};

// One list per quantity, all of the same length, one entry per sample in the order appended.
struct OrbitPlotData {
  std::string satellite_id;
  std::vector<std::string> epochs;  // epoch text
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  std::vector<double> altitudes;
  std::vector<double> semi_major_axes;
  std::vector<double> eccentricities;
  std::vector<double> inclinations;
  std::vector<double> raans;
  std::vector<double> radii;
  std::vector<double> apogee_radii;
  std::vector<double> perigee_radii;

  // What one sample takes: ten numbers and an epoch text (up to 31 characters, on the heap).
  static constexpr std::size_t kBytesPerSample = 10 * sizeof(double) + sizeof(std::string) + 32;

  explicit OrbitPlotData(std::string id) : satellite_id(std::move(id)) {}

  // Makes room for `count` samples in every list.
  void reserve(std::size_t count);

  // Appends one sample; its epoch is written as epoch text.
  void add_state(const OrbitPlotState& sample);
};

}  // namespace selvarin
