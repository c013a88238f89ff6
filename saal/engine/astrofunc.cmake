# Sources of the astrofunc library.
target_sources(selvarin_engine PRIVATE
  src/astrofunc_elements.cpp
  src/astrofunc_frames.cpp
  src/astrofunc_geodesy.cpp
  src/astrofunc_mean.cpp
  src/astrofunc_sun_moon.cpp
  src/astrofunc_topo.cpp
)
