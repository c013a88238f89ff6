# Tests of the tle library (selvarin_add_test lines).
selvarin_add_test(test_tle SOURCES test_tle.cpp LIBS selvarin::engine PkgConfig::ERFA)
selvarin_add_test(test_satstate SOURCES test_satstate.cpp LIBS selvarin::engine)
