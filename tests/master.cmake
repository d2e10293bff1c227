# Master protocol tests, the fake master that window tests share, and the
# reference master server's tests.
add_library(tarnwick_fake_master STATIC support/fake_master.cpp)
target_include_directories(tarnwick_fake_master PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_fake_master PUBLIC master Threads::Threads)

tarnwick_add_test(master_test_protocol SOURCES master_test_protocol.cpp LIBS master LABELS master)
tarnwick_add_test(master_test_reader SOURCES master_test_reader.cpp LIBS master LABELS master)
tarnwick_add_test(master_test_exchanges SOURCES master_test_exchanges.cpp
  LIBS master tarnwick_fake_master query tarnwick_fake_udp LABELS master)
tarnwick_add_test(master_test_server SOURCES master_test_server.cpp
  LIBS master tarnwick_master_server tarnwick_master_client query tarnwick_fake_udp tarnwick_sim_client LABELS master)
target_compile_definitions(master_test_server PRIVATE TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>")
add_dependencies(master_test_server tarnwick-master)

# A private PostgreSQL cluster for the shared-store tests and benchmarks.
add_library(tarnwick_pg_cluster STATIC support/pg_cluster.cpp)
target_include_directories(tarnwick_pg_cluster PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_pg_cluster PUBLIC util)
# A relay to shut between a master and its database.
add_library(tarnwick_tcp_gate STATIC support/tcp_gate.cpp)
target_include_directories(tarnwick_tcp_gate PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_tcp_gate PUBLIC util Threads::Threads)

tarnwick_add_test(master_test_limits SOURCES master_test_limits.cpp
  LIBS master tarnwick_master_server tarnwick_master_client tarnwick_fake_udp LABELS master)
tarnwick_add_test(master_test_shared_store SOURCES master_test_shared_store.cpp
  LIBS master tarnwick_master_client tarnwick_fake_udp tarnwick_pg_cluster LABELS master)
tarnwick_add_test(master_test_store_outage SOURCES master_test_store_outage.cpp
  LIBS master tarnwick_master_client tarnwick_fake_udp tarnwick_pg_cluster tarnwick_tcp_gate LABELS master)
tarnwick_add_test(master_test_listing SOURCES master_test_tcp_listing.cpp master_test_store_worker.cpp
  LIBS tarnwick_master_server LABELS master)
tarnwick_add_test(master_test_store_facts SOURCES master_test_store_facts.cpp
  LIBS tarnwick_master_server tarnwick_pg_cluster LABELS master)
foreach(test master_test_limits master_test_shared_store master_test_store_outage)
  target_compile_definitions(${test} PRIVATE TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>")
  add_dependencies(${test} tarnwick-master)
endforeach()

# The Steam master's list protocol, and the fake Steam master its tests and the
# tools' tests share.
add_library(tarnwick_fake_steam_master STATIC support/fake_steam_master.cpp)
target_include_directories(tarnwick_fake_steam_master PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_fake_steam_master PUBLIC master Threads::Threads)

tarnwick_add_test(master_test_steam SOURCES master_test_steam_protocol.cpp master_test_steam_download.cpp
  LIBS master tarnwick_fake_steam_master LABELS master)

# The reference master's side of the Steam list protocol.
tarnwick_add_test(master_test_steam_side SOURCES master_test_steam_filter.cpp master_test_reply_budget.cpp
  master_test_steam_side.cpp
  LIBS master tarnwick_master_server tarnwick_master_client tarnwick_sim_client LABELS master)
target_compile_definitions(master_test_steam_side PRIVATE
  TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>" TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(master_test_steam_side tarnwick-master tarnwick-sim)

# The reference master's Prometheus metrics: the text, the HTTP endpoint and
# the real master's counters.
tarnwick_add_test(master_test_metrics SOURCES master_test_metrics.cpp
  LIBS master tarnwick_master_server tarnwick_master_client query tarnwick_fake_udp tarnwick_sim_client LABELS master)
target_compile_definitions(master_test_metrics PRIVATE TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>")
add_dependencies(master_test_metrics tarnwick-master)
