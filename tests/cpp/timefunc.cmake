# Tests of the timefunc library (selvarin_add_test lines).
selvarin_add_test(test_timefunc SOURCES test_timefunc.cpp LIBS selvarin::engine)
