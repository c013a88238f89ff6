# Sources of the timefunc library.
target_sources(selvarin_engine PRIVATE
  src/timefunc.cpp
  src/time_scales.cpp
  src/time_constants.cpp
)
