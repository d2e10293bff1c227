# tarnwick-query against qstat and GameDig (label interop). GameDig comes from
# the registry into the build folder at the tests' first run (npm ci, with its
# cache there too); a peer that cannot be had skips its test with the reason.
tarnwick_add_test(interop_test
  SOURCES interop/interop_test.cpp
  LIBS tarnwick_sim_client
  LABELS interop
  TIMEOUT 900)
target_compile_definitions(interop_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
  TARNWICK_INTEROP_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/interop"
  TARNWICK_INTEROP_DIR="${CMAKE_BINARY_DIR}/interop")
add_dependencies(interop_test tarnwick-query tarnwick-sim)
