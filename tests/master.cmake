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
  LIBS master tarnwick_master_server tarnwick_master_client tarnwick_fake_udp LABELS master)
target_compile_definitions(master_test_server PRIVATE TARNWICK_MASTER_BIN="$<TARGET_FILE:tarnwick-master>")
add_dependencies(master_test_server tarnwick-master)

# The Steam master's list protocol, and the fake Steam master its tests and the
# tools' tests share.
add_library(tarnwick_fake_steam_master STATIC support/fake_steam_master.cpp)
target_include_directories(tarnwick_fake_steam_master PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_fake_steam_master PUBLIC master Threads::Threads)

tarnwick_add_test(master_test_steam SOURCES master_test_steam_protocol.cpp master_test_steam_download.cpp
  LIBS master tarnwick_fake_steam_master LABELS master)
