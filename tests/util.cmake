tarnwick_add_test(util_test SOURCES util_test.cpp util_test_country.cpp util_test_ui_text.cpp LIBS util)
