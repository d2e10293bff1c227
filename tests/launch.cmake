# A stand-in launcher that records how it was started.
add_executable(tarnwick_record_args support/record_args.cpp)
set_target_properties(tarnwick_record_args PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

tarnwick_add_test(launch_test SOURCES launch_test.cpp LIBS settings platform_process tarnwick_fake_udp)
target_compile_definitions(launch_test PRIVATE TARNWICK_RECORD_ARGS="$<TARGET_FILE:tarnwick_record_args>")
add_dependencies(launch_test tarnwick_record_args)
