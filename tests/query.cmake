# The game server queries, and the fake game server that window tests use too.
add_library(tarnwick_fake_udp STATIC support/udp_fake_server.cpp)
target_include_directories(tarnwick_fake_udp PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_fake_udp PUBLIC query Threads::Threads)

tarnwick_add_test(query_test
  SOURCES query_test_parse.cpp query_test_info.cpp query_test_players.cpp query_test_rules.cpp
  LIBS query tarnwick_fake_udp
  LABELS query)
