# The Debian packages (label install): cpack builds them once, as the fixture
# package_build, into a folder of the tests' own, and the package tests
# unpack and judge them. Only these tests pay for the build:
#   ctest --test-dir build -L install
if(TARNWICK_WITH_UI)
  set(package_dir ${CMAKE_BINARY_DIR}/tests/packages)
  add_test(NAME package_build
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
            -DOUT=${package_dir} -P ${CMAKE_CURRENT_SOURCE_DIR}/support/build_packages.cmake)
  set_tests_properties(package_build PROPERTIES FIXTURES_SETUP debs LABELS install TIMEOUT 600)

  add_executable(package_test package_test.cpp)
  target_link_libraries(package_test PRIVATE tarnwick_sim_client tarnwick_test_main)
  target_include_directories(package_test PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(package_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(package_test PRIVATE
    TARNWICK_PACKAGE_DIR="${package_dir}" TARNWICK_VERSION="${PROJECT_VERSION}")
  # The packages hold the programs as built.
  add_dependencies(package_test tarnwick tarnwick-query tarnwick-master tarnwick-sim)
  gtest_discover_tests(package_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS install FIXTURES_REQUIRED debs TIMEOUT 300)
endif()
