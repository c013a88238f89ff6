# Sources of the sgp4 library (Sgp4Prop entry points, the SGP4/SDP4 theory) and of the mean-motion
# conversions of AstroFunc, which SGP4's initialisation shares.
target_sources(selvarin_engine PRIVATE
  src/mean_motion.cpp
  src/sgp4/sgp4_core.cpp
  src/sgp4/deep_space.cpp
  src/sgp4/xp_srp.cpp
  src/sgp4prop.cpp
)

# Timing of SGP4 over a catalogue-sized set (a plain executable, not a test).
if(SELVARIN_BUILD_TESTS)
  add_executable(bench_sgp4 ${PROJECT_SOURCE_DIR}/bench/bench_sgp4.cpp)
  target_include_directories(bench_sgp4 PRIVATE src)
  find_package(Threads REQUIRED)
  target_link_libraries(bench_sgp4 PRIVATE selvarin::engine Threads::Threads)
  set_target_properties(bench_sgp4 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
