# The committed seeds of every fuzz target, replayed by the ordinary build:
# each target's source with a plain main in place of libFuzzer, one test per
# target. No clang needed.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)

foreach(name IN LISTS TARNWICK_REPLY_FUZZ_TARGETS TARNWICK_READER_FUZZ_TARGETS)
  string(REPLACE "_" "-" dashed ${name})
  add_executable(fuzz-replay-${dashed} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(fuzz-replay-${dashed} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz-replay-${dashed} PRIVATE tarnwick_master_server settings master query util)
  set_target_properties(fuzz-replay-${dashed} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME fuzz-replay-${dashed}
           COMMAND fuzz-replay-${dashed} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${dashed})
  set_tests_properties(fuzz-replay-${dashed} PROPERTIES LABELS fuzz TIMEOUT 60)
endforeach()
