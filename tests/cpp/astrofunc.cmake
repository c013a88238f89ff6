# Tests of the astrofunc library (selvarin_add_test lines).
selvarin_add_test(test_astrofunc_elements SOURCES test_astrofunc_elements.cpp LIBS selvarin::engine)
selvarin_add_test(test_astrofunc_geometry SOURCES test_astrofunc_geometry.cpp LIBS selvarin::engine)
selvarin_add_test(test_astrofunc_frames SOURCES test_astrofunc_frames.cpp LIBS selvarin::engine)
selvarin_add_test(test_astrofunc_eop SOURCES test_astrofunc_eop.cpp LIBS selvarin::engine)
selvarin_add_test(test_astrofunc_mean SOURCES test_astrofunc_mean.cpp LIBS selvarin::engine)
