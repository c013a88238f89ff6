# Tests of the sgp4 library (selvarin_add_test lines).
find_package(Threads REQUIRED)
selvarin_add_test(test_sgp4 SOURCES test_sgp4.cpp LIBS selvarin::engine Threads::Threads)
