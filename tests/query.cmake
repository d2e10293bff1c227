# The game server queries, and the fake game server that window tests use too.
add_library(tarnwick_fake_udp STATIC support/udp_fake_server.cpp)
target_include_directories(tarnwick_fake_udp PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_fake_udp PUBLIC query Threads::Threads)

tarnwick_add_test(query_test
  SOURCES query_test_parse.cpp query_test_dialect.cpp query_test_info.cpp query_test_players.cpp query_test_rules.cpp
    query_test_failures.cpp
  LIBS query tarnwick_fake_udp
  LABELS query)

# The scan engine, against tarnwick-sim and the fake game server.
tarnwick_add_test(query_scan_test
  SOURCES query_test_scan.cpp query_test_scan_resend.cpp query_test_handshake.cpp
  LIBS query tarnwick_fake_udp tarnwick_sim_client
  LABELS query)
target_compile_definitions(query_scan_test PRIVATE TARNWICK_SIM_BIN="$<TARGET_FILE:tarnwick-sim>")
add_dependencies(query_scan_test tarnwick-sim)

# Replies captured from real servers, replayed from the fake game server.
find_package(nlohmann_json 3 REQUIRED)
tarnwick_add_test(query_captures_test
  SOURCES query_test_captures.cpp
  LIBS query tarnwick_fake_udp nlohmann_json::nlohmann_json
  LABELS query)
target_compile_definitions(query_captures_test PRIVATE
  TARNWICK_CAPTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/captures")
