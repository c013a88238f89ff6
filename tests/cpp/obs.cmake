# Tests of the sensor and obs libraries (selvarin_add_test lines).
selvarin_add_test(test_sensor SOURCES test_sensor.cpp LIBS selvarin::engine)
selvarin_add_test(test_obs SOURCES test_obs.cpp LIBS selvarin::engine)
if(SELVARIN_BUILD_CORE)
  selvarin_add_test(test_obs_saal SOURCES test_obs_saal.cpp LIBS selvarin::saal)
endif()
