# The command-line tools as real processes.
tarnwick_add_test(tools_test
  SOURCES tools_test_query.cpp tools_test_sim.cpp
  LIBS query tarnwick_query_cli tarnwick_sim_client
  LABELS tools)
target_compile_definitions(tools_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(tools_test tarnwick-query tarnwick-sim)
include(${CMAKE_CURRENT_SOURCE_DIR}/interop/interop.cmake)
