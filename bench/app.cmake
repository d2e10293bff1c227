# The main window's list operations through the window, against the real
# tarnwick-master and tarnwick-sim binaries. Needs a display, or xvfb-run.
if(TARNWICK_WITH_UI)
  add_executable(bench-app-list bench_app_list.cpp)
  target_include_directories(bench-app-list PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(bench-app-list PRIVATE app tarnwick_master_client tarnwick_sim_client)
  target_compile_definitions(bench-app-list PRIVATE
    TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>" TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
    TARNWICK_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/scripts/with-display")
  add_dependencies(bench-app-list tarnwick-master tarnwick-sim)
  set_target_properties(bench-app-list PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# Sorting and filtering the list's rows, without a window.
if(TARNWICK_WITH_UI)
  add_executable(bench-list-sort bench_list_sort.cpp)
  target_link_libraries(bench-list-sort PRIVATE app_logic)
  set_target_properties(bench-list-sort PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# The details pane's first players after the selection settles, against a
# fake game server holding its replies for a known round trip.
if(TARNWICK_WITH_UI)
  add_executable(bench-details-pane bench_details_pane.cpp)
  target_include_directories(bench-details-pane PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench-details-pane PRIVATE app tarnwick_fake_udp)
  target_compile_definitions(bench-details-pane PRIVATE
    TARNWICK_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/scripts/with-display")
  set_target_properties(bench-details-pane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
