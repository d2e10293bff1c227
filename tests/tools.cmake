# The command-line tools as real processes.
tarnwick_add_test(tools_test
  SOURCES tools_test_query.cpp tools_test_sim.cpp tools_test_master.cpp
  LIBS query tarnwick_query_cli tarnwick_sim_client tarnwick_fake_steam_master
  LABELS tools)
target_compile_definitions(tools_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(tools_test tarnwick-query tarnwick-sim)

# tarnwick-query against other people's tools; each test skips when its peer is missing.
tarnwick_add_test(tools_interop_test
  SOURCES tools_test_master_interop.cpp
  LIBS tarnwick_sim_client tarnwick_fake_steam_master
  LABELS tools interop)
target_compile_definitions(tools_interop_test PRIVATE TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>")
add_dependencies(tools_interop_test tarnwick-query)

include(${CMAKE_CURRENT_SOURCE_DIR}/interop/interop.cmake)

# Servers found by broadcast, inside network namespaces the test makes itself.
tarnwick_add_test(tools_lan_test
  SOURCES tools_test_lan.cpp
  LIBS query tarnwick_query_cli tarnwick_sim_client nlohmann_json::nlohmann_json
  LABELS tools
  # LanProbe.* runs LanInside.* itself, inside the namespace it makes.
  FILTER "-LanInside.*")
target_compile_definitions(tools_lan_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(tools_lan_test tarnwick-query tarnwick-sim)

# tarnwick-query scan inside a namespace of its own with UDP datagrams lost at random.
tarnwick_add_test(tools_scan_loss_test
  SOURCES tools_test_scan_loss.cpp
  LIBS tarnwick_sim_client tarnwick_net_namespace
  LABELS tools
  TIMEOUT 400)
target_compile_definitions(tools_scan_loss_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(tools_scan_loss_test tarnwick-query tarnwick-sim)

# --help, --version and usage errors of every program, their manual pages and bash completion.
set(command_line_libs tarnwick_sim_client)
if(TARGET tarnwick)
  list(APPEND command_line_libs app_logic)
endif()
tarnwick_add_test(tools_command_line_test
  SOURCES tools_test_command_line.cpp
  LIBS ${command_line_libs}
  LABELS tools)
target_compile_definitions(tools_command_line_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
  TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>"
  TARNWICK_MAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}/doc/man"
  TARNWICK_MAN_DIR="${TARNWICK_MAN_DIR}"
  TARNWICK_MAN_BUILT=$<BOOL:${TARNWICK_MAN_BUILT}>
  TARNWICK_COMPLETION_DIR="${PROJECT_SOURCE_DIR}/data/completion")
add_dependencies(tools_command_line_test tarnwick-query tarnwick-sim tarnwick-master)
if(TARGET tarnwick)
  target_compile_definitions(tools_command_line_test PRIVATE TARNWICK_PROGRAM="$<TARGET_FILE:tarnwick>")
  add_dependencies(tools_command_line_test tarnwick)
endif()
if(TARGET man_pages)
  add_dependencies(tools_command_line_test man_pages)
endif()
