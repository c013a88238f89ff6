# Tests of the sgp4 library (selvarin_add_test lines).
