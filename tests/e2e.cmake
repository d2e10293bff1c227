# End-to-end tests (label e2e): the real browser, master and simulated game
# servers together under the test display, judged only from outside. Each
# test process gets a network of its own, so the browser's fixed master port
# is private and the tests may run beside anything else.
#   ctest --test-dir build -L e2e
# Beside them: the tools' log switches those tests read (label tools), and the
# installation (label install).
tarnwick_add_test(e2e_tool_logs_test SOURCES e2e_tool_logs_test.cpp
  LIBS tarnwick_master_client tarnwick_sim_client LABELS tools)
target_compile_definitions(e2e_tool_logs_test PRIVATE
  TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>" TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(e2e_tool_logs_test tarnwick-master tarnwick-sim)

if(TARNWICK_WITH_UI)
  # Installs this very build into a temporary prefix.
  tarnwick_add_test(e2e_install_test SOURCES e2e_install_test.cpp LIBS res tarnwick_sim_client LABELS install)
  target_compile_definitions(e2e_install_test PRIVATE
    CMAKE_COMMAND="${CMAKE_COMMAND}" TARNWICK_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARNWICK_MAN_DIR="${TARNWICK_MAN_DIR}"
    TARNWICK_MAN_BUILT=$<BOOL:${TARNWICK_MAN_BUILT}>)
  add_dependencies(e2e_install_test tarnwick tarnwick-query tarnwick-master tarnwick-sim)
  if(TARGET man_pages)
    add_dependencies(e2e_install_test man_pages)
  endif()

  # Closes a window as a window manager's close button would.
  find_package(X11 REQUIRED)
  add_executable(tarnwick_close_window support/close_window.cpp)
  target_link_libraries(tarnwick_close_window PRIVATE X11::X11)
  set_target_properties(tarnwick_close_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  add_library(tarnwick_e2e_harness STATIC e2e_harness.cpp)
  target_include_directories(tarnwick_e2e_harness PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tarnwick_e2e_harness PUBLIC GTest::gtest tarnwick_test_main tarnwick_master_client
                        tarnwick_sim_client tarnwick_net_namespace tarnwick_x_windows)
  target_compile_definitions(tarnwick_e2e_harness PRIVATE
    TARNWICK_PROGRAM="$<TARGET_FILE:tarnwick>"
    TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>"
    TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
    TARNWICK_CLOSE_WINDOW_BIN="$<TARGET_FILE:tarnwick_close_window>")

  # INPUT: the test types and clicks, and keyboard focus and pointer are one
  # per display, so such tests take turns.
  function(tarnwick_add_e2e_test name)
    cmake_parse_arguments(E "INPUT" "" "SOURCES" ${ARGN})
    add_executable(${name} ${E_SOURCES})
    target_link_libraries(${name} PRIVATE tarnwick_e2e_harness tarnwick_test_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(${name} tarnwick tarnwick-master tarnwick-sim tarnwick_close_window)
    set(properties TIMEOUT 180 LABELS e2e)
    if(E_INPUT)
      list(APPEND properties RESOURCE_LOCK display-input)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endfunction()

  tarnwick_add_e2e_test(e2e_input_test INPUT
    SOURCES e2e_startup_test.cpp e2e_add_test.cpp e2e_run_test.cpp e2e_profile_test.cpp e2e_steam_test.cpp)
  target_compile_definitions(e2e_input_test PRIVATE TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_RECORD_ARGS="$<TARGET_FILE:tarnwick_record_args>")
  add_dependencies(e2e_input_test tarnwick_record_args)
  target_link_libraries(e2e_input_test PRIVATE master)
  tarnwick_add_e2e_test(e2e_traffic_test SOURCES e2e_traffic_test.cpp)
endif()
