# Tests of the astrofunc library (selvarin_add_test lines).
