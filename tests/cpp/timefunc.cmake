# Tests of the timefunc library (selvarin_add_test lines).
