# The resource tables, the window-system seam and the main window.
if(TARNWICK_WITH_UI)
  tarnwick_add_test(app_res_test SOURCES app_res_test.cpp LIBS res)
  tarnwick_add_test(app_platform_test WX SOURCES app_platform_test.cpp LIBS platform)
  tarnwick_add_test(app_main_window_test WX SOURCES app_main_window_test.cpp LIBS app)
  # Starts the built program; finds its window with xdotool.
  tarnwick_add_test(app_program_test SOURCES app_program_test.cpp LIBS settings)
  target_compile_definitions(app_program_test PRIVATE TARNWICK_PROGRAM="$<TARGET_FILE:tarnwick>")
  add_dependencies(app_program_test tarnwick)
endif()
