# The master benchmarks run the real tarnwick-master (and tarnwick-sim) binaries.
foreach(name download clients attacks store)
  add_executable(bench-master-${name} bench_master_${name}.cpp)
  target_include_directories(bench-master-${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench-master-${name} PRIVATE master query tarnwick_master_client tarnwick_sim_client)
  target_compile_definitions(bench-master-${name} PRIVATE
    TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>" TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
  add_dependencies(bench-master-${name} tarnwick-master tarnwick-sim)
  set_target_properties(bench-master-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
# The store benchmark starts a private PostgreSQL cluster with the tests' helper.
target_link_libraries(bench-master-store PRIVATE tarnwick_pg_cluster tarnwick_tcp_gate tarnwick_fake_udp)
# The Steam filter flood seeds its own store and weighs a turn of the list in process.
target_link_libraries(bench-master-attacks PRIVATE tarnwick_master_server)

# The Steam list protocol's benchmark seeds the master itself: no simulated servers.
add_executable(bench-master-steam bench_master_steam.cpp)
target_include_directories(bench-master-steam PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench-master-steam PRIVATE master tarnwick_master_client tarnwick_sim_client)
target_compile_definitions(bench-master-steam PRIVATE TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>"
  TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(bench-master-steam tarnwick-master tarnwick-sim)
set_target_properties(bench-master-steam PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
