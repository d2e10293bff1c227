tarnwick_add_test(settings_test SOURCES settings_test.cpp settings_test_steam.cpp LIBS settings)
