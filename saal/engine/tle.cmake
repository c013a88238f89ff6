# Sources of the tle library (and the SatState library, which shares its conventions).
target_sources(selvarin_engine PRIVATE
  src/tle.cpp
  src/tle_text.cpp
  src/tle_store.cpp
  src/satstate.cpp
)
