# The resource tables, the window-system seam and the main window.
if(TARNWICK_WITH_UI)
  tarnwick_add_test(app_res_test SOURCES app_res_test.cpp LIBS res)
  tarnwick_add_test(app_platform_test WX SOURCES app_platform_test.cpp LIBS platform)
  tarnwick_add_test(app_main_window_test WX SOURCES app_main_window_test.cpp LIBS app)
endif()
