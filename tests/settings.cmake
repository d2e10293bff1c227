tarnwick_add_test(settings_test SOURCES settings_test.cpp LIBS settings)
