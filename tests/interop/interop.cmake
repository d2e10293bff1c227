# tarnwick-query against qstat and GameDig (label interop). The npm peers are
# installed beside their scripts by scripts/install-interop-peers (run by
# scripts/install-deps), never by a test; a peer that is missing skips its
# test with the reason.
tarnwick_add_test(interop_test
  SOURCES interop/interop_test.cpp
  LIBS tarnwick_sim_client
  LABELS interop
  TIMEOUT 900)
target_compile_definitions(interop_test PRIVATE
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
  TARNWICK_INTEROP_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/interop")
add_dependencies(interop_test tarnwick-query tarnwick-sim)

# tarnwick-master's Steam list side against qstat and steam-server-query (the
# same node_modules as GameDig).
tarnwick_add_test(master_interop_test
  SOURCES interop/master_steam_interop_test.cpp
  LIBS master tarnwick_master_client tarnwick_sim_client
  LABELS interop
  TIMEOUT 900)
target_compile_definitions(master_interop_test PRIVATE
  TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>"
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
  TARNWICK_INTEROP_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/interop")
add_dependencies(master_interop_test tarnwick-master tarnwick-query tarnwick-sim)
