# The query benchmarks run against tarnwick-sim.
foreach(name ping cost)
  add_executable(bench-query-${name} bench_query_${name}.cpp)
  target_include_directories(bench-query-${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(bench-query-${name} PRIVATE query tarnwick_sim_client)
  target_compile_definitions(bench-query-${name} PRIVATE TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
  add_dependencies(bench-query-${name} tarnwick-sim)
  set_target_properties(bench-query-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()

# tarnwick-query scan and the scan engine, next to qstat and GameDig when they
# are installed (GameDig where scripts/install-interop-peers puts it), with
# loss inside network namespaces of its own.
add_executable(bench-query-scan bench_query_scan.cpp)
target_include_directories(bench-query-scan PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(bench-query-scan PRIVATE query tarnwick_sim_client tarnwick_net_namespace)
target_compile_definitions(bench-query-scan PRIVATE
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>"
  TARNWICK_QUERY_BIN="$<TARGET_FILE:tarnwick-query>"
  TARNWICK_INTEROP_DIR="${PROJECT_SOURCE_DIR}/tests/interop"
  TARNWICK_BENCH_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(bench-query-scan tarnwick-sim tarnwick-query)
set_target_properties(bench-query-scan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
