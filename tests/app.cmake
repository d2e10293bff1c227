# The resource tables, the window-system seam, the main window and the program.
if(TARNWICK_WITH_UI)
  tarnwick_add_test(app_res_test SOURCES app_res_test.cpp LIBS res)
  tarnwick_add_test(app_platform_test WX SOURCES app_platform_test.cpp LIBS platform)
  # What the main window decides without a window, and the list's rows and
  # queries, against fake game servers.
  tarnwick_add_test(app_logic_test SOURCES app_logic_test.cpp app_list_scans_test.cpp app_shown_rows_test.cpp
    app_remembered_test.cpp app_profile_test.cpp app_locale_test.cpp app_details_watch_test.cpp
    LIBS app_logic tarnwick_fake_udp)
  # The main window and its splash against a fake master and fake game servers.
  tarnwick_add_test(app_main_window_test WX
    SOURCES app_main_window_test.cpp app_splash_test.cpp app_status_test.cpp app_list_test.cpp app_add_test.cpp
            app_responsive_test.cpp app_list_view_test.cpp app_steam_list_test.cpp
    LIBS app tarnwick_fake_master tarnwick_fake_udp tarnwick_sim_client tarnwick_fake_steam_master
    TIMEOUT 300)
  # "Join" starts a stand-in launcher that records its arguments; many
  # servers at once come from the simulator.
  target_compile_definitions(app_main_window_test PRIVATE
    TARNWICK_RECORD_ARGS="$<TARGET_FILE:tarnwick_record_args>" TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
  add_dependencies(app_main_window_test tarnwick_record_args tarnwick-sim)
  # The main window's texts in German from the build's catalogue, and in
  # English where no catalogue has the language asked for.
  tarnwick_add_test(app_translations_test WX SOURCES app_translations_test.cpp
    LIBS app tarnwick_fake_master tarnwick_fake_udp)
  target_compile_definitions(app_translations_test PRIVATE TARNWICK_LOCALE_BUILD_DIR="${CMAKE_BINARY_DIR}/locale")
  add_dependencies(app_translations_test translations)
  # The details pane in a frame of its own against fake game servers.
  tarnwick_add_test(app_details_pane_test WX SOURCES app_details_pane_test.cpp LIBS app tarnwick_fake_udp)
  # Starts the built program against the reference master on its built-in
  # port; finds its windows with xdotool and answers a box with a key, so it
  # takes turns with the other tests that type on the display.
  add_executable(app_program_test app_program_test.cpp)
  target_link_libraries(app_program_test PRIVATE settings tarnwick_master_client tarnwick_test_main tarnwick_x_windows)
  set_target_properties(app_program_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(app_program_test PRIVATE
    TARNWICK_PROGRAM="$<TARGET_FILE:tarnwick>" TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>")
  add_dependencies(app_program_test tarnwick tarnwick-master)
  gtest_discover_tests(app_program_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 RESOURCE_LOCK display-input)
endif()
