# Tests of the tle library (selvarin_add_test lines).
