# Sources of the sensor and obs libraries.
target_sources(selvarin_engine PRIVATE
  src/sensor.cpp
  src/obs.cpp
  src/obs_b3.cpp
)
